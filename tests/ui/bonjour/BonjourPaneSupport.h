#pragma once

#include "../../app/AppHarness.h"
#include "Waits.h"
#include "model/entities/Scan.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"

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

// A new account with one custom scan; the application launched with a tray, its window open.
inline AppDelegate *launchWithOneScan(AppHarness &h)
{
    h.resetAccount();
    h.withStore([](ManagedObjectContext &context) {
        auto *scan = context.insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Lab"));
        context.save();
    });
    AppDelegate::Options options;
    options.systemTrayAvailable = [] { return true; };
    AppDelegate *d = h.launch(options);
    h.clock.advance(1100);
    QCoreApplication::processEvents();
    return d;
}

// As launchWithOneScan(), the window open on the Bonjour row. Null when the pane did not come up.
inline AppDelegate *openOnBonjour(AppHarness &h)
{
    AppDelegate *d = launchWithOneScan(h);
    d->scansTreeController()->selectScan(d->bonjourBrowserScan());
    return QTest::qWaitFor([] { return bonjourPane() && bonjourPane()->isVisible(); }, hx::test::waitMs(5000))
        ? d
        : nullptr;
}
