// The status item in a real system tray (Xvfb with trayer): it follows "EnableStatusMenu" at
// once; its menu, opened by a right click on the item, lists the favourite hosts in address
// order and reveals the chosen one in the main window; the tray-only command of the Window menu
// closes the window and points the arrow at the item the first four times; without a tray the
// command is disabled and says why.

#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "app/StatusMenuController.h"
#include "model/HXImportController.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/DDArrowView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

struct Host
{
    QString ip, name;
    bool favorite;
};
Q_DECLARE_METATYPE(QList<Host>)

class tst_StatusMenuController : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;

    void seed(const QList<Host> &hosts)
    {
        h->withStore([&](ManagedObjectContext &context) {
            auto *lab = context.insert<Scan>();
            lab->setType(ScanType::Custom);
            lab->setName(QStringLiteral("Lab"));
            for (const Host &each : hosts) {
                auto *host = context.insert<Device>();
                host->setIp(each.ip);
                host->setName(each.name);
                host->setIsFavorite(each.favorite);
                host->setScan(lab);
            }
            QVERIFY(context.save());
        });
    }
    AppDelegate *launch(AppDelegate::Options options = {})
    {
        AppDelegate *d = h->launch(std::move(options));
        h->clock.advance(1100);
        QCoreApplication::processEvents();
        return d;
    }
    // The widget the tray embeds for our item.
    static QWidget *trayWidget()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QSystemTrayIconSys") && widget->isVisible())
                return widget;
        return nullptr;
    }
    static QStringList titles(QMenu *menu)
    {
        QStringList out;
        for (QAction *action : menu->actions())
            out << (action->isSeparator()
                    ? QStringLiteral("-")
                    : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return out;
    }
    // Opens the status menu as the user does: a right click on the item in the tray.
    QMenu *openStatusMenu(AppDelegate *d)
    {
        QWidget *item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = trayWidget()) != nullptr; }, hx::test::waitMs(5000)))
            return nullptr;
        QMenu *menu = d->statusBarMenu();
        if (menu->isVisible())
            qWarning("the status menu is still open");
        QTest::mouseClick(item, Qt::RightButton, {}, item->rect().center());
        return QTest::qWaitFor([menu] { return menu->isVisible(); }, hx::test::waitMs(5000))
                && QTest::qWaitForWindowExposed(menu)
            ? menu
            : nullptr;
    }
    // Closes the main window as the user does and lets the close settle.
    static void closeMainWindow(AppDelegate *d)
    {
        d->mainWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(hx::test::waitMs(100));
    }
    QAction *windowMenuAction(AppDelegate *d, const QString &name)
    {
        Q_EMIT AppDelegateTestAccess::windowMenu(d)->aboutToShow();
        for (QAction *action : AppDelegateTestAccess::windowMenu(d)->actions())
            if (action->objectName() == name)
                return action;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            HX_SKIP_WITHOUT_SETUP("needs an X server with a system tray (tests/support/with-xvfb-tray.sh)");
        HX_TRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->resetAccount();
    }
    void cleanup()
    {
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        if (QMainWindow *window = h->delegate ? h->delegate->mainWindow() : nullptr) {
            h->delegate->defaults()->setBool(true, QStringLiteral("EnableStatusMenu"));
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void itemFollowsTheDefaultAtOnce()
    {
        seed({});
        AppDelegate *d = launch();
        QVERIFY(d->statusItem());
        QVERIFY(!d->statusItem()->icon().isNull());
        HX_TRY_VERIFY(trayWidget(), 5000);
        HX_TRY_VERIFY(d->statusItem()->geometry().isValid(), 5000);
        QVERIFY(d->hasVisibleStatusItem());

        d->defaults()->setBool(false, QStringLiteral("EnableStatusMenu"));
        QVERIFY(!d->statusItem());
        QVERIFY(!d->hasVisibleStatusItem());
        HX_TRY_VERIFY(!trayWidget(), 5000);

        d->defaults()->setBool(true, QStringLiteral("EnableStatusMenu"));
        QVERIFY(d->statusItem());
        HX_TRY_VERIFY(trayWidget(), 5000);
    }

    void menuListsTheFavorites_data()
    {
        QTest::addColumn<QList<Host>>("hosts");
        QTest::addColumn<bool>("importing");
        QTest::addColumn<QStringList>("expected");
        const QStringList head = { QStringLiteral("Open Halvexo"), QStringLiteral("-") };
        const QStringList tail = { QStringLiteral("-"), QStringLiteral("Quit Halvexo") };
        QTest::newRow("no favourites") << QList<Host> {
            { QStringLiteral("198.18.0.5"), QStringLiteral("nas"), false }
        } << false << head + QStringList { QStringLiteral("No Hosts have been added to the Favorites. (off)") } + tail;
        QTest::newRow("numeric address order")
            << QList<Host> { { QStringLiteral("198.18.0.10"), QStringLiteral("printer"), true },
                   { QStringLiteral("198.18.0.9"), QStringLiteral("router"), true },
                   { QStringLiteral("198.18.0.100"), QStringLiteral("nas"), true },
                   { QStringLiteral("198.18.0.7"), QStringLiteral("other"), false } }
            << false
            << head
                + QStringList { QStringLiteral("198.18.0.9 | router"), QStringLiteral("198.18.0.10 | printer"),
                      QStringLiteral("198.18.0.100 | nas") }
                + tail;
        QTest::newRow("import running") << QList<Host> { { QStringLiteral("198.18.0.10"), QStringLiteral("printer"),
            true } } << true << QStringList { QStringLiteral("Doing an import… (off)") };
    }
    void menuListsTheFavorites()
    {
        QFETCH(QList<Host>, hosts);
        QFETCH(bool, importing);
        QFETCH(QStringList, expected);
        seed(hosts);
        AppDelegate *d = launch();
        HXImportController::sharedInstance()->setIsDoingAnImport(importing);
        QMenu *menu = openStatusMenu(d);
        QVERIFY(menu);
        QCOMPARE(titles(menu), expected);
        menu->hide();
    }

    // Choosing a favourite shows the window with the favourites list and that host selected.
    void choosingAFavoriteRevealsIt()
    {
        seed({ { QStringLiteral("198.18.0.10"), QStringLiteral("printer"), true },
            { QStringLiteral("198.18.0.9"), QStringLiteral("router"), true } });
        AppDelegate *d = launch();
        closeMainWindow(d);
        QVERIFY(!d->mainWindowIsVisible());

        QMenu *menu = openStatusMenu(d);
        QVERIFY(menu);
        QAction *printer = menu->actions().value(3);
        QCOMPARE(printer->text(), QStringLiteral("198.18.0.10 | printer"));
        QVERIFY(!printer->icon().isNull());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(printer).center());

        HX_TRY_VERIFY(d->mainWindow() && d->mainWindow()->isVisible(), 5000);
        QCOMPARE(d->scansTreeController()->selectedScan(), d->favoritesScan());
        QVERIFY(!d->automaticallySelectLastScan());
        const QList<ManagedObject *> selected = d->hostsArrayController()->selectedObjects();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(static_cast<Device *>(selected.first())->name(), QStringLiteral("printer"));

        // "Open Halvexo" and a left click on the item bring the window back too.
        closeMainWindow(d);
        menu = openStatusMenu(d);
        QVERIFY(menu);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        HX_TRY_VERIFY(d->mainWindow() && d->mainWindow()->isVisible(), 5000);
        closeMainWindow(d);
        QTest::mouseClick(trayWidget(), Qt::LeftButton);
        HX_TRY_VERIFY(d->mainWindow() && d->mainWindow()->isVisible(), 5000);
    }

    // The Window menu's command leaves the application in the tray and shows the arrow under the
    // item 0.4 s later, four times in the life of the settings.
    void trayOnlyCommandAndItsArrow()
    {
        seed({});
        AppDelegate *d = launch();
        d->defaults()->setBool(false, QStringLiteral("EnableStatusMenu"));
        QVERIFY(!d->statusItem());
        QAction *command = windowMenuAction(d, QStringLiteral("showStatusMenuOnly"));
        QVERIFY(command && command->isEnabled());

        for (int use = 1; use <= 5; ++use) {
            if (!d->mainWindowIsVisible())
                d->showMainWindow();
            HX_TRY_VERIFY(d->mainWindow()->isVisible(), 5000);
            if (DDArrowView *arrow = AppDelegateTestAccess::statusMenuController(d)->arrowWindow())
                arrow->hide();
            command->trigger();
            QVERIFY(d->defaults()->boolForKey(QStringLiteral("EnableStatusMenu")));
            QVERIFY(d->statusItem());
            QVERIFY(AppDelegateTestAccess::isTrayOnly(d));
            HX_TRY_VERIFY(!d->mainWindow() || !d->mainWindow()->isVisible(), 5000);
            QCOMPARE(d->defaults()->integerForKey(QStringLiteral("arrowShownNumberOfTimes")), qMin(use, 4));
            HX_TRY_VERIFY(d->statusItem()->geometry().isValid(), 5000);

            h->clock.advance(399);
            DDArrowView *arrow = AppDelegateTestAccess::statusMenuController(d)->arrowWindow();
            QVERIFY(!arrow || !arrow->isVisible());
            h->clock.advance(1);
            arrow = AppDelegateTestAccess::statusMenuController(d)->arrowWindow();
            if (use <= 4) {
                QVERIFY(arrow && arrow->isVisible());
                const QRect item = d->statusItem()->geometry();
                // Under the item, on the screen (the item sits at the screen's right edge).
                QVERIFY(
                    arrow->geometry().left() <= item.center().x() && item.center().x() <= arrow->geometry().right());
                QVERIFY(arrow->screen()->geometry().contains(arrow->geometry()));
                QCOMPARE(arrow->y(), item.bottom() + 1);
            } else {
                QVERIFY(!arrow->isVisible());
            }
        }
    }

    // Without a tray the command is off and says why, and the window stays.
    void withoutATrayTheWindowStays()
    {
        seed({});
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return false; };
        AppDelegate *d = launch(options);
        QAction *command = windowMenuAction(d, QStringLiteral("showStatusMenuOnly"));
        QVERIFY(command);
        QVERIFY(!command->isEnabled());
        QVERIFY(command->toolTip().contains(QStringLiteral("no system tray")));
        AppDelegateTestAccess::statusMenuController(d)->showStatusMenuOnly();
        QVERIFY(!AppDelegateTestAccess::isTrayOnly(d));
        QVERIFY(d->mainWindow()->isVisible());
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("arrowShownNumberOfTimes")), 0);
    }
};

QTEST_MAIN(tst_StatusMenuController)
#include "tst_StatusMenuController.moc"
