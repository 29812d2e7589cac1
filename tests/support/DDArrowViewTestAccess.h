#pragma once

#include "ui/widgets/DDArrowView.h"

// What tests read of DDArrowView that the application does not.
struct DDArrowViewTestAccess
{
    // Layers and animations, by name.
    // Layers, by name.
    static QStringList layerNames(const DDArrowView *c)
    {
        return { QStringLiteral("__scaling__"), QStringLiteral("arrow") };
    }
    static int pendingCompletionCount(const DDArrowView *c) { return int(c->m_completionBlocksByAnimation.size()); }
    // The canvas fit: its scale and its centre in view coordinates.
    // The canvas fit: its scale and its centre in view coordinates.
    static double scalingLayerScale(const DDArrowView *c) { return c->m_scale; }
    static QPointF scalingLayerPosition(const DDArrowView *c) { return c->m_scalingPosition; }
    // The drive of the move (tests set its current time to look at a moment of it).
    // The drive of the move (tests set its current time to look at a moment of it).
    static QPropertyAnimation *moveAnimation(const DDArrowView *c) { return c->m_move; }
};
