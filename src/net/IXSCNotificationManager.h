#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class DynamicStore;

// Bridges the store's change signal to notifications named by the changed key: for every
// changed key it posts one notification, its user info the key's current value (invalid when
// the key is gone). Observers register by key with this manager and receive only that key.
// Main thread only.
class IXSCNotificationManager : public QObject
{
    Q_OBJECT

public:
    enum class Delivery { Normal, Last };

    // Connects to the store and watches every key (pattern ".*"). A manager with Last
    // delivery hears of each change after all Normal ones.
    explicit IXSCNotificationManager(
        DynamicStore *store, QObject *parent = nullptr, Delivery delivery = Delivery::Normal);
    ~IXSCNotificationManager() override;

    DynamicStore *dynStore() const { return m_store; }

    // Keys to watch: exact keys and regular-expression patterns (either may be empty).
    // When the store refuses, logs "%s desired keys could not be observed." and returns false.
    bool setObservedKeys(const QStringList &keys, const QStringList &regExes);

    using Handler = std::function<void(const QVariant &userInfo)>;
    // Calls handler for each notification named `key` while `receiver` lives.
    void addObserver(const QString &key, QObject *receiver, Handler handler);
    // Removes receiver's observations of key, or of every key when key is empty.
    void removeObserver(QObject *receiver, const QString &key = QString());

Q_SIGNALS:
    // Every notification, after its observers ran.
    void notificationPosted(const QString &name, const QVariant &userInfo);

private:
    // The store's change callback: posts the changed keys in the order given.
    void dynamicStoreCallback(const QStringList &changedKeys);
    bool isObserved(const QString &key) const;

    struct Observer
    {
        quint64 id;
        QPointer<QObject> receiver;
        Handler handler;
    };
    QPointer<DynamicStore> m_store;
    QStringList m_keys;
    QList<QRegularExpression> m_patterns;
    bool m_watchesEverything = false;
    QHash<QString, QList<Observer>> m_observers;
    quint64 m_nextObserverId = 1;
};
