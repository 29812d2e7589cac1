// This computer's address moved to another subnet behind a link that stays up (DHCP renumbering:
// the same gateway, now also at an address of the new subnet, no carrier change), then back: the
// real application in a lab's scanner namespace, the network scan "Home" bound to the lab's
// network. The hosts the network no longer holds are not shown green after Ctrl+R or Scan
// Current Network, and the scan's range follows the network at once, both ways.

#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/models/HXTreeController.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

// The computer's address, prefix and gateway on the home subnet and on the one it moves to.
struct Subnet
{
    QString computer, gateway, range;
};
const Subnet home { QStringLiteral("198.18.0.2/24"), QStringLiteral("198.18.0.1"),
    QStringLiteral("198.18.0.0-198.18.0.255") };
const Subnet renumbered { QStringLiteral("198.18.3.2/24"), QStringLiteral("198.18.3.1"),
    QStringLiteral("198.18.3.0-198.18.3.255") };
constexpr int kHosts = 3;

} // namespace

class tst_RenumberedLanLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;

    static NetworkLab *lab() { return NetworkLab::current(); }
    static QString ns() { return lab()->scannerNamespace(); }
    static int ip(const QString &inNs, const QStringList &args) { return NetworkLab::ipWarning(inNs, args); }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    ManagedObjectContext *context() const { return h.delegate->managedObjectContext(); }
    QString range() const { return scan->IPFrom().toString() + QLatin1Char('-') + scan->IPTo().toString(); }

    // The computer's address moved as a DHCP client moves it: the old one removed (its default
    // route goes with it), the new one added and the default route through the gateway's
    // address there; the bridge keeps its carrier. Waits for the gateway confirmed at its MAC.
    void moveTo(const Subnet &from, const Subnet &to)
    {
        QCOMPARE(ip(ns(), { "addr", "del", from.computer, "dev", "br0" }), 0);
        QCOMPARE(ip(ns(), { "addr", "add", to.computer, "dev", "br0" }), 0);
        QCOMPARE(ip(ns(), { "route", "replace", "default", "via", to.gateway, "dev", "br0" }), 0);
        const QString address = to.computer.section(QLatin1Char('/'), 0, 0);
        HX_TRY_VERIFY(active() && active()->hostIPv4Address() == address && active()->isGatewayMACConfirmed()
                && active()->gatewayIPv4Address() == to.gateway,
            15000);
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
    }

    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    QAction *scanCurrentNetworkItem() const
    {
        for (QAction *action : AppDelegateTestAccess::fileMenu(h.delegate.get())->actions())
            if (action->text() == QLatin1String("Scan &Current Network"))
                return action;
        return nullptr;
    }
    // The command, and its run followed to its end.
    void run(const QString &command)
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        if (command == QLatin1String("Ctrl+R")) {
            press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        } else {
            QAction *item = scanCurrentNetworkItem();
            QVERIFY(item);
            h.delegate->updateMainMenuState();
            QVERIFY(item->isEnabled());
            item->trigger();
        }
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(60000)));
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
        QCoreApplication::processEvents();
    }
    Device *hostAt(const QString &address) const { return AppHarness::hostAt(scan, address); }
    // "address status image" of the lab's hosts, sorted.
    QStringList labHostLines() const
    {
        QStringList lines;
        for (int i = 1; i <= kHosts; ++i) {
            Device *host = hostAt(NetworkLab::hostAddress(i));
            lines << (host ? QStringLiteral("%1 %2 %3").arg(host->ip(), host->statusText(), host->statusImageName())
                           : NetworkLab::hostAddress(i) + QStringLiteral(" missing"));
        }
        return lines;
    }
    static QStringList labHostsAre(const QString &status, const QString &image)
    {
        QStringList lines;
        for (int i = 1; i <= kHosts; ++i)
            lines << QStringLiteral("%1 %2 %3").arg(NetworkLab::hostAddress(i), status, image);
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The gateway answers on both subnets, at one MAC.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "addr", "add", renumbered.gateway + "/24", "dev", "eth0" }), 0);
        h.enterTheLab();
        h.withStore([](ManagedObjectContext &context) {
            Network *network = Network::findOrCreateNetwork(NetworkLab::gatewayMac(), home.gateway,
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Home"), &context);
            QVERIFY(network);
            Scan *scan = AppHarness::addQuietScan(context, network, ScanType::NetworkScan, QStringLiteral("Home"),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"));
            scan->setIncludeCashedHosts(false);
            QVERIFY(context.save());
        });
        h.openOnTheLab();
        if (QTest::currentTestFailed())
            return;
        scan = AppHarness::scanNamed(h.delegate.get(), QStringLiteral("Home"));
        QVERIFY(scan);
    }

    void init()
    {
        h.delegate->scansTreeController()->selectScan(scan);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        HX_TRY_VERIFY(!scan->isRefreshing(), 90000);
        for (Device *host : scan->devices())
            context()->deleteObject(host);
        QVERIFY(context()->save());
        h.alerts.clear();
    }

    void cleanupTestCase() { h.end(); }

    // Home, a run finds the lab's hosts online; the address moves to 198.18.3.0/24, where none
    // of them is; the command's run there leaves them "unreachable", never green; back home,
    // the range is home's again before any run, and the hosts show their last state.
    void hostsTheNetworkNoLongerHoldsAreNotGreen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Ctrl+R") << QStringLiteral("Ctrl+R");
        QTest::newRow("Scan Current Network") << QStringLiteral("Scan Current Network");
    }
    void hostsTheNetworkNoLongerHoldsAreNotGreen()
    {
        QFETCH(QString, command);
        run(command);
        QCOMPARE(range(), home.range);
        const QStringList green = labHostsAre(QStringLiteral("online"), QStringLiteral("NSStatusAvailable"));
        QCOMPARE(labHostLines(), green);

        bool movedBack = false;
        const auto backHome = qScopeGuard([&] {
            if (!movedBack)
                moveTo(renumbered, home);
        });
        moveTo(home, renumbered);
        // The range follows the network before any run.
        HX_TRY_COMPARE(range(), renumbered.range, 5000);
        Network *network = scan->networks().value(0);
        QVERIFY(network);
        QCOMPARE(network->ipAddress(), renumbered.gateway);
        QCOMPARE(network->networkIP(), QStringLiteral("198.18.3.0"));
        const QStringList unreachable = labHostsAre(QStringLiteral("unreachable"), QStringLiteral("NSStatusInvisible"));
        QCOMPARE(labHostLines(), unreachable);

        run(command);
        QCOMPARE(range(), renumbered.range);
        QCOMPARE(labHostLines(), unreachable);
        QCOMPARE(hostAt(NetworkLab::hostAddress(1))->statusUnreachableDetailText(),
            QStringLiteral("Last known status is: online The Host is not part of the current network."));
        // The gateway's row followed it to its address here, online.
        Device *gateway = hostAt(renumbered.gateway);
        QVERIFY(gateway);
        QCOMPARE(gateway->statusText(), QStringLiteral("online"));
        QVERIFY(h.alerts.isEmpty());

        movedBack = true;
        moveTo(renumbered, home);
        HX_TRY_COMPARE(range(), home.range, 5000);
        QCOMPARE(network->networkIP(), QStringLiteral("198.18.0.0"));
        QCOMPARE(labHostLines(), green);
        // The gateway's row at the other subnet's address until a run here finds it again.
        QCOMPARE(gateway->statusText(), QStringLiteral("unreachable"));
        run(command);
        QCOMPARE(gateway->ip(), home.gateway);
        QCOMPARE(gateway->statusText(), QStringLiteral("online"));
        QCOMPARE(labHostLines(), green);
        QVERIFY(h.alerts.isEmpty());
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_RenumberedLanLab, { .hosts = kHosts })
#include "tst_RenumberedLanLab.moc"
