#include "HXSheetViewController.h"

#include "HXNewCustomScanViewController.h"
#include "HXNewFolderViewController.h"
#include "HXNewSmartFolderViewController.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>

HXSheetViewController::HXSheetViewController(QWidget *parent)
    : HXViewController(parent)
{
    setWindowFlag(Qt::Dialog);
    setWindowModality(Qt::WindowModal);
}

void HXSheetViewController::presentAsSheet(QWidget *over)
{
    QWidget *window = over ? over->window() : nullptr;
    if (parentWidget() != window)
        setParent(window, Qt::Dialog);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    loadViewIfNeeded();
    adjustSize();
    if (window) {
        const QRect frame = window->geometry();
        move(frame.center().x() - width() / 2, frame.top() + 40);
    }
    show();
    if (window)
        activateWindow();
}

void HXSheetViewController::dismiss()
{
    hide();
}

void HXSheetViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    HXViewController::keyPressEvent(event);
}

void HXSheetViewController::closeEvent(QCloseEvent *event)
{
    event->ignore();
    dismiss();
}

bool HXSheetViewController::saveAndSelect(Scan *scan, const QString &saveErrorTag)
{
    if (ManagedObjectContext *context = managedObjectContext()) {
        StoreError error;
        if (!context->save(&error))
            hxLog(saveErrorTag + QStringLiteral(" - ") + error.message);
    }
    HXTreeController *tree = scansTreeController();
    if (!tree || !scan)
        return false;
    tree->model()->refresh();
    const std::optional<QList<int>> path = tree->indexPathOfObject(scan);
    return path && tree->setSelectionIndexPath(*path);
}

// ---- shared instances -------------------------------------------------------------------------

namespace {
template <class T> T *shared(QPointer<T> &slot)
{
    if (!slot)
        slot = new T;
    return slot.data();
}
QPointer<HXNewCustomScanViewController> s_customScan;
QPointer<HXNewFolderViewController> s_folder;
QPointer<HXNewSmartFolderViewController> s_smartFolder;
} // namespace

HXNewCustomScanViewController *HXScanSheets::customScanSheet() { return shared(s_customScan); }
HXNewFolderViewController *HXScanSheets::folderSheet() { return shared(s_folder); }
HXNewSmartFolderViewController *HXScanSheets::smartFolderSheet() { return shared(s_smartFolder); }

QWidget *HXScanSheets::sheetParent()
{
    if (QWidget *main = HXViewControllerManager::sharedInstance()->mainWindow())
        return main;
    return QApplication::activeWindow();
}
