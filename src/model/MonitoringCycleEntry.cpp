#include "MonitoringCycleEntry.h"

#include "model/entities/Scan.h"
#include "platform/kvc/KeyValueCoding.h"

QVariantMap MonitoringCycleEntry::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("scan"), kvc::objectValue(scan.data()));
    if (timer)
        map.insert(QStringLiteral("timer"), timer->fireDate());
    return map;
}
