#pragma once

// The statements an SQLite connection runs: counted while a StatementCount lives (or until
// stop()), with the texts run most often for a failure to tell.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <utility>

// The sqlite3 handle of a Qt SQLite connection; null for another driver.
inline sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

class StatementCount
{
public:
    explicit StatementCount(sqlite3 *db)
        : m_db(db)
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCount::counted, this);
    }
    ~StatementCount() { stop(); }
    StatementCount(const StatementCount &) = delete;
    StatementCount &operator=(const StatementCount &) = delete;
    int stop()
    {
        if (m_db)
            sqlite3_trace_v2(std::exchange(m_db, nullptr), 0, nullptr, nullptr);
        return m_count;
    }
    int count() const { return m_count; }
    // Of those, the ones whose text holds `part`.
    int countOf(const QByteArray &part) const
    {
        int count = 0;
        for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
            if (it.key().contains(part))
                count += it.value();
        return count;
    }
    // The count, then the statements run most often, with their counts.
    QString mostRun(int top = 8) const
    {
        QList<std::pair<int, QByteArray>> list;
        for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
            list.append({ it.value(), it.key() });
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QString out = QString::number(m_count);
        for (qsizetype i = 0; i < std::min<qsizetype>(top, list.size()); ++i)
            out += QStringLiteral("\n  %1x %2").arg(list.at(i).first).arg(QString::fromUtf8(list.at(i).second));
        return out;
    }

private:
    static int counted(unsigned, void *self, void *, void *sql)
    {
        auto *count = static_cast<StatementCount *>(self);
        ++count->m_count;
        // The statement's text as prepared, its first 120 bytes.
        const char *text = static_cast<const char *>(sql);
        ++count->m_texts[QByteArray(text, qsizetype(std::min<size_t>(std::strlen(text), 120)))];
        return 0;
    }
    sqlite3 *m_db;
    int m_count = 0;
    QHash<QByteArray, int> m_texts;
};
