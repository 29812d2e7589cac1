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
    const QIcon icon = device->image();
    if (icon.isNull() || !Device::isSafeImageKey(key))
        return QString();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Halvexo/notification-images");
    const QString path = dir + QLatin1Char('/') + key + QStringLiteral(".png");
    if (QFileInfo::exists(path))
        return path;
    if (!QDir().mkpath(dir) || !icon.pixmap(QSize(64, 64)).toImage().save(path, "PNG"))
        return QString();
    return path;
}
