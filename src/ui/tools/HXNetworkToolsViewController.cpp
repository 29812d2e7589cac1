#include "HXNetworkToolsViewController.h"

#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/Device.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// Draws the selection of a table that does not have the keyboard focus quietly: the rows a ping
// run selects for the chart are not the user's selection, and do not read as one until the user
// works in the table.
class QuietSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected) || !option->widget || option->widget->hasFocus())
            return;
        QPalette &palette = option->palette;
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
            const QColor base = palette.color(group, QPalette::Base);
            const QColor highlight = palette.color(group, QPalette::Highlight);
            constexpr double share = 0.3; // of the highlight in the quiet colour
            const auto mix = [&](int a, int b) { return int(a + (b - a) * share); };
            palette.setColor(group, QPalette::Highlight,
                QColor(mix(base.red(), highlight.red()), mix(base.green(), highlight.green()),
                    mix(base.blue(), highlight.blue())));
            palette.setBrush(group, QPalette::HighlightedText, palette.brush(group, QPalette::Text));
        }
    }
};

const QString kSelectedNetworkToolTab = QStringLiteral("SelectedNetworkToolTab");
const QString kIsRunningANetworkTool = QStringLiteral("isRunningANetworkTool");
const QString kIPorDomainHelpSegue = QStringLiteral("showIPorDomainHelp");

HXNetworkToolsServices &installedServices()
{
    static HXNetworkToolsServices services;
    return services;
}

} // namespace

HXNetworkToolsViewController::HXNetworkToolsViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXNetworkToolsViewController"));
    m_pingTool = new HXPingToolController(this);
    m_traceRouteTool = new HXTraceRouteToolController(this);
    m_portScanTool = new HXPortScanToolController(this);
    m_whoisTool = new HXWhoisToolController(this);
    m_tools = { m_pingTool, m_traceRouteTool, m_portScanTool, m_whoisTool };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto *bar = new QHBoxLayout;
    m_toolChooser = new QComboBox(this);
    m_toolChooser->setObjectName(QStringLiteral("toolChooser"));
    m_toolChooser->addItem(hxLocalized("Ping"), int(NetworkToolType::Ping));
    m_toolChooser->addItem(hxLocalized("Trace Route"), int(NetworkToolType::Traceroute));
    m_toolChooser->addItem(hxLocalized("Port Scan"), int(NetworkToolType::Portscan));
    m_toolChooser->addItem(hxLocalized("Whois"), int(NetworkToolType::Whois));
    m_startStopButton = new QPushButton(hxLocalized("Start"), this);
    m_startStopButton->setObjectName(QStringLiteral("startStopButton"));
    m_startStopButton->setCheckable(true);
    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName(QStringLiteral("ipOrDomainHelpButton"));
    m_helpButton->setIcon(hxicons::themeIcon(QStringLiteral("help-contents")));
    m_helpButton->setIconSize(QSize(16, 16));
    m_helpButton->setAutoRaise(true);
    m_helpButton->setToolTip(hxLocalized("Help"));
    connect(m_helpButton, &QToolButton::clicked, this, &HXNetworkToolsViewController::showIPorDomainHelp);
    bar->addWidget(m_toolChooser, 1);
    bar->addWidget(m_startStopButton);
    bar->addWidget(m_helpButton);
    layout->addLayout(bar);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("toolStatusLabel"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // Wrapped at the narrowest inspector: a range's numbers are never cut.
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);

    // Offered in the tables' context menus.
    m_modelLookupAction = new QAction(hxLocalized("Look Up Model"), this);
    m_modelLookupAction->setObjectName(QStringLiteral("openInModelLookupApplication"));
    connect(
        m_modelLookupAction, &QAction::triggered, this, &HXNetworkToolsViewController::openInModelLookupApplication);

    m_toolPages = new QStackedWidget(this);
    m_toolPages->setObjectName(QStringLiteral("toolPages"));
    for (qsizetype i = 0; i < m_tools.size(); ++i)
        m_toolPages->addWidget(new QWidget(m_toolPages));
    for (qsizetype i = 0; i < m_tools.size(); ++i)
        m_tools.at(i)->buildPage(m_toolPages->widget(int(i)));
    layout->addWidget(m_toolPages, 1);

    m_copyAction = new QAction(hxLocalized("Copy"), this);
    m_copyAction->setObjectName(QStringLiteral("copy"));
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_copyAction, &QAction::triggered, this, &HXNetworkToolsViewController::copyToolResultsToPasteboard);
    addAction(m_copyAction);
    m_selectAllAction = new QAction(hxLocalized("Select All"), this);
    m_selectAllAction->setObjectName(QStringLiteral("selectAll"));
    m_selectAllAction->setShortcut(QKeySequence::SelectAll);
    m_selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_selectAllAction, &QAction::triggered, this, &HXNetworkToolsViewController::selectAll);
    addAction(m_selectAllAction);

    connect(m_toolChooser, &QComboBox::activated, this, [this](int index) {
        if (UserDefaults *d = defaults())
            d->setInteger(m_toolChooser->itemData(index).toInt(), kSelectedNetworkToolTab);
    });
    connect(m_startStopButton, &QPushButton::clicked, this, &HXNetworkToolsViewController::startStopNetworkTool);
    setMinimumWidth(240);
}

