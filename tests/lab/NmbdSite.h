#pragma once

#include "FixtureProcess.h"
#include "NetworkLab.h"
#include "Waits.h"
#include "net/lookup/NetBiosStatus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// nmbd answering NetBIOS node status queries for one lab host, its files (and the socket it
// otherwise keeps in /run/samba, shared by every nmbd of the machine) in a folder of its own.
// The daemon registers its names about a second after it starts.
class NmbdSite
{
public:
    // False, with nmbd's output in `why`, when the daemon does not come up.
    bool start(const QString &dir, const QString &ns, const QString &address, const QString &name,
        const QString &workgroup, QString *why = nullptr)
    {
        for (const char *sub : { "lock", "state", "cache", "pid", "private", "sock" })
            QDir(dir).mkpath(QString::fromLatin1(sub));
        QFile conf(dir + "/smb.conf");
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failed(why, QStringLiteral("cannot write ") + conf.fileName());
        conf.write(QStringLiteral("[global]\nnetbios name = %1\nworkgroup = %2\ninterfaces = %3/24\n"
                                  "bind interfaces only = yes\nlock directory = %4/lock\nstate directory = %4/state\n"
                                  "cache directory = %4/cache\npid directory = %4/pid\nprivate dir = %4/private\n"
                                  "nmbd:socket dir = %4/sock\nlog file = %4/log.%m\n")
                       .arg(name, workgroup, address, dir)
                       .toUtf8());
        conf.close();
        if (m_process.start(QStringLiteral("ip"),
                { "netns", "exec", ns, "/usr/sbin/nmbd", "-F", "--debug-stdout", "-d", "1", "-s", dir + "/smb.conf",
                    "--no-process-group" },
                QStringLiteral("started")))
            return true;
        return failed(why, QStringLiteral("nmbd: ") + m_process.output());
    }

    // Asks the address for its names (from the calling thread's namespace) until it gives its
    // server name or timeoutMs have passed.
    static bool waitForNames(const QString &address, int timeoutMs = 20000)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(NetBiosStatus::port);
        if (fd < 0 || inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1)
            return false;
        bool named = false;
        const QDeadlineTimer deadline(hx::test::waitMs(timeoutMs));
        for (quint16 id = 1; !named && !deadline.hasExpired(); ++id) {
            const QByteArray request = NetBiosStatus::request(id);
            ::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            pollfd wait { fd, POLLIN, 0 };
            if (::poll(&wait, 1, 300) != 1)
                continue;
            char reply[2048];
            const ssize_t size = ::recv(fd, reply, sizeof reply, 0);
            named = size > 0 && NetBiosStatus::responseId(QByteArrayView(reply, size)) == id
                && NetBiosStatus::parse(QByteArrayView(reply, size)).kind == NetBiosStatus::Kind::Found;
        }
        ::close(fd);
        return named;
    }

private:
    static bool failed(QString *why, const QString &text)
    {
        if (why)
            *why = text;
        return false;
    }

    FixtureProcess m_process;
};
