#include "refdata/HostImage.h"

#include "refdata/PropertyListReader.h"

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool decodeEntry(const QVariant &value, qsizetype index, HostImage *entry, QString *error)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return fail(error, QStringLiteral("entry %1 is not a dictionary").arg(index));
    const QVariantMap map = value.toMap();
    const QVariant name = map.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString)
        return fail(error, QStringLiteral("entry %1: \"name\" is missing or not a string").arg(index));
    const QVariant keywords = map.value(QStringLiteral("keywords"));
    if (keywords.typeId() != QMetaType::QVariantList)
        return fail(error, QStringLiteral("entry %1: \"keywords\" is missing or not an array").arg(index));
    entry->name = name.toString();
    entry->keywords.clear();
    for (const QVariant &keyword : keywords.toList()) {
        if (keyword.typeId() != QMetaType::QString)
            return fail(error, QStringLiteral("entry %1: a keyword is not a string").arg(index));
        entry->keywords.append(keyword.toString());
    }
    return true;
}

} // namespace

std::optional<QList<HostImage>> HostImage::decodeList(const QByteArray &plistData, QString *error)
{
    const std::optional<QVariant> root = PropertyListReader::read(plistData);
    if (!root) {
        fail(error, QStringLiteral("the data is not a property list"));
        return std::nullopt;
    }
    if (root->typeId() != QMetaType::QVariantList) {
        fail(error, QStringLiteral("the property list is not an array"));
        return std::nullopt;
    }
    const QVariantList items = root->toList();
    QList<HostImage> entries;
    entries.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        HostImage entry;
        if (!decodeEntry(items.at(i), i, &entry, error))
            return std::nullopt;
        entries.append(entry);
    }
    return entries;
}
