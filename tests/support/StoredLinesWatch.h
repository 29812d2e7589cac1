#pragma once

// Waits for a host to have at most so many log lines in the store file, asked with a read-only
// connection of its own on a thread of its own: a count over a long log on the main thread would
// be taken for the application's own work by whatever watches that thread's events.

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <chrono>
#include <future>

class StoredLinesWatch
{
public:
    // `hostClause` picks the host's lines from Log, with one placeholder for `host`
    // (e.g. "host_id = ?").
    StoredLinesWatch(QString storePath, QString hostClause, QVariant host, qint64 most)
        : m_path(std::move(storePath))
        , m_clause(std::move(hostClause))
        , m_host(std::move(host))
        , m_most(most)
    {
    }
    StoredLinesWatch(const StoredLinesWatch &) = delete;
    StoredLinesWatch &operator=(const StoredLinesWatch &) = delete;
    ~StoredLinesWatch()
    {
        if (m_check.valid())
            m_check.wait();
    }

    // Whether a check has seen it; starts the next check when none is under way. Once true, no
    // check runs any more.
    bool reached()
    {
        if (m_reached)
            return true;
        if (m_check.valid() && m_check.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            const qint64 lines = m_check.get();
            m_reached = lines >= 0 && lines <= m_most;
        }
        if (!m_reached && !m_check.valid())
            m_check = std::async(std::launch::async,
                [path = m_path, clause = m_clause, host = m_host, most = m_most] {
                    return count(path, clause, host, most + 1);
                });
        return m_reached;
    }

    // The host's stored lines, counted up to `limit` (a negative one: all of them); -1 when the
    // file could not be read.
    static qint64 count(const QString &path, const QString &hostClause, const QVariant &host, qint64 limit)
    {
        static QAtomicInteger<int> serial;
        const QString name = QStringLiteral("stored-lines-%1").arg(serial.fetchAndAddRelaxed(1));
        qint64 lines = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Log WHERE %1 LIMIT ?)").arg(hostClause));
                q.addBindValue(host);
                q.addBindValue(limit);
                if (q.exec() && q.next())
                    lines = q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return lines;
    }

private:
    QString m_path;
    QString m_clause;
    QVariant m_host;
    qint64 m_most;
    bool m_reached = false;
    std::future<qint64> m_check;
};
