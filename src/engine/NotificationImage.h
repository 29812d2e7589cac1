#pragma once

#include <QString>

class Device;

// The host's image as a file a notification server can read.
class NotificationImage
{
public:
    // "" when the host has no image or there is no GUI to draw it with. One PNG per image
    // name in the cache folder, written once.
    static QString fileForDevice(const Device *device);
    // Once per process, on a background thread: loads the icon engine and image plugins the
    // first image needs, so the main thread does not wait for them at the first notification.
    static void loadPluginsInBackground();
};
