#pragma once

#include "platform/Clock.h"
#include "ui/widgets/DDArrowView.h"

#include <QPropertyAnimation>

// What tests read of DDArrowView that the application does not.
struct DDArrowViewTestAccess
{
    // Layers, by name.
    static QStringList layerNames(const DDArrowView *c)
    {
        return { QStringLiteral("__scaling__"), QStringLiteral("arrow") };
    }
    static int pendingCompletionCount(const DDArrowView *c) { return int(c->m_completionBlocksByAnimation.size()); }
    // The canvas fit: its scale and its centre in view coordinates.
    static double scalingLayerScale(const DDArrowView *c) { return c->m_scale; }
    static QPointF scalingLayerPosition(const DDArrowView *c) { return c->m_scalingPosition; }
    // The drive of the move (tests set its current time to look at a moment of it).
    static QPropertyAnimation *moveAnimation(const DDArrowView *c) { return c->m_move; }
    // Stops and removes the move; a pending callback runs with finished false.
    static void removeAllAnimations(DDArrowView *c)
    {
        if (c->m_beginShot)
            Clock::cancel(c->m_beginShot);
        c->m_beginShot = 0;
        c->m_move->blockSignals(true);
        c->m_move->stop();
        c->m_move->blockSignals(false);
        c->m_phase = DDArrowView::Phase::None;
        c->m_progress = 0.0;
        c->update();
        c->dropMarker(false);
    }
    // Animations, by name.
    static QStringList arrowAnimationKeys(const DDArrowView *c)
    {
        const bool present = c->m_phase == DDArrowView::Phase::Waiting || c->m_phase == DDArrowView::Phase::Running
            || (c->m_phase == DDArrowView::Phase::Done && !c->m_removeOnCompletion);
        if (!present)
            return {};
        return { QStringLiteral("move_Opacity"), QStringLiteral("move_ImageContents"),
            QStringLiteral("move_TranslationY") };
    }
    static QStringList viewAnimationKeys(const DDArrowView *c)
    {
        return c->m_marker ? QStringList { QStringLiteral("Move") } : QStringList();
    }
};
