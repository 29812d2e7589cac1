#pragma once

#include <QString>

class Device;

// What a host asks of the rules engine: checks of the rules on its events, and the image its
// rules give it. The application installs the engine (HXRulesController) when it takes it at
// set-up; until then, and in the model's own tests, a base instance checks nothing.
class RulesEngine
{
public:
    // Codes of Rule.eventTrigger (and -1 for a pass over every active rule).
    enum RuleEventTrigger { CheckAllRules = -1, EveryPing = 0, HostBecameReachable = 2, HostBecameUnreachable = 3 };

    virtual ~RulesEngine();

    // The installed engine, or the base instance.
    static RulesEngine *shared();
    // Null puts the base instance back. The engine is not owned.
    static void install(RulesEngine *engine);

    // Checks the rules of the trigger for the host (or every host when none is given) after
    // the delay in seconds; at once when the delay is 0. The base instance does nothing.
    virtual void checkRulesForEventTrigger(int trigger, Device *device, double afterDelay);
    // The icon name the active image rules give the host, or a null text.
    virtual QString imageNameForDevice(const Device *device) const;
};
