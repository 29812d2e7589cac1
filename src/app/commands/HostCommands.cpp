#include "HostCommands.h"

#include "CommandSupport.h"
#include "ConnectionCommands.h"
#include "HXNetworkToolsCommandsController.h"
#include "ModelLookupCommands.h"
#include "RemotePowerCommands.h"
#include "app/AppDelegate.h"
#include "model/DurationFormatter.h"
#include "model/Localization.h"
#include "model/ScanEngine.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/HostLogDeletion.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/AddressSyntax.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXScanRefresh.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/widgets/Alert.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>

namespace {

// The hosts whose value for `key` is the Boolean true; a missing or non-Boolean value is
// logged and counts as false.
QList<Device *> filteredByTrue(const QList<Device *> &hosts, const QString &key)
{
    QList<Device *> result;
    for (Device *host : hosts) {
        const QVariant value = host->value(key);
        if (value.typeId() != QMetaType::Bool) {
            hxLog(QStringLiteral("WARNING: #3ejih8"));
            continue;
        }
        if (value.toBool())
            result << host;
    }
    return result;
}

bool anyHasValue(const QList<Device *> &hosts, const QString &key)
{
    for (Device *host : hosts) {
        const QVariant value = host->value(key);
        if (value.isValid() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            return true;
    }
    return false;
}

struct CopyItem
{
    int tag;
    const char *name;
    const char *title;
    const char *key; // hidden when no host has a value for it; null: never hidden
};

const CopyItem kCopyItems[] = {
    { HostCommands::CopyIPv4, "copyIPv4", "&IPv4 Address", nullptr },
    { HostCommands::CopyMAC, "copyMAC", "&MAC Address", "mac" },
    { HostCommands::CopyName, "copyName", "&Name", "name" },
    { HostCommands::CopyDNS, "copyDNS", "&DNS Names", "dnsListText" },
    { HostCommands::CopyMDNS, "copyMDNS", "mDN&S Name", "bonjourName" },
    { HostCommands::CopyNetBIOS, "copyNetBIOS", "Net&BIOS Name", "netbiosName" },
    { HostCommands::CopyModelID, "copyModelID", "M&odel ID", nullptr },
    { HostCommands::CopyVendor, "copyVendor", "&Vendor", "vendor" },
    { HostCommands::CopyType, "copyType", "&Type", "type" },
    { HostCommands::CopyPingTime, "copyPingTime", "&Response Time", "pingTime" },
    { HostCommands::CopyLastActivity, "copyLastActivity", "&Last Activity", "lastActivity" },
};

} // namespace

HostCommands::HostCommands(AppDelegate *application)
    : QObject(application)
    , m_application(application)
{
    m_hostMenu = new QMenu(QStringLiteral("H&ost"));
    m_hostMenu->setObjectName(QStringLiteral("hostMenu"));
    QMenu *menu = m_hostMenu;
    m_connections = new ConnectionCommands(application, this);

    // Says why every item is off; shown only then.
    m_noHostItem = addItem(menu, "noHostSelected", QStringLiteral("No Host Selected"), 0);
    m_noHostItem->setEnabled(false);
    m_noHostItem->setVisible(false);
    connect(addItem(menu, "refreshHost", QStringLiteral("&Refresh Host"), RefreshHosts), &QAction::triggered, this,
        &HostCommands::refreshHost);
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);
    const struct
    {
        const char *name;
        const char *title;
        int tag;
        QKeySequence key;
    } tools[] = {
        { "startPingTool", "&Ping", PingTool, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P) },
        { "startTraceRouteTool", "&Trace Route", TraceRouteTool, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T) },
        { "startPortScanTool", "P&ort Scan", PortScanTool, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O) },
        { "startWhoisTool", "&Whois", WhoisTool, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W) },
    };
    // An item whose tag picks what startToolCommandForClickedHost() does.
    const auto addTagged = [this, menu](const char *name, const char *title, int tag) {
        QAction *item = addItem(menu, name, QString::fromUtf8(title), tag);
        connect(item, &QAction::triggered, this, [this, tag] { startToolCommandForClickedHost(tag); });
        return item;
    };
    for (const auto &tool : tools)
        addTagged(tool.name, tool.title, tool.tag)->setShortcut(tool.key);
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);
    m_modelLookup = new ModelLookupCommands(application, this);
    // The tools pane offers the application lookup for its selected hosts too.
    HXNetworkToolsServices toolsServices = HXNetworkToolsViewController::services();
    toolsServices.openInModelLookupApplication = [lookup = QPointer(m_modelLookup)](const QList<Device *> &hosts) {
        if (lookup)
            lookup->openInModelLookupApplication(hosts);
    };
    HXNetworkToolsViewController::setServices(std::move(toolsServices));
    connect(addItem(menu, "openInModelLookupApplication", QStringLiteral("Look &Up Model"), ModelLookupApplication),
        &QAction::triggered, this, [this] {
            if (const QList<Device *> hosts = this->hosts(); !hosts.isEmpty())
                m_modelLookup->openInModelLookupApplication(hosts);
        });
    connect(addItem(menu, "searchModelLookupWebsite", QStringLiteral("Search Model on the We&b"), ModelLookupWebsite),
        &QAction::triggered, this, [this] { m_modelLookup->searchModelLookupWebsite(hosts()); });
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);
    addTagged("wakeOnLAN", "Wa&ke on LAN", WakeOnLAN);
    addTagged("sleepHost", "&Sleep", SleepHost);
    addTagged("restartHost", "R&estart", RestartHost);
    addTagged("shutDownHost", "S&hut Down", ShutDownHost);
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);

    m_connectViaMenu = new QMenu(QStringLiteral("Connect &via"), m_hostMenu);
    m_connectViaMenu->setObjectName(QStringLiteral("connectViaMenu"));
    m_hostMenu->addMenu(m_connectViaMenu)->setData(int(ConnectViaSubmenu));
    connect(m_connectViaMenu, &QMenu::aboutToShow, this,
        [this] { m_connections->fillConnectViaMenu(m_connectViaMenu, hosts()); });
    addTagged("connectViaSSH", "Open SSH Connect&ion", OpenSSHConnection);
    addTagged("connectViaTelnet", "Open Telnet Co&nnection", OpenTelnetConnection);
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);

    m_copyMenu = new QMenu(QStringLiteral("&Copy"), m_hostMenu);
    m_copyMenu->setObjectName(QStringLiteral("copyMenu"));
    for (const CopyItem &copy : kCopyItems) {
        QAction *item = addItem(m_copyMenu, copy.name, QString::fromUtf8(copy.title), copy.tag);
        const int tag = copy.tag;
        connect(item, &QAction::triggered, this, [this, tag] { copyHostPropertie(tag); });
    }
    QAction *copyItem = m_hostMenu->addMenu(m_copyMenu);
    copyItem->setData(int(CopySubmenu));

    connect(addItem(menu, "revealSelectedHostInScan", QStringLiteral("Revea&l in Scan"), RevealInScan),
        &QAction::triggered, this, &HostCommands::revealSelectedHostInScan);
    addItem(menu, nullptr, QString(), 0)->setSeparator(true);
    connect(addItem(menu, "removeFromFolder", QStringLiteral("Remove from &Folder"), RemoveFromFolder),
        &QAction::triggered, this, &HostCommands::removeFromFolder);
    // The detail strip's star does the same.
    connect(addItem(menu, "addToFavorites", QStringLiteral("&Add to Favorites"), AddToFavorites), &QAction::triggered,
        this, &HostCommands::addToFavorites);
    connect(addItem(menu, "removeFromFavorites", QStringLiteral("Re&move from Favorites"), RemoveFromFavorites),
        &QAction::triggered, this, &HostCommands::removeFromFavorites);
    QAction *remove = addItem(menu, "deleteSelectedHost", QStringLiteral("&Delete Host…"), AlwaysAvailable);
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    connect(remove, &QAction::triggered, this, &HostCommands::deleteSelectedHost);

    connect(m_hostMenu, &QMenu::aboutToShow, this, &HostCommands::updateState);
    connect(m_copyMenu, &QMenu::aboutToShow, this, &HostCommands::updateState);
    // The SSH items follow whether a password is kept, which the keychain answers later.
    connect(Keychain::notifier(), &KeychainNotifier::storedChanged, this, &HostCommands::updateState);
}

