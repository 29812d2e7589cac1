#include "HXPropertiesViewController.h"

#include "HXInspectorViewController.h"
#include "HXLogTableModel.h"
#include "HXLogTableView.h"
#include "HXModelIDInfoViewController.h"
#include "HXSettingsViewController.h"
#include "InspectorSupport.h"
#include "LogLineCache.h"
#include "LogTextCopy.h"
#include "model/EditsUnderWay.h"
#include "model/entities/HostLogDeletion.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/hostlist/HXServicesViewController.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/HXFittingScrollArea.h"
#include "ui/widgets/HXLinkLabel.h"
#include "ui/widgets/HXSegmentedButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSelectedInfosSettingsTab = QStringLiteral("SelectedInfosSettingsTab");
const QString kIsShowingScansLog = QStringLiteral("IsShowingScansLog");
const QString kIsShowingHostNotes = QStringLiteral("IsShowingHostNotes");
const QString kSelectedInspectorTab = QStringLiteral("selectedInspectorTab");
constexpr int kNotesHeight = 44;

QString tr(const char *text)
{
    return QApplication::translate("Properties", text);
}

struct FieldInfo
{
    const char *title;
    const char *key;
};

const FieldInfo kFields[HXPropertiesViewController::FieldCount] = {
    { "Name:", "nameTextField" },
    { "IPv4:", "ipTextField" },
    { "MAC:", "macTextField" },
    { "Vendor:", "vendorTextField" },
    { "Type:", "typeTextField" },
    { "Model:", "modelTextField" },
    { "Status:", "statusTextField" },
    { "DNS:", "dnsTextField" },
    { "IPv6:", "ipv6TextField" },
    { "mDNS:", "mdnsTextField" },
    { "NetBIOS:", "netbiosTextField" },
    { "Scan:", "hostScanTextField" },
    { "SSH user:", "sshUserTextField" },
    { "Telnet user:", "telnetUserTextField" },
};

const FieldInfo kScanFields[HXPropertiesViewController::ScanFieldCount] = {
    { "Name:", "scanNameTextField" },
    { "Type:", "scanTypeTextField" },
    { "Range:", "scanRangeTextField" },
    { "Hosts:", "scanHostsTextField" },
};

QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setTextFormat(Qt::PlainText);
    // One line per value (lists keep their line breaks); a long one is cut, not wrapped.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(60);
    return label;
}

QToolButton *smallButton(QWidget *parent, const QString &icon, const QString &tip, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(hxicons::themeIcon(icon));
    button->setToolTip(tip);
    button->setIconSize(QSize(16, 16));
    return button;
}

QWidget *withButton(QLabel *label, QToolButton *button)
{
    auto *box = new QWidget(label->parentWidget());
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(label, 1);
    row->addWidget(button, 0, Qt::AlignTop);
    return box;
}

QString joinedNames(const QStringList &names)
{
    return names.join(QStringLiteral("\n"));
}

// The value over the selected hosts: the shared one, or a placeholder.
QString shownValue(const QList<Device *> &hosts, const std::function<QString(Device *)> &read, bool *placeholder)
{
    *placeholder = true;
    if (hosts.isEmpty())
        return tr("No Selection");
    const QString first = read(hosts.first());
    for (int i = 1; i < hosts.size(); ++i)
        if (read(hosts.at(i)) != first)
            return tr("Multiple Values");
    if (first.isEmpty())
        return QStringLiteral("–");
    *placeholder = false;
    return first;
}


} // namespace

// The controls outlive this object's own destructor by a moment (QWidget deletes them);
// their last signals (focus leaving, editing finished) must not reach it.
HXPropertiesViewController::~HXPropertiesViewController()
{
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
}

