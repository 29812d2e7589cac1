#include "HXNetworkToolsViewController.h"

#include "HXPingChartView.h"
#include "engine/HXScanController.h"
#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/Device.h"
#include "model/entities/Hop.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/PortResponse.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/UntrustedText.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/HXHelpViewController.h"
#include "ui/widgets/ValueTransformers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <arpa/inet.h>
#include <cmath>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace {

// Text with a run this long and no blank in it is wrapped anywhere: wrapping at word
// boundaries looks for the run's end again for every line, minutes of layout for a megabyte.
bool hasUnbreakableRun(const QString &text)
{
    constexpr qsizetype longestWord = 1024;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWord)
            return true;
    }
    return false;
}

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
const QString kSelectedTracerouteViewOption = QStringLiteral("SelectedTracerouteViewOption");
const QString kIsRunningANetworkTool = QStringLiteral("isRunningANetworkTool");
const QString kPingToolIntervalSeconds = QStringLiteral("pingToolIntervalSeconds");
const QString kPingToolIsLimited = QStringLiteral("pingToolIsLimited");
const QString kPingToolNumberOfPings = QStringLiteral("pingToolNumberOfPings");
const QString kTraceToolMaxHops = QStringLiteral("traceToolMaxHops");
const QString kWhoIsToolResult = QStringLiteral("whoIsToolResult");
const QString kIPorDomainHelpSegue = QStringLiteral("showIPorDomainHelp");
// The whois client reads no more than this; a larger answer is cut.
constexpr qint64 kWhoisOutputLimit = 1024 * 1024;
// Of its standard error, this much is read and this many lines are shown.
constexpr qint64 kWhoisErrorLimit = 4096;
constexpr int kWhoisErrorLines = 5;
// Highest TTL of a trace for a host without its own setting.
constexpr int kDefaultMaxHops = 30;
// Seconds between two pings for a host without its own setting.
constexpr double kDefaultPingInterval = 1.0;
// The range of a limited port scan for a host without its own.
constexpr int kDefaultFirstPort = 1;
constexpr int kDefaultLastPort = 1024;

HXNetworkToolsServices &installedServices()
{
    static HXNetworkToolsServices services;
    return services;
}

struct WhoisProgram
{
    QString program = QStringLiteral("/usr/bin/whois");
    QStringList leadingArguments;
};

WhoisProgram &whoisProgram()
{
    static WhoisProgram program;
    return program;
}

// Response times in copied text.
QString formattedTime(const QVariant &milliseconds)
{
    const QString text = HXHostResponseTimeTransformer::text(milliseconds);
    return text.isNull() ? QString() : text;
}

bool isIPv4Literal(const QString &text)
{
    in_addr address {};
    return !text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1
        && QString::fromLatin1(inet_ntoa(address)) == text;
}

// The first name of an address by the system's resolver (hosts file, DNS); null when none.
QString hostNameForAddress(const QString &address)
{
    sockaddr_in in {};
    in.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr) != 1)
        return QString();
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromUtf8(name);
}

} // namespace

HXNetworkToolsViewController::HXNetworkToolsViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXNetworkToolsViewController"));
    m_pings = new HXArrayController(this);
    m_pings->setObjectName(QStringLiteral("pingsArrayController"));
    m_ports = new HXArrayController(this);
    m_ports->setObjectName(QStringLiteral("portsArrayController"));
    m_hops = new HXArrayController(this);
    m_hops->setObjectName(QStringLiteral("hopsArrayController"));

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
    for (int i = 0; i < 4; ++i)
        m_toolPages->addWidget(new QWidget(m_toolPages));
    buildPingPage(m_toolPages->widget(0));
    buildTraceroutePage(m_toolPages->widget(1));
    buildPortsPage(m_toolPages->widget(2));
    buildWhoisPage(m_toolPages->widget(3));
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
    // Sweeps report to this pane through a guarded pointer; the queue drains before it goes.
    m_toolsOperationQueue.cancelAllOperations();
    if (m_whoisProcess) {
        m_whoisProcess->disconnect(this);
        m_whoisProcess->kill();
        m_whoisProcess->waitForFinished(1000);
    }
}

void HXNetworkToolsViewController::setServices(HXNetworkToolsServices services)
{
    installedServices() = std::move(services);
}

const HXNetworkToolsServices &HXNetworkToolsViewController::services()
{
    return installedServices();
}

void HXNetworkToolsViewController::setWhoisProgram(const QString &program, const QStringList &leadingArguments)
{
    whoisProgram() = program.isEmpty() ? WhoisProgram() : WhoisProgram { program, leadingArguments };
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

void HXNetworkToolsViewController::buildPingPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two rows, so that the options keep their texts in a narrow inspector.
    auto *options = new QGridLayout;
    m_pingIntervalField = new QDoubleSpinBox(page);
    m_pingIntervalField->setObjectName(QStringLiteral("pingIntervalField"));
    m_pingIntervalField->setRange(0.1, 3600);
    m_pingIntervalField->setDecimals(1);
    m_pingIntervalField->setSuffix(QStringLiteral(" s"));
    m_pingIntervalField->setValue(kDefaultPingInterval);
    m_pingLimitedCheckBox = new QCheckBox(hxLocalized("Stop after"), page);
    m_pingLimitedCheckBox->setObjectName(QStringLiteral("pingLimitedCheckBox"));
    m_pingCountField = new QSpinBox(page);
    m_pingCountField->setObjectName(QStringLiteral("pingCountField"));
    m_pingCountField->setRange(1, 100000);
    m_pingCountField->setValue(10);
    options->addWidget(new QLabel(hxLocalized("Every"), page), 0, 0);
    options->addWidget(m_pingIntervalField, 0, 1);
    options->addWidget(m_pingLimitedCheckBox, 1, 0);
    options->addWidget(m_pingCountField, 1, 1);
    options->setColumnStretch(2, 1);
    layout->addLayout(options);

    m_pingChartView = new HXPingChartView(page);
    m_pingChartView->setMinimumHeight(130);
    m_pingImageMenu = new QMenu(m_pingChartView);
    m_pingImageMenu->setObjectName(QStringLiteral("pingImageMenu"));
    QAction *exportImage = m_pingImageMenu->addAction(hxLocalized("Save Chart as Image…"));
    exportImage->setObjectName(QStringLiteral("exportPingImage"));
    connect(exportImage, &QAction::triggered, this, &HXNetworkToolsViewController::exportPingImage);
    m_pingChartView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pingChartView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_pingImageMenu->popup(m_pingChartView->mapToGlobal(pos)); });
    layout->addWidget(m_pingChartView, 2);

    m_pings->contentModel()->setColumns(
        { { QStringLiteral("date"), hxLocalized("Date") }, { QStringLiteral("time"), hxLocalized("Time") } });
    m_pings->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *ping = static_cast<Ping *>(object);
        if (role == Qt::DisplayRole) {
            if (column == 0)
                return QLocale().toString(ping->date().toLocalTime(), QLocale::ShortFormat);
            return HXHostResponseTimeTransformer().transformedValue(ping->time());
        }
        if (role == Qt::ForegroundRole && column == 1)
            return ping->color() == QColor(Qt::white) ? QVariant() : QVariant(ping->color().darker(130));
        if (role == Qt::TextAlignmentRole && column == 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_pings->setSortDescriptors({ { QStringLiteral("date"), false, SortDescriptor::Default } });
    m_pingsTableView = makeTable(m_pings, page, 0);
    m_pingsTableView->setObjectName(QStringLiteral("pingsTableView"));
    m_pingsTableView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pingsTableView->addAction(m_modelLookupAction);
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("pingsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXNetworkToolsViewController::cleatPingsList);
    layout->addWidget(m_pingsTableView, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);

    // A value is taken when typing ends (Return, leaving the field), so that the host's echo
    // of a partly typed number does not rewrite the field under the cursor.
    for (QAbstractSpinBox *field : std::initializer_list<QAbstractSpinBox *> { m_pingIntervalField, m_pingCountField })
        field->setKeyboardTracking(false);
    connect(m_pingIntervalField, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setValueForKey(kPingToolIntervalSeconds, value);
    });
    connect(m_pingLimitedCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setPingToolIsLimited(on);
    });
    connect(m_pingCountField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setValueForKey(kPingToolNumberOfPings, value);
    });
}

