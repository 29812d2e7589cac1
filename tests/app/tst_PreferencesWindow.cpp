// The preferences window in the running application: every control writes its default at
// once, the revert brings back the initial values, and the login item is an autostart entry.

#include "AppHarness.h"
#include "ShotPalette.h"
#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "platform/LoginItem.h"
#include "platform/NotificationHub.h"
#include "platform/RegisteredDefaults.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/preferences/HXAdvancedPreferencesViewController.h"
#include "ui/preferences/HXHostPreferencesViewController.h"
#include "ui/preferences/HXNotificationPreferencesViewController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/preferences/HXScanPreferencesViewController.h"
#include "ui/preferences/OSBGeneralPreferencesViewController.h"
#include "ui/preferences/OSBRulesPreferencesViewController.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

class tst_PreferencesWindow : public QObject
{
    Q_OBJECT

    AppHarness h;
    AppDelegate *d = nullptr;

    HXPreferencesTabViewController *window() const { return d->preferencesWindowController(); }
    UserDefaults *defaults() const { return UserDefaults::standard(); }

    // Clicks the toolbar tab of the pane, as a user does.
    void openPane(int index)
    {
        QToolBar *bar = window()->findChild<QToolBar *>(QStringLiteral("preferencesToolbar"));
        QWidget *button = bar->widgetForAction(window()->tabAction(index));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window()->selectedPane(), index);
        QVERIFY(window()->pane(index)->isVisible());
    }

    static void clickCheckBox(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Chooses an entry of a popup through its list, as a user does.
    static void choose(QComboBox *popup, const QString &text)
    {
        const int target = popup->findText(text);
        QVERIFY(target >= 0);
        popup->showPopup();
        QAbstractItemView *list = popup->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QRect rect = list->visualRect(list->model()->index(target, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(!list->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Two handlers of ssh and telnet in the private data home, there before GIO looks; no
        // system applications.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(h.env.root() + QStringLiteral("/share")));
        const QString apps = h.env.dataHome() + QStringLiteral("/applications");
        QDir().mkpath(apps);
        for (const char *id : { "hx-term-a", "hx-term-b" }) {
            QFile f(apps + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".desktop"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + id
                + "\nExec=/bin/true %u\nMimeType=x-scheme-handler/ssh;x-scheme-handler/telnet;\n");
        }
        QFile cache(apps + QStringLiteral("/mimeinfo.cache"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write("[MIME Cache]\nx-scheme-handler/ssh=hx-term-a.desktop;hx-term-b.desktop;\n"
                    "x-scheme-handler/telnet=hx-term-a.desktop;hx-term-b.desktop;\n");
    }

    void init()
    {
        h.resetAccount();
        QFile::remove(LoginItem::autostartPath());
        d = h.launch();
        h.clock.advance(1100);
        d->showPreferenceWindwo();
        QVERIFY(window() && window()->isVisible());
        QCOMPARE(window()->findChild<QToolBar *>(QStringLiteral("preferencesToolbar"))->actions().size(), 6);
    }
    void cleanup() { h.end(); }

    void checkBoxesWriteTheirKeys_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::newRow("updates") << int(HXPreferencesTabViewController::General) << "checkForUpdatesCheckBox"
                                 << "LookForUpdates";
        for (const char *key : { "GrowlShowOnlineBeforeOfflineDevices", "GrowlShowUncertainBeforeOnlineDevices",
                 "GrowlShowOfflineBeforeUncertainDevices", "KeepNotificationsInCenter",
                 "DontShowNotificationsGatewayOffline" })
            QTest::newRow(key) << int(HXPreferencesTabViewController::Notifications) << key << key;
    }
    void checkBoxesWriteTheirKeys()
    {
        QFETCH(int, pane);
        QFETCH(QString, box);
        QFETCH(QString, key);
        openPane(pane);
        auto *check = window()->pane(pane)->findChild<QCheckBox *>(box);
        QVERIFY(check && check->isVisible());
        const bool before = defaults()->boolForKey(key);
        QCOMPARE(check->isChecked(), before);
        clickCheckBox(check);
        QCOMPARE(defaults()->boolForKey(key), !before);
        QVERIFY(defaults()->hasUserValue(key));
        // The box follows a revert.
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(window()->pane<HXAdvancedPreferencesViewController>()->revertButton(), Qt::LeftButton);
        QCOMPARE(defaults()->boolForKey(key), before);
        QCOMPARE(check->isChecked(), before);
    }

    void loginItemIsAnAutostartEntry()
    {
        openPane(HXPreferencesTabViewController::General);
        auto *general = window()->pane<OSBGeneralPreferencesViewController>();
        const QString path = LoginItem::autostartPath();
        QVERIFY(path.startsWith(h.env.configHome() + QStringLiteral("/autostart/")));
        QVERIFY(path.endsWith(QStringLiteral("/com.tessivo.Halvexo-Helper.desktop")));

        clickCheckBox(general->loginCheckBox());
        QVERIFY(defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        file.close();
        QCOMPARE(h.logged(QStringLiteral("Login Item has been successfully added or removed 1")), 1);

        clickCheckBox(general->loginCheckBox());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));

        // The revert keeps the entry in step with the reverted key.
        clickCheckBox(general->loginCheckBox());
        QVERIFY(QFile::exists(path));
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(window()->pane<HXAdvancedPreferencesViewController>()->revertButton(), Qt::LeftButton);
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!general->loginCheckBox()->isChecked());

        // Refused: a file where the autostart folder should be.
        QDir(h.env.configHome()).rmdir(QStringLiteral("autostart"));
        QFile blocker(h.env.configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        openPane(HXPreferencesTabViewController::General);
        clickCheckBox(general->loginCheckBox());
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QVERIFY(!general->loginCheckBox()->isChecked());
        QCOMPARE(h.logged(QStringLiteral("WARNING: #2427Hb - Login Item Was Not Successful")), 1);
        QFile::remove(blocker.fileName());
    }

    void desktopEntryQuotesTheProgram()
    {
        const QByteArray text = LoginItem::desktopEntry(QStringLiteral("/opt/my \"apps\"/$x`y\\z\nhalvexo"));
        QVERIFY(text.contains("Exec=\"/opt/my \\\\\"apps\\\\\"/\\\\$x\\\\`y\\\\\\\\zhalvexo\"\n"));
        QCOMPARE(text.count('\n'), 7);
    }

    void scanPaneSliders()
    {
        openPane(HXPreferencesTabViewController::Scan);
        auto *scan = window()->pane<HXScanPreferencesViewController>();
        QSlider *interval = scan->defaultMonitoringIntervallSlider();
        QCOMPARE(interval->value(), 3);
        QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
            QStringLiteral("Default Monitoring Intervall: 2 minutes"));
        QCOMPARE(scan->pingTimeoutTextField()->text(), QStringLiteral("Default Timeout: 1700 milliseconds"));
        QCOMPARE(scan->pingTimeoutSlider()->value(), 1700);

        struct Step
        {
            Qt::Key key;
            qint64 seconds;
            const char *text;
        };
        interval->setFocus();
        for (const Step &step : { Step { Qt::Key_End, 43200, "12 hours" }, Step { Qt::Key_Home, 10, "10 seconds" } }) {
            QTest::keyClick(interval, step.key);
            QCOMPARE(defaults()->integerForKey(QStringLiteral("MonitorIntervalKey")), step.seconds);
            QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
                QStringLiteral("Default Monitoring Intervall: ") + QLatin1String(step.text));
        }
        QSet<qint64> stored;
        for (int i = 0; i < 22; ++i) {
            QTest::keyClick(interval, Qt::Key_Right);
            stored << defaults()->integerForKey(QStringLiteral("MonitorIntervalKey"));
            if (interval->value() == 11)
                QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
                    QStringLiteral("Default Monitoring Intervall: 1 hour, 30 minutes"));
        }
        QCOMPARE(stored.size(), 22);
        for (qint64 s : stored)
            QVERIFY(HXScanPreferencesViewController::sliderValues().contains(int(s)));

        QSlider *timeout = scan->pingTimeoutSlider();
        timeout->setFocus();
        QTest::keyClick(timeout, Qt::Key_Right);
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), 1800);
        QCOMPARE(scan->pingTimeoutTextField()->text(), QStringLiteral("Default Timeout: 1800 milliseconds"));

        // A revert while open: the texts follow at the next showing, the interval slider stays.
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(window()->pane<HXAdvancedPreferencesViewController>()->revertButton(), Qt::LeftButton);
        openPane(HXPreferencesTabViewController::Scan);
        QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
            QStringLiteral("Default Monitoring Intervall: 2 minutes"));
        QCOMPARE(scan->pingTimeoutSlider()->value(), 1700);
        QCOMPARE(interval->value(), 22);
    }

    void hostNamingPopups_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<QString>("secondKey");
        QTest::newRow("first takes the second's") << true << "mDNS"
                                                  << "mDNS"
                                                  << "NetBIOS";
        QTest::newRow("second takes the first's") << false << "DNS"
                                                  << "mDNS"
                                                  << "DNS";
        QTest::newRow("no clash") << true << "NetBIOS"
                                  << "NetBIOS"
                                  << "mDNS";
        QTest::newRow("same again") << true << "DNS"
                                    << "DNS"
                                    << "mDNS";
    }
    void hostNamingPopups()
    {
        QFETCH(bool, first);
        QFETCH(QString, choice);
        QFETCH(QString, firstKey);
        QFETCH(QString, secondKey);
        openPane(HXPreferencesTabViewController::HostNaming);
        auto *pane = window()->pane<HXHostPreferencesViewController>();
        QCOMPARE(pane->firstServicePopUpButton()->currentText(), QStringLiteral("DNS"));
        QCOMPARE(pane->secondServicePopUpButton()->currentText(), QStringLiteral("mDNS"));
        choose(first ? pane->firstServicePopUpButton() : pane->secondServicePopUpButton(), choice);
        QCOMPARE(pane->firstServicePopUpButton()->currentText(), firstKey);
        QCOMPARE(pane->secondServicePopUpButton()->currentText(), secondKey);
        QCOMPARE(defaults()->stringForKey(QStringLiteral("FirstServiceForName")), firstKey);
        QCOMPARE(defaults()->stringForKey(QStringLiteral("SecondServiceForName")), secondKey);
    }

    void applicationPopupsWriteDesktopIds()
    {
        openPane(HXPreferencesTabViewController::General);
        auto *general = window()->pane<OSBGeneralPreferencesViewController>();
        QComboBox *ssh = general->popUpButton(QStringLiteral("SSH"));
        QComboBox *telnet = general->popUpButton(QStringLiteral("Telnet"));
        QVERIFY(ssh->isEnabled());
        QVERIFY(ssh->findText(QStringLiteral("hx-term-b")) > 0);
        choose(ssh, QStringLiteral("hx-term-b"));
        QCOMPARE(
            defaults()->stringForKey(QStringLiteral("SSHDefaultApplication")), QStringLiteral("hx-term-b.desktop"));
        choose(telnet, QStringLiteral("hx-term-a"));
        QCOMPARE(
            defaults()->stringForKey(QStringLiteral("TelnetDefaultApplication")), QStringLiteral("hx-term-a.desktop"));
        choose(ssh, ssh->itemText(0));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("SSHDefaultApplication")), QString());

        // No handler of vnc: disabled, with the scheme named in the tool tip; the key untouched.
        QComboBox *vnc = general->popUpButton(QStringLiteral("VNC"));
        QVERIFY(!vnc->isEnabled());
        QCOMPARE(
            vnc->toolTip(), QStringLiteral("No application that supports the vnc:// URL\u00a0scheme has been found."));
        QVERIFY(!defaults()->hasUserValue(QStringLiteral("VNCDefaultApplication")));
    }

    void portListRenameRemoveRevert()
    {
        QSignalSpy reset(NotificationHub::instance(), &NotificationHub::serviceNameDictionaryDidReset);
        openPane(HXPreferencesTabViewController::Advanced);
        auto *pane = window()->pane<HXAdvancedPreferencesViewController>();
        QTableView *table = pane->tableView();
        QAbstractItemModel *model = table->model();
        QStringList ports;
        for (int row = 0; row < model->rowCount(); ++row)
            ports << model->index(row, 0).data().toString();
        QCOMPARE(ports.join(u' '), QStringLiteral("20 21 22 23 25 80 137 138 139 443 445 548 1723 3389 5900"));
        QVERIFY(!model->index(ports.indexOf(QStringLiteral("22")), 2).data().toString().isEmpty());

        // Rename port 80 in place.
        const int row80 = int(ports.indexOf(QStringLiteral("80")));
        table->setFocus();
        table->selectRow(row80);
        table->setCurrentIndex(model->index(row80, 1));
        QTest::keyClick(table, Qt::Key_F2);
        auto *editor = table->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("web"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(defaults()->dictionaryForKey(QStringLiteral("PortList")).value(QStringLiteral("80")).toString(),
            QStringLiteral("web"));
        QCOMPARE(reset.size(), 1);
        const auto services = HXExternalDataResourceController::sharedInstance()->servicesDictionary();
        QCOMPARE(
            services->value(QStringLiteral("80")).value(QStringLiteral("scheme")).toString(), QStringLiteral("web"));

        // Remove port 3389; without a selection nothing happens.
        table->selectRow(int(ports.indexOf(QStringLiteral("3389"))));
        QTest::mouseClick(pane->removeButton(), Qt::LeftButton);
        QVERIFY(!defaults()->dictionaryForKey(QStringLiteral("PortList")).contains(QStringLiteral("3389")));
        QCOMPARE(model->rowCount(), 14);
        QCOMPARE(reset.size(), 2);
        table->clearSelection();
        QTest::mouseClick(pane->removeButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 14);
        QCOMPARE(reset.size(), 2);

        // Revert: the 15 pairs, the other keys, and the keys without an initial value untouched.
        defaults()->setBool(true, QStringLiteral("StandardRulesHaveBeenSet"));
        defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
        defaults()->setInteger(900, QStringLiteral("PingTimeout"));
        QTest::mouseClick(pane->revertButton(), Qt::LeftButton);
        QCOMPARE(reset.size(), 3);
        QCOMPARE(model->rowCount(), 15);
        QCOMPARE(defaults()->objectForKey(QStringLiteral("PortList")),
            defaults()->registeredValue(QStringLiteral("PortList")));
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), 1700);
        QVERIFY(defaults()->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")));
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
    }

    void rulesPaneListsReordersCopiesRemoves()
    {
        d->rulesController(); // the rules engine on the delegate's context, as after the welcome
        window()->hide();
        d->showRulesPreferences();
        QCOMPARE(window()->selectedPane(), int(HXPreferencesTabViewController::Rules));
        auto *pane = window()->pane<OSBRulesPreferencesViewController>();
        QVERIFY(pane->isVisible());
        QTableView *table = pane->rulesTableView();
        QAbstractItemModel *model = table->model();
        auto positions = [pane] {
            QList<qint64> list;
            for (Rule *rule : pane->rules())
                list << rule->viewPosition().toLongLong();
            return list;
        };
        // Five rules with positions 0-4.
        for (int round = 0; round < 3 && model->rowCount() < 5; ++round) {
            for (QAction *a : pane->standardRulesButton()->menu()->actions())
                if (a->objectName() == QLatin1String("addStandardRules"))
                    a->trigger();
        }
        QVERIFY2(model->rowCount() >= 5, qPrintable(QString::number(model->rowCount())));
        QList<Rule *> rules = pane->rules();
        for (int i = 0; i < rules.size(); ++i)
            rules[i]->setViewPosition(i);
        pane->reload();
        rules = pane->rules();
        const int n = int(rules.size());

        // Drag row 4 above row 1: 0, 4, 1, 2, 3.
        std::unique_ptr<QMimeData> mime(model->mimeData({ model->index(4, 1) }));
        model->dropMimeData(mime.get(), Qt::MoveAction, 1, 0, {});
        QList<Rule *> expected = rules;
        expected.move(4, 1);
        QCOMPARE(pane->rules(), expected);
        QCOMPARE(positions().last(), qint64(n - 1));
        QCOMPARE(positions().first(), qint64(0));

        // Non-adjacent rows dropped below the last row keep their order at the end.
        mime.reset(model->mimeData({ model->index(0, 1), model->index(2, 1) }));
        model->dropMimeData(mime.get(), Qt::MoveAction, -1, 0, {});
        QList<Rule *> after = pane->rules();
        QCOMPARE(after.mid(n - 2), (QList<Rule *> { expected[0], expected[2] }));

        // A copy drop leaves the rule in place and puts a copy with its actions at row 0.
        Rule *source = after[1];
        mime.reset(model->mimeData({ model->index(1, 1) }));
        model->dropMimeData(mime.get(), Qt::CopyAction, 0, 0, {});
        QList<Rule *> copied = pane->rules();
        QCOMPARE(copied.size(), n + 1);
        QCOMPARE(copied[2], source);
        QVERIFY(copied[0] != source);
        QCOMPARE(copied[0]->descriptionString(), source->descriptionString());
        QCOMPARE(copied[0]->eventTrigger(), source->eventTrigger());
        QCOMPARE(copied[0]->predicateString(), source->predicateString());
        QCOMPARE(copied[0]->actions().size(), source->actions().size());
        for (int i = 0; i < copied.size(); ++i)
            QCOMPARE(positions().at(i), qint64(i));

        // Duplicate and remove through the buttons.
        table->selectRow(3);
        Rule *third = copied[3];
        QTest::mouseClick(pane->duplicateButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), n + 2);
        QCOMPARE(pane->rules().last()->descriptionString(), third->descriptionString());
        QVERIFY(pane->rules().last() != third);
        table->selectRow(3);
        QTest::mouseClick(pane->removeButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), n + 1);
        QVERIFY(!pane->rules().contains(third));
        for (int i = 0; i < n + 1; ++i)
            QCOMPARE(positions().at(i), qint64(i));
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): every pane in a light and a dark palette.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("HALVEXO_SCREENSHOT_DIR not set");
        d->rulesController();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark = shotPalette(true);
        for (const auto &[palette, suffix] : { std::pair { light, "light" }, std::pair { dark, "dark" } }) {
            QApplication::setPalette(palette);
            for (int i = 0; i < HXPreferencesTabViewController::PaneCount; ++i) {
                openPane(i);
                QTest::qWait(300);
                QVERIFY(window()->grab().save(
                    QStringLiteral("%1/pane%2-%3.png").arg(dir).arg(i).arg(QLatin1String(suffix))));
            }
        }
        QApplication::setPalette(light);
    }

    void statusHelp()
    {
        openPane(HXPreferencesTabViewController::Notifications);
        auto *button = window()
                           ->pane(HXPreferencesTabViewController::Notifications)
                           ->findChild<QToolButton *>(QStringLiteral("statusHelpButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto *popup = window()->findChild<QWidget *>(QStringLiteral("statusHelpPopup"));
        QVERIFY(popup && popup->isVisible());
        QStringList texts;
        for (QLabel *label : popup->findChildren<QLabel *>())
            texts << label->text();
        QCOMPARE(texts.size(), 9);
        QCOMPARE(texts.first(), QStringLiteral("A Host can have four different types of status:"));
        QVERIFY(texts.contains(QStringLiteral("<b>Unreachable</b>")));
        popup->close();
    }
};

QTEST_MAIN(tst_PreferencesWindow)
#include "tst_PreferencesWindow.moc"
