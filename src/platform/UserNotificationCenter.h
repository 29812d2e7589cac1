#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

// The desktop's notification server (org.freedesktop.Notifications on the session bus) as the
// application's notification centre. Every notification carries a "default" action; the
// payload of each one stays here under the server's id, so a click hands it back through
// activated(). Nothing waits for the server: calls are asynchronous and notifications delivered
// before the server's capabilities are known are sent once they are.
class UserNotificationCenter : public QObject
{
    Q_OBJECT

public:
    static UserNotificationCenter *shared();

    struct Notification
    {
        QString title;
        QString subtitle;
        QString informativeText;
        QVariantMap userInfo;
        // Passed on as the "sound-name" hint; leave it empty when the caller plays the sound itself.
        QString soundName;
        // Icon name or file path; the application's icon when empty.
        QString iconName;
    };

    // A centre on the given bus (tests); shared() uses the session bus.
    explicit UserNotificationCenter(const QDBusConnection &bus, QObject *parent = nullptr);
    ~UserNotificationCenter() override;

    void deliver(const Notification &notification);
    // Closes every delivered notification that is still known and forgets their payloads.
    void removeAllDeliveredNotifications();

    // The body text as sent: subtitle and informative text on two lines, escaped when the
    // server reads markup.
    static QString bodyText(const Notification &notification, bool serverReadsMarkup);

Q_SIGNALS:
    // The "default" action of one of ours was invoked (the notification was clicked).
    void activated(const QVariantMap &userInfo);
    // A Notify call was answered (with the server's id, 0 when it failed).
    void delivered(uint id);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    friend struct UserNotificationCenterTestAccess;

    void askCapabilities();
    void send(const Notification &notification);

    QDBusConnection m_bus;
    bool m_capabilitiesKnown = false;
    bool m_askingCapabilities = false;
    bool m_serverReadsMarkup = false;
    QList<Notification> m_pending;
    int m_inFlight = 0;
    QHash<uint, QVariantMap> m_payloads;
};
