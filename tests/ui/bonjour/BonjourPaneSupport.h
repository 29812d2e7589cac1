#pragma once

#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"

#include <QStringList>
#include <QTableView>
#include <QTest>

// The Bonjour pane on screen (registered), or null.
inline HXBonjourBrowserViewController *bonjourPane()
{
    return HXViewControllerManager::sharedInstance()->slotAs<HXBonjourBrowserViewController>(
        HXViewControllerManager::BonjourBrowserViewController);
}

// The texts of one column of a table, top to bottom.
inline QStringList tableColumn(QTableView *view, int column)
{
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        out << view->model()->index(row, column).data().toString();
    return out;
}

// A click on a row, as the user selects it.
inline void clickTableRow(QTableView *view, int row)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
}