QAction *HostCommands::addItem(QMenu *menu, const char *name, const QString &text, int tag)
{
    auto *item = new QAction(text, menu);
    if (name)
        item->setObjectName(QString::fromLatin1(name));
    item->setData(tag);
    menu->addAction(item);
    return item;
}

QAction *HostCommands::itemWithTag(int tag) const
{
    for (QAction *item : m_hostMenu->actions())
        if (!item->isSeparator() && item->data().toInt() == tag)
            return item;
    return nullptr;
}

QList<Device *> HostCommands::hosts() const
{
    QList<Device *> result;
    if (!m_application->hasStore())
        return result;
    for (ManagedObject *object : m_application->hostsArrayController()->clickedOrSelectedObjects())
        if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
            result << host;
    return result;
}

// ---- update pass --------------------------------------------------------------------------

void HostCommands::updateState()
{
    const QList<QAction *> items = m_hostMenu->actions();
    const auto setAll = [&](bool enabled) {
        for (QAction *item : items)
            item->setEnabled(enabled);
    };
    HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
    QWidget *window = controller ? controller->window() : nullptr;
    // Shortcuts reach the items only from the main window; a closed window or no host: all off.
    const QList<Device *> hosts = window && window->isActiveWindow() ? this->hosts() : QList<Device *>();
    m_noHostItem->setVisible(hosts.isEmpty());
    if (hosts.isEmpty()) {
        setAll(false);
        return;
    }
    setAll(true);
    m_noHostItem->setEnabled(false);
    HXTreeController *tree = m_application->scansTreeController();
    Scan *sidebarScan = tree->selectedScan();

    // Reveal: the hosts of one scan that is not the one shown.
    Scan *hostsScan = hosts.first()->scan();
    for (Device *host : hosts)
        if (host->scan() != hostsScan)
            hostsScan = nullptr;
    itemWithTag(RevealInScan)->setEnabled(hostsScan && hostsScan != sidebarScan);
    if (sidebarScan)
        itemWithTag(RemoveFromFolder)->setVisible(sidebarScan->type() == ScanType::Folder);
    const qsizetype favorites = filteredByTrue(hosts, QStringLiteral("isFavorite")).size();
    itemWithTag(RemoveFromFavorites)->setVisible(favorites > 0);
    itemWithTag(AddToFavorites)->setVisible(favorites < hosts.size());

    if (filteredByTrue(hosts, QStringLiteral("isScannable")).isEmpty()) {
        // Refresh Host stays while a check of the gateway could bring the hosts' network online:
        // it checks first.
        const bool checkMayHelp = sidebarScan && sidebarScan->gatewayCheckMayMakeScannable();
        for (QAction *item : items) {
            const int tag = item->data().toInt();
            if (tag != 0 && tag != CopySubmenu && tag != ConnectViaSubmenu && tag != RevealInScan
                && tag != AlwaysAvailable && tag != RemoveFromFolder && tag != RemoveFromFavorites
                && tag != AddToFavorites && !(tag == RefreshHosts && checkMayHelp))
                item->setEnabled(false);
        }
        // The model lookups stay usable for hosts that cannot be scanned now.
        for (int tag : { ModelLookupApplication, ModelLookupWebsite })
            itemWithTag(tag)->setEnabled(true);
    } else {
        for (int tag : { PingTool, TraceRouteTool, WhoisTool })
            itemWithTag(tag)->setEnabled(hosts.size() == 1);
        const bool sshReady = !filteredByTrue(hosts, QStringLiteral("isSSHScriptReady")).isEmpty();
        for (int tag : { SleepHost, RestartHost, ShutDownHost })
            itemWithTag(tag)->setEnabled(sshReady);
        const bool anyModelID = anyHasValue(hosts, QStringLiteral("modelID"));
        for (int tag : { ModelLookupApplication, ModelLookupWebsite })
            itemWithTag(tag)->setEnabled(anyModelID);
    }

    for (QAction *item : m_copyMenu->actions()) {
        const int tag = item->data().toInt();
        for (const CopyItem &copy : kCopyItems)
            if (copy.tag == tag && copy.key)
                item->setVisible(anyHasValue(hosts, QString::fromLatin1(copy.key)));
    }
}

