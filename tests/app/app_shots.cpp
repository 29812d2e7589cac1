// Manual tool: pictures of the whole screen while the real application runs, for a look
// under Xvfb with a window manager and a tray. Run it in the network lab's scanner namespace
// (tests/lab/lab.sh run N -- ...): the first mode scans the current network.
// Usage: app_shots <folder> light|dark scan|fresh
//   scan:  the welcome window, Return on it, the main window after the scan, a host's and
//          the scan's settings and properties at the inspector's minimum width;
//   fresh: the welcome window left without a scan, the empty All Hosts, Favorites and
//          Sandbox, and every sheet with invalid and valid input.

#include "AppTestAccess.h"
#include "IsolatedNetwork.h"
#include "PanelsTestAccess.h"
#include "ShotPalette.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "app/AppDelegate.h"
#include "app/HXWelcomeController.h"
#include "app/HXWelcomeToolbarButton.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/UserDefaults.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/networks/HXAssignScanToNetworkViewController.h"
#include "ui/networks/HXNetworksViewController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <cstdio>
#include <numeric>

namespace {

QString g_folder;
QString g_suffix;

void shoot(const QString &name, int settle = 400)
{
    QTest::qWait(settle);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = g_folder + QLatin1Char('/') + name + g_suffix;
    screen.save(path);
    std::printf("%s\n", qPrintable(path));
}

void selectScan(AppDelegate &d, Scan *scan)
{
    HXTreeController *tree = d.scansTreeController();
    if (const std::optional<QList<int>> path = tree->indexPathOfObject(scan))
        tree->setSelectionIndexPath(*path);
    QTest::qWait(hx::test::waitMs(200));
}

// The inspector at its minimum width: its splitter gives the rest to the host list.
void narrowInspector()
{
    QWidget *inspector
        = HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::InspectorViewController);
    if (!inspector)
        return;
    for (QWidget *w = inspector->parentWidget(); w; w = w->parentWidget())
        if (auto *splitter = qobject_cast<QSplitter *>(w)) {
            QList<int> sizes = splitter->sizes();
            const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
            const int index = splitter->indexOf(inspector) >= 0 ? splitter->indexOf(inspector) : int(sizes.size()) - 1;
            for (int i = 0; i < sizes.size(); ++i)
                sizes[i] = i == index ? inspector->minimumWidth()
                                      : (total - inspector->minimumWidth()) / int(sizes.size() - 1);
            splitter->setSizes(sizes);
            return;
        }
}

void setTabs(int inspectorTab, int page)
{
    UserDefaults::standard()->setInteger(inspectorTab, QStringLiteral("selectedInspectorTab"));
    UserDefaults::standard()->setInteger(page, QStringLiteral("SelectedInfosSettingsTab"));
}

void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

