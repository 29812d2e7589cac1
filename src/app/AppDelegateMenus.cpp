// The application delegate: the menu bar, its commands and their update pass.
#include "AppDelegate.h"
#include "StatusMenuController.h"
#include "commands/ConnectionCommands.h"
#include "commands/ExportCommands.h"
#include "commands/HostCommands.h"
#include "commands/ScanCommands.h"
#include "commands/WindowCommands.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Keychain.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/tools/HXNetworkToolsViewController.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <functional>

void AppDelegate::buildMenus()
{
    m_scanCommands = new ScanCommands(this);
    m_hostCommands = new HostCommands(this);
    m_windowCommands = new WindowCommands(this);
    m_exportCommands = new ExportCommands(this);
    ScanCommands *scans = m_scanCommands;
    WindowCommands *windowCommands = m_windowCommands;
    // The host list's delete keys reach the same commands as the host menu.
    HXHostsListViewController::Commands listCommands;
    listCommands.deleteSelectedHost = [this] { m_hostCommands->deleteSelectedHost(); };
    listCommands.removeFromFolder = [this] { m_hostCommands->removeFromFolder(); };
    listCommands.removeFromFavorites = [this] { m_hostCommands->removeFromFavorites(); };
    listCommands.makeConnectViaMenu
        = [this](const QList<Device *> &hosts) { return m_hostCommands->connectionCommands()->makeConnectViaMenu(hosts); };
    HXHostsListViewController::setCommands(listCommands);
    // The tools pane opens a port's service as the connect-via menu does.
    HXNetworkToolsServices toolServices = HXNetworkToolsViewController::services();
    toolServices.connectVia = [this](const QList<Device *> &hosts, const QString &scheme) {
        m_hostCommands->connectionCommands()->connectVia(hosts, scheme);
    };
    HXNetworkToolsViewController::setServices(toolServices);
    m_commandActions.startStopRefreshSelectedScan = scans->startStopRefreshAction();
    m_commandActions.createNewCustomScan = scans->createNewCustomScanAction();
    m_commandActions.createNewFolder = scans->createNewFolderAction();
    m_commandActions.newSmartFolder = scans->newSmartFolderAction();
    m_commandActions.editSmartFolder = scans->editSmartFolderAction();
    m_commandActions.newHost = scans->newHostAction();

    m_fileMenu = new QMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_fileMenu->addAction(scans->scanCurrentNetworkAction());
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({ scans->createNewCustomScanAction(), scans->createNewFolderAction(),
        scans->newSmartFolderAction(), scans->newHostAction() });
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(scans->importAction());
    m_fileMenu->addMenu(m_exportCommands->exportMenu());
    m_fileMenu->addAction(windowCommands->printAction());
    m_fileMenu->addSeparator();
    QAction *save = m_fileMenu->addAction(QStringLiteral("&Save"), this, [this] { saveAction(); });
    save->setObjectName(QStringLiteral("saveAction"));
    save->setShortcut(QKeySequence::Save);
    m_fileMenu->addSeparator();
    QAction *quit = m_fileMenu->addAction(QStringLiteral("&Quit Halvexo"), this, [this] { terminate(); });
    quit->setObjectName(QStringLiteral("terminate"));
    quit->setShortcut(QKeySequence::Quit);

    m_editMenu = new QMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("editMenu"));
    m_editMenu->addActions({ windowCommands->copyAction(), windowCommands->selectAllAction() });
    m_editMenu->addSeparator();
    m_editMenu->addAction(windowCommands->findAction());
    m_editMenu->addSeparator();
    m_editMenu->addAction(windowCommands->preferencesAction());

    m_scanMenu = new QMenu(QStringLiteral("&Scan"));
    m_scanMenu->setObjectName(QStringLiteral("scanMenu"));
    m_scanMenu->addActions({ scans->startStopRefreshAction(), scans->startStopMonitoringAction(),
        scans->stopAllMonitoringAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addActions({ scans->editSmartFolderAction(), scans->deleteSelectedScanAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addActions({ scans->deleteAllNetworkScansAction(), scans->deleteAllCustomScansAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addAction(scans->checkRulesAction());

    m_hostMenu = m_hostCommands->hostMenu();

    m_windowMenu = new QMenu(QStringLiteral("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));
    m_windowMenu->addAction(QStringLiteral("&Halvexo"), this, [this] { showMainWindow(); })
        ->setObjectName(QStringLiteral("showMainWindow"));
    m_windowMenu->addAction(m_statusMenuController->showStatusMenuOnlyAction());
    connect(m_windowMenu, &QMenu::aboutToShow, m_statusMenuController,
        &StatusMenuController::updateStatusMenuOnlyAction);
    m_windowMenu->addSeparator();
    m_windowMenu->addActions({ windowCommands->showHostInfoAction(), windowCommands->showHostSettingsAction() });
    m_windowMenu->addSeparator();
    // The toggles act on the main window while it is open.
    auto window = [] { return HXViewControllerManager::sharedInstance()->existingMainWindowController(); };
    const QStringList inspectorTitles
        = { QStringLiteral("Show &Properties"), QStringLiteral("Show &Network Tools"), QStringLiteral("Show &Settings") };
    for (int tab = 0; tab < inspectorTitles.size(); ++tab) {
        QAction *item = m_windowMenu->addAction(inspectorTitles.at(tab));
        item->setData(tab);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | (Qt::Key_1 + tab)));
        connect(item, &QAction::triggered, this, [window, item] {
            if (HXMainWindowController *controller = window())
                controller->switchInspectorView(item);
        });
        m_inspectorToggleItems << item;
    }
    m_hostDetailsToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Host &Details"));
    m_hostDetailsToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    connect(m_hostDetailsToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleHostDetail();
    });
    m_sidebarToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Side&bar"));
    m_sidebarToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(m_sidebarToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleSidebar();
    });
    m_statusbarToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Status B&ar"));
    m_statusbarToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
    connect(m_statusbarToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleStatusbar();
    });

    m_helpMenu = new QMenu(QStringLiteral("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    m_helpMenu->addAction(windowCommands->showFAQWebsiteAction());
    // Only in a build that knows the page's address.
    m_helpMenu->addAction(windowCommands->openHalvexoForIOSWebsiteAction());
    windowCommands->openHalvexoForIOSWebsiteAction()->setVisible(!m_options.companionPageUrl.isEmpty());
    m_helpMenu->addActions({ windowCommands->openLogFileAction(), windowCommands->saveLogFileAction() });
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(QStringLiteral("&About Halvexo"), this, [this] { showAboutWindow(); })
        ->setObjectName(QStringLiteral("showAboutWindow"));
    m_checkForUpdatesMenuItem = m_helpMenu->addAction(QStringLiteral("Check for &Updates…"));
    m_checkForUpdatesMenuItem->setObjectName(QStringLiteral("checkForUpdates"));
    // A build without a release feed has nothing to check.
    m_checkForUpdatesMenuItem->setVisible(!m_options.updateFeedUrl.isEmpty());
    m_rateAppMenuItem = m_helpMenu->addAction(QStringLiteral("&Rate Halvexo…"));

    // One update pass before any menu opens.
    for (QMenu *menu : mainMenus())
        connect(menu, &QMenu::aboutToShow, this, &AppDelegate::updateMainMenuState);
    watchCommandsStarted();
}

void AppDelegate::watchCommandsStarted()
{
    // Each command is one action of the menus, also where the toolbar or a shortcut starts it;
    // items a menu makes as it opens report through their menu.
    const std::function<void(QMenu *)> watch = [&](QMenu *menu) {
        connect(menu, &QMenu::triggered, this, &AppDelegate::commandStarted, Qt::UniqueConnection);
        for (QAction *item : menu->actions()) {
            if (QMenu *submenu = item->menu())
                watch(submenu);
            else if (!item->isSeparator())
                connect(item, &QAction::triggered, this, &AppDelegate::commandStarted, Qt::UniqueConnection);
        }
    };
    for (QMenu *menu : mainMenus())
        watch(menu);
}

void AppDelegate::commandStarted()
{
    if (auto *statusbar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController))
        statusbar->commandStarted();
}

QList<QMenu *> AppDelegate::mainMenus()
{
    QList<QMenu *> menus { m_fileMenu };
    if (m_editMenu)
        menus << m_editMenu;
    menus << m_scanMenu << m_hostMenu << m_windowMenu << m_helpMenu;
    return menus;
}

void AppDelegate::updateMainMenuState()
{
    m_scanCommands->updateState();
    m_exportCommands->updateState();
    // The host items follow once the selection change has settled (the lists rebuild first).
    if (m_hostUpdatePending)
        return;
    m_hostUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_hostUpdatePending = false;
        m_hostCommands->updateState();
    });
}

QAction *AppDelegate::hostMenuItem() const
{
    return m_hostMenu->menuAction();
}
QAction *AppDelegate::fileMenuItem() const
{
    return m_fileMenu->menuAction();
}
QAction *AppDelegate::windowMenuItem() const
{
    return m_windowMenu->menuAction();
}
