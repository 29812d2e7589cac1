// What a run writes after another LAN was behind a link that stayed up while the gateway's
// neighbour entry held its MAC all along, so the application never saw the other gateway: the
// real application in a lab's scanner namespace, the Home scan bound to the home network. The
// other LAN has its DNS server and NAS (hosts 1 and 2) at other MACs and a host at an address
// only it has (host 10, 198.18.0.20); the computer's own traffic there leaves their MACs in the
// kernel's table. Each slot starts on the home LAN with a fresh table and no hosts in the scan.

#include "AppHarness.h"
#include "HXNetworkToolsViewControllerTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/tools/HXNetworkToolsViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <algorithm>

namespace {

struct Lan
{
    QString gateway, dns, nas;
};
const Lan home { NetworkLab::gatewayMac(), NetworkLab::hostMac(1), NetworkLab::hostMac(2) };
const Lan office { QStringLiteral("02:18:00:00:00:99"), QStringLiteral("02:18:00:00:00:9b"),
    QStringLiteral("02:18:00:00:00:9c") };
// The host only the other LAN has.
constexpr int kOfficeOnly = 10;
// A home host that answers echo requests, and one that answers only ARP; both leave.
constexpr int kLeaves = 6;
constexpr int kArpOnly = 5;

} // namespace

