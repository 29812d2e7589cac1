#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

class DDSimpleMassivePing;

// The reports of a sweep, delivered on the main thread. Optional methods have empty bodies.
// Identifiers are passed through untouched: the scan's object identifier as the caller gave
// it, and each entry's scan identifier text.
class DDSimpleMassivePingDelegate
{
public:
    virtual ~DDSimpleMassivePingDelegate() = default;
    // An address answered, or is known from the neighbour table: mac is upper case or null;
    // pingTime is a float of milliseconds for an echo reply, the integer 0 for a cached entry.
    virtual void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QString &mac, const QVariant &pingTime, const QString &originalScanIdentifier,
        const QVariant &triggeredScan)
        = 0;
    virtual void simpleMassivePingDidSendPingForScanObjectID(
        DDSimpleMassivePing *, const QVariant & /*scanObjectID*/, const QString & /*address*/)
    {
    }
    virtual void simpleMassivePingDidFailToPingAddress(DDSimpleMassivePing *, const QString & /*address*/,
        const QVariant & /*triggeredScanObjectID*/, const QString & /*scanIdentifier*/)
    {
    }
    // An address that did not answer while its neighbour entry held a MAC the kernel had not
    // confirmed since the request (another network's, maybe), and the kernel did not decide
    // within its probe time (or holds the entry as reachable from before the request): its
    // silence tells nothing, neither answer nor failure.
    virtual void simpleMassivePingCouldNotTellAddress(DDSimpleMassivePing *, const QString & /*address*/,
        const QVariant & /*triggeredScanObjectID*/, const QString & /*scanIdentifier*/)
    {
    }
    // Once per run.
    virtual void simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
        DDSimpleMassivePing *, const QVariant & /*triggeredScanObjectID*/)
    {
    }
    // Once per run when this process may not open ICMP sockets: the reason and how to allow
    // them. The run goes on (answers can still come from the neighbour table).
    virtual void simpleMassivePingCannotPing(DDSimpleMassivePing *, const QString & /*reason*/) { }
};

// The sequential echo sweep over a scan's ping targets ({"ipAddress", "scanIdentifier"}
// records): one echo request per address, one pause apart, each address with its own
// time-out. A silent address is judged by its neighbour entry against what the entry held when
// the request went out (SilentAddress): a MAC the kernel confirmed since may count as answered,
// an entry the kernel failed makes it silent (once it held a MAC: asked again, now by
// broadcast), a MAC confirmed since other than the one the request went to has the address
// asked again (once in all), and an entry still holding a MAC it has not confirmed since is
// waited for while the kernel probes it, up to its probe time, or, held as reachable from
// before, reported at once as telling nothing.
//
// The object lives on the main thread, where its reports arrive. runWithHostNames() runs the
// whole sweep on the calling worker thread, spinning a local event loop that holds the
// sockets and timers, and returns when the run is over. stopAllPings() may be called from any
// thread. The sweep may be deleted while its run goes on: the run then ends on its own and
// its reports are dropped. A delegate that is a QObject is followed with a QPointer; any other
// delegate must outlive the reports.
class DDSimpleMassivePing : public QObject
{
    Q_OBJECT

public:
    // scanObjectID: the scan the run belongs to (opaque); timeoutInSec: time-out of each
    // address, 0 for the PingTimeout default (milliseconds); lookForIPInARPCache: whether a
    // silent address with a neighbour entry counts as answered.
    DDSimpleMassivePing(const QVariant &scanObjectID, double timeoutInSec, bool lookForIPInARPCache = true,
        DDSimpleMassivePingDelegate *delegate = nullptr, QObject *parent = nullptr);
    ~DDSimpleMassivePing() override;

    // Settable before the run.
    DDSimpleMassivePingDelegate *delegate() const;
    void setDelegate(DDSimpleMassivePingDelegate *delegate);
    bool lookForIPInARPCache() const;
    // Before the run: `ipv4Address` holds `mac` on this LAN, proven on this link (the gateway,
    // by its check). A silence through that MAC counts as the neighbour's own, as for an entry
    // the kernel confirmed after the request.
    void setProvenNeighbour(const QString &ipv4Address, const QString &mac);
    bool shouldDoAQuickScan() const;
    void setShouldDoAQuickScan(bool quick);
    double timeoutInSec() const;

    QVariant triggeredScanObjectID() const;
    bool lastPingHasFinished() const;
    bool didCancelAllPings() const;
    // The pause between two sends of the current or last run.
    double scanPauseInSec() const;
    // The pause for a list of `count` entries.
    static double pauseForCount(int count);

    // Runs the sweep and returns when it is over. Call it on a worker thread: on the
    // application's main thread it logs a warning and sends nothing.
    void runWithHostNames(const QVariantList &hostNames);
    // How often the last run woke up: once per batch of replies, per due send, time-out,
    // delivery or end, and per call from another thread. A measure of its work, for tests.
    int wakeUps() const;
    // Whether a run was asked for, and its list.
    bool hasRun() const;
    QVariantList hostNames() const;

    // No further sends; the run ends timeoutInSec + 3 s later at the latest. Thread-safe.
    void stopAllPings();
    // stopAllPings() after timeoutInSec (on this object's thread).
    void stopAllPingsAfterDelay();
    bool isStopped() const { return didCancelAllPings(); }

    struct Shared;

private:
    friend struct DDSimpleMassivePingTestAccess;
    // A stop asked for and not yet carried out (the run's state is known only here).
    bool stopIsPending() const;

    std::shared_ptr<Shared> m_shared;
};
