#include "HXRulesController.h"

#include "model/entities/Device.h"
#include "platform/Clock.h"

#include <cmath>

HXRulesController *HXRulesController::sharedInstance()
{
    static HXRulesController *instance = new HXRulesController;
    return instance;
}

void HXRulesController::checkRulesForEventTrigger(int trigger, Device *device, double afterDelay)
{
    QVariantMap info { { QStringLiteral("eventTrigger"), trigger } };
    if (device)
        info.insert(QStringLiteral("device"), QVariant::fromValue(QPointer<Device>(device)));
    if (afterDelay <= 0) {
        checkRulesForEventTrigger(info);
        return;
    }
    Clock::singleShot(
        qint64(std::llround(afterDelay * 1000.0)), this, [this, info] { checkRulesForEventTrigger(info); });
}

void HXRulesController::checkRulesForEventTrigger(const QVariantMap &info)
{
    const int trigger = info.value(QStringLiteral("eventTrigger")).toInt();
    Device *device = nullptr;
    if (info.contains(QStringLiteral("device"))) {
        device = info.value(QStringLiteral("device")).value<QPointer<Device>>();
        if (!device || device->isDeleted())
            return; // the host went away meanwhile
    }
    Q_EMIT rulesChecked(trigger, device);
}

QString HXRulesController::imageNameForDevice(const Device *) const
{
    return QString();
}
