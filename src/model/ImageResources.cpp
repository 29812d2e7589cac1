#include "ImageResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QThread>

// Registers the compiled-in artwork (it lives in a static library, whose resource object
// the linker would otherwise drop). Outside any namespace, as the resource's initializer is
// a global function.
static void initImageResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// The platform's status images: the desktop theme's status icon when the theme has one,
// else the application's own drawing of it.
const QHash<QString, QString> &platformStatusImages()
{
    static const QHash<QString, QString> names {
        { QStringLiteral("NSStatusAvailable"), QStringLiteral("user-available") },
        { QStringLiteral("NSStatusPartiallyAvailable"), QStringLiteral("user-away") },
        { QStringLiteral("NSStatusUnavailable"), QStringLiteral("user-busy") },
        { QStringLiteral("NSStatusNone"), QStringLiteral("user-offline") },
        { QStringLiteral("NSStatusInvisible"), QStringLiteral("user-invisible") },
    };
    return names;
}

// A one-colour drawing shown in the palette's text colour (the highlighted text colour when
// selected), so that it reads on light and dark palettes alike.
class TemplateIconEngine : public QIconEngine
{
public:
    explicit TemplateIconEngine(const QString &path)
        : m_path(path)
        , m_source(path)
    {
    }

    QIconEngine *clone() const override { return new TemplateIconEngine(m_path); }
    QString key() const override { return QStringLiteral("HXTemplateIcon"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_source.availableSizes(); }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QPalette palette = QGuiApplication::palette();
        const QColor color = mode == QIcon::Selected ? palette.color(QPalette::HighlightedText)
            : mode == QIcon::Disabled                ? palette.color(QPalette::Disabled, QPalette::Text)
                                                     : palette.color(QPalette::Text);
        const QString cacheKey = QStringLiteral("hxtemplate:%1:%2x%3@%4:%5")
                                     .arg(m_path)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(scale)
                                     .arg(color.rgba(), 0, 16);
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            return cached;
        QImage image = m_source.pixmap(size, scale, QIcon::Normal, state).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(scale);
        QPixmapCache::insert(cacheKey, pixmap);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize size = actualSize(rect.size(), mode, state);
        const QPixmap pixmap = scaledPixmap(size, mode, state, scale);
        const QRect target(rect.x() + (rect.width() - size.width()) / 2,
            rect.y() + (rect.height() - size.height()) / 2, size.width(), size.height());
        painter->drawPixmap(target, pixmap);
    }

private:
    QString m_path;
    QIcon m_source;
};

} // namespace

QString hxImageResourcePath(const QString &name)
{
    initImageResources();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    for (const char *suffix : { ".svg", ".png" }) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

namespace {

QIcon findImageNamed(const QString &name, const QString &themeFallback)
{
    if (const auto theme = platformStatusImages().constFind(name);
        theme != platformStatusImages().cend() && QIcon::hasThemeIcon(*theme))
        return QIcon::fromTheme(*theme);
    if (const QString path = hxImageResourcePath(name); !path.isEmpty())
        return QIcon(path);
    if (!name.contains(QLatin1Char('/'))) {
        if (const QString path = QStringLiteral(":/images/templates/") + name + QStringLiteral(".svg"); QFile::exists(path))
            return QIcon(new TemplateIconEngine(path));
    }
    if (!themeFallback.isEmpty() && QIcon::hasThemeIcon(themeFallback))
        return QIcon::fromTheme(themeFallback);
    return QIcon();
}

// The icons found so far on the GUI thread, by name, fallback and icon theme: making one
// parses its drawing, which a table with an image per row would do for every cell.
QHash<QString, QIcon> &imageCache()
{
    static QHash<QString, QIcon> cache;
    static bool emptiedAtExit = false;
    // Emptied while the application still exists, as icon engines come from plugins.
    if (!emptiedAtExit) {
        emptiedAtExit = true;
        qAddPostRoutine([] {
            cache.clear();
            emptiedAtExit = false;
        });
    }
    return cache;
}

} // namespace

QIcon hxImageNamed(const QString &name, const QString &themeFallback)
{
    if (name.isEmpty())
        return QIcon();
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return findImageNamed(name, themeFallback);
    QHash<QString, QIcon> &cache = imageCache();
    const QString key = name + QChar(0) + themeFallback + QChar(0) + QIcon::themeName();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    if (cache.size() >= 1024)
        cache.clear();
    const QIcon icon = findImageNamed(name, themeFallback);
    cache.insert(key, icon);
    return icon;
}
