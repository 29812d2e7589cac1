#include "HXRulesController.h"

#include "model/entities/Action.h"
#include "model/entities/Device.h"
#include "model/entities/Rule.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <span>

HXRulesController::HXRulesController()
{
    Clock::singleShot(1000, this, [this] { createStandardRules(); });
}

HXRulesController *HXRulesController::sharedInstance()
{
    static HXRulesController *instance = new HXRulesController;
    return instance;
}

void HXRulesController::checkRulesForEventTrigger(int trigger, Device *device, double afterDelay)
{
    QVariantMap info { { QStringLiteral("eventTrigger"), trigger } };
    if (device)
        info.insert(QStringLiteral("device"), QVariant::fromValue(QPointer<Device>(device)));
    if (afterDelay <= 0) {
        checkRulesForEventTrigger(info);
        return;
    }
    Clock::singleShot(
        qint64(std::llround(afterDelay * 1000.0)), this, [this, info] { checkRulesForEventTrigger(info); });
}

void HXRulesController::checkRulesForEventTrigger(const QVariantMap &info)
{
    const int trigger = info.value(QStringLiteral("eventTrigger")).toInt();
    Device *device = nullptr;
    if (info.contains(QStringLiteral("device"))) {
        device = info.value(QStringLiteral("device")).value<QPointer<Device>>();
        if (!device || device->isDeleted())
            return; // the host went away meanwhile
    }
    Q_EMIT rulesChecked(trigger, device);
}

QString HXRulesController::imageNameForDevice(const Device *) const { return QString(); }

// ---- standard rules -----------------------------------------------------------------------

Rule *HXRulesController::createStandardNameToImageRule(const QString &hostImageValue, const QString &name,
                                                       const QString &predicateString, int number)
{
    if (!m_context)
        return nullptr;
    auto *rule = m_context->insert<Rule>();
    rule->setViewPosition(number);
    rule->setIsActive(true);
    rule->setDescriptionString(name);
    rule->setPredicateString(predicateString);
    const auto addAction = [&](const QString &type, bool active, const QVariant &value, const QVariant &value2) {
        auto *action = m_context->insert<Action>();
        action->setType(type);
        action->setIsActive(active);
        if (value.isValid())
            action->setValueString(value);
        if (value2.isValid())
            action->setValueString2(value2);
        action->setRule(rule);
    };
    addAction(Action::actionTypePlaySound, false, QVariant(), QVariant());
    addAction(Action::actionTypeSetHostImage, true, hostImageValue, QVariant());
    addAction(Action::actionTypeSendEmail, false, QString(QLatin1String("")), QStringLiteral("mail message"));
    addAction(Action::actionTypeUserNotification, false, QString(QLatin1String("")), QVariant());
    return rule;
}

namespace {

struct StandardRule
{
    const char *image;
    const char *name;
    const char *predicate;
    int position;
};

// The standard host-image rules, then the two later sets.
const StandardRule kStandardRules[] = {
    {"com.apple.iphone", "set iPhone image", R"(name CONTAINS[c] "iPhone")", 0},
    {"com.apple.ipad", "set iPad image", R"(name CONTAINS[c] "iPad")", 1},
    {"com.apple.ipod-touch", "set iPod image", R"(name CONTAINS[c] "iPod")", 2},
    {"GenericFileServerIcon", "set server image", R"(name CONTAINS[c] "server")", 3},
    {"Generic TV", "set TV image",
     R"(name CONTAINS[c] "TV" OR name CONTAINS[c] "Fernseher" OR name CONTAINS[c] "television")", 4},
    {"com.apple.apple-tv-4", "set Apple TV image", R"(name CONTAINS[c] "Apple" AND name CONTAINS[c] "TV")", 5},
    {"Generic Ink Printer", "set printer image",
     R"(name CONTAINS[c] "printer" OR name CONTAINS[c] "Drucker" OR name CONTAINS[c] "imprimeur")", 6},
};
const StandardRule k260Rules[] = {
    {"com.apple.imac-unibody-27", "set iMac image", R"(name CONTAINS[c] "iMac")", 6},
    {"com.apple.macbookpro-15-retina-display", "set MacBook image",
     R"(name CONTAINS[c] "macbook" OR name CONTAINS[c] "mac book" OR name CONTAINS[c] "mac-book")", 7},
    {"com.apple.macpro-cylinder", "set Mac Pro image",
     R"(name CONTAINS[c] "Mac Pro" OR name CONTAINS[c] "macpro" OR name CONTAINS[c] "mac-pro")", 8},
    {"com.apple.macmini-unibody-no-optical", "set Mac mini image",
     R"(name CONTAINS[c] "macmini" OR name CONTAINS[c] "mac mini" OR name CONTAINS[c] "mac-mini")", 9},
};
const StandardRule k270Rules[] = {
    {"com.apple.watch-series4-1", "set Watch image", R"(name CONTAINS[c] "watch")", 10},
};

void createRules(HXRulesController *controller, std::span<const StandardRule> rules)
{
    for (const StandardRule &rule : rules)
        controller->createStandardNameToImageRule(QString::fromUtf8(rule.image), QString::fromUtf8(rule.name),
                                                  QString::fromUtf8(rule.predicate), rule.position);
}

} // namespace

void HXRulesController::createStandardRules()
{
    UserDefaults *defaults = UserDefaults::standard();
    if (defaults->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")) || !m_context)
        return;
    hxLog(QStringLiteral("Creating standard rules..."));
    createRules(this, kStandardRules);
    create260Rules();
    create270Rules();
    defaults->setBool(true, QStringLiteral("StandardRulesHaveBeenSet"));
    // The later sets are made here too: the launch must not add them a second time.
    defaults->setBool(true, QStringLiteral("hasAdded260Rules"));
    defaults->setBool(true, QStringLiteral("hasAdded270Rules"));
    defaults->synchronize();
}

void HXRulesController::create260Rules() { createRules(this, k260Rules); }

void HXRulesController::create270Rules() { createRules(this, k270Rules); }
