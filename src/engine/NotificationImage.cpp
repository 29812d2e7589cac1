#include "NotificationImage.h"

#include "model/entities/Device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

QString NotificationImage::fileForDevice(const Device *device)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QString();
    const QString key = device->imageName();
    if (!Device::isSafeImageKey(key))
        return QString();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Halvexo/notification-images");
    const QString path = dir + QLatin1Char('/') + key + QStringLiteral(".png");
    // Made once per image: the icon (an SVG parsed and drawn) only when the file is missing.
    if (QFileInfo::exists(path))
        return path;
    const QIcon icon = device->image();
    if (icon.isNull() || !QDir().mkpath(dir) || !icon.pixmap(QSize(64, 64)).toImage().save(path, "PNG"))
        return QString();
    return path;
}
