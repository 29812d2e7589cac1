#include "DDArrowViewTestAccess.h"
#include "FakeClock.h"
#include "ui/widgets/DDArrowView.h"

#include <QPropertyAnimation>
#include <QTest>

using Fill = DDArrowView::FillMode;

class tst_DDArrowView : public QObject
{
    Q_OBJECT

    static void at(DDArrowView &view, int ms) { DDArrowViewTestAccess::moveAnimation(&view)->setCurrentTime(ms); }

private Q_SLOTS:
    void creation()
    {
        DDArrowView view;
        QCOMPARE(view.size(), QSize(73, 333));
        QCOMPARE(DDArrowViewTestAccess::layerNames(&view), (QStringList { "__scaling__", "arrow" }));
        QVERIFY(view.isWindow());
        QVERIFY(view.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(view.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(DDArrowViewTestAccess::scalingLayerScale(&view), 1.0);
        QCOMPARE(DDArrowViewTestAccess::scalingLayerPosition(&view), QPointF(568, 384));
        QVERIFY(DDArrowViewTestAccess::arrowAnimationKeys(&view).isEmpty());
        QVERIFY(DDArrowViewTestAccess::viewAnimationKeys(&view).isEmpty());
        // At rest the arrow shows, at the top of the view.
        QCOMPARE(view.arrowOpacity(), 1.0);
    }

    void fitsTheCanvasOnResize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("half") << QSize(568, 384) << 0.5;
        QTest::newRow("limited by height") << QSize(2000, 384) << 0.5;
        QTest::newRow("limited by width") << QSize(284, 1000) << 0.25;
    }
    void fitsTheCanvasOnResize()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        DDArrowView view;
        view.show();
        view.resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(DDArrowViewTestAccess::scalingLayerScale(&view), scale);
        QCOMPARE(DDArrowViewTestAccess::scalingLayerPosition(&view), QPointF(size.width() / 2.0, size.height() / 2.0));
    }

