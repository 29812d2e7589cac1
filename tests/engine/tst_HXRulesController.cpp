#include "RulesFixture.h"
#include "SoundPlayerTestAccess.h"
#include "model/entities/Ping.h"

#include <QTest>

namespace {

struct StandardRuleRow
{
    int position;
    const char *description;
    const char *predicate;
    const char *image;
};

const StandardRuleRow kStandardRules[] = {
    { 0, "set iPhone image", R"(name CONTAINS[c] "iPhone")", "com.apple.iphone" },
    { 1, "set iPad image", R"(name CONTAINS[c] "iPad")", "com.apple.ipad" },
    { 2, "set iPod image", R"(name CONTAINS[c] "iPod")", "com.apple.ipod-touch" },
    { 3, "set server image", R"(name CONTAINS[c] "server")", "GenericFileServerIcon" },
    { 4, "set TV image", R"(name CONTAINS[c] "TV" OR name CONTAINS[c] "Fernseher" OR name CONTAINS[c] "television")",
        "Generic TV" },
    { 5, "set Apple TV image", R"(name CONTAINS[c] "Apple" AND name CONTAINS[c] "TV")", "com.apple.apple-tv-4" },
    { 6, "set printer image",
        R"(name CONTAINS[c] "printer" OR name CONTAINS[c] "Drucker" OR name CONTAINS[c] "imprimeur")",
        "Generic Ink Printer" },
    { 6, "set iMac image", R"(name CONTAINS[c] "iMac")", "com.apple.imac-unibody-27" },
    { 7, "set MacBook image", R"(name CONTAINS[c] "macbook" OR name CONTAINS[c] "mac book" OR name CONTAINS[c] "mac-book")",
        "com.apple.macbookpro-15-retina-display" },
    { 8, "set Mac Pro image", R"(name CONTAINS[c] "Mac Pro" OR name CONTAINS[c] "macpro" OR name CONTAINS[c] "mac-pro")",
        "com.apple.macpro-cylinder" },
    { 9, "set Mac mini image",
        R"(name CONTAINS[c] "macmini" OR name CONTAINS[c] "mac mini" OR name CONTAINS[c] "mac-mini")",
        "com.apple.macmini-unibody-no-optical" },
    { 10, "set Watch image", R"(name CONTAINS[c] "watch")", "com.apple.watch-series4-1" },
};

} // namespace

