#include "SshdFixture.h"

#include "Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// Runs a tool; empty on success, else its name and output.
QString run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(hx::test::waitMs(5000)))
        return program + QStringLiteral(" did not start");
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(hx::test::waitMs(30000));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
    return {};
}

int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Commands a test left running as the user (one that outlives its time-out) would keep
// userdel from removing it.
void removeUser(const QString &user)
{
    run(QStringLiteral("pkill"), { QStringLiteral("-KILL"), QStringLiteral("-u"), user });
    run(QStringLiteral("userdel"), { QStringLiteral("-r"), user });
}

// Test users of runs that were killed before their clean-up (named after their process):
// removed, so that killed runs leave no account behind.
void removeUsersOfEndedRuns()
{
    static const QRegularExpression testUser(QStringLiteral("^hxssh([0-9]+)(x[0-9]+)?$"));
    QStringList ended;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const QRegularExpressionMatch match = testUser.match(QString::fromLocal8Bit(entry->pw_name));
        if (match.hasMatch() && ::kill(pid_t(match.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
            ended << match.captured(0);
    }
    endpwent();
    for (const QString &user : ended)
        removeUser(user);
}

} // namespace

SshdFixture::SshdFixture()
{
    // Unique per fixture: a test may run several servers, each with its own user.
    static int instances = 0;
    m_user = QStringLiteral("hxssh%1").arg(QCoreApplication::applicationPid());
    if (instances++ > 0)
        m_user += QStringLiteral("x%1").arg(instances);
    QByteArray random(12, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    m_password = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding));
}

SshdFixture::~SshdFixture()
{
    stop();
    if (m_userCreated)
        removeUser(m_user);
}

bool SshdFixture::canRun()
{
    return ::geteuid() == 0;
}

QString SshdFixture::makeHostKey(const QString &type)
{
    m_hostKey = m_dir.path() + QStringLiteral("/hostkey_%1_%2").arg(type).arg(++m_generation);
    if (QString error = run(QStringLiteral("ssh-keygen"),
            { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                m_hostKey });
        !error.isEmpty())
        return error;
    QProcess fingerprint;
    fingerprint.start(QStringLiteral("ssh-keygen"), { QStringLiteral("-l"), QStringLiteral("-f"), m_hostKey });
    fingerprint.waitForFinished(hx::test::waitMs(10000));
    // "256 SHA256:... comment (ED25519)"
    m_fingerprint = QString::fromLatin1(fingerprint.readAllStandardOutput()).section(QLatin1Char(' '), 1, 1);
    return {};
}

QString SshdFixture::launch()
{
    const QString dir = m_dir.path();
    QFile config(dir + QStringLiteral("/sshd_config"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write sshd_config");
    config.write(QStringLiteral("Port %1\n"
                                "ListenAddress 127.0.0.1\n"
                                "HostKey %2\n"
                                "PidFile %3/sshd.pid\n"
                                "AuthorizedKeysFile %3/authorized_keys\n"
                                "StrictModes no\n"
                                "UsePAM yes\n"
                                "PasswordAuthentication yes\n"
                                "KbdInteractiveAuthentication yes\n"
                                "PubkeyAuthentication yes\n"
                                "AllowUsers %4\n"
                                "MaxStartups 20\n")
                     .arg(m_port)
                     .arg(m_hostKey, dir, m_user)
                     .toUtf8());
    config.close();
    if (QString error = run(kSshd, { QStringLiteral("-t"), QStringLiteral("-f"), config.fileName() }); !error.isEmpty())
        return error;
    if (!m_sshd.start(kSshd, { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName() },
            QStringLiteral("Server listening on")))
        return QStringLiteral("sshd did not start: ") + m_sshd.output();
    m_logStart = 0;
    return {};
}

QString SshdFixture::start()
{
    if (!canRun())
        return QStringLiteral("sshd tests need root for their test user");
    if (!QFile::exists(kSshd))
        return QStringLiteral("%1 is missing (package openssh-server)").arg(kSshd);
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    // sshd reads authorized_keys as the test user; its commands write into shared/.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(m_dir.path(), readable);
    QDir().mkpath(sharedDirectory());
    QFile::setPermissions(sharedDirectory(), readable | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    QDir().mkpath(QStringLiteral("/run/sshd"));
    QFile::setPermissions(QStringLiteral("/run/sshd"), readable);
    if (!m_userCreated) {
        removeUser(m_user); // left over by a killed run
        removeUsersOfEndedRuns();
        if (QString error = run(QStringLiteral("useradd"),
                { QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), m_user });
            !error.isEmpty())
            return error;
        m_userCreated = true;
        if (QString error
            = run(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + m_password + '\n').toUtf8());
            !error.isEmpty())
            return error;
        if (QString error = run(QStringLiteral("ssh-keygen"),
                { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                    m_password, QStringLiteral("-f"), clientKey() });
            !error.isEmpty())
            return error;
        QFile::remove(m_dir.path() + QStringLiteral("/authorized_keys"));
        if (!QFile::copy(clientPublicKey(), m_dir.path() + QStringLiteral("/authorized_keys")))
            return QStringLiteral("cannot write authorized_keys");
        if (QString error = makeHostKey(QStringLiteral("ed25519")); !error.isEmpty())
            return error;
        m_port = freeLoopbackPort();
    }
    return launch();
}

QString SshdFixture::restartWithNewHostKey(const QString &type)
{
    stop();
    if (QString error = makeHostKey(type); !error.isEmpty())
        return error;
    return launch();
}

QString SshdFixture::restartOnPort(int port)
{
    if (!m_userCreated)
        if (QString error = start(); !error.isEmpty())
            return error;
    stop();
    m_port = port;
    return launch();
}

void SshdFixture::stop()
{
    m_sshd.stop();
}