HXPropertiesViewController::HXPropertiesViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXPropertiesViewController"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    auto *segments = HXSegmentedButton::makeRow({ tr("Host"), tr("Scan") }, kSelectedInfosSettingsTab, this);
    outer->addWidget(segments, 0, Qt::AlignHCenter);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);

    // ---- host page ---------------------------------------------------------------------
    auto *hostPage = new QWidget(m_pages);
    auto *hostLayout = new QVBoxLayout(hostPage);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The facts take their natural height; the log below takes what is left.
    auto *scroll = new HXFittingScrollArea(hostPage);
    scroll->setObjectName(QStringLiteral("hostFactsScrollArea"));
    auto *facts = new QWidget(scroll);
    auto *form = new QFormLayout(facts);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    for (int f = 0; f < FieldCount; ++f) {
        m_fields[f] = valueLabel(facts, kFields[f].key);
        QWidget *value = m_fields[f];
        if (f == Model) {
            m_modelInfoButton = smallButton(facts, QStringLiteral("document-properties"), tr("Model information"), "modelInfoButton");
            connect(m_modelInfoButton, &QToolButton::clicked, this, [this] { showModelInfo(m_modelInfoButton); });
            value = withButton(m_fields[f], m_modelInfoButton);
        } else if (f == Status) {
            auto *help = smallButton(facts, QStringLiteral("help-contents"), tr("Status help"), "statusHelpButton");
            connect(help, &QToolButton::clicked, this, [this, help] { showHelp(help, statusHelpTexts()); });
            value = withButton(m_fields[f], help);
        } else if (f == SSHUser) {
            auto *edit = smallButton(facts, QStringLiteral("document-edit"), tr("Edit SSH settings"), "sshSettingsButton");
            connect(edit, &QToolButton::clicked, this, &HXPropertiesViewController::showSSHUserSettings);
            value = withButton(m_fields[f], edit);
        } else if (f == TelnetUser) {
            auto *edit = smallButton(facts, QStringLiteral("document-edit"), tr("Edit Telnet settings"), "telnetSettingsButton");
            connect(edit, &QToolButton::clicked, this, &HXPropertiesViewController::showTelnetUserSettings);
            value = withButton(m_fields[f], edit);
        } else if (f == HostScan) {
            auto *reveal = smallButton(facts, QStringLiteral("go-jump"), tr("Select this scan in the sidebar"), "selectScanButton");
            connect(reveal, &QToolButton::clicked, this, &HXPropertiesViewController::selectScanOfSelectedHost);
            value = withButton(m_fields[f], reveal);
        }
        auto *title = new QLabel(tr(kFields[f].title), facts);
        title->setForegroundRole(QPalette::PlaceholderText);
        form->addRow(title, value);
    }
    m_serviceListTextField = new HXLinkLabel(facts);
    m_serviceListTextField->setObjectName(QStringLiteral("serviceListTextField"));
    m_serviceListTextField->setMinimumWidth(60);
    m_serviceListTextField->setOpenExternalLinks(true);
    m_serviceListTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_serviceListTextField->setWordWrap(true);
    auto *servicesTitle = new QLabel(tr("Services:"), facts);
    servicesTitle->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(servicesTitle, m_serviceListTextField);

    // Links to the service selected in the services overview.
    m_servicesURLsTextField = new QLabel(tr("Open:"), facts);
    m_servicesURLsTextField->setObjectName(QStringLiteral("servicesURLsTextField"));
    m_servicesURLsTextField->setForegroundRole(QPalette::PlaceholderText);
    m_linksBox = new QWidget(facts);
    auto *links = new QVBoxLayout(m_linksBox);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(2);
    const auto linkLabel = [&](const QString &name) {
        auto *label = new HXLinkLabel(m_linksBox);
        label->setObjectName(name);
        label->setOpenExternalLinks(true);
        label->hide();
        links->addWidget(label);
        return label;
    };
    m_ipURLTextField = linkLabel(QStringLiteral("ipURLTextField"));
    for (int i = 0; i < LinkFieldsPerKind; ++i)
        m_domainURLTextFields[i] = linkLabel(QStringLiteral("domain%1URLTextField").arg(i + 1));
    for (int i = 0; i < LinkFieldsPerKind; ++i)
        m_ipv6URLTextFields[i] = linkLabel(QStringLiteral("ipv6%1URLTextField").arg(i + 1));
    m_mdnsURLTextField = linkLabel(QStringLiteral("mdnsURLTextField"));
    form->addRow(m_servicesURLsTextField, m_linksBox);
    m_servicesURLsTextField->hide();
    m_linksBox->hide();
    scroll->setWidget(facts);
    hostLayout->addWidget(scroll);

    // Notes.
    m_notesButton = new QToolButton(hostPage);
    m_notesButton->setObjectName(QStringLiteral("notesButton"));
    m_notesButton->setText(tr("Notes"));
    m_notesButton->setCheckable(true);
    m_notesButton->setAutoRaise(true);
    m_notesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_notesButton->setArrowType(Qt::RightArrow);
    connect(m_notesButton, &QToolButton::toggled, this, [this](bool on) {
        if (defaults() && defaults()->boolForKey(kIsShowingHostNotes) != on)
            defaults()->setBool(on, kIsShowingHostNotes);
    });
    hostLayout->addWidget(m_notesButton, 0, Qt::AlignLeft);
    m_notesTextView = new QPlainTextEdit(hostPage);
    m_notesTextView->setObjectName(QStringLiteral("notesTextView"));
    m_notesTextView->setPlaceholderText(tr("Notes on this host"));
    m_notesTextView->setMaximumHeight(0);
    m_notesTextView->setFocusPolicy(Qt::NoFocus); // no Tab stop while closed
    m_notesTextView->setTabChangesFocus(true);
    hostLayout->addWidget(m_notesTextView);
    m_notesTimer = new QTimer(this);
    m_notesTimer->setSingleShot(true);
    m_notesTimer->setInterval(400);
    connect(m_notesTimer, &QTimer::timeout, this, &HXPropertiesViewController::writeNotes);
    connect(m_notesTextView, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_fillingNotes)
            m_notesTimer->start();
    });
    // Typing that ends goes to its hosts at once: a refresh after the focus has left shows the
    // hosts' notes again.
    m_notesTextView->installEventFilter(this);

    m_hostLogModel = new HXLogTableModel(false, this);
    // A line of another day shows its time below its date, so the message keeps the room.
    m_hostLogModel->setTimeBelowDate(true);
    m_hostLogTableView = makeLogTable(m_hostLogModel, QStringLiteral("hostLogTableView"));
    auto *logTitle = new QLabel(tr("Log"), hostPage);
    logTitle->setForegroundRole(QPalette::PlaceholderText);
    hostLayout->addWidget(logTitle);
    m_hostLogTableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_hostLogTableView->setMinimumHeight(6 * m_hostLogTableView->fontMetrics().height());
    hostLayout->addWidget(m_hostLogTableView, 1);
    m_pages->addWidget(hostPage);
    // Notes being typed hold their hosts until they are written.
    EditsUnderWay::add(this, [this, hostPage] {
        QList<ManagedObject *> held;
        if (inspector::isTypingIn(hostPage) || m_notesTimer->isActive())
            for (Device *host : selectedHosts())
                held << host;
        return held;
    });

    // ---- scan page ---------------------------------------------------------------------
    auto *scanPage = new QWidget(m_pages);
    auto *scanLayout = new QVBoxLayout(scanPage);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    auto *scanForm = new QFormLayout;
    scanForm->setLabelAlignment(Qt::AlignRight);
    scanForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    scanForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    for (int f = 0; f < ScanFieldCount; ++f) {
        m_scanFields[f] = valueLabel(scanPage, kScanFields[f].key);
        QWidget *value = m_scanFields[f];
        if (f == ScanName) {
            auto *edit = smallButton(scanPage, QStringLiteral("document-edit"), tr("Edit scan settings"), "scanSettingsButton");
            connect(edit, &QToolButton::clicked, this, &HXPropertiesViewController::showScanSettings);
            value = withButton(m_scanFields[f], edit);
        } else if (f == ScanType) {
            auto *help = smallButton(scanPage, QStringLiteral("help-contents"), tr("About this kind of scan"), "scanTypeHelpButton");
            connect(help, &QToolButton::clicked, this, [this, help] { showHelp(help, scanTypeHelpTexts()); });
            value = withButton(m_scanFields[f], help);
        }
        auto *title = new QLabel(tr(kScanFields[f].title), scanPage);
        title->setForegroundRole(QPalette::PlaceholderText);
        scanForm->addRow(title, value);
    }
    scanLayout->addLayout(scanForm);
    auto *showScanLog = new QCheckBox(tr("Show Scan Log"), scanPage);
    showScanLog->setObjectName(QStringLiteral("showScanLogButton"));
    connect(showScanLog, &QCheckBox::toggled, this, [this](bool on) {
        if (defaults() && defaults()->boolForKey(kIsShowingScansLog) != on)
            defaults()->setBool(on, kIsShowingScansLog);
        m_scanLogBox->setVisible(on);
        if (on)
            updateScanLogs();
    });
    scanLayout->addWidget(showScanLog);
    m_scanLogBox = new QWidget(scanPage);
    auto *scanLogLayout = new QVBoxLayout(m_scanLogBox);
    scanLogLayout->setContentsMargins(0, 0, 0, 0);
    m_scanLogModel = new HXLogTableModel(true, this);
    m_scanLogModel->setTimeBelowDate(true);
    m_scanLogsTableView = makeLogTable(m_scanLogModel, QStringLiteral("scanLogsTableView"));
    scanLogLayout->addWidget(m_scanLogsTableView);
    m_scanLogBox->hide();
    scanLayout->addWidget(m_scanLogBox, 1);
    scanLayout->addStretch(0);
    m_pages->addWidget(scanPage);

    // Log commands; Ctrl+C and Delete act on the table that has the focus.
    for (QTableView *table : { m_hostLogTableView, m_scanLogsTableView }) {
        auto *copyAction = new QAction(tr("Copy"), table);
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setShortcutContext(Qt::WidgetShortcut);
        connect(copyAction, &QAction::triggered, this, [this] {
            m_clickedLogRow = -1;
            copy();
        });
        auto *deleteAction = new QAction(tr("Delete"), table);
        deleteAction->setShortcuts({ QKeySequence::Delete, QKeySequence(Qt::Key_Backspace) });
        deleteAction->setShortcutContext(Qt::WidgetShortcut);
        connect(deleteAction, &QAction::triggered, this, [this] {
            m_clickedLogRow = -1;
            deleteSelectedLogs();
        });
        table->addAction(copyAction);
        table->addAction(deleteAction);
    }
}

