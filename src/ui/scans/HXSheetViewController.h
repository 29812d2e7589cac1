#pragma once

#include "ui/mainwindow/HXViewController.h"

class HXNewCustomScanViewController;
class HXNewFolderViewController;
class HXNewSmartFolderViewController;
class ManagedObjectContext;
class Scan;

// A view controller shown as a sheet: a window-modal dialog over a window, made once and
// shown again at every presentation. Escape and the cancel button dismiss it.
class HXSheetViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXSheetViewController(QWidget *parent = nullptr);

    // Shows the sheet over the window of `over` (a plain dialog without one).
    void presentAsSheet(QWidget *over);
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // Saves the context (logging "<tag> - <error>" on failure), brings the scans tree up to
    // date and selects the scan there; false when the tree does not hold it.
    bool saveAndSelect(Scan *scan, const QString &saveErrorTag);
};

// The sheets the application's commands and the sidebar share: one instance each, made on
// first use, shown over the main window.
namespace HXScanSheets {
HXNewCustomScanViewController *customScanSheet();
HXNewFolderViewController *folderSheet();
HXNewSmartFolderViewController *smartFolderSheet();
// The main window (or the active window) that sheets are shown over.
QWidget *sheetParent();
} // namespace HXScanSheets
