#pragma once

#include "ui/sidebar/HXScanTableCellView.h"

#include <QVariantAnimation>

// What tests read of HXScanTableCellView that the application does not.
struct HXScanTableCellViewTestAccess
{
    static Scan *hoveredScan(const HXScanTableCellView *c) { return c->m_hovered; }
    static bool isFading(const HXScanTableCellView *c, const Scan *scan)
    {
        const QPointer<QVariantAnimation> animation = c->m_states.value(scan).animation;
        return animation && animation->state() == QAbstractAnimation::Running;
    }
};
