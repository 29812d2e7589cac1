// The host list: cells of every kind of host, sorting by each column, column visibility,
// copy and drag texts, the delete routing, the automatic refresh of a selected host and a
// selection that survives refreshes.

#include "HostListFixture.h"
#include "PanelsTestAccess.h"
#include "PlatformTestAccess.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/AlertSound.h"
#include "model/entities/DNS.h"
#include "model/entities/IPv6.h"
#include "model/entities/KeyPathFilter.h"
#include "model/entities/Ping.h"
#include "platform/kvc/KeyValueCoding.h"
#include "ui/hostlist/FilterBarViewController.h"
#include "ui/hostlist/HXHostDetailViewController.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXHostTableView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using Registry = HXViewControllerManager;

class tst_HXHostsListViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HostListFixture> f;
    std::unique_ptr<QWidget> window;
    HXHostsListViewController *list = nullptr;
    FilterBarViewController *bar = nullptr;

    // The list with a filter bar above it, shown.
    // The header menu's item of a column's default.
    QAction *headerMenuItem(const QString &key) const
    {
        for (QAction *a : list->hostListMenu()->actions())
            if (a->data().toString() == key)
                return a;
        return nullptr;
    }
    void show()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        bar = f->attach(new FilterBarViewController);
        list = f->attach(new HXHostsListViewController);
        layout->addWidget(bar);
        layout->addWidget(list);
        window->resize(900, 500);
        list->loadViewIfNeeded();
        bar->loadViewIfNeeded();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        f->processEvents();
    }
    int column(const QString &identifier) const { return hostlist::columnIndex(identifier); }
    // Reads the scan "Lab" back from the store, shows it and clicks the column's header for
    // both orders: the hosts' last address bytes in each.
    // `changes` runs on the scan read back, before it is shown.
    void reopenAndSort(const QString &identifier, const QStringList &ascending, const QStringList &descending,
        const std::function<void(Scan *)> &changes = {})
    {
        f->reopen();
        Scan *stored = nullptr;
        for (Scan *scan : f->context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Lab"))
                stored = scan;
        QVERIFY(stored);
        if (changes)
            changes(stored);
        f->select(stored);
        show();
        QHeaderView *header = list->tableView()->horizontalHeader();
        const auto lastBytes = [this] {
            QStringList out;
            for (const QString &ip : f->arrangedIps())
                out << ip.section(QLatin1Char('.'), 3);
            return out;
        };
        header->setSortIndicator(column(identifier), Qt::AscendingOrder);
        QCOMPARE(lastBytes(), ascending);
        header->setSortIndicator(column(identifier), Qt::DescendingOrder);
        QCOMPARE(lastBytes(), descending);
    }
    QString cell(int row, const QString &identifier)
    {
        return f->hosts->index(row, column(identifier)).data().toString();
    }
    QList<int> visibleColumns() const
    {
        QList<int> out;
        for (int c = 0; c < hostlist::columns().size(); ++c)
            if (!list->tableView()->isColumnHidden(c))
                out << c;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<HostListFixture>();
        HXHostsListViewController::setCommands({});
    }
    void cleanup()
    {
        window.reset();
        f.reset();
        AlertTestAccess::setHandler({});
    }

    void cellsOfEachKindOfHost_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ping");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("statusImage");
        QTest::newRow("answering host") << "answering" << "13 ms" << "ssh, http" << true;
        QTest::newRow("seen in the neighbour table only") << "cached" << "n/a" << "" << true;
        QTest::newRow("host that stopped answering") << "offline" << "n/a" << "" << true;
        QTest::newRow("host never pinged") << "new" << "" << "" << false;
    }
    void cellsOfEachKindOfHost()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ping);
        QFETCH(QString, ports);
        QFETCH(bool, statusImage);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *host = f->host(lab, QStringLiteral("198.18.0.7"), QStringLiteral("printer"));
        host->setMac(QStringLiteral("02:00:5e:10:00:07"));
        host->setComment(QStringLiteral("2nd floor"));
        if (kind == QLatin1String("answering")) {
            host->addPing(12.4);
            host->addOpenPort(22, 1.0);
            host->addOpenPort(80, 1.0);
        } else if (kind == QLatin1String("cached")) {
            host->addPing(0);
        } else if (kind == QLatin1String("offline")) {
            host->addPing(-1);
        }
        f->select(lab);
        show();
        QCOMPARE(f->hosts->rowCount(), 1);
        QCOMPARE(cell(0, QStringLiteral("Name")), QStringLiteral("printer"));
        QCOMPARE(cell(0, QStringLiteral("IP")), QStringLiteral("198.18.0.7"));
        QCOMPARE(cell(0, QStringLiteral("MAC")), host->macFormatted());
        QCOMPARE(cell(0, QStringLiteral("Ping")), ping);
        QCOMPARE(cell(0, QStringLiteral("Scan")), QStringLiteral("Lab"));
        QCOMPARE(cell(0, QStringLiteral("Comment")), QStringLiteral("2nd floor"));
        QVERIFY(cell(0, QStringLiteral("Open Ports")).contains(ports.section(QLatin1Char(','), 0, 0)));
        // Image columns carry images and no text.
        const QModelIndex status = f->hosts->index(0, column(QStringLiteral("Status")));
        QCOMPARE(status.data().toString(), QString());
        QCOMPARE(!status.data(Qt::DecorationRole).value<QIcon>().isNull(), statusImage);
        QCOMPARE(f->hosts->index(0, column(QStringLiteral("Favorite"))).data(Qt::CheckStateRole).toInt(),
            int(Qt::Unchecked));
        // A newly created host is bold in the text columns that follow that font, not in
        // the others.
        host->setHasBeenCreatedRecently(true);
        f->processEvents();
        QVERIFY(f->hosts->index(0, column(QStringLiteral("Name"))).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!f->hosts->index(0, column(QStringLiteral("Scan"))).data(Qt::FontRole).isValid());
        // The list paints without trouble.
        QVERIFY(!list->grab().isNull());
    }

    void sortsByEveryColumn_data()
    {
        QTest::addColumn<int>("section");
        for (int c = 0; c < hostlist::columns().size(); ++c)
            QTest::newRow(qPrintable(hostlist::columns().at(c).identifier)) << c;
    }
    void sortsByEveryColumn()
    {
        QFETCH(int, section);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        const QStringList names = { QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("gamma") };
        const QStringList ips = { QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.100") };
        for (int i = 0; i < 3; ++i) {
            Device *d = f->host(lab, ips.at(i), names.at(i));
            d->setComment(names.at(2 - i));
            d->setIsFavorite(i == 1);
            d->setVendor(names.at((i + 1) % 3));
            d->addPing(double(3 - i) * 10);
        }
        f->select(lab);
        show();
        QAbstractItemModelTester tester(f->hosts.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QHeaderView *header = list->tableView()->horizontalHeader();
        const hostlist::Column &c = hostlist::columns().at(section);
        // A key the hosts do not have would sort nothing.
        QVERIFY2(kvc::isKnownKey(kvc::objectValue(lab->devices().first()), c.sortKey.section(QLatin1Char('.'), 0, 0)),
            qPrintable(c.sortKey));
        for (Qt::SortOrder order : { Qt::AscendingOrder, Qt::DescendingOrder }) {
            header->setSortIndicator(section, order);
            QCOMPARE(f->hosts->sortDescriptors().size(), 1);
            QCOMPARE(f->hosts->sortDescriptors().first().keyPath, c.sortKey);
            QCOMPARE(f->hosts->sortDescriptors().first().ascending, order == Qt::AscendingOrder);
            // The rows follow the key: ascending never goes down, descending never up.
            const SortDescriptor d = f->hosts->sortDescriptors().first();
            QList<ManagedObject *> arranged = f->hosts->arrangedObjects();
            QList<ManagedObject *> expected = arranged;
            sortObjects(expected, { d });
            QCOMPARE(arranged, expected);
        }
        if (c.identifier == QLatin1String("IP")) {
            header->setSortIndicator(section, Qt::AscendingOrder);
            QCOMPARE(f->arrangedIps(),
                QStringList({ QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.100") }));
        }
        if (c.identifier == QLatin1String("Name")) {
            header->setSortIndicator(section, Qt::AscendingOrder);
            QCOMPARE(f->hosts->arrangedObjectAt(0)->value(QStringLiteral("name")).toString(), QStringLiteral("Alpha"));
        }
    }

    // Hosts read back from the store, sorted by a click on a header: by the date of the newest
    // answered ping (else the first activity), by the newest ping's time and by the status it
    // gives; equal keys keep the order of creation, hosts without a key come first. Dates still
    // show in local time.
    void sortsStoredHostsByActivityAndPing_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        QTest::newRow("Last Activity") << "Last Activity" << QStringList { "5", "4", "1", "2", "3" }
                                       << QStringList { "2", "3", "1", "4", "5" };
        QTest::newRow("Ping") << "Ping" << QStringList { "4", "5", "1", "2", "3" }
                              << QStringList { "2", "3", "1", "4", "5" };
        QTest::newRow("First Activity") << "First Activity" << QStringList { "5", "1", "2", "3", "4" }
                                        << QStringList { "4", "3", "2", "1", "5" };
        QTest::newRow("Status") << "Status" << QStringList { "4", "5", "2", "3", "1" }
                                << QStringList { "1", "2", "3", "4", "5" };
    }
    void sortsStoredHostsByActivityAndPing()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        // A zone away from UTC, so that a date shown in UTC would differ.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Asia/Kolkata");
        const auto restoreZone = qScopeGuard([zone] {
            if (zone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
        });
        const QDateTime t0(QDate(2026, 3, 1), QTime(9, 30));
        f->setNetwork(true); // the hosts can be scanned: their status is their newest ping's
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        QList<Device *> hosts;
        for (int i = 1; i <= 5; ++i) {
            hosts << f->host(lab, QStringLiteral("198.18.0.%1").arg(i));
            hosts.last()->setFirstActivity(i == 5 ? QDateTime() : t0.addSecs(-3600 + i));
        }
        const auto ping = [&](int host, int seconds, double time) {
            auto *p = f->context->insert<Ping>();
            p->setDate(t0.addSecs(seconds));
            p->setTime(time);
            p->setHost(hosts.at(host - 1));
        };
        ping(1, 0, 5); // answered, then offline a minute later
        ping(1, 60, -1);
        ping(2, 60, 20); // 2 and 3: the same date and time
        ping(3, 60, 20);
        reopenAndSort(identifier, ascending, descending);
        if (QTest::currentTestFailed())
            return;
        if (identifier == QLatin1String("Last Activity")) {
            const int row = int(f->arrangedIps().indexOf(QStringLiteral("198.18.0.1")));
            QCOMPARE(cell(row, identifier), QLocale().toString(t0, QLocale::ShortFormat));
        }
        // The same order in a list not shown yet, whose hosts have read none of their pings:
        // the keys are read from the store at once. Without a network no host can be scanned:
        // every status is the same.
        const auto coldSort = [&](const QStringList &up, const QStringList &down) {
            f->reopen();
            HXArrayController cold;
            cold.setContext(f->context.get());
            hostlist::installColumns(&cold);
            cold.bindContent(f->context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0), QStringLiteral("hosts"));
            for (bool ascends : { true, false }) {
                cold.setSortDescriptors({ hostlist::sortDescriptorForColumn(hostlist::columnIndex(identifier), ascends) });
                QStringList lastBytes;
                for (ManagedObject *host : cold.arrangedObjects())
                    lastBytes << host->value(QStringLiteral("ip")).toString().section(QLatin1Char('.'), 3);
                QCOMPARE(lastBytes, ascends ? up : down);
            }
        };
        coldSort(ascending, descending);
        if (identifier == QLatin1String("Status")) {
            f->setNetwork(false);
            const QStringList created { "1", "2", "3", "4", "5" };
            coldSort(created, created);
        }
    }

    // Hosts read back from the store, sorted by their record lists and vendors: equal texts
    // keep the order of creation, hosts without one come first.
    void sortsStoredHostsByRecordsAndVendor_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        QTest::addColumn<QStringList>("texts"); // shown, descending
        QTest::newRow("DNS Name") << "DNS Name" << QStringList { "2", "5", "3", "1", "4" }
                                  << QStringList { "1", "4", "3", "2", "5" }
                                  << QStringList { "b.lab", "b.lab", "A.lab", "", "" };
        QTest::newRow("IPv6") << "IPv6" << QStringList { "3", "5", "2", "1", "4" }
                              << QStringList { "1", "4", "2", "3", "5" }
                              << QStringList { "fe80::2", "fe80::2", "fe80::1", "", "" };
        QTest::newRow("Open Ports") << "Open Ports" << QStringList { "3", "5", "1", "4", "2" }
                                    << QStringList { "2", "4", "1", "3", "5" }
                                    << QStringList { "ssh", "http, ssh", "http", "", "" };
        QTest::newRow("Vendor") << "Vendor" << QStringList { "5", "2", "1", "4", "3" }
                                << QStringList { "3", "1", "4", "2", "5" }
                                << QStringList { "Zeta", "Globex", "Globex", "acme", "" };
    }
    void sortsStoredHostsByRecordsAndVendor()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        QFETCH(QStringList, texts);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        QList<Device *> hosts;
        for (int i = 1; i <= 5; ++i)
            hosts << f->host(lab, QStringLiteral("198.18.0.%1").arg(i));
        const QStringList dns = { "b.lab", "", "A.lab", "b.lab", "" };
        const QStringList ipv6 = { "fe80::2", "fe80::1", "", "fe80::2", "" };
        const QList<QList<int>> ports = { { 80 }, { 22 }, {}, { 22, 80 }, {} };
        // Host 4 shares host 1's address prefix, so its vendor; host 3 has a vendor text only.
        const QStringList macs = { "02:00:00:00:00:01", "02:00:01:00:00:02", "", "02:00:00:00:00:04", "" };
        for (int i = 0; i < 5; ++i) {
            Device *host = hosts.at(i);
            if (!dns.at(i).isEmpty())
                host->updateDNSNames({ dns.at(i) });
            if (!ipv6.at(i).isEmpty()) {
                auto *address = f->context->insert<IPv6>();
                address->setAddress(ipv6.at(i));
                address->setHost(host);
            }
            for (int port : ports.at(i))
                host->addOpenPort(port, 1.0);
            if (!macs.at(i).isEmpty())
                host->setMac(macs.at(i));
        }
        hosts.at(0)->setVendor(QStringLiteral("Globex"));
        hosts.at(1)->setVendor(QStringLiteral("acme"));
        hosts.at(2)->setVendor(QStringLiteral("Zeta"));
        reopenAndSort(identifier, ascending, descending);
        if (QTest::currentTestFailed())
            return;
        // Each row shows its own host's text.
        QStringList shown;
        for (int row = 0; row < f->hosts->rowCount(); ++row)
            shown << cell(row, identifier);
        QCOMPARE(shown, texts);
    }

    // The record lists as this context has them, whatever the store holds: records added,
    // changed and deleted here and not saved, a new host, a list read before the sort, and
    // several records in the order they were made. With the column hidden, the header sorts
    // hosts no cell has read; shown, the cells have read them first. `others`: hosts of
    // another scan, with records, made between the list's first and second.
    void sortsStoredHostsByRecordsChangedHere_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("others");
        QTest::addColumn<QStringList>("texts"); // ascending
        const QStringList dns { "", "", "a.lab", "b.lab", "K.lab", "m.lab, c.lab", "x.lab" };
        const QStringList ipv6 { "", "", "fe80::1", "fe80::2", "fe80::7", "fe80::9, fe80::3", "fe80::f" };
        const QStringList ports { "", "", "ftp", "http", "http-alt", "http-alt, smtp, ssh", "ssh" };
        for (int others : { 1, 8 }) {
            QTest::addRow("DNS Name, hidden, %d others", others) << "DNS Name" << false << others << dns;
            QTest::addRow("IPv6, hidden, %d others", others) << "IPv6" << false << others << ipv6;
            QTest::addRow("Open Ports, hidden, %d others", others) << "Open Ports" << false << others << ports;
        }
        QTest::newRow("DNS Name, shown") << "DNS Name" << true << 0 << dns;
        QTest::newRow("IPv6, shown") << "IPv6" << true << 0 << ipv6;
        QTest::newRow("Open Ports, shown") << "Open Ports" << true << 0 << ports;
    }
    void sortsStoredHostsByRecordsChangedHere()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, shown);
        QFETCH(int, others);
        QFETCH(QStringList, texts);
        const bool ports = identifier == QLatin1String("Open Ports");
        const bool dns = identifier == QLatin1String("DNS Name");
        const QString entity = ports ? Port::entityName() : dns ? DNS::entityName() : IPv6::entityName();
        const QString attribute = ports ? QStringLiteral("number")
            : dns                       ? QStringLiteral("name")
                                        : QStringLiteral("address");
        // Hosts 1 to 7 but 5; the values stored for each (8008 and 8080 share a service name),
        // then those changed here.
        using Values = QHash<int, QStringList>;
        const Values stored = ports
            ? Values { { 1, { "22", "8080", "25", "8008" } }, { 2, { "22", "23" } }, { 3, { "5900" } }, { 6, { "8080" } } }
            : dns ? Values { { 1, { "m.lab", "c.lab" } }, { 2, { "d.lab" } }, { 3, { "e.lab" } }, { 6, { "K.lab" } } }
                  : Values { { 1, { "fe80::9", "fe80::3" } }, { 2, { "fe80::4" } }, { 3, { "fe80::5" } },
                        { 6, { "fe80::7" } } };
        const QStringList changed = ports ? QStringList { "23", "5900", "80", "21" }
            : dns                         ? QStringList { "x.lab", "e.lab", "b.lab", "a.lab" }
                                          : QStringList { "fe80::f", "fe80::5", "fe80::2", "fe80::1" };
        const auto record = [&](const QString &value) {
            FetchRequest request(entity);
            request.filter = KeyPathFilter(attribute, KeyPathFilter::Equals,
                ports ? QVariant(value.toLongLong()) : QVariant(value)).shared();
            return f->context->executeFetch(request).value(0);
        };
        const auto add = [&](Device *host, const QString &value) {
            if (ports) {
                Port::uniquePortNumber(value.toLongLong(), f->context.get())->addToMany(QStringLiteral("devices"), host);
                return;
            }
            ManagedObject *r = f->context->insertNewObject(entity);
            r->setValueForKey(attribute, value);
            r->setToOne(QStringLiteral("host"), host);
        };
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Scan *other = f->makeScan(ScanType::Custom, QStringLiteral("Other"));
        for (int i : { 1, 2, 3, 4, 6, 7 }) {
            // Named: an automatic name would read the DNS names.
            Device *host = f->host(lab, QStringLiteral("198.18.0.%1").arg(i), QStringLiteral("host"));
            for (const QString &value : stored.value(i))
                add(host, value);
            for (int k = 0; i == 1 && k < others; ++k)
                add(f->host(other, QStringLiteral("198.18.1.%1").arg(k), QStringLiteral("host")),
                    ports ? QStringLiteral("3389") : stored.value(1).first());
        }
        UserDefaults::standard()->setBool(!shown, hostlist::columns().at(column(identifier)).hiddenKey);
        const QString relationship = ports ? QStringLiteral("ports") : dns ? QStringLiteral("dnsNames")
                                                                          : QStringLiteral("ipv6Addresses");
        reopenAndSort(identifier, { "3", "7", "5", "4", "6", "1", "2" }, { "2", "1", "6", "4", "5", "3", "7" },
            [&](Scan *scan) {
                QHash<QString, Device *> byIp;
                for (Device *host : scan->devices())
                    byIp.insert(host->ip(), host);
                // Host 2's record changes (a port leaves it), host 3's goes, host 4 gets one.
                if (ports)
                    record(changed.at(0))->removeFromMany(QStringLiteral("devices"), byIp.value("198.18.0.2"));
                else
                    record(stored.value(2).first())->setValueForKey(attribute, changed.at(0));
                f->context->deleteObject(record(changed.at(1)));
                add(byIp.value("198.18.0.4"), changed.at(2));
                add(f->host(scan, QStringLiteral("198.18.0.5"), QStringLiteral("host")), changed.at(3));
                QVERIFY(!byIp.value("198.18.0.6")->toMany(relationship).isEmpty());
                for (const char *ip : { "198.18.0.1", "198.18.0.2", "198.18.0.3", "198.18.0.4" })
                    QVERIFY(!byIp.value(ip)->hasLoadedToMany(relationship));
            });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(list->tableView()->isColumnHidden(column(identifier)), !shown);
        QStringList shownTexts;
        for (int row = f->hosts->rowCount() - 1; row >= 0; --row)
            shownTexts << cell(row, identifier);
        QCOMPARE(shownTexts, texts);
    }

    void columnsFollowTheirDefaultsAndTheSelectedScan()
    {
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        f->host(lab, QStringLiteral("198.18.0.1"));
        Scan *all = f->makeScan(ScanType::AllHosts, QStringLiteral("All Hosts"));
        f->select(all);
        show();
        QStringList shown;
        for (int c : visibleColumns())
            shown << hostlist::columns().at(c).identifier;
        QCOMPARE(shown,
            QStringList({ "Status", "Image", "Name", "IP", "MAC", "Ping", "Open Ports", "Scan" }));
        QVERIFY(bar->isVisible());

        // A scan that owns its hosts hides the bar and the Scan column.
        f->select(lab);
        QVERIFY(!bar->isVisible());
        QVERIFY(list->tableView()->isColumnHidden(column(QStringLiteral("Scan"))));
        f->select(all);
        QVERIFY(bar->isVisible());
        // Back in a list of several scans' hosts, the Scan column is back too.
        QVERIFY(!list->tableView()->isColumnHidden(column(QStringLiteral("Scan"))));

        // The Scan item of the header menu: off in a scan's own hosts; ticked, its column
        // shows and is scrolled into view.
        {
            QMenu *menu = list->hostListMenu();
            QAction *scanItem = headerMenuItem(QStringLiteral("TableColumnScan"));
            QVERIFY(scanItem);
            f->select(lab);
            Q_EMIT menu->aboutToShow();
            QVERIFY(!scanItem->isEnabled());
            f->select(all);
            Q_EMIT menu->aboutToShow();
            QVERIFY(scanItem->isEnabled() && scanItem->isChecked());
            scanItem->trigger(); // off
            QVERIFY(list->tableView()->isColumnHidden(column(QStringLiteral("Scan"))));
            window->resize(300, 500);
            QCoreApplication::processEvents();
            QVERIFY(list->tableView()->horizontalScrollBar()->maximum() > 0);
            list->tableView()->horizontalScrollBar()->setValue(list->tableView()->horizontalScrollBar()->maximum());
            Q_EMIT menu->aboutToShow();
            scanItem->trigger(); // on
            QHeaderView *header = list->tableView()->horizontalHeader();
            const int scanColumn = column(QStringLiteral("Scan"));
            QVERIFY(!list->tableView()->isColumnHidden(scanColumn));
            HX_TRY_VERIFY2(header->sectionViewportPosition(scanColumn) >= 0
                    && header->sectionViewportPosition(scanColumn) < list->tableView()->viewport()->width(),
                qPrintable(QStringLiteral("%1 in %2")
                               .arg(header->sectionViewportPosition(scanColumn))
                               .arg(list->tableView()->viewport()->width())),
                5000);
            window->resize(900, 500);
        }

        // A default hides and shows its column at once; the header menu writes the default.
        UserDefaults *defaults = UserDefaults::standard();
        defaults->setBool(true, QStringLiteral("TableColumnMAC"));
        QVERIFY(list->tableView()->isColumnHidden(column(QStringLiteral("MAC"))));
        QMenu *menu = list->hostListMenu();
        QAction *vendor = headerMenuItem(QStringLiteral("TableColumnVendor"));
        QVERIFY(vendor);
        QCOMPARE(menu->actions().size(), hostlist::columns().size() - 1); // IP has none
        vendor->trigger();
        QVERIFY(!defaults->boolForKey(QStringLiteral("TableColumnVendor")));
        QVERIFY(!list->tableView()->isColumnHidden(column(QStringLiteral("Vendor"))));
        // The column switched on is scrolled into view.
        QHeaderView *header = list->tableView()->horizontalHeader();
        const int shownColumn = column(QStringLiteral("Vendor"));
        HX_TRY_VERIFY(header->sectionViewportPosition(shownColumn) >= 0
                && header->sectionViewportPosition(shownColumn) + header->sectionSize(shownColumn)
                    <= list->tableView()->viewport()->width(),
            5000);
        // Date columns open wide enough for a long date.
        defaults->setBool(false, QStringLiteral("TableColumnLastActivity"));
        const QString longDate
            = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 59)), QLocale::ShortFormat);
        QVERIFY(list->tableView()->columnWidth(column(QStringLiteral("Last Activity")))
            > list->tableView()->fontMetrics().horizontalAdvance(longDate));

        // Large icons make taller rows.
        const int small = list->tableView()->verticalHeader()->defaultSectionSize();
        defaults->setBool(true, QStringLiteral("LargeIconSize"));
        QCOMPARE(list->tableView()->verticalHeader()->defaultSectionSize(), qMax(36, small));
        QCOMPARE(list->tableView()->iconSize(), QSize(32, 32));
        defaults->setBool(false, QStringLiteral("LargeIconSize"));
        QCOMPARE(list->tableView()->verticalHeader()->defaultSectionSize(), small);
    }

    void copyTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address and MAC only") << "plain" << " IP: 198.18.0.5 | MAC:  %MAC%%NAME%";
        QTest::newRow("neighbour table only") << "cached" << " IP: 198.18.0.5 | MAC:  %MAC% | response time:  0%NAME%";
        QTest::newRow("no answer") << "offline" << " IP: 198.18.0.5 | MAC:  %MAC% | response time:  -1%NAME%";
        QTest::newRow("answering, named, commented")
            << "full" << " IP: 198.18.0.5 | MAC:  %MAC% | response time:  12.4%NAME% | comment:  a | b \" <x>";
    }
    void copyTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *host = f->host(lab, QStringLiteral("198.18.0.5"));
        host->setMac(QStringLiteral("02:00:5e:10:00:05"));
        if (kind == QLatin1String("cached"))
            host->addPing(0);
        else if (kind == QLatin1String("offline"))
            host->addPing(-1);
        else if (kind == QLatin1String("full")) {
            host->addPing(12.4);
            host->setName(QStringLiteral("nas"));
            host->setComment(QStringLiteral("a | b \" <x>")); // copied as typed
        }
        expected.replace(QStringLiteral("%MAC%"), host->macFormatted());
        // The name is the host's display name (its address while it has no name of its own).
        expected.replace(QStringLiteral("%NAME%"), QStringLiteral(" | name:  ") + host->name());
        QString text = hostlist::copyText(host);
        // The activity date depends on the clock; the rest is exact.
        const int activity = text.indexOf(QStringLiteral(" | last activity: "));
        if (activity >= 0)
            text.truncate(activity);
        QCOMPARE(text, expected);
    }

    void copyCommandWritesOneLinePerHost()
    {
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        f->host(lab, QStringLiteral("198.18.0.1"));
        f->host(lab, QStringLiteral("198.18.0.2"));
        Device *gone = f->host(lab, QStringLiteral("198.18.0.3"));
        f->select(lab);
        show();
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        list->copy();
        QCOMPARE(clipboard->text(), QString()); // nothing selected: an empty clipboard

        f->hosts->setSelectionIndexes({ 0, 1, 2 });
        f->context->deleteObject(gone); // still in the rows until the next pass
        list->copy();
        const QStringList lines = clipboard->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QStringLiteral(" IP: 198.18.0.1")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral(" IP: 198.18.0.2")));
    }

    void dragsCarryObjectIds_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("carried");
        QTest::addColumn<int>("dragIndex");
        QTest::newRow("a selected row: the selection") << 3 << QList<int> { 2, 3, 5 } << -1;
        QTest::newRow("an unselected row: that row") << 7 << QList<int> { 7 } << 7;
    }
    void dragsCarryObjectIds()
    {
        QFETCH(int, row);
        QFETCH(QList<int>, carried);
        QFETCH(int, dragIndex);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < 9; ++i)
            f->host(lab, QStringLiteral("198.18.0.%1").arg(10 + i), QStringLiteral("host %1").arg(i));
        f->select(lab);
        show();
        f->hosts->setSelectionIndexes({ 2, 3, 5 });
        std::unique_ptr<QMimeData> data(list->pasteboardDataForRow(row));
        QVERIFY(data);
        QCOMPARE(f->hosts->dragIndex(), dragIndex);
        QList<ManagedObject *> expected;
        for (int r : carried)
            expected << f->hosts->arrangedObjectAt(r);
        const QList<Device *> read = HXHostsListViewController::hostsFromMimeData(data.get(), f->context.get());
        QCOMPARE(QList<ManagedObject *>(read.cbegin(), read.cend()), expected);
        QCOMPARE(data->text().split(QLatin1Char('\n')).size(), carried.size());
        QVERIFY(data->text().startsWith(QStringLiteral(" IP: ")));

        // A host deleted while the drag goes on is not read back.
        f->context->deleteObject(read.first());
        f->processEvents();
        QCOMPARE(HXHostsListViewController::hostsFromMimeData(data.get(), f->context.get()).size(), carried.size() - 1);
    }

    void deleteRoutesByTheSelectedScan_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("folder: leaves the folder") << int(ScanType::Folder) << 0 << "left folder";
        QTest::newRow("favourites: loses the mark") << int(ScanType::Favorites) << 0 << "not favourite";
        QTest::newRow("custom scan, confirmed") << int(ScanType::Custom) << 0 << "deleted";
        QTest::newRow("custom scan, cancelled") << int(ScanType::Custom) << 1 << "kept";
        QTest::newRow("all hosts, confirmed") << int(ScanType::AllHosts) << 0 << "deleted";
    }
    void deleteRoutesByTheSelectedScan()
    {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *host = f->host(lab, QStringLiteral("198.18.0.1"), QStringLiteral("nas"));
        f->host(lab, QStringLiteral("198.18.0.2"));
        host->setIsFavorite(true);
        Scan *selected = lab;
        if (ScanType(kind) != ScanType::Custom) {
            selected = f->makeScan(ScanType(kind), QStringLiteral("Chosen"));
            if (ScanType(kind) == ScanType::Folder)
                selected->addFolderHost(host);
        }
        f->select(selected);
        show();
        QVERIFY(f->hosts->arrangedObjects().contains(host));
        f->hosts->setSelectedObjects({ host });
        QList<AlertRequest> alerts;
        AlertTestAccess::setHandler([&](const AlertRequest &r) {
            alerts << r;
            return answer;
        });
        // The table's delete key reaches the list of the registry.
        QCOMPARE(Registry::sharedInstance()->slot(Registry::HostsListForScansViewController), list);
        QTest::keyClick(list->tableView(), Qt::Key_Backspace);
        f->processEvents();
        f->clock.advance(20);
        f->processEvents();
        if (outcome == QLatin1String("left folder")) {
            QVERIFY(!host->folders().contains(selected));
            QVERIFY(!host->isDeleted());
        } else if (outcome == QLatin1String("not favourite")) {
            QVERIFY(!host->isFavorite().toBool());
        } else {
            QCOMPARE(alerts.size(), 1);
            QCOMPARE(alerts.first().message, QStringLiteral("Are you sure you want to delete “nas”?"));
            QCOMPARE(alerts.first().buttons, QStringList({ QStringLiteral("Delete Host"), QStringLiteral("Cancel") }));
            QCOMPARE(host->isDeleted(), outcome == QLatin1String("deleted"));
        }
        if (outcome != QLatin1String("deleted") && outcome != QLatin1String("kept"))
            QVERIFY(alerts.isEmpty());
    }

    void deleteWithoutAScanBeeps()
    {
        show();
        const int before = AlertSoundTestAccess::beepCount();
        list->deleteSelectedHostOrRemoveFromScan();
        QCOMPARE(AlertSoundTestAccess::beepCount(), before + 1);
    }

    void automaticRefreshOfTheSelectedHost()
    {
        UserDefaults::standard()->setBool(true, QStringLiteral("AutoRefresh"));
        Scan *lab = f->makeRangeScan(ScanType::Custom, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3"));
        lab->setName(QStringLiteral("Loopback"));
        QList<Device *> devices;
        for (int i = 1; i <= 3; ++i)
            devices << f->host(lab, QStringLiteral("127.0.0.%1").arg(i));
        f->select(lab);
        show();
        auto *detail = f->attach(new HXHostDetailViewController);
        detail->loadViewIfNeeded();
        FakeScanEngine *engine = FakeScanEngine::instance();
        engine->clearPreparedRuns();
        const auto selectRow = [&](int row) {
            f->hosts->setSelectionIndexes({ row });
            f->processEvents();
        };
        f->clock.advance(1500);
        // The first four selection changes start nothing.
        for (int i = 0; i < 4; ++i)
            selectRow(i % 3);
        QCOMPARE(list->numberOfAutomatedRefreshes(), 4);
        QCOMPARE(engine->preparedRuns().size(), 0);
        QCOMPARE(detail->numberOfSelectedObjects(), 1);

        selectRow(2);
        QCOMPARE(engine->preparedRuns().size(), 1);
        QCOMPARE(engine->preparedRuns().first().scanObjectId, lab->objectID());
        QCOMPARE(engine->preparedRuns().first().hosts.size(), 1);
        QCOMPARE(engine->preparedRuns().first().hosts.first().ipAddress, QStringLiteral("127.0.0.3"));
        QVERIFY(devices.at(2)->doQuickScan());
        QCOMPARE(engine->pendingOperations(), 1);

        // Within a second, and with two hosts, nothing more; the scan is refreshing anyway.
        lab->setIsRefreshing(false);
        selectRow(1);
        QCOMPARE(engine->preparedRuns().size(), 1);
        f->clock.advance(1100);
        lab->setIsRefreshing(false);
        f->hosts->setSelectionIndexes({ 0, 1 });
        f->processEvents();
        QCOMPARE(engine->preparedRuns().size(), 1);
        QCOMPARE(detail->numberOfSelectedObjects(), 2);

        // Off: no refresh, the detail pane still hears every count.
        UserDefaults::standard()->setBool(false, QStringLiteral("AutoRefresh"));
        f->clock.advance(1100);
        selectRow(0);
        QCOMPARE(engine->preparedRuns().size(), 1);
        QCOMPARE(detail->numberOfSelectedObjects(), 1);
        delete detail;
    }

    void selectionSurvivesRefreshesWithoutResets()
    {
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        QList<Device *> devices;
        for (int i = 0; i < 20; ++i)
            devices << f->host(lab, QStringLiteral("198.18.0.%1").arg(100 + i));
        f->select(lab);
        show();
        QAbstractItemModelTester tester(f->hosts.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(f->hosts.get(), &QAbstractItemModel::modelReset);
        f->hosts->setSelectedObjects({ devices.at(5), devices.at(6) });

        // A refresh adds hosts, changes others (and so their order) and removes one.
        for (int i = 0; i < 10; ++i)
            f->host(lab, QStringLiteral("198.18.0.%1").arg(i + 1));
        devices.at(5)->setIp(QStringLiteral("198.18.0.250"));
        devices.at(7)->addPing(3.0);
        f->context->deleteObject(devices.at(8));
        f->processEvents();
        f->processEvents();

        QCOMPARE(f->hosts->rowCount(), 29);
        const QList<ManagedObject *> selected = f->hosts->selectedObjects();
        QCOMPARE(selected.size(), 2);
        QVERIFY(selected.contains(devices.at(5)) && selected.contains(devices.at(6)));
        QCOMPARE(f->arrangedIps().last(), QStringLiteral("198.18.0.250"));
        QCOMPARE(resets.count(), 0);
    }

    // Hosts that go above the rows in view (as those a stopped run made), or with the first of
    // them: the selected host stays selected and the rows under the pointer stay the same hosts.
    void rowsUnderThePointerStayWhenHostsAboveGo_data()
    {
        QTest::addColumn<int>("first"); // of the rows that go, counted from the first row in view
        QTest::addColumn<int>("count");
        QTest::newRow("above the rows in view") << -8 << 5;
        QTest::newRow("with the first rows in view") << -2 << 4;
    }
    void rowsUnderThePointerStayWhenHostsAboveGo()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < 80; ++i)
            f->host(lab, QStringLiteral("198.18.0.%1").arg(100 + i));
        f->select(lab);
        show();
        QTableView *table = list->tableView();
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
        f->processEvents();
        const int top = table->rowAt(0);
        QVERIFY(top + first >= 0);
        const QPoint pointer(20, table->rowViewportPosition(top + 3) + table->rowHeight(top + 3) / 2);
        const auto objectAt = [&](const QPoint &at) { return f->hosts->arrangedObjectAt(table->indexAt(at).row()); };
        ManagedObject *underPointer = objectAt(pointer);
        ManagedObject *selected = f->hosts->arrangedObjectAt(top + 5);
        QVERIFY(underPointer && selected);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(f->hosts->index(top + 5, 0)).center());
        QCOMPARE(f->hosts->selectedObjects(), QList<ManagedObject *> { selected });

        QList<ManagedObject *> going;
        for (int row = top + first; row < top + first + count; ++row)
            going << f->hosts->arrangedObjectAt(row);
        for (ManagedObject *host : std::as_const(going))
            f->context->deleteObject(host);
        f->processEvents();
        f->processEvents();
        QCOMPARE(f->hosts->rowCount(), 80 - count);
        QCOMPARE(f->hosts->selectedObjects(), QList<ManagedObject *> { selected });
        QCOMPARE(objectAt(pointer), underPointer);
        QVERIFY(table->visualRect(f->hosts->index(f->hosts->arrangedIndexOfObject(selected), 0)).intersects(table->viewport()->rect()));
    }

    // Writes pictures of the list with a seeded scan, light and dark, into the folder named
    // by HALVEXO_SCREENSHOT_DIR (run under Xvfb); skipped without it.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("HALVEXO_SCREENSHOT_DIR not set");
        Scan *office = f->makeScan(ScanType::NetworkScan, QStringLiteral("Office"));
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        const QStringList names = { "printer", "nas", "router", "laptop-anna", "laptop-ben", "tv", "camera-door",
            "thermostat", "phone-carla", "desktop-dev", "build-server", "switch" };
        const QStringList images = { "public.generic-pc", "com.apple.macbook", "com.apple.imac", "public.generic-pc" };
        for (int i = 0; i < 30; ++i) {
            Device *d = f->host(i % 3 ? office : lab, QStringLiteral("198.18.0.%1").arg(i + 2),
                i < names.size() ? names.at(i) : QString());
            d->setMac(QStringLiteral("02:00:5e:10:00:%1").arg(i + 2, 2, 16, QLatin1Char('0')));
            if (i % 5)
                d->addPing(0.3 + i * 1.7);
            else if (i % 2)
                d->addPing(-1);
            if (i % 4 == 0)
                d->addOpenPort(22, 1.0);
            if (i % 6 == 1)
                d->addOpenPort(80, 1.0);
            d->setHasBeenCreatedRecently(i == 3);
        }
        Scan *all = f->makeScan(ScanType::AllHosts, QStringLiteral("All Hosts"));
        f->select(all);
        show();
        auto *detail = f->attach(new HXHostDetailViewController);
        window->layout()->addWidget(detail);
        detail->loadViewIfNeeded();
        window->resize(1100, 700);
        f->hosts->setSelectionIndexes({ 4 });
        f->processEvents();
        for (const bool dark : { false, true }) {
            const QPalette palette = shotPalette(dark);
            QApplication::setPalette(palette);
            f->processEvents();
            QTest::qWait(hx::test::waitMs(50));
            QVERIFY(window->grab().save(folder + (dark ? "/hostlist-dark.png" : "/hostlist-light.png")));
        }
        QApplication::setPalette(QApplication::style()->standardPalette());
        UserDefaults::standard()->setBool(false, QStringLiteral("HostDetailViewMAC"));
    }

    void appearingTwiceBindsOnce()
    {
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        f->host(lab, QStringLiteral("198.18.0.1"));
        f->select(lab);
        show();
        list->hide();
        list->show();
        f->processEvents();
        QSignalSpy counts(list, &QObject::destroyed); // keeps the list alive for the check
        auto *detail = f->attach(new HXHostDetailViewController);
        detail->loadViewIfNeeded();
        QSignalSpy announced(detail, &HXHostDetailViewController::numberOfSelectedObjectsChanged);
        f->hosts->setSelectionIndexes({ 0 });
        QCOMPARE(announced.count(), 1);
        delete detail;
    }
};

QTEST_MAIN(tst_HXHostsListViewController)
#include "tst_HXHostsListViewController.moc"
