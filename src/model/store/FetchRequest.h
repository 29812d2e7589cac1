#pragma once

#include "ObjectID.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;

// A WHERE clause over an entity's table with bound values. Column names are the stored
// attribute names, written quoted ("ip"); to-one relationships are columns named
// "<relationship>_id" holding the destination's row id. Values are always bound (?),
// never pasted into the text; QDateTime values bind as milliseconds since the epoch and
// bools as 0/1, the way the store keeps them.
struct SqlFilter
{
    QString where;
    QVariantList bindings;
    // Selects exactly the rows whose stored values match (not merely at least those). Lets
    // a fetch sort, limit and count in SQL.
    bool exact = false;
    bool isEmpty() const { return where.isEmpty(); }
    // The rows of these ids ("id IN ..."), with one binding however many there are.
    static SqlFilter rowsIn(const QList<qint64> &rows);

    // A to-one column ("<relationship>_id", quoted) that holds no id, or the id of a row of
    // `destination` that is gone: such an id reads as no object, in memory and in SQL.
    static QString toOneIsNone(const QString &column, const QString &destination)
    {
        return QStringLiteral("(%1 IS NULL OR NOT EXISTS (SELECT 1 FROM \"%2\" WHERE id = %1))")
            .arg(column, QString(destination).replace(QLatin1Char('"'), QLatin1String("\"\"")));
    }
    static QString toOneIsSome(const QString &column, const QString &destination)
    {
        return QStringLiteral("EXISTS (SELECT 1 FROM \"%2\" WHERE id = %1)")
            .arg(column, QString(destination).replace(QLatin1Char('"'), QLatin1String("\"\"")));
    }
};

// A condition every object a filter matches meets on one stored String attribute or to-one
// relationship (`key`): its value is one of `values` (texts; objects for a relationship), or
// begins with the one text in `values` when `prefix` is set. It lets a fetch find the
// candidates among unsaved objects by the key instead of judging each one.
struct KeyCondition
{
    QString key;
    QVariantList values;
    bool prefix = false;
};

// What a fetch filters by. The predicate module provides the implementation for predicate
// texts; tests and internal code may implement it directly.
class ObjectFilter
{
public:
    virtual ~ObjectFilter() = default;
    // In-memory evaluation against an object (always authoritative).
    virtual bool matches(const ManagedObject *object) const = 0;
    // Optional pre-filter the store can run in SQL to avoid loading every row. It may
    // select more rows than match (never fewer); matches() is applied afterwards.
    virtual std::optional<SqlFilter> toSql(const EntityDescription &) const { return std::nullopt; }
    // The pre-filter for a fetch in `context`, which the store asks for. Filters whose
    // exactness depends on the fetching context (objects compared by identity) override
    // it; by default it is toSql().
    virtual std::optional<SqlFilter> toSqlForFetch(const EntityDescription &entity, const ManagedObjectContext *) const
    {
        return toSql(entity);
    }
    // Optional: a key condition implied by matches() (see KeyCondition).
    virtual std::optional<KeyCondition> keyCondition(const EntityDescription &) const { return std::nullopt; }
};

struct SortDescriptor
{
    enum Comparison {
        Default, // kvc::compareValues
        CaseInsensitive, // strings without case
        LocalizedStandard, // Finder-like: case-insensitive, numbers by value ("10.0.0.9" < "10.0.0.10")
    };
    QString keyPath;
    bool ascending = true;
    Comparison comparison = Default;
};

// Sorts objects by the descriptors, ties by row id (the order fetches return), the later row
// first with `laterRowsFirst`.
void sortObjects(
    QList<ManagedObject *> &objects, const QList<SortDescriptor> &descriptors, bool laterRowsFirst = false);

class QCollatorSortKey;
// A localized-standard text as it sorts. Numbers separated by single dots (IPv4 addresses)
// compare by those numbers, the order the collator gives them, without asking it; other
// texts, and such a text against another kind, compare by the collator's key.
class CollatedText
{
public:
    explicit CollatedText(const QString &text);
    int compare(const CollatedText &other) const;

private:
    const QCollatorSortKey &key() const;

    QString m_text;
    std::vector<quint64> m_numbers; // empty: not of that kind
    mutable std::shared_ptr<const QCollatorSortKey> m_key; // made on first use
};

// One descriptor's comparison of two values (<0, 0, >0, direction applied); collated texts,
// when both are given, stand for localized-standard texts.
int compareForSort(const SortDescriptor &descriptor, const QVariant &a, const QVariant &b,
    const CollatedText *collatedA = nullptr, const CollatedText *collatedB = nullptr);

class FetchRequest
{
public:
    FetchRequest() = default;
    explicit FetchRequest(QString entity)
        : entityName(std::move(entity))
    {
    }

    QString entityName;
    std::shared_ptr<const ObjectFilter> filter; // null: all objects
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0; // 0: no limit
    bool laterRowsFirst = false; // ties of the sort: the later row first
};
