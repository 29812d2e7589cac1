#include "NotificationHub.h"

NotificationHub *NotificationHub::instance()
{
    static NotificationHub *hub = new NotificationHub;
    return hub;
}

void NotificationHub::post(const QString &name)
{
    Q_EMIT posted(name);
    if (name == HXScanNameDidChangeNotification)
        Q_EMIT scanNameDidChange();
    else if (name == HXHostVendorDidChangeNotification)
        Q_EMIT hostVendorDidChange();
    else if (name == HXServiceNameDictionaryDidResetNotification)
        Q_EMIT serviceNameDictionaryDidReset();
}
