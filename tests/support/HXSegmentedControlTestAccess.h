#pragma once

#include "ui/widgets/HXSegmentedControl.h"

#include <QButtonGroup>
#include <QLayout>
#include <QToolButton>

// What tests read of HXSegmentedControl that the application does not.
struct HXSegmentedControlTestAccess
{
    static HXSegmentedControl::TrackingMode trackingMode(const HXSegmentedControl *c) { return c->m_trackingMode; }
    static int segmentCount(const HXSegmentedControl *c) { return int(c->m_segments.size()); }
    static void setTrackingMode(HXSegmentedControl *c, HXSegmentedControl::TrackingMode mode)
    {
        c->m_trackingMode = mode;
        c->applyTrackingMode();
    }
    static void setSegmentCount(HXSegmentedControl *c, int count)
    {
        while (c->m_segments.size() > count) {
            QToolButton *b = c->m_segments.takeLast();
            c->m_group->removeButton(b);
            delete b;
        }
        while (c->m_segments.size() < count) {
            auto *b = new QToolButton(c);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setAutoRaise(false);
            c->m_group->addButton(b, int(c->m_segments.size()));
            c->layout()->addWidget(b);
            c->m_segments << b;
        }
        c->applyTrackingMode();
    }
};
