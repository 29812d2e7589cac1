#include "AppProcessHarness.h"

// The built application's first start killed at moments around the making of the standard
// rules; each kill point is two starts of the process, so they run apart from tst_AppProcess.
class tst_AppFirstStartKills : public QObject, AppProcessHarness
{
    Q_OBJECT

private Q_SLOTS:
    // The first start killed at moments around the making of the standard rules: the store
    // and the settings agree afterwards (rules and flag, or neither), and the next start
    // leaves exactly one set.
    void killedFirstStartLeavesRulesAndFlagInStep()
    {
        // Kill points: before the rules are made, and from the moment they are being made.
        const QList<std::pair<QByteArray, int>> killPoints { { "Halvexo has been launched.", 0 },
            { "Halvexo has been launched.", 600 }, { "Creating standard rules...", 0 },
            { "Creating standard rules...", 10 }, { "Creating standard rules...", 30 },
            { "Creating standard rules...", 60 }, { "Creating standard rules...", 100 },
            { "Creating standard rules...", 200 }, { "Creating standard rules...", 400 },
            { "Creating standard rules...", 1000 } };
        for (const auto &[anchor, delayMs] : killPoints) {
            clearAccount();
            seedStore();
            QProcess app;
            start(app);
            QElapsedTimer waited;
            waited.start();
            while (!logText().contains(anchor) && waited.elapsed() < 30000)
                QTest::qWait(5);
            QVERIFY2(logText().contains(anchor), logText().constData());
            QTest::qWait(delayMs);
            ::kill(pid_t(app.processId()), SIGKILL);
            QVERIFY(app.waitForFinished(15000));
            const auto [rules, flag] = rulesAndFlag();
            QVERIFY2(rules == 0 || rules == 12, qPrintable(QStringLiteral("%1 rules").arg(rules)));
            QVERIFY2(!flag || rules == 12,
                qPrintable(QStringLiteral("killed %1 ms after \"%2\": flag without rules")
                               .arg(delayMs)
                               .arg(QString::fromLatin1(anchor))));

            QProcess next;
            start(next);
            QVERIFY(waitFor([&] { return rulesAndFlag().second; }, 30000));
            terminate(next);
            QVERIFY(next.waitForFinished(30000));
            QCOMPARE(rulesAndFlag(), std::make_pair(12, true));
        }
    }
};

QTEST_GUILESS_MAIN(tst_AppFirstStartKills)
#include "tst_AppFirstStartKills.moc"