    void keyFramesOverTheSixSeconds_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("translation");
        QTest::newRow("start") << 0 << 0.0 << 0.0;
        QTest::newRow("faded in") << 500 << 1.0 << -1.0;
        QTest::newRow("first low point") << 1002 << 1.0 << 100.0;
        QTest::newRow("back up") << 1998 << 1.0 << 0.0;
        QTest::newRow("middle") << 3000 << 1.0 << 100.0;
        QTest::newRow("before fade out") << 4998 << 1.0 << 100.0;
    }
    void keyFramesOverTheSixSeconds()
    {
        QFETCH(int, ms);
        QFETCH(double, opacity);
        QFETCH(double, translation);
        DDArrowView view;
        view.addMoveAnimation();
        QCOMPARE(DDArrowViewTestAccess::arrowAnimationKeys(&view),
            (QStringList { "move_Opacity", "move_ImageContents", "move_TranslationY" }));
        QVERIFY(DDArrowViewTestAccess::viewAnimationKeys(&view).isEmpty()); // no marker without a callback
        at(view, ms);
        QVERIFY2(qAbs(view.arrowOpacity() - opacity) < 0.01, qPrintable(QString::number(view.arrowOpacity())));
        if (translation >= 0)
            QVERIFY2(qAbs(view.arrowTranslationY() - translation) < 0.5,
                qPrintable(QString::number(view.arrowTranslationY())));
    }

    void fadesBetweenKeyFrames()
    {
        DDArrowView view;
        view.addMoveAnimation();
        at(view, 250);
        QVERIFY(view.arrowOpacity() > 0.0 && view.arrowOpacity() < 1.0);
        at(view, 5500);
        QVERIFY(view.arrowOpacity() > 0.0 && view.arrowOpacity() < 1.0);
    }

    // After the six seconds: what the fill mode and removal leave on screen.
    void afterTheEnd_data()
    {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("keys");
        QTest::newRow("both, kept") << Fill::Both << false << 0.0 << 3;
        QTest::newRow("forwards, kept") << Fill::Forwards << false << 0.0 << 3;
        QTest::newRow("backwards, kept") << Fill::Backwards << false << 1.0 << 3;
        QTest::newRow("both, removed") << Fill::Both << true << 1.0 << 0;
    }
    void afterTheEnd()
    {
        QFETCH(Fill, fill);
        QFETCH(bool, remove);
        QFETCH(double, opacity);
        QFETCH(int, keys);
        DDArrowView view;
        view.addMoveAnimation(0, fill, remove, {});
        at(view, DDArrowView::durationMs);
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->state(), QAbstractAnimation::Stopped);
        QCOMPARE(view.arrowOpacity(), opacity);
        QCOMPARE(view.arrowTranslationY(), 0.0);
        QCOMPARE(DDArrowViewTestAccess::arrowAnimationKeys(&view).size(), keys);
    }

    void beginDelayGoesThroughTheClock_data()
    {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<double>("waitingOpacity");
        QTest::newRow("backwards shows the first frame") << Fill::Backwards << 0.0;
        QTest::newRow("both shows the first frame") << Fill::Both << 0.0;
        QTest::newRow("forwards shows the arrow at rest") << Fill::Forwards << 1.0;
    }
    void beginDelayGoesThroughTheClock()
    {
        QFETCH(Fill, fill);
        QFETCH(double, waitingOpacity);
        FakeClock clock;
        DDArrowView view;
        view.addMoveAnimation(1000, fill, false, {});
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->state(), QAbstractAnimation::Stopped);
        QCOMPARE(view.arrowOpacity(), waitingOpacity);
        clock.advance(999);
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->state(), QAbstractAnimation::Stopped);
        clock.advance(1);
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->state(), QAbstractAnimation::Running);
        QCOMPARE(view.arrowOpacity(), 0.0);
    }

    void completionRunsOnceWhenTheMarkerStops()
    {
        FakeClock clock;
        DDArrowView view;
        QList<bool> calls;
        view.addMoveAnimation(0, Fill::Both, false, [&](bool finished) { calls << finished; });
        QCOMPARE(DDArrowViewTestAccess::viewAnimationKeys(&view), QStringList { "Move" });
        QCOMPARE(DDArrowViewTestAccess::pendingCompletionCount(&view), 1);
        clock.advance(5999);
        QVERIFY(calls.isEmpty());
        clock.advance(1);
        QCOMPARE(calls, QList<bool> { true });
        QCOMPARE(DDArrowViewTestAccess::pendingCompletionCount(&view), 0);
        QVERIFY(DDArrowViewTestAccess::viewAnimationKeys(&view).isEmpty());
        clock.advance(60000);
        QCOMPARE(calls.size(), 1);
    }

    void replacingOrRemovingReportsUnfinished()
    {
        FakeClock clock;
        DDArrowView view;
        QStringList calls;
        view.addMoveAnimation(0, Fill::Both, false, [&](bool f) { calls << QStringLiteral("first %1").arg(f); });
        clock.advance(2000);
        at(view, 2000);
        view.addMoveAnimation(0, Fill::Both, false, [&](bool f) { calls << QStringLiteral("second %1").arg(f); });
        QCOMPARE(calls, QStringList { "first 0" });
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->currentTime(), 0); // the move starts over
        QCOMPARE(DDArrowViewTestAccess::pendingCompletionCount(&view), 1);

        DDArrowViewTestAccess::removeAllAnimations(&view);
        QCOMPARE(calls, (QStringList { "first 0", "second 0" }));
        QCOMPARE(DDArrowViewTestAccess::moveAnimation(&view)->state(), QAbstractAnimation::Stopped);
        QVERIFY(DDArrowViewTestAccess::arrowAnimationKeys(&view).isEmpty());
        clock.advance(10000);
        QCOMPARE(calls.size(), 2);
    }

    void drawsTheArrow()
    {
        DDArrowView view;
        const QImage shot = view.grab().toImage();
        // The arrow's shaft, in its blue, in the middle of the arrow's lower part.
        const QColor shaft = shot.pixelColor(36, 150);
        QVERIFY2(shaft.blue() > 150 && shaft.red() < 100, qPrintable(shaft.name()));
        // Nothing below the arrow at rest.
        QCOMPARE(shot.pixelColor(36, 300).alpha(), 0);
    }
};

QTEST_MAIN(tst_DDArrowView)
#include "tst_DDArrowView.moc"
