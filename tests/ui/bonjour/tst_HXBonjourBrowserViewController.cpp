// The Bonjour pane in the real main window, fed by the application's "local." engine (records
// merged as the engine's type browsers merge them): types, instances and details, the search
// field, plain text for what the network sends, copy; and the custom domains sheet reached
// through the domain menu: add, edit (stored once, when the edit ends), remove.

#include "../../app/AppHarness.h"
#include "BonjourPaneSupport.h"
#include "HXBonjourBrowserViewControllerTestAccess.h"
#include "HXCustomMDNSDomainManagerViewControllerTestAccess.h"
#include "HXMainWindowControllerTestAccess.h"
#include "PlatformTestAccess.h"
#include "Waits.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Scan.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/bonjour/HXCustomMDNSDomainManagerViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using Registry = HXViewControllerManager;

class tst_HXBonjourBrowserViewController : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;

    static HXMainWindowController *window() { return Registry::sharedInstance()->existingMainWindowController(); }
    // A fresh "local." engine per test, in place of the application's (which keeps what it found).
    static inline std::unique_ptr<HXMDNSServiceListBrowser> s_engine;
    static HXMDNSServiceListBrowser *engine() { return s_engine.get(); }

    // Opens the window on the Bonjour row.
    AppDelegate *open()
    {
        AppDelegate *d = openOnBonjour(*h);
        if (!d)
            qFatal("the Bonjour pane did not appear");
        s_engine = std::make_unique<HXMDNSServiceListBrowser>(QStringLiteral("local."));
        bonjourPane()->clearHeldBrowser();
        bonjourPane()->setLocalBrowserSource([] { return engine(); });
        bonjourPane()->startBrowsingAndReload();
        return d;
    }
    // A resolved instance as the engine's type browser hands it over.
    static void announce(const QString &name, const QString &type, const QString &instance, const QString &host,
        const QStringList &addresses, std::optional<QMap<QString, QString>> txt, bool online = true)
    {
        engine()->addServiceType(name, type + QStringLiteral("local."), false);
        HXMDNSServiceBrowser *browser = engine()->mdnsServicesToBrowse().value(name);
        ServiceInstance record { true, QDateTime::currentDateTime(), instance, { host, addresses }, txt, 8080 };
        engine()->mergeResolvedInstance(browser, record);
        if (!online)
            engine()->markInstanceOffline(browser, instance);
    }
    static QAction *domainMenuItem(const QString &text)
    {
        QMenu *menu = window()->mdnsDomainsMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction *action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

private Q_SLOTS:
    // No avahi daemon for these tests, whatever the machine runs.
    void initTestCase() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus"); }
    void init() { h = std::make_unique<AppHarness>(); }
    void cleanup()
    {
        if (window()) {
            window()->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
        s_engine.reset();
    }

    void typesInstancesAndDetails()
    {
        AppDelegate *d = open();
        HXBonjourBrowserViewController *p = bonjourPane();
        QAbstractItemModelTester typesTester(p->serviceAndHostTableView()->model());
        QAbstractItemModelTester instancesTester(p->serviceInstancesTableView()->model());
        QVERIFY(p->noInstanceSelectedLabel()->isVisible());

        announce(QStringLiteral("_ssh"), QStringLiteral("_tcp."), QStringLiteral("Shell"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, std::nullopt);
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Web"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11"), QStringLiteral("FE80::1") },
            QMap<QString, QString> { { QStringLiteral("path"), QStringLiteral("/x") },
                { QStringLiteral("model name"), QStringLiteral("a=b") } });
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Old Web"),
            QStringLiteral("old.local."), { QStringLiteral("198.18.0.12") }, QMap<QString, QString> {}, false);
        QTableView *types = p->serviceAndHostTableView();
        QTableView *instances = p->serviceInstancesTableView();
        QCOMPARE(tableColumn(types, 1), QStringList({ QStringLiteral("_http._tcp."), QStringLiteral("_ssh._tcp.") }));
        QCOMPARE(tableColumn(types, 2), QStringList({ QStringLiteral("2"), QStringLiteral("1") }));
        QCOMPARE(d->bonjourBrowserScan()->numberOfServices(), 2);
        QCOMPARE(d->bonjourBrowserScan()->numberOfServiceInstances(), 3);
        QCOMPARE(instances->model()->rowCount(), 0);

        // A type chosen: its instances, the first selected, its details.
        clickTableRow(types, 0);
        QCOMPARE(tableColumn(instances, 0), QStringList({ QStringLiteral("Web"), QStringLiteral("Old Web") }));
        QCOMPARE(p->selectedServiceInstance()->name, QStringLiteral("Web"));
        QVERIFY(!p->noInstanceSelectedLabel()->isVisible());
        QVERIFY(p->propertiesStackView()->isVisible());
        QVERIFY(p->txtRecordsLine()->isVisible());
        const QList<QPair<QString, QString>> rows = HXBonjourBrowserViewControllerTestAccess::detailRows(p);
        QCOMPARE(rows.mid(0, 4),
            (QList<QPair<QString, QString>> {
                { "Name", "Web" }, { "Type", "_http._tcp." }, { "Host Name", "box.local." }, { "Port", "8080" } }));
        QCOMPARE(rows.at(4).first, QStringLiteral("Last Activity"));
        // Addresses A then B: B's row above A's. TXT keys capitalized per word, in key order.
        QCOMPARE(rows.mid(5),
            (QList<QPair<QString, QString>> { { "IP Address", "FE80::1" }, { "IP Address", "198.18.0.11" },
                { "Model Name", "a=b" }, { "Path", "/x" } }));

        // The offline instance: listed, dimmed, its empty TXT record shows the line and no rows.
        QCOMPARE(instances->model()->index(1, 0).data(Qt::UserRole).toBool(), false);
        QVERIFY(instances->model()->index(1, 0).data(Qt::ForegroundRole).isValid());
        clickTableRow(instances, 1);
        QCOMPARE(p->selectedServiceInstance()->name, QStringLiteral("Old Web"));
        QVERIFY(p->txtRecordsLine()->isVisible());
        QCOMPARE(HXBonjourBrowserViewControllerTestAccess::detailRows(p).size(), 6);

        // Another type keeps row 1 when it has one, else the first instance is selected.
        clickTableRow(types, 1);
        QCOMPARE(p->selectedServiceInstance()->name, QStringLiteral("Shell"));
        QVERIFY(!p->txtRecordsLine()->isVisible());

        // Copy on a type row copies its readable name, never the count.
        types->setFocus();
        clickTableRow(types, 0);
        QTest::keySequence(types, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), types->model()->index(0, 0).data().toString());
        clickTableRow(instances, 0);
        QTest::keySequence(instances, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Web"));

        // A change of the engine keeps the selections.
        announce(QStringLiteral("_ipp"), QStringLiteral("_tcp."), QStringLiteral("Printer"),
            QStringLiteral("printer.local."), { QStringLiteral("198.18.0.13") }, std::nullopt);
        QCOMPARE(types->model()->rowCount(), 3);
        QCOMPARE(p->selectedServiceInstance()->name, QStringLiteral("Web"));
    }

    // A type chosen before its first instance is resolved: the instance, when it comes, is
    // selected with its details, as when the type is chosen after it.
    void aTypeChosenBeforeItsInstance()
    {
        open();
        HXBonjourBrowserViewController *p = bonjourPane();
        engine()->addServiceType(QStringLiteral("_http"), QStringLiteral("_tcp.local."), false);
        QTableView *types = p->serviceAndHostTableView();
        QCOMPARE(types->model()->rowCount(), 1);
        clickTableRow(types, 0);
        QCOMPARE(p->serviceInstancesTableView()->model()->rowCount(), 0);
        QVERIFY(p->noInstanceSelectedLabel()->isVisible());
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Web"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, QMap<QString, QString> { { QStringLiteral("path"), QStringLiteral("/x") } });
        QVERIFY(p->selectedServiceInstance());
        QCOMPARE(p->selectedServiceInstance()->name, QStringLiteral("Web"));
        QVERIFY(!p->noInstanceSelectedLabel()->isVisible());
        QCOMPARE(HXBonjourBrowserViewControllerTestAccess::detailRows(p).first(),
            (QPair<QString, QString> { "Name", "Web" }));
        QCOMPARE(
            HXBonjourBrowserViewControllerTestAccess::detailRows(p).last(), (QPair<QString, QString> { "Path", "/x" }));
    }

    // A browser that found services before the pane took it (the application's own runs from
    // the first scan): the Bonjour row counts them as soon as the pane shows them.
    void countersAreRightFromTheStart()
    {
        AppDelegate *d = open();
        // A new engine, not yet the pane's, finds three instances of two types.
        std::unique_ptr<HXMDNSServiceListBrowser> shownBefore = std::exchange(
            s_engine, std::make_unique<HXMDNSServiceListBrowser>(QStringLiteral("local.")));
        announce(QStringLiteral("_ssh"), QStringLiteral("_tcp."), QStringLiteral("Shell"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, std::nullopt);
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Web"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, std::nullopt);
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Web 2"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, std::nullopt);
        // The pane takes that browser (as it takes the application's when it appears).
        bonjourPane()->clearHeldBrowser();
        bonjourPane()->startBrowsingAndReload();
        Scan *scan = d->bonjourBrowserScan();
        QCOMPARE(scan->numberOfServices(), 2);
        QCOMPARE(scan->numberOfServiceInstances(), 3);
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("2 Services | 3 Service Instances"));
        QCOMPARE(tableColumn(bonjourPane()->serviceAndHostTableView(), 2), QStringList({ "2", "1" }));
    }

    // A custom domain typed without its closing dot browses that domain: types read as in
    // "local.", not with a doubled dot.
    void aDomainTypedWithoutItsDot()
    {
        AppDelegate *d = open();
        d->defaults()->setObject(QStringList { QStringLiteral("lab.example") }, QStringLiteral("CustomMDNSDomain"));
        domainMenuItem(QStringLiteral("lab.example"))->trigger();
        HXMDNSServiceListBrowser *custom = bonjourPane()->mdnsServiceListBrowser();
        QCOMPARE(custom->domain(), QStringLiteral("lab.example."));
        // As avahi reports a type of that domain.
        custom->addServiceType(QStringLiteral("_http"), QStringLiteral("_tcp.lab.example."), false);
        QCOMPARE(tableColumn(bonjourPane()->serviceAndHostTableView(), 1), QStringList { QStringLiteral("_http._tcp.") });
    }

    // No avahi daemon answers here (no system bus): the pane says so above its empty tables.
    void withoutADaemonThePaneSaysSo()
    {
        open();
        QLabel *label = HXBonjourBrowserViewControllerTestAccess::noDaemonLabel(bonjourPane());
        HX_TRY_VERIFY(label->isVisible(), 5000);
        QVERIFY(label->text().contains(QStringLiteral("avahi-daemon")));
    }

    void searchField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("none") << QString() << QStringList { "_http._tcp.", "_ssh._tcp." };
        QTest::newRow("an address of one instance") << "198.18.0.12" << QStringList { "_ssh._tcp." };
        QTest::newRow("an instance name, any case") << "WEB" << QStringList { "_http._tcp." };
        QTest::newRow("a host name") << "shellbox" << QStringList { "_ssh._tcp." };
        QTest::newRow("the domain keeps all") << "local" << QStringList { "_http._tcp.", "_ssh._tcp." };
        QTest::newRow("nothing") << "zzz" << QStringList {};
    }
    void searchField()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, types);
        open();
        announce(QStringLiteral("_ssh"), QStringLiteral("_tcp."), QStringLiteral("Shell"),
            QStringLiteral("shellbox.local."), { QStringLiteral("198.18.0.12") }, std::nullopt);
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), QStringLiteral("Web"), QStringLiteral("box.local."),
            { QStringLiteral("198.18.0.11") }, std::nullopt);
        QLineEdit *search = window()->searchField();
        search->clear();
        QTest::keyClicks(search, text);
        QCOMPARE(tableColumn(bonjourPane()->serviceAndHostTableView(), 1), types);
    }

    // Names and TXT values from the network are plain text in every label.
    void networkTextIsPlain()
    {
        open();
        const QString name = QStringLiteral("<a href=\"file:///etc/passwd\">Click</a> <b>Web</b>");
        const QString value = QStringLiteral("<img src=\"http://198.18.0.1/x\">");
        announce(QStringLiteral("_http"), QStringLiteral("_tcp."), name, QStringLiteral("<i>box</i>.local."),
            { QStringLiteral("198.18.0.11") }, QMap<QString, QString> { { QStringLiteral("<u>k</u>"), value } });
        clickTableRow(bonjourPane()->serviceAndHostTableView(), 0);
        const QList<QLabel *> labels = bonjourPane()->propertiesStackView()->findChildren<QLabel *>();
        QVERIFY(labels.size() >= 8);
        for (QLabel *label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->openExternalLinks());
            QVERIFY(!(label->textInteractionFlags() & Qt::LinksAccessibleByMouse));
        }
        QCOMPARE(HXBonjourBrowserViewControllerTestAccess::detailRows(bonjourPane()).first().second, name);
        QCOMPARE(HXBonjourBrowserViewControllerTestAccess::detailRows(bonjourPane()).last(),
            (QPair<QString, QString>(QStringLiteral("<u>k</u>"), value)));
    }

    // A custom domain's browser runs while the pane is on screen; what it found stays listed.
    // The application's "local." browser is not stopped by leaving.
    void aCustomDomainBrowsesWhileShown()
    {
        AppDelegate *d = open();
        QPointer<HXBonjourBrowserViewController> p = bonjourPane();
        QVERIFY(engine()->isBrowsing());
        d->defaults()->setObject(QStringList { QStringLiteral("lab.example.") }, QStringLiteral("CustomMDNSDomain"));
        domainMenuItem(QStringLiteral("lab.example."))->trigger();
        HXMDNSServiceListBrowser *custom = p->mdnsServiceListBrowser();
        QCOMPARE(custom->domain(), QStringLiteral("lab.example."));
        QVERIFY(custom->isBrowsing());
        QVERIFY(!engine()->isBrowsing()); // the domain menu stops the "local." browser
        custom->addServiceType(QStringLiteral("_http"), QStringLiteral("_tcp.lab.example."), false);
        QCOMPARE(tableColumn(p->serviceAndHostTableView(), 1), QStringList { QStringLiteral("_http._tcp.") });

        d->scansTreeController()->selectScan(d->allHostsScan());
        HX_TRY_VERIFY(!bonjourPane(), 5000);
        QVERIFY(p && !p->isVisible());
        QVERIFY(!custom->isBrowsing());
        d->scansTreeController()->selectScan(d->bonjourBrowserScan());
        HX_TRY_COMPARE(bonjourPane(), p.data(), 5000);
        QCOMPARE(p->mdnsServiceListBrowser(), custom);
        QVERIFY(custom->isBrowsing());
        QCOMPARE(tableColumn(p->serviceAndHostTableView(), 1), QStringList { QStringLiteral("_http._tcp.") });

        domainMenuItem(QStringLiteral("local."))->trigger();
        QCOMPARE(p->mdnsServiceListBrowser(), engine());
        QVERIFY(engine()->isBrowsing());
        d->scansTreeController()->selectScan(d->allHostsScan());
        HX_TRY_VERIFY(!bonjourPane(), 5000);
        QVERIFY(engine()->isBrowsing());
    }

    // The sheet through the domain menu: add twice, edit in place, a clash, remove.
    void customDomains()
    {
        AppDelegate *d = open();
        UserDefaults *defaults = d->defaults();
        QAction *manage = domainMenuItem(QStringLiteral("Manage custom domains…"));
        QVERIFY(manage);
        manage->trigger();
        HXCustomMDNSDomainManagerViewController *sheet
            = HXMainWindowControllerTestAccess::customDomainManager(window());
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->isVisible(), 5000);
        QListView *list = sheet->tableView();
        auto shown = [list] {
            QStringList out;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                out << list->model()->index(row, 0).data().toString();
            return out;
        };
        auto stored = [defaults] {
            QStringList list = defaults->stringArrayForKey(QStringLiteral("CustomMDNSDomain"));
            list.sort();
            return list;
        };

        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::addSegment(sheet), Qt::LeftButton);
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::addSegment(sheet), Qt::LeftButton);
        QCOMPARE(stored(), QStringList { QStringLiteral("custom.") });
        QCOMPARE(shown(), QStringList { QStringLiteral("custom.") });
        QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 0);

        // Typing writes nothing; the end of the edit writes the list once.
        auto edit = [&](int row, const QString &text) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last editor
            QSignalSpy writes(defaults, &UserDefaults::changed);
            list->edit(list->model()->index(row, 0));
            QLineEdit *editor = nullptr;
            for (QLineEdit *each : list->viewport()->findChildren<QLineEdit *>())
                if (each->isVisible())
                    editor = each;
            QVERIFY(editor);
            QCOMPARE(editor->text(), shown().at(row));
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QCOMPARE(writes.size(), 0);
            QTest::keyClick(editor, Qt::Key_Return);
            // The editor commits from the event loop.
            HX_TRY_VERIFY(!writes.isEmpty(), 5000);
            QCoreApplication::processEvents(); // the sheet's reload after the edit
            QCOMPARE(shown(), stored());
            QVERIFY(stored().contains(text));
            int count = 0;
            for (const QList<QVariant> &args : writes)
                count += args.value(0).toString() == QLatin1String("CustomMDNSDomain");
            QCOMPARE(count, 1);
        };
        edit(0, QStringLiteral("zeta.example."));
        QCOMPARE(stored(), QStringList { QStringLiteral("zeta.example.") });
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::addSegment(sheet), Qt::LeftButton);
        // Shown sorted; the new entry keeps its identity while its text sorts elsewhere.
        QCOMPARE(shown(), QStringList({ QStringLiteral("custom."), QStringLiteral("zeta.example.") }));
        edit(0, QStringLiteral("lab.example."));
        QCOMPARE(shown(), QStringList({ QStringLiteral("lab.example."), QStringLiteral("zeta.example.") }));
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("lab.example."));
        // Edited into the text of another entry: one of the two stays.
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::addSegment(sheet), Qt::LeftButton);
        edit(0, QStringLiteral("zeta.example."));
        QCOMPARE(stored(), QStringList({ QStringLiteral("lab.example."), QStringLiteral("zeta.example.") }));
        // The domain menu lists them.
        QVERIFY(domainMenuItem(QStringLiteral("zeta.example.")));

        // Browsing a custom domain, then removing it: back to "local." at once.
        domainMenuItem(QStringLiteral("lab.example."))->trigger();
        QCOMPARE(bonjourPane()->mdnsServiceListBrowser()->domain(), QStringLiteral("lab.example."));
        QVERIFY(bonjourPane()->mdnsServiceListBrowser()->isBrowsing());
        list->selectionModel()->clearSelection();
        const int beeps = AlertSoundTestAccess::beepCount();
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::removeSegment(sheet), Qt::LeftButton);
        QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);
        QCOMPARE(shown().size(), 2);
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::removeSegment(sheet), Qt::LeftButton);
        QCOMPARE(stored(), QStringList { QStringLiteral("zeta.example.") });
        QCOMPARE(defaults->stringForKey(QStringLiteral("SelectedBonjourDomain")), QStringLiteral("local."));
        QCOMPARE(bonjourPane()->mdnsServiceListBrowser(), engine());
        QVERIFY(engine()->isBrowsing());
        QCOMPARE(window()->mdnsDomainsPopUpButton()->text(), QStringLiteral("local."));
        // Another domain's removal leaves the selection alone.
        domainMenuItem(QStringLiteral("zeta.example."))->trigger();
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::addSegment(sheet), Qt::LeftButton);
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(HXCustomMDNSDomainManagerViewControllerTestAccess::removeSegment(sheet), Qt::LeftButton);
        QCOMPARE(stored(), QStringList { QStringLiteral("zeta.example.") });
        QCOMPARE(defaults->stringForKey(QStringLiteral("SelectedBonjourDomain")), QStringLiteral("zeta.example."));
    }
};

QTEST_MAIN(tst_HXBonjourBrowserViewController)
#include "tst_HXBonjourBrowserViewController.moc"
