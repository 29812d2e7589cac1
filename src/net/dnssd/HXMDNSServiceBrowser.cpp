#include "HXMDNSServiceBrowser.h"

#include "AvahiConnection.h"

#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UntrustedText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <deque>
#include <functional>
#include <utility>

namespace {

constexpr int resolveTimeoutMs = 1000;
// Resolves asked of the daemon at once, over all browsers. The rest wait their turn, so a
// burst of instances neither floods the daemon (it caps the objects per client) nor lets the
// deadlines of the last ones run out while the first are answered.
constexpr int maxResolvesInFlight = 32;
// A resolve that the daemon does not answer in time is asked again, up to this many times in all.
constexpr int resolveAttempts = 3;

QByteArray avahiName(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.toUtf8();
}

QString clientError()
{
    AvahiClient *client = AvahiConnection::instance()->client();
    return QString::fromUtf8(avahi_strerror(client ? avahi_client_errno(client) : AVAHI_ERR_DISCONNECTED));
}

} // namespace

// One resolution of an instance: an IPv4 and an IPv6 resolver, each reporting one address.
// It waits in the gate until a place is free; it holds that place until the instance is first
// resolved, or ends.
struct HXMDNSServiceBrowser::Resolution
{
    HXMDNSServiceBrowser *browser = nullptr;
    QString name;
    int interface = -1;
    int protocol = -1;
    int attempts = 0;
    bool holdsPlace = false;
    AvahiServiceResolver *v4 = nullptr;
    AvahiServiceResolver *v6 = nullptr;
    QStringList v4Addresses;
    QStringList v6Addresses;
    QString hostName;
    std::optional<QByteArray> txt;
    quint16 port = 0;
    bool found = false;
    QString error;
    OneShotTimer deadline;

    ~Resolution()
    {
        if (v4)
            avahi_service_resolver_free(v4);
        if (v6)
            avahi_service_resolver_free(v6);
        leaveGate();
    }
    bool pending() const { return v4 || v6; }
    void leaveGate();
};

namespace {

// The resolves in flight over all browsers, and those waiting, first come first served.
class ResolveGate
{
public:
    static ResolveGate &instance()
    {
        // Never destroyed: resolutions may end during the process's own clean-up.
        static auto *gate = new ResolveGate;
        return *gate;
    }
    using Start = std::function<void(const std::shared_ptr<HXMDNSServiceBrowser::Resolution> &)>;
    void enter(const std::shared_ptr<HXMDNSServiceBrowser::Resolution> &resolution, Start start)
    {
        m_waiting.push_back({ resolution, std::move(start) });
        admit();
    }
    void leave()
    {
        --m_inFlight;
        // Admitted on the next pass: this may run while a browser drops its resolutions.
        if (!m_admitPosted && !m_waiting.empty() && QCoreApplication::instance()) {
            m_admitPosted = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this] {
                    m_admitPosted = false;
                    admit();
                },
                Qt::QueuedConnection);
        }
    }

private:
    void admit()
    {
        while (m_inFlight < maxResolvesInFlight && !m_waiting.empty()) {
            auto [weak, start] = std::move(m_waiting.front());
            m_waiting.pop_front();
            const std::shared_ptr<HXMDNSServiceBrowser::Resolution> resolution = weak.lock();
            if (!resolution)
                continue; // removed or given up while it waited
            ++m_inFlight;
            resolution->holdsPlace = true;
            start(resolution);
        }
    }

    struct Waiting
    {
        std::weak_ptr<HXMDNSServiceBrowser::Resolution> resolution;
        Start start;
    };
    std::deque<Waiting> m_waiting;
    int m_inFlight = 0;
    bool m_admitPosted = false;
};

} // namespace

void HXMDNSServiceBrowser::Resolution::leaveGate()
{
    if (std::exchange(holdsPlace, false))
        ResolveGate::instance().leave();
}

