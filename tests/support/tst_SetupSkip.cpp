#include "TestEnvironment.h"
#include "Waits.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The skip guard of a test function that lacks its set-up: it fails in the environment CI runs
// the tests in (as .ci/run sets it up), and skips, noting the function, elsewhere.
class tst_SetupSkip : public QObject
{
    Q_OBJECT

    // The variables .ci/run exports before it runs the tests.
    static QProcessEnvironment ciEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QFile script(qEnvironmentVariable("HALVEXO_SOURCE_DIR") + QStringLiteral("/.ci/run"));
        if (!script.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression exported(QStringLiteral(R"(^export ([A-Za-z_][A-Za-z0-9_]*)=(\S*)$)"),
            QRegularExpression::MultilineOption);
        auto it = exported.globalMatch(QString::fromUtf8(script.readAll()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            environment.insert(m.captured(1), m.captured(2));
        }
        return environment;
    }

    struct Run
    {
        int exitCode = -1;
        QByteArray output;
        QByteArray skipLog;
    };
    static Run runProbe(QProcessEnvironment environment)
    {
        TestEnvironment dirs;
        const QString log = dirs.root() + QStringLiteral("/skipped.txt");
        environment.insert(QStringLiteral("HALVEXO_SKIP_LOG"), log);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(HX_SETUP_SKIP_PROBE), {});
        Run run;
        if (!probe.waitForFinished(hx::test::waitMs(60000)) || probe.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = probe.exitCode();
        run.output = probe.readAll();
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            run.skipLog = file.readAll();
        return run;
    }

private Q_SLOTS:
    void failsInCI()
    {
        const QProcessEnvironment ci = ciEnvironment();
        QVERIFY2(ci.contains(QStringLiteral("HALVEXO_REQUIRE_LAB")), "no .ci/run exporting HALVEXO_REQUIRE_LAB");
        const Run run = runProbe(ci);
        QVERIFY2(run.exitCode == 1, run.output.constData());
        QVERIFY2(run.output.contains("FAIL!  : setup_skip_probe::needsATool() missing set-up with "
                                     "HALVEXO_REQUIRE_LAB=1: the probe's tool is missing"),
            run.output.constData());
        QVERIFY2(run.skipLog.isEmpty(), run.skipLog.constData());
    }

    void skipsElsewhere_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("not set") << QString();
        QTest::newRow("0") << QStringLiteral("0");
    }
    void skipsElsewhere()
    {
        QFETCH(QString, value);
        QProcessEnvironment environment = ciEnvironment();
        environment.remove(QStringLiteral("HALVEXO_REQUIRE_LAB"));
        if (!value.isNull())
            environment.insert(QStringLiteral("HALVEXO_REQUIRE_LAB"), value);
        const Run run = runProbe(environment);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QVERIFY2(run.output.contains("SKIP   : setup_skip_probe::needsATool() the probe's tool is missing"),
            run.output.constData());
        QCOMPARE(run.skipLog, QByteArray("setup_skip_probe::needsATool(): the probe's tool is missing\n"));
    }
};

QTEST_GUILESS_MAIN(tst_SetupSkip)
#include "tst_SetupSkip.moc"