HXNetworkToolsViewController::~HXNetworkToolsViewController()
{
    // The tools end first, while the pane they ask is whole: the ping sweeps drain and a whois
    // run is killed.
    qDeleteAll(std::exchange(m_tools, {}));
}

void HXNetworkToolsViewController::setServices(HXNetworkToolsServices services)
{
    installedServices() = std::move(services);
}

const HXNetworkToolsServices &HXNetworkToolsViewController::services()
{
    return installedServices();
}

// ---- building ---------------------------------------------------------------------------------

QTableView *HXNetworkToolsViewController::makeTable(HXArrayController *controller, QWidget *parent, int stretchColumn)
{
    auto *table = new QTableView(parent);
    // Tab leaves the table (the arrow keys move in it).
    table->setTabKeyNavigation(false);
    table->setModel(controller);
    table->setSelectionModel(controller->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    // The text column takes the room; numbers keep to their width.
    for (int column = 0; column < controller->columnCount(); ++column)
        table->horizontalHeader()->setSectionResizeMode(
            column, column == stretchColumn ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    table->horizontalHeader()->setHighlightSections(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegate(new QuietSelectionDelegate(table));
    // The pane's copy and select-all, not the view's copy of its current cell.
    table->installEventFilter(this);
    return table;
}

bool HXNetworkToolsViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A table's selection is drawn another way with the focus (QuietSelectionDelegate).
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        if (auto *table = qobject_cast<QTableView *>(watched))
            table->viewport()->update();
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool copy = key->matches(QKeySequence::Copy);
        const bool all = key->matches(QKeySequence::SelectAll);
        if (copy || all) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                copy ? copyToolResultsToPasteboard() : selectAll();
            return true;
        }
    }
    return HXViewController::eventFilter(watched, event);
}

// ---- life cycle -------------------------------------------------------------------------------

void HXNetworkToolsViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::NetworkToolsViewController, this);
    for (HXNetworkToolController *tool : std::as_const(m_tools))
        tool->paneDidLoad(managedObjectContext());
    if (UserDefaults *d = defaults())
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedNetworkToolTab)
                toolTabChanged();
        });
    if (ManagedObjectContext *context = managedObjectContext())
        m_contextConnection = connect(context, &ManagedObjectContext::objectsDidChange, this,
            [this](const QSet<ManagedObject *> &, const QSet<ManagedObject *> &, const QSet<ManagedObject *> &deleted) {
                for (ManagedObject *object : deleted)
                    if (qobject_cast<Device *>(object)) {
                        selectedHostsChanged();
                        return;
                    }
            });
    if (UserDefaults *d = defaults()) {
        const int tab = m_toolChooser->findData(int(d->integerForKey(kSelectedNetworkToolTab)));
        m_toolChooser->setCurrentIndex(qMax(0, tab));
    }
    connect(MainWindowVisibility::instance(), &MainWindowVisibility::occlusionStateChanged, this,
        &HXNetworkToolsViewController::windowDidChangeOcclusionState);
    toolTabChanged();
}

void HXNetworkToolsViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    bindToolViews();
}

void HXNetworkToolsViewController::viewDidDisappear()
{
    if (Device *host = selectedDevice(); host && host->isRunningANetworkTool())
        host->setIsRunningANetworkTool(false);
    // A hidden pane does not follow the selection (a host's pings load only when shown).
    unbindToolViews();
    HXViewController::viewDidDisappear();
}

