// The keyring as the user meets it in the window when there is none: no session bus and no
// Secret Service to reach. The settings pane says why it cannot tell whether a password is kept,
// and a password typed there is reported as not saved.

#include "AppHarness.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "KeychainTestAccess.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/Keychain.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using Registry = HXViewControllerManager;

namespace {

// No bus at this address: set before anything reaches for the session bus.
const QTemporaryDir g_noBus;
const bool g_noBusSet
    = qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(g_noBus.path()) + "/no-bus-here");

const QString kNoService = QStringLiteral("no keyring service answers.");

} // namespace

class tst_NoKeyringWindow : public QObject
{
    Q_OBJECT

    AppHarness h;

    // One scan with one host set up for SSH as "admin"; the window up with the host's settings.
    HXSettingsViewController *openPane()
    {
        h.resetAccount();
        h.withStore([&](ManagedObjectContext &context) {
            Device *host = AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:00:01"));
            host->setSshUsername(QStringLiteral("admin"));
            host->setValueForKey(QStringLiteral("sshPort"), 22);
            QVERIFY(context.save());
        });
        HXMainWindowController *window = h.openMainWindow();
        if (!window)
            return nullptr;
        AppDelegate *d = h.delegate.get();
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Lab"))
                d->scansTreeController()->selectScan(scan);
        if (!QTest::qWaitFor(
                [d] { return d->hostsArrayController()->arrangedObjects().size() == 1; }, hx::test::waitMs(5000)))
            return nullptr;
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        window->inspectorSegmentedControl()->button(2)->click();
        auto *inspector = Registry::sharedInstance()->slotAs<HXInspectorViewController>(Registry::InspectorViewController);
        auto *pane = inspector ? qobject_cast<HXSettingsViewController *>(inspector->childViewController(2)) : nullptr;
        if (pane
            && !QTest::qWaitFor(
                [pane] { return HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->isVisible(); },
                hx::test::waitMs(5000)))
            return nullptr;
        return pane;
    }
    static QLabel *passwordMessage(HXSettingsViewController *pane)
    {
        return pane->findChild<QLabel *>(QStringLiteral("sshPasswordTextFieldMessage"));
    }
    QAction *sleepItem() const
    {
        Q_EMIT h.delegate->hostCommands()->hostMenu()->aboutToShow();
        return h.delegate->hostCommands()->itemWithTag(HostCommands::SleepHost);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(g_noBusSet && g_noBus.isValid());
        KeychainTestAccess::setBackendForTesting(nullptr);
    }
    void cleanup()
    {
        AppHarness::closeMainWindow();
        h.end();
    }

    // The pane leaves "Checking the keyring…" at once, for the reason; a password typed there
    // is reported as not saved, and the pane still says why.
    void thePaneSaysWhyItCannotTell()
    {
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        QLineEdit *field = HXSettingsViewControllerTestAccess::sshPasswordTextField(pane);
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Keyring unavailable"), 5000);
        QLabel *message = passwordMessage(pane);
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("Whether a password is kept is not known: ") + kNoService);
        QVERIFY(message->isVisible());

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        QTest::keyClick(field, Qt::Key_Return);
        HX_TRY_COMPARE(h.alerts.size(), 1, 5000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("The password was not saved."));
        QVERIFY2(h.alerts.first().informativeText.contains(QStringLiteral(": ") + kNoService),
            qPrintable(h.alerts.first().informativeText));
        QVERIFY(!h.alerts.first().informativeText.contains(QStringLiteral("s3cret")));
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Keyring unavailable"), 5000);
        QVERIFY(message->isVisible());

        // Sleep and the other power commands wait for a password known to be kept.
        QVERIFY(!sleepItem()->isEnabled());
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): the pane in a light and a dark palette.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("HALVEXO_SCREENSHOT_DIR not set");
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        QWidget *window = pane->window();
        window->resize(1200, 800);
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("Keyring unavailable"), 5000);
        for (const auto &[dark, suffix] : { std::pair { false, "light" }, std::pair { true, "dark" } }) {
            QApplication::setPalette(shotPalette(dark));
            QTest::qWait(hx::test::waitMs(300));
            QVERIFY(window->grab().save(QStringLiteral("%1/no-keyring-%2.png").arg(dir, QLatin1String(suffix))));
        }
        QApplication::setPalette(shotPalette(false));
    }
};

QTEST_MAIN(tst_NoKeyringWindow)
#include "tst_NoKeyringWindow.moc"
