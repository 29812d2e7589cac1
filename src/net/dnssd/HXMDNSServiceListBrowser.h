#pragma once

#include "DNSSDRecords.h"
#include "HXMDNSServiceBrowser.h"

#include "platform/WeakDelegate.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>

struct AvahiServiceTypeBrowser;

class HXMDNSServiceListBrowserDelegate
{
public:
    virtual ~HXMDNSServiceListBrowserDelegate() = default;
    virtual void serviceTypesDidChange() = 0;
    virtual void serviceInstancesDidChange() = 0;
};

// The counters the engine keeps on the Bonjour browser's scan (its "fake scan").
class HXMDNSServiceCounters
{
public:
    virtual ~HXMDNSServiceCounters() = default;
    virtual void setNumberOfServices(int count) = 0;
    virtual void setNumberOfServiceInstances(int count) = 0;
    virtual void setLastBonjourActivity(const QDateTime &date) = 0;
};

// The DNS-SD engine of one domain: browses the domain's service types ("_services._dns-sd._udp"),
// runs one HXMDNSServiceBrowser per type and keeps every type, instance and host found. Types,
// instances and hosts are never dropped; an instance that goes away stays, offline. Main thread.
class HXMDNSServiceListBrowser : public QObject, public HXMDNSServiceBrowserDelegate
{
    Q_OBJECT

public:
    explicit HXMDNSServiceListBrowser(const QString &domain, QObject *parent = nullptr);
    ~HXMDNSServiceListBrowser() override;

    // A domain as typed, in the form the engine keeps: "example.org" -> "example.org.".
    static QString normalizedDomain(const QString &domain);

    QString domain() const { return m_domain; }
    void setDelegate(HXMDNSServiceListBrowserDelegate *delegate) { m_delegate = delegate; }
    // The counters are written at once with what has been found so far, then on every change.
    void setFakeScan(HXMDNSServiceCounters *fakeScan);

    bool isBrowsing() const { return m_isBrowsing; }
    // Searches the service types when not browsing yet; type browsers stopped earlier resume.
    void startBrowsing();
    // Stops every search; what was found stays.
    void stopBrowsing();

    const QList<QPair<QString, Service>> &sortedServices() const { return m_sortedServices; }
    // Every host seen, in order of first discovery (a host may occur more than once).
    const QList<BonjourHost> &foundDevices() const { return m_foundDevices; }
    const QMap<QString, HXMDNSServiceBrowser *> &mdnsServicesToBrowse() const { return m_mdnsServicesToBrowse; }

    // The host record that holds the address and was refreshed last (IPv6 compared without case).
    std::optional<BonjourHost> hostForAddress(const QString &address) const;

    // A service type was found: name "_ssh", type "_tcp.local.".
    void addServiceType(const QString &name, const QString &type, bool moreComing);
    void updateSortedServices(const QMap<QString, Service> &services);

    // HXMDNSServiceBrowserDelegate
    std::optional<ServiceInstance> knownInstance(const QString &name) override;
    std::optional<BonjourHost> knownHost(const QString &hostname) override;
    void mergeResolvedInstance(HXMDNSServiceBrowser *browser, const ServiceInstance &instance) override;
    void markInstanceOffline(HXMDNSServiceBrowser *browser, const QString &name) override;

private:
    friend struct HXMDNSServiceListBrowserTestAccess;
    void createTypeBrowser();
    void freeTypeBrowser();
    void refreshHost(const BonjourHost &host);
    void writeCounts(HXMDNSServiceCounters *counters) const;

    AvahiServiceTypeBrowser *m_serviceListBrowser = nullptr;
    WeakDelegate<HXMDNSServiceCounters> m_fakeScan;
    QList<QPair<QString, Service>> m_sortedServices;
    QMap<QString, Service> m_foundServices;
    QList<BonjourHost> m_foundDevices;
    WeakDelegate<HXMDNSServiceListBrowserDelegate> m_delegate;
    QMap<QString, HXMDNSServiceBrowser *> m_mdnsServicesToBrowse;
    bool m_isBrowsing = false;
    QString m_domain;
    quint64 m_refreshSerial = 0;
};
