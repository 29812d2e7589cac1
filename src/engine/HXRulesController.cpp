#include "HXRulesController.h"

#include "NotificationImage.h"
#include "model/entities/Action.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Rule.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/SmtpClient.h"
#include "platform/SystemSounds.h"
#include "platform/UntrustedText.h"
#include "platform/UserNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "model/Localization.h"
#include "model/ScanEngine.h"
#include "model/entities/Scan.h"
#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/PredicateFilter.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cmath>
#include <span>

namespace {

const QString kEventTrigger = QStringLiteral("eventTrigger");
const QString kDevice = QStringLiteral("device");

bool isTrue(const QVariant &value) { return !value.isNull() && value.toBool(); }

// A stored text on one log line.
QString oneLine(const QString &text)
{
    return UntrustedText::clean(text, Predicate::MaximumLength);
}

void logUnusablePredicate(const QString &error, Rule *rule, const QString &text)
{
    hxLog(QStringLiteral("WARNING: #r8Ul3q; Couldn't use predicate (%1) of rule \"%2\": %3")
              .arg(oneLine(error), oneLine(rule->descriptionString()), oneLine(text)));
}

} // namespace

HXRulesController::HXRulesController()
{
    Clock::singleShot(1000, this, [this] { createStandardRules(); });
}

HXRulesController *HXRulesController::sharedInstance()
{
    static HXRulesController *instance = new HXRulesController;
    return instance;
}

void HXRulesController::setManagedObjectContext(ManagedObjectContext *context)
{
    if (m_context == context)
        return;
    disconnect(m_contextChanges);
    m_context = context;
    forgetRules();
    m_predicates.clear();
    if (!context)
        return;
    // Rules restored by a rollback or merged from another context come this way.
    m_contextChanges = connect(context, &ManagedObjectContext::objectsDidChange, this,
        [this](const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
            const QSet<ManagedObject *> &deleted) {
            for (const QSet<ManagedObject *> *set : { &inserted, &updated, &deleted }) {
                for (ManagedObject *object : *set) {
                    if (qobject_cast<Rule *>(object)) {
                        forgetRules();
                        return;
                    }
                }
            }
        });
}

void HXRulesController::forgetRules() const
{
    m_rulesByTrigger.clear();
}

// ---- checks -------------------------------------------------------------------------------

void HXRulesController::checkRulesForEventTrigger(int trigger, Device *device, double afterDelay)
{
    QVariantMap info { { kEventTrigger, trigger } };
    if (device)
        info.insert(kDevice, QVariant::fromValue(device->objectID()));
    if (afterDelay == 0.0) {
        check(trigger, device);
        return;
    }
    const qint64 ms = afterDelay > 0 ? qint64(std::llround(afterDelay * 1000.0)) : 0;
    Clock::singleShot(ms, this, [this, info] { checkRulesForEventTrigger(info); });
}

std::optional<HXRulesController::CachedRules> HXRulesController::rulesForTrigger(int trigger) const
{
    if (m_rulesChangeCount != Rule::changeCount())
        forgetRules();
    const auto cached = m_rulesByTrigger.constFind(trigger);
    if (cached != m_rulesByTrigger.constEnd())
        return *cached;
    if (!m_context) {
        hxLog(QStringLiteral("ERROR: #6hkk52; Couldn't check rules: no store is open"));
        return std::nullopt;
    }
    FetchRequest request(Rule::entityName());
    request.filter = predicateFilter(trigger == CheckAllRules
            ? Predicate::parse(QStringLiteral("isActive == YES"))
            : Predicate::parse(QStringLiteral("(eventTrigger == %@) AND (isActive == YES)"), { trigger }));
    request.sortDescriptors = { { QStringLiteral("viewPosition"), false } };
    StoreError error;
    const QList<Rule *> rules = m_context->fetch<Rule>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #6hkk52; Couldn't check rules: "), error);
        return std::nullopt;
    }
    CachedRules list;
    list.reserve(rules.size());
    for (Rule *rule : rules) {
        auto entry = std::make_shared<CachedRule>();
        entry->rule = rule;
        entry->onlyMonitoringHosts = isTrue(rule->onlyMonitoringHosts());
        list.append(std::move(entry));
    }
    // Loading the rules counts as a change; the list is current as of now.
    m_rulesChangeCount = Rule::changeCount();
    m_rulesByTrigger.insert(trigger, list);
    return list;
}

