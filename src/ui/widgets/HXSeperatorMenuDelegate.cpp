#include "HXSeperatorMenuDelegate.h"

#include <QAction>
#include <QMenu>

HXSeperatorMenuDelegate::HXSeperatorMenuDelegate(QObject *parent)
    : QObject(parent)
{
}

void HXSeperatorMenuDelegate::attach(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [menu] { menuNeedsUpdate(menu); });
}

void HXSeperatorMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator() || action->text() != QLatin1String("---"))
            continue;
        QAction *separator = new QAction(menu);
        separator->setSeparator(true);
        menu->insertAction(action, separator);
        menu->removeAction(action);
        if (action->parent() == menu)
            action->deleteLater();
    }
}
