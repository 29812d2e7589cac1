// The keyring while the window is in use: a Secret Service that takes its time (a stand-in on
// the private session bus that answers only when the test lets it) never holds up the window,
// the Host menu learns whether a password is kept without reading it, and a password whose
// keyring prompt was dismissed is reported to the user.

#include "AppHarness.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Registry = HXViewControllerManager;

namespace {

// The stand-in keeps a password for "admin"; "root" has none.
const QString kKey = QStringLiteral("Halvexo SSH Password for admin at 02:00:00:00:00:01");
const QString kRootKey = QStringLiteral("Halvexo SSH Password for root at 02:00:00:00:00:01");

// Counts paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class tst_KeychainWindow : public QObject
{
    Q_OBJECT

    AppHarness h;
    QTemporaryDir m_control;
    QProcess m_service;

    QStringList calls() const
    {
        QFile f(m_control.filePath(QStringLiteral("calls")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    void release(const QString &method)
    {
        QFile f(m_control.filePath(QStringLiteral("release-") + method));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // One stand-in for the whole test: libsecret keeps to the service it first reached.
    void startService(const QStringList &arguments)
    {
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral("/usr/bin/python3"),
            QStringList { QStringLiteral(HX_SECRET_STANDIN), m_control.path() } + arguments);
        QVERIFY(m_service.waitForStarted(hx::test::waitMs(10000)));
        HX_TRY_VERIFY(QFile::exists(m_control.filePath(QStringLiteral("ready"))), 20000);
    }

    // One scan with one host set up for SSH as the user; the window up with the host selected.
    AppDelegate *launch(const QString &user)
    {
        h.resetAccount();
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIPFrom(QStringLiteral("127.0.0.1"));
            scan->setIPTo(QStringLiteral("127.0.0.9"));
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("127.0.0.1"));
            host->setName(QStringLiteral("host 01"));
            host->setMac(QStringLiteral("02:00:00:00:00:01"));
            host->setScan(scan);
            host->setSshUsername(user);
            host->setValueForKey(QStringLiteral("sshPort"), 22);
            QVERIFY(context.save());
        });
        if (!h.openMainWindow())
            return nullptr;
        AppDelegate *d = h.delegate.get();
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Lab"))
                d->scansTreeController()->selectScan(scan);
        [&] { HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 1, 5000); }();
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        return d;
    }
    // The Host menu of the menu bar, its update pass run; its Sleep item.
    QAction *openHostMenuSleepItem()
    {
        QMainWindow *window = Registry::sharedInstance()->existingMainWindowController()->window();
        for (QAction *item : window->menuBar()->actions())
            if (item->text().remove(QLatin1Char('&')) == QLatin1String("Host"))
                Q_EMIT item->menu()->aboutToShow();
        return h.delegate->hostCommands()->itemWithTag(HostCommands::SleepHost);
    }
    // While the service holds method: the event loop turns and the window paints.
    void windowLivesWhileHeld(const QString &method)
    {
        HX_TRY_VERIFY2(calls().contains(method), qPrintable(calls().join(QLatin1Char(' '))), 20000);
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(5);
        PaintCounter counter;
        QMainWindow *window = Registry::sharedInstance()->existingMainWindowController()->window();
        window->installEventFilter(&counter);
        window->update();
        HX_TRY_VERIFY(turns >= 10 && counter.paints > 0, 5000);
        window->removeEventFilter(&counter);
        // Still held: the turns came while the call was waiting.
        QCOMPARE(calls().count(method), 1);
        QVERIFY(!QFile::exists(m_control.filePath(QStringLiteral("release-") + method)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            HX_SKIP_WITHOUT_SETUP("needs a private session bus (run through with-session-bus.sh)");
        QVERIFY(m_control.isValid());
        startService({ QStringLiteral("--item"), kKey, QStringLiteral("--hold"), QStringLiteral("SearchItems"),
            QStringLiteral("--hold"), QStringLiteral("CreateCollection"), QStringLiteral("--dismiss") });
    }
    void cleanup()
    {
        AppHarness::closeMainWindow();
        h.end();
    }
    void cleanupTestCase()
    {
        if (m_service.state() != QProcess::NotRunning) {
            m_service.kill();
            m_service.waitForFinished(hx::test::waitMs(10000));
        }
    }

    // The menu's update asks whether a password is kept and goes on; the answer enables Sleep
    // once it comes. No secret is read and the keyring is not unlocked for it.
    void hostMenuKnowsAKeptPasswordWithoutReadingIt()
    {
        QVERIFY(launch(QStringLiteral("admin")));
        QAction *sleep = openHostMenuSleepItem();
        QVERIFY(!sleep->isEnabled()); // not known yet
        windowLivesWhileHeld(QStringLiteral("SearchItems"));
        QVERIFY(!sleep->isEnabled());
        release(QStringLiteral("SearchItems"));
        HX_TRY_VERIFY(sleep->isEnabled(), 20000);
        QVERIFY(openHostMenuSleepItem()->isEnabled());
        const QStringList made = calls();
        QVERIFY2(!made.contains(QStringLiteral("GetSecrets")) && !made.contains(QStringLiteral("Unlock"))
                && !made.contains(QStringLiteral("OpenSession")),
            qPrintable(made.join(QLatin1Char(' '))));
        QCOMPARE(made.count(QStringLiteral("SearchItems")), 1); // later updates use what is known
    }

    // A password typed into the settings pane goes to the keyring while the window goes on;
    // the keyring's prompt is dismissed, and the user is told the password was not saved.
    void dismissedPromptTellsTheUser()
    {
        QVERIFY(launch(QStringLiteral("root")));
        h.delegate->defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
        h.delegate->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        auto *inspector
            = Registry::sharedInstance()->slotAs<HXInspectorViewController>(Registry::InspectorViewController);
        QVERIFY(inspector);
        auto *pane = qobject_cast<HXSettingsViewController *>(inspector->childViewController(2));
        QVERIFY(pane);
        HX_TRY_VERIFY(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->isVisible(), 5000);
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("No password"), 5000);

        QLineEdit *field = HXSettingsViewControllerTestAccess::sshPasswordTextField(pane);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        QTest::keyClick(field, Qt::Key_Return);
        windowLivesWhileHeld(QStringLiteral("CreateCollection"));
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));

        release(QStringLiteral("CreateCollection"));
        HX_TRY_COMPARE(h.alerts.size(), 1, 20000);
        const AlertRequest alert = h.alerts.first();
        QCOMPARE(alert.message, QStringLiteral("The password was not saved."));
        QVERIFY2(alert.informativeText.contains(kRootKey), qPrintable(alert.informativeText));
        QVERIFY(!alert.informativeText.contains(QStringLiteral("s3cret")));
        QVERIFY(calls().contains(QStringLiteral("Prompt")));
        QVERIFY(!openHostMenuSleepItem()->isEnabled());
        QCOMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("No password"));
    }
};

QTEST_MAIN(tst_KeychainWindow)
#include "tst_KeychainWindow.moc"
