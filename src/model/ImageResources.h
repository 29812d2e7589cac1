#pragma once

#include <QIcon>
#include <QString>

// Images of the application by name: the artwork among the resources (":/images/<name>.svg"
// or ".png"), else the freedesktop theme icon given as fallback, else a null icon. Callers
// keep the name they chose; the icon is what exists for it. The platform's status images
// ("NSStatusAvailable", ...) come from the desktop theme's status icons when it has them.
QIcon hxImageNamed(const QString &name, const QString &themeFallback = QString());

// The resource path of the artwork named `name`, or an empty text when there is none.
QString hxImageResourcePath(const QString &name);
