#pragma once

#include "ui/exchange/HXImportRecordsModel.h"
#include "ui/exchange/HXImportScanSheet.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

// The import sheet's records as the user sees them in its table: a cell's text, the Import
// column's check box, and a click on it.
namespace ImportSheetTable {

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

} // namespace ImportSheetTable
