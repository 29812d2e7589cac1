#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointer>

#include <functional>

// A manual clock for tests. Installs itself as the Clock source for its lifetime.
// advance() moves time forward and runs every shot that falls due, in due order, each
// with now() equal to its due time; shots scheduled while advancing run too when due.
class FakeClock : public ClockSource
{
public:
    explicit FakeClock(const QDateTime &start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    quint64 schedule(qint64 delayMs, QObject *context, std::function<void()> fn) override;
    void cancel(quint64 id) override;
    bool isPending(quint64 id) const override;

    void advance(qint64 ms);
    void advanceSeconds(double s) { advance(qint64(s * 1000.0)); }
    // Runs everything due now (delay 0 shots).
    void runDue() { advance(0); }
    int pendingCount() const { return m_entries.size(); }
    // Due time of the earliest pending shot, or null.
    QDateTime nextDue() const;
    // Shots run so far whose context is `context`.
    int ranFor(const QObject *context) const { return m_ran.value(context); }

private:
    struct Entry {
        quint64 id;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
    };
    QDateTime m_now;
    QMultiMap<QPair<qint64, quint64>, Entry> m_entries; // (due ms, id) -> entry
    quint64 m_nextId = 1;
    QHash<const QObject *, int> m_ran;
};
