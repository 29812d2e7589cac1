#include "ImageResources.h"

#include <QFile>

QIcon hxImageNamed(const QString &name, const QString &themeFallback)
{
    if (name.isEmpty())
        return QIcon();
    for (const char *suffix : { ".svg", ".png" }) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFile::exists(path))
            return QIcon(path);
    }
    if (!themeFallback.isEmpty() && QIcon::hasThemeIcon(themeFallback))
        return QIcon::fromTheme(themeFallback);
    return QIcon();
}
