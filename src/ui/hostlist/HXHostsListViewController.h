#pragma once

#include "platform/Clock.h"
#include "ui/mainwindow/HXViewController.h"

#include <QDateTime>
#include <functional>

class Device;
class FilterBarViewController;
class HXHostTableView;
class QMenu;
class QMimeData;

// The host list: the hosts of the scan selected in the sidebar (or, while the Services scan
// is selected, the hosts of the port selected in the services overview) in a table over the
// application's hosts controller. Columns show and hide after their "TableColumn…" user
// defaults (the header's menu switches them); a click on a header sorts by that column and
// becomes the controller's sort descriptor.
//
// Commands act on the hosts controller's clicked-or-selected hosts: delete (Backspace and
// Delete), copy (one text line per host), drag (the hosts' object IDs under
// hostIdsMimeType(), plus text lines for other applications). A change of the selected
// hosts refreshes a single selected host on its own (user default "AutoRefresh") and tells
// the host detail pane how many hosts are selected.
class HXHostsListViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXHostsListViewController(QWidget *parent = nullptr);
    ~HXHostsListViewController() override;

    static QString hostIdsMimeType() { return QStringLiteral("application/x-halvexo-host-ids"); }
    // The drag data of hosts: their object IDs' URIs one per line, and their copy lines.
    static QMimeData *mimeDataForHosts(const QList<Device *> &hosts);
    // The hosts of drag data that are still in the context (a drop target's reading).
    static QList<Device *> hostsFromMimeData(const QMimeData *data, class ManagedObjectContext *context);

    HXHostTableView *tableView() const { return m_tableView; }
    // The menu of the table's header: one check item per column that can be hidden.
    QMenu *hostListMenu() const { return m_hostListMenu; }
    // The filter bar whose visibility follows the selected scan: the one laid out next to
    // this list in the same parent.
    QWidget *filterBarContainerView() const;

    // Commands.
    Q_INVOKABLE void deleteSelectedHostOrRemoveFromScan();
    void copy();
    void showConnectViaMenu();
    // Builds the drag of the dragged row (an arranged row): the clicked-or-selected hosts
    // when they include it, else that row alone; sets the hosts controller's dragIndex.
    QMimeData *pasteboardDataForRow(int row);

    // Row height after "LargeIconSize".
    int rowHeight() const;
    // Scrolls the table sideways until the column shows (a column just switched on).
    void scrollColumnIntoView(int column);
    int numberOfAutomatedRefreshes() const { return m_numberOfAutomatedRefreshes; }

    // The application's host commands that this list calls (the menus fill them; tests too).
    struct Commands
    {
        std::function<void()> deleteSelectedHost;
        std::function<void()> removeFromFolder;
        std::function<void()> removeFromFavorites;
        std::function<QMenu *(const QList<Device *> &hosts)> makeConnectViaMenu;
    };
    static void setCommands(Commands commands);
    static const Commands &commands();

    void prepareToAppear() override;

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    virtual void setupContentBinding();
    virtual void setupColumnBindings();
    virtual void removeColumnBindings();

private:
    void scanSelectionChanged();
    void hostSelectionChanged();
    void tryAutomaticRefresh();
    void updateRowHeightsForIconSize();
    // The cells of the rows a first screen can show read their values (newest pings,
    // images), so the first paint finds them.
    void readFirstScreen();
    void updateColumnVisibility(const QString &key);
    // Whether the column of that default can show in the selected scan.
    bool columnApplies(const QString &hiddenKey) const;
    void showRowMenu(const QPoint &pos);
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void showSortIndicator();
    void buildHostListMenu();
    void startDrag();

    HXHostTableView *m_tableView = nullptr;
    QMenu *m_hostListMenu = nullptr;
    QList<QMetaObject::Connection> m_bindings;
    QMetaObject::Connection m_scanSelectionObserver;
    bool m_isOservingScanSelection = false;
    int m_numberOfAutomatedRefreshes = 0;
    QDateTime m_lastSelectionChangeRefreshDate;
    bool m_updatingSortIndicator = false;
    // The wait for a scan to show: the All Hosts scan is selected when none is.
    static constexpr qint64 kFirstSelectAllHostsDelayMs = 400;
    static constexpr qint64 kLastSelectAllHostsDelayMs = 60 * 1000;
    OneShotTimer m_selectAllHostsTimer;
    qint64 m_selectAllHostsDelayMs = kFirstSelectAllHostsDelayMs;
    bool m_waitingForScanLogged = false;

    friend class HostTable;
};
