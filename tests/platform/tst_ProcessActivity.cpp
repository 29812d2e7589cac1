// The process activity against a logind stand-in on a private system bus: a dbus-daemon of
// our own and an object serving org.freedesktop.login1.Manager.Inhibit on a thread of its own
// (begin() blocks while it waits for the answer).
#include "FixtureProcess.h"
#include "ProcessActivityTestAccess.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "platform/ProcessActivity.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <poll.h>
#include <unistd.h>

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    QStringList lastCall() const
    {
        QMutexLocker l(&mutex);
        return call;
    }
    int lastReadEnd() const
    {
        QMutexLocker l(&mutex);
        return readEnds.isEmpty() ? -1 : readEnds.last();
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        QDBusUnixFileDescriptor descriptor(fds[1]); // duplicates
        ::close(fds[1]);
        QMutexLocker l(&mutex);
        call = { what, who, why, mode };
        readEnds << fds[0];
        return descriptor;
    }

private:
    mutable QMutex mutex;
    QStringList call;
    QList<int> readEnds;
};

namespace {

// Whether the inhibitor's other end has been closed.
bool writerClosed(int readEnd)
{
    pollfd p { readEnd, POLLIN, 0 };
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

} // namespace

class tst_ProcessActivity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1/bus.sock</listen>"
                               "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                               "<allow own=\"*\"/><allow send_type=\"method_call\"/>"
                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        if (!m_bus.start(QStringLiteral("dbus-daemon"), { "--nofork", "--print-address", "--config-file=" + config },
                QStringLiteral("unix:")))
            HX_SKIP_WITHOUT_SETUP("dbus-daemon could not be started");
        m_address = QStringLiteral("unix:path=%1/bus.sock").arg(m_dir.path());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void withoutLogindHoldsNothing()
    {
        ProcessActivity activity;
        QVERIFY(!activity.begin(QStringLiteral("Refreshing a Scan.")));
        QVERIFY(!ProcessActivityTestAccess::isHeld(&activity));
        activity.end();
    }

    void holdsAnIdleInhibitorUntilItEnds()
    {
        QThread serviceThread;
        serviceThread.start();
        auto *logind = new FakeLogind;
        const auto cleanup = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
            serviceThread.quit();
            serviceThread.wait();
            delete logind;
        });
        logind->moveToThread(&serviceThread);
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind"));
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/login1"), logind, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));

        {
            ProcessActivity activity(QStringLiteral("Refreshing a Scan."));
            QVERIFY(ProcessActivityTestAccess::isHeld(&activity));
            QCOMPARE(logind->lastCall(),
                QStringList({ "idle", QCoreApplication::applicationName(), "Refreshing a Scan.", "block" }));
            const int first = logind->lastReadEnd();
            QVERIFY(!writerClosed(first));
            QVERIFY(activity.begin(QStringLiteral("again"))); // a held activity is kept
            QCOMPARE(logind->lastReadEnd(), first);
            activity.end();
            QVERIFY(!ProcessActivityTestAccess::isHeld(&activity));
            HX_TRY_VERIFY(writerClosed(first), 2000);

            QVERIFY(activity.begin(QStringLiteral("Monitoring Scans.")));
        }
        // Going out of scope ends it.
        HX_TRY_VERIFY(writerClosed(logind->lastReadEnd()), 2000);

        service.unregisterService(QStringLiteral("org.freedesktop.login1"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    }

private:
    QTemporaryDir m_dir;
    FixtureProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(tst_ProcessActivity)
#include "tst_ProcessActivity.moc"
