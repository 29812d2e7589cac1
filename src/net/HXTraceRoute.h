#pragma once

#include "net/ping/IcmpPacket.h"
#include "platform/NetworkTool.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <ctime>
#include <memory>

class HXTraceRoute;
class QSocketNotifier;
class QTimer;

// The reports of a trace route, delivered on the main thread; every method is optional. The
// probe with TTL n carries the sequence number n - 1.
class HXTraceRouteDelegate
{
public:
    virtual ~HXTraceRouteDelegate() = default;
    // A router (or, for the last report, the target itself) answered the probe.
    virtual void traceRouteDidRespond(
        HXTraceRoute *, const QString & /*host*/, int /*sequenceNumber*/, double /*milliseconds*/)
    {
    }
    // Nothing came back for the probe.
    virtual void traceRouteFaildToRespond(HXTraceRoute *, int /*sequenceNumber*/) { }
    virtual void didFinishScanForTraceRoute(HXTraceRoute *) { }
};

// Finds the routers on the way to an IPv4 host: ICMP echo requests (three copies per probe)
// with a rising TTL; the time-exceeded messages name the routers. Ends when the target
// answers, the highest TTL has been tried, or stop() is called. Runs on the thread that calls
// start(). On a ping socket the kernel delivers the routers' errors through IP_RECVERR and the
// socket's error queue; on a raw socket they are read as datagrams.
class HXTraceRoute : public QObject, public NetworkTool
{
    Q_OBJECT

public:
    explicit HXTraceRoute(const QString &hostName, QObject *parent = nullptr);
    ~HXTraceRoute() override;

    QString hostName() const { return m_hostName; }
    // The traced host, read back by the delegate; cleared after the finish has been delivered.
    QVariant hostObjectID() const { return m_hostObjectID; }
    void setHostObjectID(const QVariant &id) { m_hostObjectID = id; }
    int maxTTL() const { return m_maxTTL; }
    void setMaxTTL(int ttl) { m_maxTTL = ttl; }
    HXTraceRouteDelegate *delegate() const { return m_delegate; }
    void setDelegate(HXTraceRouteDelegate *delegate);

    int currentTTL() const { return m_currentTTL; }
    // The echo identifier of the probes (on a ping socket the kernel's).
    quint16 identifier() const { return m_identifier; }
    // Numeric text of the resolved target, "?" when there is none.
    QString ipAddress() const { return m_ipAddress; }

    // Resolves the name and starts probing; an empty name finishes at once.
    void start();
    // Ends the trace and reports the finish (once).
    void stop();
    void stopTool() override { stop(); }

private:
    friend struct HXTraceRouteTestAccess;
    void startWithAddress(quint32 address);
    void probe();
    void nextProbe();
    void readStep();
    // Milliseconds from the current probe's send to a message's arrival.
    double responseTime(const timespec &arrival) const;
    void handleAnswer(const icmp::ErrorAnswer &answer, const timespec &arrival);
    void handleEchoReply(quint16 sequenceNumber, const timespec &arrival);
    using Report = std::function<void(HXTraceRoute *, HXTraceRouteDelegate *)>;
    void post(Report report);

    QString m_hostName;
    QVariant m_hostObjectID;
    int m_maxTTL = 30;
    double m_probeTimeout = 3.0;
    HXTraceRouteDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;

    int m_currentTTL = 0;
    QString m_ipAddress = QStringLiteral("?");
    quint32 m_target = 0;
    int m_fd = -1;
    icmp::SocketKind m_kind = icmp::SocketKind::Datagram;
    quint16 m_identifier = 0;
    quint16 m_nextSequenceNumber = 0;
    int m_sendSequence = -1;
    bool m_probeSent = false; // the current probe's request went out
    int m_packetCountPerTTL = 0;
    QString m_icmpSrcAddress;
    QElapsedTimer m_startDate;
    timespec m_sendTime {}; // wall clock, as the kernel stamps arrivals
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_sendTimer = nullptr;
    bool m_started = false;
    bool m_finished = false;
    int m_lookupId = -1;
};
