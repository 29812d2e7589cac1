// The main window: the registry's slots, the layout state that survives a new window, the
// search and the sidebar selection, the tab switchers, the inspector chooser and the status
// bar, with the application delegate's own controllers.

#include "../../app/AppHarness.h"
#include "AppDelegateTestAccess.h"
#include "HXArrayControllerTestAccess.h"
#include "HXDetailSplitViewControllerTestAccess.h"
#include "HXSplitViewControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/mainwindow/HXContentSplitViewController.h"
#include "ui/mainwindow/HXDetailSplitViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainSplitViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXScanNetworksScanSwitcherTabViewController.h"
#include "ui/mainwindow/HXScansSplitViewController.h"
#include "ui/mainwindow/HXServicesHostDetailsSwitcherTabViewController.h"
#include "ui/mainwindow/HXStatusbarView.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/models/ScansTreeModel.h"
#include "ui/sidebar/HXScanOutlineView.h"
#include "ui/sidebar/HXScanTableCellView.h"
#include "ui/widgets/HXHostTableView.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using Registry = HXViewControllerManager;

class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppHarness> h;

    static Registry *registry() { return Registry::sharedInstance(); }
    static HXMainWindowController *controller() { return registry()->existingMainWindowController(); }
    UserDefaults *defaults() const { return h->delegate->defaults(); }

    void seed()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *lab = context.insert<Scan>();
            lab->setType(ScanType::Custom);
            lab->setName(QStringLiteral("Lab"));
            const QStringList names = { QStringLiteral("printer"), QStringLiteral("nas"), QStringLiteral("router") };
            for (int i = 0; i < names.size(); ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.0.%1").arg(i + 1));
                host->setName(names.at(i));
                host->setScan(lab);
            }
            auto *empty = context.insert<Scan>();
            empty->setType(ScanType::Custom);
            empty->setName(QStringLiteral("Empty"));
            QVERIFY(context.save());
        });
    }
    // The desktop shows a tray: closing the window leaves the status item, not a quit.
    static AppDelegate::Options withTray()
    {
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        return options;
    }
    // Launches and opens the window.
    AppDelegate *open()
    {
        AppDelegate *d = h->launch(withTray());
        h->clock.advance(1100);
        QCoreApplication::processEvents();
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
    // Closes the window as the user does (the status item keeps the application running).
    void closeWindow()
    {
        QVERIFY(controller()->window()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T> T *find() const { return controller()->window()->findChild<T *>(); }

    // Texts and controls of the shown page that are cut: narrower than they need, or reaching
    // past the page's right edge.
    static QStringList clippedIn(QWidget *page)
    {
        QStringList clipped;
        const auto check = [&](QWidget *w, const QString &what) {
            if (!w->isVisibleTo(page) || w->width() == 0)
                return;
            const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
            if (w->width() < w->minimumSizeHint().width() || r.right() > page->width())
                clipped << QStringLiteral("%1 (%2 of %3 px, right %4 of %5)")
                               .arg(what)
                               .arg(w->width())
                               .arg(w->minimumSizeHint().width())
                               .arg(r.right())
                               .arg(page->width());
        };
        for (QLabel *label : page->findChildren<QLabel *>())
            if (!label->wordWrap() && !label->text().isEmpty())
                check(label, label->text());
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
            if (!qobject_cast<QLineEdit *>(button->parentWidget())) // a field's own icon buttons
                check(button, button->objectName() + QLatin1Char(' ') + button->text());
        for (QComboBox *box : page->findChildren<QComboBox *>())
            check(box, box->objectName());
        return clipped;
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
        if (controller())
            closeWindow();
        h.reset();
    }

    void registryMakesOneWindowAndEmptiesItsSlotsOnClose()
    {
        AppDelegate *d = h->launch(withTray());
        QVERIFY(!registry()->mainWindowController()); // not wanted yet: nothing made
        h->clock.advance(1100);
        HXMainWindowController *first = registry()->mainWindowController();
        QVERIFY(first && first->window()->isVisible());
        QCOMPARE(registry()->mainWindowController(), first);
        QCOMPARE(d->mainWindow(), first->window());
        for (Registry::Slot slot : { Registry::MainSplitViewController, Registry::ContentSplitViewController,
                 Registry::StatusbarViewController, Registry::DetailSplitViewController })
            QVERIFY2(registry()->slot(slot), qPrintable(QString::number(slot)));
        QVERIFY(!registry()->slot(Registry::PropertiesViewController));

        // Another window's close changes nothing.
        QWidget other;
        registry()->windowWillClose(&other);
        QVERIFY(registry()->existingMainWindowController());

        closeWindow();
        for (int slot = 0; slot < Registry::SlotCount; ++slot)
            QVERIFY(!registry()->slot(Registry::Slot(slot)));
        QVERIFY(!registry()->existingMainWindowController());
        QVERIFY(!d->mainWindowIsVisible());
        QVERIFY(!registry()->mainWindowController());

        d->showMainWindow();
        QVERIFY(registry()->existingMainWindowController());
        QVERIFY(registry()->slot(Registry::StatusbarViewController));

        // Without a Dock icon, closing leaves the status item alone.
        QVERIFY(!AppDelegateTestAccess::isTrayOnly(d));
        d->defaults()->setBool(true, QStringLiteral("HideDockIcon"));
        closeWindow();
        QVERIFY(AppDelegateTestAccess::isTrayOnly(d));
    }

    void layoutStateSurvivesANewWindow()
    {
        AppDelegate *d = open();
        auto *content = registry()->slotAs<HXContentSplitViewController>(Registry::ContentSplitViewController);
        auto *main = registry()->slotAs<HXMainSplitViewController>(Registry::MainSplitViewController);
        auto *detail = registry()->slotAs<HXDetailSplitViewController>(Registry::DetailSplitViewController);
        QVERIFY(content && main && detail);
        QVERIFY(!content->sidebarSplitViewItem()->isCollapsed());

        HXSplitViewControllerTestAccess::setThicknessOfItem(content, content->sidebarSplitViewItem(), 230);
        content->splitView()->setSizes({ 230, content->splitView()->width() - 230 });
        Q_EMIT content->splitView()->splitterMoved(230, 1);
        QCOMPARE(defaults()->doubleForKey(QStringLiteral("SidebarWidth")), 230.0);

        controller()->toggleSidebar();
        controller()->toggleStatusbar();
        controller()->toggleHostDetail();
        QVERIFY(defaults()->boolForKey(QStringLiteral("sidebarCollapsed")));
        QVERIFY(defaults()->boolForKey(QStringLiteral("statusbarCollapsed")));
        QVERIFY(defaults()->boolForKey(QStringLiteral("hostDetailsCollapsed")));
        QCOMPARE(AppDelegateTestAccess::sidebarToggleItem(d)->text().remove(u'&'), QStringLiteral("Show Sidebar"));
        QCOMPARE(AppDelegateTestAccess::statusbarToggleItem(d)->text().remove(u'&'), QStringLiteral("Show Status Bar"));
        QCOMPARE(
            AppDelegateTestAccess::hostDetailsToggleItem(d)->text().remove(u'&'), QStringLiteral("Show Host Details"));
        controller()->window()->setGeometry(40, 50, 1000, 640);
        closeWindow();
        QCOMPARE(defaults()->integerForKey(QStringLiteral("MainWindowWidth")), 1000);

        // A fresh window on the same settings.
        d->showMainWindow();
        content = registry()->slotAs<HXContentSplitViewController>(Registry::ContentSplitViewController);
        main = registry()->slotAs<HXMainSplitViewController>(Registry::MainSplitViewController);
        detail = registry()->slotAs<HXDetailSplitViewController>(Registry::DetailSplitViewController);
        QVERIFY(content->sidebarSplitViewItem()->isCollapsed());
        QVERIFY(main->statusbarSplitViewItem()->isCollapsed());
        QVERIFY(detail->hostDetailSplitViewItem()->isCollapsed());
        QCOMPARE(content->thicknessOfItem(content->sidebarSplitViewItem()), 0);
        QCOMPARE(controller()->window()->geometry().size(), QSize(1000, 640));
        controller()->toggleSidebar();
        HX_TRY_COMPARE(content->thicknessOfItem(content->sidebarSplitViewItem()), 230, 5000);
        QVERIFY(!defaults()->boolForKey(QStringLiteral("sidebarCollapsed")));
    }

    void searchFieldAndSidebarSelection()
    {
        AppDelegate *d = open();
        HXArrayController *hosts = d->hostsArrayController();
        QAbstractItemModelTester tester(hosts, QAbstractItemModelTester::FailureReportingMode::QtTest);
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Lab")));
        QCOMPARE(hosts->arrangedObjects().size(), 3);

        controller()->searchField()->setText(QStringLiteral("PRINT"));
        QVERIFY(HXArrayControllerTestAccess::filterPredicate(hosts));
        QCOMPARE(hosts->arrangedObjects().size(), 1);
        controller()->searchField()->clear();
        QVERIFY(!HXArrayControllerTestAccess::filterPredicate(hosts));
        QCOMPARE(hosts->arrangedObjects().size(), 3);

        // Another scan clears the search and the filter.
        controller()->searchField()->setText(QStringLiteral("nas"));
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Empty")));
        QVERIFY(controller()->searchField()->text().isEmpty());
        QVERIFY(!HXArrayControllerTestAccess::filterPredicate(hosts));

        // A scan without hosts hides the split view behind its name.
        auto *detail = registry()->slotAs<HXDetailSplitViewController>(Registry::DetailSplitViewController);
        QVERIFY(HXDetailSplitViewControllerTestAccess::isSplitViewHidden(detail));
        QCOMPARE(detail->scanNameHelpTextField()->text(), QStringLiteral("Empty"));
        d->scansTreeController()->selectionModel()->clear();
        QVERIFY(!HXDetailSplitViewControllerTestAccess::isSplitViewHidden(detail));
        QCOMPARE(detail->scanNameHelpTextField()->text(), QStringLiteral("No Scan has been selected."));
    }

    void tabsFollowTheKindOfTheSelectedScan()
    {
        AppDelegate *d = open();
        auto *outer = find<HXScanNetworksScanSwitcherTabViewController>();
        auto *inner = find<HXServicesHostDetailsSwitcherTabViewController>();
        HXTreeController *tree = d->scansTreeController();
        tree->selectScan(d->networksOverviewScan());
        HX_TRY_COMPARE(outer->selectedTabViewItemIndex(), 1, 5000);
        tree->selectScan(d->bonjourBrowserScan());
        HX_TRY_COMPARE(outer->selectedTabViewItemIndex(), 2, 5000);
        tree->selectScan(d->servicesScan());
        QCOMPARE(outer->selectedTabViewItemIndex(), 0);
        HX_TRY_COMPARE(inner->selectedTabViewItemIndex(), 1, 5000);
        tree->selectScan(scanNamed(QStringLiteral("Lab")));
        QCOMPARE(inner->selectedTabViewItemIndex(), 0);
        // A header row changes nothing.
        tree->setSelectionIndexPath({ 0 });
        QCOMPARE(outer->selectedTabViewItemIndex(), 0);
        QCOMPARE(inner->selectedTabViewItemIndex(), 0);
    }

    void inspectorChooser()
    {
        AppDelegate *d = open();
        HXInspectorSwitch *chooser = controller()->inspectorSegmentedControl();
        auto *scans = find<HXScansSplitViewController>();
        QCOMPARE(chooser->selectedSegment(), 0);
        chooser->button(1)->click();
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 1);
        QCOMPARE(chooser->selectedSegment(), 1);
        QCOMPARE(AppDelegateTestAccess::inspectorToggleItems(d).at(1)->text(), QStringLiteral("Hide &Network Tools"));
        // The shown tab again: the inspector goes, no segment stays selected.
        chooser->button(1)->click();
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), -1);
        QCOMPARE(chooser->selectedSegment(), -1);
        QVERIFY(scans->inspectorSplitViewItem()->isCollapsed());
        // Opened by the divider: the last tab comes back.
        scans->inspectorSplitViewItem()->setCollapsed(false);
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 1);
        QCOMPARE(chooser->selectedSegment(), 1);
        // A menu item carries its tab.
        AppDelegateTestAccess::inspectorToggleItems(d).at(2)->trigger();
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
        QCOMPARE(chooser->selectedSegment(), 2);
    }

    void statusBar()
    {
        AppDelegate *d = open();
        HXStatusbarViewController *bar = registry()->statusbarViewController();
        QVERIFY(bar);
        // The sidebar selects the first scan when it comes on screen; without a selection the
        // placeholder shows.
        d->scansTreeController()->selectionModel()->clear();
        QCOMPARE(bar->leftStatusTextField()->text(), QStringLiteral("Loading Scan Data"));
        Scan *lab = scanNamed(QStringLiteral("Lab"));
        d->scansTreeController()->selectScan(lab);
        QCOMPARE(bar->leftStatusTextField()->text(), lab->statusText().value_or(QString()));
        QCOMPARE(bar->statusTextButton()->text(), lab->descriptionText1().value_or(QString()));

        QList<qint64> seen;
        for (int i = 0; i < 3; ++i) {
            bar->statusTextButton()->click();
            seen << defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection"));
        }
        QCOMPARE(seen, QList<qint64>({ 2, 3, 1 }));
        defaults()->setInteger(3, QStringLiteral("StatusDescriptionTextSelection"));
        bar->bindStatusText();
        QCOMPARE(bar->statusTextButton()->text(), lab->descriptionText3().value_or(QString()));

        // A second message while one shows is dropped; after the fade-out one shows again.
        bar->showToolCommandStatus(QStringLiteral("Sent."), 2.0);
        bar->showToolCommandStatus(QStringLiteral("Dropped."), 2.0);
        QCOMPARE(bar->toolCommandStatusTextField()->text(), QStringLiteral("Sent."));
        h->clock.advance(2000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(bar), 0.0, 5000);
        bar->showToolCommandStatus(QStringLiteral("Again."), 2.0);
        QCOMPARE(bar->toolCommandStatusTextField()->text(), QStringLiteral("Again."));
    }

    // The registered window (1200 x 700): the sidebar fits a scan named by a MAC address,
    // every inspector page fits at the inspector's minimum width, a host's facts take their
    // natural height above the log, and an empty scan's help text shows whole.
    void layoutFitsItsContent()
    {
        AppDelegate *d = open();
        QWidget *window = controller()->window();
        QCOMPARE(window->size(), QSize(1200, 700));
        Scan *lab = scanNamed(QStringLiteral("Lab"));
        lab->setName(QStringLiteral("4e:c0:fd:c1:22:33"));
        d->scansTreeController()->selectScan(lab);
        QCoreApplication::processEvents();

        auto *outline = find<HXScanOutlineView>();
        const QModelIndex row = qobject_cast<ScansTreeModel *>(outline->model())->indexForObject(lab);
        QStyleOptionViewItem option;
        option.rect = outline->visualRect(row);
        const int room = outline->cellView()->textRect(option, row).width();
        QVERIFY2(QFontMetrics(lab->isNetworkScanFont()).horizontalAdvance(*lab->name()) <= room,
            qPrintable(QString::number(room)));

        auto *scans = find<HXScansSplitViewController>();
        auto *inspector = registry()->slotAs<HXInspectorViewController>(Registry::InspectorViewController);
        d->hostsArrayController()->setSelectedObjects({ d->hostsArrayController()->arrangedObjects().first() });
        HXSplitViewControllerTestAccess::setThicknessOfItem(
            scans, scans->inspectorSplitViewItem(), inspector->minimumWidth());
        QCoreApplication::processEvents();
        QCOMPARE(inspector->width(), inspector->minimumWidth());
        for (const int tab : { 0, 2 })
            for (const int page : { 0, 1 }) {
                defaults()->setInteger(tab, QStringLiteral("selectedInspectorTab"));
                defaults()->setInteger(page, QStringLiteral("SelectedInfosSettingsTab"));
                QCoreApplication::processEvents();
                QWidget *pane = inspector->childViewController(tab);
                QWidget *shown = pane->findChild<QStackedWidget *>()->currentWidget();
                if (auto *scroll = qobject_cast<QScrollArea *>(shown)) {
                    // The page fits the visible width: nothing hides under the right edge.
                    QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                        qPrintable(QStringLiteral("tab %1 page %2: %3 > %4")
                                .arg(tab)
                                .arg(page)
                                .arg(scroll->widget()->width())
                                .arg(scroll->viewport()->width())));
                    shown = scroll->widget();
                }
                const QStringList clipped = clippedIn(shown);
                QVERIFY2(clipped.isEmpty(),
                    qPrintable(
                        QStringLiteral("tab %1 page %2: ").arg(tab).arg(page) + clipped.join(QStringLiteral("; "))));
            }

        // The facts need no scrolling at this height; the log has the rest.
        defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        QCoreApplication::processEvents();
        auto *facts = inspector->findChild<QScrollArea *>(QStringLiteral("hostFactsScrollArea"));
        QVERIFY(facts && facts->isVisible());
        QCOMPARE(facts->verticalScrollBar()->maximum(), 0);
        auto *log = inspector->findChild<QTableView *>(QStringLiteral("hostLogTableView"));
        QVERIFY(log->height() >= log->minimumHeight());

        // An empty scan: its name and help text are not cut.
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Empty")));
        QCoreApplication::processEvents();
        auto *detail = registry()->slotAs<HXDetailSplitViewController>(Registry::DetailSplitViewController);
        for (QLabel *label : detail->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty() || !label->wordWrap())
                continue;
            HX_TRY_VERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()), 5000);
        }
    }

    // At the inspector's minimum width each field shows its whole text, or elides it at the
    // end with the whole text in its tool tip. Tabs: 0 properties, 1 tools, 2 settings; -1 is
    // the status bar.
    void fieldsAtTheInspectorsMinimumWidth_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("type") << 2 << 0 << "hostTypesComboBox" << "Default Gateway";
        QTest::newRow("vendor") << 2 << 0 << "vendorNamesComboBox" << "Hewlett Packard";
        QTest::newRow("model") << 2 << 0 << "modelIDComboBox" << "MacBookPro18,3";
        QTest::newRow("stop after") << 1 << 0 << "pingLimitedCheckBox" << "Stop after";
        QTest::newRow("networks") << 2 << 1 << "networksTextField" << "4e:c0:fd:c1:22:33, 52:54:00:12:34:56";
        QTest::newRow("host log") << 0 << 0 << "hostLogTableView"
                                  << "The host answers again after it had been offline for a long time.";
        QTest::newRow("refused pings") << -1 << 0 << "toolCommandStatusTextField"
                                       << "Echo requests are not allowed: no host can answer a ping.";
    }
    void fieldsAtTheInspectorsMinimumWidth()
    {
        QFETCH(int, tab);
        QFETCH(int, page);
        QFETCH(QString, field);
        QFETCH(QString, text);
        AppDelegate *d = open();
        Scan *lab = scanNamed(QStringLiteral("Lab"));
        for (const char *mac : { "4e:c0:fd:c1:22:33", "52:54:00:12:34:56" }) {
            auto *network = d->managedObjectContext()->insert<Network>();
            network->setMacAddress(QString::fromLatin1(mac));
            lab->addNetwork(network);
        }
        d->scansTreeController()->selectScan(lab);
        QCoreApplication::processEvents();
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_VERIFY(!hosts->arrangedObjects().isEmpty(), 5000);
        hosts->setSelectedObjects({ hosts->arrangedObjects().first() });
        auto *host = qobject_cast<Device *>(hosts->arrangedObjects().first());
        // The window at a small width, the inspector at its minimum.
        controller()->window()->resize(900, 600);
        auto *scans = find<HXScansSplitViewController>();
        auto *inspector = registry()->slotAs<HXInspectorViewController>(Registry::InspectorViewController);
        HXSplitViewControllerTestAccess::setThicknessOfItem(
            scans, scans->inspectorSplitViewItem(), inspector->minimumWidth());
        if (tab >= 0) {
            defaults()->setInteger(tab, QStringLiteral("selectedInspectorTab"));
            defaults()->setInteger(page, QStringLiteral("SelectedInfosSettingsTab"));
        }
        QCoreApplication::processEvents();
        HX_TRY_COMPARE(inspector->width(), inspector->minimumWidth(), 5000);

        QWidget *widget = controller()->window()->findChild<QWidget *>(field);
        QVERIFY(widget);
        if (tab < 0) {
            // The status bar's message field shows with a message.
            h->answers = { 0 };
            HXScanController::sharedInstance()->simpleMassivePingCannotPing(nullptr, QStringLiteral("refused"));
        }
        HX_TRY_VERIFY(widget->isVisible(), 5000);
        if (auto *box = qobject_cast<QComboBox *>(widget)) {
            // Typed as a user does: the whole text shows in the box.
            box->lineEdit()->setFocus();
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), text);
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            const int needed = box->lineEdit()->fontMetrics().horizontalAdvance(text) + 6;
            QVERIFY2(needed <= box->lineEdit()->width(),
                qPrintable(QStringLiteral("%1 of %2 px").arg(box->lineEdit()->width()).arg(needed)));
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            QCOMPARE(check->text(), text);
            QVERIFY2(check->width() >= check->sizeHint().width(),
                qPrintable(QStringLiteral("%1 of %2 px").arg(check->width()).arg(check->sizeHint().width())));
        } else if (auto *table = qobject_cast<QTableView *>(widget)) {
            auto *log = d->managedObjectContext()->insert<Log>();
            log->setMessage(text);
            log->setDate(QDateTime::currentDateTimeUtc());
            log->setHost(host);
            // Shown when the host is selected again.
            hosts->setSelectedObjects({});
            hosts->setSelectedObjects({ host });
            const int column = table->model()->columnCount() - 1;
            const auto row = [&] {
                for (int r = 0; r < table->model()->rowCount(); ++r)
                    if (table->model()->index(r, column).data().toString() == text)
                        return r;
                return -1;
            };
            HX_TRY_VERIFY(row() >= 0, 5000);
            // Cut in the narrow table, whole in the tool tip.
            QVERIFY(table->columnViewportPosition(column) + table->fontMetrics().horizontalAdvance(text)
                > table->viewport()->width());
            QCOMPARE(table->model()->index(row(), column).data(Qt::ToolTipRole).toString(), text);
        } else if (auto *label = qobject_cast<HXElidedLabel *>(widget)) {
            HX_TRY_COMPARE(label->text(), text, 5000);
            const QString shown = label->shownText();
            // On one line, cut at the end only, the rest in the tool tip.
            QVERIFY(label->height() < 2 * label->fontMetrics().height());
            if (shown != text) {
                QVERIFY2(shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1)), qPrintable(shown));
                QCOMPARE(label->toolTip(), text);
            }
        } else {
            QFAIL("no check for this kind of field");
        }
    }

    // F6 and Shift+F6 move through the panes; Tab leaves the host list.
    void keyboardFocusThroughThePanes()
    {
        AppDelegate *d = open();
        QWidget *window = controller()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Lab")));
        QCoreApplication::processEvents();
        auto *outline = find<HXScanOutlineView>();
        QTableView *hosts = nullptr;
        for (auto *list : window->findChildren<HXHostsListViewController *>())
            if (list->isVisible())
                hosts = list->tableView();
        QVERIFY(hosts);
        // A host selected: the detail strip's buttons are there to reach.
        hosts->selectRow(0);
        auto *inspector = registry()->slot(Registry::InspectorViewController);
        const auto pressed = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(window, Qt::Key_F6, modifiers);
            return QApplication::focusWidget();
        };
        outline->clearFocus();
        QCOMPARE(pressed(), outline);
        QCOMPARE(pressed(), hosts);
        // The host detail strip's buttons, then the inspector, then round again.
        auto *detail = registry()->slot(Registry::HostDetailViewController);
        QWidget *next = pressed();
        QVERIFY(next && detail->isAncestorOf(next));
        next = pressed();
        QVERIFY(next && inspector->isAncestorOf(next));
        QCOMPARE(pressed(), outline);
        QVERIFY(inspector->isAncestorOf(pressed(Qt::ShiftModifier)));
        QVERIFY(detail->isAncestorOf(pressed(Qt::ShiftModifier)));
        QCOMPARE(pressed(Qt::ShiftModifier), hosts);

        // Tab goes on to another control; the sidebar takes Tab focus as well.
        QTest::keyClick(hosts, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != hosts);
        QVERIFY(outline->focusPolicy() & Qt::TabFocus);
        // The arrow keys walk the scans from the sidebar.
        outline->setFocus();
        const QModelIndex before = outline->currentIndex();
        QTest::keyClick(outline, Qt::Key_Up);
        QTest::keyClick(outline, Qt::Key_Up);
        QVERIFY(outline->currentIndex() != before);
    }

    // Return in the settings' name field names the selected host at once.
    void returnCommitsTheHostName()
    {
        AppDelegate *d = open();
        QWidget *window = controller()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        d->scansTreeController()->selectScan(scanNamed(QStringLiteral("Lab")));
        auto *host = qobject_cast<Device *>(d->hostsArrayController()->arrangedObjects().first());
        d->hostsArrayController()->setSelectedObjects({ host });
        defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
        defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        QCoreApplication::processEvents();
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("hostNameTextField"));
        QVERIFY(field && field->isVisible());
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Front desk"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(host->name(), QStringLiteral("Front desk"));
        QVERIFY(field->hasFocus());
    }

    // A click anywhere in the summary's corner cycles the summary, not only on its text.
    void statusSummaryCornerIsClickable()
    {
        open();
        HXStatusbarViewController *bar = registry()->statusbarViewController();
        auto *strip = bar->findChild<HXStatusbarView *>();
        QToolButton *button = bar->statusTextButton();
        const int before = int(defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection")));
        const QPoint beside(button->mapTo(strip, QPoint(0, 0)).x() - 6, strip->height() / 2);
        QTest::mouseClick(strip, Qt::LeftButton, {}, beside);
        QCOMPARE(int(defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection"))), before % 3 + 1);
        // The left part (status line, messages) does not.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, strip->height() / 2));
        QCOMPARE(int(defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection"))), before % 3 + 1);
    }

    void domainMenu()
    {
        open();
        defaults()->setObject(QStringList { QStringLiteral("b.example."), QStringLiteral("a.example.") },
            QStringLiteral("CustomMDNSDomain"));
        QMenu *menu = controller()->mdnsDomainsMenu();
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction *a : menu->actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(titles,
            QStringList({ QStringLiteral("local."), QStringLiteral("a.example."), QStringLiteral("b.example."),
                QStringLiteral("-"), QStringLiteral("Manage custom domains…") }));
        menu->actions().at(2)->trigger();
        QCOMPARE(defaults()->stringForKey(QStringLiteral("SelectedBonjourDomain")), QStringLiteral("b.example."));
        QCOMPARE(controller()->mdnsDomainsPopUpButton()->text(), QStringLiteral("b.example."));
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
