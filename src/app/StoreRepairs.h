#pragma once

#include <QString>
#include <functional>
#include <optional>

class Device;
class HXRulesController;
class Header;
class ManagedObject;
class ManagedObjectContext;
class UserDefaults;

// The repairs of stored data run at every launch, in a fixed order: two at every launch,
// nine once each behind their own defaults flag, and two that add the later sets of
// host-image rules to users who already had the standard rules. A step that sets a flag
// saves its changes first; the two steps of every launch leave theirs to the next save.
class StoreRepairs
{
public:
    StoreRepairs(ManagedObjectContext *context, UserDefaults *defaults);

    // Where the steps take the two sidebar headers and the rules engine from.
    void setNetworkScansTypeHeader(std::function<Header *()> header) { m_networkHeader = std::move(header); }
    void setCustomScansTypeHeader(std::function<Header *()> header) { m_customHeader = std::move(header); }
    void setRulesController(std::function<HXRulesController *()> controller) { m_rules = std::move(controller); }

    // Steps 1 to 13 in order.
    void runAll();

    void assignScanHeaders(); // 1, every launch
    void fixHostsInAllHostsBug(); // 2
    void fixHostsWithoutScanBug(); // 3, every launch
    void fixDuplicateNetworkBug(); // 4
    void fixTypeLocalisation(); // 5
    void fixDuplicateRulesBug(); // 6
    void updateStatusUnknown(); // 7
    void fixDuplicateHostsBug(); // 8
    void fixDuplicatePortsBug(); // 9
    void fixUnwantedNetworksBug(); // 10
    void fixNetworksWithSwitchedBroadcastAndSubnet(); // 11
    // 12 and 13: adds a later rule set once, for users who had the standard rules.
    using RuleSetCheck = std::optional<bool> (HXRulesController::*)() const;
    using RuleSetCreation = void (HXRulesController::*)();
    void addDefaultRuleSet(const QString &flag, RuleSetCheck holds, RuleSetCreation create);

    // The seven predicate texts of the standard host-image rules.
    static const QStringList &standardRulePredicates();
    // Identifies a host in warning lines.
    static QString hostDescription(const ManagedObject *host);

private:
    bool isDone(const QString &flag) const;
    // Saves the context, then sets the flag; a failed save is logged and leaves it unset.
    void markDone(const QString &flag);

    ManagedObjectContext *m_context;
    UserDefaults *m_defaults;
    std::function<Header *()> m_networkHeader;
    std::function<Header *()> m_customHeader;
    std::function<HXRulesController *()> m_rules;
};
