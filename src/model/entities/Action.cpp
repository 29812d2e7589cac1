#include "Action.h"

#include "Rule.h"

EntityDescription Action::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Action; };
    e.attributes = {
        { QStringLiteral("type"), AttributeType::String, {}, false },
        { QStringLiteral("isActive"), AttributeType::Boolean, false, false },
        { QStringLiteral("valueBoolean"), AttributeType::Boolean, false, false },
        { QStringLiteral("valueDouble"), AttributeType::Double, 0.0, false },
        { QStringLiteral("valueInteger"), AttributeType::Integer, 0, false },
        { QStringLiteral("valueString"), AttributeType::String, {}, false },
        { QStringLiteral("valueString2"), AttributeType::String, {}, false },
        { QStringLiteral("valueString3"), AttributeType::String, {}, false },
    };
    e.relationships = {
        { QStringLiteral("rule"), QStringLiteral("Rule"), QStringLiteral("actions"), false, DeleteRule::Nullify,
            false },
    };
    return e;
}

Rule *Action::rule() const
{
    return qobject_cast<Rule *>(toOne(QStringLiteral("rule")));
}

void Action::setRule(Rule *rule)
{
    setToOne(QStringLiteral("rule"), rule);
}
