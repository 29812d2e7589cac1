#include "DynamicStore.h"

#include <algorithm>

DynamicStore::DynamicStore(QObject *parent)
    : QObject(parent)
{
}

DynamicStore::~DynamicStore() = default;

QVariant DynamicStore::value(const QString &key) const
{
    auto it = m_values.constFind(key);
    return it == m_values.cend() ? QVariant() : QVariant(*it);
}

void DynamicStore::setValues(const Values &values)
{
    QStringList changed;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        auto old = m_values.constFind(it.key());
        if (old == m_values.cend() || *old != it.value())
            changed << it.key();
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (!values.contains(it.key()))
            changed << it.key();
    m_values = values;
    if (changed.isEmpty())
        return;
    sortKeys(changed);
    announce(changed);
}

void DynamicStore::announce(const QStringList &keys)
{
    Q_EMIT keysChanged(keys);
    Q_EMIT keysChangedLast(keys);
}

QString DynamicStore::neighbourHardwareAddress(const QString &ipv4Address) const
{
    return m_neighbours.value(ipv4Address);
}

bool DynamicStore::neighbourIsCurrent(const QString &ipv4Address) const
{
    if (m_staleNeighbours.contains(ipv4Address))
        return false;
    // A service state resolving the address stands for the kernel's entry.
    return m_neighbours.contains(ipv4Address) || !serviceStateHardwareAddress(ipv4Address).isEmpty();
}

QString DynamicStore::serviceStateHardwareAddress(const QString &ipv4Address) const
{
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (it.key().startsWith(QLatin1String("State:/Network/Service/"))
            && it->value(QStringLiteral("ARPResolvedIPAddress")).toString() == ipv4Address) {
            const QString mac = it->value(QStringLiteral("ARPResolvedHardwareAddress")).toString();
            if (!mac.isEmpty())
                return mac.toLower();
        }
    return QString();
}

QString DynamicStore::currentNeighbourHardwareAddress(const QString &ipv4Address) const
{
    if (!neighbourIsCurrent(ipv4Address))
        return QString();
    if (const QString mac = serviceStateHardwareAddress(ipv4Address); !mac.isEmpty())
        return mac;
    const QString mac = neighbourHardwareAddress(ipv4Address);
    return mac.isNull() ? QString() : mac.toLower();
}

void DynamicStore::resolveNeighbour(const QString &ipv4Address, int, NeighbourResolved done, bool)
{
    QMetaObject::invokeMethod(
        this,
        [this, ipv4Address, done = std::move(done)] {
            if (m_neighbourResolver)
                m_neighbourResolver(ipv4Address);
            if (done)
                done(currentNeighbourHardwareAddress(ipv4Address));
        },
        Qt::QueuedConnection);
}

void DynamicStore::setValue(const QString &key, const QVariantMap &value)
{
    auto it = m_values.constFind(key);
    if (it != m_values.cend() && *it == value)
        return;
    m_values.insert(key, value);
    announce({ key });
}

static int keyRank(const QString &key)
{
    if (key == DynamicStore::interfaceListKey())
        return 0;
    if (key.startsWith(QLatin1String("Setup:")))
        return 1;
    if (key.startsWith(QLatin1String("State:/Network/Interface/")))
        return 2;
    if (key.startsWith(QLatin1String("State:/Network/Service/")))
        return 3;
    return 4; // global state last: interfaces are current when it is announced
}

void DynamicStore::sortKeys(QStringList &keys)
{
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        const int ra = keyRank(a), rb = keyRank(b);
        return ra != rb ? ra < rb : a < b;
    });
}

QString DynamicStore::linkKey(const QString &ifName)
{
    return QStringLiteral("State:/Network/Interface/%1/Link").arg(ifName);
}
QString DynamicStore::ipv4Key(const QString &ifName)
{
    return QStringLiteral("State:/Network/Interface/%1/IPv4").arg(ifName);
}
QString DynamicStore::airportKey(const QString &ifName)
{
    return QStringLiteral("State:/Network/Interface/%1/AirPort").arg(ifName);
}
QString DynamicStore::serviceStateKey(const QString &serviceId)
{
    return QStringLiteral("State:/Network/Service/%1/IPv4").arg(serviceId);
}
QString DynamicStore::serviceSetupKey(const QString &serviceId)
{
    return QStringLiteral("Setup:/Network/Service/%1/Interface").arg(serviceId);
}