QTableView *HXPropertiesViewController::makeLogTable(HXLogTableModel *model, const QString &name)
{
    auto *table = new HXLogTableView(model, this);
    table->setObjectName(name);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table (the arrow keys move in it).
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setMinimumHeight(80);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
        [this, table](const QPoint &position) { showLogMenu(table, position); });
    connect(table, &HXLogTableView::selectedAll, this, [this, table, model] { selectAllComing(table, model); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, table, model] { selectAllAgain(table, model); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, model] {
        if (!m_selectingRows)
            if (std::optional<LogSource> &source = sourceOf(model))
                source->selectingAll = false;
    });
    connect(model, &HXLogTableModel::comingLinesShown, this, [this, model] { followLinesIn(model); });
    return table;
}

std::optional<QUrl> HXPropertiesViewController::linkURL(const QString &service, const QString &address)
{
    return inspector::serviceLink(service, address);
}

QString HXPropertiesViewController::linkString(const QString &service, const QString &address)
{
    const std::optional<QUrl> url = linkURL(service, address);
    if (!url)
        return (service + QStringLiteral("://") + address).toHtmlEscaped();
    const QString text = url->toDisplayString();
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

QList<Device *> HXPropertiesViewController::selectedHosts() const
{
    HXArrayController *controller = hostsArrayController();
    return controller ? inspector::hostsOf(controller->selectedObjects()) : QList<Device *>();
}

QList<Log *> HXPropertiesViewController::hostLogs() const
{
    return m_hostLogModel->logs();
}

QList<Log *> HXPropertiesViewController::scanLogs() const
{
    return m_scanLogModel->logs();
}

void HXPropertiesViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::PropertiesViewController, this);
    // A log the disk could not read is read again once it reads.
    connect(StoreReads::instance(), &StoreReads::failingChanged, this, [this](bool failing) {
        bool again = false;
        for (std::optional<LogSource> *source : { &m_hostLogSource, &m_scanLogSource })
            if (!failing && *source && (*source)->unread) {
                source->reset();
                again = true;
            }
        if (again)
            updateLogsIfNeeded();
    });
    if (UserDefaults *d = defaults()) {
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedInfosSettingsTab) {
                m_pages->setCurrentIndex(defaults()->integerForKey(key) == 0 ? 0 : 1);
                updateLogsIfNeeded();
                refreshScan();
            } else if (key == kIsShowingHostNotes) {
                updateNotesVisability(nullptr);
            } else if (key == kIsShowingScansLog) {
                if (auto *box = findChild<QCheckBox *>(QStringLiteral("showScanLogButton")))
                    box->setChecked(defaults()->boolForKey(key));
            }
        });
        m_pages->setCurrentIndex(d->integerForKey(kSelectedInfosSettingsTab) == 0 ? 0 : 1);
        if (auto *box = findChild<QCheckBox *>(QStringLiteral("showScanLogButton")))
            box->setChecked(d->boolForKey(kIsShowingScansLog));
    }
    updateNotesVisability(this);
}

void HXPropertiesViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    if (observersHaveBeenAdded)
        return;
    observersHaveBeenAdded = true;
    if (HXArrayController *hosts = hostsArrayController()) {
        m_observers << connect(hosts, &HXArrayController::selectionChanged, this, [this] {
            updateURLTextFields();
            refresh();
            updateLogsIfNeeded();
        });
        m_observers << connect(hosts, &HXArrayController::arrangedObjectsChanged, this, [this] {
            refresh();
            updateLogsIfNeeded();
        });
    }
    if (HXTreeController *tree = scansTreeController())
        m_observers << connect(tree, &HXTreeController::selectionChanged, this, [this] {
            refreshScan();
            updateURLTextFields();
            updateLogsIfNeeded();
        });
    if (auto *services = HXViewControllerManager::sharedInstance()->slotAs<HXServicesViewController>(
            HXViewControllerManager::ServicesViewController))
        if (HXArrayController *ports = services->servicesArrayController())
            m_observers << connect(ports, &HXArrayController::selectionChanged, this,
                &HXPropertiesViewController::updateURLTextFields);
    if (ManagedObjectContext *context = managedObjectContext()) {
        m_observers << connect(context, &ManagedObjectContext::objectsDidChange, this,
            &HXPropertiesViewController::followLogChanges);
        m_observers << connect(context, &ManagedObjectContext::changesMerged, this,
            &HXPropertiesViewController::followMergedLines);
    }
    updateURLTextFields();
    refresh();
    refreshScan();
    updateLogsIfNeeded();
}

