#include "AppHarness.h"
#include "AppTestAccess.h"
#include "Waits.h"
#include "app/HXReviewController.h"
#include "app/HXWelcomeController.h"
#include "app/HXWelcomeToolbarButton.h"
#include "model/entities/Scan.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

class tst_WelcomeWindow : public QObject
{
    Q_OBJECT

private:
    AppHarness h;

    HXWelcomeController *firstStart(bool networkAvailable)
    {
        AppDelegate *d = h.launch();
        HXWelcomeController *welcome = d->welcomeWindowController();
        HXWelcomeControllerTestAccess::setNetworkAvailability(welcome, [networkAvailable] { return networkAvailable; });
        return welcome;
    }
    int scanCount() { return h.delegate->managedObjectContext()->countForFetch(FetchRequest(Scan::entityName())); }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup() { h.end(); }

    void startWithoutNetwork()
    {
        HXWelcomeController *welcome = firstStart(false);
        QVERIFY(welcome->isVisible());
        QTest::mouseClick(HXWelcomeControllerTestAccess::startButton(welcome), Qt::LeftButton);
        QCOMPARE(h.alerts.size(), 1);
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.style, AlertRequest::Informational);
        QCOMPARE(alert.message, QStringLiteral("No active interface has been found."));
        QCOMPARE(alert.informativeText,
            QStringLiteral("Please verify that your network connection is working before using the scan function."));
        QCOMPARE(alert.parent, welcome); // a sheet of the welcome window
        QVERIFY(welcome->isVisible());
        QVERIFY(!h.delegate->hostMenuItem()->isEnabled());
        QCOMPARE(scanCount(), 0); // no set-up ran
    }

    void startWithNetwork()
    {
        HXWelcomeController *welcome = firstStart(true);
        QTest::mouseClick(HXWelcomeControllerTestAccess::startButton(welcome), Qt::LeftButton);
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(!welcome->isVisible());
        QVERIFY(h.delegate->mainWindow() && h.delegate->mainWindow()->isVisible());
        QVERIFY(h.delegate->hostMenuItem()->isEnabled());
        QCOMPARE(scanCount(), 6);
        // The scan of the current network follows 1.1 s later; this test stops short of it:
        // the command itself is tested in tst_HXScanCurrentNetwork.
        h.clock.advance(1000);
        QCOMPARE(scanCount(), 6);
    }

    void continueWithoutScan()
    {
        HXWelcomeController *welcome = firstStart(true);
        QTest::mouseClick(HXWelcomeControllerTestAccess::continueButton(welcome), Qt::LeftButton);
        QVERIFY(!welcome->isVisible());
        QVERIFY(h.delegate->mainWindow()->isVisible());
        QVERIFY(h.delegate->mainWindowIsVisible());
        QCOMPARE(scanCount(), 6);
        h.clock.advanceSeconds(5);
        QCOMPARE(scanCount(), 6); // no scan of the current network
        QCoreApplication::processEvents();
        QCOMPARE(h.quitCount, 0); // the window closed with its answer
    }

    // From the keyboard: Tab moves between the two buttons, Return and keypad Enter press the one
    // with the focus. Without a network the start button answers with its alert and the window
    // stays; the other button closes it and opens the main window.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("startPressed");
        QTest::newRow("Return, start") << 0 << int(Qt::Key_Return) << true;
        QTest::newRow("Return, continue") << 1 << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter, continue") << 1 << int(Qt::Key_Enter) << false;
        QTest::newRow("keypad Enter, back on start") << 2 << int(Qt::Key_Enter) << true;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(bool, startPressed);
        HXWelcomeController *welcome = firstStart(false);
        QVERIFY(QTest::qWaitForWindowActive(welcome));
        QCOMPARE(QApplication::focusWidget(), HXWelcomeControllerTestAccess::startButton(welcome));
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
            startPressed ? static_cast<QWidget *>(HXWelcomeControllerTestAccess::startButton(welcome))
                         : HXWelcomeControllerTestAccess::continueButton(welcome));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(h.alerts.size(), startPressed ? 1 : 0);
        QCOMPARE(welcome->isVisible(), startPressed);
        QCOMPARE(bool(h.delegate->mainWindow() && h.delegate->mainWindow()->isVisible()), !startPressed);
        QCOMPARE(scanCount(), startPressed ? 0 : 6);
    }

    // Escape and the close box leave the welcome window without an answer: nothing is set up,
    // and with nothing left on screen to go on from, the application quits, whichever button
    // has the focus and whether or not the desktop has a tray.
    void leavingTheWindowQuits_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("tray");
        QTest::newRow("Escape on the start button") << 0 << false << false;
        QTest::newRow("Escape on the other button") << 1 << false << false;
        QTest::newRow("close box") << 0 << true << false;
        QTest::newRow("close box, with a tray") << 0 << true << true;
    }
    void leavingTheWindowQuits()
    {
        QFETCH(int, tabs);
        QFETCH(bool, closeBox);
        QFETCH(bool, tray);
        AppDelegate::Options options;
        options.systemTrayAvailable = [tray] { return tray; };
        HXWelcomeController *welcome = h.launch(options)->welcomeWindowController();
        QVERIFY(QTest::qWaitForWindowActive(welcome));
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (closeBox)
            welcome->close();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!welcome->isVisible());
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        QVERIFY(h.delegate->isTerminating());
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(!h.delegate->mainWindow() || !h.delegate->mainWindow()->isVisible());
        QVERIFY(!h.delegate->hasVisibleStatusItem());
        QCOMPARE(scanCount(), 0);
    }

    // A reopen (a second start) or a file handed over while the welcome window waits brings
    // that window forward: the main window would have nothing to offer before the set-up.
    void reopenWhileWelcoming_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("reopen") << QStringList();
        QTest::newRow("a file") << QStringList { QStringLiteral("Office.halvexo") };
    }
    void reopenWhileWelcoming()
    {
        QFETCH(QStringList, files);
        HXWelcomeController *welcome = firstStart(true);
        QVERIFY(QTest::qWaitForWindowActive(welcome));
        auto *other = new QWidget;
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other));
        if (files.isEmpty())
            QVERIFY(h.delegate->applicationShouldHandleReopen(true));
        else
            h.delegate->applicationOpenFiles(files);
        QVERIFY(QTest::qWaitForWindowActive(welcome));
        other->close();
        QVERIFY(!h.delegate->mainWindow() || !h.delegate->mainWindow()->isVisible());
        QVERIFY(!h.delegate->hostMenuItem()->isEnabled());
        QCOMPARE(scanCount(), 0);
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(h.quitCount, 0);
    }

    void buttonColours()
    {
        HXWelcomeToolbarButton button(QStringLiteral(" "));
        button.resize(200, 40);
        const QPoint inside(10, 18);
        QCOMPARE(button.fillColor(), button.palette().color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(button.grab().toImage().pixelColor(inside), button.fillColor());
        button.setOverrideColor(QColor(0x20, 0xa0, 0x40));
        QCOMPARE(button.grab().toImage().pixelColor(inside), QColor(0x20, 0xa0, 0x40));
        // The plate leaves room for its shadow.
        QCOMPARE(HXWelcomeToolbarButton::plateRect(QRectF(0, 0, 200, 40)), QRectF(2, 0, 196, 37));
        const QImage image = button.grab().toImage();
        QVERIFY(image.pixelColor(0, 18) != QColor(0x20, 0xa0, 0x40));
        QVERIFY(image.pixelColor(100, 39) != QColor(0x20, 0xa0, 0x40));
    }

    void reviewPrompt()
    {
        AppDelegate *d = h.make();
        QStringList opened;
        HXReviewController review(d->defaults());
        HXReviewControllerTestAccess::setUrlOpener(&review, [&opened](const QString &url) {
            opened << url;
            return false;
        });
        HXReviewControllerTestAccess::setMailAvailability(&review, [] { return false; });
        review.show();
        // A build without the maker's addresses shows neither button.
        const auto buttonShown = [&review](const char *name) {
            return review.findChild<QPushButton *>(QLatin1String(name))->isVisibleTo(&review);
        };
        QVERIFY(!buttonShown("sendMailButton"));
        QVERIFY(!buttonShown("writeReviewButton"));
        review.setSupportAddress(QStringLiteral("support@halvexo.test"));
        review.setReviewPage(QUrl(QStringLiteral("https://halvexo.test/review")));
        QVERIFY(buttonShown("sendMailButton"));
        QVERIFY(buttonShown("writeReviewButton"));
        review.sendMail();
        QVERIFY(!review.isVisible());
        QVERIFY(opened.isEmpty());
        QVERIFY(d->defaults()->boolForKey(QStringLiteral("UserHasClickedReview")));

        d->defaults()->removeObject(QStringLiteral("UserHasClickedReview"));
        HXReviewControllerTestAccess::setMailAvailability(&review, [] { return true; });
        review.sendMail();
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first().startsWith(QStringLiteral("mailto:support@halvexo.test?subject=Halvexo")));

        review.writeReview();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last(), QStringLiteral("https://halvexo.test/review"));
        QVERIFY(h.log.contains(QStringLiteral("WARNING: #43JK4LO")));
        QVERIFY(d->defaults()->boolForKey(QStringLiteral("UserHasClickedReview")));
    }
};

QTEST_MAIN(tst_WelcomeWindow)
#include "tst_WelcomeWindow.moc"
