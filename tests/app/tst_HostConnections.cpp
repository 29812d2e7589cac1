// Connecting to hosts' services from the host menu of the running application: the URLs the
// applications receive, which application receives them, the connect-via menu and the tools
// started from the Host menu. The "applications" are private desktop files whose program
// records its arguments.

#include "AppHarness.h"
#include "FakeKeychain.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/tools/HXNetworkToolsViewController.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTest>

using Registry = HXViewControllerManager;

namespace {

// How one test host is set up.
struct HostSetup
{
    QString ip = QStringLiteral("127.0.0.1");
    QList<int> ports;
    QString sshUser;
    int sshPort = 0;
    QString sshPassword;
    QString telnetUser;
    int telnetPort = 0;
    bool scannable = true;
};

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner);
}

} // namespace


class tst_HostConnections : public QObject
{
    Q_OBJECT

    AppHarness h;
    std::unique_ptr<FakeKeychain> keychain;
    QString m_savedDataDirs;
    // The rows of serviceUrls and of handlerChoice each share one start of the application
    // (see init()); the hosts of a table's rows, one per row.
    bool m_sharedStart = false;
    QByteArray m_startedFor;
    QList<HostSetup> m_urlHosts;

    static HXMainWindowController *controller() { return Registry::sharedInstance()->existingMainWindowController(); }

    QString bin() const { return h.env.root() + QStringLiteral("/bin/"); }
    QString record(const QString &app) const { return h.env.root() + QStringLiteral("/opened-") + app; }

    // A desktop application whose program appends "<argument count>|<first argument>" to its record.
    void writeApp(const QString &id, const QString &program, const QByteArray &schemes, bool takesUrl = true)
    {
        QVERIFY(writeFile(
            bin() + program, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"${0%/*}/../opened-${0##*/}\"\n", true));
        QByteArray mime;
        for (const QByteArray &scheme : schemes.split(','))
            mime += "x-scheme-handler/" + scheme + ";";
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + program.toUtf8()
            + "\nExec=" + bin().toUtf8() + program.toUtf8() + (takesUrl ? " %u" : "")
            + "\nIcon=" + (bin() + QStringLiteral("icon.png")).toUtf8() + "\nMimeType=" + mime + "\n";
        QVERIFY(writeFile(h.env.dataHome() + QStringLiteral("/applications/") + id, text));
    }

