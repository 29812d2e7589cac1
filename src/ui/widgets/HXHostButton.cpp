#include "HXHostButton.h"

#include "platform/UserDefaults.h"

HXHostButton::HXHostButton(QWidget *parent, UserDefaults *defaults)
    : QToolButton(parent)
    , m_defaults(defaults ? defaults : UserDefaults::standard())
{
    setAttribute(Qt::WA_Hover);
}

bool HXHostButton::isTracking() const
{
    return m_defaults && !m_defaults->boolForKey(QStringLiteral("hostDetailsCollapsed"));
}

void HXHostButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    if (isTracking() && isActiveWindow()) {
        m_entered = true;
        Q_EMIT mouseEntered();
    }
}

void HXHostButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    // An exit always follows a reported entry, so the favourites button never stays shown.
    if (m_entered) {
        m_entered = false;
        Q_EMIT mouseExited();
    }
}
