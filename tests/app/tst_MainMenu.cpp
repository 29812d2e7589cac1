// The menu bar and the commands behind it, pressed as a user does (menu item, shortcut,
// toolbar button, pane control) in the real application delegate and main window.

#include "AppHarness.h"
#include "HXHostDetailViewControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "HostCommandsTestAccess.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Header.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "ui/hostlist/HXHostDetailViewController.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXSheetViewController.h"
#include "ui/sidebar/HXSidebarViewController.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using Registry = HXViewControllerManager;

namespace {
// Records the addresses the desktop is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// Reads whether anything receives an action's trigger.
struct ActionProbe : QAction
{
    using QObject::isSignalConnected;
};
bool hasReceiver(QAction *action)
{
    // A pointer to QObject's protected member, reached through the subclass: no downcast.
    bool (QObject::*connected)(const QMetaMethod &) const = &ActionProbe::isSignalConnected;
    return (action->*connected)(QMetaMethod::fromSignal(&QAction::triggered));
}
} // namespace

class tst_MainMenu : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppHarness> h;

    static HXMainWindowController *controller() { return Registry::sharedInstance()->existingMainWindowController(); }
    HXMainWindow *window() const { return controller()->window(); }

    void seed()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *loopback = context.insert<Scan>();
            loopback->setType(ScanType::Custom);
            loopback->setName(QStringLiteral("Loopback"));
            loopback->setIPFrom(QStringLiteral("127.0.0.1"));
            loopback->setIPTo(QStringLiteral("127.0.0.2"));
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("127.0.0.1"));
            host->setName(QStringLiteral("self"));
            host->setScan(loopback);
            auto *peer = context.insert<Device>();
            peer->setIp(QStringLiteral("127.0.0.2"));
            peer->setName(QStringLiteral("peer"));
            peer->setVendor(QStringLiteral("Acme"));
            peer->setIsFavorite(true);
            peer->setScan(loopback);
            auto *broken = context.insert<Scan>();
            broken->setType(ScanType::Custom);
            broken->setName(QStringLiteral("No Range"));
            broken->setIPFrom(QStringLiteral("127.0.0.1"));
            auto *smart = context.insert<Scan>();
            smart->setType(ScanType::SmartFolder);
            smart->setName(QStringLiteral("Smart"));
            smart->setFolderPredicateString(QStringLiteral("name CONTAINS \"self\""));
            QVERIFY(context.save());
        });
    }
    AppDelegate *open(AppDelegate::Options options = {})
    {
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h->launch(options);
        h->clock.advance(1100);
        QCoreApplication::processEvents();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        return d;
    }
    Scan *scanNamed(const QString &name) const
    {
        FetchRequest request(Scan::entityName());
        for (Scan *scan : h->delegate->managedObjectContext()->fetch<Scan>(request))
            if (scan->name() == name)
                return scan;
        return nullptr;
    }
    void select(const QString &scanName)
    {
        Scan *scan = scanNamed(scanName);
        QVERIFY2(scan, qPrintable(scanName));
        h->delegate->scansTreeController()->selectScan(scan);
        QCOMPARE(h->delegate->scansTreeController()->selectedScan(), scan);
    }
    QMenu *menuTitled(const QString &title) const
    {
        for (QAction *item : window()->menuBar()->actions())
            if (item->menu() && item->text().remove(QLatin1Char('&')) == title)
                return item->menu();
        return nullptr;
    }
    // The item as a user finds it: in the menu bar's menu, opened first (its update pass).
    QAction *menuItem(const QString &menu, const QString &name) const
    {
        QMenu *found = menuTitled(menu);
        if (!found)
            return nullptr;
        Q_EMIT found->aboutToShow();
        for (QAction *action : found->actions())
            if (action->objectName() == name)
                return action;
        return nullptr;
    }
    void stopSweeps(Scan *scan)
    {
        if (scan && scan->isRefreshing())
            scan->setIsRefreshing(false);
        HX_TRY_VERIFY(!scan || !scan->isRefreshing(), 5000);
    }

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->resetAccount();
        seed();
        UserDefaults::standard()->setBool(true, QStringLiteral("EnableStatusMenu"));
    }
    void cleanup()
    {
        if (controller()) {
            QVERIFY(window()->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
    }

    // Every item of the menu bar has a receiver and a name, and no two share a shortcut.
    void everyMenuBarItemReachesACommand()
    {
        open();
        QStringList titles;
        QHash<QKeySequence, QString> shortcuts;
        std::function<void(QMenu *)> walk = [&](QMenu *menu) {
            Q_EMIT menu->aboutToShow();
            for (QAction *action : menu->actions()) {
                if (action->isSeparator() || !action->isVisible())
                    continue;
                if (action->menu()) {
                    walk(action->menu());
                    continue;
                }
                const QString label = menu->title() + QStringLiteral(" > ") + action->text();
                QVERIFY2(!action->objectName().isEmpty() || !action->text().isEmpty(), qPrintable(label));
                QVERIFY2(hasReceiver(action), qPrintable(label));
                for (const QKeySequence &key : action->shortcuts()) {
                    QVERIFY2(!shortcuts.contains(key),
                        qPrintable(label + QStringLiteral(" and ") + shortcuts.value(key) + QStringLiteral(": ")
                            + key.toString()));
                    shortcuts.insert(key, label);
                }
            }
        };
        for (QAction *item : window()->menuBar()->actions()) {
            QVERIFY(item->menu());
            titles << item->text().remove(QLatin1Char('&'));
            walk(item->menu());
        }
        QCOMPARE(titles.mid(0, 1), QStringList { QStringLiteral("File") });
        QVERIFY(titles.contains(QStringLiteral("Scan")));
        QVERIFY(titles.contains(QStringLiteral("Host")));
        QCOMPARE(titles.last(), QStringLiteral("Help"));
        // The toolbar's button is the menu's action, not a copy.
        QCOMPARE(controller()->scanButton()->defaultAction(), menuItem("Scan", "startStopRefreshSelectedScan"));
    }

    // Enabling of the scan commands by what the sidebar has selected.
    void scanCommandsFollowTheSelection_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("editSmartFolder");
        QTest::addColumn<bool>("deleteScan");
        QTest::addColumn<bool>("monitoring");
        QTest::newRow("custom scan") << "Loopback" << true << false << true << true;
        QTest::newRow("smart folder") << "Smart" << true << true << true << true;
        QTest::newRow("all hosts") << "All Hosts" << false << false << false << false;
    }
    void scanCommandsFollowTheSelection()
    {
        QFETCH(QString, scan);
        open();
        select(scan == QLatin1String("All Hosts") ? h->delegate->allHostsScan()->name().value_or(QString()) : scan);
        QFETCH(bool, refresh);
        QFETCH(bool, editSmartFolder);
        QFETCH(bool, deleteScan);
        QFETCH(bool, monitoring);
        QCOMPARE(menuItem("Scan", "startStopRefreshSelectedScan")->isEnabled(), refresh);
        QCOMPARE(controller()->scanButton()->isEnabled(), refresh);
        QCOMPARE(menuItem("Scan", "sheetEditSmartFolderViewController")->isEnabled(), editSmartFolder);
        QCOMPARE(menuItem("Scan", "deleteSelectedScan")->isEnabled(), deleteScan);
        QCOMPARE(menuItem("Scan", "startStopMonitoringSelectedScan")->isEnabled(), monitoring);
    }

    // Ctrl+R, the toolbar button and the menu item start and stop the selected scan.
    void startStopRefreshFromShortcutButtonAndMenu()
    {
        open();
        select(QStringLiteral("Loopback"));
        Scan *scan = scanNamed(QStringLiteral("Loopback"));
        QAction *item = menuItem("Scan", "startStopRefreshSelectedScan");
        QCOMPARE(item->text(), QStringLiteral("Re&fresh"));
        QVERIFY(item->isEnabled());

        QVERIFY(QTest::qWaitForWindowActive(window()));
        item->trigger();
        QVERIFY2(scan->isRefreshing(), "menu");
        stopSweeps(scan);
        QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY2(scan->isRefreshing(), "shortcut");
        QCOMPARE(controller()->scanButton()->text(), QStringLiteral("Stop Refreshing"));
        controller()->scanButton()->click();
        QVERIFY(!scan->isRefreshing());
        stopSweeps(scan);
        QCOMPARE(controller()->scanButton()->text(), QStringLiteral("Refresh"));
        item->trigger();
        QVERIFY(scan->isRefreshing());
        stopSweeps(scan);
        QVERIFY(h->alerts.isEmpty());
    }

    // A scan without a complete range says so and can lead to its settings; nothing starts.
    void startWithoutRangeShowsTheRangeAlert()
    {
        AppDelegate *d = open();
        select(QStringLiteral("No Range"));
        Scan *scan = scanNamed(QStringLiteral("No Range"));
        d->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        h->answers = { 1 }; // "Show Settings"
        menuItem("Scan", "startStopRefreshSelectedScan")->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        QCOMPARE(h->alerts.first().buttons, (QStringList { QStringLiteral("OK"), QStringLiteral("Show Settings") }));
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("SelectedInfosSettingsTab")), 1);
    }

    // "Edit Smart Folder…" from the Scan menu and from the sidebar's menu opens the sheet on
    // that folder; the new-smart-folder command then opens an empty one.
    void editSmartFolderOpensTheSheetInUpdateMode()
    {
        open();
        select(QStringLiteral("Smart"));
        Scan *smart = scanNamed(QStringLiteral("Smart"));
        menuItem("Scan", "sheetEditSmartFolderViewController")->trigger();
        HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->smartFolder(), smart);
        bool update = false;
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            update = update || button->text() == QLatin1String("Update");
        QVERIFY(update);
        sheet->dismiss();

        menuItem("File", "sheetNewSmartFolderViewController")->trigger();
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->smartFolder());
        sheet->dismiss();
    }

    // A clicked notification brings the window up with the host's scan and the host selected.
    void notificationClickSelectsTheHost()
    {
        AppDelegate *d = open();
        select(QStringLiteral("Smart"));
        Scan *loopback = scanNamed(QStringLiteral("Loopback"));
        Device *host = loopback->devices().value(0);
        QVERIFY(host);
        HXScanController::sharedInstance()->selectNotifiedHost(
            { { QStringLiteral("hostIP"), QStringLiteral("127.0.0.1") },
                { QStringLiteral("scanIdentifier"), loopback->identifier() } });
        QCOMPARE(d->scansTreeController()->selectedScan(), loopback);
        QCOMPARE(d->hostsArrayController()->selectedObjects(), (QList<ManagedObject *> { host }));
    }

    // The properties pane's controls: the host's scan selected in the sidebar, the telnet
    // user's settings shown.
    void propertiesPaneSelectsTheScanAndShowsTelnetSettings()
    {
        AppDelegate *d = open();
        d->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        d->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        select(QStringLiteral("Smart"));
        Scan *loopback = scanNamed(QStringLiteral("Loopback"));
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 1, 5000);
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        auto *properties = window()->findChild<HXPropertiesViewController *>();
        QVERIFY(properties);
        auto *scanField = properties->findChild<QLabel *>(QStringLiteral("hostScanTextField"));
        QVERIFY(scanField);
        HX_TRY_COMPARE(scanField->text(), QStringLiteral("Loopback"), 5000);
        properties->findChild<QToolButton *>(QStringLiteral("selectScanButton"))->click();
        QCOMPARE(d->scansTreeController()->selectedScan(), loopback);

        properties->findChild<QToolButton *>(QStringLiteral("telnetSettingsButton"))->click();
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
    }

    // The status bar's offline button explains the no-network state.
    void statusBarOfflineButtonShowsTheAlert()
    {
        open();
        auto *statusbar
            = Registry::sharedInstance()->slotAs<HXStatusbarViewController>(Registry::StatusbarViewController);
        QVERIFY(statusbar);
        QToolButton *button = HXStatusbarViewControllerTestAccess::offlineButton(statusbar);
        QCOMPARE(button->isVisibleTo(statusbar), !statusbar->interfaceInfo()->anyNetworkIsAvailable());
        button->click();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("No active interface has been found."));
    }

    // Refused echo requests reach the user once per run: one alert and the status bar.
    void refusedEchoRequestsAreShownOnce()
    {
        open();
        auto *statusbar
            = Registry::sharedInstance()->slotAs<HXStatusbarViewController>(Registry::StatusbarViewController);
        const QString reason = QStringLiteral("not allowed; set net.ipv4.ping_group_range");
        HXScanController::sharedInstance()->simpleMassivePingCannotPing(nullptr, reason);
        HXScanController::sharedInstance()->simpleMassivePingCannotPing(nullptr, reason);
        HX_TRY_COMPARE(h->alerts.size(), 1, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().informativeText, reason);
        QVERIFY(statusbar->toolCommandStatusTextField()->text().contains(QStringLiteral("Echo requests")));
        QVERIFY(h->logged(QStringLiteral("WARNING: echo requests cannot be sent")) >= 1);
    }

    // Every level of the menu bar gives each command a mnemonic of its own (Help keeps Alt+H).
    void mnemonicsAreUniquePerMenuLevel()
    {
        AppDelegate *d = open();
        d->scansTreeController()->selectScan(d->allHostsScan());
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSelectionIndexes({ 0, 1 }); // a favourite and another: both favourite items shown
        const auto mnemonic = [](const QString &text) {
            for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 2))
                if (text.at(i + 1) != u'&')
                    return text.at(i + 1).toLower();
            return QChar();
        };
        // The items of one level; a submenu is walked as a level of its own.
        std::function<void(const QString &, const QList<QAction *> &)> level;
        level = [&](const QString &path, const QList<QAction *> &items) {
            QHash<QChar, QString> taken;
            for (QAction *action : items) {
                if (action->isSeparator() || action->text().isEmpty())
                    continue;
                const QString label = path + QStringLiteral(" > ") + action->text();
                const QChar key = mnemonic(action->text());
                // "No Host Selected" is a note, not a command.
                if ((action->menu() || hasReceiver(action)) && action->objectName() != QLatin1String("noHostSelected"))
                    QVERIFY2(!key.isNull(), qPrintable(label));
                if (key.isNull())
                    continue;
                QVERIFY2(!taken.contains(key), qPrintable(label + QStringLiteral(" and ") + taken.value(key)));
                taken.insert(key, label);
                // The connect-via submenu lists the hosts' services by name.
                if (QMenu *menu = action->menu(); menu && menu->objectName() != QLatin1String("connectViaMenu")) {
                    Q_EMIT menu->aboutToShow();
                    QCoreApplication::processEvents();
                    level(label, menu->actions());
                }
            }
        };
        level(QStringLiteral("menu bar"), window()->menuBar()->actions());
        QCOMPARE(mnemonic(menuTitled(QStringLiteral("Help"))->title()), QChar(u'h'));
        // Both favourite items were there to be checked.
        Q_EMIT d->hostCommands()->hostMenu()->aboutToShow();
        QCoreApplication::processEvents();
        QVERIFY(d->hostCommands()->itemWithTag(HostCommands::AddToFavorites)->isVisible());
        QVERIFY(d->hostCommands()->itemWithTag(HostCommands::RemoveFromFavorites)->isVisible());
    }

    // Help > FAQ opens the document shipped with the application in the desktop's viewer;
    // a build without an update feed offers no update check.
    void helpMenuOpensTheLocalFAQ()
    {
        open();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QAction *faq = menuItem("Help", "showFAQWebsite");
        QVERIFY(faq && faq->isEnabled());
        faq->trigger();
        QCOMPARE(recorder.urls.size(), 1);
        const QUrl url = recorder.urls.first();
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        QFile document(url.toLocalFile());
        QVERIFY(document.open(QIODevice::ReadOnly));
        QVERIFY(document.readAll().contains("Frequently Asked Questions"));
        QVERIFY(!menuItem("Help", "checkForUpdates")->isVisible());
        // Nor does it know the companion application's page.
        QVERIFY(!menuItem("Help", "openHalvexoForIOSWebsite")->isVisible());
    }

    // With the address of the companion mobile application's page, Help opens it in the
    // default browser.
    void helpMenuOpensTheCompanionPage()
    {
        AppDelegate::Options options;
        options.companionPageUrl = QUrl(QStringLiteral("https://halvexo.test/mobile"));
        open(options);
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        QAction *item = menuItem("Help", "openHalvexoForIOSWebsite");
        QVERIFY(item && item->isVisible() && item->isEnabled());
        QCOMPARE(item->text(), QStringLiteral("Halvexo for &Mobile Devices"));
        item->trigger();
        QCOMPARE(recorder.urls, QList<QUrl> { QUrl(QStringLiteral("https://halvexo.test/mobile")) });
        QCOMPARE(h->logged(QStringLiteral("WARNING: #nxzuzG(Gd")), 0);
    }

    // "Add to Favorites" and "Remove from Favorites" do what the star does, and the star
    // stays as the mark of a favourite.
    void favoritesItemTogglesAndTheMarkShows()
    {
        AppDelegate *d = open();
        select(QStringLiteral("Loopback"));
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        hosts->setSelectionIndexes({ 0 }); // "self", no favourite
        auto *host = qobject_cast<Device *>(hosts->selectedObjects().first());
        auto *detail = Registry::sharedInstance()->slotAs<HXHostDetailViewController>(Registry::HostDetailViewController);
        QVERIFY(detail);
        HX_TRY_COMPARE(detail->favoritesButton()->text(), QStringLiteral("☆"), 5000);
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail), 0.0);
        QAction *add = menuItem("Host", "addToFavorites");
        QAction *remove = menuItem("Host", "removeFromFavorites");
        QCoreApplication::processEvents();
        QVERIFY(add->isVisible() && add->isEnabled());
        QVERIFY(!remove->isVisible());
        add->trigger();
        QVERIFY(host->isFavorite().toBool());
        HX_TRY_COMPARE(detail->favoritesButton()->text(), QStringLiteral("★"), 5000);
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail), 1.0);
        h->clock.advance(20); // the Favorites list is fetched again shortly after
        HX_TRY_VERIFY(d->favoritesScan()->hosts().value_or(QList<Device *>()).contains(host), 5000);

        Q_EMIT menuTitled(QStringLiteral("Host"))->aboutToShow();
        QCoreApplication::processEvents();
        QVERIFY(!add->isVisible());
        QVERIFY(remove->isVisible() && remove->isEnabled());
        remove->trigger();
        QVERIFY(!host->isFavorite().toBool());
        HX_TRY_COMPARE(detail->favoritesButton()->text(), QStringLiteral("☆"), 5000);
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail), 0.0);
        // The star gives the same state the item reads.
        detail->favoritesButton()->click();
        QVERIFY(host->isFavorite().toBool());
        Q_EMIT menuTitled(QStringLiteral("Host"))->aboutToShow();
        QCoreApplication::processEvents();
        QVERIFY(!add->isVisible() && remove->isVisible());
    }

    // Delete confirmations make Cancel the default button.
    void deleteConfirmationsDefaultToCancel()
    {
        AppDelegate *d = open();
        select(QStringLiteral("Loopback"));
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSelectionIndexes({ 0 });
        h->answers = { 1, 1, 1 };
        menuItem("Host", "deleteSelectedHost")->trigger();
        menuItem("Scan", "deleteSelectedScan")->trigger();
        menuItem("Scan", "deleteAllCustomScans")->trigger();
        QCOMPARE(h->alerts.size(), 3);
        for (const AlertRequest &alert : std::as_const(h->alerts))
            QVERIFY2(alert.buttons.value(alert.defaultButton) == QLatin1String("Cancel"), qPrintable(alert.message));
        QCOMPARE(hosts->arrangedObjects().size(), 2);
    }

    // "Delete All Custom Scans…" is off with nothing to delete and leaves no empty section,
    // also in the next run.
    void deleteAllCustomScansLeavesNoEmptySection()
    {
        AppDelegate *d = open();
        const auto customSections = [&] {
            FetchRequest request(Header::entityName());
            int count = 0;
            for (Header *header : d->managedObjectContext()->fetch<Header>(request))
                if (header->type() == HeaderType::CustomScans)
                    ++count;
            return count;
        };
        QCOMPARE(customSections(), 1);
        QAction *item = menuItem("Scan", "deleteAllCustomScans");
        QVERIFY(item->isEnabled());
        h->answers = { 0 }; // "Delete All Scans"
        item->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(customSections(), 0);
        QVERIFY(!scanNamed(QStringLiteral("Loopback"))); // the section's scans went with it
        QVERIFY(!menuItem("Scan", "deleteAllCustomScans")->isEnabled());
        item->trigger(); // a shortcut or a stale menu: nothing asked, nothing made
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(customSections(), 0);
        d->saveAction();

        QVERIFY(window()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h->end();
        d = open();
        QVERIFY(!scanNamed(QStringLiteral("Loopback")));
        QCOMPARE(customSections(), 0);
        QVERIFY(!menuItem("Scan", "deleteAllCustomScans")->isEnabled());
        // Every section of the sidebar has scans.
        QAbstractItemModel *tree = d->scansTreeController()->model();
        for (int row = 0; row < tree->rowCount(); ++row)
            QVERIFY2(tree->rowCount(tree->index(row, 0)) > 0, qPrintable(tree->index(row, 0).data().toString()));
    }

    // The host menu's update pass by what is selected: the tags' rules.
    void hostMenuEnablingBySelection_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("ping");
        QTest::addColumn<bool>("portScan");
        QTest::addColumn<bool>("power");
        QTest::addColumn<bool>("reveal");
        QTest::addColumn<bool>("removeFromFavoritesShown");
        QTest::addColumn<bool>("deleteHost");
        QTest::newRow("none") << QList<int> {} << false << false << false << false << false << false;
        QTest::newRow("one host") << QList<int> { 0 } << true << true << false << true << false << true;
        QTest::newRow("two hosts") << QList<int> { 0, 1 } << false << true << false << true << true << true;
    }
    void hostMenuEnablingBySelection()
    {
        QFETCH(QList<int>, rows);
        AppDelegate *d = open();
        // The all-hosts list: the hosts' own scan is another one, so "Reveal in Scan" applies.
        d->scansTreeController()->selectScan(d->allHostsScan());
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        hosts->setSelectionIndexes(rows);
        HostCommands *commands = d->hostCommands();
        QMenu *menu = menuTitled(QStringLiteral("Host"));
        QCOMPARE(menu, commands->hostMenu());
        Q_EMIT menu->aboutToShow();
        QTEST(commands->itemWithTag(HostCommands::PingTool)->isEnabled(), "ping");
        QTEST(commands->itemWithTag(HostCommands::WhoisTool)->isEnabled(), "ping");
        QTEST(commands->itemWithTag(HostCommands::PortScanTool)->isEnabled(), "portScan");
        QTEST(commands->itemWithTag(HostCommands::SleepHost)->isEnabled(), "power");
        QTEST(commands->itemWithTag(HostCommands::RevealInScan)->isEnabled(), "reveal");
        QTEST(commands->itemWithTag(HostCommands::RemoveFromFavorites)->isVisible() && !rows.isEmpty(),
            "removeFromFavoritesShown");
        QTEST(commands->itemWithTag(HostCommands::AlwaysAvailable)->isEnabled(), "deleteHost");
        // The copy menu hides what no host has.
        for (QAction *item : HostCommandsTestAccess::copyMenu(commands)->actions())
            if (item->objectName() == QLatin1String("copyMDNS") && !rows.isEmpty())
                QVERIFY(!item->isVisible());
    }

    // Refresh Host with a host that can be scanned and one that cannot (its scan is bound to a
    // network the computer is not on): only the first is pinged.
    void refreshHostPingsOnlyScannableHosts()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *away = context.insert<Scan>();
            away->setType(ScanType::Custom);
            away->setName(QStringLiteral("Away"));
            away->setIPFrom(QStringLiteral("127.0.0.3"));
            away->setIPTo(QStringLiteral("127.0.0.3"));
            auto *elsewhere = context.insert<Network>();
            elsewhere->setMacAddress(QStringLiteral("02:00:5e:00:00:99"));
            away->addNetwork(elsewhere);
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("127.0.0.3"));
            host->setName(QStringLiteral("away"));
            host->setScan(away);
            QVERIFY(context.save());
        });
        AppDelegate *d = open();
        Scan *allHosts = d->allHostsScan();
        d->scansTreeController()->selectScan(allHosts);
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 3, 5000);
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        hosts->setSelectionIndexes({ 1, 2 });
        const QList<ManagedObject *> chosen = hosts->selectedObjects();
        auto *peer = qobject_cast<Device *>(chosen.value(0));
        auto *away = qobject_cast<Device *>(chosen.value(1));
        QVERIFY(peer && away && peer->isScannable() && !away->isScannable());
        QAction *refresh = menuItem(QStringLiteral("Host"), QStringLiteral("refreshHost"));
        QVERIFY(refresh && refresh->isEnabled());
        refresh->trigger();
        HX_TRY_COMPARE(peer->pings().size(), 1, 30000);
        HX_TRY_VERIFY(!allHosts->isRefreshing(), 30000);
        QCOMPARE(away->pings().size(), 0);
    }

    // Copy, reveal and delete from the host menu act on the selected hosts.
    void hostMenuCommandsReachTheirEffect()
    {
        AppDelegate *d = open();
        d->scansTreeController()->selectScan(d->allHostsScan());
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        hosts->setSelectionIndexes({ 0, 1 });
        HostCommands *commands = d->hostCommands();
        Q_EMIT commands->hostMenu()->aboutToShow();
        for (QAction *item : HostCommandsTestAccess::copyMenu(commands)->actions())
            if (item->objectName() == QLatin1String("copyIPv4"))
                item->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("127.0.0.1\n127.0.0.2"));
        for (QAction *item : HostCommandsTestAccess::copyMenu(commands)->actions())
            if (item->objectName() == QLatin1String("copyVendor"))
                item->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Acme"));

        commands->itemWithTag(HostCommands::RevealInScan)->trigger();
        QCOMPARE(d->scansTreeController()->selectedScan(), scanNamed(QStringLiteral("Loopback")));
        QCOMPARE(hosts->selectedObjects().size(), 2);
        Q_EMIT commands->hostMenu()->aboutToShow();
        QVERIFY(!commands->itemWithTag(HostCommands::RevealInScan)->isEnabled()); // shown already

        h->answers = { 0 }; // "Delete Host"
        Q_EMIT commands->hostMenu()->aboutToShow();
        commands->itemWithTag(HostCommands::AlwaysAvailable)->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Are you sure you want to delete 2 Hosts?"));
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 0, 5000);
        // Saved once their log lines are gone (deleted on a thread of the store's own).
        HX_TRY_VERIFY(!d->managedObjectContext()->hasChanges(), 5000);
        FetchRequest request(Device::entityName());
        QCOMPARE(d->managedObjectContext()->countForFetch(request), 0);
    }
    // Sleep, Restart and Shut Down: disabled for a host without SSH settings, and the command
    // behind them reaches the remote power commands, which lead to the host's settings.
    void powerCommandsReachTheRemoteCommands_data()
    {
        QTest::addColumn<int>("tag");
        QTest::newRow("sleep") << int(HostCommands::SleepHost);
        QTest::newRow("restart") << int(HostCommands::RestartHost);
        QTest::newRow("shut down") << int(HostCommands::ShutDownHost);
    }
    void powerCommandsReachTheRemoteCommands()
    {
        QFETCH(int, tag);
        AppDelegate *d = open();
        d->scansTreeController()->selectScan(d->allHostsScan());
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        hosts->setSelectionIndexes({ 0 });
        HostCommands *commands = d->hostCommands();
        Q_EMIT commands->hostMenu()->aboutToShow();
        QAction *item = commands->itemWithTag(tag);
        QVERIFY(item);
        QVERIFY(!item->isEnabled());
        h->answers = { 0 };
        commands->sendPowerCommand(tag);
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Could not establish one or more SSH connections."));
    }

    // Edit > Preferences… and its shortcut open the preferences window.
    void preferencesFromTheMenuAndShortcut()
    {
        AppDelegate *d = open();
        QAction *item = menuItem("Edit", "showPreferenceWindow");
        QVERIFY(item && item->isEnabled());
        QVERIFY(!item->shortcut().isEmpty());
        item->trigger();
        QVERIFY(d->preferencesWindowController());
        HX_TRY_VERIFY(d->preferencesWindowController()->isVisible(), 5000);
        d->preferencesWindowController()->close();
        HX_TRY_VERIFY(!d->preferencesWindowController()->isVisible(), 5000);
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), item->shortcut());
        HX_TRY_VERIFY(d->preferencesWindowController()->isVisible(), 5000);
        d->preferencesWindowController()->close();
    }
    // The share button's menu copies the listed hosts of the selected scan as text.
    void shareMenuCopiesTheList()
    {
        AppDelegate *d = open();
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Loopback")));
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 2, 5000);
        QMenu *share = controller()->shareButton()->menu();
        QVERIFY(share);
        Q_EMIT share->aboutToShow();
        QAction *copy = nullptr;
        for (QAction *item : share->actions())
            if (item->objectName() == QLatin1String("shareCopyList"))
                copy = item;
        QVERIFY(copy);
        copy->trigger();
        const QString text = QApplication::clipboard()->text();
        QVERIFY2(text.contains(QStringLiteral("Loopback")) && text.contains(QStringLiteral("127.0.0.1"))
                && text.contains(QStringLiteral("127.0.0.2")),
            qPrintable(text));

        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("No Range")));
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 0, 5000);
        Q_EMIT share->aboutToShow();
        QCOMPARE(share->actions().size(), 1);
        QVERIFY(!share->actions().first()->isEnabled());
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_MainMenu)
#include "tst_MainMenu.moc"
