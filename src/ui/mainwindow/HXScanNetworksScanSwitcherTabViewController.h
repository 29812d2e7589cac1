#pragma once

#include "HXTabViewController.h"

// The central area by the kind of the selected scan: tab 0 the scans area, 1 the networks
// overview, 2 the Bonjour browser.
class HXScanNetworksScanSwitcherTabViewController : public HXTabViewController
{
    Q_OBJECT

public:
    explicit HXScanNetworksScanSwitcherTabViewController(QWidget *parent = nullptr);
    void selectTabForSelectedScan();

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    QMetaObject::Connection m_scansTreeControllerObserver;
};