void HXNetworkToolsViewController::buildTraceroutePage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *options = new QHBoxLayout;
    m_maxHopsField = new QSpinBox(page);
    m_maxHopsField->setObjectName(QStringLiteral("maxHopsField"));
    m_maxHopsField->setRange(1, 255);
    m_maxHopsField->setValue(kDefaultMaxHops);
    m_tracerouteDisplayControl = new QComboBox(page);
    m_tracerouteDisplayControl->setObjectName(QStringLiteral("tracerouteDisplayControl"));
    m_tracerouteDisplayControl->addItem(hxLocalized("Address"), 0);
    m_tracerouteDisplayControl->addItem(hxLocalized("Host Name"), 1);
    options->addWidget(new QLabel(hxLocalized("Max. hops"), page));
    options->addWidget(m_maxHopsField);
    options->addStretch(1);
    options->addWidget(m_tracerouteDisplayControl);
    layout->addLayout(options);

    m_hops->contentModel()->setColumns({ { QStringLiteral("sequenceNumber"), QStringLiteral("#") },
        { QStringLiteral("hostname"), hxLocalized("Address") },
        { QStringLiteral("responseTime"), hxLocalized("Time") } });
    m_hops->contentModel()->setDataFunction([this](ManagedObject *object, int column, int role) -> QVariant {
        auto *hop = static_cast<Hop *>(object);
        if (role == Qt::DisplayRole && column == 1) {
            const qint64 option = defaults() ? defaults()->integerForKey(kSelectedTracerouteViewOption) : 1;
            const QVariant value = option == 0 ? hop->ipAddress() : hop->hostname();
            return value.isNull() ? QVariant(QStringLiteral("*")) : value;
        }
        if (role == Qt::DisplayRole && column == 2)
            return HXHostResponseTimeTransformer().transformedValue(hop->responseTime());
        if (role == Qt::TextAlignmentRole && column != 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_hops->setSortDescriptors({ { QStringLiteral("sequenceNumber"), false, SortDescriptor::Default } });
    m_hopsTableView = makeTable(m_hops, page, 1);
    m_hopsTableView->setObjectName(QStringLiteral("hopsTableView"));
    m_hopsMenu = new QMenu(m_hopsTableView);
    m_hopsMenu->setObjectName(QStringLiteral("hopsMenu"));
    QAction *createHost = m_hopsMenu->addAction(hxLocalized("Create Host from Hop"));
    createHost->setObjectName(QStringLiteral("createHostObjectFromSelectedHop"));
    connect(createHost, &QAction::triggered, this, &HXNetworkToolsViewController::createHostFromSelectedHop);
    m_hopsMenu->addAction(m_modelLookupAction);
    m_hopsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_hopsTableView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_hopsMenu->popup(m_hopsTableView->viewport()->mapToGlobal(pos)); });
    layout->addWidget(m_hopsTableView, 1);
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("hopsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXNetworkToolsViewController::clearTrecerouteList);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);

    m_maxHopsField->setKeyboardTracking(false);
    connect(m_maxHopsField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setValueForKey(kTraceToolMaxHops, value);
    });
    // The chosen style is the user default the column reads.
    connect(m_tracerouteDisplayControl, &QComboBox::activated, this, [this](int index) {
        if (UserDefaults *d = defaults())
            d->setInteger(m_tracerouteDisplayControl->itemData(index).toInt(), kSelectedTracerouteViewOption);
    });
}

