#include "DDStatusMenuItem.h"

#include "model/ImageResources.h"

DDStatusMenuItem::DDStatusMenuItem(const QString &text, QObject *parent)
    : QAction(text, parent)
{
    setCheckable(true);
    setIconVisibleInMenu(true);
    connect(this, &QAction::toggled, this, [this](bool on) { setIcon(on ? onStateImage() : QIcon()); });
}

QIcon DDStatusMenuItem::onStateImage()
{
    return hxImageNamed(QStringLiteral("NSStatusAvailable"), QStringLiteral("user-available"));
}
