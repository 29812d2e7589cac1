#pragma once

#include "ui/scans/HXSheetViewController.h"

#include <QPointer>

class HXArrayController;
#include "model/entities/Network.h"
class QPushButton;
class QTableView;

// The assign sheet ("AssignScanToNetwork"): lists the custom scans not yet bound to the
// network and binds the selected ones to it. Nothing is saved here.
class HXAssignScanToNetworkViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXAssignScanToNetworkViewController(QWidget *parent = nullptr);

    Network *network() const { return m_network.data(); }
    void setNetwork(Network *network) { m_network = network; }
    HXArrayController *scansArrayController() const { return m_scans; }

    // Binds the selected scans to the network (then the sheet closes).
    void assignAndClose();

protected:
    void viewWillAppear() override;

private:
    friend struct HXAssignScanToNetworkViewControllerTestAccess;

    QPointer<Network> m_network;
    HXArrayController *m_scans = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_assignButton = nullptr;
};