    // Every line the application's program recorded, once `count` have come.
    QStringList opened(const QString &app, int count)
    {
        QStringList lines;
        (void)QTest::qWaitFor(
            [&] {
                QFile f(record(app));
                lines.clear();
                if (f.open(QIODevice::ReadOnly))
                    lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return lines.size() >= count;
            },
            hx::test::waitMs(60000));
        return lines;
    }
    QStringList everythingOpened() const
    {
        QStringList lines;
        for (const QString &name : QDir(h.env.root()).entryList({ QStringLiteral("opened-*") }, QDir::Files)) {
            QFile f(h.env.root() + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                lines << name.mid(7) + QLatin1Char(':') + QString::fromUtf8(f.readAll()).trimmed();
        }
        return lines;
    }

    // The MAC address of the host launch() makes of the entry at that index of its list.
    static QString macOf(int entry)
    {
        return QStringLiteral("02:00:00:00:00:%1").arg(entry + 1, 2, 10, QLatin1Char('0'));
    }

    // One scan ("Lab") holding the hosts, launched with the window up and the hosts listed in address order.
    AppDelegate *launch(const QList<HostSetup> &hosts)
    {
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIPFrom(QStringLiteral("127.0.0.1"));
            scan->setIPTo(QStringLiteral("127.0.0.9"));
            if (!hosts.isEmpty() && !hosts.first().scannable) {
                // Bound to a network the computer is not on.
                auto *elsewhere = context.insert<Network>();
                elsewhere->setMacAddress(QStringLiteral("02:00:5e:00:00:99"));
                scan->addNetwork(elsewhere);
            }
            int n = 0;
            for (const HostSetup &setup : hosts) {
                auto *host = context.insert<Device>();
                host->setIp(setup.ip);
                host->setName(QStringLiteral("host %1").arg(++n, 2, 10, QLatin1Char('0')));
                host->setMac(macOf(n - 1));
                host->setScan(scan);
                for (int port : setup.ports)
                    host->addOpenPort(port, 1.0);
                if (!setup.sshUser.isNull()) {
                    host->setSshUsername(setup.sshUser);
                    host->setValueForKey(QStringLiteral("sshPort"), setup.sshPort);
                    if (!setup.sshPassword.isNull())
                        host->setSshPassword(setup.sshPassword);
                }
                if (!setup.telnetUser.isNull())
                    host->setValueForKey(QStringLiteral("telnetUsername"), setup.telnetUser);
                if (setup.telnetPort)
                    host->setValueForKey(QStringLiteral("telnetPort"), setup.telnetPort);
            }
            QVERIFY(context.save());
        });
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h.launch(options);
        h.clock.advance(1100);
        QCoreApplication::processEvents();
        QMainWindow *window = controller()->window();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        FetchRequest request(Scan::entityName());
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(request))
            if (scan->name() == QLatin1String("Lab"))
                d->scansTreeController()->selectScan(scan);
        HXArrayController *list = d->hostsArrayController();
        [&] { HX_TRY_COMPARE(list->arrangedObjects().size(), hosts.size(), 5000); }();
        list->setSortDescriptors({ { QStringLiteral("name"), true, SortDescriptor::Default } });
        return d;
    }

    // The application of the current function's rows, started at its first row.
    AppDelegate *launchOnce(const QList<HostSetup> &hosts)
    {
        if (!m_sharedStart) {
            launch(hosts);
            m_sharedStart = true;
        }
        return h.delegate.get();
    }
    void removeRecords()
    {
        for (const QString &name : QDir(h.env.root()).entryList({ QStringLiteral("opened-*") }, QDir::Files))
            QFile::remove(h.env.root() + QLatin1Char('/') + name);
    }
    void endApplication()
    {
        if (controller()) {
            QVERIFY(controller()->window()->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.delegate.reset();
        keychain.reset();
        m_sharedStart = false;
    }

    // The Host menu of the menu bar, opened (its update pass run) with the hosts selected that
    // launch() made of these entries of its list. The hosts are found by their MAC addresses
    // where the list shows them now, as a user finds them by what the rows show.
    QMenu *openHostMenu(const QList<int> &hosts)
    {
        HXArrayController *list = h.delegate->hostsArrayController();
        QList<int> rows;
        for (int entry : hosts) {
            const QString mac = macOf(entry);
            const QList<ManagedObject *> shown = list->arrangedObjects();
            for (int row = 0; row < shown.size(); ++row)
                if (auto *host = qobject_cast<Device *>(shown.at(row)); host && host->mac() == mac)
                    rows << row;
        }
        if (rows.size() != hosts.size())
            return nullptr;
        list->setSelectionIndexes(rows);
        QMenu *menu = nullptr;
        for (QAction *item : controller()->window()->menuBar()->actions())
            if (item->text().remove(QLatin1Char('&')) == QLatin1String("Host"))
                menu = item->menu();
        if (menu)
            Q_EMIT menu->aboutToShow();
        return menu;
    }
    QAction *item(int tag) const { return h.delegate->hostCommands()->itemWithTag(tag); }
    // The connect-via submenu, opened.
    QList<QAction *> connectViaItems()
    {
        QMenu *menu = item(HostCommands::ConnectViaSubmenu)->menu();
        Q_EMIT menu->aboutToShow();
        return menu->actions();
    }
    // The settings pane of the window's inspector.
    static HXSettingsViewController *settingsPane()
    {
        auto *inspectorPane = Registry::sharedInstance()->slotAs<HXInspectorViewController>(
            Registry::InspectorViewController);
        return inspectorPane ? qobject_cast<HXSettingsViewController *>(inspectorPane->childViewController(2)) : nullptr;
    }
    // Whether the keyboard focus is in the control (an editable box's own line edit included).
    static bool focused(QWidget *control)
    {
        QWidget *focus = control->window()->focusWidget();
        return focus && (focus == control || control->isAncestorOf(focus));
    }
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Chooses the service in the connect-via submenu, once the submenu offers it.
    void chooseService(const QString &service)
    {
        const auto find = [&]() -> QAction * {
            for (QAction *action : connectViaItems())
                if (action->data().toString() == service)
                    return action;
            return nullptr;
        };
        QAction *action = nullptr;
        HX_TRY_VERIFY2((action = find()) != nullptr, qPrintable(QStringLiteral("no item for ") + service), 20000);
        action->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads the application folders once: only the private ones, set up first.
        m_savedDataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        QDir().mkpath(bin());
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::darkCyan);
        QVERIFY(icon.save(bin() + QStringLiteral("icon.png")));
        qputenv("XDG_DATA_DIRS", (h.env.root() + QStringLiteral("/share")).toLocal8Bit());
        writeApp(QStringLiteral("term.desktop"), QStringLiteral("term"), "ssh,telnet");
        writeApp(QStringLiteral("term2.desktop"), QStringLiteral("term2"), "ssh");
        writeApp(QStringLiteral("web.desktop"), QStringLiteral("web"), "http,ftp,vnc");
        writeApp(QStringLiteral("viewer.desktop"), QStringLiteral("viewer"), "http");
        writeApp(QStringLiteral("org.filezilla.Test.desktop"), QStringLiteral("filezilla"), "ftp", false);
        QVERIFY(writeFile(h.env.dataHome() + QStringLiteral("/applications/mimeinfo.cache"),
            "[MIME Cache]\nx-scheme-handler/ssh=term.desktop;term2.desktop;\nx-scheme-handler/telnet=term.desktop;\n"
            "x-scheme-handler/http=web.desktop;viewer.desktop;\nx-scheme-handler/ftp=web.desktop;"
            "org.filezilla.Test.desktop;\nx-scheme-handler/vnc=web.desktop;\n"));
        QVERIFY(writeFile(h.env.configHome() + QStringLiteral("/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/ssh=term.desktop\nx-scheme-handler/telnet=term.desktop\n"
            "x-scheme-handler/http=web.desktop\nx-scheme-handler/ftp=web.desktop\n"));
    }
    void cleanupTestCase()
    {
        endApplication();
        qputenv("XDG_DATA_DIRS", m_savedDataDirs.toLocal8Bit());
    }

    void init()
    {
        removeRecords();
        if (m_sharedStart && m_startedFor == QTest::currentTestFunction()) {
            // The next row of the same table: the running application, no alerts or log yet.
            h.alerts.clear();
            h.answers.clear();
            h.log.clear();
            return;
        }
        endApplication();
        m_startedFor = QTest::currentTestFunction();
        h.resetAccount();
        keychain = std::make_unique<FakeKeychain>();
        // Service names of the user's port list, hostile ones among them.
        QVariantMap ports = UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList"));
        ports.insert(QStringLiteral("8080"), QStringLiteral("http"));
        ports.insert(QStringLiteral("9001"), QStringLiteral("http://evil.example/#"));
        ports.insert(QStringLiteral("9002"), QStringLiteral("sh -c"));
        ports.insert(QStringLiteral("9003"), QStringLiteral("-oProxyCommand=sh"));
        UserDefaults::standard()->setObject(ports, QStringLiteral("PortList"));
        // Selecting hosts one after another would refresh one of them on its own, with a sweep
        // that looks up the made-up addresses (hostile ones among them) and lists what answers
        // on loopback: not what these tests are about.
        UserDefaults::standard()->setBool(false, QStringLiteral("AutoRefresh"));
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
    }
    void cleanup()
    {
        // A shared start goes on with the next row unless this one failed.
        if (!m_sharedStart || QTest::currentTestFailed())
            endApplication();
    }

    // What the application receives for a host's address, user name and service name: the
    // URL of the parts, the user percent-encoded, never the password, and nothing at all
    // when a part would change what the URL or the application does.
    void serviceUrls_data()
    {
        QTest::addColumn<QString>("command"); // a service of the connect-via menu, or "ssh"/"telnet" items
        QTest::addColumn<int>("host"); // the row's host in m_urlHosts
        QTest::addColumn<QString>("expected"); // "app:argc|url"; empty: nothing opened
        QTest::addColumn<int>("alerts");
        m_urlHosts.clear();
        const auto urlHost = [this](const HostSetup &setup) {
            m_urlHosts << setup;
            return int(m_urlHosts.size() - 1);
        };
        HostSetup web;
        web.ports = { 8080 };
        QTest::newRow("service without its port") << "http" << urlHost(web) << "web:1|http://127.0.0.1" << 0;
        for (const char *address : { "evil.example@127.0.0.1", "127.0.0.1/../x?y#z", "-oProxyCommand=sh", "a b" }) {
            HostSetup hostile = web;
            hostile.ip = QString::fromUtf8(address);
            QTest::addRow("address %s", address) << "http" << urlHost(hostile) << "" << 0;
        }
        // The port list's hostile names (init()).
        for (const auto &[port, service] : { std::pair { 9001, "http://evil.example/#" }, std::pair { 9002, "sh -c" },
                 std::pair { 9003, "-oProxyCommand=sh" } }) {
            HostSetup hostile;
            hostile.ports = { port };
            QTest::addRow("service %s", service) << QString::fromUtf8(service) << urlHost(hostile) << "" << 0;
        }
        HostSetup ssh;
        ssh.sshUser = QStringLiteral("admin");
        ssh.sshPort = 2222;
        ssh.sshPassword = QStringLiteral("s3cret:@/");
        QTest::newRow("ssh ready") << "ssh" << urlHost(ssh) << "term:1|ssh://admin@127.0.0.1:2222" << 0;
        HostSetup sshUser = ssh;
        sshUser.sshUser = QStringLiteral("ad@min:x/y #");
        QTest::newRow("ssh user with delimiters")
            << "ssh" << urlHost(sshUser) << "term:1|ssh://ad%40min%3Ax%2Fy%20%23@127.0.0.1:2222" << 0;
        HostSetup sshOption = ssh;
        sshOption.sshUser = QStringLiteral("-oProxyCommand=sh");
        QTest::newRow("ssh user as an option") << "ssh" << urlHost(sshOption) << "" << 1;
        HostSetup sshPlain = ssh;
        sshPlain.sshPassword = QString();
        QTest::newRow("ssh without password") << "ssh" << urlHost(sshPlain) << "term:1|ssh://127.0.0.1" << 0;
        HostSetup sshAddress;
        sshAddress.ip = QStringLiteral("-oProxyCommand=sh");
        QTest::newRow("ssh address as an option") << "ssh" << urlHost(sshAddress) << "" << 1;
        sshAddress.ip = QStringLiteral("-lroot"); // an option without "=", as a backup file may carry
        QTest::newRow("ssh address as a login option") << "ssh" << urlHost(sshAddress) << "" << 1;
        HostSetup telnet;
        telnet.telnetUser = QStringLiteral("ro ot@x");
        telnet.telnetPort = 2323;
        QTest::newRow("telnet") << "telnet" << urlHost(telnet) << "term:1|telnet://ro%20ot%40x@127.0.0.1:2323" << 0;
        HostSetup telnetAddress = telnet;
        telnetAddress.ip = QStringLiteral("127.0.0.1 -l root");
        QTest::newRow("telnet address with arguments") << "telnet" << urlHost(telnetAddress) << "" << 1;
    }
    void serviceUrls()
    {
        QFETCH(QString, command);
        QFETCH(int, host);
        QFETCH(QString, expected);
        launchOnce(m_urlHosts);
        QVERIFY(openHostMenu({ host }));
        if (command == QLatin1String("ssh"))
            item(HostCommands::OpenSSHConnection)->trigger();
        else if (command == QLatin1String("telnet"))
            item(HostCommands::OpenTelnetConnection)->trigger();
        else
            chooseService(command);
        if (QTest::currentTestFailed())
            return;
        QTEST(int(h.alerts.size()), "alerts");
        if (expected.isEmpty()) {
            // A launch returns once its program has been started (the product launches within
            // the command): a line it records comes within a quiet time.
            QTest::qWait(hx::test::quietMs(500));
            QCOMPARE(everythingOpened(), QStringList());
            return;
        }
        const QString app = expected.section(QLatin1Char(':'), 0, 0);
        QCOMPARE(opened(app, 1), QStringList { expected.section(QLatin1Char(':'), 1) });
        QVERIFY(!everythingOpened().join(QLatin1Char(' ')).contains(QStringLiteral("s3cret")));
    }

    // SSH and Telnet set up in the window's settings pane as a user does: the alert of a
    // missing setting leads to its field, and the connections use the user and port typed.
    void settingsPaneSetsUpSSHAndTelnet()
    {
        launch({ HostSetup() });
        QVERIFY(openHostMenu({ 0 }));
        h.answers = { 1 }; // "Show Settings"
        item(HostCommands::OpenTelnetConnection)->trigger();
        QCOMPARE(h.alerts.size(), 1);
        HXSettingsViewController *pane = settingsPane();
        QVERIFY(pane);
        HX_TRY_VERIFY(pane->isVisible(), 5000);
        QCOMPARE(pane->pages()->currentIndex(), 0);
        HX_TRY_VERIFY(focused(pane->telnetUsernameComboBox()), 5000);
        QLabel *hint = HXSettingsViewControllerTestAccess::validationMessage(
            pane, HXSettingsViewControllerTestAccess::telnetPortTextField(pane));
        QVERIFY(hint->isVisibleTo(pane));
        QCOMPARE(hint->text(), QStringLiteral("Enter the Telnet user name."));
        // The port the host does not have shows as a placeholder; the user name stores it.
        QCOMPARE(HXSettingsViewControllerTestAccess::telnetPortTextField(pane)->text(), QString());
        QCOMPARE(
            HXSettingsViewControllerTestAccess::telnetPortTextField(pane)->placeholderText(), QStringLiteral("23"));
        type(pane->telnetUsernameComboBox()->lineEdit(), QStringLiteral("op"));
        QVERIFY(!hint->isVisibleTo(pane));
        HX_TRY_COMPARE(
            HXSettingsViewControllerTestAccess::telnetPortTextField(pane)->text(), QStringLiteral("23"), 5000);
        item(HostCommands::OpenTelnetConnection)->trigger();
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(opened(QStringLiteral("term"), 1), QStringList { QStringLiteral("1|telnet://op@127.0.0.1:23") });

        // An emptied port is no port: the alert leads back to it.
        type(HXSettingsViewControllerTestAccess::telnetPortTextField(pane), QString());
        h.answers = { 1 };
        item(HostCommands::OpenTelnetConnection)->trigger();
        QCOMPARE(h.alerts.size(), 2);
        HX_TRY_VERIFY(focused(HXSettingsViewControllerTestAccess::telnetPortTextField(pane)), 5000);
        QCOMPARE(hint->text(), QStringLiteral("Enter the Telnet port."));
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::telnetPortTextField(pane)->placeholderText(),
            QStringLiteral("23"), 5000);
        QTest::keyClick(HXSettingsViewControllerTestAccess::telnetPortTextField(pane), Qt::Key_Return);
        HX_TRY_COMPARE(
            HXSettingsViewControllerTestAccess::telnetPortTextField(pane)->text(), QStringLiteral("23"), 5000);

        type(pane->sshUsernameComboBox()->lineEdit(), QStringLiteral("admin"));
        type(HXSettingsViewControllerTestAccess::sshPortTextField(pane), QStringLiteral("2222"));
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), QStringLiteral("s3cret"));
        QVERIFY(openHostMenu({ 0 }));
        item(HostCommands::OpenSSHConnection)->trigger();
        QCOMPARE(opened(QStringLiteral("term"), 2).value(1), QStringLiteral("1|ssh://admin@127.0.0.1:2222"));
        QCOMPARE(h.alerts.size(), 2);
    }

    // The application chosen per service in the preferences, or the desktop's default.
    void handlerChoice_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("logged");
        QTest::newRow("http, desktop default") << 80 << "HTTPDefaultApplication"
                                               << ""
                                               << "web:1|http://127.0.0.1"
                                               << "";
        QTest::newRow("http, chosen") << 80 << "HTTPDefaultApplication"
                                      << "viewer.desktop"
                                      << "viewer:1|http://127.0.0.1"
                                      << "";
        QTest::newRow("http, not installed") << 80 << "HTTPDefaultApplication"
                                             << "gone.desktop"
                                             << "web:1|http://127.0.0.1"
                                             << "";
        QTest::newRow("ftp, file transfer client started with the URL") << 21 << "FTPDefaultApplication"
                                                                        << "org.filezilla.Test.desktop"
                                                                        << "filezilla:1|ftp://127.0.0.1"
                                                                        << "";
        QTest::newRow("ssh, desktop default") << 22 << "SSHDefaultApplication"
                                              << ""
                                              << "term:1|ssh://127.0.0.1"
                                              << "";
        QTest::newRow("ssh, chosen") << 22 << "SSHDefaultApplication"
                                     << "term2.desktop"
                                     << "term2:1|ssh://127.0.0.1"
                                     << "";
        QTest::newRow("ssh, not installed") << 22 << "SSHDefaultApplication"
                                            << "gone.desktop"
                                            << "term:1|ssh://127.0.0.1"
                                            << "WARNING: #43Ff4 - gone.desktop could not be found on this computer.";
    }
    void handlerChoice()
    {
        QFETCH(int, port);
        QFETCH(QString, key);
        QFETCH(QString, choice);
        QFETCH(QString, receiver);
        QFETCH(QString, logged);
        UserDefaults::standard()->setString(choice, key);
        // One host per service, in the order of the ports.
        const QList<int> ports { 21, 22, 80 };
        QList<HostSetup> hosts;
        for (int each : ports) {
            HostSetup host;
            host.ports = { each };
            hosts << host;
        }
        launchOnce(hosts);
        QVERIFY(openHostMenu({ int(ports.indexOf(port)) }));
        chooseService(port == 22 ? QStringLiteral("ssh") : port == 21 ? QStringLiteral("ftp") : QStringLiteral("http"));
        QCOMPARE(
            opened(receiver.section(QLatin1Char(':'), 0, 0), 1), QStringList { receiver.section(QLatin1Char(':'), 1) });
        QTest::qWait(hx::test::quietMs(200));
        QCOMPARE(everythingOpened().size(), 1);
        if (!logged.isEmpty())
            QCOMPARE(h.logged(logged), 1);
        QVERIFY(h.alerts.isEmpty());
    }

    // The submenu lists the hosts' services once each, titled by their application; hosts
    // without ports offer the port scan; hosts of a scan that cannot be scanned keep the
    // submenu and lose the SSH and Telnet items.
    void connectViaMenu()
    {
        HostSetup first;
        first.ports = { 22, 80 };
        HostSetup second;
        second.ip = QStringLiteral("127.0.0.2");
        second.ports = { 80, 5900 };
        HostSetup bare;
        bare.ip = QStringLiteral("127.0.0.3");
        AppDelegate *d = launch({ first, second, bare });

        QVERIFY(openHostMenu({ 0, 1 }));
        QVERIFY(item(HostCommands::ConnectViaSubmenu)->isEnabled());
        QVERIFY(item(HostCommands::OpenSSHConnection)->isEnabled());
        QVERIFY(item(HostCommands::OpenTelnetConnection)->isEnabled());
        QStringList services;
        QStringList titles;
        for (QAction *action : connectViaItems()) {
            services << action->data().toString();
            titles << action->text();
            QVERIFY(action->isEnabled());
            QVERIFY(!action->icon().isNull());
        }
        QCOMPARE(services.size(), 3);
        QCOMPARE(QSet<QString>(services.cbegin(), services.cend()),
            (QSet<QString> { QStringLiteral("ssh"), QStringLiteral("http"), QStringLiteral("vnc") }));
        QVERIFY2(titles.contains(QStringLiteral("term (ssh)")), qPrintable(titles.join(QLatin1Char(','))));
        QVERIFY2(titles.contains(QStringLiteral("web (vnc)")), qPrintable(titles.join(QLatin1Char(','))));

        QVERIFY(openHostMenu({ 2 }));
        const QList<QAction *> empty = connectViaItems();
        QCOMPARE(empty.size(), 3);
        QCOMPARE(empty.at(0)->text(), QStringLiteral("no services available"));
        QVERIFY(!empty.at(0)->isEnabled());
        QVERIFY(empty.at(1)->isSeparator());
        QCOMPARE(empty.at(2)->text(), QStringLiteral("perform Port Scan"));
        QCOMPARE(empty.at(2)->isEnabled(), d->interfaceInfo()->anyNetworkIsAvailable());

        // Nothing selected: every item off and the menu says why.
        QMenu *menu = openHostMenu({});
        QAction *why = menu->actions().first();
        QVERIFY(why->isVisible() && !why->isEnabled());
        QCOMPARE(why->text(), QStringLiteral("No Host Selected"));
        for (QAction *action : menu->actions())
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        QVERIFY(openHostMenu({ 0 }));
        QVERIFY(!menu->actions().first()->isVisible());
    }
    void connectViaMenuForHostsThatCannotBeScanned()
    {
        HostSetup host;
        host.ports = { 22 };
        host.scannable = false;
        launch({ host });
        QVERIFY(openHostMenu({ 0 }));
        QVERIFY(item(HostCommands::ConnectViaSubmenu)->isEnabled());
        QVERIFY(!item(HostCommands::OpenSSHConnection)->isEnabled());
        QVERIFY(!item(HostCommands::OpenTelnetConnection)->isEnabled());
        QVERIFY(!item(HostCommands::PingTool)->isEnabled());
        QVERIFY(item(HostCommands::CopySubmenu)->isEnabled());
        const QList<QAction *> services = connectViaItems();
        QCOMPARE(services.size(), 1);
        QCOMPARE(services.first()->data().toString(), QStringLiteral("ssh"));
    }

    // "perform Port Scan" of a host without services starts the port scan tool on it, unless
    // another selection has replaced it by the time the tool would start.
    void portScanFromTheEmptyConnectViaMenu()
    {
        HostSetup first;
        HostSetup second;
        second.ip = QStringLiteral("127.0.0.2");
        AppDelegate *d = launch({ first, second });
        if (!d->interfaceInfo()->anyNetworkIsAvailable())
            QSKIP("the port scan needs an active network interface");
        auto *host = qobject_cast<Device *>(d->hostsArrayController()->arrangedObjects().at(0));
        for (bool reselect : { true, false }) {
            QVERIFY(openHostMenu({ 0 }));
            QAction *portScan = connectViaItems().value(2);
            QVERIFY(portScan && portScan->isEnabled());
            portScan->trigger();
            QCOMPARE(d->defaults()->integerForKey(QStringLiteral("SelectedNetworkToolTab")), 2);
            QCOMPARE(d->defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 1);
            if (reselect)
                d->hostsArrayController()->setSelectionIndexes({ 0, 1 });
            h.clock.advance(250);
            QCoreApplication::processEvents();
            QCOMPARE(host->isRunningANetworkTool(), !reselect);
        }
        host->setIsRunningANetworkTool(false);
    }

    // The tools pane's port menu opens the port's service as the connect-via menu does.
    void toolsPaneOpensTheServiceOfAPort()
    {
        HostSetup host;
        host.ports = { 80 };
        AppDelegate *d = launch({ host });
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        d->defaults()->setInteger(1, QStringLiteral("selectedInspectorTab"));
        auto *tools
            = Registry::sharedInstance()->slotAs<HXNetworkToolsViewController>(Registry::NetworkToolsViewController);
        QVERIFY(tools);
        HXArrayController *ports = tools->portsArrayController();
        HX_TRY_COMPARE(ports->arrangedObjects().size(), 1, 5000);
        ports->setSelectionIndexes({ 0 });
        Q_EMIT tools->portsMenu()->aboutToShow();
        QAction *open = tools->openInDefaultApplicationMenuItem();
        QCOMPARE(open->text(), QStringLiteral("Open in web"));
        open->trigger();
        QCOMPARE(opened(QStringLiteral("web"), 1), QStringList { QStringLiteral("1|http://127.0.0.1") });
    }

    // Eight hosts ask first; a ticked box keeps the question away for good.
    void manyConnectionsAskFirst()
    {
        QList<HostSetup> hosts;
        for (int i = 1; i <= 8; ++i) {
            HostSetup host;
            host.ip = QStringLiteral("127.0.0.%1").arg(i);
            host.ports = { 80 };
            hosts << host;
        }
        AppDelegate *d = launch(hosts);
        QList<AlertRequest> asked;
        AlertTestAccess::setHandler([&](const AlertRequest &request) {
            asked << request;
            if (request.suppressionChecked)
                *request.suppressionChecked = true;
            return 1; // "Cancel"
        });
        QVERIFY(openHostMenu({ 0, 1, 2, 3, 4, 5, 6, 7 }));
        chooseService(QStringLiteral("http"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().message, QStringLiteral("Do you really want to open 8 http connections at once?"));
        QCOMPARE(asked.first().buttons, (QStringList { QStringLiteral("Continue"), QStringLiteral("Cancel") }));
        QCOMPARE(asked.first().suppressionButtonTitle, QStringLiteral("Do not show this warning again."));
        QVERIFY(d->defaults()->boolForKey(QStringLiteral("SuppressOpenManyPortsAlert")));
        QTest::qWait(hx::test::quietMs(300));
        QCOMPARE(everythingOpened(), QStringList());

        chooseService(QStringLiteral("http"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(opened(QStringLiteral("web"), 8).size(), 8);
        h.answerAlerts();
    }

    // Telnet stops at the first host that is not set up, after one alert.
    void telnetStopsAtTheFirstHostNotSetUp()
    {
        QList<HostSetup> hosts;
        for (int i = 1; i <= 3; ++i) {
            HostSetup host;
            host.ip = QStringLiteral("127.0.0.%1").arg(i);
            host.telnetUser = i == 2 ? QString() : QStringLiteral("op");
            host.telnetPort = 23;
            hosts << host;
        }
        launch(hosts);
        QVERIFY(openHostMenu({ 0, 1, 2 }));
        item(HostCommands::OpenTelnetConnection)->trigger();
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Could not establish one or more Telnet connections."));
        QCOMPARE(opened(QStringLiteral("term"), 1), QStringList { QStringLiteral("1|telnet://op@127.0.0.1:23") });
        QTest::qWait(hx::test::quietMs(300));
        QCOMPARE(everythingOpened().size(), 1);
    }

    // A tool item of the Host menu reaches the tools pane of the window: the host selected
    // alone, the inspector on its tools, the tool running on that host 0.25 s later.
    void startToolReachesTheToolsPane()
    {
        HostSetup first;
        HostSetup second;
        second.ip = QStringLiteral("127.0.0.2");
        AppDelegate *d = launch({ first, second });
        QVERIFY(openHostMenu({ 1 }));
        QAction *trace = item(HostCommands::TraceRouteTool);
        QVERIFY(trace->isEnabled());
        trace->trigger();
        Device *host = qobject_cast<Device *>(d->hostsArrayController()->arrangedObjects().at(1));
        QCOMPARE(d->hostsArrayController()->selectedObjects(), QList<ManagedObject *> { host });
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 1);
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("SelectedNetworkToolTab")), 1);
        QVERIFY(!host->isRunningANetworkTool());
        h.clock.advance(250);
        auto *tools
            = Registry::sharedInstance()->slotAs<HXNetworkToolsViewController>(Registry::NetworkToolsViewController);
        QVERIFY(tools);
        HX_TRY_VERIFY(host->isRunningANetworkTool(), 5000);
        // The pane traced the route: the host holds the trace, then the hop that answered.
        QVERIFY(host->traceRoute());
        HX_TRY_VERIFY(!host->hops().isEmpty(), 10000);
        host->setIsRunningANetworkTool(false);
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_HostConnections)
#include "tst_HostConnections.moc"
