#pragma once

#include "model/RulesEngine.h"
#include "model/predicate/Predicate.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/ObjectID.h"
#include "platform/SmtpClient.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class Action;
class Device;
class Rule;

// The shared rules engine: evaluates the stored rules on host events, runs their actions
// (host image, sound, e-mail, user notification) and makes the standard rule sets.
//
// Each rule's predicate is parsed once and kept until the rule changes; the active rules of
// each trigger are fetched once and kept until any rule changes (Rule::changeCount()).
class HXRulesController : public QObject, public RulesEngine
{
    Q_OBJECT

public:
    static HXRulesController *sharedInstance();

    // Checks the rules of the trigger for the host (or every host when none is given) after
    // the delay in seconds, on the Clock; at once when the delay is exactly 0. A delayed
    // check holds the host's object ID: a host deleted meanwhile is not checked.
    void checkRulesForEventTrigger(int trigger, Device *device, double afterDelay) override;
    // The check itself: {"eventTrigger": code, "device": the host's ObjectID (optional)}.
    void checkRulesForEventTrigger(const QVariantMap &info);
    // The image name the first matching active image action of the active rules gives the
    // host (rules by descending viewPosition), or a null text.
    QString imageNameForDevice(const Device *device) const override;

    // Runs each active action of the rule once for the host.
    void runActionsForRule(Rule *rule, const Device *device);
    // The text with the mail placeholders ("*Name*", "*IPv4 Address*", ...) filled in from
    // the host; "n/a" for a missing value. `escapeHtml` escapes the values (not the text).
    static QString replacingMailPlaceholdersInText(const QString &text, const Device *device, bool escapeHtml = false);
    // The placeholders' names ("Name", "IPv4 Address", ...), in the order the editor offers them.
    // The message text the standard rules' e-mail actions are made with.
    static QString standardMailMessage() { return QStringLiteral("mail message"); }
    static QStringList mailPlaceholderNames();
    // Sends a mail with the SMTP account of the user defaults and the keychain; 0 seconds:
    // no limit on the whole send. `completion` runs on the main thread while `context` lives.
    static void sendMail(
        const SmtpClient::Message &message, int timeoutSeconds, QObject *context, SmtpClient::Completion completion);
    // The SMTP password of the user in "MailUser" from the keychain; "" when none. Waits for
    // the keychain (sendMail reads it off the main thread).
    static QString mailPassword();
    // The keychain item of the SMTP password of a user.
    static QString mailPasswordKeychainItem(const QString &userName);

    // The main context, where rules are read and the standard rules made.
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context);

    // The standard host-image rules, once per user ("StandardRulesHaveBeenSet"), with the
    // two later sets; asked for 1.0 s after the engine is made. The rules are saved before
    // the flag is set; a store that holds them already only gets the flag.
    void createStandardRules();
    // Makes the twelve standard rules again (after the rules pane's reset, or next to the
    // existing ones).
    void resetDefaultRules();
    // The later sets: four Mac rules (list positions 6 to 9) and the watch rule (10).
    void create260Rules();
    void create270Rules();
    // Whether the store holds a rule of that set already; none when the rules cannot be read.
    std::optional<bool> holds260Rules() const;
    std::optional<bool> holds270Rules() const;
    // One active host-image rule with its four actions (only the image action active).
    Rule *createStandardNameToImageRule(const QString &hostImageValue, const QString &name,
                                        const QString &predicateString, int number);

Q_SIGNALS:
    // Completion of every mail a rule sends: the empty error on success.
    void mailSent(const QString &recipient, const QString &error);

private:
    HXRulesController();
    void makeStandardRules();
    static void markStandardRulesAsSet();

    struct ParsedRule
    {
        QString text;
        Predicate predicate; // invalid: the text did not parse, or reads unknown keys
        bool keysChecked = false;
    };
    // A rule of a fetched list with its predicates, ready at their first use. Shared, so
    // that copies of a list see what one check prepared.
    struct CachedRule
    {
        QPointer<Rule> rule;
        bool onlyMonitoringHosts = false;
        bool ready = false;
        Predicate predicate; // with the monitored-hosts condition when the rule has it
        Predicate hostPredicate; // the rule's own (host images)
    };
    using CachedRules = QList<std::shared_ptr<CachedRule>>;

    // The active rules of a trigger (-1: all), by descending viewPosition; none on a failed
    // fetch (logged).
    std::optional<CachedRules> rulesForTrigger(int trigger) const;
    // Makes the entry's predicates (keys checked against `sample`) at its first use.
    void prepare(CachedRule &entry, const Device *sample) const;
    // The rule's predicate, parsed at its first use and after each change of its text;
    // invalid (logged once) when it does not parse. Keys are checked against `sample`.
    Predicate predicateForRule(Rule *rule, const Device *sample) const;
    void forgetRules() const;
    void check(int trigger, Device *device);

    void setHostImage(Action *action, Device &device);
    void playSound(Action *action);
    void sendEmail(Action *action, const Device *device);
    void postUserNotification(Action *action, const Device *device);

    QPointer<ManagedObjectContext> m_context;
    QMetaObject::Connection m_contextChanges;
    mutable QHash<int, CachedRules> m_rulesByTrigger;
    mutable quint64 m_rulesChangeCount = 0;
    mutable QHash<ObjectID, ParsedRule> m_predicates;
    mutable QSet<const Device *> m_imageLookups; // hosts whose image is being looked up
};
