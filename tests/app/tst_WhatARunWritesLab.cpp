// What a run writes, and what a stopped run takes back, with the real application in a lab's
// scanner namespace whose LAN names its hosts through its own DNS server (dnsmasq in host 1;
// the scanner's hosts file names nobody). Another LAN is the same lab with the gateway, the DNS
// server and the NAS (host 2) at other MACs, behind a link that stays up. Each slot starts on
// the home LAN with its gateway confirmed, the DNS server answering and the Home scan chosen.

#include "AppHarness.h"
#include "FixtureProcess.h"
#include "HXPropertiesViewControllerTestAccess.h"
#include "HostValues.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/models/ScansTreeModel.h"
#include "ui/sidebar/HXScanOutlineView.h"
#include "ui/tools/HXNetworkToolsViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

namespace {

// The MACs that differ between the two LANs: the gateway's, the DNS server's and the NAS's.
struct Lan
{
    QString gateway, dns, nas;
};
const Lan home { NetworkLab::gatewayMac(), NetworkLab::hostMac(1), NetworkLab::hostMac(2) };
const Lan office { QStringLiteral("02:18:00:00:00:99"), QStringLiteral("02:18:00:00:00:9b"),
    QStringLiteral("02:18:00:00:00:9c") };

// The reverse names the DNS server gives: the gateway, every host, and an address no host
// answers at (a host known from the DNS cache only).
const QStringList kNames { "1 gateway.home", "11 dns.home", "12 nas.home", "13 printer.home", "14 pc.home",
    "15 box.home", "16 desk.home", "9 cached.home" };
const QString kCachedAddress = QStringLiteral("198.18.0.9");
// A host of the store that no longer answers.
const QString kGoneAddress = QStringLiteral("198.18.0.7");
// A folder of the sidebar hosts are dragged onto.
const QString kFolderName = QStringLiteral("Rack");

} // namespace