// ---- copying ------------------------------------------------------------------------------

QString HostCommands::copyText(Device *host, int tag)
{
    switch (tag) {
    case CopyMAC:
        return host->mac().isEmpty() ? QString() : host->macFormatted();
    case CopyPingTime: {
        const Ping *ping = host->lastPing();
        if (!ping || !ping->time().isValid())
            return QString();
        return Ping::timeText(ping->time()) + QStringLiteral(" ms");
    }
    case CopyName:
        return host->name();
    case CopyDNS:
        return host->dnsListText();
    case CopyMDNS:
        return host->bonjourName();
    case CopyNetBIOS:
        return host->netbiosName();
    case CopyModelID:
        return host->modelID();
    case CopyVendor:
        return host->vendor();
    case CopyType:
        return host->type().isEmpty() ? QString() : hxLocalized(host->type().toUtf8().constData());
    case CopyLastActivity: {
        const Ping *active = host->lastActivePing();
        const QVariant date = active ? active->value(QStringLiteral("date")) : QVariant();
        const QDateTime when = date.isValid() ? date.toDateTime() : host->firstActivity();
        return DurationFormatter::mediumDateMediumTime(when);
    }
    default:
        return host->ip();
    }
}

void HostCommands::copyHostPropertie(int tag)
{
    const QList<Device *> hosts = this->hosts();
    if (hosts.isEmpty())
        return;
    QStringList texts;
    for (Device *host : hosts)
        if (const QString text = copyText(host, tag); !text.isEmpty())
            texts << text;
    // The clipboard holds one text: one line per host.
    QApplication::clipboard()->clear();
    if (!texts.isEmpty())
        QApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
}

