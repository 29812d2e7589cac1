#pragma once

#include "ui/mainwindow/HXViewController.h"

// The rules pane: the rule list and the mail account of rule e-mails.
class OSBRulesPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit OSBRulesPreferencesViewController(QWidget *parent = nullptr);
};
