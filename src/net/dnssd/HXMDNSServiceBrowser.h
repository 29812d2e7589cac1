#pragma once

#include "DNSSDRecords.h"

#include "platform/WeakDelegate.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class HXMDNSServiceBrowser;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;
struct AvahiAddress;

// What a type browser asks of the engine that collects its instances.
class HXMDNSServiceBrowserDelegate
{
public:
    virtual ~HXMDNSServiceBrowserDelegate() = default;
    // The first instance of that name in any type, online or not.
    virtual std::optional<ServiceInstance> knownInstance(const QString &name) = 0;
    // The first host record of that host name.
    virtual std::optional<BonjourHost> knownHost(const QString &hostname) = 0;
    virtual void mergeResolvedInstance(HXMDNSServiceBrowser *browser, const ServiceInstance &instance) = 0;
    virtual void markInstanceOffline(HXMDNSServiceBrowser *browser, const QString &name) = 0;
};

// Browses the instances of one service type in one domain through the avahi daemon, resolves
// each instance it finds (its host, addresses and TXT record, within 1 s of the daemon taking
// the resolve, asked again when it times out; resolves wait while many are in flight) and hands the result to its delegate.
// Main thread only.
class HXMDNSServiceBrowser : public QObject
{
    Q_OBJECT

public:
    HXMDNSServiceBrowser(const QString &domain, const QString &type, const QList<ServiceInstance> &serviceInstances,
        QObject *parent = nullptr);
    ~HXMDNSServiceBrowser() override;

    void setDelegate(HXMDNSServiceBrowserDelegate *delegate) { m_delegate = delegate; }
    const Service &service() const { return m_service; }

    void startBrowsing();
    void stopBrowsing();
    bool isSearching() const { return m_wantsBrowsing; }
    // Raw names of the instances found and not yet resolved.
    QStringList servicesToResolve() const { return m_servicesToResolve.keys(); }

    // A resolved instance as the daemon gave it.
    struct ResolvedService
    {
        QString name; // raw instance name
        QString hostName;
        QStringList addresses; // presentation texts, IPv6 in upper case
        std::optional<QByteArray> txtRecord; // DNS-SD wire form
        quint16 port = 0;
    };
    // Builds the instance record and merges it through the delegate.
    void instanceFromResolvedService(const ResolvedService &resolved);

    // DNS-SD TXT wire form (length byte, bytes, ...) to key/value pairs; malformed data or
    // invalid UTF-8 gives an empty map.
    static QMap<QString, QString> parseTXTRecord(const QByteArray &data);
    static QString addressText(const AvahiAddress &address);
    // The record's form of a name from the network.
    static QString cleanName(const QString &name);

    // Browser events (also fed by tests).
    void instanceFound(const QString &name, int interface, int protocol);
    void instanceRemoved(const QString &name, int interface, int protocol);
    void allForNow();

    struct Resolution;

private:

    void createBrowser();
    void freeBrowser();
    void connectionLost();
    // Queues the resolve of an instance; it starts when the daemon has room for it.
    void resolve(const QString &name, int interface, int protocol);
    void enterGate(const std::shared_ptr<Resolution> &resolution);
    void launchResolution(Resolution *resolution);
    // A resolve that ended without an answer is asked again while attempts remain; otherwise
    // it is logged and dropped.
    void retryOrEndResolution(Resolution *resolution, const QString &error);
    void resolverFound(Resolution *resolution, int addressProtocol, const QString &hostName,
        const QString &address, const std::optional<QByteArray> &txt, quint16 port);
    void resolverFailed(Resolution *resolution, int addressProtocol, const QString &error);
    void endResolution(const QString &name);

    WeakDelegate<HXMDNSServiceBrowserDelegate> m_delegate;
    Service m_service;
    QHash<QString, std::shared_ptr<Resolution>> m_servicesToResolve;
    // The (interface, protocol) pairs each instance name is announced on.
    QHash<QString, QSet<QPair<int, int>>> m_announcements;
    // Names announced before the daemon went away; those not announced again go offline.
    QSet<QString> m_announcedBeforeLoss;
    AvahiServiceBrowser *m_browser = nullptr;
    bool m_wantsBrowsing = false;
};