void HXPropertiesViewController::viewDidDisappear()
{
    if (observersHaveBeenAdded) {
        observersHaveBeenAdded = false;
        for (const QMetaObject::Connection &c : std::as_const(m_observers))
            disconnect(c);
        m_observers.clear();
        followSelectedHosts({});
        // Unobserved, the logs are read afresh when the pane shows again.
        m_hostLogSource.reset();
        m_scanLogSource.reset();
    }
    HXViewController::viewDidDisappear();
}

void HXPropertiesViewController::followSelectedHosts(const QList<Device *> &hosts)
{
    for (const QMetaObject::Connection &c : std::as_const(m_hostObservers))
        disconnect(c);
    m_hostObservers.clear();
    // Changes of a host arrive in bursts; one refresh per event-loop pass.
    for (Device *host : hosts)
        m_hostObservers << connect(host, &ManagedObject::valueChanged, this, [this] {
            if (m_refreshPending)
                return;
            m_refreshPending = true;
            QTimer::singleShot(0, this, [this] {
                m_refreshPending = false;
                refresh();
            });
        });
}

void HXPropertiesViewController::refresh()
{
    const QList<Device *> hosts = selectedHosts();
    followSelectedHosts(hosts);
    const QString placeholderStyle
        = QStringLiteral("color: %1;").arg(palette().color(QPalette::PlaceholderText).name());
    const auto show = [&](Field f, const std::function<QString(Device *)> &read) {
        bool placeholder = false;
        const QString value = shownValue(hosts, read, &placeholder);
        m_fields[f]->setText(value);
        m_fields[f]->setToolTip(placeholder ? QString() : value);
        m_fields[f]->setStyleSheet(placeholder ? placeholderStyle : QString());
    };
    show(Name, [](Device *h) { return h->name(); });
    show(IP, [](Device *h) { return h->ip(); });
    show(MAC, [](Device *h) { return h->macFormatted(); });
    show(Vendor, [](Device *h) { return h->vendor(); });
    show(Type, [](Device *h) { return h->type(); });
    show(Model, [](Device *h) {
        const std::optional<Device::ModelIDInfo> info = h->modelIDInfos();
        const QString model = info ? info->value(QStringLiteral("model")) : QString();
        return model.isEmpty() ? h->modelID() : model;
    });
    show(Status, [](Device *h) { return h->localizedStatusText(); });
    show(DNSNames, [](Device *h) {
        QStringList names;
        for (DNS *dns : h->dnsNames())
            if (!dns->name().isNull())
                names << dns->name().toString();
        names.sort();
        return joinedNames(names);
    });
    show(IPv6Addresses, [](Device *h) {
        QStringList names;
        for (IPv6 *address : h->ipv6Addresses())
            if (!address->address().isNull())
                names << address->address().toString();
        names.sort();
        return joinedNames(names);
    });
    show(MDNSName, [](Device *h) { return h->bonjourName(); });
    show(NetBIOSName, [](Device *h) {
        const QString name = h->netbiosName();
        const QString domain = h->netBiosDomain();
        return domain.isEmpty() || name.isEmpty() ? name : domain + QLatin1Char('\\') + name;
    });
    show(HostScan, [](Device *h) {
        const Scan *scan = h->scan();
        return scan ? scan->name().value_or(QString()) : QString();
    });
    show(SSHUser, [](Device *h) { return h->sshUsername(); });
    show(TelnetUser, [](Device *h) { return h->value(QStringLiteral("telnetUsername")).toString(); });
    m_modelInfoButton->setEnabled(hosts.size() == 1 && !hosts.first()->modelID().isEmpty());

    // The service list of the one selected host; empty otherwise.
    m_serviceListTextField->setText(hosts.size() == 1 ? hosts.first()->portListAttributedString() : QString());

    // Notes: the shared comment; left alone while the user types.
    if (!m_notesTextView->hasFocus()) {
        bool placeholder = false;
        const QString notes = shownValue(hosts, [](Device *h) { return h->comment(); }, &placeholder);
        m_fillingNotes = true;
        m_notesTextView->setPlainText(placeholder ? QString() : notes);
        m_notesTextView->setPlaceholderText(
            hosts.size() > 1 && placeholder && notes == tr("Multiple Values") ? notes : tr("Notes on this host"));
        m_fillingNotes = false;
    }
    m_notesTextView->setReadOnly(hosts.isEmpty());
}

bool HXPropertiesViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_notesTextView && event->type() == QEvent::FocusOut && m_notesTimer->isActive())
        writeNotes();
    return HXViewController::eventFilter(watched, event);
}

void HXPropertiesViewController::writeNotes()
{
    m_notesTimer->stop();
    const QString text = m_notesTextView->toPlainText();
    for (Device *host : selectedHosts())
        if (host->comment() != text)
            host->setComment(text.isEmpty() ? QString() : text);
    m_notesTextView->document()->setModified(false);
}

void HXPropertiesViewController::refreshScan()
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan) {
        for (QLabel *label : m_scanFields)
            label->setText(tr("No Selection"));
        return;
    }
    m_scanFields[ScanName]->setText(scan->name().value_or(QString()));
    m_scanFields[ScanType]->setText(scan->typeName());
    const QString from = scan->IPFrom().toString(), to = scan->IPTo().toString();
    m_scanFields[ScanRange]->setText(
        from.isEmpty() && to.isEmpty() ? QStringLiteral("–") : from + QStringLiteral(" – ") + to);
    m_scanFields[ScanHosts]->setText(
        scan->canContainHosts() || scan->isFolderScan() ? QString::number(scan->totalDevices()) : QStringLiteral("–"));
}

// ---- service links -------------------------------------------------------------------------