void HXNetworkToolsViewController::buildPortsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *options = new QHBoxLayout;
    m_portsLimitedCheckBox = new QCheckBox(hxLocalized("Ports"), page);
    m_portsLimitedCheckBox->setObjectName(QStringLiteral("portsLimitedCheckBox"));
    m_firstPortField = new QSpinBox(page);
    m_firstPortField->setObjectName(QStringLiteral("firstPortField"));
    m_lastPortField = new QSpinBox(page);
    m_lastPortField->setObjectName(QStringLiteral("lastPortField"));
    for (QSpinBox *field : { m_firstPortField, m_lastPortField })
        field->setRange(1, 65535);
    m_firstPortField->setValue(kDefaultFirstPort);
    m_lastPortField->setValue(kDefaultLastPort);
    options->addWidget(m_portsLimitedCheckBox);
    options->addWidget(m_firstPortField);
    options->addWidget(new QLabel(QStringLiteral("–"), page));
    options->addWidget(m_lastPortField);
    options->addStretch(1);
    layout->addLayout(options);

    m_ports->contentModel()->setColumns({ { QStringLiteral("port.number"), hxLocalized("Port") },
        { QStringLiteral("port.serviceName"), hxLocalized("Name") }, { QStringLiteral("time"), hxLocalized("Time") } });
    m_ports->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *response = static_cast<PortResponse *>(object);
        Port *port = response->port();
        if (role == Qt::DecorationRole && column == 1 && port)
            return port->defaultApplicationIcon();
        if (role == Qt::DisplayRole && column == 2)
            return HXHostResponseTimeTransformer().transformedValue(response->time());
        if (role == Qt::TextAlignmentRole && column != 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_ports->setSortDescriptors({ { QStringLiteral("port.number"), true, SortDescriptor::Default } });
    m_portsTableView = makeTable(m_ports, page, 1);
    m_portsTableView->setObjectName(QStringLiteral("portsTableView"));
    m_ports->setTableView(m_portsTableView);
    QFont digits = m_portsTableView->font();
    digits.setStyleHint(QFont::Monospace);
    m_portsMenu = new QMenu(m_portsTableView);
    m_portsMenu->setObjectName(QStringLiteral("portsMenu"));
    m_openInDefaultApplicationMenuItem = m_portsMenu->addAction(hxLocalized("Open in default application"));
    m_openInDefaultApplicationMenuItem->setObjectName(QStringLiteral("openInDefaultApplicationMenuItem"));
    connect(m_openInDefaultApplicationMenuItem, &QAction::triggered, this,
        &HXNetworkToolsViewController::openServiceInDefaultApplication);
    QAction *copy = m_portsMenu->addAction(hxLocalized("Copy"));
    connect(copy, &QAction::triggered, this, &HXNetworkToolsViewController::copyToolResultsToPasteboard);
    m_portsMenu->addAction(m_modelLookupAction);
    connect(m_portsMenu, &QMenu::aboutToShow, this, &HXNetworkToolsViewController::preparePortsMenu);
    m_portsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_portsTableView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_portsMenu->popup(m_portsTableView->viewport()->mapToGlobal(pos)); });
    layout->addWidget(m_portsTableView, 1);
    m_portDescriptionLabel = new QLabel(page);
    m_portDescriptionLabel->setObjectName(QStringLiteral("portDescriptionLabel"));
    m_portDescriptionLabel->setWordWrap(true);
    m_portDescriptionLabel->hide();
    layout->addWidget(m_portDescriptionLabel);
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("portsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXNetworkToolsViewController::cleatPortList);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    connect(m_ports, &HXArrayController::selectionChanged, this, &HXNetworkToolsViewController::updatePortDescription);

    connect(m_portsLimitedCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setPortScanToolIsLimited(on);
        m_firstPortField->setEnabled(on);
        m_lastPortField->setEnabled(on);
    });
    m_firstPortField->setKeyboardTracking(false);
    m_lastPortField->setKeyboardTracking(false);
    connect(m_firstPortField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setPortScanToolFirstPort(value);
    });
    connect(m_lastPortField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : selectedDevice())
            host->setPortScanToolLastPort(value);
    });
}

void HXNetworkToolsViewController::buildWhoisPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_whoIsOutputTextField = new QPlainTextEdit(page);
    m_whoIsOutputTextField->setObjectName(QStringLiteral("whoIsOutputTextField"));
    m_whoIsOutputTextField->setReadOnly(true);
    m_whoIsOutputTextField->setPlaceholderText(hxLocalized("Click \"Start\" to start Whois."));
    m_whoIsOutputTextField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wrapped to the pane: a failure reason or a long record is read without scrolling sideways.
    m_whoIsOutputTextField->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(m_whoIsOutputTextField, 1);
    m_whoisClearButton = new QPushButton(hxLocalized("Clear"), page);
    m_whoisClearButton->setObjectName(QStringLiteral("whoisClearButton"));
    m_whoisClearButton->setEnabled(false);
    connect(m_whoisClearButton, &QPushButton::clicked, this, &HXNetworkToolsViewController::clearWhoIsOutput);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_whoisClearButton);
    layout->addLayout(buttons);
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
    for (HXArrayController *controller : { m_pings, m_ports, m_hops })
        controller->setContext(managedObjectContext());
    connect(m_pings, &HXArrayController::selectionChanged, this, &HXNetworkToolsViewController::updateChart);
    if (UserDefaults *d = defaults())
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedNetworkToolTab)
                toolTabChanged();
            else if (key == kSelectedTracerouteViewOption) {
                m_tracerouteDisplayControl->setCurrentIndex(
                    defaults()->integerForKey(kSelectedTracerouteViewOption) == 0 ? 0 : 1);
                m_hops->contentModel()->processPendingChanges();
                Q_EMIT m_hops->dataChanged(m_hops->index(0, 1), m_hops->index(m_hops->rowCount() - 1, 1));
            }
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
        m_tracerouteDisplayControl->setCurrentIndex(d->integerForKey(kSelectedTracerouteViewOption) == 0 ? 0 : 1);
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
        for (const QString &key : { kIsRunningANetworkTool, kWhoIsToolResult, kPingToolIntervalSeconds,
                 kPingToolIsLimited, kPingToolNumberOfPings, kTraceToolMaxHops, QStringLiteral("portScanToolIsLimited"),
                 QStringLiteral("portScanToolFirstPort"), QStringLiteral("portScanToolLastPort"),
                 QStringLiteral("portScanToolCurrentPortBeingScanned"),
                 QStringLiteral("pingToolCompletedNumberOfPings") })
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
    QList<ManagedObject *> pings, ports, hops;
    for (Device *host : selectedDevices()) {
        for (Ping *ping : host->pings())
            pings << ping;
        for (PortResponse *response : host->portResponses())
            ports << response;
        for (Hop *hop : host->hops())
            hops << hop;
    }
    m_pings->setContent(pings);
    m_ports->setContent(ports);
    m_hops->setContent(hops);
    for (HXArrayController *controller : { m_pings, m_ports, m_hops })
        controller->processPendingChanges();
    if (m_doesSelectNewPings) {
        QList<ManagedObject *> returned;
        for (const QPointer<Ping> &ping : std::as_const(m_returnedPings))
            if (ping && !ping->isDeleted())
                returned << ping.data();
        m_pings->setSelectedObjects(returned);
    }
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
    if (host && running) {
        if (tool == int(NetworkToolType::Portscan)) {
            const QVariant port = host->portScanToolCurrentPortBeingScanned();
            status = port.isNull() ? hxLocalized("Scanning…")
                                   : hxLocalized("Scanning port %1…").replace(QLatin1String("%1"), port.toString());
        } else if (tool == int(NetworkToolType::Ping) && host->value(kPingToolIsLimited).toBool()) {
            status = hxLocalized("Ping %1 of %2")
                         .replace(QLatin1String("%1"), QString::number(host->pingToolCompletedNumberOfPings()))
                         .replace(QLatin1String("%2"), host->pingToolNumberOfPings().toString());
        } else {
            status = hxLocalized("Running…");
        }
    } else if (host && tool == int(NetworkToolType::Portscan) && m_portScanRun.host == host && m_portScanRun.ended
        && !m_portScanRun.foundOpen) {
        status = hxLocalized("No open ports found between %1 and %2.")
                     .replace(QLatin1String("%1"), QString::number(m_portScanRun.first))
                     .replace(QLatin1String("%2"), QString::number(m_portScanRun.last));
    }
    m_statusLabel->setText(status);
    m_statusLabel->setVisible(!status.isEmpty());
    const QString whois = host ? host->value(kWhoIsToolResult).toString() : QString();
    if (m_whoIsOutputTextField->toPlainText() != whois) {
        // The mode changes while the text that wants it is shown: the other is never laid out in it.
        const bool anywhere = hasUnbreakableRun(whois);
        if (anywhere)
            m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAnywhere);
        m_whoIsOutputTextField->setPlainText(whois);
        if (!anywhere)
            m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    m_whoisClearButton->setEnabled(host && !whois.isNull());
}