void HXNetworkToolsViewController::bindToolViews()
{
    if (observersHaveBeenAdded)
        return;
    if (HXArrayController *hosts = hostsArrayController()) {
        connect(hosts, &HXArrayController::selectionChanged, this, &HXNetworkToolsViewController::selectedHostsChanged,
            Qt::UniqueConnection);
    }
    observersHaveBeenAdded = true;
    selectedHostsChanged();
}

void HXNetworkToolsViewController::unbindToolViews()
{
    if (!observersHaveBeenAdded)
        return;
    if (HXArrayController *hosts = hostsArrayController())
        hosts->disconnect(this);
    for (const auto &[object, token] : std::as_const(m_hostObservers))
        if (object)
            object->removeObserver(token);
    m_hostObservers.clear();
    observersHaveBeenAdded = false;
}

// Follows the selection only while the pane is shown in a window on screen.
void HXNetworkToolsViewController::windowDidChangeOcclusionState()
{
    if (MainWindowVisibility::instance()->isVisible() && viewIsVisable())
        bindToolViews();
    else
        unbindToolViews();
}

void HXNetworkToolsViewController::prepareForSegue(const QString &identifier, QObject *destination)
{
    if (identifier.isEmpty())
        return;
    if (identifier != kIPorDomainHelpSegue) {
        hxLog(QStringLiteral("WARNING: #fsdO98Gn"));
        return;
    }
    auto *help = qobject_cast<HXHelpViewController *>(destination);
    if (!help)
        return;
    const auto entry = [](const char *header, const char *paragraph) {
        return HelpTextEntry { { QStringLiteral("header"), hxLocalized(header) },
            { QStringLiteral("paragraph"), hxLocalized(paragraph) } };
    };
    help->setTextArray({ entry("Send via Internet",
                             "Enter an external IP address or a domain name as \"Public address\" in the Scan "
                             "Settings and tick \"Send via Internet\" in the Host Settings in order to send "
                             "Commands via the Internet."),
        entry("Sleep, Restart and Shutdown",
            "Sleep, Restart and Shutdown only work on hosts that are Macs: Halvexo logs in over SSH and runs macOS "
            "commands there. On the Mac, turn on \"Remote Login\" (its SSH server) in its sharing settings; here, "
            "enter the Mac's SSH user name and password in the host's Host Settings.") });
}

