#pragma once

#include "AppHarness.h"
#include "PanelsTestAccess.h"
#include "Waits.h"
#include "app/HXImportScanViewController.h"
#include "model/entities/Scan.h"
#include "ui/exchange/HXImportRecordsModel.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/widgets/FilePanel.h"

#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

// The import sheet as a user reaches it, File > Import… in the main window, and its records as
// the user sees them in its table: a cell's text, the Import column's check box, a click on it.
namespace ImportSheetDriver {

// Launches with a store holding a scan "Existing": the main window opens, not the welcome.
inline AppDelegate *launchWithWindow(AppHarness &h)
{
    h.withStore([](ManagedObjectContext &context) {
        auto *scan = context.insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Existing"));
        context.save();
    });
    AppDelegate *d = h.launch();
    h.clock.advance(1100);
    if (!QTest::qWaitFor([d] { return d->mainWindow() != nullptr; }, hx::test::waitMs(5000)))
        qFatal("no main window");
    return d;
}

// File > Import… in the menu bar, its open panel answered with `path`; the sheet it shows.
inline HXImportScanSheet *importThroughTheMenu(AppDelegate *d, const QString &path)
{
    QAction *import = nullptr;
    QMenu *file = d->mainMenus().first();
    Q_EMIT file->aboutToShow();
    for (QAction *action : file->actions())
        if (action->objectName() == QLatin1String("importXMLDocument"))
            import = action;
    if (!import || !import->isEnabled())
        return nullptr;
    FilePanelTestAccess::setHandler([path](const FilePanelRequest &) { return path; });
    import->trigger();
    FilePanelTestAccess::setHandler({});
    return d->importScanViewController()->sheet();
}

inline QModelIndex cell(HXImportScanSheet *sheet, int row, int column)
{
    return sheet->tableView()->model()->index(row, column);
}

inline int rows(HXImportScanSheet *sheet)
{
    return sheet->tableView()->model()->rowCount();
}

inline QString text(HXImportScanSheet *sheet, int row, int column = HXImportRecordsModel::NameColumn)
{
    return cell(sheet, row, column).data().toString();
}

// The check box of a row's Import column.
struct ImportBox
{
    QModelIndex index;
    bool isChecked() const { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
    bool isEnabled() const { return index.flags().testFlag(Qt::ItemIsEnabled); }
    QString toolTip() const { return index.data(Qt::ToolTipRole).toString(); }
};
inline ImportBox importBox(HXImportScanSheet *sheet, int row)
{
    return { cell(sheet, row, HXImportRecordsModel::ImportColumn) };
}

// A click on the check box of a cell, where the table draws it.
inline void clickCheckBox(HXImportScanSheet *sheet, int row, int column = HXImportRecordsModel::ImportColumn)
{
    QTableView *table = sheet->tableView();
    const QModelIndex index = cell(sheet, row, column);
    table->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace ImportSheetDriver
