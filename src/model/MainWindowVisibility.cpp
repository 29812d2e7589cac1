#include "MainWindowVisibility.h"

MainWindowVisibility *MainWindowVisibility::instance()
{
    static MainWindowVisibility *visibility = new MainWindowVisibility;
    return visibility;
}

void MainWindowVisibility::setHasWindow(bool hasWindow)
{
    m_hasWindow = hasWindow;
    if (!hasWindow)
        m_visible = false;
}

void MainWindowVisibility::setVisible(bool visible)
{
    m_visible = visible;
    Q_EMIT occlusionStateChanged();
}