// ---- tools and host actions ---------------------------------------------------------------

void HostCommands::startToolCommandForClickedHost(int tag)
{
    const QList<Device *> hosts = this->hosts();
    if (hosts.isEmpty() || tag == 0)
        return;
    if (tag >= PingTool && tag <= 14) {
        Device *host = hosts.first();
        if (host->isRunningANetworkTool())
            host->setIsRunningANetworkTool(false);
        if (!host->isScannable()) {
            AlertSound::beep();
            return;
        }
        startTool(host, tag, false);
        return;
    }
    switch (tag) {
    case WakeOnLAN:
        wakeOnLAN(hosts);
        break;
    case SleepHost:
    case RestartHost:
    case ShutDownHost:
        sendPowerCommand(tag);
        break;
    case OpenSSHConnection:
        m_connections->connectViaSSH(hosts);
        break;
    case OpenTelnetConnection:
        m_connections->connectViaTelnet(hosts);
        break;
    default:
        hxLog(QStringLiteral("WRNING: #37hrT3 - Not yet implemented!"));
        break;
    }
}

void HostCommands::startTool(Device *host, int tag, bool onlyWhileSoleHost)
{
    HXArrayController *list = m_application->hostsArrayController();
    if (list->selectedObject() != host)
        list->setSelectedObjects({ host });
    m_application->defaults()->setInteger(1, QStringLiteral("selectedInspectorTab"));
    m_application->defaults()->setInteger(tag - PingTool, QStringLiteral("SelectedNetworkToolTab"));
    QPointer<Device> guarded(host);
    const auto tool = NetworkToolType(tag - PingTool);
    Clock::singleShot(250, this, [this, guarded, tool, onlyWhileSoleHost] {
        if (!guarded || guarded->isDeleted())
            return;
        if (onlyWhileSoleHost && hosts().size() != 1)
            return;
        auto *tools = HXViewControllerManager::sharedInstance()->slotAs<HXNetworkToolsViewController>(
            HXViewControllerManager::NetworkToolsViewController);
        if (tools)
            tools->startNetworkTool(guarded, tool);
        else
            guarded->setIsRunningANetworkTool(true);
    });
}