void HXNetworkToolsViewController::updateHostOptions()
{
    Device *host = selectedDevice();
    m_updatingControls = true;
    for (QWidget *w : std::initializer_list<QWidget *> {
             m_pingIntervalField, m_pingLimitedCheckBox, m_pingCountField, m_maxHopsField, m_portsLimitedCheckBox })
        w->setEnabled(host != nullptr);
    if (host) {
        const QVariant interval = host->value(kPingToolIntervalSeconds);
        m_pingIntervalField->setValue(interval.isNull() ? kDefaultPingInterval : interval.toDouble());
        m_pingLimitedCheckBox->setChecked(host->value(kPingToolIsLimited).toBool());
        m_pingCountField->setValue(host->pingToolNumberOfPings().toInt());
        const QVariant hops = host->value(kTraceToolMaxHops);
        m_maxHopsField->setValue(hops.isNull() ? kDefaultMaxHops : hops.toInt());
        const bool limited = host->value(QStringLiteral("portScanToolIsLimited")).toBool();
        m_portsLimitedCheckBox->setChecked(limited);
        const QVariant first = host->value(QStringLiteral("portScanToolFirstPort"));
        const QVariant last = host->value(QStringLiteral("portScanToolLastPort"));
        m_firstPortField->setValue(first.isNull() ? kDefaultFirstPort : first.toInt());
        m_lastPortField->setValue(last.isNull() ? kDefaultLastPort : last.toInt());
    }
    m_pingCountField->setEnabled(host && m_pingLimitedCheckBox->isChecked());
    m_firstPortField->setEnabled(host && m_portsLimitedCheckBox->isChecked());
    m_lastPortField->setEnabled(host && m_portsLimitedCheckBox->isChecked());
    m_updatingControls = false;
}

void HXNetworkToolsViewController::updatePortDescription()
{
    auto *response = qobject_cast<PortResponse *>(m_ports->selectedObject());
    const QVariant comment = response && response->port() ? response->port()->comment() : QVariant();
    m_portDescriptionLabel->setText(comment.toString());
    m_portDescriptionLabel->setVisible(!comment.isNull() && !comment.toString().isEmpty());
}

void HXNetworkToolsViewController::updateChart()
{
    QList<Ping *> selected;
    for (ManagedObject *object : m_pings->selectedObjects())
        if (auto *ping = qobject_cast<Ping *>(object))
            selected << ping;
    // In the table's order: newest first.
    std::stable_sort(selected.begin(), selected.end(), [](Ping *a, Ping *b) { return a->date() > b->date(); });
    m_pingChartView->setPings(selected);
}

void HXNetworkToolsViewController::setDoesSelectNewPings(bool value)
{
    const bool changed = m_doesSelectNewPings != value;
    m_doesSelectNewPings = value;
    if (value) {
        m_returnedPings.clear();
        m_pings->setSelectedObjects({});
    }
    if (changed)
        Q_EMIT doesSelectNewPingsChanged(value);
}

QList<Ping *> HXNetworkToolsViewController::returnedPings() const
{
    QList<Ping *> out;
    for (const QPointer<Ping> &ping : m_returnedPings)
        if (ping)
            out << ping.data();
    return out;
}

Device *HXNetworkToolsViewController::hostWithRunningNetworkTool() const
{
    return m_hostWithRunningNetworkTool.data();
}

Device *HXNetworkToolsViewController::deviceForObjectId(const QVariant &objectId) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || !objectId.canConvert<ObjectID>())
        return nullptr;
    return qobject_cast<Device *>(context->existingObject(objectId.value<ObjectID>()));
}

