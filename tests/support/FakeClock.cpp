#include "FakeClock.h"

#include "PlatformTestAccess.h"

#include <QTimeZone>

FakeClock::FakeClock(const QDateTime &start)
    : m_now(start)
{
    ClockTestAccess::setSource(this);
}

FakeClock::~FakeClock()
{
    if (Clock::source() == this)
        ClockTestAccess::setSource(nullptr);
}

quint64 FakeClock::schedule(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    const quint64 id = m_nextId++;
    const qint64 due = m_now.toMSecsSinceEpoch() + qMax<qint64>(0, delayMs);
    m_entries.insert({due, id}, Entry{id, context, context != nullptr, std::move(fn)});
    return id;
}

void FakeClock::cancel(quint64 id)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it.key().second == id) {
            m_entries.erase(it);
            return;
        }
    }
}

bool FakeClock::isPending(quint64 id) const
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it.key().second == id)
            return true;
    return false;
}

QDateTime FakeClock::nextDue() const
{
    if (m_entries.isEmpty())
        return {};
    return QDateTime::fromMSecsSinceEpoch(m_entries.firstKey().first, m_now.timeZone());
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + qMax<qint64>(0, ms);
    while (!m_entries.isEmpty() && m_entries.firstKey().first <= target) {
        auto it = m_entries.begin();
        const qint64 due = it.key().first;
        Entry e = std::move(it.value());
        m_entries.erase(it);
        if (due > m_now.toMSecsSinceEpoch())
            m_now = QDateTime::fromMSecsSinceEpoch(due, m_now.timeZone());
        if (e.hadContext && !e.context)
            continue;
        if (e.context)
            ++m_ran[e.context.data()];
        e.fn();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, m_now.timeZone());
}
