// NetBIOS look-ups through nmblookup: nmbd answers in host 1, host 2 runs nothing.
#include "FixtureProcess.h"
#include "LabTestMain.h"
#include "net/lookup/NetBiosNameFinder.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Recorder : QObject, NetBiosNameFinderDelegate
{
    QStringList events;
    void didRespondWithServerName(
        const QString &serverName, const std::optional<QString> &domainName, const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("name %1 %2 %3")
                      .arg(serverName, domainName.value_or(QStringLiteral("-")), hostObjectId.toString());
    }
    void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("failed %1").arg(hostObjectId.toString());
    }
};

} // namespace

class TestNetBiosNameFinder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FixtureProcess m_nmbd;

    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        const QString d = m_dir.path();
        for (const char *sub : { "lock", "state", "cache", "pid", "private" })
            QDir(d).mkpath(QString::fromLatin1(sub));
        QFile conf(d + "/smb.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[global]\nnetbios name = HOSTONE\nworkgroup = TESTGRP\ninterfaces = %1/24\n"
                                  "bind interfaces only = yes\nlock directory = %2/lock\nstate directory = %2/state\n"
                                  "cache directory = %2/cache\npid directory = %2/pid\nprivate dir = %2/private\n"
                                  "log file = %2/log.%m\n")
                       .arg(NetworkLab::hostAddress(1), d)
                       .toUtf8());
        conf.close();
        QVERIFY(m_nmbd.start(QStringLiteral("ip"),
            { "netns", "exec", lab->hostNamespace(1), "/usr/sbin/nmbd", "-F", "--debug-stdout", "-d", "1", "-s",
                d + "/smb.conf", "--no-process-group" },
            QStringLiteral("started")));
        NetBiosNameFinder::setDeadlineMs(3000);
    }
    void init()
    {
        NetBiosNameFinder::setProgramPath(QStringLiteral("/usr/bin/nmblookup"));
        NetBiosNameFinder::setDeadlineMs(3000);
    }

    void serverNameAndWorkgroup()
    {
        Recorder recorder;
        NetBiosNameFinder finder;
        finder.setDelegate(&recorder);
        // nmbd registers its names about a second after it starts.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 8000) {
            recorder.events.clear();
            finder.findCorrespondingNameToAddress(NetworkLab::hostAddress(1), QStringLiteral("h1"));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, 5000);
            if (recorder.events.first().startsWith(QLatin1String("name")))
                break;
            QTest::qWait(200);
        }
        QCOMPARE(recorder.events, QStringList { "name HOSTONE TESTGRP h1" });
    }

    // A silent host: our deadline ends nmblookup's ten-second wait, and the look-up fails.
    void silentHostFailsAtTheDeadline()
    {
        NetBiosNameFinder::setDeadlineMs(700);
        Recorder recorder;
        {
            NetBiosNameFinder finder; // look-ups outlive their finder
            finder.setDelegate(&recorder);
            finder.findCorrespondingNameToAddress(NetworkLab::hostAddress(2), 2);
        }
        QElapsedTimer elapsed;
        elapsed.start();
        // Well before nmblookup gives up by itself after 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList { "failed 2" }, 8000);
        QVERIFY2(elapsed.elapsed() >= 600, qPrintable(QString::number(elapsed.elapsed())));
    }

    void otherOutputs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("program missing") << "/nonexistent/nmblookup" << "198.18.0.12" << QStringList { "failed x" };
        QTest::newRow("no output") << "true" << "198.18.0.12" << QStringList { "failed x" };
        QTest::newRow("no reply") << "noreply" << "198.18.0.12" << QStringList { "failed x" };
        QTest::newRow("garbage: nothing") << "garbage" << "198.18.0.12" << QStringList {};
        QTest::newRow("arguments as given") << "echo" << "198.18.0.12" << QStringList { "name ARGS-A-198.18.0.12 - x" };
        QTest::newRow("not an address: never run") << "echo" << "--option" << QStringList { "failed x" };
    }
    void otherOutputs()
    {
        QFETCH(QString, program);
        QFETCH(QString, address);
        QFETCH(QStringList, events);
        if (program == QLatin1String("true"))
            program = script(program, "exit 0\n");
        else if (program == QLatin1String("noreply"))
            program = script(program, "echo \"Looking up status of $2\"; echo \"No reply from $2\"\n");
        else if (program == QLatin1String("garbage"))
            program = script(program, "echo 'nmblookup: something broke'; echo '\tNAS <00> - B <ACTIVE>'\n");
        else if (program == QLatin1String("echo"))
            program = script(program,
                "echo \"Looking up status of $2\"; printf '\\tARGS%s%s <00> -         B <ACTIVE>\\n' \"$1\" \"-$2\"\n");
        NetBiosNameFinder::setProgramPath(program);
        Recorder recorder;
        NetBiosNameFinder finder;
        finder.setDelegate(&recorder);
        finder.findCorrespondingNameToAddress(address, QStringLiteral("x"));
        if (events.isEmpty()) {
            QTest::qWait(500);
            QCOMPARE(recorder.events, events);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(recorder.events, events, 5000);
        }
    }
};

HALVEXO_LAB_TEST_MAIN(TestNetBiosNameFinder, { .hosts = 2 })
#include "tst_NetBiosNameFinder.moc"