Predicate HXRulesController::predicateForRule(Rule *rule, const Device *sample) const
{
    const QVariant stored = rule->predicateString();
    const QString text = stored.toString();
    ParsedRule &parsed = m_predicates[rule->objectID()];
    if (parsed.text != text || parsed.text.isNull() != text.isNull()) {
        parsed = ParsedRule();
        parsed.text = text;
        QString error;
        if (stored.typeId() != QMetaType::QString || text.trimmed().isEmpty())
            error = QStringLiteral("no predicate");
        else
            parsed.predicate = Predicate::parse(text, {}, &error);
        if (!parsed.predicate.isValid()) {
            parsed.keysChecked = true;
            logUnusablePredicate(error, rule, text);
        }
    }
    if (!parsed.keysChecked && sample) {
        parsed.keysChecked = true;
        QString error;
        if (!parsed.predicate.validateKeys(kvc::objectValue(const_cast<Device *>(sample)), &error)) {
            parsed.predicate = Predicate();
            logUnusablePredicate(error, rule, text);
        }
    }
    return parsed.predicate;
}

void HXRulesController::prepare(CachedRule &entry, const Device *sample) const
{
    static const Predicate monitored = Predicate::comparison(Expression::keyPath(QStringLiteral("isBeingMonitored")),
        Predicate::Operator::EqualTo, Expression::constant(true));
    entry.ready = true;
    entry.hostPredicate = predicateForRule(entry.rule.data(), sample);
    if (!entry.hostPredicate.isValid())
        entry.predicate = Predicate();
    else if (entry.onlyMonitoringHosts)
        entry.predicate = Predicate::andPredicate({ entry.hostPredicate, monitored });
    else
        entry.predicate = entry.hostPredicate;
}

void HXRulesController::checkRulesForEventTrigger(const QVariantMap &info)
{
    const int trigger = info.value(kEventTrigger).toInt();
    Device *device = nullptr;
    if (info.contains(kDevice)) {
        if (!m_context)
            return;
        device = qobject_cast<Device *>(m_context->existingObject(info.value(kDevice).value<ObjectID>()));
        if (!device || device->isDeleted())
            return; // the host went away meanwhile
    }
    check(trigger, device);
}

void HXRulesController::check(int trigger, Device *device)
{
    const std::optional<CachedRules> rules = rulesForTrigger(trigger);
    if (!rules)
        return;
    std::optional<QList<Device *>> hosts;
    const QVariant value = device ? kvc::objectValue(device) : QVariant();
    for (const std::shared_ptr<CachedRule> &entry : *rules) {
        Rule *rule = entry->rule.data();
        if (!rule || rule->isDeleted())
            continue;
        if (!hosts && !device) {
            // Every host of every scan, once for the whole check.
            StoreError error;
            QList<Device *> all = m_context->fetch<Device>(FetchRequest(Device::entityName()), &error);
            if (error) {
                StoreReads::logError(QStringLiteral("ERROR: #324; Couldn't check rules. - "), error);
                return;
            }
            hosts = std::move(all);
        }
        if (!entry->ready) {
            const Device *sample = device ? device : (hosts->isEmpty() ? nullptr : hosts->first());
            if (!sample)
                return; // no host to check
            prepare(*entry, sample);
        }
        const Predicate &predicate = entry->predicate;
        if (!predicate.isValid())
            continue; // logged when it was parsed
        if (device) {
            if (predicate.evaluate(value))
                runActionsForRule(rule, device);
            continue;
        }
        for (Device *host : std::as_const(*hosts)) {
            if (!host->isDeleted() && predicate.evaluate(kvc::objectValue(host)))
                runActionsForRule(rule, host);
        }
    }
}

