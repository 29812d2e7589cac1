#include "HXMainWindowController.h"

#include "HXContentSplitViewController.h"
#include "HXDetailSplitViewController.h"
#include "HXIcons.h"
#include "HXInspectorSwitch.h"
#include "HXMainSplitViewController.h"
#include "HXMainWindow.h"
#include "HXPaneFactory.h"
#include "HXScanNetworksScanSwitcherTabViewController.h"
#include "HXScansSplitViewController.h"
#include "HXServicesHostDetailsSwitcherTabViewController.h"
#include "HXServicesSplitViewController.h"
#include "HXStatusbarViewController.h"
#include "HXViewControllerManager.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "model/entities/Scan.h"
#include "ui/hostlist/FilterBarViewController.h"
#include "ui/widgets/Alert.h"
#include "model/entities/Device.h"
#include "model/exchange/HostListExport.h"
#include "model/predicate/Predicate.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/bonjour/HXCustomMDNSDomainManagerViewController.h"
#include "ui/exchange/HXExportController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSaveFile>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

UserDefaults *defaults()
{
    return UserDefaults::standard();
}

// The host and network search predicates: every key compared with the text, as an
// argument, never as part of the format.
Predicate containsAny(const QStringList &keys, const QString &text)
{
    QStringList parts;
    QVariantList arguments;
    for (const QString &key : keys) {
        parts << QStringLiteral("(%1 contains[c] %@)").arg(key);
        arguments << text;
    }
    return Predicate::parse(parts.join(QLatin1String(" OR ")), arguments);
}

const QStringList &hostSearchKeys()
{
    static const QStringList keys = { QStringLiteral("macFormatted"), QStringLiteral("ip"), QStringLiteral("vendor"),
        QStringLiteral("name"), QStringLiteral("bonjourName"), QStringLiteral("netbiosName"),
        QStringLiteral("dnsListText"), QStringLiteral("mac"), QStringLiteral("imageName"), QStringLiteral("type"),
        QStringLiteral("ipv6ListText"), QStringLiteral("modelID"), QStringLiteral("netBiosDomain"),
        QStringLiteral("osVersion") };
    return keys;
}

const QStringList &networkSearchKeys()
{
    static const QStringList keys = { QStringLiteral("macAddress"), QStringLiteral("ipAddress"),
        QStringLiteral("networkIP"), QStringLiteral("broadcastIP"), QStringLiteral("subnetmask"),
        QStringLiteral("name"), QStringLiteral("comment") };
    return keys;
}

