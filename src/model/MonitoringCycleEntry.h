#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

class Scan;

// The scan engine's record of one monitored scan, kept under the scan's identifier: the
// scan, and its pending one-shot tick once one was scheduled.
struct MonitoringCycleEntry
{
    QPointer<Scan> scan;
    std::shared_ptr<OneShotTimer> timer; // null until the first scheduling

    // {"scan": the scan, "timer": the timer's fire date while it is pending}
    QVariantMap toVariantMap() const;
};