QList<Device *> HXNetworkToolsViewController::fetchDevices(const QString &ip, const QString &scanIdentifier, int limit)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    // The address and identifier are bound as values, never pasted into the predicate.
    FetchRequest request(Device::entityName());
    request.filter = predicateFilter(
        Predicate::parse(QStringLiteral("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { ip, scanIdentifier }));
    request.fetchLimit = limit;
    return context->fetch<Device>(request);
}

// The host a cycle was started for: what its sweep reports is that host's, whatever other host
// of the scan has the same address.
Device *HXNetworkToolsViewController::hostPingedBy(DDSimpleMassivePing *sweep) const
{
    return m_pingedHosts.value(sweep);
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
        setDoesSelectNewPings(false);
        return;
    }
    const int tool = selectedTool();
    storeShownDefaults(host, tool);
    switch (tool) {
    case int(NetworkToolType::Ping):
        m_pings->setSelectedObjects({});
        setDoesSelectNewPings(true);
        m_returnedPings.clear();
        pingSelectedHost(host);
        break;
    case int(NetworkToolType::Traceroute):
        startTraceRoute(host);
        break;
    case int(NetworkToolType::Portscan):
        startPortScan(host);
        break;
    case int(NetworkToolType::Whois):
        startWhois(host);
        break;
    default:
        hxLog(QStringLiteral("WARNING: #j389Hhfä - %1").arg(tool));
        // Nothing runs, so nothing may look as if it did.
        host->setIsRunningANetworkTool(false);
        break;
    }
}

// What a tool's fields show for a host without its own values is what the tool runs with.
void HXNetworkToolsViewController::storeShownDefaults(Device *host, int tool)
{
    const auto storeUnset = [host](const QString &key, const QVariant &shown) {
        if (host->primitiveValue(key).isNull())
            host->setValueForKey(key, shown);
    };
    switch (tool) {
    case int(NetworkToolType::Ping):
        storeUnset(kPingToolIntervalSeconds, kDefaultPingInterval);
        storeUnset(kPingToolNumberOfPings, host->pingToolNumberOfPings());
        break;
    case int(NetworkToolType::Traceroute):
        storeUnset(kTraceToolMaxHops, kDefaultMaxHops);
        break;
    case int(NetworkToolType::Portscan):
        if (host->value(QStringLiteral("portScanToolIsLimited")).toBool()) {
            storeUnset(QStringLiteral("portScanToolFirstPort"), kDefaultFirstPort);
            storeUnset(QStringLiteral("portScanToolLastPort"), kDefaultLastPort);
        }
        break;
    default:
        break;
    }
}

// ---- ping -------------------------------------------------------------------------------------

void HXNetworkToolsViewController::pingSelectedHost(Device *host)
{
    if (!host || host->isDeleted())
        return;
    if (selectedDevice() != host) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    if (!host->isRunningANetworkTool()) {
        setDoesSelectNewPings(false);
        return;
    }
    const QVariant interval = host->value(kPingToolIntervalSeconds);
    const QDateTime last = host->pingToolLastPingDate();
    if (last.isValid() && !interval.isNull()) {
        const double elapsed = last.msecsTo(Clock::now()) / 1000.0;
        if (elapsed < interval.toDouble()) {
            hxLog(QStringLiteral("WARNING: #rtkjPPP8 - %1 < %2").arg(elapsed).arg(interval.toDouble()));
            return;
        }
    }
    const PingTargetList targets = host->pingDictionary();
    Scan *scan = scansTreeController() ? scansTreeController()->selectedScan() : nullptr;
    if (targets.isEmpty() || !scan) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    if (host->value(kPingToolIsLimited).toBool())
        host->setPingToolCompletedNumberOfPings(host->pingToolCompletedNumberOfPings() + 1);
    auto *sweep = new DDSimpleMassivePing(QVariant::fromValue(scan->objectID()), scan->timeout() / 1000.0, true, this);
    host->setPingToolLastPingDate(Clock::now());
    m_pingedHosts.insert(sweep, host);
    connect(sweep, &QObject::destroyed, this, [this, sweep] { m_pingedHosts.remove(sweep); });
    QPointer<DDSimpleMassivePing> guarded(sweep);
    const QVariantList list = pingtarget::toVariantList(targets);
    m_toolsOperationQueue.addOperation([guarded, list] {
        DDSimpleMassivePing *run = nullptr;
        MainThread::runAndWait([&] { run = guarded.data(); });
        if (!run)
            return;
        run->runWithHostNames(list);
        // After every report of the run.
        MainThread::post([guarded] {
            if (guarded)
                guarded->deleteLater();
        });
    });
}

void HXNetworkToolsViewController::simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep,
    const QString &address, const QString &, const QVariant &pingTime, const QString &originalScanIdentifier,
    const QVariant &)
{
    massivePingDidSucceed(sweep, address, pingTime, originalScanIdentifier);
}

void HXNetworkToolsViewController::simpleMassivePingDidFailToPingAddress(
    DDSimpleMassivePing *sweep, const QString &, const QVariant &, const QString &)
{
    massivePingDidFail(sweep);
}

// Its request went to a MAC the kernel had not confirmed since (another network's, maybe), and
// the kernel did not decide in time: nothing is recorded, and the next cycle asks again.
void HXNetworkToolsViewController::simpleMassivePingCouldNotTellAddress(
    DDSimpleMassivePing *sweep, const QString &, const QVariant &, const QString &)
{
    Device *host = hostPingedBy(sweep);
    if (host && !host->isDeleted() && !host->willBeDeleted())
        armNextCycle(host);
}

void HXNetworkToolsViewController::massivePingDidSucceed(
    DDSimpleMassivePing *sweep, const QString &address, const QVariant &pingTime, const QString &scanIdentifier)
{
    Device *host = hostPingedBy(sweep);
    if (!host) {
        // The host went with its cycle under way.
        hxLog(
            QStringLiteral("WARNING: #2387bdu (") + address + QLatin1Char(' ') + scanIdentifier + QStringLiteral(")"));
        return;
    }
    if (host->isDeleted() || host->willBeDeleted())
        return;
    if (pingTime.toDouble() == 0.0 && host->lastActivePing())
        host->addPing(-1);
    else
        host->addPing(pingTime);
    afterEachResult(host);
}

void HXNetworkToolsViewController::massivePingDidFail(DDSimpleMassivePing *sweep)
{
    Device *host = hostPingedBy(sweep);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #27T83rh"));
        return;
    }
    if (host->willBeDeleted()) {
        hxLog(QStringLiteral("WARNING: #27h3zUuwn"));
        host->setIsRunningANetworkTool(false);
        return;
    }
    // Silence is a failure only for a host that has answered before.
    host->addPing(host->lastActivePing() ? -1 : 0);
    afterEachResult(host);
}

void HXNetworkToolsViewController::afterEachResult(Device *host)
{
    if (Ping *ping = host->lastPing())
        m_returnedPings << ping;
    if (m_doesSelectNewPings)
        refreshContent();
    armNextCycle(host);
}

void HXNetworkToolsViewController::armNextCycle(Device *host)
{
    const QVariant interval = host->value(kPingToolIntervalSeconds);
    if (interval.isNull()) {
        // No further cycle: the run has ended.
        if (host->isRunningANetworkTool())
            host->setIsRunningANetworkTool(false);
        return;
    }
    // s is the time from now back to the cycle's start (negative): the next cycle waits the
    // interval plus the time this one took, so cycles start the interval plus twice that apart.
    const QDateTime last = host->pingToolLastPingDate();
    const double s = last.isValid() ? Clock::now().msecsTo(last) / 1000.0 : -0.0;
    if (s >= interval.toDouble()) {
        pingSelectedHost(host);
        return;
    }
    QPointer<Device> guarded(host);
    const qint64 delayMs = std::llround((interval.toDouble() - s) * 1000.0);
    Clock::singleShot(delayMs, this, [this, guarded] {
        if (guarded)
            pingSelectedHost(guarded);
    });
}

// ---- trace route ------------------------------------------------------------------------------

void HXNetworkToolsViewController::startTraceRoute(Device *host)
{
    if (host->ip().isEmpty()) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    auto *trace = new HXTraceRoute(host->ip(), this);
    host->setTraceRoute(trace);
    trace->setDelegate(this);
    trace->setHostObjectID(QVariant::fromValue(host->objectID()));
    const QVariant maxHops = host->value(kTraceToolMaxHops);
    trace->setMaxTTL(maxHops.isNull() ? kDefaultMaxHops : maxHops.toInt());
    if (ManagedObjectContext *context = managedObjectContext())
        for (Hop *hop : host->hops())
            context->deleteObject(hop);
    trace->start();
}

