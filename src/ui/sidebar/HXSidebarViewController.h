#pragma once

#include "model/entities/Scan.h"
#include "ui/mainwindow/HXViewController.h"

#include <QPointer>
#include <optional>

class HXScanOutlineView;
class HXScanTableCellView;
class QAction;
class QMenu;
class QMimeData;
class QModelIndex;
class Scan;

// The scans sidebar: every scan of the store under its section header, in the order of the
// scans tree (kind, then scannable first, then name), sharing the tree's one selection with
// the rest of the window. Keeps the expansion in the headers and the last selection and its
// width in the user defaults, and restores them each time it comes on screen. Offers the
// scan commands (refresh, monitoring, smart-folder editing, deletion, the create
// commands) in a context menu over scan rows, and takes hosts dragged from the host list
// onto a folder (added) or the favourites scan (marked).
//
// Registry slot: SidebarViewController, from viewDidLoad until the window closes.
//
// The create commands and the smart-folder editing belong to the sheets of the
// application delegate: they call its invokable createNewCustomScanViewController(),
// createNewFolder(), sheetNewSmartFolderViewController() and editSmartFolder(Scan*) when
// it has them, and always emit the matching signal.
class HXSidebarViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXSidebarViewController(QWidget *parent = nullptr);
    ~HXSidebarViewController() override;

    HXScanOutlineView *outlineView() const { return m_outlineView; }
    HXScanTableCellView *cellView() const;

    // ---- context menu ------------------------------------------------------------------
    QAction *refreshMenuItem() const { return m_refreshMenuItem; }
    QAction *refreshSeperatorMenuItem() const { return m_refreshSeperatorMenuItem; }
    QAction *monitoringMenuItem() const { return m_monitoringMenuItem; }
    QAction *monitoringSeperatorMenuItem() const { return m_monitoringSeperatorMenuItem; }
    QAction *editSmartFolderMenuItem() const { return m_editSmartFolderMenuItem; }
    QAction *editSmartFolderSeperatorMenuItem() const { return m_editSmartFolderSeperatorMenuItem; }
    QAction *deleteMenuItem() const { return m_deleteMenuItem; }
    QAction *deleteSeperatorMenuItem() const { return m_deleteSeperatorMenuItem; }
    // The scan of the row whose menu is open; null otherwise.
    Scan *clickedScan() const;
    // Shows, enables and titles the managed items for the clicked scan.
    void updateSidebarContextMenu();

    // ---- commands ------------------------------------------------------------------------
    void refreshClickedScan();
    void startStopMonitoring();
    void sheetEditSmartFolder();
    void deleteClickedScan();
    void createNewCustomScanViewController();
    void createNewFolder();
    void sheetNewSmartFolderViewController();
    // Asks for confirmation, then deletes the scan (also the application's delete command).
    void confirmDeleteScan(Scan *scan);

    // ---- host drop -----------------------------------------------------------------------
    Qt::DropAction validateDrop(const QMimeData *data, const QModelIndex &proposedItem);
    bool acceptDrop(const QMimeData *data, const QModelIndex &item);
    Scan *scanDraggingDesternation() const { return m_scanDraggingDesternation; }

    // ---- state -----------------------------------------------------------------------------
    int numberOfObjectsInScansTreeController() const;
    // Headers of the store plus the scans of the expanded ones; cached once not 0. None when
    // the headers cannot be fetched.
    std::optional<int> numberOfPossibleObjectsInScansTreeController();
    bool didExpandHeaders() const { return m_didExpandHeaders; }
    void restoreSidebarState();
    // The model, observers and restored selection ahead of the first showing, so the host list
    // finds its scan.
    void prepareToAppear() override;
    // Re-sorts the tree 0.05 s from now.
    void rearrangeSidebar();

Q_SIGNALS:
    void newCustomScanRequested();
    void newFolderRequested();
    void newSmartFolderRequested();
    void editSmartFolderRequested(Scan *smartFolder);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

private:
    friend struct HXSidebarViewControllerTestAccess;

    void buildMenu();
    void addObservers();
    void removeObservers();
    void refreshScan(Scan *scan);
    void stopRefreshing(Scan *scan);
    void headerExpansionChanged(const QModelIndex &index, bool expanded);
    void selectionChanged();
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void watchScans();
    void checkTreeContent();
    void restoreOnceFilled();

    HXScanOutlineView *m_outlineView = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshMenuItem = nullptr;
    QAction *m_refreshSeperatorMenuItem = nullptr;
    QAction *m_monitoringMenuItem = nullptr;
    QAction *m_monitoringSeperatorMenuItem = nullptr;
    QAction *m_editSmartFolderMenuItem = nullptr;
    QAction *m_editSmartFolderSeperatorMenuItem = nullptr;
    QAction *m_deleteMenuItem = nullptr;
    QAction *m_deleteSeperatorMenuItem = nullptr;
    QPointer<Scan> m_scanDraggingDesternation;
    int m_numberOfPossibleObjectsInScansTreeController = 0;
    bool m_didExpandHeaders = false;
    bool m_modelInstalled = false;
    QList<QMetaObject::Connection> m_observers;
    QMetaObject::Connection m_arrangedObjectsObserver;
};