QString HXRulesController::imageNameForDevice(const Device *device) const
{
    // A rule that reads the host's image would ask for it again while it is being made.
    if (!device || m_imageLookups.contains(device))
        return QString();
    m_imageLookups.insert(device);
    const auto done = qScopeGuard([this, device] { m_imageLookups.remove(device); });
    const std::optional<CachedRules> rules = rulesForTrigger(CheckAllRules);
    if (!rules)
        return QString();
    const QVariant host = kvc::objectValue(const_cast<Device *>(device));
    for (const std::shared_ptr<CachedRule> &entry : *rules) {
        Rule *rule = entry->rule.data();
        if (!rule || rule->isDeleted())
            continue;
        std::optional<bool> matches;
        for (Action *action : rule->actions()) {
            if (action->isDeleted() || !isTrue(action->isActive())
                || action->type().toString() != Action::actionTypeSetHostImage)
                continue;
            if (!matches) {
                if (!entry->ready)
                    prepare(*entry, device);
                matches = entry->hostPredicate.isValid() && entry->hostPredicate.evaluate(host);
            }
            if (!*matches)
                break;
            if (isTrue(action->valueBoolean()) || device->modelID().isNull())
                return action->valueString().toString();
        }
    }
    return QString();
}

// ---- actions ------------------------------------------------------------------------------

void HXRulesController::runActionsForRule(Rule *rule, const Device *device)
{
    if (!rule || !device)
        return;
    for (Action *action : rule->actions()) {
        if (action->isDeleted() || !isTrue(action->isActive()))
            continue;
        const QString type = action->type().toString();
        if (type == Action::actionTypeSetHostImage)
            ScanEngine::shared()->writeAsTheRun(device, [&](Device &host) { setHostImage(action, host); });
        else if (type == Action::actionTypePlaySound)
            playSound(action);
        else if (type == Action::actionTypeSendEmail)
            sendEmail(action, device);
        else if (type == Action::actionTypeUserNotification)
            postUserNotification(action, device);
    }
}

void HXRulesController::setHostImage(Action *action, Device &device)
{
    if (device.hasCustomImage())
        return;
    const QString image = action->valueString().toString();
    if (image.isEmpty())
        return; // an action without an image would leave the host without any
    if (isTrue(action->valueBoolean()) || device.modelID().isNull())
        device.setImageName(image);
}

void HXRulesController::playSound(Action *action)
{
    const QString name = action->valueString().toString();
    if (!SystemSounds::play(name))
        hxLog(QStringLiteral("ERROR: #2cd34 couldn't play sound: ") + name);
}

namespace {

// The mail placeholders, as the rule editor offers them, with the host key each reads.
constexpr std::pair<const char *, const char *> kMailPlaceholders[] = {
    { "Name", "name" },
    { "IPv4 Address", "ip" },
    { "IPv6 Addresses", "ipv6ListText" },
    { "MAC Address", "mac" },
    { "Last Refresh", "lastRefresh" },
    { "First Activity", "firstActivity" },
    { "Last Activity", "lastActivity" },
    { "Response Time", "pingTime" },
    { "Status", "originalStatusText" },
    { "DNS Names", "dnsListText" },
    { "mDNS Name", "bonjourName" },
    { "NetBIOS Name", "netbiosName" },
    { "NetBIOS Domain", "netBiosDomain" },
    { "Vendor", "vendor" },
    { "Type", "type" },
    { "OS Version", "osVersion" },
    { "Model ID", "modelID" },
    { "Port List", "portListText" },
    { "Comment", "comment" },
};

// A host value as the mail shows it; null when the host has none.
QString mailValue(const Device *device, const QString &key)
{
    const QVariant value = device->valueForKey(key);
    if (value.isNull() || !value.isValid())
        return QString();
    if (key == QLatin1String("pingTime")) {
        return Ping::timeText(value) + QStringLiteral(" ms");
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000")
                              : QString();
    }
    return value.toString();
}

} // namespace