HXHelpViewController *HXNetworkToolsViewController::showIPorDomainHelp()
{
    auto *help = new HXHelpViewController(this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    prepareForSegue(kIPorDomainHelpSegue, help);
    help->popup(m_helpButton);
    return help;
}

// ---- selection and content --------------------------------------------------------------------

Device *HXNetworkToolsViewController::selectedDevice() const
{
    HXArrayController *hosts = hostsArrayController();
    auto *device = hosts ? qobject_cast<Device *>(hosts->selectedObject()) : nullptr;
    return device && !device->isDeleted() ? device : nullptr;
}

QList<Device *> HXNetworkToolsViewController::selectedDevices() const
{
    QList<Device *> out;
    if (HXArrayController *hosts = hostsArrayController())
        for (ManagedObject *object : hosts->selectedObjects())
            if (auto *device = qobject_cast<Device *>(object); device && !device->isDeleted())
                out << device;
    return out;
}

int HXNetworkToolsViewController::selectedTool() const
{
    return defaults() ? int(defaults()->integerForKey(kSelectedNetworkToolTab)) : 0;
}

HXNetworkToolController *HXNetworkToolsViewController::tool(int type) const
{
    return type >= 0 && type < m_tools.size() ? m_tools.at(type) : nullptr;
}

void HXNetworkToolsViewController::selectedHostsChanged()
{
    for (const auto &[object, token] : std::as_const(m_hostObservers))
        if (object)
            object->removeObserver(token);
    m_hostObservers.clear();
    const QList<Device *> hosts = selectedDevices();
    auto scheduleContent = [this] {
        if (m_contentUpdatePending)
            return;
        m_contentUpdatePending = true;
        QMetaObject::invokeMethod(
            this, [this] { refreshContent(); }, Qt::QueuedConnection);
    };
    for (Device *host : hosts) {
        for (const QString &key : { QStringLiteral("pings"), QStringLiteral("hops"), QStringLiteral("portResponses") })
            m_hostObservers.append({ host, host->observe(key, this, scheduleContent) });
    }
    if (Device *host = selectedDevice()) {
        QStringList keys { kIsRunningANetworkTool };
        for (HXNetworkToolController *tool : std::as_const(m_tools))
            keys += tool->observedHostKeys();
        for (const QString &key : std::as_const(keys))
            m_hostObservers.append({ host, host->observe(key, this, [this] {
                                        updateControls();
                                        updateHostOptions();
                                    }) });
    }
    refreshContent();
    updateControls();
    updateHostOptions();
}

void HXNetworkToolsViewController::refreshContent()
{
    m_contentUpdatePending = false;
    const QList<Device *> hosts = selectedDevices();
    for (HXNetworkToolController *tool : std::as_const(m_tools))
        tool->showContent(hosts);
}

void HXNetworkToolsViewController::toolTabChanged()
{
    const int tool = selectedTool();
    if (tool >= 0 && tool <= 3) {
        m_toolPages->setCurrentIndex(tool);
        m_toolChooser->setCurrentIndex(m_toolChooser->findData(tool));
    }
    // Another tool stops the one that runs on the selected host.
    const bool changed = tool != m_shownTool;
    m_shownTool = tool;
    if (Device *host = selectedDevice(); changed && host && host->isRunningANetworkTool())
        host->setIsRunningANetworkTool(false);
    updateControls();
}

void HXNetworkToolsViewController::updateControls()
{
    Device *host = selectedDevice();
    const bool running = host && host->isRunningANetworkTool();
    m_startStopButton->setEnabled(host != nullptr);
    m_modelLookupAction->setEnabled(!selectedDevices().isEmpty());
    m_startStopButton->setChecked(running);
    const int tool = selectedTool();
    m_startStopButton->setText(running ? hxLocalized("Stop") : hxLocalized("Start"));
    QString status;
    if (host) {
        if (HXNetworkToolController *shown = this->tool(tool))
            status = shown->status(host, running);
        else if (running)
            status = hxLocalized("Running…");
    }
    m_statusLabel->setText(status);
    m_statusLabel->setVisible(!status.isEmpty());
    for (HXNetworkToolController *each : std::as_const(m_tools))
        each->updateControls(host);
}

void HXNetworkToolsViewController::updateHostOptions()
{
    Device *host = selectedDevice();
    for (HXNetworkToolController *tool : std::as_const(m_tools))
        tool->showHostOptions(host);
}

// ---- starting and stopping --------------------------------------------------------------------

void HXNetworkToolsViewController::startStopNetworkTool(bool on)
{
    Device *host = selectedDevice();
    if (!host) {
        QApplication::beep();
        updateControls();
        return;
    }
    host->setIsRunningANetworkTool(on);
    startOrStopNetworkTool(host);
    updateControls();
}

void HXNetworkToolsViewController::startNetworkTool(Device *host, NetworkToolType tool)
{
    if (!host || host->isDeleted())
        return;
    if (UserDefaults *d = defaults())
        d->setInteger(int(tool), kSelectedNetworkToolTab);
    if (host->isRunningANetworkTool())
        host->setIsRunningANetworkTool(false);
    host->setIsRunningANetworkTool(true);
    startOrStopNetworkTool(host);
    updateControls();
}

void HXNetworkToolsViewController::startOrStopNetworkTool(Device *host)
{
    if (!host)
        return;
    if (!host->isRunningANetworkTool()) {
        m_pingTool->setDoesSelectNewPings(false);
        return;
    }
    const int type = selectedTool();
    HXNetworkToolController *runner = tool(type);
    if (!runner) {
        hxLog(QStringLiteral("WARNING: #j389Hhfä - %1").arg(type));
        // Nothing runs, so nothing may look as if it did.
        host->setIsRunningANetworkTool(false);
        return;
    }
    runner->storeShownDefaults(host);
    runner->start(host);
}

// ---- copying, selecting, opening --------------------------------------------------------------

void HXNetworkToolsViewController::copyToolResultsToPasteboard()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    if (HXNetworkToolController *shown = tool(selectedTool()))
        shown->copyResults(clipboard);
    else
        QApplication::beep();
}

void HXNetworkToolsViewController::selectAll()
{
    // Without a tool of its own the whois output takes it.
    HXNetworkToolController *shown = tool(selectedTool());
    (shown ? shown : m_whoisTool)->selectAll();
}

void HXNetworkToolsViewController::openInModelLookupApplication()
{
    const QList<Device *> hosts = selectedDevices();
    if (!hosts.isEmpty() && services().openInModelLookupApplication)
        services().openInModelLookupApplication(hosts);
}
