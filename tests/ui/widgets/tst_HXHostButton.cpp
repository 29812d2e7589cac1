#include "TestEnvironment.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/HXHostButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

class tst_HXHostButton : public QObject
{
    Q_OBJECT

    TestEnvironment env;

private Q_SLOTS:
    void tracksUnlessCollapsed_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("shown") << false;
        QTest::newRow("collapsed") << true;
    }
    void tracksUnlessCollapsed()
    {
        QFETCH(bool, collapsed);
        UserDefaults defaults(env.configHome() + QStringLiteral("/button.conf"));
        defaults.setBool(collapsed, QStringLiteral("hostDetailsCollapsed"));
        QWidget window;
        auto *button = new HXHostButton(&window, &defaults);
        button->setGeometry(10, 10, 40, 40);
        window.resize(100, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(button->isTracking(), !collapsed);

        QSignalSpy entered(button, &HXHostButton::mouseEntered);
        QSignalSpy exited(button, &HXHostButton::mouseExited);
        QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QCOMPARE(entered.count(), collapsed ? 0 : 1);
        QCOMPARE(exited.count(), collapsed ? 0 : 1);

        // Collapsing while the pointer is inside still reports the exit.
        defaults.setBool(false, QStringLiteral("hostDetailsCollapsed"));
        QApplication::sendEvent(button, &enter);
        defaults.setBool(true, QStringLiteral("hostDetailsCollapsed"));
        QApplication::sendEvent(button, &leave);
        QCOMPARE(entered.count(), collapsed ? 1 : 2);
        QCOMPARE(exited.count(), entered.count());
    }
};

QTEST_MAIN(tst_HXHostButton)
#include "tst_HXHostButton.moc"