// A pane that stacks the filter bar over the host list.
class HostsArea : public HXViewController
{
public:
    HostsArea()
    {
        setObjectName(QStringLiteral("hostsArea"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(HXPaneFactory::create(HXPane::FilterBar));
        layout->addWidget(HXPaneFactory::create(HXPane::HostsList), 1);
    }
};

} // namespace

HXMainWindowController::HXMainWindowController()
{
    m_window = new HXMainWindow;
    setParent(m_window);
    m_window->setWindowController(this);
    m_window->setWindowTitle(QStringLiteral("Halvexo"));
    m_window->setWindowIcon(QIcon(QStringLiteral(":/icons/halvexo.svg")));
    m_window->setMinimumSize(760, 420);
    if (ApplicationServices *application = ApplicationServices::shared()) {
        for (QMenu *menu : application->mainMenus())
            m_window->menuBar()->addMenu(menu);
    }
    buildToolbar();
    buildContent();
    windowDidLoad();
}

HXMainWindowController::~HXMainWindowController()
{
    qApp->removeEventFilter(this);
}

HXMainWindow *HXMainWindowController::window() const
{
    return m_window;
}

// ---- building -----------------------------------------------------------------------------

void HXMainWindowController::buildToolbar()
{
    m_toolbar = new QToolBar(QStringLiteral("Toolbar"), m_window);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setIconSize(QSize(18, 18));
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_window->setUnifiedTitleAndToolBarOnMac(true);

    m_scanButton = new QToolButton(m_toolbar);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    m_scanButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scanButton->setAutoRaise(true);
    // The menu's "start or stop the selected scan" action: its text, Ctrl+R and enabling.
    const HXCommandActions *commands
        = ApplicationServices::shared() ? &ApplicationServices::shared()->commandActions() : nullptr;
    if (commands && commands->startStopRefreshSelectedScan)
        m_scanButton->setDefaultAction(commands->startStopRefreshSelectedScan);
    else
        m_scanButton->setEnabled(false);
    m_toolbar->addWidget(m_scanButton);

    // The spacer above the sidebar: the chooser starts where the panes do.
    m_toolbarSidebarResizableView = new QWidget(m_toolbar);
    m_toolbarSidebarResizableView->setObjectName(QStringLiteral("toolbarSidebarResizableView"));
    m_toolbarSidebarResizableView->setFixedSize(0, 32);
    m_toolbar->addWidget(m_toolbarSidebarResizableView);

    m_inspectorSegmentedControl = new HXInspectorSwitch(m_toolbar);
    connect(m_inspectorSegmentedControl, &HXInspectorSwitch::segmentClicked, this,
        [this] { switchInspectorView(m_inspectorSegmentedControl); });
    m_toolbar->addWidget(m_inspectorSegmentedControl);
    m_toolbar->addSeparator();

    m_shareButton = new QToolButton(m_toolbar);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    m_shareButton->setIcon(hxicons::themeIcon(QStringLiteral("document-send")));
    m_shareButton->setToolTip(QStringLiteral("Share the list of the selected scan"));
    m_shareButton->setAutoRaise(true);
    m_shareMenu = new QMenu(m_shareButton);
    m_shareButton->setMenu(m_shareMenu);
    m_shareButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_shareMenu, &QMenu::aboutToShow, this, &HXMainWindowController::showShareMenu);
    m_toolbar->addWidget(m_shareButton);

    m_addButton = new QToolButton(m_toolbar);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setIcon(hxicons::themeIcon(QStringLiteral("list-add")));
    m_addButton->setToolTip(QStringLiteral("Add a scan, folder, smart folder or host"));
    m_addButton->setAutoRaise(true);
    auto *newMenu = new QMenu(m_addButton);
    if (commands) {
        newMenu->addActions({ commands->createNewCustomScan, commands->createNewFolder, commands->newSmartFolder });
        newMenu->addSeparator();
        newMenu->addAction(commands->newHost);
    }
    m_addButton->setMenu(newMenu);
    m_addButton->setEnabled(commands);
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_toolbar->addWidget(m_addButton);

