#pragma once

#include "ui/mainwindow/HXViewController.h"

class QComboBox;

// The host-naming pane: the first and second sources of a host's automatic name
// ("FirstServiceForName", "SecondServiceForName"), kept on different sources.
class HXHostPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXHostPreferencesViewController(QWidget *parent = nullptr);

    QComboBox *firstServicePopUpButton() const { return m_first; }
    QComboBox *secondServicePopUpButton() const { return m_second; }
    void changedServiceNamePriority(QComboBox *sender);

protected:
    void viewDidLoad() override;

private:
    void showStoredSources();

    QComboBox *m_first = nullptr;
    QComboBox *m_second = nullptr;
};
