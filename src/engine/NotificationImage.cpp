#include "NotificationImage.h"

#include "model/entities/Device.h"
#include "net/Threading.h"
#include "refdata/HXDeviceToImageValueTransformer.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <deque>

namespace {

struct Waiting
{
    QPointer<UserNotificationCenter> center;
    UserNotificationCenter::Notification notification;
    QString key; // the image name whose file is awaited, empty when none is
};

// On the main thread.
struct Queue
{
    QHash<QString, QString> files; // image name -> file, for those made or found so far
    QSet<QString> making;
    std::deque<Waiting> waiting;

    void deliverReady()
    {
        while (!waiting.empty() && waiting.front().key.isEmpty()) {
            const Waiting w = std::move(waiting.front());
            waiting.pop_front();
            if (w.center)
                w.center->deliver(w.notification);
        }
    }

    // The file of `key` is made (`path`), or could not be (empty).
    void made(const QString &key, const QString &path)
    {
        making.remove(key);
        if (!path.isEmpty())
            files.insert(key, path);
        for (Waiting &w : waiting) {
            if (w.key == key) {
                w.notification.iconName = path;
                w.key.clear();
            }
        }
        deliverReady();
    }
};

Queue &queue()
{
    static Queue q;
    return q;
}

// On a background thread: the image of `key` drawn at 64 x 64 into `path` unless the file is
// there; through a temporary file, so that a reader never sees part of one. Empty on failure.
QString makeFile(const QString &key, const QString &path, const HXDeviceToImageValueTransformer &images)
{
    if (QFileInfo::exists(path))
        return path;
    // A fresh icon: the shared ones are drawn by the main thread meanwhile.
    const QIcon icon = images.transformedValue(key);
    if (icon.isNull() || !QDir().mkpath(QFileInfo(path).path()))
        return QString();
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return QString();
    return path;
}

} // namespace

void NotificationImage::deliver(
    UserNotificationCenter *center, UserNotificationCenter::Notification notification, const Device *device)
{
    Queue &q = queue();
    QString key;
    if (device && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        key = device->imageName();
        if (!Device::isSafeImageKey(key))
            key.clear();
    }
    notification.iconName = key.isEmpty() ? QString() : q.files.value(key);
    if (!notification.iconName.isEmpty())
        key.clear();
    if (!key.isEmpty() && !q.making.contains(key)) {
        q.making.insert(key);
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/Halvexo/notification-images/") + key + QStringLiteral(".png");
        HXExternalDataResourceController *resources = HXExternalDataResourceController::sharedInstance();
        const QString customIcons = resources->applicationCustomIconsDirectory().toLocalFile();
        const HXDeviceToImageValueTransformer images(resources, [customIcons] { return customIcons; });
        Threading::runBlock(Threading::ThreadType::background, [key, path, images] {
            const QString made = makeFile(key, path, images);
            Threading::runBlock(Threading::ThreadType::main, [key, made] { queue().made(key, made); });
        });
    }
    q.waiting.push_back({ center, std::move(notification), key });
    q.deliverReady();
}

void NotificationImage::loadPluginsInBackground()
{
    static std::atomic<bool> started { false };
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || started.exchange(true))
        return;
    // An SVG host image parsed by the icon engine and a PNG written, as deliver() does.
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
