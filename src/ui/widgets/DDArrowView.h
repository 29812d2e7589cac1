#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QIcon>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPropertyAnimation;

// An arrow that fades in, bobs up and down three times and fades out again over six
// seconds, to point the user at something above it. Without a parent it is a small
// frameless, transparent window that takes no focus and lets clicks through.
//
// The arrow (73 × 222) lies in a 1136 × 768 "__scaling__" canvas; whenever the view is
// resized, the canvas is scaled to fit and centred. The animation is one QPropertyAnimation
// of moveProgress (0 → 1, linear, 6 s); the arrow's opacity and vertical offset follow it
// through key frames with their own timing curves.
class DDArrowView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double moveProgress READ moveProgress WRITE setMoveProgress)

public:
    // What the arrow shows outside the animation's active time: Removed shows the arrow
    // as it is at rest, Backwards the first key frame before the begin time, Forwards the
    // last one after the end, Both both.
    enum class FillMode { Removed, Forwards, Backwards, Both };
    Q_ENUM(FillMode)
    using Completion = std::function<void(bool finished)>;

    static constexpr int durationMs = 6000;

    explicit DDArrowView(QWidget *parent = nullptr);
    ~DDArrowView() override;

    // The move with begin delay 0, fill mode Both, kept after completion, no callback.
    void addMoveAnimation();
    // Adds the move, replacing a running one. It starts beginDelayMs from now; the completion
    // callback runs once, 6 s after this call, with finished false when the move is replaced
    // or removed first. Both delays go through the application clock.
    void addMoveAnimation(qint64 beginDelayMs, FillMode fillMode, bool removeOnCompletion, Completion completion);

    static QSizeF scalingLayerSize() { return { 1136, 768 }; }
    static QRectF arrowBounds() { return { 0, 0, 73, 222 }; }

    // The arrow as shown now.
    double arrowOpacity() const;
    double arrowTranslationY() const;

    double moveProgress() const { return m_progress; }
    void setMoveProgress(double progress);

    // The value of a curve in the current phase and fill mode; `rest` outside the animation.
    double animatedValue(double (*at)(double), double rest) const;
    // Key-frame values at a fraction of the move.
    static double opacityAt(double fraction);
    static double translationYAt(double fraction);

    QSize sizeHint() const override { return { 73, 333 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct DDArrowViewTestAccess;

    enum class Phase { None, Waiting, Running, Done };
    void fitScalingLayer();
    void startMove();
    void finishMove();
    void dropMarker(bool finished);

    Phase m_phase = Phase::None;
    FillMode m_fillMode = FillMode::Both;
    bool m_removeOnCompletion = false;
    double m_progress = 0.0;
    quint64 m_beginShot = 0;
    QPropertyAnimation *m_move = nullptr;
    // The completion marker: a clock shot due when the move's 6 s are over.
    quint64 m_marker = 0;
    QHash<quint64, Completion> m_completionBlocksByAnimation;
    double m_scale = 1.0;
    QPointF m_scalingPosition { 568, 384 };
    QSize m_lastSize;
    QIcon m_arrowImage; // loaded once: its pixmap cache serves every frame
};
