#include "DFSSHConnector.h"

#include "DFSSHKnownHosts.h"
#include "DFSSHServer.h"
#include "DFSSHWait.h"
#include "platform/HXLog.h"

#include <QFile>
#include <QTextStream>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libssh2.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using DFSSHWait::Deadline;

namespace {

// The first IPv4 address of the host name, or an empty text.
QString resolveIPv4(const QString &hostname)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (hostname.isEmpty() || ::getaddrinfo(hostname.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return QString::fromLatin1(text);
}

// A connected non-blocking TCP socket, or -1 (logged).
int connectSocket(const QString &address, int port, Deadline deadline)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1) {
        hxLog(QStringLiteral("Failed to connect to %1 port %2: invalid address").arg(address).arg(port));
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        hxLog(QStringLiteral("Failed to create a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    int error = 0;
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
        error = errno;
        while (error == EINPROGRESS || error == EINTR) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DFSSHWait::Clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd fd { sock, POLLOUT, 0 };
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                error = ETIMEDOUT;
                break;
            }
            socklen_t length = sizeof error;
            if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            break;
        }
    }
    if (error != 0) {
        hxLog(QStringLiteral("Failed to connect to %1 port %2: %3")
                  .arg(address)
                  .arg(port)
                  .arg(QString::fromLocal8Bit(std::strerror(error))));
        ::close(sock);
        return -1;
    }
    return sock;
}

// Answers every prompt with the record's password. The record rides in the session's
// abstract pointer, so concurrent sessions never see each other's passwords.
void keyboardInteractiveCallback(const char *, int, const char *, int, int numPrompts,
    const LIBSSH2_USERAUTH_KBDINT_PROMPT *, LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **abstract)
{
    const auto *server = static_cast<const DFSSHServer *>(*abstract);
    QByteArray password = server ? server->password().toUtf8() : QByteArray();
    for (int i = 0; i < numPrompts; ++i) {
        // libssh2 frees the answers with the default allocator's free().
        auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(password.size()) + 1));
        if (!copy) {
            responses[i].text = nullptr;
            responses[i].length = 0;
            continue;
        }
        std::memcpy(copy, password.constData(), static_cast<size_t>(password.size()) + 1);
        responses[i].text = copy;
        responses[i].length = static_cast<unsigned int>(password.size());
    }
    password.fill('\0');
}

enum class AuthOutcome { Success, Refused, TimedOut };

// Repeats a non-blocking libssh2 call while it would block, waiting on the socket, until the
// deadline.
template <typename Call> int repeatWhileBlocked(DFSSHServer &server, Deadline deadline, Call call)
{
    for (;;) {
        const int rc = call();
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return rc;
        if (!DFSSHWait::socket(server.session(), server.sock(), deadline))
            return LIBSSH2_ERROR_TIMEOUT;
    }
}

int authResult(DFSSHServer &server, int rc, const QString &refusal)
{
    if (rc == 0) {
        server.setConnected(true);
        return 0;
    }
    if (rc == LIBSSH2_ERROR_TIMEOUT)
        hxLog(QStringLiteral("Authentication with %1 timed out").arg(server.hostname()));
    else
        hxLog(refusal);
    return 1;
}

} // namespace

DFSSHConnector::DFSSHConnector()
    : m_knownHostsFile(DFSSHKnownHosts::defaultFilePath())
{
}

DFSSHConnector::DFSSHConnector(const QString &knownHostsFile)
    : m_knownHostsFile(knownHostsFile)
{
}

void DFSSHConnector::connectInit(DFSSHServer &server)
{
    server.release();
    server.setHostKeyCheck({});
    const QString address = resolveIPv4(server.hostname());
    if (address.isEmpty()) {
        hxLog(QStringLiteral("Failed to resolve %1").arg(server.hostname()));
        return;
    }
    const int sock = connectSocket(address, server.port(), DFSSHWait::after(m_deadlines.connect));
    if (sock < 0)
        return;
    server.setSock(sock);

    DFSSHWait::initLibrary();
    LIBSSH2_SESSION *session = libssh2_session_init_ex(nullptr, nullptr, nullptr, &server);
    if (!session) {
        server.release();
        return;
    }
    server.setSession(session);
    libssh2_session_set_blocking(session, 0);
    const Deadline handshake = DFSSHWait::after(m_deadlines.handshake);
    const int rc = repeatWhileBlocked(server, handshake, [&] { return libssh2_session_handshake(session, sock); });
    if (rc != 0) {
        if (rc == LIBSSH2_ERROR_TIMEOUT)
            hxLog(QStringLiteral("SSH session with %1 port %2 timed out").arg(server.hostname()).arg(server.port()));
        else
            hxLog(QStringLiteral("Failure establishing SSH session: %1").arg(rc));
        server.release();
        return;
    }

    const DFSSHHostKeyCheck check = DFSSHKnownHosts::check(session, m_knownHostsFile, server.hostname(), server.port());
    server.setHostKeyCheck(check);
    if (!check.accepted())
        server.release();
}