void HXPropertiesViewController::updateURLTextFields()
{
    const auto hideAll = [this] {
        m_ipURLTextField->hide();
        m_mdnsURLTextField->hide();
        for (int i = 0; i < LinkFieldsPerKind; ++i) {
            m_domainURLTextFields[i]->hide();
            m_ipv6URLTextFields[i]->hide();
        }
        m_servicesURLsTextField->hide();
        m_linksBox->hide();
    };
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    auto *services = HXViewControllerManager::sharedInstance()->slotAs<HXServicesViewController>(
        HXViewControllerManager::ServicesViewController);
    HXArrayController *ports = services ? services->servicesArrayController() : nullptr;
    auto *port = ports ? qobject_cast<Port *>(ports->selectedObject()) : nullptr;
    HXArrayController *hosts = hostsArrayController();
    auto *host = hosts ? qobject_cast<Device *>(hosts->selectedObject()) : nullptr;
    if (!scan || scan->type() != ScanType::Services || !port || !host || host->isDeleted()) {
        hideAll();
        return;
    }
    const QString service = port->serviceName();
    const auto fill = [&](QLabel *label, const QString &address) {
        label->setText(linkString(service, address));
        label->show();
    };
    fill(m_ipURLTextField, host->ip());

    // The short form of mDNS names has spaces for hyphens; such a name is no host name.
    const QString mdns = host->bonjourName();
    if (!mdns.isEmpty() && !mdns.contains(QLatin1Char(' ')))
        fill(m_mdnsURLTextField, mdns);
    else
        m_mdnsURLTextField->hide();

    for (int i = 0; i < LinkFieldsPerKind; ++i) {
        m_domainURLTextFields[i]->hide();
        m_ipv6URLTextFields[i]->hide();
    }
    const QList<DNS *> names = host->dnsNames();
    for (int i = 0; i < names.size(); ++i) {
        if (i >= LinkFieldsPerKind) {
            QStringList all;
            for (DNS *dns : names)
                all << dns->name().toString();
            hxLog(QStringLiteral("WARNING '3IUHF§W (%1)").arg(all.join(QStringLiteral(", "))));
            continue;
        }
        if (!names.at(i)->name().isNull())
            fill(m_domainURLTextFields[i], names.at(i)->name().toString());
    }
    const QList<IPv6 *> addresses = host->ipv6Addresses();
    for (int i = 0; i < addresses.size(); ++i) {
        if (i >= LinkFieldsPerKind) {
            QStringList all;
            for (IPv6 *address : addresses)
                all << address->address().toString();
            hxLog(QStringLiteral("WARNING '3IafsF§W (%1)").arg(all.join(QStringLiteral(", "))));
            continue;
        }
        if (!addresses.at(i)->address().isNull())
            fill(m_ipv6URLTextFields[i], addresses.at(i)->address().toString());
    }
    m_servicesURLsTextField->show();
    m_linksBox->show();
}

// ---- logs ----------------------------------------------------------------------------------

void HXPropertiesViewController::updateLogsIfNeeded()
{
    UserDefaults *d = defaults();
    if (!d)
        return;
    if (d->integerForKey(kSelectedInfosSettingsTab) == 0)
        updateHostLogs();
    else if (d->boolForKey(kIsShowingScansLog))
        updateScanLogs();
}

LogLineCache *HXPropertiesViewController::logLineCache()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!m_logLines || m_logLines->context() != context) {
        delete m_logLines;
        m_logLines = new LogLineCache(context, this);
        // Queued: what was read is taken in one event-loop pass, added to the logs in the next.
        connect(m_logLines, &LogLineCache::linesRead, this, [this] { addLinesRead(); }, Qt::QueuedConnection);
    }
    return m_logLines;
}

// A long log shows its newest lines first; the older ones go in below them as they come (in
// passes, when many), so the rows shown, the scroll position and the selection stay.
void HXPropertiesViewController::addLinesRead()
{
    const auto add = [&](std::optional<LogSource> &source, HXLogTableModel *model) {
        if (!source || source->whole)
            return;
        LogLineCache *cache = logLineCache();
        bool unread = false;
        const HXLogTableModel::Lines lines = cache->lines(QList<Device *>(source->hosts.cbegin(), source->hosts.cend()),
            LogLineCache::Want::Known, &source->whole, &unread);
        source->unread = source->unread || unread;
        model->addLines(lines);
        showReadable(model);
        followLinesIn(model);
    };
    add(m_hostLogSource, m_hostLogModel);
    add(m_scanLogSource, m_scanLogModel);
}

std::optional<HXPropertiesViewController::LogSource> &HXPropertiesViewController::sourceOf(HXLogTableModel *model)
{
    return model == m_scanLogModel ? m_scanLogSource : m_hostLogSource;
}

bool HXPropertiesViewController::linesComing(HXLogTableModel *model)
{
    const std::optional<LogSource> &source = sourceOf(model);
    return source && (!source->whole || model->hasComingLines());
}

// Nothing waits for the lines on this thread: the read goes on where it runs, and the rows
// join the selection as they come.
void HXPropertiesViewController::selectAllComing(QTableView *table, HXLogTableModel *model)
{
    if (linesComing(model))
        sourceOf(model)->selectingAll = true;
    selectAllAgain(table, model);
}

void HXPropertiesViewController::selectAllAgain(QTableView *table, HXLogTableModel *model)
{
    const std::optional<LogSource> &source = sourceOf(model);
    const int rows = model->rowCount();
    if (!source || !source->selectingAll || rows == 0)
        return;
    // One range of every row, however many passes brought them.
    const QItemSelection all(model->index(0, 0), model->index(rows - 1, model->columnCount() - 1));
    m_selectingRows = true;
    table->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
    m_selectingRows = false;
}

void HXPropertiesViewController::followLinesIn(HXLogTableModel *model)
{
    if (linesComing(model))
        return;
    if (std::optional<LogSource> &source = sourceOf(model))
        source->selectingAll = false;
    if (m_copy && m_copy->model() == model)
        m_copy->restIn();
}

