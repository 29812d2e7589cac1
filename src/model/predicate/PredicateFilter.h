#pragma once

#include "Predicate.h"
#include "model/store/FetchRequest.h"

#include <memory>
#include <optional>

// A fetch filter by predicate. matches() evaluates the predicate on the object through
// key-value coding. toSql() translates what it can of comparisons between stored
// attributes or to-one relationships (a key without dots) and constants, joined by AND, OR
// and NOT, into a WHERE clause with bound values; the rest is left to matches(). The clause
// may select more rows than match, never fewer, judged by the values as stored: objects
// with unsaved changes have to be checked with matches() by the store. The clause is marked
// exact when every part of the predicate translated exactly; an equality with an object
// is exact only for a fetch in that object's context (toSqlForFetch).
class PredicateFilter : public ObjectFilter
{
public:
    explicit PredicateFilter(Predicate predicate)
        : m_predicate(std::move(predicate))
    {
    }

    const Predicate &predicate() const { return m_predicate; }

    bool matches(const ManagedObject *object) const override;
    std::optional<SqlFilter> toSql(const EntityDescription &entity) const override;
    std::optional<SqlFilter> toSqlForFetch(
        const EntityDescription &entity, const ManagedObjectContext *context) const override;
    std::optional<KeyCondition> keyCondition(const EntityDescription &entity) const override;

private:
    Predicate m_predicate;
};

// For FetchRequest::filter.
std::shared_ptr<const ObjectFilter> predicateFilter(const Predicate &predicate);
