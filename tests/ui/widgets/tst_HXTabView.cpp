#include "ui/widgets/HXTabView.h"

#include <QLabel>
#include <QTabBar>
#include <QTest>

class tst_HXTabView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The area behind pages and tabs takes the background colour; the tabs still show.
    void fillsItsAreaWithTheBackground_data()
    {
        QTest::addColumn<QColor>("set");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("palette base") << QColor() << QColor(250, 250, 250);
        QTest::newRow("own colour") << QColor(200, 30, 30) << QColor(200, 30, 30);
    }
    void fillsItsAreaWithTheBackground()
    {
        QFETCH(QColor, set);
        QFETCH(QColor, expected);
        HXTabView tabs;
        QPalette p = tabs.palette();
        p.setColor(QPalette::Base, QColor(250, 250, 250));
        tabs.setPalette(p);
        tabs.setBackgroundColor(set);
        QCOMPARE(tabs.backgroundColor(), expected);
        auto *page = new QWidget;
        tabs.addTab(page, QStringLiteral("General"));
        tabs.resize(300, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        const QImage shot = tabs.grab().toImage();
        // Just outside the page, where the tab widget would draw its frame.
        const QRect pane(page->mapTo(&tabs, QPoint(0, 0)), page->size());
        QCOMPARE(shot.pixelColor(pane.left() - 1, pane.center().y()).rgb(), expected.rgb());
        QCOMPARE(shot.pixelColor(pane.right() + 1, pane.center().y()).rgb(), expected.rgb());
        QVERIFY(tabs.tabBar()->isVisibleTo(&tabs));
    }
};

QTEST_MAIN(tst_HXTabView)
#include "tst_HXTabView.moc"
