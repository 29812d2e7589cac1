// Manual tool: pictures of the whole screen with each menu of the menu bar open and with the
// host menu open over the host list (one host, several hosts, a folder's host), for a look
// under Xvfb with a window manager and a tray. Hosts are on loopback; nothing is scanned.
// Usage: menu_shots <folder> light|dark

#include "IsolatedNetwork.h"
#include "PanelsTestAccess.h"
#include "ShotPalette.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "app/AppDelegate.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <cstdio>

namespace {

QString g_folder;
QString g_suffix;

void shoot(const QString &name, int settle = 500)
{
    QTest::qWait(settle);
    const QString path = g_folder + QLatin1Char('/') + name + g_suffix;
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Desktop entries for the services' applications (never started here).
void writeApplications(const QString &dataHome)
{
    const QString apps = dataHome + QStringLiteral("/applications/");
    writeFile(apps + QStringLiteral("terminal.desktop"),
        "[Desktop Entry]\nType=Application\nName=Terminal\nExec=/bin/false %u\nIcon=utilities-terminal\n"
        "MimeType=x-scheme-handler/ssh;x-scheme-handler/telnet;\n");
    writeFile(apps + QStringLiteral("browser.desktop"),
        "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=/bin/false %u\nIcon=web-browser\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(apps + QStringLiteral("mimeinfo.cache"),
        "[MIME Cache]\nx-scheme-handler/ssh=terminal.desktop;\nx-scheme-handler/telnet=terminal.desktop;\n"
        "x-scheme-handler/http=browser.desktop;\nx-scheme-handler/https=browser.desktop;\n");
}

void seed(const QString &dataFolder)
{
    QDir().mkpath(dataFolder);
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(dataFolder + QStringLiteral("/Halvexo.sqlite")))
        qFatal("cannot open the store: %s", qPrintable(e.message));
    ManagedObjectContext context(&coordinator);
    auto *office = context.insert<Scan>();
    office->setType(ScanType::Custom);
    office->setName(QStringLiteral("Office"));
    office->setIPFrom(QStringLiteral("127.0.0.1"));
    office->setIPTo(QStringLiteral("127.0.0.20"));
    auto *printers = context.insert<Scan>();
    printers->setType(ScanType::Folder);
    printers->setName(QStringLiteral("Printers"));
    const struct
    {
        const char *name;
        const char *vendor;
        QList<int> ports;
    } hosts[] = {
        { "gateway", "Acme Networks", { 22, 80, 443 } },
        { "nas", "Storage Co", { 22, 445, 548 } },
        { "printer", "Print Inc", { 80, 631 } },
        { "workstation", "Desk Ltd", { 22, 5900 } },
        { "camera", "", {} },
    };
    int n = 0;
    for (const auto &spec : hosts) {
        auto *host = context.insert<Device>();
        ++n;
        host->setIp(QStringLiteral("127.0.0.%1").arg(n));
        host->setName(QString::fromLatin1(spec.name));
        host->setMac(QStringLiteral("02:00:00:00:00:%1").arg(n, 2, 10, QLatin1Char('0')));
        if (*spec.vendor)
            host->setVendor(QString::fromLatin1(spec.vendor));
        host->setScan(office);
        for (int port : spec.ports)
            host->addOpenPort(port, 2.0);
        if (n == 3)
            printers->addFolderHost(host);
    }
    if (!context.save())
        qFatal("cannot save the store");
}

Scan *scanNamed(AppDelegate &d, const QString &name)
{
    for (Scan *scan : d.managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
        if (scan->name() == name)
            return scan;
    return nullptr;
}

// The host menu over the first selected row, as the row's context menu shows it.
void shootHostMenu(AppDelegate &d, const QString &name, bool openConnectVia)
{
    QWidget *list
        = HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::HostsListForScansViewController);
    QTableView *table = list ? list->findChild<QTableView *>() : nullptr;
    if (!table)
        return;
    const QList<int> rows = d.hostsArrayController()->selectionIndexes();
    const QRect cell = table->visualRect(table->model()->index(rows.value(0), 1));
    QMenu *menu = d.hostMenu();
    menu->popup(table->viewport()->mapToGlobal(cell.center()));
    if (openConnectVia) {
        QTest::qWait(hx::test::waitMs(300));
        QAction *connectVia = d.hostCommands()->itemWithTag(HostCommands::ConnectViaSubmenu);
        menu->setActiveAction(connectVia);
        QTest::keyClick(menu, Qt::Key_Right);
    }
    shoot(name);
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    QTest::qWait(hx::test::waitMs(200));
}

} // namespace

int main(int argc, char **argv)
{
    requireIsolatedNetwork("menu_shots");
    TestEnvironment environment;
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: menu_shots <folder> light|dark\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    g_suffix = qstrcmp(argv[2], "dark") == 0 ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    HXItemViewStyle::install(QStringLiteral("Fusion"));
    QApplication::setPalette(shotPalette(qstrcmp(argv[2], "dark") == 0));
    AlertTestAccess::setHandler([](const AlertRequest &request) {
        std::printf("alert: %s | %s\n", qPrintable(request.message), qPrintable(request.informativeText));
        return 0;
    });
    writeApplications(environment.dataHome());
    seed(environment.appDataDir());

    AppDelegate::Options options;
    options.startLogFile = false;
    options.installCrashHandler = false;
    AppDelegate d(options);
    d.applicationDidFinishLaunching();
    QTest::qWait(hx::test::waitMs(1500));
    QMainWindow *window = d.mainWindow();
    if (!window)
        qFatal("no main window");
    window->resize(1400, 820);
    window->move(10, 40);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");

    d.scansTreeController()->selectScan(scanNamed(d, QStringLiteral("Office")));
    QTest::qWait(hx::test::waitMs(600));
    HXArrayController *hosts = d.hostsArrayController();
    hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
    hosts->setSelectionIndexes({ 0 });
    QTest::qWait(hx::test::waitMs(300));

    // Each menu of the menu bar, open under its title.
    for (QAction *item : window->menuBar()->actions()) {
        if (!item->menu())
            continue;
        window->menuBar()->setActiveAction(item);
        shoot(QStringLiteral("menubar-") + item->text().remove(QLatin1Char('&')).toLower());
        item->menu()->close();
        QTest::qWait(hx::test::waitMs(200));
    }
    // The Host menu with nothing selected.
    hosts->setSelectionIndexes({});
    QTest::qWait(hx::test::waitMs(200));
    for (QAction *item : window->menuBar()->actions())
        if (item->menu() == d.hostMenu()) {
            window->menuBar()->setActiveAction(item);
            shoot(QStringLiteral("menubar-host-no-selection"));
            item->menu()->close();
        }

    hosts->setSelectionIndexes({ 0 });
    shootHostMenu(d, QStringLiteral("hostmenu-one-host"), false);
    shootHostMenu(d, QStringLiteral("hostmenu-one-host-connect-via"), true);
    hosts->setSelectionIndexes({ 0, 1, 3 });
    shootHostMenu(d, QStringLiteral("hostmenu-several-hosts"), true);
    hosts->setSelectionIndexes({ 4 });
    shootHostMenu(d, QStringLiteral("hostmenu-host-without-ports"), true);

    d.scansTreeController()->selectScan(scanNamed(d, QStringLiteral("Printers")));
    QTest::qWait(hx::test::waitMs(600));
    hosts->setSelectionIndexes({ 0 });
    shootHostMenu(d, QStringLiteral("hostmenu-folder"), false);
    return 0;
}
