#pragma once

#include "net/HXPortScanner.h"
#include "net/HXTraceRoute.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/OperationQueue.h"
#include "ui/mainwindow/HXViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class Device;
class HXArrayController;
class HXHelpViewController;
class HXPingChartView;
class Hop;
class ManagedObject;
class Ping;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QSpinBox;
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

// The inspector's network tools pane: continuous ping with its chart, trace route, port scan
// over a range and whois for the host selected in the host list, and the tables of the pings,
// port responses and hops of all selected hosts.
//
// A tool belongs to its host: the host's isRunningANetworkTool marks it and clearing the flag
// stops it (Device). The start/stop button switches the selected host's flag and then calls
// startOrStopNetworkTool(); a caller that starts a tool from elsewhere writes the tool to
// "SelectedNetworkToolTab", selects the host, sets its flag and calls the same method.
class HXNetworkToolsViewController : public HXViewController,
                                     public DDSimpleMassivePingDelegate,
                                     public HXTraceRouteDelegate,
                                     public HXPortScannerDelegate
{
    Q_OBJECT

public:
    explicit HXNetworkToolsViewController(QWidget *parent = nullptr);
    ~HXNetworkToolsViewController() override;

    static void setServices(HXNetworkToolsServices services);
    static const HXNetworkToolsServices &services();
    // The whois client; tests point it at a script.
    static void setWhoisProgram(const QString &program, const QStringList &leadingArguments = {});

    // Runs the tool of "SelectedNetworkToolTab" on the host when its tool flag is set.
    void startOrStopNetworkTool(Device *host);
    // Host menu entry point: selects nothing, sets the tool and the flag and starts it.
    void startNetworkTool(Device *host, NetworkToolType tool);

    // ---- commands (also reached from the pane's buttons, menus and shortcuts) --------------
    void copyToolResultsToPasteboard();
    void selectAll();
    void cleatPingsList();
    void cleatPortList();
    void clearTrecerouteList();
    void clearWhoIsOutput();
    void openServiceInDefaultApplication();
    void openInModelLookupApplication();
    void createHostFromSelectedHop();
    // Writes the chart as JPEG; false (and a log line) when it cannot be written.
    bool exportPingChart(const QString &fileName);

    // Fills the destination of a segue: the help popover of "showIPorDomainHelp". Any other
    // identifier is logged and left alone.
    void prepareForSegue(const QString &identifier, QObject *destination);
    // Opens the help popover next to the help button.
    HXHelpViewController *showIPorDomainHelp();

    // ---- state -----------------------------------------------------------------------------
    bool doesSelectNewPings() const { return m_doesSelectNewPings; }
    void setDoesSelectNewPings(bool value);
    QList<Ping *> returnedPings() const;
    Device *hostWithRunningNetworkTool() const;
    OperationQueue *toolsOperationQueue() { return &m_toolsOperationQueue; }

    HXArrayController *pingsArrayController() const { return m_pings; }
    HXArrayController *portsArrayController() const { return m_ports; }
    HXArrayController *hopsArrayController() const { return m_hops; }
    QComboBox *toolChooser() const { return m_toolChooser; }
    QPushButton *startStopButton() const { return m_startStopButton; }
    QStackedWidget *toolPages() const { return m_toolPages; }
    QTableView *pingsTableView() const { return m_pingsTableView; }
    QTableView *portsTableView() const { return m_portsTableView; }
    QTableView *hopsTableView() const { return m_hopsTableView; }
    HXPingChartView *pingChartView() const { return m_pingChartView; }
    QPlainTextEdit *whoIsOutputTextField() const { return m_whoIsOutputTextField; }
    QPushButton *whoisClearButton() const { return m_whoisClearButton; }
    QLabel *portDescriptionLabel() const { return m_portDescriptionLabel; }
    QMenu *portsMenu() const { return m_portsMenu; }
    QAction *openInDefaultApplicationMenuItem() const { return m_openInDefaultApplicationMenuItem; }
    QComboBox *tracerouteDisplayControl() const { return m_tracerouteDisplayControl; }
    QAction *copyAction() const { return m_copyAction; }
    QAction *modelLookupAction() const { return m_modelLookupAction; }
    QToolButton *helpButton() const { return m_helpButton; }
    QMenu *hopsMenu() const { return m_hopsMenu; }
    QAction *selectAllAction() const { return m_selectAllAction; }

    // ---- engine reports ----------------------------------------------------------------------
    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QString &mac, const QVariant &pingTime, const QString &originalScanIdentifier,
        const QVariant &triggeredScan) override;
    void simpleMassivePingDidFailToPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;
    void simpleMassivePingCouldNotTellAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;
    void traceRouteDidRespond(HXTraceRoute *trace, const QString &host, int sequenceNumber, double ms) override;
    void traceRouteFaildToRespond(HXTraceRoute *trace, int sequenceNumber) override;
    void didFinishScanForTraceRoute(HXTraceRoute *trace) override;
    void portScannerFoundOpenPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId, double responseTime) override;
    void portScannerFoundClosedPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId) override;

