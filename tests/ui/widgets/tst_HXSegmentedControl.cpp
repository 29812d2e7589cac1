#include "HXSegmentedControlTestAccess.h"
#include "ui/widgets/HXSegmentedControl.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using Mode = HXSegmentedControl::TrackingMode;

class tst_HXSegmentedControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tracking_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<bool>>("selected");
        QTest::newRow("select one") << Mode::SelectOne << QList<int> { 0, 2 } << QList<bool> { false, false, true };
        QTest::newRow("select one, same twice") << Mode::SelectOne << QList<int> { 1, 1 }
                                                << QList<bool> { false, true, false };
        QTest::newRow("select any") << Mode::SelectAny << QList<int> { 0, 2 } << QList<bool> { true, false, true };
        QTest::newRow("select any, toggled off") << Mode::SelectAny << QList<int> { 0, 0 }
                                                 << QList<bool> { false, false, false };
        QTest::newRow("momentary") << Mode::Momentary << QList<int> { 0, 1 } << QList<bool> { false, false, false };
    }
    void tracking()
    {
        QFETCH(Mode, mode);
        QFETCH(QList<int>, clicks);
        QFETCH(QList<bool>, selected);
        HXSegmentedControl control;
        QCOMPARE(HXSegmentedControlTestAccess::trackingMode(&control), Mode::SelectOne); // made in code
        HXSegmentedControlTestAccess::setTrackingMode(&control, mode);
        HXSegmentedControlTestAccess::setSegmentCount(&control, 3);
        for (int i = 0; i < 3; ++i)
            control.setLabel(QStringLiteral("S%1").arg(i), i);
        QSignalSpy clicked(&control, &HXSegmentedControl::segmentClicked);
        for (int i : clicks)
            QTest::mouseClick(control.segment(i), Qt::LeftButton);
        QCOMPARE(clicked.count(), clicks.size());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(control.isSelected(i), selected[i]);
    }

    void programmaticSelection()
    {
        HXSegmentedControl control;
        HXSegmentedControlTestAccess::setSegmentCount(&control, 3);
        control.setSelectedSegment(1);
        QCOMPARE(control.selectedSegment(), 1);
        control.setSelectedSegment(-1);
        QCOMPARE(control.selectedSegment(), -1);
        control.setSelected(true, 2);
        control.setSelected(false, 2);
        QCOMPARE(control.selectedSegment(), -1);
        HXSegmentedControlTestAccess::setSegmentCount(&control, 2);
        QCOMPARE(HXSegmentedControlTestAccess::segmentCount(&control), 2);
    }
};

QTEST_MAIN(tst_HXSegmentedControl)
#include "tst_HXSegmentedControl.moc"