bool DFSSHConnector::connect(DFSSHServer &server, DFSSHConnectionType type)
{
    connectInit(server);
    if (!server.session())
        return true;

    if (type.autoDetect) {
        const QByteArray user = server.username().toUtf8();
        const Deadline deadline = DFSSHWait::after(m_deadlines.authentication);
        const char *methods = nullptr;
        for (;;) {
            methods = libssh2_userauth_list(server.session(), user.constData(), static_cast<unsigned int>(user.size()));
            if (methods || libssh2_session_last_errno(server.session()) != LIBSSH2_ERROR_EAGAIN)
                break;
            if (!DFSSHWait::socket(server.session(), server.sock(), deadline)) {
                hxLog(QStringLiteral("Authentication with %1 timed out").arg(server.hostname()));
                break;
            }
        }
        if (methods) {
            const QStringList offered = QString::fromUtf8(methods).split(QLatin1Char(','));
            type.publicKey = offered.contains(QStringLiteral("publickey"));
            type.keyboard_interactive = offered.contains(QStringLiteral("keyboard-interactive"));
            type.password = offered.contains(QStringLiteral("password"));
        }
    }

    if (type.password)
        connectPassword(server);
    else if (type.keyboard_interactive)
        connectKeyboardInteractive(server);
    else if (type.publicKey)
        connectPublicKey(server);
    return false;
}

int DFSSHConnector::connectPassword(DFSSHServer &server)
{
    if (!server.session())
        return -1;
    if (server.password().isEmpty())
        return 1;
    const QByteArray user = server.username().toUtf8();
    QByteArray password = server.password().toUtf8();
    const int rc = repeatWhileBlocked(server, DFSSHWait::after(m_deadlines.authentication), [&] {
        return libssh2_userauth_password_ex(server.session(), user.constData(), static_cast<unsigned int>(user.size()),
            password.constData(), static_cast<unsigned int>(password.size()), nullptr);
    });
    password.fill('\0');
    return authResult(
        server, rc, QStringLiteral("Authentication by password failed for user %1").arg(server.username()));
}

int DFSSHConnector::connectKeyboardInteractive(DFSSHServer &server)
{
    if (!server.session())
        return -1;
    const QByteArray user = server.username().toUtf8();
    const int rc = repeatWhileBlocked(server, DFSSHWait::after(m_deadlines.authentication), [&] {
        return libssh2_userauth_keyboard_interactive_ex(
            server.session(), user.constData(), static_cast<unsigned int>(user.size()), &keyboardInteractiveCallback);
    });
    if (rc != 0 && rc != LIBSSH2_ERROR_TIMEOUT) {
        QTextStream(stdout) << "\tAuthentication by keyboard-interactive failed!\n";
        return 1;
    }
    return authResult(server, rc, QString());
}

int DFSSHConnector::connectPublicKey(DFSSHServer &server)
{
    if (!server.session())
        return -1;
    if (server.key().isEmpty()) {
        hxLog(QStringLiteral("Authentication by public key failed"));
        return 1;
    }
    const QByteArray user = server.username().toUtf8();
    const QByteArray privateKey = QFile::encodeName(server.key());
    const QByteArray publicKey = QFile::encodeName(server.keypub());
    QByteArray passphrase = server.password().toUtf8();
    const int rc = repeatWhileBlocked(server, DFSSHWait::after(m_deadlines.authentication), [&] {
        // Without a public key file libssh2 derives the public key from the private one.
        return libssh2_userauth_publickey_fromfile_ex(server.session(), user.constData(),
            static_cast<unsigned int>(user.size()), publicKey.isEmpty() ? nullptr : publicKey.constData(),
            privateKey.constData(), passphrase.constData());
    });
    passphrase.fill('\0');
    return authResult(server, rc, QStringLiteral("Authentication by public key failed"));
}

bool DFSSHConnector::closeSSH(DFSSHServer &server)
{
    if (!server.connectionStatus())
        return false;
    if (server.session()) {
        // The goodbye is a courtesy: a server that does not take it within a second is dropped.
        repeatWhileBlocked(server, DFSSHWait::after(1.0), [&] {
            return libssh2_session_disconnect_ex(server.session(), SSH_DISCONNECT_BY_APPLICATION, "Disconnected", "");
        });
    }
    server.release();
    return true;
}