int main(int argc, char **argv)
{
    requireIsolatedNetwork("app_shots");
    TestEnvironment environment;
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 4) {
        std::fprintf(stderr, "usage: app_shots <folder> light|dark scan|fresh\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    const bool dark = qstrcmp(argv[2], "dark") == 0;
    const bool scan = qstrcmp(argv[3], "scan") == 0;
    g_suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    HXItemViewStyle::install(QStringLiteral("Fusion"));
    QApplication::setPalette(shotPalette(dark));
    AlertTestAccess::setHandler([](const AlertRequest &request) {
        std::printf("alert: %s | %s\n", qPrintable(request.message), qPrintable(request.informativeText));
        return 0;
    });

    AppDelegate::Options options;
    options.startLogFile = false;
    options.installCrashHandler = false;
    AppDelegate d(options);
    d.applicationDidFinishLaunching();
    HXWelcomeController *welcome = d.welcomeWindowController();
    if (!QTest::qWaitForWindowExposed(welcome))
        qWarning("the welcome window was not shown");
    shoot(QStringLiteral("welcome"), 800);

    if (scan) {
        // The welcome window's default button, by its key.
        welcome->activateWindow();
        QTest::qWait(hx::test::waitMs(200));
        QTest::keyClick(welcome, Qt::Key_Return);
        QTest::qWait(hx::test::waitMs(1000));
        if (welcome->isVisible()) {
            std::printf("Return left the welcome window open; clicking its start button\n");
            QTest::mouseClick(HXWelcomeControllerTestAccess::startButton(welcome), Qt::LeftButton);
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 40000 && (!d.allHostsScan() || d.allHostsScan()->totalDevices() < 10))
            QTest::qWait(hx::test::waitMs(250));
        QTest::qWait(hx::test::waitMs(4000));
        shoot(QStringLiteral("main-after-scan"));
        HXArrayController *hosts = d.hostsArrayController();
        if (hosts && hosts->arrangedObjects().size() > 2)
            hosts->setSelectedObjects({ hosts->arrangedObjects().at(2) });
        setTabs(0, 0);
        shoot(QStringLiteral("properties-host"));
        narrowInspector();
        setTabs(2, 0);
        shoot(QStringLiteral("settings-host-min"));
        setTabs(2, 1);
        shoot(QStringLiteral("settings-scan-min"));
        setTabs(0, 1);
        shoot(QStringLiteral("properties-scan-min"));

        // A monitored scan of another LAN's network: the status line says why it waits and
        // when it tries again.
        auto *elsewhere = d.managedObjectContext()->insert<Network>();
        elsewhere->setMacAddress(QStringLiteral("02:18:00:00:00:99"));
        auto *waiting = d.managedObjectContext()->insert<Scan>();
        waiting->setType(ScanType::Custom);
        waiting->setName(QStringLiteral("Elsewhere"));
        waiting->setIPFrom(QStringLiteral("198.18.0.1"));
        waiting->setIPTo(QStringLiteral("198.18.0.30"));
        waiting->addNetwork(elsewhere);
        QTest::qWait(hx::test::waitMs(300));
        d.scansTreeController()->selectScan(waiting);
        waiting->setIsMonitoring(true);
        shoot(QStringLiteral("status-waiting"), 2500);
        return 0;
    }

    QTest::mouseClick(HXWelcomeControllerTestAccess::continueButton(welcome), Qt::LeftButton);
    QTest::qWait(hx::test::waitMs(600));
    for (const auto &[name, kind] : { std::pair { "empty-all-hosts", ScanType::AllHosts },
             std::pair { "empty-favorites", ScanType::Favorites }, std::pair { "empty-sandbox", ScanType::Sandbox } }) {
        Scan *target = kind == ScanType::AllHosts ? d.allHostsScan()
            : kind == ScanType::Favorites         ? d.favoritesScan()
                                                  : d.sandboxScan();
        selectScan(d, target);
        shoot(QLatin1String(name), 1600);
    }

    // Sheets, each with invalid input first.
    d.createNewCustomScanViewController();
    HXNewCustomScanViewController *custom = HXScanSheets::customScanSheet();
    typeInto(custom->ipToTextFiels(), QStringLiteral("198.18.0.999"));
    shoot(QStringLiteral("sheet-custom-scan-invalid"));
    typeInto(custom->ipToTextFiels(), QStringLiteral("198.18.0.254"));
    shoot(QStringLiteral("sheet-custom-scan-valid"));
    custom->dismiss();

    d.createNewFolder();
    typeInto(HXScanSheets::folderSheet()->nameTextField(), QStringLiteral("Printers"));
    shoot(QStringLiteral("sheet-folder"));
    HXScanSheets::folderSheet()->dismiss();

    d.sheetNewSmartFolderViewController();
    shoot(QStringLiteral("sheet-smart-folder"));
    HXScanSheets::smartFolderSheet()->dismiss();

    d.sheetNewHostViewController();
    QTest::qWait(hx::test::waitMs(300));
    if (auto *sheet = d.mainWindow()->findChild<QDialog *>(QStringLiteral("CustomHostSheet"))) {
        auto *address = sheet->findChild<QLineEdit *>(QStringLiteral("ipaddressTextField"));
        typeInto(address, QStringLiteral("198.18.0.999"));
        shoot(QStringLiteral("sheet-custom-host-invalid"));
        typeInto(address, QStringLiteral("198.18.0.99"));
        shoot(QStringLiteral("sheet-custom-host-valid"));
        sheet->reject();
    }

    selectScan(d, d.networksOverviewScan());
    if (auto *pane = qobject_cast<HXNetworksViewController *>(
            HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::NetworksViewController))) {
        shoot(QStringLiteral("networks-pane"));
        pane->addRemoveScan(1);
        shoot(QStringLiteral("sheet-assign-empty"));
        if (pane->assignScanToNetworkViewController())
            pane->assignScanToNetworkViewController()->dismiss();
    }
    return 0;
}