HXMDNSServiceBrowser::HXMDNSServiceBrowser(
    const QString &domain, const QString &type, const QList<ServiceInstance> &serviceInstances, QObject *parent)
    : QObject(parent)
    , m_service { domain, type, serviceInstances }
{
    AvahiConnection *connection = AvahiConnection::instance();
    connect(connection, &AvahiConnection::running, this, [this] {
        if (m_wantsBrowsing)
            createBrowser();
    });
    connect(connection, &AvahiConnection::lost, this, &HXMDNSServiceBrowser::connectionLost);
}

HXMDNSServiceBrowser::~HXMDNSServiceBrowser()
{
    m_servicesToResolve.clear();
    freeBrowser();
}

void HXMDNSServiceBrowser::startBrowsing()
{
    m_wantsBrowsing = true;
    AvahiConnection::instance()->ensureStarted();
    createBrowser();
}

void HXMDNSServiceBrowser::stopBrowsing()
{
    m_wantsBrowsing = false;
    freeBrowser();
}

void HXMDNSServiceBrowser::createBrowser()
{
    AvahiClient *client = AvahiConnection::instance()->client();
    if (m_browser || !client)
        return;
    AvahiServiceBrowserCallback callback = [](AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                                               AvahiBrowserEvent event, const char *name, const char *, const char *,
                                               AvahiLookupResultFlags, void *userdata) {
        auto *self = static_cast<HXMDNSServiceBrowser *>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->instanceFound(QString::fromUtf8(name), interface, protocol);
            break;
        case AVAHI_BROWSER_REMOVE:
            self->instanceRemoved(QString::fromUtf8(name), interface, protocol);
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            self->allForNow();
            break;
        case AVAHI_BROWSER_FAILURE:
            hxLog(QStringLiteral("WARNING: #FH43J3f((3 - ") + clientError());
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    };
    m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        avahiName(m_service.type).constData(), avahiName(m_service.domain).constData(), AvahiLookupFlags(0), callback,
        this);
    if (!m_browser)
        hxLog(QStringLiteral("WARNING: #FH43J3f((3 - ") + clientError());
}

void HXMDNSServiceBrowser::freeBrowser()
{
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
}

void HXMDNSServiceBrowser::connectionLost()
{
    // Everything made on the old client goes with it; the instances are announced again
    // once the daemon is back.
    m_servicesToResolve.clear();
    freeBrowser();
    for (auto it = m_announcements.cbegin(); it != m_announcements.cend(); ++it)
        m_announcedBeforeLoss.insert(it.key());
    m_announcements.clear();
}

QString HXMDNSServiceBrowser::cleanName(const QString &name)
{
    return UntrustedText::clean(name);
}

void HXMDNSServiceBrowser::instanceFound(const QString &name, int interface, int protocol)
{
    QSet<QPair<int, int>> &announced = m_announcements[name];
    const bool first = announced.isEmpty();
    announced.insert({ interface, protocol });
    if (first && !m_servicesToResolve.contains(name))
        resolve(name, interface, protocol);
}

void HXMDNSServiceBrowser::instanceRemoved(const QString &name, int interface, int protocol)
{
    auto it = m_announcements.find(name);
    if (it != m_announcements.end()) {
        it->remove({ interface, protocol });
        if (!it->isEmpty())
            return; // still announced on another interface or protocol
        m_announcements.erase(it);
    }
    m_servicesToResolve.remove(name);
    if (HXMDNSServiceBrowserDelegate *delegate = m_delegate.get())
        delegate->markInstanceOffline(this, cleanName(name));
}

void HXMDNSServiceBrowser::allForNow()
{
    const QSet<QString> gone = m_announcedBeforeLoss;
    m_announcedBeforeLoss.clear();
    for (const QString &name : gone)
        if (!m_announcements.contains(name))
            if (HXMDNSServiceBrowserDelegate *delegate = m_delegate.get())
                delegate->markInstanceOffline(this, cleanName(name));
}

void HXMDNSServiceBrowser::resolve(const QString &name, int interface, int protocol)
{
    if (!AvahiConnection::instance()->client())
        return;
    auto resolution = std::make_shared<Resolution>();
    resolution->browser = this;
    resolution->name = name;
    resolution->interface = interface;
    resolution->protocol = protocol;
    m_servicesToResolve.insert(name, resolution);
    enterGate(resolution);
}