    m_mdnsDomainsPopUpButton = new QToolButton(m_toolbar);
    m_mdnsDomainsPopUpButton->setObjectName(QStringLiteral("mdnsDomainsPopUpButton"));
    m_mdnsDomainsPopUpButton->setToolTip(QStringLiteral("Domain browsed for Bonjour services"));
    m_mdnsDomainsPopUpButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_mdnsDomainsPopUpButton->setAutoRaise(true);
    m_mdnsDomainsMenu = new QMenu(m_mdnsDomainsPopUpButton);
    m_mdnsDomainsPopUpButton->setMenu(m_mdnsDomainsMenu);
    m_mdnsDomainsPopUpButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_mdnsDomainsMenu, &QMenu::aboutToShow, this, &HXMainWindowController::rebuildMDNSDomainsMenu);
    m_toolbar->addWidget(m_mdnsDomainsPopUpButton);

    auto *stretch = new QWidget(m_toolbar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(stretch);

    m_searchField = new QLineEdit(m_toolbar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->addAction(hxicons::themeIcon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    m_searchField->setMinimumWidth(140);
    m_searchField->setMaximumWidth(240);
    connect(m_searchField, &QLineEdit::textChanged, this, &HXMainWindowController::updateSearchFilter);
    m_toolbar->addWidget(m_searchField);

    // Ctrl+F is the Edit menu's Find, which lands in performFindPanelAction().
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchField, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, m_searchField, &QLineEdit::clear);
}

void HXMainWindowController::buildContent()
{
    using P = HXPane;
    m_mainSplit = new HXMainSplitViewController;
    auto *contentSplit = new HXContentSplitViewController;
    auto *switcher = new HXScanNetworksScanSwitcherTabViewController;
    auto *scansSplit = new HXScansSplitViewController;
    auto *servicesOrDetails = new HXServicesHostDetailsSwitcherTabViewController;
    auto *detailSplit = new HXDetailSplitViewController;
    auto *servicesSplit = new HXServicesSplitViewController;

    detailSplit->addSplitViewItem(new HostsArea);
    detailSplit->addSplitViewItem(HXPaneFactory::create(P::HostDetail), true);
    servicesSplit->addSplitViewItem(HXPaneFactory::create(P::Services));
    servicesSplit->addSplitViewItem(HXPaneFactory::create(P::ServicesHostsList));
    servicesOrDetails->addTabViewItem(detailSplit);
    servicesOrDetails->addTabViewItem(servicesSplit);
    scansSplit->addSplitViewItem(servicesOrDetails);
    scansSplit->addSplitViewItem(HXPaneFactory::create(P::Inspector), true);
    switcher->addTabViewItem(scansSplit);
    switcher->addTabViewItem(HXPaneFactory::create(P::NetworksOverview));
    switcher->addTabViewItem(HXPaneFactory::create(P::BonjourBrowser));
    contentSplit->addSplitViewItem(HXPaneFactory::create(P::Sidebar), true);
    contentSplit->addSplitViewItem(switcher);
    m_mainSplit->addSplitViewItem(contentSplit);
    m_mainSplit->addSplitViewItem(new HXStatusbarViewController, true);
    m_window->setCentralWidget(m_mainSplit);

    // Every pane loads once it sits in the window, outer panes first.
    m_mainSplit->loadViewIfNeeded();
    const QList<HXViewController *> panes = m_mainSplit->findChildren<HXViewController *>();
    for (HXViewController *pane : panes)
        pane->loadViewIfNeeded();
}

void HXMainWindowController::windowDidLoad()
{
    const qint64 tab = defaults()->integerForKey(QStringLiteral("selectedInspectorTab"));
    if (tab >= 0)
        m_inspectorSegmentedControl->setSelectedSegment(int(tab));
    rebuildMDNSDomainsMenu();
    if (HXTreeController *tree = ApplicationServices::shared() ? ApplicationServices::shared()->scansTreeController() : nullptr) {
        m_selectionConnection
            = connect(tree, &HXTreeController::selectionValueChanged, this, [this](const QString &key) {
                  if (key.isEmpty() || key == QLatin1String("refreshStartStopText")
                      || key == QLatin1String("isRefreshing"))
                      updateScanButton();
              });
    }
    updateScanButton();
    // Any window's closing stores this window's frame.
    qApp->installEventFilter(this);
}

void HXMainWindowController::updateScanButton()
{
    // The button shows the menu's action: the update pass gives it its text and enabling.
    if (ApplicationServices *application = ApplicationServices::shared())
        application->updateMainMenuState();
    updateToolbarSidebarWidth();
}

// ---- actions ------------------------------------------------------------------------------

void HXMainWindowController::startStopMonitoringSelectedScan()
{
    ApplicationServices *delegate = ApplicationServices::shared();
    if (Scan *scan
        = delegate && delegate->scansTreeController() ? delegate->scansTreeController()->selectedScan() : nullptr)
        scan->setIsMonitoring(!scan->isMonitoringSwitchedOn());
}

void HXMainWindowController::switchInspectorView(QObject *sender)
{
    int tab;
    if (auto *control = qobject_cast<HXInspectorSwitch *>(sender)) {
        tab = control->selectedSegment();
    } else if (auto *action = qobject_cast<QAction *>(sender)) {
        tab = action->data().toInt();
    } else {
        hxLog(QStringLiteral("WARNING: #xZo3uh"));
        tab = -1;
    }
    if (tab == defaults()->integerForKey(QStringLiteral("selectedInspectorTab")))
        tab = -1;
    defaults()->setInteger(tab, QStringLiteral("selectedInspectorTab"));
}

void HXMainWindowController::toggleSidebar()
{
    if (auto *content = HXViewControllerManager::sharedInstance()->slotAs<HXContentSplitViewController>(
            HXViewControllerManager::ContentSplitViewController))
        content->toggleSidebar();
}

void HXMainWindowController::toggleHostDetail()
{
    if (auto *detail = HXViewControllerManager::sharedInstance()->slotAs<HXDetailSplitViewController>(
            HXViewControllerManager::DetailSplitViewController))
        detail->toggleHostDetail();
}

void HXMainWindowController::toggleStatusbar()
{
    if (m_mainSplit)
        m_mainSplit->toggleStatusbar();
}

void HXMainWindowController::performFindPanelAction()
{
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

// The sharing picker (Linux has none): the selected scan's list to copy, save as text or CSV,
// or hand to the desktop's mail composer; or its PDF to copy or mail.
void HXMainWindowController::showShareMenu()
{
    m_shareMenu->clear();
    ApplicationServices *delegate = ApplicationServices::shared();
    Scan *scan = delegate && delegate->scansTreeController() ? delegate->scansTreeController()->selectedScan() : nullptr;
    QList<Device *> hosts;
    if (scan && delegate->hostsArrayController())
        for (ManagedObject *object : delegate->hostsArrayController()->arrangedObjects())
            if (auto *host = qobject_cast<Device *>(object))
                hosts << host;
    if (!scan || hosts.isEmpty()) {
        m_shareMenu->addAction(QStringLiteral("Nothing to share"))->setEnabled(false);
        return;
    }
    const QString name = scan->name().value_or(QString());
    HXExportController *exports = HXExportController::sharedInstance();
    // "ShareExportFormat" picks what is shared: the PDF, nothing for "CSV", else the text list.
    const QString format = UserDefaults::standard()->stringForKey(QStringLiteral("ShareExportFormat"));
    if (format == QLatin1String("CSV")) {
        m_shareMenu->addAction(QStringLiteral("Nothing to share"))->setEnabled(false);
        return;
    }
    if (format == QLatin1String("PDF")) {
        // Rendered without the settings sheet, with the last column chosen last.
        m_shareMenu
            ->addAction(hxicons::themeIcon(QStringLiteral("edit-copy")), QStringLiteral("Copy PDF"), this,
                [exports] {
                    const QString path = exports->pdfExportURL();
                    if (path.isEmpty())
                        return;
                    auto *data = new QMimeData;
                    data->setUrls({ QUrl::fromLocalFile(path) });
                    QApplication::clipboard()->setMimeData(data);
                })
            ->setObjectName(QStringLiteral("shareCopyPDF"));
        m_shareMenu
            ->addAction(hxicons::themeIcon(QStringLiteral("mail-send")), QStringLiteral("E-mail PDF…"), this,
                [name, exports] {
                    const QString path = exports->pdfExportURL();
                    if (!path.isEmpty())
                        QProcess::startDetached(QStringLiteral("xdg-email"),
                            { QStringLiteral("--utf8"), QStringLiteral("--subject"), name, QStringLiteral("--attach"),
                                path });
                })
            ->setObjectName(QStringLiteral("shareMailPDF"));
        return;
    }
    const QString text = hostlistexport::text(name, hosts);
    m_shareMenu
        ->addAction(hxicons::themeIcon(QStringLiteral("edit-copy")), QStringLiteral("Copy List"), this,
            [text] { QApplication::clipboard()->setText(text); })
        ->setObjectName(QStringLiteral("shareCopyList"));
    m_shareMenu->addAction(QStringLiteral("Save List As…"), exports, &HXExportController::exportScanDeviceListToTXT)
        ->setObjectName(QStringLiteral("shareSaveList"));
    m_shareMenu->addAction(QStringLiteral("Save as CSV…"), exports, &HXExportController::exportScanDeviceListToCSV)
        ->setObjectName(QStringLiteral("shareSaveCSV"));
    m_shareMenu->addAction(hxicons::themeIcon(QStringLiteral("mail-send")), QStringLiteral("E-mail List…"), this,
        [name, text] {
            // Arguments, never a command line: the list's text cannot become a shell command.
            QProcess::startDetached(QStringLiteral("xdg-email"),
                { QStringLiteral("--utf8"), QStringLiteral("--subject"), name, QStringLiteral("--body"), text });
        });
}

// ---- search -------------------------------------------------------------------------------

void HXMainWindowController::updateSearchFilter()
{
    const QString text = m_searchField->text();
    HXViewControllerManager *registry = HXViewControllerManager::sharedInstance();
    HXViewController *networks = registry->slot(HXViewControllerManager::NetworksViewController);
    auto *networksController = networks
        ? qobject_cast<HXArrayController *>(networks->property("networksArrayController").value<QObject *>())
        : nullptr;
    auto *bonjour = registry->slotAs<HXBonjourBrowserViewController>(HXViewControllerManager::BonjourBrowserViewController);
    ApplicationServices *delegate = ApplicationServices::shared();
    HXArrayController *hosts = delegate ? delegate->hostsArrayController() : nullptr;
    Scan *scan
        = delegate && delegate->scansTreeController() ? delegate->scansTreeController()->selectedScan() : nullptr;

    if (!scan || text.isEmpty()) {
        if (networksController)
            networksController->setFilterPredicate(std::nullopt);
        if (hosts)
            hosts->setFilterPredicate(std::nullopt);
        if (bonjour) {
            bonjour->setSearchString(std::nullopt);
            bonjour->reloadServiceTables();
        }
        return;
    }
    const std::optional<ScanType> kind = scan->type();
    if (!kind)
        return;
    switch (*kind) {
    case ScanType::NetworksOverview:
        if (networksController)
            networksController->setFilterPredicate(containsAny(networkSearchKeys(), text));
        if (hosts)
            hosts->setFilterPredicate(std::nullopt);
        break;
    case ScanType::BonjourBrowser:
        if (bonjour) {
            bonjour->setSearchString(text);
            bonjour->reloadServiceTables();
        }
        break;
    default:
        if (networksController)
            networksController->setFilterPredicate(std::nullopt);
        if (hosts)
            hosts->setFilterPredicate(hostSearchPredicate(text));
        if (HXViewController *filterBar = registry->slot(HXViewControllerManager::FilterBarViewController))
            if (auto *bar = qobject_cast<FilterBarViewController *>(filterBar))
                bar->resetScanButtons();
        Clock::singleShot(10, scan, [scan] { scan->refetchDevices(); });
        break;
    }
}

// ---- DNS-SD domains -----------------------------------------------------------------------

void HXMainWindowController::rebuildMDNSDomainsMenu()
{
    m_mdnsDomainsMenu->clear();
    m_mdnsDomainsMenu
        ->addAction(QStringLiteral("local."), this, [this] { setSelectedDomain(QStringLiteral("local.")); })
        ->setData(QStringLiteral("local."));
    QStringList custom = defaults()->stringArrayForKey(QStringLiteral("CustomMDNSDomain"));
    custom.sort();
    for (const QString &domain : std::as_const(custom))
        m_mdnsDomainsMenu->addAction(domain, this, [this, domain] { setSelectedDomain(domain); })->setData(domain);
    m_mdnsDomainsMenu->addSeparator();
    m_mdnsDomainsMenu->addAction(QStringLiteral("Manage custom domains…"), this,
        &HXMainWindowController::sheetCustomDomainManagerViewController);
    const QVariant selected = defaults()->objectForKey(QStringLiteral("SelectedBonjourDomain"));
    selectDomainItem(selected.isValid() ? selected.toString() : QStringLiteral("local."));
}

void HXMainWindowController::selectDomainItem(const QString &domain)
{
    for (QAction *action : m_mdnsDomainsMenu->actions()) {
        if (action->data().isValid()) {
            action->setCheckable(true);
            action->setChecked(action->data().toString() == domain);
        }
    }
    m_mdnsDomainsPopUpButton->setText(domain);
}

void HXMainWindowController::setSelectedDomain(const QString &domain)
{
    defaults()->setString(domain, QStringLiteral("SelectedBonjourDomain"));
    selectDomainItem(domain);
    // The Bonjour pane drops its browser and starts one for the new domain.
    if (auto *bonjour = HXViewControllerManager::sharedInstance()->slotAs<HXBonjourBrowserViewController>(
            HXViewControllerManager::BonjourBrowserViewController))
        bonjour->changeBrowsedDomain();
}

void HXMainWindowController::sheetCustomDomainManagerViewController()
{
    const QVariant selected = defaults()->objectForKey(QStringLiteral("SelectedBonjourDomain"));
    selectDomainItem(selected.isValid() ? selected.toString() : QStringLiteral("local."));
    // A new sheet at every opening: it keeps nothing but what the defaults hold.
    delete m_customDomainManager;
    m_customDomainManager = new HXCustomMDNSDomainManagerViewController;
    m_customDomainManager->presentAsSheet(m_window);
}

// ---- toolbar spacer and frame -------------------------------------------------------------

void HXMainWindowController::updateToolbarSidebarWidth()
{
    auto *content = HXViewControllerManager::sharedInstance()->slotAs<HXContentSplitViewController>(
        HXViewControllerManager::ContentSplitViewController);
    HXSplitViewItem *sidebar = content ? content->sidebarSplitViewItem() : nullptr;
    if (!sidebar)
        return;
    double width = 0;
    if (!sidebar->isCollapsed()) {
        // What lies left of the spacer: the toolbar's margin, the scan button, the spacing.
        const int spacing = m_toolbar->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, m_toolbar);
        const int margin = m_toolbar->style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, m_toolbar)
            + m_toolbar->style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, m_toolbar);
        width = content->thicknessOfItem(sidebar) - m_scanButton->sizeHint().width() - 2 * spacing - margin;
    }
    setToolbarSidebarWidth(width);
}

