#include "AppProcessHarness.h"
#include "ProcessSignal.h"

// The built application's first start killed at moments around the making of the standard
// rules; each kill point is two starts of the process, so they run apart from tst_AppProcess.
class tst_AppFirstStartKills : public QObject, AppProcessHarness
{
    Q_OBJECT

private Q_SLOTS:
    // The first start killed at moments around the making of the standard rules: the store
    // and the settings agree afterwards (rules and flag, or neither), and the next start
    // leaves exactly one set. Kill points: before the rules are made, and from the moment
    // they are being made.
    void killedFirstStartLeavesRulesAndFlagInStep_data()
    {
        QTest::addColumn<QByteArray>("anchor");
        QTest::addColumn<int>("delayMs");
        QTest::addRow("at the launch") << QByteArray("Halvexo has been launched.") << 0;
        QTest::addRow("600 ms after the launch") << QByteArray("Halvexo has been launched.") << 600;
        for (int delayMs : { 0, 10, 30, 60, 100, 200, 400, 1000 })
            QTest::addRow("%d ms into the rules", delayMs) << QByteArray("Creating standard rules...") << delayMs;
    }
    void killedFirstStartLeavesRulesAndFlagInStep()
    {
        QFETCH(QByteArray, anchor);
        QFETCH(int, delayMs);
        clearAccount();
        seedStore();
        QProcess app;
        start(app);
        QElapsedTimer waited; // polled closely: the kill points are milliseconds apart
        waited.start();
        while (!logText().contains(anchor) && waited.elapsed() < 60000)
            QTest::qWait(5);
        QVERIFY2(logText().contains(anchor), logText().constData());
        QTest::qWait(delayMs);
        signalProcess(app, SIGKILL);
        QVERIFY(app.waitForFinished(15000));
        const auto [rules, flag] = rulesAndFlag();
        QVERIFY2(rules == 0 || rules == 12, qPrintable(QStringLiteral("%1 rules").arg(rules)));
        QVERIFY2(!flag || rules == 12, "flag without rules");

        QProcess next;
        start(next);
        QVERIFY(waitFor([&] { return rulesAndFlag().second; }, 60000));
        terminate(next);
        QVERIFY(next.waitForFinished(30000));
        QCOMPARE(rulesAndFlag(), std::make_pair(12, true));
    }
};

QTEST_GUILESS_MAIN(tst_AppFirstStartKills)
#include "tst_AppFirstStartKills.moc"
