#pragma once

#include <QObject>

class QMenu;

// Turns the items of a menu titled "---" into separators each time the menu is about to
// show; every other item keeps its place.
class HXSeperatorMenuDelegate : public QObject
{
    Q_OBJECT

public:
    explicit HXSeperatorMenuDelegate(QObject *parent = nullptr);

    // Watches `menu` (aboutToShow) from now on.
    void attach(QMenu *menu);
    static void menuNeedsUpdate(QMenu *menu);
};
