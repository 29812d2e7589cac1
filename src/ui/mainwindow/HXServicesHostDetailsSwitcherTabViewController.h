#pragma once

#include "HXTabViewController.h"

// Inside the scans area: tab 0 the host list and details, 1 the services overview (while
// the Services scan is selected).
class HXServicesHostDetailsSwitcherTabViewController : public HXTabViewController
{
    Q_OBJECT

public:
    explicit HXServicesHostDetailsSwitcherTabViewController(QWidget *parent = nullptr);
    void selectTabForSelectedScan();

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    QMetaObject::Connection m_scansTreeControllerObserver;
};
