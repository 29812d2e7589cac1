#pragma once

#include <QObject>
#include <QPointer>

class Predicate;
class QString;

class HXContentSplitViewController;
class HXCustomMDNSDomainManagerViewController;
class HXDetailSplitViewController;
class HXInspectorSwitch;
class HXMainSplitViewController;
class HXMainWindow;
class HXStatusbarViewController;
class HXViewController;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

// The main window's controller: builds the window (menu bar, toolbar, the nest of split views
// and tab switchers with the panes in their places; the menus and the toolbar's commands are
// the application's actions, ApplicationServices), filters the
// visible list by the search text, switches the browsed DNS-SD domain and keeps the window
// frame in the user defaults. Made only by HXViewControllerManager::mainWindowController();
// it lives as a child of its window and goes with it.
class HXMainWindowController : public QObject
{
    Q_OBJECT

public:
    // The search field's predicate over the hosts: every text key contains the text.
    static Predicate hostSearchPredicate(const QString &text);
    HXMainWindowController();
    ~HXMainWindowController() override;

    HXMainWindow *window() const;
    QToolBar *toolbar() const { return m_toolbar; }
    QToolButton *scanButton() const { return m_scanButton; }
    HXInspectorSwitch *inspectorSegmentedControl() const { return m_inspectorSegmentedControl; }
    QToolButton *shareButton() const { return m_shareButton; }
    QToolButton *addButton() const { return m_addButton; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *mdnsDomainsPopUpButton() const { return m_mdnsDomainsPopUpButton; }
    QMenu *mdnsDomainsMenu() const { return m_mdnsDomainsMenu; }
    QWidget *toolbarSidebarResizableView() const { return m_toolbarSidebarResizableView; }
    HXMainSplitViewController *mainSplitViewController() const { return m_mainSplit; }

    // ---- actions ----------------------------------------------------------------------
    void showShareMenu();
    void startStopMonitoringSelectedScan();
    // The sender is the inspector chooser (its selected segment) or a menu action (its
    // data() is the tab); choosing the shown tab again hides the inspector.
    void switchInspectorView(QObject *sender);
    void toggleSidebar();
    void toggleHostDetail();
    void toggleStatusbar();
    void performFindPanelAction();
    void sheetCustomDomainManagerViewController();
    void setSelectedDomain(const QString &domain);

    // ---- used by other parts ----------------------------------------------------------
    void updateSearchFilter();
    void rebuildMDNSDomainsMenu();
    void updateToolbarSidebarWidth();
    void savePositionAndSize();
    // Readies the hidden window's panes for their first showing (HXViewController::prepareToAppear).
    void prepareToAppear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct HXMainWindowControllerTestAccess;
    void buildToolbar();
    void buildContent();
    void windowDidLoad();
    void updateScanButton();
    void setToolbarSidebarWidth(double width);
    void selectDomainItem(const QString &domain);

    QPointer<HXMainWindow> m_window;
    QToolBar *m_toolbar = nullptr;
    QToolButton *m_scanButton = nullptr;
    HXInspectorSwitch *m_inspectorSegmentedControl = nullptr;
    QToolButton *m_shareButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_mdnsDomainsPopUpButton = nullptr;
    QMenu *m_mdnsDomainsMenu = nullptr;
    QMenu *m_shareMenu = nullptr;
    QWidget *m_toolbarSidebarResizableView = nullptr;
    HXMainSplitViewController *m_mainSplit = nullptr;
    QMetaObject::Connection m_selectionConnection;
    QPointer<HXCustomMDNSDomainManagerViewController> m_customDomainManager;
    bool m_hasBeenShown = false;
};