void HXPropertiesViewController::updateHostLogs()
{
    const QList<Device *> hosts = selectedHosts();
    LogSource source;
    source.hosts = QSet<Device *>(hosts.cbegin(), hosts.cend());
    // The log shown is the log of these hosts, kept current line by line: nothing to read.
    if (m_hostLogSource && m_hostLogSource->hosts == source.hosts)
        return;
    LogLineCache *cache = logLineCache();
    const HXLogTableModel::Lines lines
        = cache->lines(hosts, LogLineCache::Want::Newest, &source.whole, &source.unread);
    m_hostLogSource = std::move(source);
    m_hostLogModel->setLines(cache->context(), lines);
    showReadable(m_hostLogModel);
}

void HXPropertiesViewController::updateScanLogs()
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan || !scan->canContainHosts())
        return;
    if (m_scanLogSource && m_scanLogSource->scan == scan)
        return;
    // The lines of the scan's own hosts, read for all hosts at once.
    LogSource source;
    source.forScan = true;
    source.scan = scan;
    QList<Device *> hosts;
    for (Device *host : scan->devices())
        if (!host->isDeleted()) {
            hosts << host;
            source.hosts.insert(host);
        }
    LogLineCache *cache = logLineCache();
    const HXLogTableModel::Lines lines
        = cache->lines(hosts, LogLineCache::Want::Newest, &source.whole, &source.unread);
    m_scanLogSource = std::move(source);
    m_scanLogModel->setLines(cache->context(), lines);
    showReadable(m_scanLogModel);
}

void HXPropertiesViewController::showReadable(HXLogTableModel *model)
{
    const std::optional<LogSource> &source = sourceOf(model);
    auto *table = static_cast<HXLogTableView *>(model == m_scanLogModel ? m_scanLogsTableView : m_hostLogTableView);
    table->setEmptyText(source && source->unread ? tr("The disk could not read this log.") : QString());
}

// The shown logs follow their lines: a new line of a shown host is added where its date puts
// it, a deleted one leaves, and a host that joins or leaves the shown scan brings or takes its
// lines. Anything else costs the logs nothing.
void HXPropertiesViewController::followLogChanges(const QSet<ManagedObject *> &inserted,
    const QSet<ManagedObject *> &updated, const QSet<ManagedObject *> &deleted)
{
    if (!m_hostLogSource && !m_scanLogSource)
        return;
    QSet<Log *> gone;
    QList<Log *> changed;
    QList<Device *> hosts;
    for (const QSet<ManagedObject *> *objects : { &inserted, &updated })
        for (ManagedObject *object : *objects) {
            if (auto *log = qobject_cast<Log *>(object))
                changed << log;
            else if (auto *host = qobject_cast<Device *>(object))
                hosts << host;
        }
    for (ManagedObject *object : deleted) {
        if (auto *log = qobject_cast<Log *>(object))
            gone.insert(log);
        else if (auto *host = qobject_cast<Device *>(object))
            hosts << host;
    }
    if (changed.isEmpty() && gone.isEmpty() && hosts.isEmpty())
        return;

    const auto follow = [&](std::optional<LogSource> &source, HXLogTableModel *model) {
        if (!source)
            return;
        if (source->forScan && (!source->scan || source->scan->isDeleted())) {
            source.reset(); // the scan is gone: the next update reads the log of the selected one
            return;
        }
        QSet<Log *> leaving = gone;
        QSet<Device *> hostsLeaving;
        QList<Log *> coming;
        QList<Log *> shownChanged;
        for (Device *host : std::as_const(hosts)) {
            const bool member = source->hosts.contains(host);
            if (!source->forScan) {
                // A deleted host leaves the selection; the selection's change reads the log.
                if (member && host->isDeleted())
                    source->hosts.remove(host);
                continue;
            }
            const bool belongs = !host->isDeleted() && host->scan() == source->scan;
            if (belongs && !member) {
                source->hosts.insert(host);
                coming += host->logs();
            } else if (!belongs && member) {
                source->hosts.remove(host);
                hostsLeaving.insert(host);
            }
        }
        for (Log *log : std::as_const(changed)) {
            const bool belongs = !log->isDeleted() && source->hosts.contains(log->host());
            if (belongs && model->contains(log))
                shownChanged << log;
            else if (belongs)
                coming << log;
            else if (model->mightContain(log->objectID().row))
                leaving.insert(log);
        }
        if (!hostsLeaving.isEmpty())
            model->removeLinesOf(hostsLeaving);
        // The model skips lines it does not hold (and those it has not looked at yet later).
        if (!leaving.isEmpty())
            model->removeLogs(leaving);
        if (!shownChanged.isEmpty())
            model->refreshLogs(shownChanged);
        coming.removeIf([model](Log *log) { return log->isDeleted() || model->contains(log); });
        if (!coming.isEmpty())
            model->insertLogs(coming);
    };
    follow(m_hostLogSource, m_hostLogModel);
    follow(m_scanLogSource, m_scanLogModel);
}

// Lines shown as values that another context's save deleted or changed: the context has no
// objects of them to announce. A changed one is shown again from its object.
void HXPropertiesViewController::followMergedLines(const ChangeSet &changes)
{
    QSet<qint64> gone;
    QSet<qint64> changed;
    for (const ObjectID &id : changes.deleted)
        if (id.entity == Log::entityName())
            gone.insert(id.row);
    for (const ObjectID &id : changes.updated)
        if (id.entity == Log::entityName())
            changed.insert(id.row);
    const auto follow = [&](const std::optional<LogSource> &source, HXLogTableModel *model) {
        if (!source)
            return;
        QSet<qint64> leaving = gone;
        QList<Log *> coming;
        for (qint64 row : std::as_const(changed))
            if (model->mightContain(row)) {
                leaving.insert(row);
                auto *log = qobject_cast<Log *>(managedObjectContext()->existingObject({ Log::entityName(), row }));
                if (log && source->hosts.contains(log->host()))
                    coming << log;
            }
        if (!leaving.isEmpty())
            model->removeLines(leaving);
        if (!coming.isEmpty())
            model->insertLogs(coming);
    };
    if (gone.isEmpty() && changed.isEmpty())
        return;
    follow(m_hostLogSource, m_hostLogModel);
    follow(m_scanLogSource, m_scanLogModel);
}

QTableView *HXPropertiesViewController::visibleLogTable() const
{
    return defaults() && defaults()->integerForKey(kSelectedInfosSettingsTab) != 0 ? m_scanLogsTableView
                                                                                   : m_hostLogTableView;
}

