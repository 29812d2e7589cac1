#include "HXViewController.h"

#include "ApplicationServices.h"
#include "model/InterfaceInfoProvider.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QShowEvent>

HXViewController::HXViewController(QWidget *parent)
    : QWidget(parent)
{
}

HXViewController::~HXViewController() = default;

ApplicationServices *HXViewController::appDelegate() const
{
    return ApplicationServices::shared();
}

UserDefaults *HXViewController::defaults() const
{
    return UserDefaults::standard();
}

HXTreeController *HXViewController::scansTreeController() const
{
    if (!m_scansTreeController && appDelegate())
        m_scansTreeController = appDelegate()->scansTreeController();
    return m_scansTreeController;
}

HXArrayController *HXViewController::hostsArrayController() const
{
    if (!m_hostsArrayController && appDelegate())
        m_hostsArrayController = appDelegate()->hostsArrayController();
    return m_hostsArrayController;
}

DDNetworkInterfaceInfo *HXViewController::interfaceInfo() const
{
    if (!m_interfaceInfo)
        m_interfaceInfo = InterfaceInfoProvider::interfaceInfo();
    return m_interfaceInfo;
}

ManagedObjectContext *HXViewController::managedObjectContext() const
{
    if (!m_managedObjectContext && appDelegate())
        m_managedObjectContext = appDelegate()->managedObjectContext();
    return m_managedObjectContext;
}

void HXViewController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    viewDidLoad();
}

void HXViewController::selectScan(Scan *scan)
{
    if (HXTreeController *tree = scansTreeController())
        tree->selectScan(scan);
}

void HXViewController::viewDidAppear()
{
    m_viewIsVisable = true;
}

void HXViewController::viewDidDisappear()
{
    m_viewIsVisable = false;
}

void HXViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_appeared)
        return;
    loadViewIfNeeded();
    m_appeared = true;
    viewWillAppear();
    viewDidAppear();
}

void HXViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_appeared)
        return;
    m_appeared = false;
    viewWillDisappear();
    viewDidDisappear();
}

void HXViewController::setScansTreeController(HXTreeController *controller)
{
    m_scansTreeController = controller;
}

void HXViewController::setHostsArrayController(HXArrayController *controller)
{
    m_hostsArrayController = controller;
}

void HXViewController::setManagedObjectContext(ManagedObjectContext *context)
{
    m_managedObjectContext = context;
}
