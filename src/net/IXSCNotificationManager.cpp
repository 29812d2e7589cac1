#include "IXSCNotificationManager.h"

#include "DynamicStore.h"
#include "platform/HXLog.h"

IXSCNotificationManager::IXSCNotificationManager(DynamicStore *store, QObject *parent, Delivery delivery)
    : QObject(parent)
    , m_store(store)
{
    if (m_store)
        connect(m_store, delivery == Delivery::Last ? &DynamicStore::keysChangedLast : &DynamicStore::keysChanged, this,
            &IXSCNotificationManager::dynamicStoreCallback);
    setObservedKeys({}, { QStringLiteral(".*") });
}

IXSCNotificationManager::~IXSCNotificationManager() = default;

bool IXSCNotificationManager::setObservedKeys(const QStringList &keys, const QStringList &regExes)
{
    QList<QRegularExpression> patterns;
    bool ok = m_store && m_store->canNotify();
    for (const QString &p : regExes) {
        QRegularExpression re(QRegularExpression::anchoredPattern(p));
        ok = ok && re.isValid();
        patterns << re;
    }
    if (!ok) {
        hxLog(QStringLiteral("%1 desired keys could not be observed.")
                  .arg(QLatin1String("-[IXSCNotificationManager setObservedKeys:regExes:]")));
        return false;
    }
    m_keys = keys;
    m_patterns = patterns;
    m_watchesEverything = regExes.contains(QStringLiteral(".*"));
    return true;
}

bool IXSCNotificationManager::isObserved(const QString &key) const
{
    if (m_watchesEverything || m_keys.contains(key))
        return true;
    for (const QRegularExpression &re : m_patterns)
        if (re.match(key).hasMatch())
            return true;
    return false;
}

void IXSCNotificationManager::addObserver(const QString &key, QObject *receiver, Handler handler)
{
    m_observers[key].append(Observer { m_nextObserverId++, receiver, std::move(handler) });
}

void IXSCNotificationManager::removeObserver(QObject *receiver, const QString &key)
{
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        if (key.isEmpty() || it.key() == key)
            it->removeIf([receiver](const Observer &o) { return o.receiver == receiver || !o.receiver; });
        it = it->isEmpty() ? m_observers.erase(it) : std::next(it);
    }
}

void IXSCNotificationManager::dynamicStoreCallback(const QStringList &changedKeys)
{
    QPointer<IXSCNotificationManager> self(this);
    for (const QString &key : changedKeys) {
        if (!self || !m_store)
            return;
        if (!isObserved(key))
            continue;
        // The value at this moment, as the observers would read it.
        const QVariant userInfo = m_store->value(key);
        const QList<Observer> observers = m_observers.value(key);
        for (const Observer &o : observers) {
            if (!self)
                return;
            // Skip observers removed by an earlier handler of this round.
            const QList<Observer> current = m_observers.value(key);
            const bool stillThere
                = std::any_of(current.cbegin(), current.cend(), [&o](const Observer &c) { return c.id == o.id; });
            if (stillThere && o.receiver)
                o.handler(userInfo);
        }
        if (self)
            Q_EMIT notificationPosted(key, userInfo);
    }
}
