#include "AppProcessHarness.h"
#include "ProcessSignal.h"
#include "Waits.h"
#include "model/entities/Network.h"

#include <algorithm>

// The built application's first start killed at moments around the making of the standard
// rules, and an upgrade start killed as it marks its work done; each kill point is two
// starts of the process, so they run apart from tst_AppProcess.
class tst_AppFirstStartKills : public QObject, AppProcessHarness
{
    Q_OBJECT

    // The first start killed at `delayMs` after the log names `anchor`: the store and the
    // settings agree afterwards (rules and flag, or neither), and the next start leaves exactly
    // one set.
    void killFirstStartAt(const QByteArray &anchor, int delayMs)
    {
        clearAccount();
        seedStore();
        QProcess app;
        start(app);
        QElapsedTimer waited; // polled closely: the kill points are milliseconds apart
        waited.start();
        while (!logText().contains(anchor) && waited.elapsed() < kStateMs)
            QTest::qWait(hx::test::waitMs(5));
        QVERIFY2(logText().contains(anchor), logText().constData());
        QTest::qWait(delayMs);
        signalProcess(app, SIGKILL);
        QVERIFY(app.waitForFinished(kStateMs));
        const auto [rules, flag] = rulesAndFlag();
        QVERIFY2(rules == 0 || rules == 12, qPrintable(QStringLiteral("%1 rules").arg(rules)));
        QVERIFY2(!flag || rules == 12, "flag without rules");

        QProcess next;
        start(next);
        QVERIFY(waitFor([&] { return rulesAndFlag().second; }, kStateMs));
        terminate(next);
        QVERIFY(next.waitForFinished(kStateMs));
        QCOMPARE(rulesAndFlag(), std::make_pair(12, true));
    }
    static void addDelays(std::initializer_list<int> delaysMs)
    {
        QTest::addColumn<int>("delayMs");
        for (int delayMs : delaysMs)
            QTest::addRow("%d ms", delayMs) << delayMs;
    }

    // Each kill point starts the process twice: a few to a function, as QtTest's watchdog
    // bounds a function's rows together.
private Q_SLOTS:
    // Kill points before the standard rules are made.
    void killedFirstStartBeforeTheRules_data() { addDelays({ 0, 600 }); }
    void killedFirstStartBeforeTheRules()
    {
        QFETCH(int, delayMs);
        killFirstStartAt("Halvexo has been launched.", delayMs);
    }
    // Kill points from the moment the rules are being made, early and late.
    void killedFirstStartEarlyInTheRules_data() { addDelays({ 0, 10, 30, 60 }); }
    void killedFirstStartEarlyInTheRules()
    {
        QFETCH(int, delayMs);
        killFirstStartAt("Creating standard rules...", delayMs);
    }
    void killedFirstStartLateInTheRules_data() { addDelays({ 100, 200, 400, 1000 }); }
    void killedFirstStartLateInTheRules()
    {
        QFETCH(int, delayMs);
        killFirstStartAt("Creating standard rules...", delayMs);
    }

