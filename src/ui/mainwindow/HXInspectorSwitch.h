#pragma once

#include <QWidget>

class QToolButton;

// The toolbar's inspector chooser: three checkable buttons (properties, network tools,
// settings) of which at most one is checked; none while the inspector is collapsed.
class HXInspectorSwitch : public QWidget
{
    Q_OBJECT

public:
    explicit HXInspectorSwitch(QWidget *parent = nullptr);

    // -1: none.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    void deselectAllSegments() { setSelectedSegment(-1); }
    QToolButton *button(int segment) const;

Q_SIGNALS:
    // A segment was clicked; selectedSegment() is the clicked one.
    void segmentClicked(int segment);

private:
    QList<QToolButton *> m_buttons;
    int m_selected = -1;
};
