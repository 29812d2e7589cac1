// Wake-on-LAN from the host menu of the real application inside the lab: the magic packet
// is caught by a UDP listener in a host namespace, sent to the lab network's broadcast
// address, also once its port is confirmed in the settings pane; a public name that does not
// resolve sends nothing and says so.

#include "../lab/LabTestMain.h"
#include "AppHarness.h"
#include "AppTestAccess.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "Waits.h"
#include "app/commands/HXNetworkToolsCommandsController.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class tst_WakeOnLANLab : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;
    int m_listener = -1;
    QStringList m_reports;

    // One datagram within the time, with the address it was sent to (IP_PKTINFO).
    QByteArray receive(int timeoutMs, QString *destination = nullptr)
    {
        pollfd p { m_listener, POLLIN, 0 };
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            char control[256];
            iovec io { buffer, sizeof buffer };
            msghdr message {};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_listener, &message, 0);
            if (n < 0)
                return {};
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && destination) {
                    const auto *info = reinterpret_cast<const in_pktinfo *>(CMSG_DATA(c));
                    *destination = QHostAddress(ntohl(info->ipi_addr.s_addr)).toString();
                }
            return QByteArray(buffer, int(n));
        }
        return {};
    }

    // With a Wake-on-LAN port of 9 and the choice of sending via the Internet stored, unless
    // the host is left to be set up in the settings pane.
    Device *seedAndOpen(bool viaInternet, const QString &ipOrDomain, bool setUp = true,
        const QString &address = NetworkLab::hostAddress(1))
    {
        h->withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIPFrom(address);
            scan->setIPTo(address);
            if (!ipOrDomain.isEmpty())
                scan->setIpOrDomain(ipOrDomain);
            auto *host = context.insert<Device>();
            host->setIp(address);
            host->setMac(NetworkLab::hostMac(1));
            host->setName(QStringLiteral("sleeper"));
            if (setUp) {
                host->setStoredValue(QStringLiteral("wolPort"), 9);
                host->setSendViaIPOrDomain(viaInternet);
            }
            host->setScan(scan);
            QVERIFY(context.save());
        });
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h->launch(options);
        h->clock.advance(1100);
        QCoreApplication::processEvents();
        QWidget *window = HXViewControllerManager::sharedInstance()->mainWindow();
        if (!window)
            return nullptr;
        QApplication::setActiveWindow(window);
        FetchRequest request(Scan::entityName());
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(request))
            if (scan->name() == QLatin1String("Lab"))
                d->scansTreeController()->selectScan(scan);
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        const QList<ManagedObject *> selected = d->hostsArrayController()->selectedObjects();
        return selected.isEmpty() ? nullptr : qobject_cast<Device *>(selected.first());
    }

    QAction *wakeItem() const
    {
        QMenu *menu = h->delegate->hostMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->objectName() == QLatin1String("wakeOnLAN"))
                return item;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        QString error;
        QVERIFY2(NetworkLab::runInNamespace(
                     lab->hostNamespace(1),
                     [this] {
                         m_listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                         const int on = 1;
                         ::setsockopt(m_listener, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
                         sockaddr_in address {};
                         address.sin_family = AF_INET;
                         address.sin_port = htons(9);
                         address.sin_addr.s_addr = htonl(INADDR_ANY);
                         if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                             ::close(m_listener);
                             m_listener = -1;
                         }
                     },
                     &error),
            qPrintable(error));
        QVERIFY(m_listener >= 0);
        HXNetworkToolsCommandsControllerTestAccess::setStatusReporter(
            HXNetworkToolsCommandsController::sharedInstance(),
            [this](const QString &message) { m_reports << message; });
    }
    void cleanupTestCase()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->useTheMachinesNetwork(); // the lab's
        h->resetAccount();
        m_reports.clear();
        while (!receive(10).isEmpty()) { }
    }
    void cleanup()
    {
        if (QWidget *window = HXViewControllerManager::sharedInstance()->mainWindow()) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
    }

    void hostMenuBroadcastsTheMagicPacketOnTheLabNetwork()
    {
        Device *host = seedAndOpen(false, QString());
        QVERIFY(host);
        QVERIFY(host->isScannable());
        QAction *item = wakeItem();
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QString destination;
        const QByteArray packet = receive(10000, &destination);
        QCOMPARE(packet.size(), 102);
        QCOMPARE(packet.left(6), QByteArray(6, char(0xFF)));
        const QByteArray mac = QByteArray::fromHex(NetworkLab::hostMac(1).remove(QLatin1Char(':')).toLatin1());
        for (int i = 0; i < 16; ++i)
            QCOMPARE(packet.mid(6 + 6 * i, 6), mac);
        QCOMPARE(destination, QStringLiteral("198.18.0.255"));
        QCOMPARE(m_reports, QStringList { QStringLiteral("WOL Packet has been sent successfully.") });
        // The woken host is pinged 3.5 s later.
        QVERIFY(host->scan()->isRefreshing());
        host->scan()->setIsRefreshing(false);
    }

    // A host found by a scan has no port of its own: the alert's "Show Settings" leads to the
    // port field of the window's settings pane, where Return confirms the port it shows.
    void portConfirmedInTheSettingsPane()
    {
        Device *host = seedAndOpen(false, QString(), false);
        QVERIFY(host);
        h->answers = { 1 }; // "Show Settings"
        wakeItem()->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Could not establish one or more Wake On LAN connections."));
        QVERIFY(receive(300).isEmpty());
        auto *inspectorPane = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController);
        auto *pane = qobject_cast<HXSettingsViewController *>(inspectorPane->childViewController(2));
        QVERIFY(pane);
        HX_TRY_VERIFY(pane->isVisible(), 5000);
        QLineEdit *port = HXSettingsViewControllerTestAccess::wolPortTextField(pane);
        HX_TRY_COMPARE(port->window()->focusWidget(), port, 5000);
        // The port the host does not have is a placeholder; what is missing is said under it.
        QCOMPARE(port->text(), QString());
        QCOMPARE(port->placeholderText(), QStringLiteral("9"));
        QVERIFY(!HXSettingsViewControllerTestAccess::wakeOnLANCheckBox(pane)->isChecked());
        QLabel *hint = HXSettingsViewControllerTestAccess::validationMessage(pane, port);
        QVERIFY(hint->isVisibleTo(pane));
        QCOMPARE(hint->text(), QStringLiteral("Turn Wake on LAN on, or press Return to use the port shown."));
        QTest::keyClick(port, Qt::Key_Return);
        QCOMPARE(host->primitiveValue(QStringLiteral("wolPort")).toInt(), 9);
        QVERIFY(!hint->isVisibleTo(pane));
        HX_TRY_VERIFY(HXSettingsViewControllerTestAccess::wakeOnLANCheckBox(pane)->isChecked(), 5000);

        wakeItem()->trigger();
        QString destination;
        const QByteArray packet = receive(3000, &destination);
        QCOMPARE(packet.size(), 102);
        QCOMPARE(destination, QStringLiteral("198.18.0.255"));
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(m_reports, QStringList { QStringLiteral("WOL Packet has been sent successfully.") });
        QVERIFY(host->scan()->isRefreshing());
        host->scan()->setIsRefreshing(false);
    }

    // A host of another of the computer's subnets: the packet goes to that subnet's broadcast.
    void hostOfAnotherSubnetGetsItsBroadcast()
    {
        NetworkLab *lab = NetworkLab::current();
        const QStringList scanner { "198.18.4.2/24", "broadcast", "198.18.4.255", "dev", "br0" };
        const QStringList sleeper { "198.18.4.11/24", "dev", "eth0" };
        QCOMPARE(NetworkLab::ip(lab->scannerNamespace(), QStringList { "addr", "add" } + scanner), 0);
        QCOMPARE(NetworkLab::ip(lab->hostNamespace(1), QStringList { "addr", "add" } + sleeper), 0);
        const auto removeAddresses = qScopeGuard([&] {
            NetworkLab::ip(lab->scannerNamespace(), QStringList { "addr", "del" } + scanner);
            NetworkLab::ip(lab->hostNamespace(1), QStringList { "addr", "del" } + sleeper);
        });
        Device *host = seedAndOpen(false, QString(), true, QStringLiteral("198.18.4.11"));
        QVERIFY(host && host->isScannable());
        wakeItem()->trigger();
        QString destination;
        QCOMPARE(receive(10000, &destination).size(), 102);
        QCOMPARE(destination, QStringLiteral("198.18.4.255"));
        host->scan()->setIsRefreshing(false);
    }

    // A public address a backup brought that is no address is never resolved: the alert leads
    // to the scan's field.
    void publicAddressThatIsNoAddressSendsNothing()
    {
        Device *host = seedAndOpen(true, QStringLiteral("198.18.0.1:9"));
        QVERIFY(host);
        wakeItem()->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Could not establish one or more Wake On LAN connections."));
        QVERIFY(receive(300).isEmpty());
        QVERIFY(m_reports.isEmpty());
    }

    void unresolvableNameSendsNothing()
    {
        Device *host = seedAndOpen(true, QStringLiteral("no-such-host.invalid"));
        QVERIFY(host);
        wakeItem()->trigger();
        QVERIFY(receive(1000).isEmpty());
        QCOMPARE(m_reports, QStringList { QStringLiteral("Failed sending WOL Packet.") });
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_WakeOnLANLab, { .hosts = 1 })
#include "tst_WakeOnLANLab.moc"
