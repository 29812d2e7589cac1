#pragma once

#include "HXSplitViewController.h"

// The services overview over the hosts of its selected port; the services table's height
// survives in "ServicesTableViewHeight".
class HXServicesSplitViewController : public HXSplitViewController
{
    Q_OBJECT

public:
    explicit HXServicesSplitViewController(QWidget *parent = nullptr);

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;
};
