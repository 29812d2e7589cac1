// The preferences window in the running application: every control writes its default at
// once, the revert brings back the initial values, and the login item is an autostart entry.

#include "AppHarness.h"
#include "FakeKeychain.h"
#include "HXAdvancedPreferencesViewControllerTestAccess.h"
#include "HXPreferencesRuleEditorViewControllerTestAccess.h"
#include "HXPreferencesTabViewControllerTestAccess.h"
#include "OSBGeneralPreferencesViewControllerTestAccess.h"
#include "OSBRulesPreferencesViewControllerTestAccess.h"
#include "PlatformTestAccess.h"
#include "SetupSkip.h"
#include "ShotPalette.h"
#include "SmtpSink.h"
#include "SoundPlayerTestAccess.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "engine/HXRulesController.h"
#include "model/entities/Action.h"
#include "model/entities/Device.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/LoginItem.h"
#include "platform/NotificationHub.h"
#include "platform/RegisteredDefaults.h"
#include "platform/SmtpClient.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemSounds.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/preferences/HXAddServiceViewController.h"
#include "ui/preferences/HXAdvancedPreferencesViewController.h"
#include "ui/preferences/HXHostPreferencesViewController.h"
#include "ui/preferences/HXNotificationPreferencesViewController.h"
#include "ui/preferences/HXPreferencesRuleEditorViewController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/preferences/HXScanPreferencesViewController.h"
#include "ui/preferences/OSBGeneralPreferencesViewController.h"
#include "ui/preferences/OSBRulesPreferencesViewController.h"
#include "ui/widgets/HXItemViewStyle.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

class tst_PreferencesWindow : public QObject
{
    Q_OBJECT

    AppHarness h;
    AppDelegate *d = nullptr;
    std::unique_ptr<SmtpSink> m_sink; // started by the first test mail that needs it
    QString m_sinkProblem;

    HXPreferencesTabViewController *window() const { return d->preferencesWindowController(); }
    UserDefaults *defaults() const { return UserDefaults::standard(); }

    // Clicks the toolbar tab of the pane, as a user does.
    void openPane(int index)
    {
        QToolBar *bar = window()->findChild<QToolBar *>(QStringLiteral("preferencesToolbar"));
        QWidget *button = bar->widgetForAction(HXPreferencesTabViewControllerTestAccess::tabAction(window(), index));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(HXPreferencesTabViewControllerTestAccess::selectedPane(window()), index);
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
        HX_TRY_VERIFY(!list->isVisible(), 5000);
    }

    OSBRulesPreferencesViewController *openRulesPane()
    {
        d->rulesController(); // the rules engine on the delegate's context, as after the welcome
        openPane(HXPreferencesTabViewController::Rules);
        return window()->pane<OSBRulesPreferencesViewController>();
    }

    // Five standard rules (and their actions) in the store.
    static void addStandardRules(OSBRulesPreferencesViewController *pane)
    {
        for (QAction *a : OSBRulesPreferencesViewControllerTestAccess::standardRulesButton(pane)->menu()->actions())
            if (a->objectName() == QLatin1String("addStandardRules"))
                a->trigger();
    }

    // Every attribute of every rule and of its actions, by object.
    QMap<QString, QVariantMap> rulesInStore() const
    {
        QMap<QString, QVariantMap> state;
        ManagedObjectContext *context = d->managedObjectContext();
        for (Rule *rule : context->fetch<Rule>(FetchRequest(Rule::entityName()))) {
            QVariantMap values;
            for (const AttributeDescription &a : Rule::entityDescription().attributes)
                values.insert(a.name, rule->primitiveValue(a.name));
            state.insert(rule->objectID().uriRepresentation(), values);
            for (Action *action : rule->actions()) {
                QVariantMap actionValues { { QStringLiteral("rule"), rule->objectID().uriRepresentation() } };
                for (const AttributeDescription &a : Action::entityDescription().attributes)
                    actionValues.insert(a.name, action->primitiveValue(a.name));
                state.insert(action->objectID().uriRepresentation(), actionValues);
            }
        }
        return state;
    }

