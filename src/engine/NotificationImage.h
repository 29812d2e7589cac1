#pragma once

#include "platform/UserNotificationCenter.h"

#include <QString>

class Device;

// The host's image as a file a notification server can read: one PNG per image name in the
// cache folder, written once, on a background thread.
class NotificationImage
{
public:
    // Hands `notification` to `center` with the image file of `device` as its icon (none with
    // a null device, an unsafe image name, no GUI to draw with, or when the file cannot be
    // made). A notification whose file is still to be made waits for it, and those handed
    // over after it wait with it: they reach their centres in the order given.
    static void deliver(
        UserNotificationCenter *center, UserNotificationCenter::Notification notification, const Device *device);
    // Once per process, on a background thread: loads the icon engine and image plugins the
    // first image needs, so the main thread does not wait for them at the first notification.
    static void loadPluginsInBackground();
};
