#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Device;

// The shared rules engine: evaluates the stored rules on host events and runs their actions.
// This version takes the events and reports them; evaluating rules comes with the engine.
class HXRulesController : public QObject
{
    Q_OBJECT

public:
    // Codes of Rule.eventTrigger (and -1 for a pass over every active rule).
    enum RuleEventTrigger { CheckAllRules = -1, EveryPing = 0, HostBecameReachable = 2, HostBecameUnreachable = 3 };
    Q_ENUM(RuleEventTrigger)

    static HXRulesController *sharedInstance();

    // Checks the rules of the trigger for the host (or every host when none is given) after
    // the delay in seconds, on the Clock; at once when the delay is 0.
    void checkRulesForEventTrigger(int trigger, Device *device, double afterDelay);
    // The icon name the active image rules give the host, or a null text.
    QString imageNameForDevice(const Device *device) const;

Q_SIGNALS:
    // A check ran: the trigger and the host it was asked for (null: every host, or gone).
    void rulesChecked(int trigger, Device *device);

private:
    HXRulesController() = default;
    // The delayed check with {"eventTrigger": code, "device": host}.
    void checkRulesForEventTrigger(const QVariantMap &info);
};