HXLogTableModel *HXPropertiesViewController::visibleLogModel() const
{
    return visibleLogTable() == m_scanLogsTableView ? m_scanLogModel : m_hostLogModel;
}

QList<Log *> HXPropertiesViewController::selectedLogs() const
{
    QTableView *table = visibleLogTable();
    HXLogTableModel *model = visibleLogModel();
    QList<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    if (m_clickedLogRow >= 0 && m_clickedLogRow < model->rowCount() && !rows.contains(m_clickedLogRow))
        rows << m_clickedLogRow;
    QList<Log *> logs = model->logsAt(rows); // one per row
    logs.removeIf([](Log *log) { return log->isDeleted(); });
    return logs;
}

QList<LogTextCopy::Range> HXPropertiesViewController::selectedRows() const
{
    // From the selection's ranges: Select All of a long log is one range, not a row each.
    QTableView *table = visibleLogTable();
    const int count = table->model()->rowCount();
    QList<LogTextCopy::Range> ranges;
    for (const QItemSelectionRange &range : table->selectionModel()->selection())
        if (range.isValid())
            ranges.append({ range.top(), range.bottom() });
    if (m_clickedLogRow >= 0 && m_clickedLogRow < count)
        ranges.append({ m_clickedLogRow, m_clickedLogRow });
    std::sort(ranges.begin(), ranges.end());
    QList<LogTextCopy::Range> merged;
    for (const LogTextCopy::Range &range : std::as_const(ranges)) {
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    return merged;
}

void HXPropertiesViewController::copy()
{
    QList<LogTextCopy::Range> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The right-clicked row goes after the selected ones.
    QTableView *table = visibleLogTable();
    if (m_clickedLogRow >= 0 && !table->selectionModel()->isRowSelected(m_clickedLogRow)) {
        QList<LogTextCopy::Range> selected;
        for (const LogTextCopy::Range &range : std::as_const(rows)) {
            if (m_clickedLogRow < range.first || m_clickedLogRow > range.second) {
                selected.append(range);
                continue;
            }
            if (range.first < m_clickedLogRow)
                selected.append({ range.first, m_clickedLogRow - 1 });
            if (range.second > m_clickedLogRow)
                selected.append({ m_clickedLogRow + 1, range.second });
        }
        selected.append({ m_clickedLogRow, m_clickedLogRow });
        rows = std::move(selected);
    }
    delete m_copy; // a copy under way gives way to this one
    HXLogTableModel *model = visibleLogModel();
    m_copy = new LogTextCopy(model, std::move(rows), window(), this);
    if (const std::optional<LogSource> &source = sourceOf(model); source && source->selectingAll)
        m_copy->takeRowsComing();
    connect(m_copy, &LogTextCopy::copied, this,
        [](const QByteArray &utf8) { QGuiApplication::clipboard()->setMimeData(new LogTextMimeData(utf8)); });
    connect(m_copy, &LogTextCopy::ended, m_copy, &QObject::deleteLater);
    m_copy->start();
}

void HXPropertiesViewController::deleteSelectedLogs()
{
    ManagedObjectContext *context = managedObjectContext();
    const QList<Log *> logs = selectedLogs();
    if (!context || logs.isEmpty())
        return;
    for (Log *log : logs)
        context->deleteObject(log);
    StoreError error;
    if (!context->save(&error))
        hxLog(QStringLiteral("ERROR: deleting log lines: %1").arg(error.message));
    m_clickedLogRow = -1;
    // The deleted lines leave the table at once; the relationships follow on save.
    visibleLogModel()->removeLogs(QSet<Log *>(logs.cbegin(), logs.cend()));
    updateLogsIfNeeded();
}

void HXPropertiesViewController::clearLog()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    const bool scanLog = defaults() && defaults()->integerForKey(kSelectedInfosSettingsTab) != 0;
    std::optional<LogSource> &source = scanLog ? m_scanLogSource : m_hostLogSource;
    if (!source)
        updateLogsIfNeeded();
    if (!source)
        return;
    const QList<Device *> hosts(source->hosts.cbegin(), source->hosts.cend());
    // The lines not saved yet are deleted here, the stored ones by one statement of the store on
    // a thread of its own: no object per line, and the window goes on meanwhile.
    QSet<Device *> owners = source->hosts;
    for (ManagedObject *object : context->insertedObjects())
        if (auto *log = qobject_cast<Log *>(object); log && !log->isDeleted() && owners.contains(log->host()))
            context->deleteObject(log);
    if (context->hasChanges()) {
        StoreError error;
        if (!context->save(&error))
            hxLog(QStringLiteral("ERROR: clearing the log: %1").arg(error.message));
    }
    QList<QPointer<Device>> cleared;
    for (Device *host : hosts)
        cleared << host;
    // Lines that come from now on show; those read before are gone.
    logLineCache()->forget(hosts);
    (scanLog ? m_scanLogModel : m_hostLogModel)->setLogs({});
    source->whole = true;
    source->selectingAll = false;
    HostLogDeletion::start(hosts, this, [this, cleared](qint64) {
        // What was read of these hosts meanwhile may hold deleted lines: read again.
        QList<Device *> hosts;
        for (const QPointer<Device> &host : cleared)
            if (host)
                hosts << host;
        logLineCache()->forget(hosts);
        for (std::optional<LogSource> *source : { &m_hostLogSource, &m_scanLogSource })
            if (*source
                && std::any_of(hosts.cbegin(), hosts.cend(), [&](Device *host) { return (*source)->hosts.contains(host); }))
                source->reset();
        updateLogsIfNeeded();
    });
}

void HXPropertiesViewController::revealHostInScan()
{
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    QList<ManagedObject *> objects;
    for (Log *log : selectedLogs())
        if (Device *host = log->host(); host && !objects.contains(host))
            objects << host;
    hosts->setSelectedObjects(objects);
}

void HXPropertiesViewController::selectScanOfSelectedHost()
{
    HXArrayController *hosts = hostsArrayController();
    const QList<ManagedObject *> objects = hosts ? hosts->clickedOrSelectedObjects() : QList<ManagedObject *>();
    auto *host = objects.isEmpty() ? nullptr : qobject_cast<Device *>(objects.first());
    if (!host || !host->scan()) {
        QApplication::beep();
        return;
    }
    selectScan(host->scan());
}

