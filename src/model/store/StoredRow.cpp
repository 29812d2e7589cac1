#include "StoredRow.h"

#include "NativeStatement.h"

// Columns 0 and 1 of the statement are the owner's and the member's ids.
qint64 StoredRow::owner() const
{
    return m_statement.int64(0);
}

qint64 StoredRow::row() const
{
    return m_statement.int64(1);
}

bool StoredRow::isNull(int column) const
{
    return m_statement.isNull(column + 2);
}

qint64 StoredRow::integer(int column) const
{
    return m_statement.int64(column + 2);
}

double StoredRow::real(int column) const
{
    return m_statement.real(column + 2);
}

const char *StoredRow::text(int column) const
{
    return m_statement.text(column + 2);
}