void HXNetworkToolsViewController::addHop(HXTraceRoute *trace, int sequenceNumber, const QString &address, double ms)
{
    Device *host = deviceForObjectId(trace->hostObjectID());
    ManagedObjectContext *context = managedObjectContext();
    if (!host || host->isDeleted() || !context)
        return;
    auto *hop = context->insert<Hop>();
    // The engine counts probes from 0; a hop is numbered by its TTL.
    hop->setSequenceNumber(sequenceNumber + 1);
    hop->setResponseTime(ms);
    if (!address.isNull()) {
        hop->setIpAddress(address);
        QPointer<Hop> guarded(hop);
        QThreadPool::globalInstance()->start([guarded, address] {
            const QString name = hostNameForAddress(address);
            if (name.isEmpty())
                return;
            MainThread::post([guarded, name] {
                if (guarded && !guarded->isDeleted())
                    guarded->setHostname(name);
            });
        });
    }
    hop->setHost(host);
}

void HXNetworkToolsViewController::traceRouteDidRespond(
    HXTraceRoute *trace, const QString &host, int sequenceNumber, double ms)
{
    addHop(trace, sequenceNumber, host, ms);
}

void HXNetworkToolsViewController::traceRouteFaildToRespond(HXTraceRoute *trace, int sequenceNumber)
{
    addHop(trace, sequenceNumber, QString(), -1);
}

void HXNetworkToolsViewController::didFinishScanForTraceRoute(HXTraceRoute *trace)
{
    if (Device *host = deviceForObjectId(trace->hostObjectID())) {
        if (host->traceRoute() == trace) {
            host->setTraceRoute(nullptr);
            if (host->isRunningANetworkTool())
                host->setIsRunningANetworkTool(false);
        }
    }
    trace->deleteLater();
}

void HXNetworkToolsViewController::createHostFromSelectedHop()
{
    const auto &svc = services();
    ManagedObjectContext *context = managedObjectContext();
    Scan *sandbox = svc.sandboxScan ? svc.sandboxScan()
                                    : (context ? uniqueGeneralScanWithType(ScanType::Sandbox, context) : nullptr);
    if (!sandbox || !context) {
        QApplication::beep();
        return;
    }
    Device *last = nullptr;
    for (ManagedObject *object : m_hops->clickedOrSelectedObjects()) {
        auto *hop = qobject_cast<Hop *>(object);
        const QString address = hop ? hop->ipAddress().toString() : QString();
        if (address.isEmpty())
            continue;
        const QList<Device *> found = fetchDevices(address, sandbox->identifier(), 1);
        Device *host = found.isEmpty() ? nullptr : found.first();
        if (!host) {
            host = context->insert<Device>();
            host->setIp(address);
            host->setScan(sandbox);
            host->addLogEntry(QStringLiteral("Host has been created from Traceroute Hop."));
        }
        if (!host->pingDictionary().isEmpty()) {
            if (svc.startScanAfterDelay)
                svc.startScanAfterDelay({ host }, sandbox, 0.6);
            else
                HXScanController::sharedInstance()->startScanAfterDelay(
                    host->pingDictionary(), sandbox->objectID(), 0.6);
        }
        last = host;
    }
    context->save();
    if (last) {
        selectScan(sandbox);
        if (HXArrayController *hosts = hostsArrayController()) {
            hosts->processPendingChanges();
            hosts->setSelectedObjects({ last });
        }
    }
}

// ---- port scan --------------------------------------------------------------------------------

void HXNetworkToolsViewController::startPortScan(Device *host)
{
    const QVariant firstValue = host->portScanToolFirstPort();
    const QVariant lastValue = host->portScanToolLastPort();
    if (firstValue.isNull() || lastValue.isNull() || host->ip().isEmpty()) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    const qint32 first = firstValue.toInt();
    const qint32 last = lastValue.toInt();
    if (last < first) {
        host->setIsRunningANetworkTool(false);
        auto *alert = new QMessageBox(QMessageBox::Warning, hxLocalized("Unable to perform Port Scan."),
            hxLocalized("Unable to perform Port Scan."), QMessageBox::Ok, window());
        alert->setObjectName(QStringLiteral("portRangeAlert"));
        alert->setInformativeText(hxLocalized("The first port has to be be smaller than the last port."));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return;
    }
    // The basis of the connect time-out: the last answer time; 1 s when it is unknown or
    // there was no answer, so the time-out is never negative.
    double milliseconds = 1000;
    if (Ping *ping = host->lastPing(); ping && !ping->time().isNull() && ping->time().toDouble() >= 0)
        milliseconds = ping->time().toDouble();
    const qint64 timeout = qint64(std::trunc(milliseconds)) * 1000;
    // The count ends the scan; open ports found by a refresh of the scan raise it too.
    host->setPortScanToolCompletedNumberOfScans(0);
    m_portScanRun = { host, first, last };
    auto *scanner
        = new HXPortScanner(host->ip(), timeout, first, last, QVariant::fromValue(host->objectID()), QVariant());
    scanner->setDelegate(this);
    host->setNetworkToolsPortScanner(scanner);
    scanner->scanNextPort();
}

void HXNetworkToolsViewController::portScannerFoundOpenPort(
    HXPortScanner *, qint32 port, const QString &, const QVariant &hostObjectId, const QVariant &, double responseTime)
{
    Device *host = deviceForObjectId(hostObjectId);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #fwfueui427h"));
        return;
    }
    const bool wasRunning = host->isRunningANetworkTool();
    host->addOpenPort(port, responseTime);
    notePortScanResult(host, true, wasRunning);
}

void HXNetworkToolsViewController::notePortScanResult(Device *host, bool open, bool wasRunning)
{
    if (m_portScanRun.host != host)
        return;
    m_portScanRun.foundOpen = m_portScanRun.foundOpen || open;
    // The count that ends the scan clears the flag.
    if (wasRunning && !host->isRunningANetworkTool()) {
        m_portScanRun.ended = true;
        updateControls();
    }
}

void HXNetworkToolsViewController::portScannerFoundClosedPort(
    HXPortScanner *scanner, qint32 port, const QString &, const QVariant &hostObjectId, const QVariant &)
{
    if (!MainThread::isCurrent()) {
        hxLog(QStringLiteral("ERROR: #34XJ(§38F"));
        return;
    }
    Device *host = deviceForObjectId(hostObjectId);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #dfs74zh3"));
        return;
    }
    const bool timedOut = scanner && scanner->lastProbeTimedOut();
    const bool wasRunning = host->isRunningANetworkTool();
    host->setPortScanToolCompletedNumberOfScans(host->portScanToolCompletedNumberOfScans() + 1);
    host->setPortScanToolCurrentPortBeingScanned(port);
    notePortScanResult(host, false, wasRunning);
    // A probe that got no answer in time says nothing about a port that answered before.
    if (port < 0 || timedOut)
        return;
    for (Port *known : host->ports()) {
        const QVariant number = known->number();
        if (!number.isNull() && number.toLongLong() == port) {
            host->removeFromMany(QStringLiteral("ports"), known);
            host->addLogEntry(QStringLiteral("Removed Port:"), QString::number(port));
        }
    }
}