class tst_HostsOfAnotherLanLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;

    static NetworkLab *lab() { return NetworkLab::current(); }
    static QString ns() { return lab()->scannerNamespace(); }
    static int ip(const QString &inNs, const QStringList &args) { return NetworkLab::ipWarning(inNs, args); }
    static QString upper(const QString &mac) { return mac.toUpper(); }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    ManagedObjectContext *context() const { return h.delegate->managedObjectContext(); }

    void becomes(const Lan &lan)
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", lan.gateway }), 0);
        QCOMPARE(ip(lab()->hostNamespace(1), { "link", "set", "dev", "eth0", "address", lan.dns }), 0);
        QCOMPARE(ip(lab()->hostNamespace(2), { "link", "set", "dev", "eth0", "address", lan.nas }), 0);
    }
    // The kernel's entry of an address as traffic leaves it: resolved afresh by a ping of the
    // computer's own, then, for "stale", aged as the kernel ages it.
    void resolvedByTraffic(const QString &address, const QString &mac, const QString &state)
    {
        ip(ns(), { "neigh", "del", address, "dev", "br0" });
        QVERIFY(NetworkLab::pingFrom(ns(), address, 3000));
        QVERIFY2(neighbourEntry(address).contains(mac), qPrintable(neighbourEntry(address)));
        if (state == QLatin1String("stale"))
            QCOMPARE(ip(ns(), { "neigh", "replace", address, "lladdr", mac, "dev", "br0", "nud", "stale" }), 0);
    }
    QString neighbourEntry(const QString &address) const
    {
        QString entry;
        NetworkLab::ip(ns(), { "neigh", "show", address, "dev", "br0" }, &entry);
        return entry.trimmed();
    }
    void hostOnline(int i, bool online)
    {
        QCOMPARE(ip(lab()->hostNamespace(i), { "link", "set", "dev", "eth0", online ? "up" : "down" }), 0);
    }

    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    // Ctrl+R and the run followed to its end.
    void refresh()
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(90000)));
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(30000)));
        QCoreApplication::processEvents();
    }
    // The scan's "Cached hosts (ARP, DNS)" option, ticked or not in the scan's settings.
    void includeCachedHosts(bool on)
    {
        h.delegate->defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
        h.delegate->defaults()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        QCheckBox *box = nullptr;
        HX_TRY_VERIFY(
            (box = window()->findChild<QCheckBox *>(QStringLiteral("includeCashedHosts"))) && box->isEnabled(), 5000);
        HX_TRY_COMPARE(box->isChecked(), scan->includeCashedHosts(), 5000);
        if (box->isChecked() != on)
            box->click();
        QCOMPARE(scan->includeCashedHosts(), on);
    }
    QList<Device *> hosts() const
    {
        QList<Device *> out;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                out << host;
        return out;
    }
    // "address MAC status" of every host of the scan.
    QStringList hostLines() const
    {
        QStringList lines;
        for (Device *host : hosts())
            lines << QStringLiteral("%1 %2 %3").arg(host->ip(), host->mac(), host->statusText());
        lines.sort();
        return lines;
    }
    bool chooseHost(Device *host)
    {
        HXArrayController *list = h.delegate->hostsArrayController();
        list->setSelectedObjects({ host });
        return list->selectedObjects() == QList<ManagedObject *> { host };
    }

    // The rows of aRunWritesNothingOfALanItNeverSaw: the kernel's entries of the other LAN,
    // with cached hosts on and off.
    static void otherLanRows(const char *entries)
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<bool>("cached");
        for (const bool cached : { true, false })
            QTest::addRow("%s entries, cached hosts %s", entries, cached ? "on" : "off")
                << QString::fromLatin1(entries) << cached;
    }
    // See aRunWritesNothingOfALanItNeverSaw.
    void runAfterTheOtherLan()
    {

        QFETCH(QString, entries);
        QFETCH(bool, cached);
        includeCachedHosts(cached);
        refresh();
        const QStringList before = hostLines();
        const auto line = [](int i, const QString &mac, const char *status) {
            return QStringLiteral("%1 %2 %3").arg(NetworkLab::hostAddress(i), upper(mac), QLatin1String(status));
        };
        QVERIFY2(before.contains(line(1, home.dns, "online"))
                && before.contains(line(kLeaves, NetworkLab::hostMac(kLeaves), "online"))
                && before.contains(line(kArpOnly, NetworkLab::hostMac(kArpOnly), "cached")) == cached,
            qPrintable(before.join(QLatin1Char('\n'))));

        // The gateway's entry just confirmed: it stays so across the swap.
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::gatewayAddress(), 3000));
        const auto backHome = qScopeGuard([this] {
            becomes(home);
            lab()->removeHost(kOfficeOnly);
        });
        becomes(office);
        QString error;
        QVERIFY2(lab()->addHost(kOfficeOnly, &error), qPrintable(error));
        const QString officeOnly = NetworkLab::hostAddress(kOfficeOnly);
        resolvedByTraffic(NetworkLab::hostAddress(1), office.dns, entries);
        resolvedByTraffic(NetworkLab::hostAddress(2), office.nas, entries);
        resolvedByTraffic(officeOnly, NetworkLab::hostMac(kOfficeOnly), entries);
        // Two home hosts leave; the kernel holds their entries stale.
        for (const int i : { kLeaves, kArpOnly }) {
            hostOnline(i, false);
            QCOMPARE(ip(ns(),
                         { "neigh", "replace", NetworkLab::hostAddress(i), "lladdr", NetworkLab::hostMac(i), "dev",
                             "br0", "nud", "stale" }),
                0);
        }
        becomes(home);
        lab()->removeHost(kOfficeOnly);
        QCOMPARE(active()->gatewayMACAddress(), home.gateway);
        QVERIFY(scan->isScannable());
        QVERIFY(neighbourEntry(NetworkLab::hostAddress(1)).contains(office.dns));
        QVERIFY(neighbourEntry(officeOnly).contains(NetworkLab::hostMac(kOfficeOnly)));

        QStringList expected = before;
        const auto leftFor = [&](int i) { return before.filter(NetworkLab::hostAddress(i) + QLatin1Char(' ')); };
        for (const int i : { kLeaves, kArpOnly })
            for (const QString &row : leftFor(i))
                expected.replaceInStrings(row, row.section(QLatin1Char(' '), 0, 1) + QStringLiteral(" offline"));
        const QStringList otherMacs { upper(office.dns), upper(office.nas), upper(NetworkLab::hostMac(kOfficeOnly)) };
        for (int run = 1; run <= 2; ++run) {
            refresh();
            const QStringList now = hostLines();
            const QString shown = QStringLiteral("run %1:\n%2").arg(run).arg(now.join(QLatin1Char('\n')));
            for (const QString &mac : otherMacs)
                QVERIFY2(now.filter(mac).isEmpty(), qPrintable(shown));
            QVERIFY2(now.filter(officeOnly + QLatin1Char(' ')).isEmpty(), qPrintable(shown));
            // The hosts that left: as they were, or offline; after the second run, offline.
            QStringList settled = now;
            if (run == 1)
                for (const int i : { kLeaves, kArpOnly })
                    for (const QString &row : now.filter(NetworkLab::hostAddress(i) + QLatin1Char(' ')))
                        if (leftFor(i).contains(row))
                            settled.replaceInStrings(
                                row, expected.filter(NetworkLab::hostAddress(i) + QLatin1Char(' ')).value(0));
            QCOMPARE(settled, expected);
        }
        QVERIFY(h.alerts.isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.enterTheLab();
        h.withStore([](ManagedObjectContext &context) {
            Network *network
                = Network::findOrCreateNetwork(home.gateway, NetworkLab::gatewayAddress(), QStringLiteral("198.18.0.0"),
                    QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"), QStringLiteral("Home"), &context);
            QVERIFY(network);
            AppHarness::addQuietScan(context, network, ScanType::Custom, QStringLiteral("Home"),
                QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.24"));
            QVERIFY(context.save());
        });
        h.openOnTheLab();
        if (QTest::currentTestFailed())
            return;
        for (Scan *each : context()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (each->name().value_or(QString()) == QLatin1String("Home"))
                scan = each;
        QVERIFY(scan);
    }

    void init()
    {
        becomes(home);
        lab()->removeHost(kOfficeOnly);
        hostOnline(kLeaves, true);
        hostOnline(kArpOnly, true);
        QCOMPARE(
            NetworkLab::exec(lab()->hostNamespace(kArpOnly), { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1" }),
            0);
        // A fresh table, and the gateway confirmed by the computer's traffic.
        QCOMPARE(ip(ns(), { "neigh", "flush", "dev", "br0" }), 0);
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::gatewayAddress(), 3000));
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed() && active()->gatewayMACAddress() == home.gateway, 10000);
        h.delegate->scansTreeController()->selectScan(scan);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        HX_TRY_VERIFY(!scan->isRefreshing(), 90000);
        for (Device *host : hosts())
            context()->deleteObject(host);
        QVERIFY(context()->save());
        h.alerts.clear();
    }

    void cleanupTestCase() { h.end(); }

    // Home, then the other LAN behind the same port without a word to the gateway (its entry
    // holds the home MAC throughout), where the computer talks to the DNS server, the NAS and a
    // host of that LAN only; meanwhile two home hosts leave. Back home, the kernel holds the
    // other LAN's MACs, just confirmed, or stale in aRunWritesNothingOfALanItSawLongAgo. No run
    // writes a host, a MAC or a "cached" answer of the other LAN, and none leaves the home
    // hosts' rows other than they are; the hosts that left are offline after the first run or
    // the next, the one known only by its ARP answer included.
    void aRunWritesNothingOfALanItNeverSaw_data() { otherLanRows("reachable"); }
    void aRunWritesNothingOfALanItNeverSaw() { runAfterTheOtherLan(); }
    void aRunWritesNothingOfALanItSawLongAgo_data() { otherLanRows("stale"); }
    void aRunWritesNothingOfALanItSawLongAgo() { runAfterTheOtherLan(); }

    // Two rows at one address, the way a LAN leaves them: the address passed to another device
    // (another MAC), whose answer made a row of its own while the first kept the address. The
    // tools pane's ping records on the row chosen, never on the other.
    void theToolsPanePingsTheChosenRow_data()
    {
        QTest::addColumn<bool>("firstRow");
        QTest::newRow("the earlier row") << true;
        QTest::newRow("the later row") << false;
    }
    void theToolsPanePingsTheChosenRow()
    {
        QFETCH(bool, firstRow);
        const int i = 3;
        const QString address = NetworkLab::hostAddress(i);
        const QString otherMac = QStringLiteral("02:18:00:00:00:9d");
        refresh();
        const auto ownMac = qScopeGuard([&] {
            ip(lab()->hostNamespace(i), { "link", "set", "dev", "eth0", "address", NetworkLab::hostMac(i) });
        });
        QCOMPARE(ip(lab()->hostNamespace(i), { "link", "set", "dev", "eth0", "address", otherMac }), 0);
        // The kernel's entry a while later: the first device's MAC, stale.
        QCOMPARE(
            ip(ns(), { "neigh", "replace", address, "lladdr", NetworkLab::hostMac(i), "dev", "br0", "nud", "stale" }),
            0);
        refresh();
        QList<Device *> rows;
        for (Device *host : hosts())
            if (host->ip() == address)
                rows << host;
        QCOMPARE(rows.size(), 2);
        std::stable_partition(
            rows.begin(), rows.end(), [&](Device *row) { return row->mac() == upper(NetworkLab::hostMac(i)); });
        Device *chosen = rows.at(firstRow ? 0 : 1), *other = rows.at(firstRow ? 1 : 0);
        const qsizetype chosenPings = chosen->pings().size(), otherPings = other->pings().size();

        QVERIFY(chooseHost(chosen));
        h.delegate->defaults()->setInteger(1, QStringLiteral("selectedInspectorTab"));
        auto *tools = HXViewControllerManager::sharedInstance()->slotAs<HXNetworkToolsViewController>(
            HXViewControllerManager::NetworkToolsViewController);
        QVERIFY(tools);
        QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(tools);
        const int ping = chooser->findData(int(NetworkToolType::Ping));
        QVERIFY(ping >= 0);
        if (chooser->currentIndex() != ping) {
            chooser->setCurrentIndex(ping);
            Q_EMIT chooser->activated(ping);
        }
        auto *limited = window()->findChild<QCheckBox *>(QStringLiteral("pingLimitedCheckBox"));
        auto *count = window()->findChild<QSpinBox *>(QStringLiteral("pingCountField"));
        QVERIFY(limited && count);
        HX_TRY_VERIFY(limited->isEnabled(), 5000);
        if (!limited->isChecked())
            limited->click();
        count->setValue(1);
        tools->startStopButton()->click();
        // One ping: it may be over before a look at the row could see it running.
        HX_TRY_VERIFY(chosen->pings().size() > chosenPings || other->pings().size() > otherPings, 15000);
        HX_TRY_VERIFY(!chosen->isRunningANetworkTool(), 15000);
        QVERIFY(tools->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(5000)));
        QCoreApplication::processEvents();
        QCOMPARE(chosen->pings().size(), chosenPings + 1);
        QVERIFY2(chosen->lastPing()->time().toDouble() > 0, qPrintable(chosen->lastPing()->time().toString()));
        QCOMPARE(other->pings().size(), otherPings);
        QCOMPARE(tools->returnedPings(), QList<Ping *> { chosen->lastPing() });
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_HostsOfAnotherLanLab, { .hosts = 6 })
#include "tst_HostsOfAnotherLanLab.moc"