// The rules engine on a real store: which rules a host event selects, in which order, the
// monitored-hosts restriction, bad rule texts, the actions, and the standard rule sets.
class tst_HXRulesController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: the engine is made here, and its first second is watched.
    void standardRulesAreMadeOnceASecondAfterTheEngine()
    {
        HostStoreFixture f;
        HXRulesController *rules = HXRulesController::sharedInstance();
        rules->setManagedObjectContext(f.context.get());
        f.clock.advance(999);
        QVERIFY(f.context->fetch<Rule>(FetchRequest(Rule::entityName())).isEmpty());
        f.clock.advance(1);
        QVERIFY(f.log.contains(QStringLiteral("Creating standard rules...")));
        QVERIFY(!f.context->hasChanges()); // saved before the flag was set
        f.reopenStore();
        rules->setManagedObjectContext(f.context.get());
        QList<Rule *> made = f.context->fetch<Rule>(FetchRequest(Rule::entityName()));
        QCOMPARE(made.size(), 12);
        for (int i = 0; i < 12; ++i) {
            const StandardRuleRow &row = kStandardRules[i];
            Rule *rule = made.at(i);
            QCOMPARE(rule->descriptionString(), QString::fromUtf8(row.description));
            QCOMPARE(rule->predicateString().toString(), QString::fromUtf8(row.predicate));
            QCOMPARE(rule->viewPosition().toInt(), row.position);
            QCOMPARE(rule->isActive().toBool(), true);
            QCOMPARE(rule->eventTrigger().toInt(), 0);
            QCOMPARE(rule->onlyMonitoringHosts().toBool(), false);
            QList<Action *> actions = rule->actions();
            std::sort(actions.begin(), actions.end(),
                [](Action *a, Action *b) { return a->objectID().row < b->objectID().row; });
            QCOMPARE(actions.size(), 4);
            const QString image = QString::fromUtf8(row.image);
            const QList<std::tuple<QString, bool, QVariant, QVariant>> expected {
                { Action::actionTypePlaySound, false, QVariant(), QVariant() },
                { Action::actionTypeSetHostImage, true, image, QVariant() },
                { Action::actionTypeSendEmail, false, QString(QLatin1String("")), QStringLiteral("mail message") },
                { Action::actionTypeUserNotification, false, QString(QLatin1String("")), QVariant() },
            };
            for (int a = 0; a < 4; ++a) {
                QCOMPARE(actions.at(a)->type().toString(), std::get<0>(expected.at(a)));
                QCOMPARE(actions.at(a)->isActive().toBool(), std::get<1>(expected.at(a)));
                QCOMPARE(actions.at(a)->valueString(), std::get<2>(expected.at(a)));
                QCOMPARE(actions.at(a)->valueString2(), std::get<3>(expected.at(a)));
            }
        }
        QVERIFY(UserDefaults::standard()->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")));
        rules->createStandardRules();
        QCOMPARE(f.context->fetch<Rule>(FetchRequest(Rule::entityName())).size(), 12);
        rules->resetDefaultRules(); // the pane's "add standard rules": copies next to them
        QCOMPARE(f.context->fetch<Rule>(FetchRequest(Rule::entityName())).size(), 24);
        rules->setManagedObjectContext(nullptr);
    }

    // The flag follows the rules into the store: settings that lack it over a store that has
    // the rules get no second set, and a save that fails leaves the flag unset.
    void standardRulesAndTheirFlagStayInStep_data()
    {
        QTest::addColumn<bool>("rulesInStore");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<int>("rules");
        QTest::addColumn<bool>("flag");
        QTest::newRow("new user") << false << false << 12 << true;
        QTest::newRow("settings lost, rules stored") << true << false << 12 << true;
        QTest::newRow("save fails") << false << true << 0 << false;
    }
    void standardRulesAndTheirFlagStayInStep()
    {
        QFETCH(bool, rulesInStore);
        QFETCH(bool, saveFails);
        QFETCH(int, rules);
        QFETCH(bool, flag);
        RulesFixture f;
        UserDefaults *defaults = UserDefaults::standard();
        if (rulesInStore) {
            defaults->setBool(false, QStringLiteral("StandardRulesHaveBeenSet"));
            f.rules->createStandardRules();
            QCOMPARE(f.context->countForFetch(FetchRequest(Rule::entityName())), 12);
        }
        for (const char *key : { "StandardRulesHaveBeenSet", "hasAdded260Rules", "hasAdded270Rules" })
            defaults->setBool(false, QString::fromLatin1(key));
        if (saveFails)
            f.dropTable(Action::entityName());
        f.log.clear();
        f.rules->createStandardRules();
        QCOMPARE(defaults->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")), flag);
        QCOMPARE(defaults->boolForKey(QStringLiteral("hasAdded260Rules")), flag);
        if (saveFails) {
            QVERIFY(f.log.contains(QStringLiteral("Creating standard rules...")));
            QVERIFY(std::any_of(f.log.cbegin(), f.log.cend(),
                [](const QString &l) { return l.startsWith(QLatin1String("ERROR: Couldn't save the standard rules")); }));
            return;
        }
        QCOMPARE(f.log.contains(QStringLiteral("Creating standard rules...")), !rulesInStore);
        f.rules->setManagedObjectContext(nullptr);
        f.reopenStore();
        f.rules->setManagedObjectContext(f.context.get());
        QCOMPARE(f.context->countForFetch(FetchRequest(Rule::entityName())), rules);
    }

    void selectionByTriggerAndActiveFlag_data()
    {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("every ping") << 0 << QStringList { "file:ping" };
        QTest::newRow("became reachable") << 2 << QStringList { "file:up" };
        QTest::newRow("became unreachable") << 3 << QStringList { "file:down" };
        QTest::newRow("another stored code") << 7 << QStringList { "file:seven" };
        QTest::newRow("every active rule, highest position first")
            << -1 << QStringList { "file:seven", "file:down", "file:up", "file:ping" };
    }
    void selectionByTriggerAndActiveFlag()
    {
        QFETCH(int, trigger);
        QFETCH(QStringList, ran);
        RulesFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.20"));
        const QString matches = QStringLiteral("ip == \"198.18.0.20\"");
        f.makeRule(QStringLiteral("ping"), matches, 1, 0);
        f.makeRule(QStringLiteral("up"), matches, 2, 2);
        f.makeRule(QStringLiteral("down"), matches, 3, 3);
        f.makeRule(QStringLiteral("seven"), matches, 5, 7);
        f.makeRule(QStringLiteral("off"), matches, 9, 0)->setIsActive(false);
        f.makeRule(QStringLiteral("other host"), QStringLiteral("ip == \"198.18.0.21\""), 8, 0);
        f.rules->checkRulesForEventTrigger(trigger, host, 0);
        QCOMPARE(f.takePlayed(), ran);
    }

    void everyHostWithoutAHost()
    {
        RulesFixture f;
        Scan *office = f.newScan(ScanType::Custom, QStringLiteral("Office"));
        Scan *lab = f.newScan(ScanType::Custom, QStringLiteral("Lab"));
        f.namedHost(office, QStringLiteral("198.18.0.2"), QStringLiteral("Office Printer"));
        f.namedHost(lab, QStringLiteral("198.18.1.2"), QStringLiteral("lab printer"));
        f.namedHost(lab, QStringLiteral("198.18.1.3"), QStringLiteral("nas"));
        f.makeRule(QStringLiteral("printers"), QStringLiteral("name CONTAINS[c] \"printer\""), 2, 3);
        f.makeRule(QStringLiteral("all"), QStringLiteral("TRUEPREDICATE"), 1, 2);
        f.rules->checkRulesForEventTrigger(RulesEngine::CheckAllRules, nullptr, 0);
        QCOMPARE(f.takePlayed(),
            QStringList({ "file:printers", "file:printers", "file:all", "file:all", "file:all" }));
    }

    void monitoredHostsOnly()
    {
        RulesFixture f;
        Scan *watched = f.newScan(ScanType::Custom, QStringLiteral("Watched"));
        Device *alpha = f.namedHost(watched, QStringLiteral("198.18.0.2"), QStringLiteral("alpha"));
        Device *beta = f.namedHost(watched, QStringLiteral("198.18.0.3"), QStringLiteral("beta"));
        Device *gamma = f.namedHost(watched, QStringLiteral("198.18.0.4"), QStringLiteral("gamma"));
        QCOMPARE(alpha->willBeMonitored(), QVariant(true)); // new hosts are monitored
        beta->setWillBeMonitored(false);
        watched->setIsMonitoring(true);
        // The rule's OR stays inside its parentheses: gamma is monitored but not named.
        f.makeRule(QStringLiteral("watched"), QStringLiteral("name == \"alpha\" OR name == \"beta\""), 1)
            ->setOnlyMonitoringHosts(true);
        for (Device *host : { alpha, beta, gamma })
            f.rules->checkRulesForEventTrigger(0, host, 0);
        QCOMPARE(f.takePlayed(), QStringList { "file:watched" });
        f.rules->checkRulesForEventTrigger(RulesEngine::CheckAllRules, nullptr, 0);
        QCOMPARE(f.takePlayed(), QStringList { "file:watched" });
        watched->setIsMonitoring(false);
        f.rules->checkRulesForEventTrigger(0, alpha, 0);
        QVERIFY(f.takePlayed().isEmpty());
    }

    void badRuleTextIsLoggedAndSkipped_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::newRow("does not parse") << QVariant(QStringLiteral("name CONTAINS[c] \"printer"));
        QTest::newRow("unknown key") << QVariant(QStringLiteral("nmae == \"x\""));
        QTest::newRow("function") << QVariant(QStringLiteral("FUNCTION(name, 'exit') == 1"));
        QTest::newRow("missing") << QVariant();
        QTest::newRow("line break into the log") << QVariant(QStringLiteral("name == \"x\n2026-01-01 Halvexo[1] forged"));
    }
    void badRuleTextIsLoggedAndSkipped()
    {
        QFETCH(QVariant, text);
        RulesFixture f;
        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), QStringLiteral("printer"));
        f.makeRule(QStringLiteral("good high"), QStringLiteral("name == \"printer\""), 3);
        f.makeRule(QStringLiteral("bad"), QString(), 2)->setPredicateString(text);
        f.makeRule(QStringLiteral("good low"), QStringLiteral("TRUEPREDICATE"), 1);
        for (int i = 0; i < 2; ++i) {
            f.rules->checkRulesForEventTrigger(0, host, 0);
            QCOMPARE(f.takePlayed(), QStringList({ "file:good high", "file:good low" }));
        }
        f.rules->checkRulesForEventTrigger(RulesEngine::CheckAllRules, nullptr, 0);
        QCOMPARE(f.takePlayed(), QStringList({ "file:good high", "file:good low" }));
        QStringList warnings;
        for (const QString &line : std::as_const(f.log))
            if (line.startsWith(QLatin1String("WARNING: #r8Ul3q; Couldn't use predicate")))
                warnings << line;
        QCOMPARE(warnings.size(), 1); // once per text, not per check
        QVERIFY2(warnings.first().contains(QLatin1String("\"bad\"")), qPrintable(warnings.first()));
        QVERIFY(!warnings.first().contains(QLatin1Char('\n')));
    }

    void rulesFollowTheirChanges()
    {
        RulesFixture f;
        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), QStringLiteral("Living room TV"));
        Rule *tv = f.makeRule(QStringLiteral("tv"), QStringLiteral("name CONTAINS \"TV\""), 1);
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QCOMPARE(f.takePlayed(), QStringList { "file:tv" });
        // Edits between two checks of one event-loop pass count at once.
        tv->setPredicateString(QStringLiteral("name CONTAINS \"radio\""));
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QVERIFY(f.takePlayed().isEmpty());
        tv->setPredicateString(QStringLiteral("name CONTAINS \"TV\""));
        Rule *later = f.makeRule(QStringLiteral("later"), QStringLiteral("TRUEPREDICATE"), 4);
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QCOMPARE(f.takePlayed(), QStringList({ "file:later", "file:tv" }));
        later->setViewPosition(0);
        tv->setEventTrigger(2);
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QCOMPARE(f.takePlayed(), QStringList({ "file:later" }));
        f.context->deleteObject(later);
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QVERIFY(f.takePlayed().isEmpty());
        f.rules->checkRulesForEventTrigger(2, host, 0);
        QCOMPARE(f.takePlayed(), QStringList({ "file:tv" }));
    }

    void delayedChecksHoldTheHostsID()
    {
        RulesFixture f;
        Scan *scan = f.newScan();
        Device *kept = f.namedHost(scan, QStringLiteral("198.18.0.2"), QStringLiteral("kept"));
        Device *gone = f.namedHost(scan, QStringLiteral("198.18.0.3"), QStringLiteral("gone"));
        f.makeRule(QStringLiteral("any"), QStringLiteral("TRUEPREDICATE"), 1);
        f.rules->checkRulesForEventTrigger(0, kept, 1.0);
        f.rules->checkRulesForEventTrigger(0, gone, 1.0);
        f.rules->checkRulesForEventTrigger(0, kept, -1.0); // deferred like any other delay
        QVERIFY(f.takePlayed().isEmpty());
        f.context->deleteObject(gone);
        f.clock.advance(0);
        QCOMPARE(f.takePlayed(), QStringList { "file:any" });
        f.clock.advance(999);
        QVERIFY(f.takePlayed().isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.takePlayed(), QStringList { "file:any" });
        // A ping asks for its checks a second later.
        f.makeRule(QStringLiteral("up"), QStringLiteral("TRUEPREDICATE"), 2, RulesEngine::HostBecameReachable);
        kept->addPing(12.0);
        f.clock.advance(999);
        QVERIFY(f.takePlayed().isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.takePlayed(), QStringList({ "file:up", "file:any" }));
    }

    void hostImageFromTheStandardRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("image");
        QTest::newRow("Apple TV: higher position wins") << "Apple TV Living Room" << "" << "com.apple.apple-tv-4";
        QTest::newRow("case ignored") << "office PRINTER" << "" << "Generic Ink Printer";
        QTest::newRow("MacBook Pro is a MacBook") << "Annas MacBook Pro" << "" << "com.apple.macbookpro-15-retina-display";
        QTest::newRow("iMac ties with the printer rule") << "iMac printer" << "" << "Generic Ink Printer";
        QTest::newRow("nothing matches") << "nas" << "" << "";
        QTest::newRow("model ID set, image not for such hosts") << "Kitchen iPad" << "iPad8,1" << "";
    }
    void hostImageFromTheStandardRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, modelID);
        QFETCH(QString, image);
        RulesFixture f;
        UserDefaults::standard()->setBool(false, QStringLiteral("StandardRulesHaveBeenSet"));
        f.rules->createStandardRules();
        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), name);
        if (!modelID.isEmpty())
            host->setModelID(modelID);
        QCOMPARE(f.rules->imageNameForDevice(host), image.isEmpty() ? QString() : image);
    }

    void hostImageSkipsOtherActions()
    {
        RulesFixture f;
        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), QStringLiteral("printer"));
        host->setModelID(QStringLiteral("Printer1,1"));
        Rule *high = f.makeRule(QStringLiteral("high"), QStringLiteral("name == \"printer\""), 5);
        f.addAction(high, Action::actionTypeSetHostImage, false, QStringLiteral("inactive"));
        f.addAction(high, Action::actionTypeSetHostImage, true, QStringLiteral("not for model IDs"));
        Rule *low = f.makeRule(QStringLiteral("low"), QStringLiteral("TRUEPREDICATE"), 1);
        f.addAction(low, Action::actionTypeSetHostImage, true, QStringLiteral("for all"))->setValueBoolean(true);
        QCOMPARE(f.rules->imageNameForDevice(host), QStringLiteral("for all"));
        QCOMPARE(f.rules->imageNameForDevice(nullptr), QString());
        // A rule that reads the host's image cannot loop back into the look-up.
        f.makeRule(QStringLiteral("self"), QStringLiteral("imageName == \"for all\""), 9);
        QCOMPARE(f.rules->imageNameForDevice(host), QStringLiteral("for all"));
    }

    void setHostImageAction_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<bool>("alsoWithModelID");
        QTest::addColumn<QString>("image");
        QTest::newRow("plain host") << "" << "" << false << "Generic TV";
        QTest::newRow("image chosen by the user stays") << "my-own" << "" << true << "my-own";
        QTest::newRow("model ID, not for such hosts") << "" << "AppleTV6,2" << false << "";
        QTest::newRow("model ID, also for such hosts") << "" << "AppleTV6,2" << true << "Generic TV";
    }
    void setHostImageAction()
    {
        QFETCH(QString, stored);
        QFETCH(QString, modelID);
        QFETCH(bool, alsoWithModelID);
        QFETCH(QString, image);
        RulesFixture f;
        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), QStringLiteral("TV"));
        if (!stored.isEmpty())
            host->setImageName(stored);
        if (!modelID.isEmpty())
            host->setModelID(modelID);
        auto *rule = f.context->insert<Rule>();
        f.addAction(rule, Action::actionTypeSetHostImage, true, QStringLiteral("Generic TV"))
            ->setValueBoolean(alsoWithModelID);
        f.addAction(rule, Action::actionTypeSetHostImage, false, QStringLiteral("inactive"))->setValueBoolean(true);
        f.addAction(rule, QStringLiteral("launchRocket"), true, QStringLiteral("x"));
        f.rules->runActionsForRule(rule, host);
        QCOMPARE(host->primitiveValue(QStringLiteral("imageName")).toString(), image);
        QVERIFY(f.played.isEmpty());
    }

    void soundAction_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<bool>("logged");
        QTest::newRow("theme event") << "bell" << QStringList { "event:bell" } << false;
        QTest::newRow("user's sound file") << "chime" << QStringList { "file:chime" } << false;
        QTest::newRow("classic name") << "Glass" << QStringList { "event:complete" } << false;
        QTest::newRow("no such sound") << "Nope" << QStringList() << true;
        QTest::newRow("empty") << "" << QStringList() << true;
    }
    void soundAction()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, played);
        QFETCH(bool, logged);
        RulesFixture f;
        f.addSound(QStringLiteral("chime"));
        // A theme in the user's folder, as the system's themes are laid out.
        const QString theme = f.environment.dataHome() + QStringLiteral("/sounds/testtheme/stereo");
        QDir().mkpath(theme);
        QFile(theme + QStringLiteral("/../index.theme")).open(QIODevice::WriteOnly);
        QFile(theme + QStringLiteral("/bell.oga")).open(QIODevice::WriteOnly);
        SystemSounds::reset();
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.2"));
        auto *rule = f.context->insert<Rule>();
        f.addAction(rule, Action::actionTypePlaySound, true, name);
        f.rules->runActionsForRule(rule, host);
        QCOMPARE(f.takePlayed(), played);
        QCOMPARE(f.log.contains(QStringLiteral("ERROR: #2cd34 couldn't play sound: ") + name), logged);
        QVERIFY(SystemSounds::systemSounds().contains(QStringLiteral("chime")));
        QVERIFY(SystemSounds::systemSounds().contains(QStringLiteral("bell")));
    }

    void soundThatDoesNotStartIsLogged()
    {
        RulesFixture f;
        f.addSound(QStringLiteral("chime"));
        SoundPlayerTestAccess::setBackend(
            SoundPlayer::sharedInstance(), [](const QString &, const QString &) { return false; });
        auto *rule = f.context->insert<Rule>();
        f.addAction(rule, Action::actionTypePlaySound, true, QStringLiteral("chime"));
        f.rules->runActionsForRule(rule, f.newHost(f.newScan(), QStringLiteral("198.18.0.2")));
        QVERIFY(f.log.contains(QStringLiteral("ERROR: #2cd34 couldn't play sound: chime")));
    }

    void mailPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no placeholders") << "Host *changed* state" << false << "Host *changed* state";
        QTest::newRow("missing value, status") << "*NetBIOS Name* is *Status*" << false << "n/a is online";
        QTest::newRow("automatic name") << "*Name*" << false << "198.18.0.2";
        QTest::newRow("each occurrence") << "*IPv4 Address*/*IPv4 Address*" << false << "198.18.0.2/198.18.0.2";
        QTest::newRow("response time") << "*Response Time*" << false << "12 ms";
        QTest::newRow("dates in UTC") << "*First Activity*" << false << "2026-01-15 12:00:00 +0000";
        QTest::newRow("network values in the body are escaped")
            << "<b>*Comment*</b> *Vendor*" << true << "<b>&lt;img src=x onerror=alert(1)&gt;</b> A&amp;B *Name*";
        QTest::newRow("subject is not HTML") << "*Comment*" << false << "<img src=x onerror=alert(1)>";
        QTest::newRow("a value holding a placeholder stays") << "*Vendor* *Type*" << false << "A&B *Name* n/a";
    }
    void mailPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(bool, html);
        QFETCH(QString, expected);
        RulesFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.2"));
        host->setComment(QStringLiteral("<img src=x onerror=alert(1)>"));
        host->setVendor(QStringLiteral("A&B *Name*"));
        host->setPrimitiveValue(QStringLiteral("firstActivity"), f.clock.now());
        host->addPing(12.0);
        QCOMPARE(HXRulesController::replacingMailPlaceholdersInText(text, host, html), expected);
    }

    void responseTime_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("expected");
        // As the sweep stores them: single-precision times widened to double.
        QTest::newRow("sub-millisecond") << double(0.523f) << "0.523 ms";
        QTest::newRow("fraction") << double(17.25f) << "17.25 ms";
        QTest::newRow("seven digits") << double(1234.567f) << "1234.567 ms";
        QTest::newRow("neighbour table") << 0.0 << "0 ms";
        QTest::newRow("no answer") << -1.0 << "-1 ms";
    }
    void responseTime()
    {
        QFETCH(double, time);
        QFETCH(QString, expected);
        RulesFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.2"));
        host->addPing(time);
        QCOMPARE(HXRulesController::replacingMailPlaceholdersInText(QStringLiteral("*Response Time*"), host), expected);
    }

    void responseTimeWithoutPings()
    {
        RulesFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.2"));
        QCOMPARE(HXRulesController::replacingMailPlaceholdersInText(QStringLiteral("*Response Time*"), host),
            QStringLiteral("n/a"));
    }

    void mailPasswordFromTheKeychain()
    {
        RulesFixture f;
        f.keychain.insert(QStringLiteral("Halvexo Mail Password for alerts@example.test"), QStringLiteral("pw"));
        QCOMPARE(HXRulesController::mailPassword(), QString(QLatin1String("")));
        QCOMPARE(f.keychain.lookupCount(), 0); // no user, no look-up
        UserDefaults::standard()->setString(QStringLiteral("alerts@example.test"), QStringLiteral("MailUser"));
        QCOMPARE(HXRulesController::mailPassword(), QStringLiteral("pw"));
        f.keychain.setUnavailable(true);
        QCOMPARE(HXRulesController::mailPassword(), QString(QLatin1String("")));
    }
};

QTEST_GUILESS_MAIN(tst_HXRulesController)
#include "tst_HXRulesController.moc"