void HostCommands::startPortScanForHost(Device *host)
{
    DDNetworkInterfaceInfo *network = m_application->interfaceInfo();
    if (!host || host->isDeleted() || !network || !network->anyNetworkIsAvailable())
        return;
    Scan *scan = host->scan();
    if (!scan || scan->isRefreshing() || host->isRunningANetworkTool()) {
        AlertSound::beep();
        return;
    }
    startTool(host, PortScanTool, true);
}

void HostCommands::sendPowerCommand(int tag)
{
    const QString commandLine = RemotePowerCommands::commandLineForTag(tag);
    if (commandLine.isNull())
        return;
    remotePowerCommands()->sendSSHCommand(commandLine, hosts());
}

RemotePowerCommands *HostCommands::remotePowerCommands()
{
    if (!m_remotePowerCommands) {
        RemotePowerCommands::Collaborators collaborators;
        collaborators.showConnectionSetupAlert
            = [this](const QString &service, HostSettingField missing) { showConnectionSetupAlert(service, missing); };
        collaborators.showNotInCurrentNetworkAlert = [this](const QString &service, HostSettingField missing) {
            showNotInCurrentNetworkAlert(service, missing);
        };
        collaborators.selectedScanObjectId = [this] {
            Scan *scan = m_application->hasStore() ? m_application->scansTreeController()->selectedScan() : nullptr;
            return scan ? scan->objectID() : ObjectID();
        };
        m_remotePowerCommands = new RemotePowerCommands(
            &HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue(), std::move(collaborators), this);
    }
    return m_remotePowerCommands;
}

void HostCommands::showNotInCurrentNetworkAlert(const QString &service, HostSettingField missing)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxFormat(
        hxLocalized("One of the Hosts you are trying to connect to with %@ is not part of the current network."),
        { service });
    alert.informativeText = hxLocalized("Make sure your computer is connected to the same network as the Host, or "
                                        "configure a public IP address or domain for the Host's Scan in the Scan "
                                        "Settings.");
    alert.buttons = { QStringLiteral("OK"), hxLocalized("Show Settings") };
    alert.parent = m_application->mainWindow();
    if (Alert::run(alert) == 1)
        showHostSettings(missing);
}

void HostCommands::showConnectionSetupAlert(const QString &service, HostSettingField missing)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxFormat(hxLocalized("Could not establish one or more %@ connections."), { service });
    alert.informativeText = hxFormat(
        hxLocalized("Make sure %@ has been setup correctly for this Host in the Host Settings."), { service });
    alert.buttons = { QStringLiteral("OK"), hxLocalized("Show Settings") };
    alert.parent = m_application->mainWindow();
    if (Alert::run(alert) == 1)
        showHostSettings(missing);
}

void HostCommands::showHostSettings(HostSettingField field)
{
    UserDefaults *defaults = m_application->defaults();
    defaults->setInteger(field == HostSettingField::ScanIPOrDomain ? 1 : 0, QStringLiteral("SelectedInfosSettingsTab"));
    defaults->setInteger(2, QStringLiteral("selectedInspectorTab"));
    auto *inspectorPane = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
        HXViewControllerManager::InspectorViewController);
    if (auto *settings
        = inspectorPane ? qobject_cast<HXSettingsViewController *>(inspectorPane->childViewController(2)) : nullptr)
        settings->focusField(field);
}

