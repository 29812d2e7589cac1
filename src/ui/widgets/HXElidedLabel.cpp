#include "HXElidedLabel.h"

#include <QEvent>

HXElidedLabel::HXElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void HXElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateShownText();
}

void HXElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    updateShownText();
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
    const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    const QString shown = fontMetrics().elidedText(m_text, m_elideMode, std::max(room, 0));
    QLabel::setText(shown);
    const QString tip = shown == m_text ? QString() : m_text;
    // Leave a tool tip that someone else set alone.
    if (toolTip() == m_ownToolTip)
        setToolTip(tip);
    m_ownToolTip = tip;
}
