#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace hxicons {

// A freedesktop theme icon by name ("list-add"): the symbolic variant when the theme has
// one, drawn in the palette's text colour so it reads on light and dark palettes; our own
// drawing for the names we use when no theme has the icon, or the one-colour drawing
// `fallbackFile` when one is given.
QIcon themeIcon(const QString &name, const QString &fallbackFile = QString());

// A tool button showing the theme icon `icon`, or the text `fallback` when the theme has none.
QToolButton *iconButton(const QString &icon, const QString &fallback, const QString &tip, QWidget *parent = nullptr);

} // namespace hxicons
