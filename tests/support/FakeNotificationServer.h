#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A recording org.freedesktop.Notifications server on its own connection to the session bus
// (run the test under with-session-bus.sh). It answers Notify with increasing ids and sends
// ActionInvoked and NotificationClosed on request.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(const QStringList &capabilities = { QStringLiteral("actions"),
                                        QStringLiteral("body") },
        QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // False when the bus is missing or the name is taken.
    bool isRegistered() const { return m_registered; }

    QList<Received> notifications;
    QList<uint> closed;

    void invokeAction(uint id, const QString &actionKey = QStringLiteral("default"));
    void closeByUser(uint id, uint reason = 2);

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    void emitSignal(const QString &name, const QVariantList &arguments);

    QString m_connectionName;
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_nextId = 1;
};
