#include "HXSegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

HXSegmentedControl::HXSegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, &HXSegmentedControl::segmentClicked);
}

void HXSegmentedControl::applyTrackingMode()
{
    m_group->setExclusive(m_trackingMode == TrackingMode::SelectOne);
    for (QToolButton *b : std::as_const(m_segments)) {
        b->setCheckable(m_trackingMode != TrackingMode::Momentary);
        if (m_trackingMode == TrackingMode::Momentary)
            b->setChecked(false);
    }
}

void HXSegmentedControl::setLabel(const QString &label, int segment)
{
    if (QToolButton *b = m_segments.value(segment)) {
        b->setText(label);
        b->setToolButtonStyle(b->icon().isNull() ? Qt::ToolButtonTextOnly
                                                 : (label.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon));
    }
}

void HXSegmentedControl::setIcon(const QIcon &icon, int segment)
{
    if (QToolButton *b = m_segments.value(segment)) {
        b->setIcon(icon);
        setLabel(b->text(), segment);
    }
}

void HXSegmentedControl::setToolTip(const QString &toolTip, int segment)
{
    if (QToolButton *b = m_segments.value(segment))
        b->setToolTip(toolTip);
}

int HXSegmentedControl::selectedSegment() const
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments[i]->isChecked())
            return i;
    return -1;
}

void HXSegmentedControl::setSelectedSegment(int segment)
{
    if (m_trackingMode == TrackingMode::Momentary)
        return;
    if (segment < 0 || segment >= m_segments.size()) {
        const bool exclusive = m_group->exclusive();
        m_group->setExclusive(false);
        for (QToolButton *b : std::as_const(m_segments))
            b->setChecked(false);
        m_group->setExclusive(exclusive);
        return;
    }
    m_segments[segment]->setChecked(true);
}

bool HXSegmentedControl::isSelected(int segment) const
{
    QToolButton *b = m_segments.value(segment);
    return b && b->isChecked();
}

void HXSegmentedControl::setSelected(bool selected, int segment)
{
    QToolButton *b = m_segments.value(segment);
    if (!b || m_trackingMode == TrackingMode::Momentary)
        return;
    if (!selected && m_group->exclusive()) {
        m_group->setExclusive(false);
        b->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    b->setChecked(selected);
}
