#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QPointer>

class HXArrayController;
class HXAssignScanToNetworkViewController;
class HXHelpViewController;
class QTableView;
class QToolButton;
class QPushButton;

// The networks overview: every known network (the active one first) and the scans bound to
// the selected network, which the user unbinds, binds through the assign sheet, reveals in
// the sidebar or refreshes.
class HXNetworksViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXNetworksViewController(QWidget *parent = nullptr);
    ~HXNetworksViewController() override;

    HXArrayController *networksArrayController() const { return m_networks; }
    HXArrayController *scansArrayController() const { return m_scans; }
    QPushButton *scanButton() const { return m_scanButton; }
    QPushButton *revealButton() const { return m_revealButton; }
    HXAssignScanToNetworkViewController *assignScanToNetworkViewController();

    // Segment 0 unbinds the selected scan from the selected network, segment 1 opens the
    // assign sheet.
    void addRemoveScan(int segment);
    void revealScan();
    void refreshScan();
    // Reloads the list of networks from the store.
    void reloadNetworks();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXNetworksViewControllerTestAccess;
    void updateControls();
    void showHelp();

    HXArrayController *m_networks = nullptr;
    HXArrayController *m_scans = nullptr;
    QTableView *m_networksTableView = nullptr;
    QTableView *m_scansTableView = nullptr;
    QToolButton *m_removeSegment = nullptr;
    QToolButton *m_addSegment = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QToolButton *m_helpButton = nullptr;
    QPointer<HXAssignScanToNetworkViewController> m_assign;
    QMetaObject::Connection m_contextConnection;
    QMetaObject::Connection m_selectionConnection;
};
