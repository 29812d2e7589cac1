#include "HXMDNSServiceListBrowser.h"

#include "AvahiConnection.h"

#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UntrustedText.h"

#include <QPointer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <algorithm>

QString HXMDNSServiceListBrowser::normalizedDomain(const QString &domain)
{
    const QString trimmed = domain.trimmed();
    return trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('.')) ? trimmed : trimmed + QLatin1Char('.');
}

HXMDNSServiceListBrowser::HXMDNSServiceListBrowser(const QString &domain, QObject *parent)
    : QObject(parent)
    , m_domain(normalizedDomain(domain))
{
    AvahiConnection *connection = AvahiConnection::instance();
    connect(connection, &AvahiConnection::running, this, [this] {
        if (m_isBrowsing)
            createTypeBrowser();
    });
    connect(connection, &AvahiConnection::lost, this, [this] { m_serviceListBrowser = nullptr; });
}

HXMDNSServiceListBrowser::~HXMDNSServiceListBrowser()
{
    freeTypeBrowser();
    qDeleteAll(m_mdnsServicesToBrowse);
}

void HXMDNSServiceListBrowser::startBrowsing()
{
    if (m_isBrowsing)
        return;
    m_isBrowsing = true;
    AvahiConnection::instance()->ensureStarted();
    createTypeBrowser();
    // Types found before a stop are searched again by their own browsers.
    for (HXMDNSServiceBrowser *browser : std::as_const(m_mdnsServicesToBrowse))
        if (!browser->isSearching())
            browser->startBrowsing();
}

void HXMDNSServiceListBrowser::stopBrowsing()
{
    if (!m_isBrowsing)
        return;
    freeTypeBrowser();
    for (HXMDNSServiceBrowser *browser : std::as_const(m_mdnsServicesToBrowse))
        browser->stopBrowsing();
    m_isBrowsing = false;
}

void HXMDNSServiceListBrowser::createTypeBrowser()
{
    AvahiClient *client = AvahiConnection::instance()->client();
    if (m_serviceListBrowser || !client)
        return;
    AvahiServiceTypeBrowserCallback callback = [](AvahiServiceTypeBrowser *, AvahiIfIndex, AvahiProtocol,
                                                   AvahiBrowserEvent event, const char *type, const char *domain,
                                                   AvahiLookupResultFlags, void *userdata) {
        if (event != AVAHI_BROWSER_NEW || !type || !domain)
            return;
        // The platform form: name "_ssh", type "_tcp.local.".
        const QString fullType = UntrustedText::cleanUtf8(type);
        const qsizetype dot = fullType.indexOf(QLatin1Char('.'));
        if (dot <= 0)
            return;
        QString rest = fullType.mid(dot + 1) + QLatin1Char('.') + UntrustedText::cleanUtf8(domain);
        if (!rest.endsWith(QLatin1Char('.')))
            rest += QLatin1Char('.');
        static_cast<HXMDNSServiceListBrowser *>(userdata)->addServiceType(fullType.left(dot), rest, false);
    };
    QByteArray domain = m_domain.toUtf8();
    while (domain.endsWith('.'))
        domain.chop(1);
    m_serviceListBrowser = avahi_service_type_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, domain.constData(), AvahiLookupFlags(0), callback, this);
    if (!m_serviceListBrowser)
        hxLog(QStringLiteral("WARNING: #FH43J3f((3 - ") + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
}

void HXMDNSServiceListBrowser::freeTypeBrowser()
{
    if (m_serviceListBrowser && AvahiConnection::instance()->client())
        avahi_service_type_browser_free(m_serviceListBrowser);
    m_serviceListBrowser = nullptr;
}

void HXMDNSServiceListBrowser::addServiceType(const QString &name, const QString &type, bool moreComing)
{
    const QString rawType = name + QLatin1Char('.') + type;
    QString serviceType = rawType;
    const qsizetype at = rawType.indexOf(m_domain);
    if (at >= 0 && !m_domain.isEmpty())
        serviceType.remove(at, m_domain.size());
    else
        hxLog(QStringLiteral("WARNING: #3JEJFd (harmless) - Couldn't find range of domain in raw service type: ")
            + rawType);

    QMap<QString, Service> services = m_foundServices;
    Service service { m_domain, serviceType, {} };
    const auto existing = std::find_if(services.cbegin(), services.cend(),
        [&](const Service &s) { return s.type == serviceType && s.domain == m_domain; });
    if (existing != services.cend()) {
        service = *existing;
    } else {
        auto *browser = new HXMDNSServiceBrowser(m_domain, serviceType, {});
        if (HXMDNSServiceBrowser *old = m_mdnsServicesToBrowse.value(name))
            old->deleteLater();
        m_mdnsServicesToBrowse.insert(name, browser);
        browser->setDelegate(this);
        browser->startBrowsing();
    }
    services.insert(serviceType, service);
    updateSortedServices(services);
    if (!moreComing)
        if (HXMDNSServiceListBrowserDelegate *delegate = m_delegate.get())
            delegate->serviceTypesDidChange();
}

