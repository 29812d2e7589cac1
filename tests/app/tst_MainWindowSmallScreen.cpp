// The main window on a 1200x800 screen under a window manager. Windows last used on a larger
// screen (a laptop off its dock): the main window saved on a 1440x900 screen, the preferences
// window over it and the rule sheet all open within the screen's free area. From the keyboard:
// Tab from a host row goes round every Tab stop of the window, and each one shows its focus.

#include "AppHarness.h"
#include "HXPreferencesTabViewControllerTestAccess.h"
#include "OSBRulesPreferencesViewControllerTestAccess.h"
#include "SetupSkip.h"
#include "ShotPalette.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXTreeController.h"
#include "ui/preferences/HXPreferencesRuleEditorViewController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/preferences/OSBRulesPreferencesViewController.h"
#include "ui/widgets/HXHostTableView.h"
#include "ui/widgets/HXItemViewStyle.h"
#include "ui/widgets/WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>

class tst_MainWindowSmallScreen : public QObject
{
    Q_OBJECT

    AppHarness h;

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Framed by the window manager and wholly within the screen's free area.
    static bool framedWithin(const QWidget *window)
    {
        return window->isVisible() && window->frameGeometry() != window->geometry()
            && available().contains(window->frameGeometry());
    }
    static QString frameOf(const QWidget *window)
    {
        const QRect f = window->frameGeometry();
        return QStringLiteral("%1 frame %2,%3 %4x%5 on %6x%7")
            .arg(window->objectName())
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height())
            .arg(available().width())
            .arg(available().height());
    }
    static QString describe(const QWidget *w)
    {
        return QStringLiteral("%1 \"%2\" in %3")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                w->parentWidget() ? QString::fromLatin1(w->parentWidget()->metaObject()->className()) : QString());
    }

    static bool onScreen(const QWidget *widget)
    {
        return widget && widget->isVisible()
            && available().contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    }
    // With HALVEXO_SCREENSHOT_DIR set: the whole screen, in a light and a dark palette.
    static void screenshots(const QString &name)
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QPalette light = QApplication::style()->standardPalette();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            QTest::qWait(hx::test::waitMs(400));
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral("%1/%2-%3.png").arg(dir, name, QLatin1String(dark ? "dark" : "light"))));
        }
        QApplication::setPalette(light);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            HX_SKIP_WITHOUT_SETUP("needs an X server with a window manager (tests/support/with-xvfb-tray.sh --wm)");
        HXItemViewStyle::install(QStringLiteral("Fusion"));
    }
    void cleanup() { AppHarness::closeMainWindow(); }

    // Moved first, then shrunk, never below the window's minimum; a window that fits stays.
    void fitted_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("fits") << QRect(100, 100, 800, 500) << QSize() << QRect(100, 100, 800, 500);
        QTest::newRow("saved on 1440x900") << QRect(121, 120, 1200, 700) << QSize(760, 420)
                                           << QRect(2, 98, 1196, 700);
        QTest::newRow("taller than the screen") << QRect(50, 30, 700, 900) << QSize(300, 300)
                                                << QRect(50, 46, 700, 752);
        QTest::newRow("left of and above it") << QRect(-300, -50, 600, 400) << QSize() << QRect(2, 46, 600, 400);
        QTest::newRow("never below the minimum") << QRect(0, 0, 900, 900) << QSize(600, 800) << QRect(2, 46, 900, 800);
    }
    void fitted()
    {
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // A 1200x800 screen under a 24-pixel panel; a frame of a 22-pixel title bar and
        // 2-pixel borders.
        QCOMPARE(WindowPlacement::fitted(geometry, QMargins(2, 22, 2, 2), QRect(0, 24, 1200, 776), minimum), expected);
    }

    // The main window last closed at 121,120 at 1200x700 on a 1440x900 screen, as that run
    // left it in the settings; opened now on a 1200x800 screen its search field, inspector and
    // status bar are on the screen. Preferences and the rule sheet open within it as well.
    void restoredFromALargerScreen()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1200, 800));
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:02:01"));
            QVERIFY(context.save());
        });
        // What the earlier run on the larger screen wrote when its window closed.
        UserDefaults *defaults = UserDefaults::standard();
        defaults->setInteger(121, QStringLiteral("MainWindowX"));
        defaults->setInteger(120, QStringLiteral("MainWindowY"));
        defaults->setInteger(1200, QStringLiteral("MainWindowWidth"));
        defaults->setInteger(700, QStringLiteral("MainWindowHeight"));
        defaults->synchronize();
        UserDefaultsTestAccess::resetStandard();

        HXMainWindowController *controller = h.openMainWindow();
        QVERIFY(controller);
        QMainWindow *window = controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HX_TRY_VERIFY2(framedWithin(window), qPrintable(frameOf(window)), 10000);
        // Moved before it is shrunk: the saved height fits and is kept.
        const QMargins frame = window->windowHandle()->frameMargins();
        QCOMPARE(window->height(), std::min(700, available().height() - frame.top() - frame.bottom()));
        QCOMPARE(window->width(), available().width() - frame.left() - frame.right());
        QVERIFY(onScreen(window->findChild<QLineEdit *>(QStringLiteral("searchField"))));
        QVERIFY(onScreen(window->findChild<HXInspectorViewController *>()));
        QVERIFY(onScreen(HXViewControllerManager::sharedInstance()->statusbarViewController()));
        screenshots(QStringLiteral("restored-main-window"));

        // Preferences, over the main window.
        h.delegate->showPreferenceWindwo();
        HXPreferencesTabViewController *preferences = h.delegate->preferencesWindowController();
        QVERIFY(QTest::qWaitForWindowExposed(preferences));
        HX_TRY_VERIFY2(framedWithin(preferences), qPrintable(frameOf(preferences)), 10000);

        // The rule sheet, over the preferences window that the user has dragged low on the
        // screen, with its Apply and Cancel in reach.
        preferences->move(preferences->x(), available().bottom() - preferences->frameGeometry().height() + 1);
        HX_TRY_VERIFY(framedWithin(preferences), 10000);
        QToolBar *bar = preferences->findChild<QToolBar *>(QStringLiteral("preferencesToolbar"));
        QTest::mouseClick(bar->widgetForAction(HXPreferencesTabViewControllerTestAccess::tabAction(
                              preferences, HXPreferencesTabViewController::Rules)),
            Qt::LeftButton);
        auto *rules = preferences->pane<OSBRulesPreferencesViewController>();
        h.delegate->rulesController();
        QTest::mouseClick(rules->addButton(), Qt::LeftButton);
        HXPreferencesRuleEditorViewController *editor = OSBRulesPreferencesViewControllerTestAccess::ruleEditor(rules);
        QVERIFY(editor);
        QWidget *sheet = editor->window();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        HX_TRY_VERIFY2(framedWithin(sheet), qPrintable(frameOf(sheet)), 10000);
        QVERIFY(onScreen(editor->applyButton()));
        QVERIFY(onScreen(editor->cancelButton()));
        screenshots(QStringLiteral("restored-rule-sheet"));
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(rules), 5000);
        preferences->close();
    }

    void everyTabStopShowsItsFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyTabStopShowsItsFocus()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(shotPalette(dark));
        auto restorePalette = qScopeGuard([] { QApplication::setPalette(shotPalette(false)); });
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            Device *host = AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:02:01"));
            host->setVendor(QStringLiteral("Lab Vendor"));
            host->addOpenPort(80, 1.5);
            auto *other = context.insert<Device>();
            other->setIp(QStringLiteral("127.0.0.2"));
            other->setScan(host->scan());
            QVERIFY(context.save());
        });
        HXMainWindowController *controller = h.openMainWindow();
        QVERIFY(controller);
        QMainWindow *window = controller->window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Device *host = h.delegate->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        QVERIFY(host);
        h.delegate->scansTreeController()->selectScan(host->scan());
        auto *list = HXViewControllerManager::sharedInstance()->slotAs<HXHostsListViewController>(
            HXViewControllerManager::HostsListForScansViewController);
        QVERIFY(list && list->isVisible());
        HXHostTableView *table = list->tableView();
        HX_TRY_COMPARE(table->model()->rowCount(), 2, 5000);
        // A click on the first host row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 1)).center());
        HX_TRY_COMPARE(QApplication::focusWidget(), table, 5000);

        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        QStringList stops;
        QStringList problems;
        // The pictures of the control with the focus, one per stop within it (a label has one
        // per link); each must differ from the control once the focus has left it.
        QWidget *focused = table;
        QList<std::pair<int, QImage>> pictures { { 0, table->grab().toImage() } };
        bool round = false;
        for (int press = 1; press <= 40 && !round; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *next = QApplication::focusWidget();
            QVERIFY(next);
            QCoreApplication::processEvents();
            if (next != focused) {
                const QImage without = focused->grab().toImage();
                for (const auto &[stop, picture] : std::as_const(pictures))
                    if (picture == without)
                        problems << QStringLiteral("Tab %1: %2 shows no focus").arg(stop).arg(describe(focused));
                pictures.clear();
            }
            round = next == table;
            if (round)
                break;
            stops << describe(next);
            // In the window, on screen and not hidden by its parents, and usable.
            const QRect inWindow(next->mapTo(window, QPoint(0, 0)), next->size());
            auto *scrolled = qobject_cast<QAbstractScrollArea *>(next);
            const QRegion shown = scrolled ? scrolled->viewport()->visibleRegion() : next->visibleRegion();
            if (next->window() != window || !next->isVisible() || !next->isEnabled()
                || !window->rect().contains(inWindow.center()) || shown.isEmpty())
                problems << QStringLiteral("Tab %1: %2 cannot be seen").arg(press).arg(describe(next));
            pictures.append({ press, next->grab().toImage() });
            focused = next;
            if (!dir.isEmpty())
                QVERIFY(window->grab().save(QStringLiteral("%1/tab-stop-%2-%3.png")
                        .arg(dir)
                        .arg(press, 2, 10, QLatin1Char('0'))
                        .arg(QLatin1String(dark ? "dark" : "light"))));
        }
        const QString report = QStringLiteral("Problems:\n  ") + problems.join(QStringLiteral("\n  "))
            + QStringLiteral("\nTab stops after the host list:\n  ") + stops.join(QStringLiteral("\n  "));
        QVERIFY2(round, qPrintable(report));
        QVERIFY2(problems.isEmpty(), qPrintable(report));
        QVERIFY2(stops.size() >= 3, qPrintable(report));
    }
};

QTEST_MAIN(tst_MainWindowSmallScreen)
#include "tst_MainWindowSmallScreen.moc"