void HXMDNSServiceBrowser::enterGate(const std::shared_ptr<Resolution> &resolution)
{
    QPointer<HXMDNSServiceBrowser> self(this);
    ResolveGate::instance().enter(resolution, [self](const std::shared_ptr<Resolution> &admitted) {
        if (self)
            self->launchResolution(admitted.get());
    });
}

void HXMDNSServiceBrowser::retryOrEndResolution(Resolution *r, const QString &error)
{
    r->deadline.stop();
    if (r->v4)
        avahi_service_resolver_free(r->v4);
    if (r->v6)
        avahi_service_resolver_free(r->v6);
    r->v4 = r->v6 = nullptr;
    if (!r->found && ++r->attempts < resolveAttempts) {
        // Asked again, behind the resolves that wait now.
        r->leaveGate();
        if (std::shared_ptr<Resolution> shared = m_servicesToResolve.value(r->name); shared.get() == r) {
            enterGate(shared);
            return;
        }
    }
    if (!r->found)
        hxLog(QStringLiteral("WARNING: #4//$fjqqf((3 - ") + error + QStringLiteral(" (") + cleanName(r->name)
            + QStringLiteral(")"));
    endResolution(r->name);
}

void HXMDNSServiceBrowser::launchResolution(Resolution *r)
{
    AvahiClient *client = AvahiConnection::instance()->client();
    if (!client) {
        endResolution(r->name);
        return;
    }
    AvahiServiceResolverCallback callback = [](AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol,
                                                AvahiResolverEvent event, const char *, const char *, const char *,
                                                const char *hostName, const AvahiAddress *address, uint16_t port,
                                                AvahiStringList *txt, AvahiLookupResultFlags, void *userdata) {
        auto *resolution = static_cast<Resolution *>(userdata);
        const int family = resolver == resolution->v4 ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6;
        (family == AVAHI_PROTO_INET ? resolution->v4 : resolution->v6) = nullptr;
        QString error;
        if (event == AVAHI_RESOLVER_FOUND) {
            std::optional<QByteArray> record;
            if (txt) {
                QByteArray wire(65536, Qt::Uninitialized);
                wire.truncate(int(avahi_string_list_serialize(txt, wire.data(), size_t(wire.size()))));
                record = wire;
            }
            const QString hostText = hostName ? QString::fromUtf8(hostName) : QString();
            const QString addressText = address ? HXMDNSServiceBrowser::addressText(*address) : QString();
            avahi_service_resolver_free(resolver);
            resolution->browser->resolverFound(resolution, family, hostText, addressText, record, port);
        } else {
            error = QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
            avahi_service_resolver_free(resolver);
            resolution->browser->resolverFailed(resolution, family, error);
        }
    };

    const QByteArray rawName = r->name.toUtf8();
    const QByteArray type = avahiName(m_service.type);
    const QByteArray domain = avahiName(m_service.domain);
    r->v4 = avahi_service_resolver_new(client, r->interface, r->protocol, rawName.constData(), type.constData(),
        domain.constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0), callback, r);
    r->v6 = avahi_service_resolver_new(client, r->interface, r->protocol, rawName.constData(), type.constData(),
        domain.constData(), AVAHI_PROTO_INET6, AvahiLookupFlags(0), callback, r);
    if (!r->pending()) {
        hxLog(QStringLiteral("WARNING: #4//$fjqqf((3 - ") + clientError() + QStringLiteral(" (") + cleanName(r->name)
            + QStringLiteral(")"));
        endResolution(r->name);
        return;
    }
    // The deadline runs from the moment the daemon has the resolve, not from the announcement.
    r->deadline.start(resolveTimeoutMs, this,
        [this, r] { retryOrEndResolution(r, QString::fromUtf8(avahi_strerror(AVAHI_ERR_TIMEOUT))); });
}

