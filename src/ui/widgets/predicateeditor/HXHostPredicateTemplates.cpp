#include "HXHostPredicateTemplates.h"

#include "HXBooleanPredicateEditorRowTemplate.h"
#include "model/Localization.h"

namespace {

using Op = Predicate::Operator;

QList<QPair<QString, QString>> textKeys()
{
    return {
        { QStringLiteral("name"), hxLocalized("Name") },
        { QStringLiteral("vendor"), hxLocalized("Vendor") },
        { QStringLiteral("ip"), hxLocalized("IP Address") },
        { QStringLiteral("mac"), hxLocalized("MAC Address") },
        { QStringLiteral("dnsListText"), hxLocalized("DNS Name") },
        { QStringLiteral("bonjourName"), hxLocalized("mDNS Name") },
        { QStringLiteral("netbiosName"), hxLocalized("NetBIOS Name") },
        { QStringLiteral("type"), hxLocalized("Type") },
        { QStringLiteral("modelID"), hxLocalized("Model") },
        { QStringLiteral("comment"), hxLocalized("Comment") },
        { QStringLiteral("portListText"), hxLocalized("Open Ports") },
        { QStringLiteral("ipv6ListText"), hxLocalized("IPv6 Address") },
    };
}

struct BooleanKey
{
    const char *keyPath;
    const char *title;
};
const BooleanKey kBooleanKeys[] = {
    { "isFavorite", "Favorite" },
    { "isBeingMonitored", "Monitored" },
    { "isCustomHost", "Custom Host" },
    { "hasCustomImage", "Custom Image" },
};

} // namespace

std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> HXHostPredicateTemplates::rowTemplates()
{
    std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> out;
    out.push_back(std::make_unique<HXPredicateEditorRowTemplate>(
        QList<Predicate::Type> { Predicate::Type::And, Predicate::Type::Or, Predicate::Type::Not }));
    out.push_back(std::make_unique<HXPredicateEditorRowTemplate>(textKeys(),
        HXPredicateEditorRowTemplate::ValueType::String,
        QList<Op> { Op::Contains, Op::BeginsWith, Op::EndsWith, Op::EqualTo, Op::NotEqualTo, Op::Like, Op::Matches },
        Predicate::CaseInsensitive));
    out.push_back(std::make_unique<HXPredicateEditorRowTemplate>(
        QList<QPair<QString, QString>> { { QStringLiteral("statusText"), hxLocalized("Status") } },
        QList<HXPredicateEditorRowTemplate::Constant> {
            { QStringLiteral("online"), hxLocalized("online") },
            { QStringLiteral("offline"), hxLocalized("offline") },
            { QStringLiteral("cached"), hxLocalized("cached") },
            { QStringLiteral("unreachable"), hxLocalized("unreachable") },
        },
        QList<Op> { Op::EqualTo, Op::NotEqualTo }));
    const QStringList choices { hxLocalized("Yes"), hxLocalized("No") };
    for (const BooleanKey &key : kBooleanKeys) {
        out.push_back(std::make_unique<HXBooleanPredicateEditorRowTemplate>(
            QString::fromLatin1(key.keyPath), hxLocalized(key.title), choices));
    }
    out.push_back(std::make_unique<HXPredicateTextRowTemplate>(hxLocalized("Predicate")));
    return out;
}

QStringList HXHostPredicateTemplates::keyPaths()
{
    QStringList out;
    for (const auto &[keyPath, title] : textKeys())
        out << keyPath;
    out << QStringLiteral("statusText");
    for (const BooleanKey &key : kBooleanKeys)
        out << QString::fromLatin1(key.keyPath);
    return out;
}