void HXMainWindowController::setToolbarSidebarWidth(double width)
{
    if (!m_toolbarSidebarResizableView)
        return;
    if (width < 0)
        width = 0;
    m_toolbarSidebarResizableView->setFixedSize(int(width), 32);
}

void HXMainWindowController::savePositionAndSize()
{
    if (!m_window)
        return;
    const QRect frame = m_window->geometry();
    defaults()->setInteger(frame.x(), QStringLiteral("MainWindowX"));
    defaults()->setInteger(frame.y(), QStringLiteral("MainWindowY"));
    defaults()->setInteger(frame.width(), QStringLiteral("MainWindowWidth"));
    defaults()->setInteger(frame.height(), QStringLiteral("MainWindowHeight"));
    defaults()->synchronize();
}

void HXMainWindowController::prepareToAppear()
{
    for (HXViewController *pane : m_mainSplit->findChildren<HXViewController *>())
        pane->prepareToAppear();
}

bool HXMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == m_window)
        m_hasBeenShown = true;
    // A window prepared ahead of its showing has no frame of its own yet.
    if (event->type() == QEvent::Close && m_hasBeenShown && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        savePositionAndSize();
    return QObject::eventFilter(watched, event);
}

Predicate HXMainWindowController::hostSearchPredicate(const QString &text)
{
    return containsAny(hostSearchKeys(), text);
}