void HXMDNSServiceBrowser::resolverFound(Resolution *resolution, int addressProtocol, const QString &hostName,
    const QString &address, const std::optional<QByteArray> &txt, quint16 port)
{
    QStringList &addresses = addressProtocol == AVAHI_PROTO_INET ? resolution->v4Addresses : resolution->v6Addresses;
    if (!address.isEmpty() && !addresses.contains(address))
        addresses.append(address);
    if (!hostName.isEmpty())
        resolution->hostName = hostName;
    if (txt)
        resolution->txt = txt;
    if (port)
        resolution->port = port;
    resolution->found = true;
    // Resolved: the next instance may go to the daemon while this one waits for its other address.
    resolution->leaveGate();
    const QString name = resolution->name;
    const bool done = !resolution->pending();
    const ResolvedService resolved { name, resolution->hostName, resolution->v4Addresses + resolution->v6Addresses,
        resolution->txt, resolution->port };
    QPointer<HXMDNSServiceBrowser> self(this);
    instanceFromResolvedService(resolved);
    if (self && done)
        endResolution(name);
}

void HXMDNSServiceBrowser::resolverFailed(Resolution *resolution, int, const QString &error)
{
    resolution->error = error;
    if (resolution->pending())
        return;
    retryOrEndResolution(resolution, error);
}

void HXMDNSServiceBrowser::endResolution(const QString &name)
{
    // Deleting the resolution object is deferred: this may run inside one of its callbacks.
    if (std::shared_ptr<Resolution> resolution = m_servicesToResolve.take(name)) {
        resolution->deadline.stop();
        resolution->leaveGate();
        QTimer::singleShot(0, this, [resolution] {});
    }
}

void HXMDNSServiceBrowser::instanceFromResolvedService(const ResolvedService &resolved)
{
    HXMDNSServiceBrowserDelegate *delegate = m_delegate.get();
    QString hostname = cleanName(resolved.hostName);
    if (!hostname.isEmpty() && !hostname.endsWith(QLatin1Char('.')))
        hostname += QLatin1Char('.');
    QStringList addresses;
    for (const QString &address : resolved.addresses)
        addresses.append(UntrustedText::clean(address).toUpper());

    // A host seen before keeps its record; its addresses are those of this resolve, so an
    // address that moved to another machine does not stay with the old name.
    BonjourHost device { hostname, addresses };
    if (delegate) {
        if (std::optional<BonjourHost> known = delegate->knownHost(hostname)) {
            device = *known;
            if (!addresses.isEmpty())
                device.ipAddresses = addresses;
        }
    }

    const QString name = cleanName(resolved.name);
    const QDateTime now = Clock::now();
    ServiceInstance instance { true, now, name, device, std::nullopt };
    if (delegate)
        if (std::optional<ServiceInstance> known = delegate->knownInstance(name))
            instance = *known;
    instance.device = device;
    instance.isOnline = true;
    instance.lastActivity = now;
    if (resolved.txtRecord)
        instance.txtRecordtxtDirectory = parseTXTRecord(*resolved.txtRecord);
    if (resolved.port)
        instance.port = resolved.port;

    if (delegate)
        delegate->mergeResolvedInstance(this, instance);
}

QMap<QString, QString> HXMDNSServiceBrowser::parseTXTRecord(const QByteArray &data)
{
    QMap<QString, QString> entries;
    qsizetype at = 0;
    while (at < data.size()) {
        const int length = quint8(data.at(at));
        ++at;
        if (data.size() - at < length)
            return {};
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString entry = decoder(QByteArrayView(data.constData() + at, length));
        if (decoder.hasError())
            return {};
        at += length;
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? entry : entry.left(equals);
        const QString value = equals < 0 ? QString() : entry.mid(equals + 1);
        entries.insert(UntrustedText::clean(key), UntrustedText::clean(value));
    }
    return entries;
}

QString HXMDNSServiceBrowser::addressText(const AvahiAddress &address)
{
    char buffer[AVAHI_ADDRESS_STR_MAX];
    if (!avahi_address_snprint(buffer, sizeof buffer, &address))
        return QString();
    return QString::fromLatin1(buffer).toUpper();
}