// ---- whois ------------------------------------------------------------------------------------

void HXNetworkToolsViewController::startWhois(Device *host)
{
    host->setWhoIsToolResult(QString());
    const QString address = host->ip();
    // Only an IPv4 literal goes to the client, after "--", so it is never read as an option.
    if (!isIPv4Literal(address)) {
        hxLog(QStringLiteral("WARNING: whois needs an IPv4 address: ") + address.left(64));
        host->setIsRunningANetworkTool(false);
        return;
    }
    // One whois run per pane: a run still going for another host ends.
    if (Device *previous = m_hostWithRunningNetworkTool.data(); previous && previous != host)
        previous->setIsRunningANetworkTool(false);
    if (m_whoisProcess) {
        m_whoisProcess->disconnect(this);
        m_whoisProcess.clear();
    }
    m_whoisOutput.clear();
    auto *process = new QProcess(this);
    process->setProgram(whoisProgram().program);
    process->setArguments(whoisProgram().leadingArguments + QStringList { QStringLiteral("--"), address });
    process->setStandardInputFile(QProcess::nullDevice());
    // Standard error is kept (its start) for the message of a run that gives no answer.
    m_whoisErrors.clear();
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        const QByteArray chunk = process->readAllStandardError();
        if (process == m_whoisProcess && m_whoisErrors.size() < kWhoisErrorLimit)
            m_whoisErrors.append(chunk.left(kWhoisErrorLimit - m_whoisErrors.size()));
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (m_whoisOutput.size() < kWhoisOutputLimit)
            m_whoisOutput.append(chunk.left(kWhoisOutputLimit - m_whoisOutput.size()));
    });
    connect(process, &QProcess::finished, this, [this, process] { whoisFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_whoisErrors = process->errorString().toUtf8();
            whoisFinished(process);
            process->deleteLater();
        }
    });
    host->setWhoIsTask(process);
    m_hostWithRunningNetworkTool = host;
    m_whoisProcess = process;
    process->start(QIODevice::ReadOnly);
}