void HostCommands::wakeOnLAN(const QList<Device *> &hosts)
{
    HXNetworkToolsCommandsController *sender = HXNetworkToolsCommandsController::sharedInstance();
    const QString service = hxLocalized("Wake On LAN");
    for (Device *host : hosts) {
        const QVariant viaInternet = host->sendViaIPOrDomain();
        const QVariant port = host->value(QStringLiteral("wolPort"));
        const QString mac = host->mac();
        const bool noPort = !port.isValid() || port.isNull();
        const bool noChoice = !viaInternet.isValid() || viaInternet.isNull();
        if (noPort || noChoice || mac.isEmpty()) {
            showConnectionSetupAlert(service,
                noPort         ? HostSettingField::WakeOnLANPort
                    : noChoice ? HostSettingField::SendViaIPOrDomain
                               : HostSettingField::MACAddress);
            return;
        }
        Scan *scan = host->scan();
        if (viaInternet.toBool()) {
            const QString address = scan ? scan->ipOrDomain().toString() : QString();
            if (address.isEmpty()) {
                hxLog(QStringLiteral("ERROR: #du4uo3nn"));
                continue;
            }
            if (!AddressSyntax::isPublicAddress(address)) {
                // Only an address or a domain name is resolved; the field says what is wrong.
                showConnectionSetupAlert(service, HostSettingField::ScanIPOrDomain);
                return;
            }
            sender->wakeUp(mac, true, address, quint16(port.toUInt()));
            continue;
        }
        const PingTargetList targets = host->pingDictionary();
        if (!host->isScannable() || targets.isEmpty() || !scan) {
            // Out of the current network: the host is reached through its scan's public address.
            showConnectionSetupAlert(service,
                scan && !scan->ipOrDomain().toString().isEmpty() ? HostSettingField::SendViaIPOrDomain
                                                                 : HostSettingField::ScanIPOrDomain);
            return;
        }
        sender->wakeUp(mac, false, QString(), quint16(port.toUInt()), host->ip());
        ScanEngine *engine = ScanEngine::shared();
        DDSimpleMassivePing *sweep = engine ? engine->prepareMassivePing(scan->objectID(), targets) : nullptr;
        if (!sweep)
            continue;
        sweep->setShouldDoAQuickScan(true);
        QPointer<DDSimpleMassivePing> run(sweep);
        Clock::singleShot(3500, this, [run, targets] {
            if (run && ScanEngine::shared())
                ScanEngine::shared()->addMassivePingOperation(run, targets);
        });
    }
}

// ---- host list commands -------------------------------------------------------------------

