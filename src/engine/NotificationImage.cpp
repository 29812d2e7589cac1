#include "NotificationImage.h"

#include "model/entities/Device.h"
#include "net/Threading.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

#include <atomic>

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

void NotificationImage::loadPluginsInBackground()
{
    static std::atomic<bool> started { false };
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || started.exchange(true))
        return;
    // An SVG host image parsed by the icon engine and a PNG written as fileForDevice() does;
    // neither touches a pixmap, so both are safe off the main thread.
    const QString svg = HXExternalDataResourceController::sharedInstance()->systemIconsDirectory()
        + QStringLiteral("/public.generic-pc.svg");
    Threading::runBlock(Threading::ThreadType::background, [svg] {
        const QIcon icon(svg);
        Q_UNUSED(icon.availableSizes());
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImage(1, 1, QImage::Format_ARGB32_Premultiplied).save(&png, "PNG");
    });
}
