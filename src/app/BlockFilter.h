#pragma once

#include "model/store/FetchRequest.h"

#include <functional>
#include <memory>
#include <optional>

// A fetch filter written as code: a test of each object, with an optional SQL pre-filter
// (bound values only) that selects no fewer rows than the test accepts.
class BlockFilter : public ObjectFilter
{
public:
    using Test = std::function<bool(const ManagedObject *object)>;

    explicit BlockFilter(Test test, std::optional<SqlFilter> sql = std::nullopt)
        : m_test(std::move(test))
        , m_sql(std::move(sql))
    {
    }

    static std::shared_ptr<const ObjectFilter> make(Test test, std::optional<SqlFilter> sql = std::nullopt)
    {
        return std::make_shared<BlockFilter>(std::move(test), std::move(sql));
    }

    bool matches(const ManagedObject *object) const override { return m_test(object); }
    std::optional<SqlFilter> toSql(const EntityDescription &) const override { return m_sql; }

private:
    Test m_test;
    std::optional<SqlFilter> m_sql;
};
