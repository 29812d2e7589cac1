#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr uint kClosedExpired = 1;
} // namespace

UserNotificationCenter *UserNotificationCenter::shared()
{
    static UserNotificationCenter *center = new UserNotificationCenter(QDBusConnection::sessionBus());
    return center;
}

UserNotificationCenter::UserNotificationCenter(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint)));
}

UserNotificationCenter::~UserNotificationCenter()
{
    if (!m_bus.isConnected())
        return;
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint)));
}

QString UserNotificationCenter::bodyText(const Notification &notification, bool serverReadsMarkup)
{
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines << notification.subtitle;
    if (!notification.informativeText.isEmpty())
        lines << notification.informativeText;
    QString body = lines.join(QLatin1Char('\n'));
    // Host names and scan names come from the network: never let them act as markup.
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

void UserNotificationCenter::deliver(const Notification &notification)
{
    if (!m_bus.isConnected())
        return;
    if (!m_capabilitiesKnown) {
        m_pending << notification;
        askCapabilities();
        return;
    }
    send(notification);
}

void UserNotificationCenter::askCapabilities()
{
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        m_serverReadsMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        m_askingCapabilities = false;
        m_capabilitiesKnown = true;
        const QList<Notification> pending = std::exchange(m_pending, {});
        for (const Notification &notification : pending)
            send(notification);
    });
}

void UserNotificationCenter::send(const Notification &notification)
{
    QVariantMap hints;
    const QString desktopEntry = QCoreApplication::applicationName().toLower();
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry.isEmpty() ? QStringLiteral("halvexo") : desktopEntry);
    if (!notification.soundName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), notification.soundName);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QString appName = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Halvexo")
                                                                           : QCoreApplication::applicationName();
    call << appName << uint(0)
         << (notification.iconName.isEmpty() ? QStringLiteral("halvexo") : notification.iconName)
         << notification.title << bodyText(notification, m_serverReadsMarkup)
         << QStringList { kDefaultAction, tr("Show") } << hints << int(-1);

    ++m_inFlight;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QVariantMap userInfo = notification.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        --m_inFlight;
        const QDBusPendingReply<uint> reply = *w;
        const uint id = reply.isError() ? 0 : reply.value();
        if (id != 0)
            m_payloads.insert(id, userInfo);
        Q_EMIT delivered(id);
    });
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    m_pending.clear();
    const QList<uint> ids = m_payloads.keys();
    m_payloads.clear();
    if (!m_bus.isConnected())
        return;
    for (uint id : ids) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        // At quit the event loop may not run again: the calls go out without waiting for answers.
        m_bus.send(call);
    }
    if (ids.isEmpty())
        return;
    // A round trip to the bus puts the calls on the wire before the process goes.
    m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"),
                   QStringLiteral("Ping")),
        QDBus::Block, 200);
}

void UserNotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != kDefaultAction)
        return;
    const auto found = m_payloads.constFind(id);
    if (found == m_payloads.constEnd())
        return;
    Q_EMIT activated(found.value());
}

void UserNotificationCenter::onNotificationClosed(uint id, uint reason)
{
    // A server with a history keeps an expired notification, which can still be clicked there.
    if (reason != kClosedExpired)
        m_payloads.remove(id);
}