void HXMDNSServiceListBrowser::setFakeScan(HXMDNSServiceCounters *fakeScan)
{
    m_fakeScan = fakeScan;
    // A browser that ran before it had a scan (the application's own) brings its counts along.
    if (fakeScan)
        writeCounts(fakeScan);
}

void HXMDNSServiceListBrowser::writeCounts(HXMDNSServiceCounters *counters) const
{
    counters->setNumberOfServices(int(m_foundServices.size()));
    int instances = 0;
    for (const Service &service : m_foundServices)
        instances += int(service.serviceInstances.size());
    if ((counters = m_fakeScan.get()))
        counters->setNumberOfServiceInstances(instances);
}

void HXMDNSServiceListBrowser::updateSortedServices(const QMap<QString, Service> &services)
{
    m_sortedServices.clear();
    // QMap iterates in ascending key order.
    for (auto it = services.cbegin(); it != services.cend(); ++it)
        m_sortedServices.append({ it.key(), it.value() });
    m_foundServices = services;
    if (HXMDNSServiceCounters *counters = m_fakeScan.get())
        writeCounts(counters);
    if (HXMDNSServiceCounters *counters = m_fakeScan.get())
        counters->setLastBonjourActivity(Clock::now());
}

std::optional<ServiceInstance> HXMDNSServiceListBrowser::knownInstance(const QString &name)
{
    for (const Service &service : std::as_const(m_foundServices))
        for (const ServiceInstance &instance : service.serviceInstances)
            if (instance.name == name)
                return instance;
    return std::nullopt;
}

std::optional<BonjourHost> HXMDNSServiceListBrowser::knownHost(const QString &hostname)
{
    for (const BonjourHost &host : std::as_const(m_foundDevices))
        if (host.hostname == hostname)
            return host;
    return std::nullopt;
}

void HXMDNSServiceListBrowser::refreshHost(const BonjourHost &host)
{
    // The newest resolve of a host name holds its addresses everywhere it is listed.
    ++m_refreshSerial;
    for (BonjourHost &known : m_foundDevices)
        if (known.hostname == host.hostname) {
            known.ipAddresses = host.ipAddresses;
            known.refreshSerial = m_refreshSerial;
        }
    for (Service &service : m_foundServices)
        for (ServiceInstance &instance : service.serviceInstances)
            if (instance.device.hostname == host.hostname) {
                instance.device.ipAddresses = host.ipAddresses;
                instance.device.refreshSerial = m_refreshSerial;
            }
}

void HXMDNSServiceListBrowser::mergeResolvedInstance(HXMDNSServiceBrowser *browser, const ServiceInstance &instance)
{
    const QString key = browser->service().type;
    if (!m_foundServices.contains(key))
        return;
    ServiceInstance merged = instance;
    refreshHost(merged.device);
    merged.device.refreshSerial = m_refreshSerial;
    Service service = m_foundServices.value(key);
    auto it = std::find_if(service.serviceInstances.begin(), service.serviceInstances.end(),
        [&](const ServiceInstance &i) { return i.name == merged.name; });
    if (it == service.serviceInstances.end()) {
        service.serviceInstances.append(merged);
        m_foundDevices.append(merged.device);
    } else {
        *it = merged;
    }
    QMap<QString, Service> services = m_foundServices;
    services.insert(key, service);
    updateSortedServices(services);
    if (HXMDNSServiceListBrowserDelegate *delegate = m_delegate.get())
        delegate->serviceInstancesDidChange();
}

void HXMDNSServiceListBrowser::markInstanceOffline(HXMDNSServiceBrowser *browser, const QString &name)
{
    const QString key = browser->service().type;
    if (!m_foundServices.contains(key))
        return;
    Service service = m_foundServices.value(key);
    auto it = std::find_if(service.serviceInstances.begin(), service.serviceInstances.end(),
        [&](const ServiceInstance &i) { return i.name == name; });
    if (it == service.serviceInstances.end())
        return;
    it->isOnline = false;
    it->lastActivity = Clock::now();
    QMap<QString, Service> services = m_foundServices;
    services.insert(key, service);
    updateSortedServices(services);
    if (HXMDNSServiceListBrowserDelegate *delegate = m_delegate.get())
        delegate->serviceInstancesDidChange();
}

std::optional<BonjourHost> HXMDNSServiceListBrowser::hostForAddress(const QString &address) const
{
    const BonjourHost *best = nullptr;
    for (const BonjourHost &host : m_foundDevices) {
        const bool holds = std::any_of(host.ipAddresses.cbegin(), host.ipAddresses.cend(),
            [&](const QString &a) { return a.compare(address, Qt::CaseInsensitive) == 0; });
        if (holds && (!best || host.refreshSerial > best->refreshSerial))
            best = &host;
    }
    return best ? std::optional<BonjourHost>(*best) : std::nullopt;
}