class tst_WhatARunWritesLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    FixtureProcess dns;
    Scan *scan = nullptr;

    static NetworkLab *lab() { return NetworkLab::current(); }
    static QString ns() { return lab()->scannerNamespace(); }
    static int ip(const QString &inNs, const QStringList &args) { return NetworkLab::ipWarning(inNs, args); }

    // dnsmasq in host 1 with the names of kNames but those left out; it answers NXDOMAIN for
    // any other address of the lab, and NOERROR without a PTR record for an address it holds
    // only another record of (`noPtr`, its last number: a TXT record).
    bool startDns(const QStringList &leftOut = {}, const QString &noPtr = QString())
    {
        dns.stop();
        QStringList arguments { "netns", "exec", lab()->hostNamespace(1), "dnsmasq", "-k", "--conf-file=/dev/null",
            "--no-resolv", "--no-hosts", "--listen-address=" + NetworkLab::hostAddress(1), "--bind-interfaces",
            "--pid-file=", "-u", "root", "--log-facility=-", "--local=/0.18.198.in-addr.arpa/" };
        for (const QString &entry : kNames) {
            const QStringList parts = entry.split(QLatin1Char(' '));
            if (!leftOut.contains(parts.at(1)))
                arguments << QStringLiteral("--ptr-record=%1.0.18.198.in-addr.arpa,%2").arg(parts.at(0), parts.at(1));
        }
        if (!noPtr.isEmpty())
            arguments << QStringLiteral("--txt-record=%1.0.18.198.in-addr.arpa,not a name").arg(noPtr);
        return dns.start(QStringLiteral("ip"), arguments, QStringLiteral("cleared cache"));
    }
    // The LAN behind the link: the gateway, the DNS server and the NAS take its MACs.
    void becomes(const Lan &lan)
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", lan.gateway }), 0);
        QCOMPARE(ip(lab()->hostNamespace(1), { "link", "set", "dev", "eth0", "address", lan.dns }), 0);
        QCOMPARE(ip(lab()->hostNamespace(2), { "link", "set", "dev", "eth0", "address", lan.nas }), 0);
    }
    // The computer's own traffic resolves the gateway anew (its entry STALE, as the kernel
    // leaves it a while after the last traffic: probed, then asked by broadcast), and the
    // application confirms it.
    void gatewayResolvedAs(const QString &mac)
    {
        QVERIFY(NetworkLab::ageNeighbours(ns(), QStringLiteral("br0"), NetworkLab::gatewayAddress()));
        QVERIFY(NetworkLab::resolveByTraffic(ns(), NetworkLab::gatewayAddress()));
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed() && active()->gatewayMACAddress() == mac, 60000);
    }
    QString neighbourEntry(const QString &address) const
    {
        QString entry;
        NetworkLab::ip(ns(), { "neigh", "show", address }, &entry);
        return entry;
    }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    ManagedObjectContext *context() const { return h.delegate->managedObjectContext(); }
    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    void selectScan(const QString &name)
    {
        scan = nullptr;
        for (Scan *s : context()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->name().value_or(QString()) == name)
                scan = s;
        QVERIFY(scan);
        h.delegate->scansTreeController()->selectScan(scan);
    }
    // Ctrl+R and the run followed to its end.
    void refresh()
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(90000)));
        afterTheRun();
    }
    // The run's clean-up and its look-ups over.
    void afterTheRun()
    {
        h.clock.advanceSeconds(5);
        HXScanController *engine = HXScanController::sharedInstance();
        QVERIFY(engine->pingOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(30000)));
        QVERIFY(engine->dnsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(30000)));
        QCoreApplication::processEvents();
    }
    Device *hostAt(const QString &address) const
    {
        for (Device *host : scan->devices())
            if (!host->isDeleted() && host->ip() == address)
                return host;
        return nullptr;
    }
    // "address status names" of every host of the scan.
    QStringList hostsWithNames() const
    {
        QStringList hosts;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                hosts << host->ip() + QLatin1Char(' ') + host->statusText() + QLatin1Char(' ')
                        + dnsNames(host).join(QLatin1Char(','));
        hosts.sort();
        return hosts;
    }
    QStringList removedNames() const
    {
        QStringList removed;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                removed += logMessages(host).filter(QStringLiteral("Removed DNS name"));
        return removed;
    }
    bool chooseHost(Device *host)
    {
        HXArrayController *list = h.delegate->hostsArrayController();
        list->setSelectedObjects({ host });
        return list->selectedObjects() == QList<ManagedObject *> { host };
    }
    // The gateway takes another MAC behind the link, and the kernel's entry for it names that
    // MAC, as the computer's own traffic leaves it once resolved (the entry changed in place).
    void gatewayTakesAnotherMac()
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", office.gateway }), 0);
        QCOMPARE(ip(ns(),
                     { "neigh", "replace", NetworkLab::gatewayAddress(), "lladdr", office.gateway, "nud", "reachable",
                         "dev", "br0" }),
            0);
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::gatewayAddress()));
    }
    // The chosen host's row of the host list dragged onto the folder's row of the sidebar.
    void dragOntoFolder(Device *host, Scan *folder)
    {
        auto *list = window()->findChild<HXHostsListViewController *>();
        auto *outline = window()->findChild<HXScanOutlineView *>();
        auto *model = qobject_cast<ScansTreeModel *>(outline ? outline->model() : nullptr);
        QVERIFY(list && model);
        const int row = h.delegate->hostsArrayController()->arrangedIndexOfObject(host);
        QVERIFY(row >= 0);
        std::unique_ptr<QMimeData> data(list->pasteboardDataForRow(row));
        QVERIFY(data);
        const QModelIndex target = model->indexForObject(folder);
        QVERIFY(target.isValid());
        outline->scrollTo(target);
        const QPoint at = outline->visualRect(target).center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(outline->viewport(), &enter);
        QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(outline->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(outline->viewport(), &drop);
        QVERIFY(drop.isAccepted());
    }
    // The tools pane shown, the tool `downPresses` below the first chosen from its list by keys,
    // and Start clicked.
    QPushButton *startTool(int downPresses)
    {
        h.delegate->defaults()->setInteger(1, QStringLiteral("selectedInspectorTab"));
        auto *tools = window()->findChild<HXNetworkToolsViewController *>();
        auto *chooser = tools ? tools->findChild<QComboBox *>(QStringLiteral("toolChooser")) : nullptr;
        auto *start = tools ? tools->findChild<QPushButton *>(QStringLiteral("startStopButton")) : nullptr;
        if (!chooser || !start
            || !QTest::qWaitFor([&] { return start->isVisible() && start->isEnabled(); }, hx::test::waitMs(5000)))
            return nullptr;
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Home);
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(chooser, Qt::Key_Down);
        QTest::mouseClick(start, Qt::LeftButton);
        return start;
    }
    // The inspector's host settings: `field` typed into and ended with Return, for `host`.
    void setInTheInspector(Device *host, const QString &field, const QString &text)
    {
        h.delegate->defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
        h.delegate->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        HX_TRY_VERIFY(chooseHost(host), 5000);
        QWidget *widget = window()->findChild<QWidget *>(field);
        QVERIFY(widget);
        auto *edit = qobject_cast<QLineEdit *>(widget);
        if (!edit)
            edit = qobject_cast<QComboBox *>(widget)->lineEdit();
        HX_TRY_VERIFY(edit->isVisible(), 5000);
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        edit->setFocus();
        HX_TRY_VERIFY(edit->hasFocus(), 5000);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.useTheMachinesNetwork(); // the lab's
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        // Names come from the LAN's DNS server only (its time-out a second), never the hosts file.
        QFile hosts(QStringLiteral("/etc/netns/%1/hosts").arg(ns()));
        QVERIFY(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hosts.write("127.0.0.1 localhost\n");
        hosts.close();
        QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(ns()));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("nameserver " + NetworkLab::hostAddress(1).toLatin1() + "\noptions timeout:1 attempts:1\n");
        conf.close();
        QVERIFY2(startDns(), qPrintable(dns.output()));

        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            for (const auto &[name, lan] : { std::pair { "Home", home }, std::pair { "Office", office } }) {
                Network *network = Network::findOrCreateNetwork(lan.gateway, NetworkLab::gatewayAddress(),
                    QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                    QString::fromLatin1(name), &context);
                QVERIFY(network);
                auto *scan = context.insert<Scan>();
                scan->setType(ScanType::Custom);
                scan->setName(QString::fromLatin1(name));
                scan->setIPFrom(QStringLiteral("198.18.0.1"));
                scan->setIPTo(QStringLiteral("198.18.0.16"));
                scan->setTimeout(1000);
                scan->setLookForDNSNames(true);
                scan->setIncludeCashedHosts(true);
                scan->setLookForNetBIOSName(false);
                scan->setLookForOpenPorts(false);
                scan->addNetwork(network);
            }
            auto *folder = context.insert<Scan>();
            folder->setType(ScanType::Folder);
            folder->setName(kFolderName);
            QVERIFY(context.save());
        });
        h.openOnTheLab();
    }

    void init()
    {
        ::kill(pid_t(dns.pid()), SIGCONT);
        becomes(home);
        if (active()->gatewayMACAddress() != home.gateway)
            gatewayResolvedAs(home.gateway);
        // Each slot starts from a fresh table, as after a restart: nothing of another LAN's hosts.
        QCOMPARE(ip(ns(), { "neigh", "flush", "dev", "br0" }), 0);
        selectScan(QStringLiteral("Home"));
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        HX_TRY_VERIFY(!scan->isRefreshing(), 90000);
        h.alerts.clear();
    }

    void cleanupTestCase()
    {
        h.end();
        dns.stop();
    }

    // Another LAN was behind the link: the computer resolved its gateway, DNS server and NAS.
    // Back on the first LAN, the gateway re-resolved by the computer's own traffic, the kernel
    // still holds the other LAN's MACs for the DNS server and the NAS. The next run sends
    // through those entries and gets no answer: no host is marked offline and no name removed.
    // Both ways round, each LAN with its own scan.
    void aRunAfterAnotherLanWritesOnlyWhatItLearnt_data()
    {
        QTest::addColumn<QString>("scanName");
        QTest::addColumn<bool>("fromHome");
        QTest::newRow("home after the office") << "Home" << true;
        QTest::newRow("the office after home") << "Office" << false;
    }
    void aRunAfterAnotherLanWritesOnlyWhatItLearnt()
    {
        QFETCH(QString, scanName);
        QFETCH(bool, fromHome);
        const Lan first = fromHome ? home : office, other = fromHome ? office : home;
        becomes(first);
        QCOMPARE(ip(ns(), { "neigh", "flush", "dev", "br0" }), 0);
        gatewayResolvedAs(first.gateway);
        selectScan(scanName);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        refresh();
        if (QTest::currentTestFailed())
            return;
        const QStringList before = hostsWithNames();
        QVERIFY2(
            before.filter(QStringLiteral(" online ")).size() == 8 && before.filter(QStringLiteral(".home")).size() >= 7,
            qPrintable(before.join(QLatin1Char('\n'))));
        const QStringList removedBefore = removedNames();

        // A while on the other LAN: what the kernel knew of the first one is STALE, as it leaves
        // it, and the computer's own traffic resolves the other LAN's gateway, DNS server and NAS.
        becomes(other);
        QVERIFY(NetworkLab::ageNeighbours(ns()));
        // The entries the other LAN's traffic resolves are still REACHABLE when the run sends, as
        // within a minute of that traffic, however long a busy machine takes to get there (the
        // kernel's reachable time is 15 to 45 s by default; past it, the run's own probes fail the
        // other LAN's MACs and it finds the hosts anew).
        QCOMPARE(NetworkLab::exec(ns(), { "sysctl", "-qw", "net.ipv4.neigh.br0.base_reachable_time_ms=600000" }), 0);
        const auto reachableTimeBack = qScopeGuard([this] {
            NetworkLab::exec(ns(), { "sysctl", "-qw", "net.ipv4.neigh.br0.base_reachable_time_ms=30000" });
        });
        gatewayResolvedAs(other.gateway);
        QVERIFY(NetworkLab::resolveByTraffic(ns(), NetworkLab::hostAddress(1)));
        QVERIFY(NetworkLab::resolveByTraffic(ns(), NetworkLab::hostAddress(2)));
        QVERIFY(!scan->isScannable());

        becomes(first);
        gatewayResolvedAs(first.gateway);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        QVERIFY(neighbourEntry(NetworkLab::hostAddress(1)).contains(other.dns));
        QVERIFY(neighbourEntry(NetworkLab::hostAddress(2)).contains(other.nas));
        QVERIFY(neighbourEntry(NetworkLab::hostAddress(1)).contains(QLatin1String("REACHABLE")));
        QVERIFY(neighbourEntry(NetworkLab::hostAddress(2)).contains(QLatin1String("REACHABLE")));

        const int untold = h.logged(QStringLiteral("The refresh of \"%1\" left 2 silent addresses").arg(scanName));
        refresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(hostsWithNames(), before);
        QCOMPARE(removedNames(), removedBefore);
        QCOMPARE(h.logged(QStringLiteral("The refresh of \"%1\" left 2 silent addresses").arg(scanName)), untold + 1);
        QVERIFY(h.alerts.isEmpty());
    }

    // The DNS server silent through a run (stopped, or gone from its port): every name stays.
    // A server that answers that an address has no name (no such name, or the name without a
    // PTR record): that name goes, logged.
    void onlyANegativeAnswerRemovesAName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("silent") << "silent";
        QTest::newRow("gone") << "gone";
        QTest::newRow("no such name") << "no such name";
        QTest::newRow("no PTR name") << "no PTR name";
    }
    void onlyANegativeAnswerRemovesAName()
    {
        QFETCH(QString, server);
        refresh();
        if (QTest::currentTestFailed())
            return;
        const QStringList before = hostsWithNames();
        QVERIFY2(before.filter(QStringLiteral(".home")).size() >= 7, qPrintable(before.join(QLatin1Char('\n'))));
        Device *pc = hostAt(NetworkLab::hostAddress(4));
        QVERIFY(pc);
        const QStringList pcLog = logMessages(pc);
        const auto answerAgain = qScopeGuard([&] {
            ::kill(pid_t(dns.pid()), SIGCONT);
            if (server != QLatin1String("silent"))
                startDns();
        });
        if (server == QLatin1String("silent"))
            QCOMPARE(::kill(pid_t(dns.pid()), SIGSTOP), 0);
        else if (server == QLatin1String("gone"))
            dns.stop();
        else if (server == QLatin1String("no such name"))
            QVERIFY2(startDns({ QStringLiteral("pc.home") }), qPrintable(dns.output()));
        else
            QVERIFY2(startDns({ QStringLiteral("pc.home") }, QStringLiteral("14")), qPrintable(dns.output()));
        refresh();
        if (QTest::currentTestFailed())
            return;
        QStringList expected = before;
        QStringList pcLogExpected = pcLog;
        if (server == QLatin1String("no such name") || server == QLatin1String("no PTR name")) {
            expected.replaceInStrings(QStringLiteral(" pc.home"), QStringLiteral(" "));
            pcLogExpected << QStringLiteral("Removed DNS name:\npc.home.");
        }
        QCOMPARE(hostsWithNames(), expected);
        QStringList pcLogNow = logMessages(pc);
        pcLogNow.removeAll(QStringLiteral("Host has responded to a ping for the first time."));
        QCOMPARE(pcLogNow.filter(QStringLiteral("DNS name")), pcLogExpected.filter(QStringLiteral("DNS name")));
    }

    // A run stopped by a MAC change of the gateway (a router swapped behind a link that stays
    // up) takes away what it made that nobody but itself changed: a host the standard rule
    // "set printer image" gave its image (and the run moved to a second address of it), a host
    // of the DNS cache, the failure ping it added to a host that no longer answers. It keeps the
    // hosts the user set a vendor, a model or a name on (though the run wrote to them after, the
    // vendor's host from an answer at a second address of it), and the one the user is typing a
    // note into: the note is saved, and the host stays chosen.
    void aStoppedRunTakesBackOnlyWhatNobodyElseChanged()
    {
        scan->setIPTo(QStringLiteral("198.18.0.100")); // a sweep of some 25 s
        // Each host's IPv6 check, two seconds (of the application's clock) after its names, is
        // the run's last write to it.
        scan->setLookForIPv6(true);
        const auto restore = qScopeGuard([this] {
            scan->setIPTo(QStringLiteral("198.18.0.16"));
            scan->setLookForIPv6(false);
        });
        // The hosts of the lab but the DNS server are found anew; a host of the store is silent.
        for (int i = 2; i <= 6; ++i)
            if (Device *host = hostAt(NetworkLab::hostAddress(i)))
                context()->deleteObject(host);
        if (Device *cached = hostAt(kCachedAddress))
            context()->deleteObject(cached);
        Device *gone = hostAt(kGoneAddress);
        if (!gone) {
            gone = context()->insert<Device>();
            gone->setIp(kGoneAddress);
            gone->setMac(QStringLiteral("02:18:00:00:00:07"));
            gone->setScan(scan);
            gone->addPing(2.0);
        }
        QVERIFY(context()->save());
        const qsizetype gonePings = gone->pings().size();
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));

        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        const auto hostOf = [this](int i) { return hostAt(NetworkLab::hostAddress(i)); };
        HX_TRY_VERIFY(hostOf(2) && hostOf(3) && hostOf(4) && hostOf(5) && hostOf(6), 15000);
        HX_TRY_VERIFY(hostAt(kCachedAddress) && gone->pings().size() > gonePings, 15000);
        // The standard rule gives the printer its image a second after its ping.
        h.clock.advance(1100);
        HX_TRY_COMPARE(hostOf(3)->storedValue(QStringLiteral("imageName")).toString(),
            QStringLiteral("Generic Ink Printer"), 10000);

        setInTheInspector(hostOf(4), QStringLiteral("vendorNamesComboBox"), QStringLiteral("Acme"));
        HX_TRY_COMPARE(hostOf(4)->vendor(), QStringLiteral("Acme"), 5000);
        setInTheInspector(hostOf(5), QStringLiteral("modelIDComboBox"), QStringLiteral("Model 9"));
        HX_TRY_COMPARE(hostOf(5)->modelID(), QStringLiteral("Model 9"), 5000);
        setInTheInspector(hostOf(6), QStringLiteral("hostNameTextField"), QStringLiteral("Rack PC"));
        HX_TRY_COMPARE(hostOf(6)->name(), QStringLiteral("Rack PC"), 5000);
        // The printer and the vendor's host take a second address each, a few ahead of the
        // sweep: the answer there (the same MAC) moves the host, before any other write of the
        // run to it.
        const QPointer<Device> printer = hostOf(3), acme = hostOf(4);
        const int sweptTo = int(QHostAddress(scan->lastIPBeingPinged()).toIPv4Address() & 0xff);
        QVERIFY2(sweptTo >= 16 && sweptTo < 85, qPrintable(scan->lastIPBeingPinged()));
        const QString printerSecond = QStringLiteral("198.18.0.%1").arg(sweptTo + 12);
        const QString second = QStringLiteral("198.18.0.%1").arg(sweptTo + 13);
        const auto secondAddress = [this](int host, const QString &address, const char *addOrDel) {
            return ip(lab()->hostNamespace(host), { "addr", addOrDel, address + QStringLiteral("/24"), "dev", "eth0" });
        };
        QCOMPARE(secondAddress(3, printerSecond, "add"), 0);
        QCOMPARE(secondAddress(4, second, "add"), 0);
        const auto dropSecond = qScopeGuard([&] {
            secondAddress(3, printerSecond, "del");
            secondAddress(4, second, "del");
        });
        HX_TRY_COMPARE(printer->ip(), printerSecond, 15000);
        HX_TRY_COMPARE(acme->ip(), second, 15000);
        // The run writes to those hosts again after the user did.
        h.clock.advance(1000);
        QVERIFY(
            HXScanController::sharedInstance()->ipv6Finder()->ipv6OperationQueue().waitUntilAllOperationsAreFinished(
                hx::test::waitMs(30000)));
        QCoreApplication::processEvents();

        // The user types a note into the NAS while the gateway takes another MAC, and goes on
        // typing until the run has stopped.
        h.delegate->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        h.delegate->defaults()->setBool(true, QStringLiteral("IsShowingHostNotes"));
        Device *nas = hostOf(2);
        HX_TRY_VERIFY(chooseHost(nas), 5000);
        QPlainTextEdit *notes
            = HXPropertiesViewControllerTestAccess::notesTextView(window()->findChild<HXPropertiesViewController *>());
        HX_TRY_VERIFY(notes->isVisible(), 5000);
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        notes->setFocus();
        HX_TRY_VERIFY(notes->hasFocus(), 5000);
        QVERIFY(scan->isRefreshing());
        QTest::keyClick(notes, Qt::Key_E);
        gatewayTakesAnotherMac();
        for (int key = 0; key < 100 && scan->isRefreshing(); ++key) {
            QTest::keyClick(notes, Qt::Key_E);
            QTest::qWait(hx::test::waitMs(100));
        }
        QVERIFY(!scan->isRefreshing());
        const QString typed = notes->toPlainText();
        QVERIFY2(typed.startsWith(QLatin1String("ee")), qPrintable(typed));
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops + 1);
        afterTheRun();

        QVERIFY(!nas->isDeleted());
        HX_TRY_COMPARE(nas->comment(), typed, 5000);
        QCOMPARE(h.delegate->hostsArrayController()->selectedObjects(), QList<ManagedObject *> { nas });
        QVERIFY(!hostOf(3) && !hostAt(printerSecond));
        QVERIFY(acme && !acme->isDeleted() && hostOf(5) && hostOf(6));
        QCOMPARE(acme->ip(), second);
        QCOMPARE(acme->vendor(), QStringLiteral("Acme"));
        QCOMPARE(hostOf(5)->modelID(), QStringLiteral("Model 9"));
        QCOMPARE(hostOf(6)->name(), QStringLiteral("Rack PC"));
        QVERIFY(!hostAt(kCachedAddress));
        QCOMPARE(gone->pings().size(), gonePings);
        QVERIFY(h.alerts.isEmpty());
    }

    // What the user did to a host a run found while the run went on, the run then stopped by a
    // MAC change of the gateway: a host the user put into a folder, pinged or port-scanned from
    // the tools pane, or is typing a note or its SSH user for stays, with what the user gave it
    // (the typing goes on until the run has stopped, and ends after); one whose field was only
    // focused goes with the run. The run makes the host anew: the NAS, or the DNS server for
    // its port (the server listens on 53).
    void aStoppedRunKeepsWhatTheUserDidToAHost_data()
    {
        stoppedRunColumns();
        QTest::newRow("put into a folder") << "folder" << 2 << true;
        QTest::newRow("typed into a Properties field") << "notes" << 2 << true;
        QTest::newRow("typed into a Settings field") << "ssh user" << 2 << true;
        QTest::newRow("only focused a Settings field") << "focus" << 2 << false;
    }
    void aStoppedRunKeepsWhatTheUserDidToAHost() { stoppedRunWithTheUsersHost(); }
    // The same for a host pinged or port-scanned from the tools pane.
    void aStoppedRunKeepsWhatTheToolsPaneFound_data()
    {
        stoppedRunColumns();
        QTest::newRow("pinged from the tools pane") << "ping" << 2 << true;
        QTest::newRow("port-scanned from the tools pane") << "ports" << 1 << true;
    }
    void aStoppedRunKeepsWhatTheToolsPaneFound() { stoppedRunWithTheUsersHost(); }

