#pragma once

// The model's store fixture with the real rules engine installed on its context, a
// recording sound player and sound files named after the rules ($XDG_DATA_HOME/sounds), so
// that a rule's sound action tells which rule ran for which host.

#include "HostStoreFixture.h"
#include "SoundPlayerTestAccess.h"
#include "engine/HXRulesController.h"
#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemSounds.h"

#include <QFile>
#include <QFileInfo>

struct RulesFixture : HostStoreFixture
{
    HXRulesController *rules = HXRulesController::sharedInstance();
    QStringList played; // "<kind>:<event id or file name less extension>"

    RulesFixture()
    {
        rules->setManagedObjectContext(context.get());
        RulesEngine::install(rules);
        SoundPlayerTestAccess::setBackend(
            SoundPlayer::sharedInstance(), [this](const QString &kind, const QString &value) {
                played << kind + QLatin1Char(':')
                        + (kind == QLatin1String("file") ? QFileInfo(value).completeBaseName() : value);
                return true;
            });
        QDir().mkpath(environment.dataHome() + QStringLiteral("/sounds"));
        SystemSounds::reset();
    }

    ~RulesFixture()
    {
        RulesEngine::install(FakeRulesEngine::instance());
        rules->setManagedObjectContext(nullptr);
        SoundPlayerTestAccess::setBackend(SoundPlayer::sharedInstance(), {});
        SystemSounds::reset();
    }

    // A sound file in the user's sound folder; its name is what a rule's sound plays.
    void addSound(const QString &name)
    {
        QFile file(environment.dataHome() + QStringLiteral("/sounds/") + name + QStringLiteral(".oga"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        SystemSounds::reset();
    }

    Action *addAction(Rule *rule, const QString &type, bool active, const QVariant &value = {})
    {
        auto *action = context->insert<Action>();
        action->setType(type);
        action->setIsActive(active);
        if (value.isValid())
            action->setValueString(value);
        action->setRule(rule);
        return action;
    }

    // An active rule whose only action plays the sound named after it ("file:<name>").
    Rule *makeRule(const QString &name, const QString &predicate, int position, int trigger = 0)
    {
        addSound(name);
        auto *rule = context->insert<Rule>();
        rule->setDescriptionString(name);
        rule->setPredicateString(predicate);
        rule->setViewPosition(position);
        rule->setEventTrigger(trigger);
        rule->setIsActive(true);
        addAction(rule, Action::actionTypePlaySound, true, name);
        return rule;
    }

    Device *namedHost(Scan *owner, const QString &ip, const QString &name)
    {
        Device *host = newHost(owner, ip);
        host->setName(name);
        return host;
    }

    QStringList takePlayed() { return std::exchange(played, {}); }
};
