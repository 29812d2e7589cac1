#include "HXElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <cmath>

HXElidedLabel::HXElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void HXElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateShownText();
    updateGeometry();
}

void HXElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    updateShownText();
}

int HXElidedLabel::roomAroundText() const
{
    const QMargins frame = contentsMargins();
    return frame.left() + frame.right() + 2 * margin() + std::max(indent(), 0);
}

QSize HXElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would elide the text it was measured for.
    const int text = m_text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    return QSize(text + roomAroundText(), QLabel::minimumSizeHint().height());
}

QSize HXElidedLabel::minimumSizeHint() const
{
    // Any width will do: the text is elided to it.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void HXElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void HXElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShownText();
}

void HXElidedLabel::updateShownText()
{
    const int room = width() - roomAroundText();
    const QString shown = fontMetrics().elidedText(m_text, m_elideMode, std::max(room, 0));
    QLabel::setText(shown);
    const QString tip = shown == m_text ? QString() : m_text;
    // Leave a tool tip that someone else set alone.
    if (toolTip() == m_ownToolTip)
        setToolTip(tip);
    m_ownToolTip = tip;
}
