#include "HXInspectorViewController.h"

#include "HXPropertiesViewController.h"
#include "HXSettingsViewController.h"
#include "platform/UserDefaults.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/mainwindow/HXPaneFactory.h"
#include "ui/mainwindow/HXViewControllerManager.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kSelectedInspectorTab = QStringLiteral("selectedInspectorTab");

std::function<HXViewController *()> &networkToolsFactory()
{
    static std::function<HXViewController *()> factory;
    return factory;
}

} // namespace

HXInspectorViewController::HXInspectorViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXInspectorViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_inspectorTabView = new QStackedWidget(this);
    m_inspectorTabView->setObjectName(QStringLiteral("inspectorTabView"));
    layout->addWidget(m_inspectorTabView);
    m_children[0] = new HXPropertiesViewController(m_inspectorTabView);
    m_children[1] = networkToolsFactory() ? networkToolsFactory()() : new HXViewController(m_inspectorTabView);
    if (m_children[1]->objectName().isEmpty())
        m_children[1]->setObjectName(QStringLiteral("networkToolsPlaceholder"));
    m_children[2] = new HXSettingsViewController(m_inspectorTabView);
    for (HXViewController *child : m_children)
        m_inspectorTabView->addWidget(child);
    setMinimumWidth(240);
}

void HXInspectorViewController::setNetworkToolsFactory(std::function<HXViewController *()> factory)
{
    networkToolsFactory() = std::move(factory);
}

HXViewController *HXInspectorViewController::childViewController(int index) const
{
    return index >= 0 && index < PaneCount ? m_children[index] : nullptr;
}

void HXInspectorViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::InspectorViewController, this);
    // The panes work on the inspector's controllers and context.
    for (HXViewController *child : m_children) {
        child->setScansTreeController(scansTreeController());
        child->setHostsArrayController(hostsArrayController());
        child->setManagedObjectContext(managedObjectContext());
        child->loadViewIfNeeded();
    }
    if (UserDefaults *d = defaults())
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedInspectorTab)
                followSelectedTab();
        });
    followSelectedTab();
}

void HXInspectorViewController::followSelectedTab()
{
    const qint64 tab = defaults() ? defaults()->integerForKey(kSelectedInspectorTab) : 0;
    if (tab >= 0 && tab < PaneCount)
        m_inspectorTabView->setCurrentIndex(int(tab));
}

void installInspectorPanes()
{
    HXPaneFactory::setFactory(HXPane::Inspector, [] { return new HXInspectorViewController; });
    HXInspectorViewController::setNetworkToolsFactory([] { return new HXNetworkToolsViewController; });
}
