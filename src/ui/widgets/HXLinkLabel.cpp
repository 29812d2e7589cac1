#include "HXLinkLabel.h"

#include <QFocusEvent>

HXLinkLabel::HXLinkLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
}

void HXLinkLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    const bool forward = event->reason() == Qt::TabFocusReason;
    if ((!forward && event->reason() != Qt::BacktabFocusReason) || m_passing)
        return;
    // Guarded: a window with no other Tab stop would hand the focus straight back.
    m_passing = true;
    focusNextPrevChild(forward);
    m_passing = false;
}
