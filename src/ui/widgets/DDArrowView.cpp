#include "DDArrowView.h"

#include "model/ImageResources.h"
#include "platform/Clock.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <array>

static void initResources()
{
    Q_INIT_RESOURCE(widgets);
}

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// The standard timing functions as cubic Bézier curves.
const QEasingCurve &linear()
{
    static const QEasingCurve c(QEasingCurve::Linear);
    return c;
}
const QEasingCurve &easeIn()
{
    static const QEasingCurve c = bezier(0.42, 0, 1, 1);
    return c;
}
const QEasingCurve &easeOut()
{
    static const QEasingCurve c = bezier(0, 0, 0.58, 1);
    return c;
}
const QEasingCurve &easeInEaseOut()
{
    static const QEasingCurve c = bezier(0.42, 0, 0.58, 1);
    return c;
}
const QEasingCurve &overshoot()
{
    static const QEasingCurve c = bezier(0.42, -0.3, 0.58, 1.3);
    return c;
}

template<size_t N>
double keyFrameValue(double fraction, const std::array<double, N> &times, const std::array<double, N> &values,
    const std::array<const QEasingCurve *, N - 1> &curves)
{
    if (fraction <= times.front())
        return values.front();
    for (size_t i = 0; i + 1 < N; ++i) {
        if (fraction <= times[i + 1]) {
            const double local = (fraction - times[i]) / (times[i + 1] - times[i]);
            return values[i] + (values[i + 1] - values[i]) * curves[i]->valueForProgress(local);
        }
    }
    return values.back();
}

} // namespace

DDArrowView::DDArrowView(QWidget *parent)
    : QWidget(parent)
{
    initResources();
    if (!parent) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("DDArrowView"));
    resize(73, 333);
    m_lastSize = size();
    m_arrowImage = hxImageNamed(QStringLiteral("arrow"));

    m_move = new QPropertyAnimation(this, "moveProgress", this);
    m_move->setStartValue(0.0);
    m_move->setEndValue(1.0);
    m_move->setDuration(durationMs);
    m_move->setEasingCurve(linear());
    connect(m_move, &QAbstractAnimation::finished, this, &DDArrowView::finishMove);
}

DDArrowView::~DDArrowView()
{
    if (m_beginShot)
        Clock::cancel(m_beginShot);
    if (m_marker)
        Clock::cancel(m_marker);
}

double DDArrowView::opacityAt(double fraction)
{
    return keyFrameValue<4>(fraction, { 0, 0.083, 0.833, 1 }, { 0, 1, 1, 0 }, { &easeIn(), &overshoot(), &easeOut() });
}

double DDArrowView::translationYAt(double fraction)
{
    return keyFrameValue<7>(fraction, { 0, 0.167, 0.333, 0.5, 0.667, 0.833, 1 }, { 0, 100, 0, 100, 0, 100, 0 },
        { &easeOut(), &easeInEaseOut(), &easeInEaseOut(), &easeInEaseOut(), &easeInEaseOut(), &easeInEaseOut() });
}

void DDArrowView::addMoveAnimation()
{
    addMoveAnimation(0, FillMode::Both, false, {});
}

void DDArrowView::addMoveAnimation(qint64 beginDelayMs, FillMode fillMode, bool removeOnCompletion, Completion completion)
{
    if (completion) {
        // A new marker replaces the one under the same key: its callback hears "not finished".
        dropMarker(false);
        m_marker = Clock::singleShot(durationMs, this, [this] { dropMarker(true); });
        m_completionBlocksByAnimation.insert(m_marker, std::move(completion));
    }

    // Replacing the running move.
    if (m_beginShot)
        Clock::cancel(m_beginShot);
    m_beginShot = 0;
    m_move->blockSignals(true);
    m_move->stop();
    m_move->blockSignals(false);

    m_fillMode = fillMode;
    m_removeOnCompletion = removeOnCompletion;
    m_progress = 0.0;
    if (beginDelayMs > 0) {
        m_phase = Phase::Waiting;
        m_beginShot = Clock::singleShot(beginDelayMs, this, [this] {
            m_beginShot = 0;
            startMove();
        });
        update();
    } else {
        startMove();
    }
}

void DDArrowView::startMove()
{
    m_phase = Phase::Running;
    m_move->start();
    update();
}

void DDArrowView::finishMove()
{
    m_phase = Phase::Done;
    m_progress = 1.0;
    update();
}

void DDArrowView::dropMarker(bool finished)
{
    if (!m_marker)
        return;
    const quint64 marker = m_marker;
    m_marker = 0;
    Clock::cancel(marker);
    const Completion completion = m_completionBlocksByAnimation.take(marker);
    if (completion)
        completion(finished);
}

void DDArrowView::setMoveProgress(double progress)
{
    m_progress = progress;
    update();
}

double DDArrowView::animatedValue(double (*at)(double), double rest) const
{
    switch (m_phase) {
    case Phase::None:
        return rest;
    case Phase::Waiting:
        return m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both ? at(0) : rest;
    case Phase::Running:
        return at(m_progress);
    case Phase::Done:
        return !m_removeOnCompletion && (m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both) ? at(1)
                                                                                                             : rest;
    }
    return rest;
}

double DDArrowView::arrowOpacity() const { return animatedValue(&DDArrowView::opacityAt, 1.0); }

double DDArrowView::arrowTranslationY() const { return animatedValue(&DDArrowView::translationYAt, 0.0); }

void DDArrowView::fitScalingLayer()
{
    const QSizeF canvas = scalingLayerSize();
    const float s = std::min(float(width()) / float(canvas.width()), float(height()) / float(canvas.height()));
    m_scale = s;
    m_scalingPosition = QPointF(width() * 0.5, height() * 0.5);
}

void DDArrowView::resizeEvent(QResizeEvent *event)
{
    // Only a change of size refits the canvas: the view starts unscaled.
    if (size() != m_lastSize) {
        m_lastSize = size();
        fitScalingLayer();
    }
    QWidget::resizeEvent(event);
}

void DDArrowView::paintEvent(QPaintEvent *)
{
    const double opacity = arrowOpacity();
    if (opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    const QSizeF canvas = scalingLayerSize();
    painter.translate(m_scalingPosition);
    painter.scale(m_scale, m_scale);
    painter.translate(-canvas.width() * 0.5, -canvas.height() * 0.5);
    painter.translate(0, arrowTranslationY());
    const QRectF bounds = arrowBounds();
    const qreal dpr = devicePixelRatioF() * m_scale;
    const QPixmap pixmap = m_arrowImage.pixmap(QSize(73, 222), std::max<qreal>(dpr, 1.0));
    painter.drawPixmap(bounds, pixmap, QRectF(pixmap.rect()));
}
