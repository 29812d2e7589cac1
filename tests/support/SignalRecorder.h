#pragma once

#include "Waits.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// Records a sequence of named events (for order assertions across several sources).
class EventLog
{
public:
    void add(const QString &event) { m_events << event; }
    QStringList events() const { return m_events; }
    void clear() { m_events.clear(); }
    int count(const QString &event) const { return m_events.count(event); }

private:
    QStringList m_events;
};

// Waits (processing events) until the predicate holds or the time-out (a quiet machine's,
// scaled for this run) passes.
template<typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000)
{
    return QTest::qWaitFor(pred, hx::test::waitMs(timeoutMs));
}
