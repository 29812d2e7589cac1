#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QList>
#include <QPair>

class QToolButton;

// The notifications pane: which host changes are announced, and a help popup on the four
// host states.
class HXNotificationPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXNotificationPreferencesViewController(QWidget *parent = nullptr);

    // (header, paragraph) of the status help, in order.
    static QList<QPair<QString, QString>> statusHelpEntries();
    // Shows the status help below the help button; returns the popup.
    QWidget *showStatusHelp();

protected:
    void viewDidLoad() override;

private:
    QToolButton *m_helpButton = nullptr;
};
