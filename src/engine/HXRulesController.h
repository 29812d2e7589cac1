#pragma once

#include "model/RulesEngine.h"
#include "model/store/ManagedObjectContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Device;
class Rule;

// The shared rules engine: evaluates the stored rules on host events and runs their actions.
// This version takes the events and reports them; evaluating rules comes with the engine.
class HXRulesController : public QObject, public RulesEngine
{
    Q_OBJECT

public:
    static HXRulesController *sharedInstance();

    // Checks the rules of the trigger for the host (or every host when none is given) after
    // the delay in seconds, on the Clock; at once when the delay is 0.
    void checkRulesForEventTrigger(int trigger, Device *device, double afterDelay) override;
    // The icon name the active image rules give the host, or a null text.
    QString imageNameForDevice(const Device *device) const override;

    // The main context, in which the standard rules are made.
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context) { m_context = context; }

    // The standard host-image rules, once per user ("StandardRulesHaveBeenSet"), with the
    // two later sets; asked for 1.0 s after the engine is made. Nothing is saved.
    void createStandardRules();
    // The later sets: four Mac rules (list positions 6 to 9) and the watch rule (10).
    void create260Rules();
    void create270Rules();
    // One active host-image rule with its four actions (only the image action active).
    Rule *createStandardNameToImageRule(const QString &hostImageValue, const QString &name,
                                        const QString &predicateString, int number);

Q_SIGNALS:
    // A check ran: the trigger and the host it was asked for (null: every host, or gone).
    void rulesChecked(int trigger, Device *device);

private:
    HXRulesController();
    // The delayed check with {"eventTrigger": code, "device": host}.
    void checkRulesForEventTrigger(const QVariantMap &info);

    QPointer<ManagedObjectContext> m_context;
};
