#include "HXScansSplitViewController.h"

#include "HXInspectorSwitch.h"
#include "HXMainWindowController.h"
#include "HXViewControllerManager.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "platform/UserDefaults.h"

namespace {
const QString kSelectedInspectorTab = QStringLiteral("selectedInspectorTab");
const QString kInspectorWidth = QStringLiteral("InspectorWidth");
} // namespace

HXScansSplitViewController::HXScansSplitViewController(QWidget *parent)
    : HXSplitViewController(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("HXScansSplitViewController"));
}

HXScansSplitViewController::~HXScansSplitViewController()
{
    disconnect(m_defaultsConnection);
}

HXInspectorSwitch *HXScansSplitViewController::inspectorSegmentedControl()
{
    if (!m_controlTaken) {
        m_controlTaken = true;
        if (HXMainWindowController *controller
            = HXViewControllerManager::sharedInstance()->existingMainWindowController())
            m_inspectorSegmentedControl = controller->inspectorSegmentedControl();
    }
    return m_inspectorSegmentedControl;
}

void HXScansSplitViewController::insertSplitViewItem(HXSplitViewItem *item, int index)
{
    if (index == 1) {
        const QVariant width = defaults()->objectForKey(kInspectorWidth);
        item->setPreferredThickness(width.isValid() && width.toInt() > 0 ? width.toInt() : 280);
    }
    HXSplitViewController::insertSplitViewItem(item, index);
    if (index != 1)
        return;
    m_inspectorSplitViewItem = item;
    const int tab = int(defaults()->integerForKey(kSelectedInspectorTab));
    item->setCollapsed(tab < 0);
    if (tab >= 0)
        m_previouslySelectedInspectorSegment = tab;
    connect(item, &HXSplitViewItem::collapsedChanged, this, &HXScansSplitViewController::inspectorCollapsedChanged);
    m_defaultsConnection = connect(defaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kSelectedInspectorTab && !m_mutingTab)
            selectedInspectorTabChanged();
    });
    observersHaveBeenAdded = true;
}

void HXScansSplitViewController::selectedInspectorTabChanged()
{
    HXInspectorSwitch *control = inspectorSegmentedControl();
    if (!m_inspectorSplitViewItem || !control)
        return;
    const int tab = int(defaults()->integerForKey(kSelectedInspectorTab));
    if (ApplicationServices *delegate = appDelegate())
        delegate->updateInspectorToggleTitles(tab);
    m_mutingCollapsed = true;
    if (tab == -1) {
        control->deselectAllSegments();
        m_inspectorSplitViewItem->setCollapsedAnimated(true);
    } else {
        // The tab shown last comes back when the inspector is dragged open again.
        m_previouslySelectedInspectorSegment = tab;
        control->setSelectedSegment(tab);
        if (m_inspectorSplitViewItem->isCollapsed())
            m_inspectorSplitViewItem->setCollapsedAnimated(false);
    }
    m_mutingCollapsed = false;
}

void HXScansSplitViewController::inspectorCollapsedChanged(bool collapsed)
{
    if (m_mutingCollapsed)
        return;
    m_mutingTab = true;
    HXInspectorSwitch *control = inspectorSegmentedControl();
    if (collapsed) {
        m_previouslySelectedInspectorSegment = int(defaults()->integerForKey(kSelectedInspectorTab));
        defaults()->setInteger(-1, kSelectedInspectorTab);
        if (control)
            control->deselectAllSegments();
    } else {
        defaults()->setInteger(m_previouslySelectedInspectorSegment, kSelectedInspectorTab);
        if (control)
            control->setSelectedSegment(m_previouslySelectedInspectorSegment);
    }
    m_mutingTab = false;
}

void HXScansSplitViewController::splitViewDidResizeSubviews()
{
    if (!m_inspectorSplitViewItem || m_inspectorSplitViewItem->isCollapsed() || !isVisible())
        return;
    const int width = thicknessOfItem(m_inspectorSplitViewItem);
    if (width > 0 && width != defaults()->objectForKey(kInspectorWidth).toInt())
        defaults()->setInteger(width, kInspectorWidth);
}
