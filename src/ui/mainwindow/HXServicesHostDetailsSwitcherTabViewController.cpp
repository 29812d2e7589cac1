#include "HXServicesHostDetailsSwitcherTabViewController.h"

#include "model/entities/Scan.h"
#include "ui/models/HXTreeController.h"

HXServicesHostDetailsSwitcherTabViewController::HXServicesHostDetailsSwitcherTabViewController(QWidget *parent)
    : HXTabViewController(parent)
{
    setObjectName(QStringLiteral("HXServicesHostDetailsSwitcherTabViewController"));
}

void HXServicesHostDetailsSwitcherTabViewController::viewWillAppear()
{
    disconnect(m_scansTreeControllerObserver);
    if (HXTreeController *tree = scansTreeController())
        m_scansTreeControllerObserver = connect(tree, &HXTreeController::selectionChanged, this,
            &HXServicesHostDetailsSwitcherTabViewController::selectTabForSelectedScan);
    selectTabForSelectedScan();
    HXTabViewController::viewWillAppear();
}

void HXServicesHostDetailsSwitcherTabViewController::viewDidDisappear()
{
    disconnect(m_scansTreeControllerObserver);
    HXTabViewController::viewDidDisappear();
}

void HXServicesHostDetailsSwitcherTabViewController::selectTabForSelectedScan()
{
    HXTreeController *tree = scansTreeController();
    auto *scan = tree ? qobject_cast<Scan *>(tree->selectedObject()) : nullptr;
    const std::optional<ScanType> kind = scan ? scan->type() : std::nullopt;
    if (!kind)
        return;
    if (*kind == ScanType::Services)
        setSelectedTabViewItemIndex(1);
    else if (selectedTabViewItemIndex() != 0)
        setSelectedTabViewItemIndex(0);
}
