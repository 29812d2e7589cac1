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
};