void HostCommands::deleteSelectedHost()
{
    const QList<Device *> doomed = hosts();
    if (doomed.isEmpty()) {
        AlertSound::beep();
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = doomed.size() == 1
        ? hxFormat(hxLocalized("Are you sure you want to delete “%@”?"), { doomed.first()->name() })
        : hxFormat(hxLocalized("Are you sure you want to delete %ld Hosts?"), { QString::number(doomed.size()) });
    alert.informativeText = hxLocalized("A deleted Host cannot be restored.");
    alert.buttons = { hxLocalized("Delete Host"), hxLocalized("Cancel") };
    alert.defaultButton = 1; // Return keeps the data
    alert.parent = m_application->mainWindow();
    if (Alert::run(alert) != 0)
        return;
    // Through the object layer: delete rules and the hosts' own clean-up (keychain items)
    // run, and the context forgets the objects.
    ManagedObjectContext *context = doomed.first()->managedObjectContext();
    QList<QPointer<Device>> guarded;
    for (Device *host : doomed) {
        host->setWillBeDeleted(true);
        guarded << host;
    }
    // Their stored log lines go first, on a thread of the store's own: the save would delete
    // them with the hosts, holding the window for a long log. The hosts leave the window now
    // (the lists leave out hosts to be deleted) and the context once their lines are gone: a quit
    // meanwhile stops the lines' deletion, and its save then keeps the hosts with their lines.
    const auto deleteHosts = [guarded, application = m_application] {
        for (const QPointer<Device> &host : guarded)
            if (host && !host->isDeleted())
                if (ManagedObjectContext *own = host->managedObjectContext())
                    own->deleteObject(host);
        application->saveAction();
    };
    if (!HostLogDeletion::start(doomed, this, [deleteHosts](qint64) { deleteHosts(); }))
        deleteHosts();
    // Every list and folder drops them now.
    if (context)
        for (ManagedObject *object : context->registeredObjects(Scan::entityName()))
            if (auto *scan = qobject_cast<Scan *>(object); scan && !scan->isDeleted())
                scan->refetchDevices();
}

void HostCommands::removeFromFolder()
{
    Scan *folder = m_application->hasStore() ? m_application->scansTreeController()->selectedScan() : nullptr;
    if (!folder)
        return;
    for (Device *host : hosts())
        folder->removeFolderHost(host);
}

void HostCommands::addToFavorites()
{
    setFavorite(true);
}

void HostCommands::removeFromFavorites()
{
    setFavorite(false);
}

void HostCommands::setFavorite(bool favorite)
{
    const QList<Device *> hosts = this->hosts();
    for (Device *host : hosts)
        host->setIsFavorite(favorite);
    if (Scan *favorites = hosts.isEmpty() ? nullptr : m_application->favoritesScan()) {
        QPointer<Scan> guarded(favorites);
        Clock::singleShot(10, this, [guarded] {
            if (guarded)
                guarded->refetchDevices();
        });
    }
}

namespace {

// Refreshes the hosts of the scan: those it can reach now at once; when none can, but a check of
// the gateway could bring the scan's network online, after that check (the scan shows the wait
// and it can be stopped), run or refused with an alert on its answer.
void refreshHostsOf(Scan *scan, const QList<QPointer<Device>> &hosts)
{
    const auto targetsOf = [](const QList<QPointer<Device>> &hosts) {
        PingTargetList targets;
        for (Device *host : hosts)
            if (host && !host->isDeleted() && host->isScannable())
                targets += host->pingDictionary();
        return targets;
    };
    const PingTargetList targets = targetsOf(hosts);
    if (!targets.isEmpty()) {
        commandsupport::startSweep(scan, targets, true);
        return;
    }
    if (!scan->gatewayCheckMayMakeScannable()) {
        AlertSound::beep();
        return;
    }
    HXScanRefresh::afterGatewayCheck(scan, [hosts, targetsOf](Scan *scan) {
        scan->reevaluateScannability();
        const PingTargetList targets = targetsOf(hosts);
        if (!scan->isScannable() || targets.isEmpty()) {
            ScanEngine::shared()->refuseRefresh(scan);
            return;
        }
        commandsupport::startSweep(scan, targets, true);
    });
}

} // namespace

void HostCommands::refreshHost()
{
    Scan *scan = m_application->hasStore() ? m_application->scansTreeController()->selectedScan() : nullptr;
    QList<QPointer<Device>> hosts;
    for (Device *host : this->hosts())
        hosts << host;
    if (scan && !hosts.isEmpty())
        refreshHostsOf(scan, hosts);
}

void HostCommands::revealSelectedHostInScan()
{
    const QList<Device *> hosts = this->hosts();
    if (hosts.isEmpty()) {
        AlertSound::beep();
        return;
    }
    Scan *target = nullptr;
    for (Device *host : hosts)
        if (Scan *scan = host->scan(); scan && scan->type() == ScanType::NetworkScan) {
            target = scan;
            break;
        }
    if (!target)
        target = hosts.first()->scan();
    if (!target)
        return;
    HXTreeController *tree = m_application->scansTreeController();
    const std::optional<QList<int>> path = tree->indexPathOfObject(target);
    if (!path || !tree->setSelectionIndexPath(*path))
        return;
    QList<ManagedObject *> objects;
    for (Device *host : hosts)
        objects << host;
    m_application->hostsArrayController()->setSelectedObjects(objects);
}