    // Opens the editor through the pane's button, as a user does.
    HXPreferencesRuleEditorViewController *openEditor(OSBRulesPreferencesViewController *pane, QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        HXPreferencesRuleEditorViewController *editor = OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane);
        if (editor && !QTest::qWaitForWindowExposed(editor->window()))
            return nullptr;
        return editor;
    }

    static void selectTab(HXPreferencesRuleEditorViewController *editor, const QString &type)
    {
        QTabWidget *tabs = editor->actionsTabView();
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(type));
    }

    // Makes every edit a user can make in the sheet, in every tab.
    void editEverything(HXPreferencesRuleEditorViewController *editor)
    {
        QTest::keyClicks(editor->descriptionTextField(), QStringLiteral(" edited"));
        choose(HXPreferencesRuleEditorViewControllerTestAccess::eventTriggerPopUp(editor),
            QStringLiteral("When the host becomes unreachable"));
        clickCheckBox(HXPreferencesRuleEditorViewControllerTestAccess::onlyMonitoringHostsCheckBox(editor));
        const auto adds
            = HXPreferencesRuleEditorViewControllerTestAccess::predicateEditor(editor)->findChildren<QToolButton *>();
        for (QToolButton *button : adds)
            if (button->isVisible()
                && (button->objectName() == QLatin1String("addRowButton")
                    || button->objectName() == QLatin1String("addConditionButton"))) {
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            }
        for (const QString &type : HXPreferencesRuleEditorViewController::actionTypes()) {
            selectTab(editor, type);
            clickCheckBox(HXPreferencesRuleEditorViewControllerTestAccess::activeCheckBox(editor, type));
            if (QCheckBox *option = HXPreferencesRuleEditorViewControllerTestAccess::optionCheckBox(editor, type))
                clickCheckBox(option);
        }
        selectTab(editor, Action::actionTypeSetHostImage);
        QComboBox *images = editor->imagesPopUpButton();
        QVERIFY(images->count() > 2);
        images->setCurrentIndex(images->count() - 1);
        Q_EMIT images->activated(images->count() - 1);
        selectTab(editor, Action::actionTypePlaySound);
        choose(HXPreferencesRuleEditorViewControllerTestAccess::soundsPopUpButton(editor), QStringLiteral("chime"));
        selectTab(editor, Action::actionTypeSendEmail);
        QTest::keyClicks(HXPreferencesRuleEditorViewControllerTestAccess::mailAddressTextField(editor),
            QStringLiteral("x@example.test"));
        QTest::keyClicks(
            HXPreferencesRuleEditorViewControllerTestAccess::mailSubjectTextField(editor), QStringLiteral("*Name*"));
        QTest::keyClicks(
            HXPreferencesRuleEditorViewControllerTestAccess::mailBodyTextView(editor), QStringLiteral("body"));
        selectTab(editor, Action::actionTypeUserNotification);
        QTest::keyClicks(HXPreferencesRuleEditorViewControllerTestAccess::notificationTitleTextField(editor),
            QStringLiteral("title"));
        QTest::keyClicks(
            HXPreferencesRuleEditorViewControllerTestAccess::notificationTextTextField(editor), QStringLiteral("text"));
    }

    // A complete SMTP account (the e-mail switch needs one).
    void setMailAccount(const QString &server, int port, bool useSsl)
    {
        defaults()->setString(server, QStringLiteral("MailServer"));
        defaults()->setInteger(port, QStringLiteral("MailPort"));
        defaults()->setString(QStringLiteral("alerts@example.test"), QStringLiteral("MailUser"));
        defaults()->setBool(useSsl, QStringLiteral("MailUseSSL"));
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
        // Two sounds for the rule editor.
        QDir().mkpath(h.env.dataHome() + QStringLiteral("/sounds"));
        for (const char *name : { "chime", "knock" }) {
            QFile sound(h.env.dataHome() + QStringLiteral("/sounds/") + QLatin1String(name) + QStringLiteral(".oga"));
            QVERIFY(sound.open(QIODevice::WriteOnly));
        }
        SystemSounds::reset();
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
    void cleanupTestCase() { SmtpClientTestAccess::setDefaultCaFile(QString()); }

    // Shown over the main window on its screen and kept within the screen; Escape and Ctrl+W
    // close it.
    void placedOverTheMainWindowAndClosedFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QKeySequence>("closeKey");
        QTest::newRow("main window in the middle, Escape") << "middle" << QKeySequence(Qt::Key_Escape);
        QTest::newRow("main window at the right edge, Ctrl+W") << "edge" << QKeySequence(Qt::CTRL | Qt::Key_W);
    }
    void placedOverTheMainWindowAndClosedFromTheKeyboard()
    {
        QFETCH(QString, where);
        QFETCH(QKeySequence, closeKey);
        window()->close();
        d->showMainWindow();
        QMainWindow *main = d->mainWindow();
        QVERIFY(main && main->isVisible());
        const QRect available = main->screen()->availableGeometry();
        const QSize size(qMin(600, available.width() - 40), qMin(400, available.height() - 40));
        QRect placed(QPoint(), size);
        if (where == QLatin1String("middle"))
            placed.moveCenter(available.center());
        else
            placed.moveTopLeft(QPoint(available.right() - size.width() / 3, available.top() + 10));
        main->setGeometry(placed);
        QCoreApplication::processEvents();

        d->showPreferenceWindwo();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(window()->screen(), main->screen());
        const QRect frame = window()->frameGeometry();
        QVERIFY2(available.contains(frame),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        if (available.contains(main->frameGeometry())) {
            const QPoint offset = frame.center() - main->frameGeometry().center();
            QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QString::number(offset.manhattanLength())));
        }

        QApplication::setActiveWindow(window());
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), closeKey);
        HX_TRY_VERIFY(!window()->isVisible(), 5000);
    }

    // Every tab shows an icon: the theme's, else the drawing shipped with the application.
    void everyTabHasAnIcon()
    {
        for (int i = 0; i < HXPreferencesTabViewController::PaneCount; ++i) {
            const QIcon icon = HXPreferencesTabViewControllerTestAccess::tabAction(window(), i)->icon();
            QVERIFY2(
                !icon.isNull(), qPrintable(HXPreferencesTabViewControllerTestAccess::tabAction(window(), i)->text()));
            const QString fallback = QStringLiteral(":/preferences/%1.svg").arg(icon.name());
            QVERIFY2(QFile::exists(fallback), qPrintable(fallback));
            const QImage drawn = QIcon(fallback).pixmap(32, 32).toImage();
            bool inked = false;
            for (int y = 0; y < drawn.height() && !inked; ++y)
                for (int x = 0; x < drawn.width() && !inked; ++x)
                    inked = qAlpha(drawn.pixel(x, y)) > 0;
            QVERIFY2(inked, qPrintable(fallback));
        }
    }

    // An empty list says why: no application for a scheme, no sound theme installed.
    void emptyListsSayWhy()
    {
        openPane(HXPreferencesTabViewController::General);
        auto *ftp = window()->pane(HXPreferencesTabViewController::General)
                        ->findChild<QComboBox *>(QStringLiteral("ftpApplicationsPopUpButton"));
        QVERIFY(ftp);
        QCOMPARE(ftp->count(), 0);
        QVERIFY(!ftp->isEnabled());
        QVERIFY2(ftp->placeholderText().contains(QStringLiteral("ftp://")), qPrintable(ftp->placeholderText()));
        QVERIFY(ftp->toolTip().contains(QStringLiteral("ftp://")));

        // No sound files anywhere.
        const QString sounds = h.env.dataHome() + QStringLiteral("/sounds");
        QVERIFY(QDir().rename(sounds, sounds + QStringLiteral("-away")));
        SystemSounds::reset();
        const auto restore = qScopeGuard([sounds] {
            QDir().rename(sounds + QStringLiteral("-away"), sounds);
            SystemSounds::reset();
        });
        OSBRulesPreferencesViewController *rules = openRulesPane();
        HXPreferencesRuleEditorViewController *editor = openEditor(rules, rules->addButton());
        QVERIFY(editor);
        selectTab(editor, Action::actionTypePlaySound);
        QVERIFY(!HXPreferencesRuleEditorViewControllerTestAccess::soundsPopUpButton(editor)->isEnabled());
        auto *why = editor->findChild<QLabel *>(QStringLiteral("noSoundsLabel"));
        QVERIFY(why && why->isVisible());
        QVERIFY(why->text().contains(QStringLiteral("sound-theme-freedesktop")));
        // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): the tab in a light and a dark palette.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QTest::qWait(hx::test::waitMs(300));
                editor->window()->grab().save(
                    QStringLiteral("%1/rule-editor-no-sounds-%2.png").arg(dir, QLatin1String(dark ? "dark" : "light")));
            }
            QApplication::setPalette(QApplication::style()->standardPalette());
        }
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(rules), 5000);
    }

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
        if (box == QLatin1String("checkForUpdatesCheckBox")) {
            // A build without a release feed has nothing to check: the box is off and says why.
            openPane(pane);
            auto *check = window()->pane(pane)->findChild<QCheckBox *>(box);
            QVERIFY(check && check->isVisible());
            QVERIFY(!check->isEnabled());
            QVERIFY(!check->isChecked());
            QVERIFY(check->toolTip().contains(QStringLiteral("without an update feed")));
            h.end();
            h.resetAccount();
            AppDelegate::Options options;
            options.updateFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed"));
            d = h.launch(options);
            h.clock.advance(1100);
            d->showPreferenceWindwo();
            QVERIFY(window() && window()->isVisible());
        }
        openPane(pane);
        auto *check = window()->pane(pane)->findChild<QCheckBox *>(box);
        QVERIFY(check && check->isVisible() && check->isEnabled());
        const bool before = defaults()->boolForKey(key);
        QCOMPARE(check->isChecked(), before);
        clickCheckBox(check);
        QCOMPARE(defaults()->boolForKey(key), !before);
        QVERIFY(UserDefaultsTestAccess::hasUserValue(defaults(), key));
        // The box follows a revert.
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        QCOMPARE(defaults()->boolForKey(key), before);
        QCOMPARE(check->isChecked(), before);
    }

    // Every control of a page has a keyboard mnemonic, none taken twice on the page, and Alt
    // with its letter reaches the control.
    void everyControlHasItsMnemonic()
    {
        for (int i = 0; i < HXPreferencesTabViewController::PaneCount; ++i) {
            openPane(i);
            QWidget *page = window()->pane(i);
            QStringList texts;
            for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
                if (button->isVisibleTo(page) && !button->text().isEmpty() && !qobject_cast<QToolButton *>(button))
                    texts << button->text();
            for (QLabel *label : page->findChildren<QLabel *>())
                if (label->buddy() && label->isVisibleTo(page))
                    texts << label->text();
            QVERIFY(!texts.isEmpty());
            QHash<QChar, QString> taken;
            for (const QString &text : std::as_const(texts)) {
                const QRegularExpressionMatch mark = QRegularExpression(QStringLiteral("&([^&])")).match(text);
                QVERIFY2(mark.hasMatch(), qPrintable(text));
                const QChar key = mark.captured(1).at(0).toLower();
                QVERIFY2(!taken.contains(key), qPrintable(text + QStringLiteral(" and ") + taken.value(key)));
                taken.insert(key, text);
            }
        }
        openPane(HXPreferencesTabViewController::General);
        auto *general = window()->pane<OSBGeneralPreferencesViewController>();
        window()->activateWindow();
        HX_TRY_VERIFY(window()->isActiveWindow(), 5000);
        QTest::keyClick(window(), Qt::Key_S, Qt::AltModifier);
        HX_TRY_VERIFY(general->popUpButton(QStringLiteral("SSH"))->hasFocus(), 5000);
        QTest::keyClick(window(), Qt::Key_T, Qt::AltModifier);
        HX_TRY_VERIFY(general->popUpButton(QStringLiteral("Telnet"))->hasFocus(), 5000);
    }

    // The rule sheet as the preferences pages: every control a mnemonic, none taken twice among
    // the controls shown together (the sheet's own and one action tab's), and Alt with its
    // letter reaches the control, also on another tab.
    void ruleSheetMnemonics()
    {
        OSBRulesPreferencesViewController *rules = openRulesPane();
        HXPreferencesRuleEditorViewController *editor = openEditor(rules, rules->addButton());
        QVERIFY(editor);
        QTabWidget *tabs = editor->actionsTabView();
        const auto mnemonic = [](const QString &text) {
            const QRegularExpressionMatch mark = QRegularExpression(QStringLiteral("&([^&])")).match(text);
            return mark.hasMatch() ? mark.captured(1).at(0).toLower() : QChar();
        };
        // The texts of the controls of `root` outside the action pages (or of one page).
        const auto texts = [tabs](QWidget *root, bool outsidePages) {
            QStringList out;
            const auto onAPage = [tabs](QWidget *w) {
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(w))
                        return true;
                return false;
            };
            for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
                if (!qobject_cast<QToolButton *>(button) && !button->text().isEmpty()
                    && (!outsidePages || !onAPage(button)))
                    out << button->text();
            for (QLabel *label : root->findChildren<QLabel *>())
                if (label->buddy() && (!outsidePages || !onAPage(label)))
                    out << label->text();
            return out;
        };
        QStringList shared = texts(editor, true);
        for (int i = 0; i < tabs->count(); ++i)
            shared << tabs->tabText(i);
        QVERIFY(shared.size() >= 9);
        for (int i = 0; i < tabs->count(); ++i) {
            const QStringList page = texts(tabs->widget(i), false);
            QVERIFY(page.size() >= 2);
            QHash<QChar, QString> taken;
            for (const QString &text : shared + page) {
                const QChar key = mnemonic(text);
                QVERIFY2(!key.isNull(), qPrintable(text));
                QVERIFY2(!taken.contains(key), qPrintable(text + QStringLiteral(" and ") + taken.value(key)));
                taken.insert(key, text);
            }
        }
        QWidget *sheet = editor->window();
        sheet->activateWindow();
        HX_TRY_VERIFY(sheet->isActiveWindow(), 5000);
        QTest::keyClick(sheet, Qt::Key_D, Qt::AltModifier);
        HX_TRY_VERIFY(editor->descriptionTextField()->hasFocus(), 5000);
        QTest::keyClick(sheet, Qt::Key_E, Qt::AltModifier);
        HX_TRY_COMPARE(tabs->currentWidget()->objectName(), Action::actionTypeSendEmail, 5000);
        QTest::keyClick(sheet, Qt::Key_T, Qt::AltModifier);
        HX_TRY_VERIFY(HXPreferencesRuleEditorViewControllerTestAccess::mailAddressTextField(editor)->hasFocus(), 5000);
        QTest::keyClick(sheet, Qt::Key_N, Qt::AltModifier);
        HX_TRY_COMPARE(tabs->currentWidget()->objectName(), Action::actionTypeUserNotification, 5000);
        QTest::keyClick(sheet, Qt::Key_T, Qt::AltModifier);
        HX_TRY_VERIFY(
            HXPreferencesRuleEditorViewControllerTestAccess::notificationTitleTextField(editor)->hasFocus(), 5000);
        QTest::keyClick(sheet, Qt::Key_C, Qt::AltModifier);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(rules), 5000);
    }

    void loginItemIsAnAutostartEntry()
    {
        openPane(HXPreferencesTabViewController::General);
        auto *general = window()->pane<OSBGeneralPreferencesViewController>();
        const QString path = LoginItem::autostartPath();
        QVERIFY(path.startsWith(h.env.configHome() + QStringLiteral("/autostart/")));
        QVERIFY(path.endsWith(QStringLiteral("/com.tessivo.Halvexo-Helper.desktop")));

        clickCheckBox(OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general));
        QVERIFY(defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        file.close();
        QCOMPARE(h.logged(QStringLiteral("Login Item has been successfully added or removed 1")), 1);

        clickCheckBox(OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));

        // The revert keeps the entry in step with the reverted key.
        clickCheckBox(OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general));
        QVERIFY(QFile::exists(path));
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general)->isChecked());

        // Refused: a file where the autostart folder should be.
        QDir(h.env.configHome()).rmdir(QStringLiteral("autostart"));
        QFile blocker(h.env.configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        openPane(HXPreferencesTabViewController::General);
        clickCheckBox(OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general));
        QVERIFY(!defaults()->boolForKey(QStringLiteral("LoginEnabled")));
        QVERIFY(!OSBGeneralPreferencesViewControllerTestAccess::loginCheckBox(general)->isChecked());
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
            QStringLiteral("Default &Monitoring Intervall: 2 minutes"));
        QCOMPARE(scan->pingTimeoutTextField()->text(), QStringLiteral("Default &Timeout: 1700 milliseconds"));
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
                QStringLiteral("Default &Monitoring Intervall: ") + QLatin1String(step.text));
        }
        QSet<qint64> stored;
        for (int i = 0; i < 22; ++i) {
            QTest::keyClick(interval, Qt::Key_Right);
            stored << defaults()->integerForKey(QStringLiteral("MonitorIntervalKey"));
            if (interval->value() == 11)
                QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
                    QStringLiteral("Default &Monitoring Intervall: 1 hour, 30 minutes"));
        }
        QCOMPARE(stored.size(), 22);
        for (qint64 s : stored)
            QVERIFY(HXScanPreferencesViewController::sliderValues().contains(int(s)));

        QSlider *timeout = scan->pingTimeoutSlider();
        timeout->setFocus();
        QTest::keyClick(timeout, Qt::Key_Right);
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), 1800);
        QCOMPARE(scan->pingTimeoutTextField()->text(), QStringLiteral("Default &Timeout: 1800 milliseconds"));

        // A revert while open: the texts follow at the next showing, the interval slider stays.
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        openPane(HXPreferencesTabViewController::Scan);
        QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
            QStringLiteral("Default &Monitoring Intervall: 2 minutes"));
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

    // A revert while the naming pane is open: the popups show the reverted sources, and the
    // next choice writes no stale source back.
    void hostNamingFollowsARevert()
    {
        openPane(HXPreferencesTabViewController::HostNaming);
        auto *pane = window()->pane<HXHostPreferencesViewController>();
        choose(pane->firstServicePopUpButton(), QStringLiteral("NetBIOS"));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("FirstServiceForName")), QStringLiteral("NetBIOS"));
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        openPane(HXPreferencesTabViewController::HostNaming);
        QCOMPARE(pane->firstServicePopUpButton()->currentText(), QStringLiteral("DNS"));
        QCOMPARE(pane->secondServicePopUpButton()->currentText(), QStringLiteral("mDNS"));
        choose(pane->secondServicePopUpButton(), QStringLiteral("NetBIOS"));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("FirstServiceForName")), QStringLiteral("DNS"));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("SecondServiceForName")), QStringLiteral("NetBIOS"));
    }

    // A revert changes settings only: the next start finds the rule sets it made before and
    // adds none of them again.
    void revertThenRestartKeepsTheRules()
    {
        // The standard rules, as the engine makes them 1.0 s after it is first taken (once per
        // process, so an earlier test may have had that moment).
        d->rulesController()->createStandardRules();
        QVERIFY(d->managedObjectContext()->save());
        const auto ruleCount = [this] { return d->managedObjectContext()->countForFetch(FetchRequest(Rule::entityName())); };
        const int rules = ruleCount();
        QVERIFY(rules > 0);
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        for (const char *flag : { "StandardRulesHaveBeenSet", "hasAdded260Rules", "hasAdded270Rules" })
            QVERIFY2(defaults()->boolForKey(QLatin1String(flag)), flag);
        h.end();
        d = h.launch();
        h.clock.advance(1100);
        QCOMPARE(ruleCount(), rules);
        h.end();
        d = h.launch();
        h.clock.advance(1100);
        QCOMPARE(ruleCount(), rules);
    }

    // Hand-edited settings of the wrong type read as their defaults: the time-out is 1700 ms,
    // not 0, the port list has its 15 ports; each key is logged once however often it is read.
    void wrongTypedSettingsReadTheirDefaults()
    {
        h.end();
        {
            QSettings file(UserDefaults::defaultFilePath(), QSettings::IniFormat);
            file.setValue(QStringLiteral("PingTimeout"), QStringLiteral("fast"));
            file.setValue(QStringLiteral("PortList"), QStringLiteral("22"));
        }
        d = h.launch();
        h.clock.advance(1100);
        d->showPreferenceWindwo();
        openPane(HXPreferencesTabViewController::Scan);
        auto *scan = window()->pane<HXScanPreferencesViewController>();
        QCOMPARE(scan->pingTimeoutSlider()->value(), 1700);
        QVERIFY2(scan->pingTimeoutTextField()->text().contains(QStringLiteral("1700")),
            qPrintable(scan->pingTimeoutTextField()->text()));
        openPane(HXPreferencesTabViewController::Advanced);
        QCOMPARE(window()->pane<HXAdvancedPreferencesViewController>()->tableView()->model()->rowCount(), 15);
        openPane(HXPreferencesTabViewController::Scan);
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), 1700);
        QCOMPARE(h.logged(QStringLiteral("WARNING: the setting PingTimeout holds a value of the wrong type")), 1);
        QCOMPARE(h.logged(QStringLiteral("WARNING: the setting PortList holds a value of the wrong type")), 1);
        // A value the user sets again is read as set.
        scan->pingTimeoutSlider()->setFocus();
        QTest::keyClick(scan->pingTimeoutSlider(), Qt::Key_PageUp);
        QVERIFY(defaults()->integerForKey(QStringLiteral("PingTimeout")) != 1700);
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), scan->pingTimeoutSlider()->value());
    }

    // A numeric setting is read with its type and range: a Boolean, a fraction, a number that is
    // not finite or one outside the range reads as the registered default, logged once, and the
    // pane shows that default.
    void numericSettingsOfWrongTypeOrRangeReadTheirDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        const QString type = QStringLiteral("of the wrong type"), range = QStringLiteral("outside its range");
        const QString timeout = QStringLiteral("PingTimeout"), interval = QStringLiteral("MonitorIntervalKey"),
                      port = QStringLiteral("MailPort");
        QTest::newRow("time-out false") << timeout << QStringLiteral("false") << type;
        QTest::newRow("time-out true") << timeout << QStringLiteral("true") << type;
        QTest::newRow("time-out 0") << timeout << QStringLiteral("0") << range;
        QTest::newRow("time-out -5") << timeout << QStringLiteral("-5") << range;
        QTest::newRow("time-out 40000") << timeout << QStringLiteral("40000") << range;
        QTest::newRow("time-out 1700.5") << timeout << QStringLiteral("1700.5") << type;
        QTest::newRow("time-out nan") << timeout << QStringLiteral("nan") << type;
        QTest::newRow("time-out 1e308") << timeout << QStringLiteral("1e308") << type;
        QTest::newRow("time-out past 64 bits") << timeout << QStringLiteral("99999999999999999999") << type;
        QTest::newRow("interval 0") << interval << QStringLiteral("0") << range;
        QTest::newRow("interval -120") << interval << QStringLiteral("-120") << range;
        QTest::newRow("interval inf") << interval << QStringLiteral("inf") << type;
        QTest::newRow("interval true") << interval << QStringLiteral("true") << type;
        QTest::newRow("port 70000") << port << QStringLiteral("70000") << range;
        QTest::newRow("port -1") << port << QStringLiteral("-1") << range;
        QTest::newRow("port false") << port << QStringLiteral("false") << type;
    }
    void numericSettingsOfWrongTypeOrRangeReadTheirDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        h.end();
        {
            QSettings file(UserDefaults::defaultFilePath(), QSettings::IniFormat);
            file.setValue(key, text);
        }
        h.log.clear();
        d = h.launch();
        h.clock.advance(1100);
        d->showPreferenceWindwo();
        if (key == QLatin1String("MailPort")) {
            QCOMPARE(OSBRulesPreferencesViewControllerTestAccess::mailPortField(openRulesPane())->value(), 465);
        } else {
            openPane(HXPreferencesTabViewController::Scan);
            auto *scan = window()->pane<HXScanPreferencesViewController>();
            QCOMPARE(scan->pingTimeoutTextField()->text(), QStringLiteral("Default &Timeout: 1700 milliseconds"));
            QCOMPARE(scan->pingTimeoutSlider()->value(), 1700);
            QCOMPARE(scan->defaultMonitoringIntervallTextField()->text(),
                QStringLiteral("Default &Monitoring Intervall: 2 minutes"));
        }
        const QString line = QStringLiteral("WARNING: the setting ") + key + QStringLiteral(" holds a value ");
        QCOMPARE(h.logged(line), 1);
        QCOMPARE(h.logged(line + problem + QStringLiteral("; its default is used.")), 1);
    }

    // A port renamed in the advanced pane: the host list's Open Ports shows the new name.
    void renamedServiceReachesTheHostList()
    {
        h.end();
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            auto *host = context.insert<Device>();
            host->setScan(scan);
            host->setIp(QStringLiteral("198.18.0.7"));
            host->addOpenPort(22, 1.0);
            QVERIFY(context.save());
        });
        d = h.launch();
        h.clock.advance(1100);
        QVERIFY(d->mainWindow());
        Scan *lab = AppHarness::scanNamed(d, QStringLiteral("Lab"));
        QVERIFY(lab);
        d->scansTreeController()->selectScan(lab);
        HXArrayController *hosts = d->hostsArrayController();
        const int openPorts = hostlist::columnIndex(QStringLiteral("Open Ports"));
        HX_TRY_COMPARE(hosts->rowCount(), 1, 5000);
        HX_TRY_COMPARE(hosts->index(0, openPorts).data().toString(), QStringLiteral("ssh"), 5000);

        d->showPreferenceWindwo();
        openPane(HXPreferencesTabViewController::Advanced);
        QTableView *table = window()->pane<HXAdvancedPreferencesViewController>()->tableView();
        QAbstractItemModel *model = table->model();
        int row22 = -1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == 22)
                row22 = row;
        QVERIFY(row22 >= 0);
        table->setFocus();
        table->selectRow(row22);
        table->setCurrentIndex(model->index(row22, 1));
        QTest::keyClick(table, Qt::Key_F2);
        auto *editor = table->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("secure"));
        QTest::keyClick(editor, Qt::Key_Return);
        HX_TRY_COMPARE(defaults()->dictionaryForKey(QStringLiteral("PortList")).value(QStringLiteral("22")).toString(),
            QStringLiteral("secure"), 5000);
        HX_TRY_COMPARE(hosts->index(0, openPorts).data().toString(), QStringLiteral("secure"), 5000);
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
        QVERIFY(!UserDefaultsTestAccess::hasUserValue(defaults(), QStringLiteral("VNCDefaultApplication")));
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
        HX_TRY_COMPARE(defaults()->dictionaryForKey(QStringLiteral("PortList")).value(QStringLiteral("80")).toString(),
            QStringLiteral("web"), 5000);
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
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(pane), Qt::LeftButton);
        QCOMPARE(reset.size(), 3);
        QCOMPARE(model->rowCount(), 15);
        QCOMPARE(defaults()->objectForKey(QStringLiteral("PortList")),
            defaults()->registeredValue(QStringLiteral("PortList")));
        QCOMPARE(defaults()->integerForKey(QStringLiteral("PingTimeout")), 1700);
        QVERIFY(defaults()->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")));
        QCOMPARE(defaults()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
    }

    void portListAddSheet()
    {
        QSignalSpy reset(NotificationHub::instance(), &NotificationHub::serviceNameDictionaryDidReset);
        openPane(HXPreferencesTabViewController::Advanced);
        auto *pane = window()->pane<HXAdvancedPreferencesViewController>();
        const auto openSheet = [pane] {
            QTest::mouseClick(pane->addButton(), Qt::LeftButton);
            HXAddServiceViewController *sheet = HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(pane);
            return sheet && QTest::qWaitForWindowExposed(sheet->window()) ? sheet : nullptr;
        };
        const auto portList = [this] { return defaults()->dictionaryForKey(QStringLiteral("PortList")); };
        // The services are read before the user names port 80 "web" without the pane.
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
        QVERIFY(HXExternalDataResourceController::sharedInstance()->servicesDictionary());
        QVariantMap list = portList();
        list.insert(QStringLiteral("80"), QStringLiteral("web"));
        defaults()->setObject(list, QStringLiteral("PortList"));

        // From the reference list: nothing chosen keeps the sheet open; a listed port gets the
        // list's name.
        HXAddServiceViewController *sheet = openSheet();
        QVERIFY(sheet);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        QVERIFY(sheet->isVisible());
        QCOMPARE(portList(), list);
        QTest::keyClicks(sheet->searchField(), QStringLiteral("http"));
        QAbstractItemModel *services = sheet->servicesTableView()->model();
        int row80 = -1;
        for (int row = 0; row < services->rowCount(); ++row)
            if (services->index(row, 0).data().toInt() == 80)
                row80 = row;
        QVERIFY(row80 >= 0);
        const QString scheme = services->index(row80, 1).data().toString();
        QVERIFY(!scheme.isEmpty() && scheme != QLatin1String("web"));
        sheet->servicesTableView()->selectRow(row80);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(pane), 5000);
        QCOMPARE(portList().value(QStringLiteral("80")).toString(), scheme);
        QCOMPARE(pane->tableView()->model()->rowCount(), 15);

        // A pair of the user's own; both fields are needed.
        sheet = openSheet();
        QVERIFY(sheet);
        sheet->tabView()->setCurrentWidget(sheet->tabView()->findChild<QWidget *>(QStringLiteral("custom")));
        QTest::keyClicks(sheet->customPortTextField(), QStringLiteral("8080x"));
        QCOMPARE(sheet->customPortTextField()->text(), QStringLiteral("8080"));
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        QVERIFY(sheet->isVisible());
        QTest::keyClicks(sheet->customServiceNameTextField(), QStringLiteral("alt-http"));
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(pane), 5000);
        QCOMPARE(portList().value(QStringLiteral("8080")).toString(), QStringLiteral("alt-http"));
        QAbstractItemModel *table = pane->tableView()->model();
        QCOMPARE(table->rowCount(), 16);
        QCOMPARE(table->index(14, 0).data().toInt(), 5900);
        QCOMPARE(table->index(15, 0).data().toInt(), 8080);
        QCOMPARE(table->index(15, 1).data().toString(), QStringLiteral("alt-http"));
        QCOMPARE(reset.size(), 0);
    }

    void rulesPaneListsReordersCopiesRemoves()
    {
        d->rulesController(); // the rules engine on the delegate's context, as after the welcome
        window()->hide();
        d->showRulesPreferences();
        QCOMPARE(HXPreferencesTabViewControllerTestAccess::selectedPane(window()),
            int(HXPreferencesTabViewController::Rules));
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
            for (QAction *a : OSBRulesPreferencesViewControllerTestAccess::standardRulesButton(pane)->menu()->actions())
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
        std::unique_ptr<QMimeData> mime(model->mimeData({ model->index(4, 0) }));
        model->dropMimeData(mime.get(), Qt::MoveAction, 1, 0, {});
        QList<Rule *> expected = rules;
        expected.move(4, 1);
        QCOMPARE(pane->rules(), expected);
        QCOMPARE(positions().last(), qint64(n - 1));
        QCOMPARE(positions().first(), qint64(0));

        // Non-adjacent rows dropped below the last row keep their order at the end.
        mime.reset(model->mimeData({ model->index(0, 0), model->index(2, 0) }));
        model->dropMimeData(mime.get(), Qt::MoveAction, -1, 0, {});
        QList<Rule *> after = pane->rules();
        QCOMPARE(after.mid(n - 2), (QList<Rule *> { expected[0], expected[2] }));

        // A copy drop leaves the rule in place and puts a copy with its actions at row 0.
        Rule *source = after[1];
        mime.reset(model->mimeData({ model->index(1, 0) }));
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
        QTest::mouseClick(OSBRulesPreferencesViewControllerTestAccess::duplicateButton(pane), Qt::LeftButton);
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

    void ruleEditorCancelLeavesTheStoreAsItWas_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape key") << true;
    }
    void ruleEditorCancelLeavesTheStoreAsItWas()
    {
        QFETCH(bool, escape);
        FakeKeychain keychain;
        setMailAccount(QStringLiteral("127.0.0.1"), 465, true);
        auto *pane = openRulesPane();
        addStandardRules(pane);
        // Positions 0, 1, 2, ... as the pane keeps them.
        const QList<Rule *> list = pane->rules();
        for (int i = 0; i < list.size(); ++i)
            list[i]->setViewPosition(i);
        ManagedObjectContext *context = d->managedObjectContext();
        QVERIFY(context->save());
        const auto before = rulesInStore();
        QVERIFY(before.size() >= 25);
        const auto cancel = [escape](HXPreferencesRuleEditorViewController *editor) {
            if (escape)
                QTest::keyClick(editor, Qt::Key_Escape);
            else
                QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        };

        // Add: a new rule with one action per tab is in the store while the sheet is open.
        HXPreferencesRuleEditorViewController *editor = openEditor(pane, pane->addButton());
        QVERIFY(editor);
        Rule *added = editor->selectedRule();
        QVERIFY(added);
        QStringList types;
        for (Action *action : added->actions())
            types << action->type().toString();
        types.sort();
        QStringList expectedTypes = HXPreferencesRuleEditorViewController::actionTypes();
        expectedTypes.sort();
        QCOMPARE(types, expectedTypes);
        QVERIFY(!context->hasChanges());
        QCOMPARE(pane->rules().last(), added);
        editEverything(editor);
        if (QTest::currentTestFailed())
            return;
        cancel(editor);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
        QCOMPARE(rulesInStore(), before);
        QVERIFY(!context->hasChanges());
        QCOMPARE(pane->rulesTableView()->model()->rowCount(), pane->rules().size());

        // Edit: inactive in the store while open; every edit, also of keys that were empty,
        // comes undone.
        pane->rulesTableView()->selectRow(2);
        Rule *rule = pane->rules().at(2);
        QVERIFY(rule->isActive().toBool());
        Action *mail = nullptr;
        for (Action *action : rule->actions())
            if (action->type().toString() == Action::actionTypeSendEmail)
                mail = action;
        QVERIFY(mail && mail->valueString3().isNull());
        editor = openEditor(pane, OSBRulesPreferencesViewControllerTestAccess::editButton(pane));
        QVERIFY(editor);
        QCOMPARE(editor->selectedRule(), rule);
        QVERIFY(!rule->isActive().toBool());
        QVERIFY(!context->hasChanges());
        editEverything(editor);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(mail->valueString3().toString(), QStringLiteral("*Name*"));
        QVERIFY(rulesInStore() != before);
        cancel(editor);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
        QCOMPARE(rulesInStore(), before);
        QVERIFY(!context->hasChanges());
    }

    void ruleEditorApplyKeepsEdits_data()
    {
        QTest::addColumn<bool>("wasActive");
        QTest::newRow("active rule") << true;
        QTest::newRow("inactive rule") << false;
    }
    void ruleEditorApplyKeepsEdits()
    {
        QFETCH(bool, wasActive);
        auto *pane = openRulesPane();
        addStandardRules(pane);
        QTableView *table = pane->rulesTableView();
        Rule *rule = pane->rules().at(1);
        rule->setIsActive(wasActive);
        QVERIFY(d->managedObjectContext()->save());

        // Double-clicking empty space opens nothing; a double-click on a row edits it.
        table->clearSelection();
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(5, table->viewport()->height() - 3));
        QVERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane));
        const QRect row = table->visualRect(table->model()->index(1, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
        HXPreferencesRuleEditorViewController *editor = OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane);
        QVERIFY(editor);
        QCOMPARE(editor->selectedRule(), rule);
        QVERIFY(!rule->isActive().toBool());
        const QString title = rule->descriptionString() + QStringLiteral(" (applied)");
        QTest::keyClicks(editor->descriptionTextField(), QStringLiteral(" (applied)"));
        choose(HXPreferencesRuleEditorViewControllerTestAccess::eventTriggerPopUp(editor),
            QStringLiteral("When the host becomes reachable"));
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
        QCOMPARE(rule->descriptionString(), title);
        QCOMPARE(rule->eventTrigger().toInt(), 2);
        QCOMPARE(rule->isActive().toBool(), wasActive);
        QCOMPARE(table->model()->index(1, 0).data().toString(), title);

        // Add and apply: an active rule at the end of the list.
        const int count = table->model()->rowCount();
        editor = openEditor(pane, pane->addButton());
        QVERIFY(editor);
        QTest::keyClicks(editor->descriptionTextField(), QStringLiteral("Printers"));
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
        QCOMPARE(table->model()->rowCount(), count + 1);
        Rule *added = pane->rules().last();
        QCOMPARE(added->descriptionString(), QStringLiteral("Printers"));
        QVERIFY(added->isActive().toBool());
        QCOMPARE(added->viewPosition().toInt(), count);
        QCOMPARE(added->actions().size(), 4);
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), count);
    }

    void ruleEditorMailAddressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two letters after the dot") << "ops@example.co" << true << true;
        QTest::newRow("one letter after the dot") << "ops@example.c" << true << false;
        QTest::newRow("no dot after the at sign") << "ops@example" << true << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("inactive action, any address") << "ops@example" << false << true;
    }
    void ruleEditorMailAddressCheck()
    {
        QFETCH(QString, address);
        QFETCH(bool, active);
        QFETCH(bool, accepted);
        setMailAccount(QStringLiteral("127.0.0.1"), 465, true);
        auto *pane = openRulesPane();
        HXPreferencesRuleEditorViewController *editor = openEditor(pane, pane->addButton());
        QVERIFY(editor);
        selectTab(editor, Action::actionTypeSendEmail);
        if (active)
            clickCheckBox(
                HXPreferencesRuleEditorViewControllerTestAccess::activeCheckBox(editor, Action::actionTypeSendEmail));
        QTest::keyClicks(HXPreferencesRuleEditorViewControllerTestAccess::mailAddressTextField(editor),
            address + QStringLiteral("x"));
        QTest::keyClick(
            HXPreferencesRuleEditorViewControllerTestAccess::mailAddressTextField(editor), Qt::Key_Backspace);
        Action *mail = HXPreferencesRuleEditorViewControllerTestAccess::selectedAction(editor);
        QCOMPARE(mail->type().toString(), Action::actionTypeSendEmail);
        QCOMPARE(mail->valueString().toString(), address);
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
        if (accepted) {
            HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
            QVERIFY(h.alerts.isEmpty());
            QCOMPARE(mail->isActive().toBool(), active);
            return;
        }
        QVERIFY(editor->isVisible());
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Invalid Email Address"));
        QVERIFY(!mail->isActive().toBool());
        QVERIFY(!HXPreferencesRuleEditorViewControllerTestAccess::activeCheckBox(editor, Action::actionTypeSendEmail)
                     ->isChecked());
        QCOMPARE(h.logged(QStringLiteral("WARNING: #39u8rse")), 1);
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
    }

    void ruleEditorTabs()
    {
        QStringList played;
        SoundPlayerTestAccess::setBackend(
            SoundPlayer::sharedInstance(), [&played](const QString &kind, const QString &value) {
                played << kind + QLatin1Char(' ') + QFileInfo(value).fileName();
                return true;
            });
        auto restoreSound = qScopeGuard([] { SoundPlayerTestAccess::setBackend(SoundPlayer::sharedInstance(), {}); });
        auto *pane = openRulesPane();
        addStandardRules(pane);
        Rule *rule = pane->rules().first();
        QString image;
        for (Action *action : rule->actions())
            if (action->type().toString() == Action::actionTypeSetHostImage)
                image = action->valueString().toString();
        QVERIFY(!image.isEmpty());
        pane->rulesTableView()->selectRow(0);
        HXPreferencesRuleEditorViewController *editor
            = openEditor(pane, OSBRulesPreferencesViewControllerTestAccess::editButton(pane));
        QVERIFY(editor);

        // The image menu is built once and shows the action's image.
        selectTab(editor, Action::actionTypeSetHostImage);
        selectTab(editor, Action::actionTypePlaySound);
        selectTab(editor, Action::actionTypeSetHostImage);
        QCOMPARE(HXPreferencesRuleEditorViewControllerTestAccess::imageMenuBuildCount(editor), 1);
        QCOMPARE(editor->imagesPopUpButton()->currentData().toString(), image);

        // Choosing a sound stores and plays it.
        QCOMPARE(editor->systemSounds(), (QStringList { QStringLiteral("chime"), QStringLiteral("knock") }));
        selectTab(editor, Action::actionTypePlaySound);
        choose(HXPreferencesRuleEditorViewControllerTestAccess::soundsPopUpButton(editor), QStringLiteral("knock"));
        QCOMPARE(HXPreferencesRuleEditorViewControllerTestAccess::selectedAction(editor)->valueString().toString(),
            QStringLiteral("knock"));
        QCOMPARE(played, QStringList { QStringLiteral("file knock.oga") });

        // A dragged placeholder is its name in stars.
        QAbstractItemModel *tokens
            = HXPreferencesRuleEditorViewControllerTestAccess::placeholderTokenField(editor)->model();
        std::unique_ptr<QMimeData> mime(tokens->mimeData({ tokens->index(0, 0) }));
        QCOMPARE(mime->text(), QStringLiteral("*Name*"));

        // The standard rules' filler is not shown as the user's message.
        selectTab(editor, Action::actionTypeSendEmail);
        QCOMPARE(HXPreferencesRuleEditorViewControllerTestAccess::mailBodyTextView(editor)->toPlainText(), QString());
        QVERIFY(
            !HXPreferencesRuleEditorViewControllerTestAccess::mailBodyTextView(editor)->placeholderText().isEmpty());

        // The e-mail switch needs an SMTP server.
        defaults()->setString(QString(), QStringLiteral("MailServer"));
        selectTab(editor, Action::actionTypeSendEmail);
        clickCheckBox(
            HXPreferencesRuleEditorViewControllerTestAccess::activeCheckBox(editor, Action::actionTypeSendEmail));
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to activate action"));
        QVERIFY(!HXPreferencesRuleEditorViewControllerTestAccess::selectedAction(editor)->isActive().toBool());
        QVERIFY(!HXPreferencesRuleEditorViewControllerTestAccess::activeCheckBox(editor, Action::actionTypeSendEmail)
                     ->isChecked());
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(pane), 5000);
    }

    void mailAccountFieldsWriteKeysAndKeychain()
    {
        FakeKeychain keychain;
        auto *pane = openRulesPane();
        const auto item
            = [](const char *user) { return HXRulesController::mailPasswordKeychainItem(QLatin1String(user)); };
        const auto type = [](QWidget *field, const QString &text) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            if (text.isEmpty())
                QTest::keyClick(field, Qt::Key_Delete);
            else
                QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        type(OSBRulesPreferencesViewControllerTestAccess::mailServerTextField(pane),
            QStringLiteral("smtp.example.test"));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("MailServer")), QStringLiteral("smtp.example.test"));
        type(OSBRulesPreferencesViewControllerTestAccess::mailPortField(pane), QStringLiteral("587"));
        QCOMPARE(defaults()->integerForKey(QStringLiteral("MailPort")), 587);
        QVERIFY(defaults()->boolForKey(QStringLiteral("MailUseSSL")));
        clickCheckBox(OSBRulesPreferencesViewControllerTestAccess::mailUseSslCheckBox(pane));
        QVERIFY(!defaults()->boolForKey(QStringLiteral("MailUseSSL")));

        // No user yet: a password has nowhere to go; entering the user keeps the field's password.
        type(pane->mailPasswordSecureTextField(), QStringLiteral("first"));
        QVERIFY(keychain.items().isEmpty());
        type(OSBRulesPreferencesViewControllerTestAccess::mailUserTextField(pane), QStringLiteral("me@example.test"));
        QCOMPARE(defaults()->stringForKey(QStringLiteral("MailUser")), QStringLiteral("me@example.test"));
        QCOMPARE(keychain.items(), (QMap<QString, QString> { { item("me@example.test"), QStringLiteral("first") } }));
        // Update, move to a new user (the old item stays), clear (the item goes).
        type(pane->mailPasswordSecureTextField(), QStringLiteral("second"));
        QCOMPARE(keychain.value(item("me@example.test")), QStringLiteral("second"));
        type(OSBRulesPreferencesViewControllerTestAccess::mailUserTextField(pane), QStringLiteral("you@example.test"));
        QCOMPARE(keychain.value(item("you@example.test")), QStringLiteral("second"));
        QCOMPARE(keychain.value(item("me@example.test")), QStringLiteral("second"));
        QCOMPARE(pane->mailPassword(), QStringLiteral("second"));
        type(pane->mailPasswordSecureTextField(), QString());
        QVERIFY(!keychain.contains(item("you@example.test")));
        QVERIFY(keychain.contains(item("me@example.test")));
        QCOMPARE(pane->mailPassword(), QString());
        // A keychain that does not answer: logged, the user told, nothing kept.
        keychain.setUnavailable(true);
        const qsizetype alertsBefore = h.alerts.size();
        type(pane->mailPasswordSecureTextField(), QStringLiteral("third"));
        QCOMPARE(h.logged(QStringLiteral("ERROR: # 23eddp (")), 1);
        HX_TRY_COMPARE(h.alerts.size(), alertsBefore + 1, 5000);
        QCOMPARE(h.alerts.last().message, QStringLiteral("The password was not saved."));
        QVERIFY(h.alerts.last().informativeText.contains(item("you@example.test")));
        QVERIFY(!h.alerts.last().informativeText.contains(QStringLiteral("third")));
        keychain.setUnavailable(false);
        QVERIFY(!keychain.contains(item("you@example.test")));

        // The fields follow a revert; the keychain is not touched.
        openPane(HXPreferencesTabViewController::Advanced);
        QTest::mouseClick(HXAdvancedPreferencesViewControllerTestAccess::revertButton(
                              window()->pane<HXAdvancedPreferencesViewController>()),
            Qt::LeftButton);
        QCOMPARE(OSBRulesPreferencesViewControllerTestAccess::mailServerTextField(pane)->text(), QString());
        QCOMPARE(OSBRulesPreferencesViewControllerTestAccess::mailPortField(pane)->value(), 465);
        QCOMPARE(OSBRulesPreferencesViewControllerTestAccess::mailUserTextField(pane)->text(), QString());
        QVERIFY(OSBRulesPreferencesViewControllerTestAccess::mailUseSslCheckBox(pane)->isChecked());
        QVERIFY(keychain.contains(item("me@example.test")));
    }

    void testMail_data()
    {
        QTest::addColumn<QString>("server"); // of the sink; empty: none needed
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString failed = QStringLiteral("Error sending test mail");
        const QString sent = QStringLiteral("Test mail has been sent successfully.");
        QTest::newRow("no address") << "" << true << "" << failed
                                    << "Please provide the email address you want to send the test mail to.";
        QTest::newRow("no dot after the at sign")
            << "" << true << "ops@example" << failed << "Please provide a valid email address.";
        QTest::newRow("one letter after the dot")
            << "" << true << "ops@example.c" << failed << "Please provide a valid email address.";
        QTest::newRow("implicit TLS") << "tls" << true << "ops@example.test" << sent << "";
        QTest::newRow("STARTTLS") << "starttls" << false << "ops@example.test" << sent << "";
        QTest::newRow("plain server refused") << "plain" << false << "ops@example.test"
                                              << "Error sending Test Mail"
                                              << "There was an error sending the test mail. ";
    }
    void testMail()
    {
        QFETCH(QString, server);
        QFETCH(bool, useSsl);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(QString, text);
        FakeKeychain keychain;
        keychain.insert(
            HXRulesController::mailPasswordKeychainItem(QStringLiteral("alerts@example.test")), QStringLiteral("pw"));
        int sinkPort = 1;
        if (!server.isEmpty()) {
            if (!m_sink) {
                m_sink = std::make_unique<SmtpSink>();
                m_sinkProblem = m_sink->start();
                SmtpClientTestAccess::setDefaultCaFile(m_sink->caFile());
            }
            if (!m_sinkProblem.isEmpty())
                HX_SKIP_WITHOUT_SETUP(qPrintable(m_sinkProblem));
            sinkPort = m_sink->port(server);
        }
        setMailAccount(QStringLiteral("127.0.0.1"), sinkPort, useSsl);
        auto *pane = openRulesPane();
        const qsizetype mailsBefore = m_sink ? m_sink->mails().size() : 0;
        const qsizetype loginsBefore = m_sink ? m_sink->logins().size() : 0;
        QTest::keyClicks(pane->testMailTextField(), address);
        QTest::mouseClick(pane->testMailButton(), Qt::LeftButton);
        if (!server.isEmpty()) {
            QVERIFY(!pane->testMailButton()->isEnabled());
            QVERIFY(OSBRulesPreferencesViewControllerTestAccess::testMailProgressIndicator(pane)->isVisible());
        }
        HX_TRY_VERIFY(!h.alerts.isEmpty(), 30000);
        QVERIFY(pane->testMailButton()->isEnabled());
        QVERIFY(!OSBRulesPreferencesViewControllerTestAccess::testMailProgressIndicator(pane)->isVisible());
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, message);
        QVERIFY2(h.alerts.first().informativeText.startsWith(text), qPrintable(h.alerts.first().informativeText));
        QCOMPARE(h.alerts.first().parent, pane);
        if (!m_sink)
            return;
        const QList<QJsonObject> mails = m_sink->mails().mid(mailsBefore);
        if (message != QLatin1String("Test mail has been sent successfully.")) {
            QVERIFY(mails.isEmpty());
            QCOMPARE(m_sink->logins().size(), loginsBefore); // the password never went out
            return;
        }
        QCOMPARE(mails.size(), 1);
        const QJsonObject mail = mails.first();
        QCOMPARE(mail.value(QStringLiteral("server")).toString(), server);
        QVERIFY(mail.value(QStringLiteral("tls")).toBool());
        QCOMPARE(mail.value(QStringLiteral("user")).toString(), QStringLiteral("alerts@example.test"));
        QCOMPARE(mail.value(QStringLiteral("password")).toString(), QStringLiteral("pw"));
        QCOMPARE(mail.value(QStringLiteral("to")).toArray().first().toString(), address);
        const QString data = mail.value(QStringLiteral("data")).toString();
        QVERIFY(data.contains(QStringLiteral("Subject: Halvexo Test Mail")));
        const QString body = QString::fromUtf8(
            QByteArray::fromBase64(data.mid(data.indexOf(QStringLiteral("\r\n\r\n")) + 4).toLatin1()));
        QVERIFY2(body.contains(QStringLiteral("<b>Port:</b>%1<br/>").arg(sinkPort)), qPrintable(body));
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): every pane in a light and a dark palette.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("HALVEXO_SCREENSHOT_DIR not set");
        d->rulesController();
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark = shotPalette(true);
        setMailAccount(QStringLiteral("smtp.example.test"), 465, true);
        addStandardRules(openRulesPane());
        const auto save = [&dir](QWidget *window, const QString &name, const char *suffix) {
            QTest::qWait(hx::test::waitMs(300));
            return window->grab().save(QStringLiteral("%1/%2-%3.png").arg(dir, name, QLatin1String(suffix)));
        };
        for (const auto &[palette, suffix] : { std::pair { light, "light" }, std::pair { dark, "dark" } }) {
            QApplication::setPalette(palette);
            for (int i = 0; i < HXPreferencesTabViewController::PaneCount; ++i) {
                openPane(i);
                QVERIFY(save(window(), QStringLiteral("pane%1").arg(i), suffix));
            }
            // The rule editor on a standard rule, one picture per action tab.
            auto *rules = openRulesPane();
            rules->rulesTableView()->selectRow(0);
            HXPreferencesRuleEditorViewController *editor
                = openEditor(rules, OSBRulesPreferencesViewControllerTestAccess::editButton(rules));
            QVERIFY(editor);
            for (const QString &type : HXPreferencesRuleEditorViewController::actionTypes()) {
                selectTab(editor, type);
                QVERIFY(save(editor->window(), QStringLiteral("rule-editor-") + type, suffix));
            }
            QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
            HX_TRY_VERIFY(!OSBRulesPreferencesViewControllerTestAccess::ruleEditor(rules), 5000);
            openPane(HXPreferencesTabViewController::Advanced);
            auto *advanced = window()->pane<HXAdvancedPreferencesViewController>();
            QTest::mouseClick(advanced->addButton(), Qt::LeftButton);
            QVERIFY(HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(advanced));
            QVERIFY(save(HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(advanced)->window(),
                QStringLiteral("add-service"), suffix));
            HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(advanced)->dismiss();
            HX_TRY_VERIFY(!HXAdvancedPreferencesViewControllerTestAccess::addServiceSheet(advanced), 5000);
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