QStringList HXRulesController::mailPlaceholderNames()
{
    QStringList names;
    for (const auto &[token, key] : kMailPlaceholders)
        names << QLatin1String(token);
    return names;
}

QString HXRulesController::replacingMailPlaceholdersInText(const QString &text, const Device *device, bool escapeHtml)
{
    static const QHash<QString, QString> kKeys = [] {
        QHash<QString, QString> keys;
        for (const auto &[token, key] : kMailPlaceholders)
            keys.insert(QLatin1Char('*') + QLatin1String(token) + QLatin1Char('*'), QLatin1String(key));
        return keys;
    }();
    if (!device || !text.contains(QLatin1Char('*')))
        return text;
    // One pass over the template: a value that holds a placeholder's text stays as it is.
    QString out;
    out.reserve(text.size());
    QHash<QString, QString> values;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('*'), pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('*'), open + 1);
        if (close < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        const QString token = text.mid(open, close - open + 1);
        const auto key = kKeys.constFind(token);
        if (key == kKeys.constEnd()) {
            out += QStringView(text).mid(pos, close - pos); // the second star may open a placeholder
            pos = close;
            continue;
        }
        out += QStringView(text).mid(pos, open - pos);
        auto value = values.constFind(token);
        if (value == values.constEnd()) {
            QString v = mailValue(device, *key);
            if (v.isNull())
                v = hxLocalized("n/a");
            value = values.insert(token, escapeHtml ? v.toHtmlEscaped() : v);
        }
        out += *value;
        pos = close + 1;
    }
    return out;
}

QString HXRulesController::mailPasswordKeychainItem(const QString &userName)
{
    return QStringLiteral("Halvexo Mail Password for ") + userName;
}

QString HXRulesController::mailPassword()
{
    const QString user = UserDefaults::standard()->stringForKey(QStringLiteral("MailUser"));
    if (user.isEmpty())
        return QString(QLatin1String(""));
    const Keychain::Result result = Keychain::password(mailPasswordKeychainItem(user));
    return result.ok() ? result.password : QString(QLatin1String(""));
}

void HXRulesController::sendMail(
    const SmtpClient::Message &message, int timeoutSeconds, QObject *context, SmtpClient::Completion completion)
{
    UserDefaults *defaults = UserDefaults::standard();
    SmtpClient::Settings settings;
    settings.hostName = defaults->stringForKey(QStringLiteral("MailServer"));
    settings.port = quint32(defaults->integerForKey(QStringLiteral("MailPort")));
    settings.userName = defaults->stringForKey(QStringLiteral("MailUser"));
    settings.useImplicitTls = defaults->boolForKey(QStringLiteral("MailUseSSL"));
    settings.timeoutSeconds = timeoutSeconds;
    const auto send = [settings, message, context, completion = std::move(completion)](const QString &password) {
        SmtpClient::Settings withPassword = settings;
        withPassword.password = password;
        SmtpClient(withPassword).send(message, context, completion);
    };
    if (settings.userName.isEmpty()) {
        send(QString(QLatin1String("")));
        return;
    }
    // Read off the main thread: a locked keyring may ask its user first.
    Keychain::passwordAsync(
        mailPasswordKeychainItem(settings.userName), context, [send](const Keychain::Result &result) {
            send(result.ok() ? result.password : QString(QLatin1String("")));
        });
}

