#pragma once

#include <QWidget>

class QButtonGroup;
class QToolButton;

// A row of segments (text and/or icon) with a tracking mode. Made in code it selects one
// segment at a time; SelectAny lets each segment toggle on its own; Momentary reports clicks
// without keeping a selection.
class HXSegmentedControl : public QWidget
{
    Q_OBJECT

public:
    enum class TrackingMode { SelectOne = 0, SelectAny = 1, Momentary = 2 };
    Q_ENUM(TrackingMode)

    explicit HXSegmentedControl(QWidget *parent = nullptr);

    void setLabel(const QString &label, int segment);
    void setIcon(const QIcon &icon, int segment);
    void setToolTip(const QString &toolTip, int segment);
    QToolButton *segment(int index) const { return m_segments.value(index); }

    // The selected segment (the first one with SelectAny), or -1.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    bool isSelected(int segment) const;
    void setSelected(bool selected, int segment);

Q_SIGNALS:
    // A click on a segment (after its selection changed).
    void segmentClicked(int segment);

private:
    friend struct HXSegmentedControlTestAccess;

    void applyTrackingMode();

    TrackingMode m_trackingMode = TrackingMode::SelectOne;
    QList<QToolButton *> m_segments;
    QButtonGroup *m_group = nullptr;
};
