#include "Rule.h"

#include "Action.h"
#include "model/Localization.h"

#include <atomic>

namespace {
std::atomic<quint64> g_ruleChanges { 0 };
void ruleChanged() { g_ruleChanges.fetch_add(1, std::memory_order_relaxed); }
} // namespace

Rule::Rule()
{
    connect(this, &ManagedObject::valueChanged, this, [] { ruleChanged(); });
}

quint64 Rule::changeCount() { return g_ruleChanges.load(std::memory_order_relaxed); }

void Rule::awakeFromInsert() { ruleChanged(); }
void Rule::awakeFromFetch() { ruleChanged(); }
void Rule::prepareForDeletion() { ruleChanged(); }
void Rule::willTurnIntoFault() { ruleChanged(); }

EntityDescription Rule::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Rule; };
    e.attributes = {
        { QStringLiteral("descriptionString"), AttributeType::String, {}, false },
        { QStringLiteral("eventTrigger"), AttributeType::Integer, 0, false },
        { QStringLiteral("onlyMonitoringHosts"), AttributeType::Boolean, false, false },
        { QStringLiteral("predicateString"), AttributeType::String, {}, false },
        { QStringLiteral("isActive"), AttributeType::Boolean, false, false },
        { QStringLiteral("viewPosition"), AttributeType::Integer, 0, false },
    };
    // A rule's actions mean nothing without it: they go with it.
    e.relationships = {
        { QStringLiteral("actions"), QStringLiteral("Action"), QStringLiteral("rule"), true, DeleteRule::Cascade,
            false },
    };
    return e;
}

QString Rule::descriptionString() const
{
    const QVariant stored = primitiveValue(QStringLiteral("descriptionString"));
    if (stored.isNull())
        return hxLocalized("Untitled");
    const QByteArray key = stored.toString().toUtf8();
    return hxLocalized(key.constData());
}

void Rule::setDescriptionString(const QVariant &text)
{
    willChangeValueForKey(QStringLiteral("descriptionString"));
    setPrimitiveValue(QStringLiteral("descriptionString"), text.isNull() ? QVariant() : QVariant(text.toString()));
    didChangeValueForKey(QStringLiteral("descriptionString"));
}

QList<Action *> Rule::actions() const
{
    return toManyAs<Action>(QStringLiteral("actions"));
}

QVariant Rule::valueForKey(const QString &key) const
{
    if (key == QLatin1String("descriptionString"))
        return descriptionString();
    return ManagedObject::valueForKey(key);
}

bool Rule::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("descriptionString")) {
        setDescriptionString(value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
