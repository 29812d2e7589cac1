#pragma once

#include <QPointer>
#include <QToolButton>

class UserDefaults;

// The host detail strip's button: while the user default "hostDetailsCollapsed" is false and
// its window is active, the pointer entering and leaving it is reported (the detail pane
// fades its favourites button in and out on these). Tracking follows the default when the
// pointer next enters.
class HXHostButton : public QToolButton
{
    Q_OBJECT

public:
    explicit HXHostButton(QWidget *parent = nullptr, UserDefaults *defaults = nullptr);

    // Whether pointer movements are reported now.
    bool isTracking() const;

Q_SIGNALS:
    void mouseEntered();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPointer<UserDefaults> m_defaults;
    bool m_entered = false;
};