void HXPropertiesViewController::showLogMenu(QTableView *table, const QPoint &position)
{
    const QModelIndex index = table->indexAt(position);
    m_clickedLogRow = index.isValid() ? index.row() : -1;
    const bool any = !selectedRows().isEmpty();
    QMenu menu(this);
    menu.addAction(hxicons::themeIcon(QStringLiteral("edit-copy")), tr("Copy"), QKeySequence::Copy, this,
            &HXPropertiesViewController::copy)
        ->setEnabled(any);
    menu.addAction(tr("Reveal Host in List"), this, &HXPropertiesViewController::revealHostInScan)->setEnabled(any);
    menu.addSeparator();
    menu.addAction(hxicons::themeIcon(QStringLiteral("edit-delete")), tr("Delete"), QKeySequence::Delete, this,
            &HXPropertiesViewController::deleteSelectedLogs)
        ->setEnabled(any);
    menu.addAction(hxicons::themeIcon(QStringLiteral("edit-clear-all")), tr("Clear Log"), this,
            &HXPropertiesViewController::clearLog)
        ->setEnabled(table->model()->rowCount() > 0);
    menu.exec(table->viewport()->mapToGlobal(position));
    m_clickedLogRow = -1;
}

// ---- notes ---------------------------------------------------------------------------------

void HXPropertiesViewController::updateNotesVisability(QObject *sender)
{
    const bool open = defaults() && defaults()->boolForKey(kIsShowingHostNotes);
    m_notesButton->blockSignals(true);
    m_notesButton->setChecked(open);
    m_notesButton->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_notesButton->blockSignals(false);
    // Closed notes take no focus: a Tab stop of no height would show nothing.
    if (!open && m_notesTextView->hasFocus())
        m_notesButton->setFocus(Qt::OtherFocusReason);
    m_notesTextView->setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
    const int height = open ? kNotesHeight * 2 : 0;
    if (m_notesTextView->maximumHeight() == height)
        return;
    if (sender == this || !isVisible()) {
        m_notesTextView->setMaximumHeight(height);
        m_notesTextView->setMinimumHeight(height);
        return;
    }
    auto *group = new QParallelAnimationGroup(this);
    for (const char *property : { "maximumHeight", "minimumHeight" }) {
        auto *animation = new QPropertyAnimation(m_notesTextView, property, group);
        animation->setDuration(150);
        animation->setEndValue(height);
        group->addAnimation(animation);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- settings pane -------------------------------------------------------------------------

void HXPropertiesViewController::showSSHUserSettings()
{
    showSettings(0);
}

void HXPropertiesViewController::showTelnetUserSettings()
{
    showSettings(1);
}

void HXPropertiesViewController::showScanSettings()
{
    showSettings(2);
}

void HXPropertiesViewController::showSettings(int focus)
{
    if (UserDefaults *d = defaults())
        d->setInteger(2, kSelectedInspectorTab);
    auto *inspectorPane = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
        HXViewControllerManager::InspectorViewController);
    if (!inspectorPane)
        return;
    auto *settings = qobject_cast<HXSettingsViewController *>(inspectorPane->childViewController(2));
    if (!settings || !settings->window() || !settings->isVisible())
        return;
    QWidget *target = focus == 0 ? static_cast<QWidget *>(settings->sshUsernameComboBox())
        : focus == 1             ? static_cast<QWidget *>(settings->telnetUsernameComboBox())
                                 : static_cast<QWidget *>(settings->scanNameTextField());
    // The control sits on the host or the scan page.
    if (defaults())
        defaults()->setInteger(focus == 2 ? 1 : 0, kSelectedInfosSettingsTab);
    target->setFocus(Qt::OtherFocusReason);
}

// ---- popovers ------------------------------------------------------------------------------

QList<HelpTextEntry> HXPropertiesViewController::statusHelpTexts() const
{
    const bool flat = defaults() && defaults()->boolForKey(QStringLiteral("UseShapesToIndicateStatus"));
    const auto entry = [](const char *header, const QString &image, const char *paragraph) {
        HelpTextEntry e;
        if (header)
            e.insert(QStringLiteral("header"), tr(header));
        if (!image.isEmpty())
            e.insert(QStringLiteral("headerImageName"), image);
        e.insert(QStringLiteral("paragraph"), tr(paragraph));
        return e;
    };
    const QString suffix = flat ? QStringLiteral("Flat") : QString();
    return {
        entry(nullptr, QString(), "A Host can have four different types of status:"),
        entry("Online", QStringLiteral("NSStatusAvailable") + suffix, "The Host is reachable with a Ping."),
        entry("Offline", QStringLiteral("NSStatusUnavailable") + suffix,
            "The Host has been reachable with a Ping before but is not anymore."),
        entry("Cached", QStringLiteral("NSStatusPartiallyAvailable") + suffix,
            "The Host has been found in the ARP or DNS cache, meaning that it must have been online before but never "
            "while Halvexo performed a scan."),
        entry("Unreachable", QStringLiteral("NSStatusNone") + suffix,
            "The Host is not reachable because the Scan is not connected to its assigned network."),
    };
}

QList<HelpTextEntry> HXPropertiesViewController::scanTypeHelpTexts() const
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    HelpTextEntry entry;
    if (!scan) {
        entry.insert(QStringLiteral("paragraph"), tr("No Scan is selected."));
        return { entry };
    }
    entry.insert(QStringLiteral("header"), scan->typeName());
    entry.insert(QStringLiteral("paragraph"), scan->helpText().value_or(QString()));
    return { entry };
}

void HXPropertiesViewController::showHelp(QWidget *anchor, const QList<HelpTextEntry> &texts)
{
    if (!m_help)
        m_help = new HXHelpViewController(this);
    m_help->setTextArray(texts);
    m_help->popup(anchor);
}

void HXPropertiesViewController::showModelInfo(QWidget *anchor)
{
    auto *popover = new HXModelIDInfoViewController(this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setHostsArrayController(hostsArrayController());
    popover->popup(anchor);
}
