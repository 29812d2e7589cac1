#pragma once

#include "HXPingToolController.h"
#include "HXPortScanToolController.h"
#include "HXTraceRouteToolController.h"
#include "HXWhoisToolController.h"
#include "ui/mainwindow/HXViewController.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class Device;
class HXArrayController;
class HXHelpViewController;
class HXPingChartView;
class ManagedObject;
class Ping;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class Scan;

// The entries of the tool chooser; their raw values are stored in "SelectedNetworkToolTab".
enum class NetworkToolType { Ping = 0, Traceroute = 1, Portscan = 2, Whois = 3, Telnet = 5, SSH = 6 };

// What the tools pane asks of the application; installed by the side that builds the window.
struct HXNetworkToolsServices
{
    // Opens the service `scheme` on the hosts (asks first when they are many).
    std::function<void(const QList<Device *> &hosts, const QString &scheme)> connectVia;
    // The model lookup of the hosts.
    std::function<void(const QList<Device *> &hosts)> openInModelLookupApplication;
    // The scan that holds hosts made by hand.
    std::function<Scan *()> sandboxScan;
    // A refresh of the hosts in the scan after the delay (seconds).
    std::function<void(const QList<Device *> &hosts, Scan *scan, double delay)> startScanAfterDelay;
};

// The inspector's network tools pane: a chooser of the tools (ping with its chart, trace route,
// port scan over a range, whois), each run by its own controller on its own page for the host
// selected in the host list, and the tables of the pings, port responses and hops of all
// selected hosts.
//
// A tool belongs to its host: the host's isRunningANetworkTool marks it and clearing the flag
// stops it (Device). The start/stop button switches the selected host's flag and then calls
// startOrStopNetworkTool(); a caller that starts a tool from elsewhere writes the tool to
// "SelectedNetworkToolTab", selects the host, sets its flag and calls the same method.
class HXNetworkToolsViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXNetworkToolsViewController(QWidget *parent = nullptr);
    ~HXNetworkToolsViewController() override;

    static void setServices(HXNetworkToolsServices services);
    static const HXNetworkToolsServices &services();

    // Runs the tool of "SelectedNetworkToolTab" on the host when its tool flag is set.
    void startOrStopNetworkTool(Device *host);
    // Host menu entry point: selects nothing, sets the tool and the flag and starts it.
    void startNetworkTool(Device *host, NetworkToolType tool);

    // ---- commands (also reached from the pane's buttons, menus and shortcuts) --------------
    void copyToolResultsToPasteboard();
    void selectAll();
    void openInModelLookupApplication();
    // Writes the chart as JPEG; false (and a log line) when it cannot be written.
    bool exportPingChart(const QString &fileName) { return m_pingTool->exportPingChart(fileName); }

    // Fills the destination of a segue: the help popover of "showIPorDomainHelp". Any other
    // identifier is logged and left alone.
    void prepareForSegue(const QString &identifier, QObject *destination);
    // Opens the help popover next to the help button.
    HXHelpViewController *showIPorDomainHelp();

    // ---- what the tools share ----------------------------------------------------------------
    Device *selectedDevice() const;
    QList<Device *> selectedDevices() const;
    // A table of a tool's results, with the pane's copy and select-all.
    QTableView *makeTable(HXArrayController *controller, QWidget *parent, int stretchColumn);
    // Shows the selected hosts' results in every tool's table.
    void refreshContent();
    // The start/stop button, the status line and what follows the selected host's state.
    void updateControls();

    // ---- state and controls (held by the tools) ------------------------------------------------
    QList<Ping *> returnedPings() const { return m_pingTool->returnedPings(); }
    OperationQueue *toolsOperationQueue() { return m_pingTool->toolsOperationQueue(); }
    HXArrayController *pingsArrayController() const { return m_pingTool->pingsArrayController(); }
    HXArrayController *portsArrayController() const { return m_portScanTool->portsArrayController(); }
    HXArrayController *hopsArrayController() const { return m_traceRouteTool->hopsArrayController(); }
    QPushButton *startStopButton() const { return m_startStopButton; }
    QTableView *pingsTableView() const { return m_pingTool->pingsTableView(); }
    QTableView *portsTableView() const { return m_portScanTool->portsTableView(); }
    QTableView *hopsTableView() const { return m_traceRouteTool->hopsTableView(); }
    HXPingChartView *pingChartView() const { return m_pingTool->pingChartView(); }
    QPlainTextEdit *whoIsOutputTextField() const { return m_whoisTool->whoIsOutputTextField(); }
    QPushButton *whoisClearButton() const { return m_whoisTool->whoisClearButton(); }
    QLabel *portDescriptionLabel() const { return m_portScanTool->portDescriptionLabel(); }
    QMenu *portsMenu() const { return m_portScanTool->portsMenu(); }
    QAction *openInDefaultApplicationMenuItem() const { return m_portScanTool->openInDefaultApplicationMenuItem(); }
    QComboBox *tracerouteDisplayControl() const { return m_traceRouteTool->tracerouteDisplayControl(); }
    QAction *copyAction() const { return m_copyAction; }
    QAction *modelLookupAction() const { return m_modelLookupAction; }
    QToolButton *helpButton() const { return m_helpButton; }
    QMenu *hopsMenu() const { return m_traceRouteTool->hopsMenu(); }
    QAction *selectAllAction() const { return m_selectAllAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXNetworkToolsViewControllerTestAccess;

    void bindToolViews();
    void unbindToolViews();
    void windowDidChangeOcclusionState();
    void selectedHostsChanged();
    void toolTabChanged();
    void updateHostOptions();
    int selectedTool() const;
    // The controller of a tool's raw value; null for a value that makes no tool here.
    HXNetworkToolController *tool(int type) const;
    void startStopNetworkTool(bool on);

    HXPingToolController *m_pingTool = nullptr;
    HXTraceRouteToolController *m_traceRouteTool = nullptr;
    HXPortScanToolController *m_portScanTool = nullptr;
    HXWhoisToolController *m_whoisTool = nullptr;
    // By the raw value of NetworkToolType, which is also the index of the tool's page.
    QList<HXNetworkToolController *> m_tools;
    QComboBox *m_toolChooser = nullptr;
    QPushButton *m_startStopButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QStackedWidget *m_toolPages = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_modelLookupAction = nullptr;
    QToolButton *m_helpButton = nullptr;

    int m_shownTool = -1;
    // Observations of the selected hosts (flag, options, records).
    QList<QPair<QPointer<ManagedObject>, quint64>> m_hostObservers;
    QMetaObject::Connection m_contextConnection;
    bool m_contentUpdatePending = false;
};
