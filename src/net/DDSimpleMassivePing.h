#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

// The sequential echo sweep over a scan's ping targets.
//
// Stand-in: this version keeps the sweep's configuration and records what it is asked to
// do (run, quick-scan flag, stop) without sending anything; the probing engine replaces it
// with the real sweep behind the same members.
class DDSimpleMassivePing : public QObject
{
    Q_OBJECT

public:
    // scanObjectID: the scan's object identifier (opaque here); timeout in seconds;
    // arpCacheFallback: an address silent to the echo request counts as cached when the
    // neighbour table has its MAC.
    DDSimpleMassivePing(const QVariant &scanObjectID, double timeout, bool arpCacheFallback,
        QObject *delegate = nullptr, QObject *parent = nullptr);
    ~DDSimpleMassivePing() override;

    QVariant scanObjectID() const { return m_scanObjectID; }
    double timeout() const { return m_timeout; }
    bool arpCacheFallback() const { return m_arpCacheFallback; }
    QObject *delegate() const { return m_delegate; }

    bool shouldDoAQuickScan() const { return m_shouldDoAQuickScan; }
    void setShouldDoAQuickScan(bool quick) { m_shouldDoAQuickScan = quick; }

    // Runs the sweep over the targets ({"ipAddress", "scanIdentifier"} records) in order.
    void runWithHostNames(const QVariantList &hostNames);
    QVariantList hostNames() const { return m_hostNames; }
    bool hasRun() const { return m_hasRun; }

    // No further echo requests are sent.
    void stopAllPings();
    // stopAllPings() after the sweep's time-out.
    void stopAllPingsAfterDelay();
    bool isStopped() const { return m_stopped; }
    bool stopIsPending() const { return m_stopPending; }

private:
    QVariant m_scanObjectID;
    double m_timeout = 0;
    bool m_arpCacheFallback = false;
    QObject *m_delegate = nullptr;
    bool m_shouldDoAQuickScan = false;
    QVariantList m_hostNames;
    bool m_hasRun = false;
    bool m_stopped = false;
    bool m_stopPending = false;
};
