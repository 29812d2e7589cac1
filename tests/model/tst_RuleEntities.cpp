#include "HostStoreFixture.h"
#include "PlatformTestAccess.h"
#include "model/entities/Action.h"
#include "model/entities/AlertSound.h"
#include "model/entities/CustomVendor.h"
#include "model/entities/Rule.h"

#include <QSignalSpy>

// Rules with their actions, and the user's vendor names per MAC prefix.
class tst_RuleEntities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ruleDescription()
    {
        HostStoreFixture f;
        auto *rule = f.context->insert<Rule>();
        QCOMPARE(rule->descriptionString(), QStringLiteral("Untitled"));
        QSignalSpy spy(rule, &ManagedObject::valueChanged);
        rule->setDescriptionString(QStringLiteral("set iPhone image"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(rule->descriptionString(), QStringLiteral("set iPhone image"));
        QCOMPARE(rule->valueForKey(QStringLiteral("descriptionString")).toString(), QStringLiteral("set iPhone image"));
        rule->setValueForKey(QStringLiteral("descriptionString"), QStringLiteral("my own rule"));
        QCOMPARE(rule->primitiveValue(QStringLiteral("descriptionString")).toString(), QStringLiteral("my own rule"));
        rule->setDescriptionString(QVariant());
        QCOMPARE(rule->descriptionString(), QStringLiteral("Untitled"));
    }

    void ruleWithActionsSurvivesReopeningAndGoesWithItsActions()
    {
        HostStoreFixture f;
        auto *rule = f.context->insert<Rule>();
        // Defaults of a new rule.
        QCOMPARE(rule->eventTrigger().toInt(), 0);
        QCOMPARE(rule->viewPosition().toInt(), 0);
        rule->setDescriptionString(QStringLiteral("set printer image"));
        rule->setPredicateString(QStringLiteral("name CONTAINS[c] \"printer\""));
        rule->setIsActive(true);
        rule->setEventTrigger(2);
        rule->setOnlyMonitoringHosts(true);
        rule->setViewPosition(6);
        for (const QString &type : { Action::actionTypePlaySound, Action::actionTypeSetHostImage,
                 Action::actionTypeSendEmail, Action::actionTypeUserNotification }) {
            auto *action = f.context->insert<Action>();
            action->setType(type);
            action->setIsActive(type == Action::actionTypeSetHostImage);
            action->setValueString(type == Action::actionTypeSetHostImage ? QStringLiteral("Generic Ink Printer")
                                                                          : QString(QLatin1String("")));
            action->setValueDouble(1.5);
            action->setValueInteger(7);
            action->setRule(rule);
        }
        f.reopenStore();

        QList<Rule *> rules = f.context->fetch<Rule>(FetchRequest(Rule::entityName()));
        QCOMPARE(rules.size(), 1);
        Rule *back = rules.first();
        QCOMPARE(back->descriptionString(), QStringLiteral("set printer image"));
        QCOMPARE(back->predicateString().toString(), QStringLiteral("name CONTAINS[c] \"printer\""));
        QCOMPARE(back->eventTrigger().toInt(), 2);
        QCOMPARE(back->onlyMonitoringHosts().toBool(), true);
        QCOMPARE(back->viewPosition().toInt(), 6);
        QCOMPARE(back->actions().size(), 4);
        for (Action *action : back->actions()) {
            QCOMPARE(action->rule(), back);
            QCOMPARE(action->valueDouble().toDouble(), 1.5);
            QCOMPARE(action->valueInteger().toInt(), 7);
            QCOMPARE(action->isActive().toBool(), action->type().toString() == Action::actionTypeSetHostImage);
        }

        f.context->deleteObject(back);
        f.reopenStore();
        QVERIFY(f.context->fetch<Action>(FetchRequest(Action::entityName())).isEmpty());
    }

    void customVendorLookups()
    {
        HostStoreFixture f;
        ManagedObjectContext *context = f.context.get();
        QVERIFY(!CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7"), context));
        CustomVendor *made = CustomVendor::uniqueCustomVendor(QStringLiteral("A4:83:E7"), context);
        QVERIFY(made);
        QCOMPARE(made->oui(), QStringLiteral("A4:83:E7"));
        QVERIFY(made->name().isNull());
        QCOMPARE(CustomVendor::uniqueCustomVendor(QStringLiteral("A4:83:E7"), context), made);
        QCOMPARE(CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7"), context), made);
        // Prefixes are bound values: a quote in one is just text.
        QVERIFY(!CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7\" OR \"1\"=\"1"), context));
        QVERIFY(!CustomVendor::existingCustomVendor(QStringLiteral("a4:83:e7"), context));
    }

    void duplicateCustomVendorsAreMergedWithABeep()
    {
        HostStoreFixture f;
        for (const char *name : { "First", "Second", "Third" }) {
            auto *vendor = f.context->insert<CustomVendor>();
            vendor->setOui(QStringLiteral("A4:83:E7"));
            vendor->setName(QString::fromLatin1(name));
        }
        f.reopenStore();
        const int beeps = AlertSoundTestAccess::beepCount();
        CustomVendor *kept = CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7"), f.context.get());
        QVERIFY(kept);
        QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);
        QCOMPARE(f.context->fetch<CustomVendor>(CustomVendor::fetchRequest()).size(), 1);
        QCOMPARE(CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7"), f.context.get()), kept);
        QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);

        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        QCOMPARE(host->vendor(), kept->name().toString());
    }
};

QTEST_MAIN(tst_RuleEntities)
#include "tst_RuleEntities.moc"