void HXRulesController::sendEmail(Action *action, const Device *device)
{
    SmtpClient::Message message;
    message.fromName = QStringLiteral("Halvexo");
    message.to = action->valueString().toString();
    message.subject = replacingMailPlaceholdersInText(action->valueString3().toString(), device);
    message.htmlBody = replacingMailPlaceholdersInText(action->valueString2().toString(), device, true);
    const QString actionName = action->objectID().uriRepresentation();
    const QString recipient = message.to;
    sendMail(message, 0, this, [this, actionName, recipient](const QString &error) {
        if (error.isEmpty())
            hxLog(recipient + QStringLiteral(" Successfully sent email!"));
        else
            hxLog(actionName + QStringLiteral(" Error sending email:") + error);
        Q_EMIT mailSent(recipient, error);
    });
}

void HXRulesController::postUserNotification(Action *action, const Device *device)
{
    UserNotificationCenter::Notification notification;
    notification.title = action->valueString().toString();
    notification.informativeText = action->valueString2().toString();
    // The payload of the status notifications: a click selects the host the same way.
    Scan *scan = device->scan();
    notification.userInfo = {
        { QStringLiteral("hostIP"), device->ip().isNull() ? QVariant() : QVariant(device->ip()) },
        { QStringLiteral("scanIdentifier"), scan ? QVariant(scan->identifier()) : QVariant() },
    };
    NotificationImage::deliver(
        UserNotificationCenter::shared(), std::move(notification), isTrue(action->valueBoolean()) ? device : nullptr);
}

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
    addAction(Action::actionTypeSendEmail, false, QString(QLatin1String("")), standardMailMessage());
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

// Whether the store holds a rule of the set (by its name); none, logged, when the rules
// cannot be read.
std::optional<bool> holdsRuleOf(ManagedObjectContext *context, std::span<const StandardRule> set)
{
    if (!context)
        return std::nullopt;
    StoreError error;
    const QList<Rule *> existing = context->fetch<Rule>(FetchRequest(Rule::entityName()), &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: Couldn't fetch the rules: "), error);
        return std::nullopt;
    }
    for (Rule *rule : existing) {
        const QString description = rule->descriptionString();
        for (const StandardRule &standard : set)
            if (description == QLatin1String(standard.name))
                return true;
    }
    return false;
}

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
    // Settings that lost the flag (or a start that ended between the save and the flag):
    // rules already in the store are not made a second time.
    const std::optional<bool> present = holdsRuleOf(m_context, kStandardRules);
    if (!present)
        return;
    if (*present)
        markStandardRulesAsSet();
    else
        makeStandardRules();
}

void HXRulesController::makeStandardRules()
{
    hxLog(QStringLiteral("Creating standard rules..."));
    createRules(this, kStandardRules);
    create260Rules();
    create270Rules();
    // The flag follows the rules into the store: a start that ends before the save leaves
    // neither, so the next start makes them again.
    StoreError error;
    if (!m_context->save(&error)) {
        hxLog(QStringLiteral("ERROR: Couldn't save the standard rules: ") + error.message);
        return;
    }
    markStandardRulesAsSet();
}

void HXRulesController::markStandardRulesAsSet()
{
    UserDefaults *defaults = UserDefaults::standard();
    defaults->setBool(true, QStringLiteral("StandardRulesHaveBeenSet"));
    // The later sets are made here too: the launch must not add them a second time.
    defaults->setBool(true, QStringLiteral("hasAdded260Rules"));
    defaults->setBool(true, QStringLiteral("hasAdded270Rules"));
    defaults->synchronize();
}

void HXRulesController::resetDefaultRules()
{
    if (!m_context)
        return;
    UserDefaults::standard()->setBool(false, QStringLiteral("StandardRulesHaveBeenSet"));
    makeStandardRules();
}

void HXRulesController::create260Rules() { createRules(this, k260Rules); }

void HXRulesController::create270Rules() { createRules(this, k270Rules); }

std::optional<bool> HXRulesController::holds260Rules() const { return holdsRuleOf(m_context, k260Rules); }

std::optional<bool> HXRulesController::holds270Rules() const { return holdsRuleOf(m_context, k270Rules); }
