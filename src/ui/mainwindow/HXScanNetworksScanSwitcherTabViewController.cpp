#include "HXScanNetworksScanSwitcherTabViewController.h"

#include "model/entities/Scan.h"
#include "ui/models/HXTreeController.h"

HXScanNetworksScanSwitcherTabViewController::HXScanNetworksScanSwitcherTabViewController(QWidget *parent)
    : HXTabViewController(parent)
{
    setObjectName(QStringLiteral("HXScanNetworksScanSwitcherTabViewController"));
}

void HXScanNetworksScanSwitcherTabViewController::viewWillAppear()
{
    disconnect(m_scansTreeControllerObserver);
    if (HXTreeController *tree = scansTreeController()) {
        m_scansTreeControllerObserver = connect(tree, &HXTreeController::selectionChanged, this,
            &HXScanNetworksScanSwitcherTabViewController::selectTabForSelectedScan);
        selectTabForSelectedScan();
    }
    HXTabViewController::viewWillAppear();
}

void HXScanNetworksScanSwitcherTabViewController::viewDidDisappear()
{
    disconnect(m_scansTreeControllerObserver);
    HXTabViewController::viewDidDisappear();
}

void HXScanNetworksScanSwitcherTabViewController::selectTabForSelectedScan()
{
    HXTreeController *tree = scansTreeController();
    auto *scan = tree ? qobject_cast<Scan *>(tree->selectedObject()) : nullptr;
    const std::optional<ScanType> kind = scan ? scan->type() : std::nullopt;
    if (!kind)
        return;
    // The other panes switch after the selection has settled.
    if (*kind == ScanType::NetworksOverview)
        QMetaObject::invokeMethod(
            this, [this] { setSelectedTabViewItemIndex(1); }, Qt::QueuedConnection);
    else if (*kind == ScanType::BonjourBrowser)
        QMetaObject::invokeMethod(
            this, [this] { setSelectedTabViewItemIndex(2); }, Qt::QueuedConnection);
    else if (selectedTabViewItemIndex() != 0)
        setSelectedTabViewItemIndex(0);
}