private:
    static void stoppedRunColumns()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("lab");
        QTest::addColumn<bool>("kept");
    }
    // See aStoppedRunKeepsWhatTheUserDidToAHost.
    void stoppedRunWithTheUsersHost()
    {
        QFETCH(QString, action);
        QFETCH(int, lab);
        QFETCH(bool, kept);
        scan->setIPTo(QStringLiteral("198.18.0.100")); // a sweep of some 25 s
        const auto restore = qScopeGuard([this] { scan->setIPTo(QStringLiteral("198.18.0.16")); });
        const QString address = NetworkLab::hostAddress(lab);
        if (Device *old = hostAt(address))
            context()->deleteObject(old);
        Scan *folder = nullptr;
        for (Scan *s : context()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->type() == ScanType::Folder && s->name().value_or(QString()) == kFolderName)
                folder = s;
        QVERIFY(folder);
        QVERIFY(context()->save());
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));

        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        HX_TRY_VERIFY(hostAt(address), 15000);
        const QPointer<Device> host = hostAt(address);
        HX_TRY_VERIFY(chooseHost(host), 5000);
        QPushButton *tool = nullptr;
        QWidget *field = nullptr;
        if (action == QLatin1String("folder")) {
            dragOntoFolder(host, folder);
            QCOMPARE(folder->folderHosts(), QList<Device *> { host.data() });
        } else if (action == QLatin1String("ping")) {
            const qsizetype pings = host->pings().size();
            QVERIFY(tool = startTool(0));
            HX_TRY_VERIFY(host->pings().size() > pings, 10000);
        } else if (action == QLatin1String("ports")) {
            QVERIFY(tool = startTool(2));
            HX_TRY_VERIFY(!host->ports().isEmpty(), 20000);
        } else if (action == QLatin1String("notes")) {
            h.delegate->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
            h.delegate->defaults()->setBool(true, QStringLiteral("IsShowingHostNotes"));
            field = HXPropertiesViewControllerTestAccess::notesTextView(
                window()->findChild<HXPropertiesViewController *>());
        } else {
            h.delegate->defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
            h.delegate->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
            field = window()->findChild<QComboBox *>(QStringLiteral("sshUsernameComboBox"));
        }
        const auto stopTool = qScopeGuard([&] {
            if (tool && tool->isChecked())
                QTest::mouseClick(tool, Qt::LeftButton);
        });
        const bool typing = action == QLatin1String("notes") || action == QLatin1String("ssh user");
        if (field) {
            HX_TRY_VERIFY(field->isVisible(), 5000);
            window()->activateWindow();
            QApplication::setActiveWindow(window());
            field->setFocus();
            HX_TRY_VERIFY(field->hasFocus(), 5000);
            if (typing)
                QTest::keyClick(field, Qt::Key_E);
        }
        QVERIFY(scan->isRefreshing());
        gatewayTakesAnotherMac();
        for (int key = 0; typing && key < 100 && scan->isRefreshing(); ++key) {
            QTest::keyClick(field, Qt::Key_E);
            QTest::qWait(hx::test::waitMs(100));
        }
        HX_TRY_VERIFY(!scan->isRefreshing(), 15000);
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops + 1);
        QString typed;
        if (auto *notes = qobject_cast<QPlainTextEdit *>(field))
            typed = notes->toPlainText();
        else if (auto *box = qobject_cast<QComboBox *>(field))
            typed = box->currentText();
        if (typing) {
            QVERIFY2(typed.startsWith(QLatin1String("ee")), qPrintable(typed));
            QTest::keyClick(field, Qt::Key_Tab); // the typing ends
        }
        afterTheRun();

        QCOMPARE(host && !host->isDeleted(), kept);
        QCOMPARE(hostAt(address) != nullptr, kept);
        if (!kept)
            return;
        QCOMPARE(h.delegate->hostsArrayController()->selectedObjects(), QList<ManagedObject *> { host.data() });
        if (action == QLatin1String("folder"))
            QCOMPARE(folder->folderHosts(), QList<Device *> { host.data() });
        else if (action == QLatin1String("ping"))
            QVERIFY(host->pings().size() >= 2);
        else if (action == QLatin1String("ports"))
            QVERIFY(!host->ports().isEmpty() && host->ports().first()->number().toInt() == 53);
        else if (action == QLatin1String("notes"))
            HX_TRY_COMPARE(host->comment(), typed, 5000);
        else if (action == QLatin1String("ssh user"))
            HX_TRY_COMPARE(host->sshUsername(), typed, 5000);
        QVERIFY(h.alerts.isEmpty());
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_WhatARunWritesLab, { .hosts = 6 })
#include "tst_WhatARunWritesLab.moc"
