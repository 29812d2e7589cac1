#include "ProcessActivity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kLogindTimeoutMs = 1000;

} // namespace

bool ProcessActivity::begin(const QString &reason)
{
    QMutexLocker locker(&m_mutex);
    if (m_fd >= 0)
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    const QString who = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Halvexo")
                                                                       : QCoreApplication::applicationName();
    call << QStringLiteral("idle") << who << reason << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kLogindTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid())
        return false;
    // The message's descriptor closes with it: keep a duplicate of our own.
    m_fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0;
}

void ProcessActivity::end()
{
    QMutexLocker locker(&m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
