#include "ui/widgets/HXProgressIndicatorView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class tst_HXProgressIndicatorView : public QObject
{
    Q_OBJECT

    static QPalette palette(bool dark)
    {
        QPalette p;
        p.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(245, 245, 245));
        p.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
        return p;
    }
    // Whether a point (in a 41 × 41 view) is painted in the indicator's colour.
    // An edge pixel, partly covered by antialiasing, gets a looser tolerance.
    static bool filled(const QImage &shot, QPoint at, const QColor &color, int tolerance = 40)
    {
        const QColor c = shot.pixelColor(at);
        return qAbs(c.red() - color.red()) < tolerance && qAbs(c.green() - color.green()) < tolerance
            && qAbs(c.blue() - color.blue()) < tolerance;
    }

private Q_SLOTS:
    // The pie fills clockwise from twelve o'clock; the points are inside the ring.
    void pie_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QList<bool>>("expected"); // upper right, lower right, lower left, upper left
        for (bool dark : { false, true }) {
            const char *p = dark ? "dark" : "light";
            QTest::addRow("0 %s", p) << 0.0 << dark << QList<bool> { false, false, false, false };
            QTest::addRow("0.25 %s", p) << 0.25 << dark << QList<bool> { true, false, false, false };
            QTest::addRow("0.5 %s", p) << 0.5 << dark << QList<bool> { true, true, false, false };
            QTest::addRow("0.75 %s", p) << 0.75 << dark << QList<bool> { true, true, true, false };
            QTest::addRow("1 %s", p) << 1.0 << dark << QList<bool> { true, true, true, true };
        }
    }
    void pie()
    {
        QFETCH(double, fraction);
        QFETCH(bool, dark);
        QFETCH(QList<bool>, expected);
        HXProgressIndicatorView view;
        view.setPalette(palette(dark));
        view.resize(41, 41);
        view.setPercentValue(fraction);
        QCOMPARE(view.color(), dark ? QColor(Qt::white) : QColor(20, 20, 20));
        const QImage shot = view.grab().toImage();
        const QList<QPoint> points { { 28, 12 }, { 28, 28 }, { 12, 28 }, { 12, 12 } };
        for (int i = 0; i < 4; ++i)
            QVERIFY2(filled(shot, points[i], view.color()) == expected[i], qPrintable(QString::number(i)));
        // The ring is always there: its top point, one pixel inside the bounds.
        QVERIFY2(filled(shot, { 20, 1 }, view.color(), 100), qPrintable(shot.pixelColor(20, 1).name()));
    }

    void colourFollowsThePalette()
    {
        HXProgressIndicatorView view;
        view.setPalette(palette(false));
        QCOMPARE(view.color(), QColor(20, 20, 20));
        view.setPalette(palette(true));
        QCOMPARE(view.color(), QColor(Qt::white));
    }

    void valueChangesRedraw()
    {
        HXProgressIndicatorView view;
        view.setPalette(palette(false));
        view.resize(41, 41);
        QSignalSpy changed(&view, &HXProgressIndicatorView::percentValueChanged);
        view.setPercentValue(0.5);
        view.setPercentValue(0.5);
        QCOMPARE(changed.count(), 1);
        QVERIFY(filled(view.grab().toImage(), { 28, 28 }, view.color()));
        view.setPercentValue(0.25);
        QVERIFY(!filled(view.grab().toImage(), { 28, 28 }, view.color()));
    }

    void childSuppressesThePie()
    {
        HXProgressIndicatorView view;
        view.setPalette(palette(false));
        view.resize(41, 41);
        view.setPercentValue(1.0);
        auto *child = new QWidget(&view);
        child->setGeometry(0, 0, 1, 1);
        const QImage shot = view.grab().toImage();
        QVERIFY(!filled(shot, { 28, 28 }, view.color()));
        QVERIFY(!filled(shot, { 20, 1 }, view.color(), 100));
    }
};

QTEST_MAIN(tst_HXProgressIndicatorView)
#include "tst_HXProgressIndicatorView.moc"
