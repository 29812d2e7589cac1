#pragma once

#include <QIcon>
#include <QString>

// Images of the application by name: the artwork among the resources (":/images/<name>.svg"
// or ".png"), else the freedesktop theme icon given as fallback, else a null icon. Callers
// keep the name they chose; the icon is what exists for it.
QIcon hxImageNamed(const QString &name, const QString &themeFallback = QString());