    // An upgrade start (the standard rules made by an earlier version, the later sets and a
    // repair still to do) killed the moment a flag of that work reaches the settings: the
    // store holds what the flags say is done, and the next start leaves it so.
    void killedUpgradeStartKeepsFlagsAndStoreInStep()
    {
        clearAccount();
        seedStore();
        {
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            QVERIFY(!coordinator.addSqliteStore(storePath()));
            ManagedObjectContext context(&coordinator);
            auto *network = context.insert<Network>();
            network->setMacAddress(QStringLiteral("02:00:00:00:00:aa"));
            network->setBroadcastIP(QStringLiteral("255.255.255.0"));
            network->setSubnetmask(QStringLiteral("198.18.0.255"));
            const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()));
            QCOMPARE(scans.size(), 1);
            scans.first()->addNetwork(network);
            QVERIFY(context.save());
        }
        {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("StandardRulesHaveBeenSet"), QStringLiteral("true"));
        }
        const QStringList flags { QStringLiteral("hasAdded260Rules"), QStringLiteral("hasAdded270Rules"),
            QStringLiteral("didFixNetworksWithSwitchedBroadcstAndSubnetIP") };
        QProcess app;
        start(app);
        QString seen;
        QElapsedTimer waited; // polled closely: the kill follows the flag
        waited.start();
        while (seen.isEmpty() && waited.elapsed() < kStateMs) {
            const QSettings settings(settingsPath(), QSettings::IniFormat);
            for (const QString &flag : flags)
                if (settings.value(flag).toString() == QLatin1String("true"))
                    seen = flag;
            if (seen.isEmpty())
                QTest::qWait(hx::test::waitMs(5));
        }
        signalProcess(app, SIGKILL);
        QVERIFY(app.waitForFinished(kStateMs));
        QVERIFY2(!seen.isEmpty(), logText().right(2000).constData());
        const auto checkStore = [&](int expectedRules) {
            const QSettings settings(settingsPath(), QSettings::IniFormat);
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            QVERIFY(!coordinator.addSqliteStore(storePath()));
            ManagedObjectContext context(&coordinator);
            const int rules = context.countForFetch(FetchRequest(Rule::entityName()));
            const QList<Network *> networks = context.fetch<Network>(FetchRequest(Network::entityName()));
            QCOMPARE(networks.size(), 1);
            const bool repaired = networks.first()->subnetmask() == QLatin1String("255.255.255.0");
            if (settings.value(flags.at(0)).toString() == QLatin1String("true"))
                QVERIFY2(rules >= 4, qPrintable(QStringLiteral("%1 rules").arg(rules)));
            if (settings.value(flags.at(1)).toString() == QLatin1String("true"))
                QVERIFY2(rules == 5, qPrintable(QStringLiteral("%1 rules").arg(rules)));
            if (settings.value(flags.at(2)).toString() == QLatin1String("true"))
                QVERIFY2(repaired, "the repair's flag without the repair");
            if (expectedRules >= 0) {
                QCOMPARE(rules, expectedRules);
                QVERIFY(repaired);
            }
        };
        checkStore(-1);
        if (QTest::currentTestFailed())
            return;

        QProcess next;
        start(next);
        QVERIFY(waitFor(
            [&] {
                const QSettings settings(settingsPath(), QSettings::IniFormat);
                return std::all_of(flags.cbegin(), flags.cend(),
                    [&](const QString &flag) { return settings.value(flag).toString() == QLatin1String("true"); });
            },
            kStateMs));
        terminate(next);
        QVERIFY(next.waitForFinished(kStateMs));
        checkStore(5);
    }

    // An upgrade start ended after a later rule set was saved but before its flag was
    // written (what a kill between the two leaves): the next start finds the set in the store
    // and adds no second one.
    void ruleSetSavedWithoutItsFlagIsNotAddedAgain_data()
    {
        QTest::addColumn<QStringList>("lostFlags");
        QTest::addRow("the last set's flag lost") << QStringList { QStringLiteral("hasAdded270Rules") };
        QTest::addRow("both sets' flags lost")
            << QStringList { QStringLiteral("hasAdded260Rules"), QStringLiteral("hasAdded270Rules") };
    }
    void ruleSetSavedWithoutItsFlagIsNotAddedAgain()
    {
        QFETCH(QStringList, lostFlags);
        clearAccount();
        seedStore();
        const QStringList flags { QStringLiteral("hasAdded260Rules"), QStringLiteral("hasAdded270Rules") };
        const auto flagsSet = [&] {
            const QSettings settings(settingsPath(), QSettings::IniFormat);
            return std::all_of(flags.cbegin(), flags.cend(),
                [&](const QString &flag) { return settings.value(flag).toString() == QLatin1String("true"); });
        };
        {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("StandardRulesHaveBeenSet"), QStringLiteral("true"));
        }
        QProcess upgrade;
        start(upgrade);
        QVERIFY2(waitFor(flagsSet, kStateMs), logText().right(2000).constData());
        terminate(upgrade);
        QVERIFY(upgrade.waitForFinished(kStateMs));
        QCOMPARE(rulesAndFlag(), std::make_pair(5, true)); // four of the first set, one of the second
        {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            for (const QString &flag : lostFlags)
                settings.remove(flag);
        }
        QVERIFY(!flagsSet());

        QProcess next;
        start(next);
        QVERIFY2(waitFor(flagsSet, kStateMs), logText().right(2000).constData());
        terminate(next);
        QVERIFY(next.waitForFinished(kStateMs));
        QCOMPARE(rulesAndFlag(), std::make_pair(5, true));
    }
};

QTEST_GUILESS_MAIN(tst_AppFirstStartKills)
#include "tst_AppFirstStartKills.moc"