void HXNetworkToolsViewController::whoisFinished(QProcess *process)
{
    if (process != m_whoisProcess)
        return;
    process->disconnect(this);
    if (m_whoisOutput.size() < kWhoisOutputLimit)
        m_whoisOutput.append(process->readAllStandardOutput().left(kWhoisOutputLimit - m_whoisOutput.size()));
    const QByteArray data = std::exchange(m_whoisOutput, QByteArray());
    if (process->state() == QProcess::NotRunning && m_whoisErrors.size() < kWhoisErrorLimit)
        m_whoisErrors.append(process->readAllStandardError().left(kWhoisErrorLimit - m_whoisErrors.size()));
    const QByteArray errors = std::exchange(m_whoisErrors, QByteArray());
    Device *host = m_hostWithRunningNetworkTool.data();
    m_hostWithRunningNetworkTool.clear();
    m_whoisProcess.clear();
    if (!host || host->isDeleted())
        return;
    if (host->whoIsTask() == process)
        host->setWhoIsTask(nullptr);
    if (!host->isRunningANetworkTool())
        return; // stopped by the user: the result is dropped
    if (!data.isEmpty()) {
        // Registries answer in Latin-1 too: an answer that is not UTF-8 is read as Latin-1.
        // (A sequence cut at the output limit is held back by the decoder, not an error.)
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(data);
        if (decoder.hasError()) {
            hxLog(QStringLiteral("WARNING: #3nnfGj"));
            text = QString::fromLatin1(data);
        }
        // Controls other than line breaks and tabs, and the marks that reorder text, are not shown.
        text = UntrustedText::cleanLines(text);
        const qsizetype range = text.indexOf(QLatin1String("NetRange:"));
        const QString result = range >= 0 ? text.mid(range) : text;
        host->setWhoIsToolResult(result.isEmpty() ? text : result);
    } else {
        // No answer: what the client said instead (it comes from the network, so it is cleaned).
        QStringList lines;
        for (const QByteArray &line : errors.split('\n')) {
            const QString clean = UntrustedText::cleanUtf8(line).trimmed();
            if (!clean.isEmpty() && lines.size() < kWhoisErrorLines)
                lines << clean;
        }
        const bool failed = process->exitStatus() == QProcess::NormalExit && process->error() != QProcess::FailedToStart
            && process->exitCode() != 0;
        const QString heading = failed
            ? hxLocalized("Whois failed (exit status %1).").replace(QLatin1String("%1"), QString::number(process->exitCode()))
            : hxLocalized("Whois gave no answer.");
        const QString text = lines.isEmpty() ? heading : heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
        host->setWhoIsToolResult(text + QLatin1Char('\n'));
        hxLog(QStringLiteral("WARNING: whois for ") + host->ip() + QStringLiteral(": ")
            + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    host->setIsRunningANetworkTool(false);
    updateControls();
}

void HXNetworkToolsViewController::clearWhoIsOutput()
{
    if (Device *host = selectedDevice())
        host->setWhoIsToolResult(QString());
    updateControls();
}

// ---- copying, clearing, opening ---------------------------------------------------------------

void HXNetworkToolsViewController::copyToolResultsToPasteboard()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    QStringList lines;
    switch (selectedTool()) {
    case int(NetworkToolType::Ping): {
        QList<Ping *> pings;
        for (ManagedObject *object : m_pings->clickedOrSelectedObjects())
            if (auto *ping = qobject_cast<Ping *>(object))
                pings << ping;
        if (pings.isEmpty())
            return;
        if (Device *host = pings.first()->host(); host && !host->name().isEmpty())
            lines << host->name() + QLatin1Char(':');
        const QLocale locale;
        for (auto it = pings.crbegin(); it != pings.crend(); ++it) {
            Ping *ping = *it;
            QString line = locale.toString(ping->date().toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ')
                + locale.toString(ping->date().toLocalTime().time(), QLocale::LongFormat) + QLatin1Char(':');
            if (!ping->time().isNull())
                line += QLatin1Char(' ') + formattedTime(ping->time());
            lines << line;
        }
        double min = 0, max = 0, sum = 0;
        int count = 0;
        for (Ping *ping : std::as_const(pings)) {
            const QVariant t = ping->unsingendTime();
            if (t.isNull())
                continue;
            const double v = t.toDouble();
            min = count ? std::min(min, v) : v;
            max = count ? std::max(max, v) : v;
            sum += v;
            ++count;
        }
        if (count > 0) {
            const QString bar = QStringLiteral("|") + QChar(0x00A0);
            lines << hxLocalized("Min:") + QLatin1Char(' ') + formattedTime(min) + QStringLiteral("  ") + bar
                    + hxLocalized("Avg:") + QLatin1Char(' ') + formattedTime(sum / count) + QLatin1Char(' ') + bar
                    + hxLocalized("Max:") + QLatin1Char(' ') + formattedTime(max);
        }
        break;
    }
    case int(NetworkToolType::Traceroute): {
        QList<Hop *> hops;
        for (ManagedObject *object : m_hops->clickedOrSelectedObjects())
            if (auto *hop = qobject_cast<Hop *>(object))
                hops << hop;
        if (hops.isEmpty())
            return;
        if (Device *host = hops.first()->host(); host && !host->name().isEmpty())
            lines << host->name() + QLatin1Char(':');
        const qint64 option = defaults() ? defaults()->integerForKey(kSelectedTracerouteViewOption) : 1;
        for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
            Hop *hop = *it;
            QString address;
            if (option == 0)
                address = hop->ipAddress().toString();
            else if (option == 1)
                address = hop->hostname().toString();
            else
                hxLog(QStringLiteral("WARNING: 34G3zrukP"));
            QString line = QLatin1Char('#') + QString::number(hop->sequenceNumber().toLongLong()) + QLatin1Char(' ')
                + (address.isEmpty() ? QStringLiteral("*") : address) + QLatin1Char(':');
            if (!hop->responseTime().isNull())
                line += QLatin1Char(' ') + formattedTime(hop->responseTime());
            lines << line;
        }
        break;
    }
    case int(NetworkToolType::Portscan): {
        const QList<ManagedObject *> objects = m_ports->clickedOrSelectedObjects();
        auto *response = objects.isEmpty() ? nullptr : qobject_cast<PortResponse *>(objects.first());
        Device *host = selectedDevice();
        if (!response || !response->port() || !host)
            return;
        const QUrl url(response->port()->serviceName() + QStringLiteral("://") + host->ip(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            return;
        auto *mime = new QMimeData;
        mime->setUrls({ url });
        mime->setText(url.toString());
        clipboard->setMimeData(mime);
        return;
    }
    default:
        QApplication::beep();
        return;
    }
    clipboard->setText(lines.join(QLatin1Char('\n')));
}

void HXNetworkToolsViewController::selectAll()
{
    switch (selectedTool()) {
    case int(NetworkToolType::Ping):
        m_pings->setSelectedObjects(m_pings->arrangedObjects());
        break;
    case int(NetworkToolType::Traceroute):
        m_hopsTableView->selectAll();
        break;
    case int(NetworkToolType::Portscan):
        m_portsTableView->selectAll();
        break;
    default:
        m_whoIsOutputTextField->selectAll();
        break;
    }
}

void HXNetworkToolsViewController::cleatPingsList()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    // Per host: everything shown but its newest ping, which keeps its state.
    for (Device *host : selectedDevices()) {
        host->removeObservers();
        host->setIsLogging(false);
        QList<Ping *> shown;
        for (ManagedObject *object : m_pings->arrangedObjects())
            if (auto *ping = qobject_cast<Ping *>(object); ping && ping->host() == host)
                shown << ping;
        Ping *keep = host->lastPing();
        if (shown.size() >= 3 && keep)
            for (Ping *ping : shown.mid(1))
                if (ping != keep)
                    context->deleteObject(ping);
        host->setIsLogging(true);
        host->addObservers();
    }
    m_returnedPings.clear();
    refreshContent();
}

void HXNetworkToolsViewController::cleatPortList()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    for (Device *host : selectedDevices()) {
        const bool logging = host->isLogging();
        host->setIsLogging(false);
        for (Port *port : host->ports())
            host->removeFromMany(QStringLiteral("ports"), port);
        host->setIsLogging(logging);
    }
    for (ManagedObject *response : m_ports->arrangedObjects())
        context->deleteObject(response);
    refreshContent();
}

void HXNetworkToolsViewController::clearTrecerouteList()
{
    ManagedObjectContext *context = managedObjectContext();
    Device *host = selectedDevice();
    if (!context || !host)
        return;
    for (Hop *hop : host->hops())
        context->deleteObject(hop);
    refreshContent();
}

void HXNetworkToolsViewController::preparePortsMenu()
{
    auto *response = qobject_cast<PortResponse *>(m_ports->clickedObject());
    if (!response)
        response = qobject_cast<PortResponse *>(m_ports->selectedObject());
    Port *port = response ? response->port() : nullptr;
    const QVariant name = port ? port->defaultApplicationName() : QVariant();
    const QIcon icon = port ? port->defaultApplicationIcon() : QIcon();
    if (!name.isNull() && !name.toString().isEmpty() && !icon.isNull()) {
        m_openInDefaultApplicationMenuItem->setEnabled(true);
        m_openInDefaultApplicationMenuItem->setIcon(icon);
        m_openInDefaultApplicationMenuItem->setText(
            hxLocalized("Open in %@").replace(QLatin1String("%@"), name.toString()));
    } else {
        m_openInDefaultApplicationMenuItem->setIcon(QIcon());
        m_openInDefaultApplicationMenuItem->setText(hxLocalized("Open in default application"));
    }
}

void HXNetworkToolsViewController::openServiceInDefaultApplication()
{
    const QList<ManagedObject *> objects = m_ports->clickedOrSelectedObjects();
    auto *response = objects.isEmpty() ? nullptr : qobject_cast<PortResponse *>(objects.first());
    Port *port = response ? response->port() : nullptr;
    if (!port)
        return;
    QList<Device *> hosts;
    for (Device *host : selectedDevices())
        if (host->ports().contains(port))
            hosts << host;
    if (services().connectVia)
        services().connectVia(hosts, port->serviceName());
}

void HXNetworkToolsViewController::openInModelLookupApplication()
{
    const QList<Device *> hosts = selectedDevices();
    if (!hosts.isEmpty() && services().openInModelLookupApplication)
        services().openInModelLookupApplication(hosts);
}

// ---- chart export -----------------------------------------------------------------------------

void HXNetworkToolsViewController::exportPingImage()
{
    FilePanelRequest request;
    request.title = hxLocalized("Save Ping Chart as Image");
    request.proposedName = QStringLiteral("Ping.jpg");
    request.suffix = QStringLiteral("jpg");
    request.prompt = hxLocalized("Save");
    request.parent = window();
    QPointer<HXNetworkToolsViewController> self(this);
    const QString file = FilePanel::run(request);
    if (self && !file.isEmpty())
        exportPingChart(file);
}

bool HXNetworkToolsViewController::exportPingChart(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QImage image = m_pingChartView->snapshotImage();
    if (image.isNull())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", 80)) {
        hxLog(QStringLiteral("ERRROR: #3fniepos -") + file.errorString());
        return false;
    }
    return true;
}