Q_SIGNALS:
    void doesSelectNewPingsChanged(bool value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    void buildPingPage(QWidget *page);
    void buildTraceroutePage(QWidget *page);
    void buildPortsPage(QWidget *page);
    void buildWhoisPage(QWidget *page);
    QTableView *makeTable(HXArrayController *controller, QWidget *parent, int stretchColumn);

    void bindToolViews();
    void unbindToolViews();
    void windowDidChangeOcclusionState();
    void selectedHostsChanged();
    void refreshContent();
    void toolTabChanged();
    void updateControls();
    void updateHostOptions();
    void updatePortDescription();
    void updateChart();
    Device *selectedDevice() const;
    QList<Device *> selectedDevices() const;
    int selectedTool() const;

    void startStopNetworkTool(bool on);
    void storeShownDefaults(Device *host, int tool);
    void pingSelectedHost(Device *host);
    Device *hostPingedBy(DDSimpleMassivePing *sweep) const;
    void massivePingDidSucceed(
        DDSimpleMassivePing *sweep, const QString &address, const QVariant &pingTime, const QString &scanIdentifier);
    void massivePingDidFail(DDSimpleMassivePing *sweep);
    void afterEachResult(Device *host);
    void armNextCycle(Device *host);
    void startTraceRoute(Device *host);
    void addHop(HXTraceRoute *trace, int sequenceNumber, const QString &address, double ms);
    void startPortScan(Device *host);
    // After a port scan result: notes whether the run found an open port and whether it ended.
    void notePortScanResult(Device *host, bool open, bool wasRunning);
    void startWhois(Device *host);
    void whoisFinished(QProcess *process);
    void preparePortsMenu();
    void exportPingImage();
    Device *deviceForObjectId(const QVariant &objectId) const;
    // The hosts of an address in a scan; limit 0: all.
    QList<Device *> fetchDevices(const QString &ip, const QString &scanIdentifier, int limit = 0);

    HXArrayController *m_pings = nullptr;
    HXArrayController *m_ports = nullptr;
    HXArrayController *m_hops = nullptr;
    QComboBox *m_toolChooser = nullptr;
    QPushButton *m_startStopButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QStackedWidget *m_toolPages = nullptr;
    QTableView *m_pingsTableView = nullptr;
    QTableView *m_portsTableView = nullptr;
    QTableView *m_hopsTableView = nullptr;
    HXPingChartView *m_pingChartView = nullptr;
    QPlainTextEdit *m_whoIsOutputTextField = nullptr;
    QPushButton *m_whoisClearButton = nullptr;
    QLabel *m_portDescriptionLabel = nullptr;
    QMenu *m_portsMenu = nullptr;
    QMenu *m_hopsMenu = nullptr;
    QMenu *m_pingImageMenu = nullptr;
    QAction *m_openInDefaultApplicationMenuItem = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_modelLookupAction = nullptr;
    QToolButton *m_helpButton = nullptr;
    QComboBox *m_tracerouteDisplayControl = nullptr;
    // Per-host tool options.
    QDoubleSpinBox *m_pingIntervalField = nullptr;
    QCheckBox *m_pingLimitedCheckBox = nullptr;
    QSpinBox *m_pingCountField = nullptr;
    QSpinBox *m_maxHopsField = nullptr;
    QCheckBox *m_portsLimitedCheckBox = nullptr;
    QSpinBox *m_firstPortField = nullptr;
    QSpinBox *m_lastPortField = nullptr;
    bool m_updatingControls = false;

    OperationQueue m_toolsOperationQueue { 4 };
    bool m_doesSelectNewPings = false;
    QList<QPointer<Ping>> m_returnedPings;
    QPointer<Device> m_hostWithRunningNetworkTool;
    // The host each running ping cycle is for.
    QHash<const DDSimpleMassivePing *, QPointer<Device>> m_pingedHosts;
    QPointer<QProcess> m_whoisProcess;
    QByteArray m_whoisOutput;
    QByteArray m_whoisErrors;
    // The last port scan started here, for the line shown when it ends without an open port.
    struct PortScanRun
    {
        QPointer<Device> host;
        qint32 first = 0;
        qint32 last = 0;
        bool foundOpen = false;
        bool ended = false;
    };
    PortScanRun m_portScanRun;
    int m_shownTool = -1;
    // Observations of the selected hosts (flag, options, records).
    QList<QPair<QPointer<ManagedObject>, quint64>> m_hostObservers;
    QMetaObject::Connection m_contextConnection;
    bool m_contentUpdatePending = false;
};
