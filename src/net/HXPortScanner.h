#pragma once

#include "platform/NetworkTool.h"
#include "platform/WeakDelegate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class HXPortScanner;
class OperationQueue;

// Results of a port scan, on the main thread, in port order.
class HXPortScannerDelegate
{
public:
    virtual ~HXPortScannerDelegate() = default;
    // responseTime: milliseconds from before the address was resolved to the established connection.
    virtual void portScannerFoundOpenPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId, double responseTime) = 0;
    virtual void portScannerFoundClosedPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId) = 0;
};

// Progress of a scan, for a delegate that also derives from this class.
class HXPortScannerOptionalDelegate
{
public:
    virtual ~HXPortScannerOptionalDelegate() = default;
    virtual void portScannerWillProbePort(qint32 port, const QString &ipAddress, const QVariant &scanObjectId)
    {
        Q_UNUSED(port)
        Q_UNUSED(ipAddress)
        Q_UNUSED(scanObjectId)
    }
    // No port is left, or the scan was stopped.
    virtual void portScannerDidFinish(const QVariant &hostObjectId, const QVariant &scanObjectId)
    {
        Q_UNUSED(hostObjectId)
        Q_UNUSED(scanObjectId)
    }
    virtual void portScannerDidStop(const QVariant &hostObjectId) { Q_UNUSED(hostObjectId) }
};

// The open TCP ports of one host by connect probes, one port at a time: each probe is an
// operation on the port queue (shared by all scanners) that blocks its worker until the main
// thread has taken the result and queued the next probe. Lives on the main thread.
//
// Lifetime: a scanner without a parent deletes itself (deleteLater) once it has finished, so a
// running scan needs no outside reference; deleting a scanner early drops its pending results.
class HXPortScanner : public QObject, public NetworkTool
{
    Q_OBJECT

public:
    // Range mode: firstPort..lastPort inclusive. timeoutInMicroSec is the basis t of the connect
    // time-out, which becomes t + t/2 + 100 ms.
    HXPortScanner(const QString &ipAddress, qint64 timeoutInMicroSec, qint32 firstPort, qint32 lastPort,
        const QVariant &hostObjectId, const QVariant &scanObjectId, QObject *parent = nullptr);
    // List mode: the ports in list order.
    HXPortScanner(const QString &ipAddress, qint64 timeoutInMicroSec, const QList<qint32> &portList,
        const QVariant &hostObjectId, const QVariant &scanObjectId, QObject *parent = nullptr);

    void setDelegate(HXPortScannerDelegate *delegate) { m_delegate = delegate; }

    QString ipAddress() const { return m_ipAddress; }
    qint64 timeoutInMicroSec() const { return m_timeoutInMicroSec; }
    QVariant hostObjectId() const { return m_hostObjectId; }
    QVariant scanObjectId() const { return m_scanObjectId; }
    bool scanHasBeenStopped() const { return m_scanHasBeenStopped; }
    // Whether the probe being reported got no answer within the time-out (a filtered port),
    // as opposed to a refused connection.
    bool lastProbeTimedOut() const { return m_lastProbeTimedOut; }

    // Starts the scan (call once); later calls come from the probes themselves.
    void scanNextPort();
    // Ends the scan after the probe in flight.
    Q_INVOKABLE void stopScan();
    void stopTool() override { stopScan(); }

    // The connect time-out for a basis t in microseconds: t + trunc(t / 2) + 100000, at most
    // the largest 32-bit signed number.
    static qint64 connectTimeout(qint64 t);
    // One TCP connect probe of an address text (IPv4, IPv6 or host name): true when the
    // connection was established within timeoutMicroSec; the connection is closed again.
    static bool probePort(const QString &address, qint32 port, qint64 timeoutMicroSec, double *responseTimeMs = nullptr,
        bool *timedOut = nullptr);

    // The port queue every scanner adds its probes to (the scan engine installs its own);
    // without one, a shared queue of five.
    static void setOperationQueue(OperationQueue *queue);
    static OperationQueue *operationQueue();

private:
    friend struct HXPortScannerTestAccess;
    HXPortScannerOptionalDelegate *optionalDelegate() const;
    std::optional<qint32> takeNextPort();
    void probeDone(qint32 port, bool open, double responseTimeMs, bool timedOut);
    void finish();

    WeakDelegate<HXPortScannerDelegate> m_delegate;
    bool m_scanHasBeenStopped = false;
    std::optional<QList<qint32>> m_portList;
    qsizetype m_nextPortListIndex = 0;
    qint64 m_currentPort = 0;
    QString m_ipAddress;
    qint64 m_timeoutInMicroSec = 1000000;
    qint32 m_firstPort = 1;
    qint32 m_lastPort = 1024;
    QVariant m_hostObjectId;
    QVariant m_scanObjectId;
    bool m_finished = false;
    bool m_lastProbeTimedOut = false;
};
