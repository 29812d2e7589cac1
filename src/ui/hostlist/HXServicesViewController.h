#pragma once

#include "ui/mainwindow/HXViewController.h"

class HXArrayController;
class Port;
class QTableView;

// The services overview: the known TCP ports by ascending number with the application that
// opens the service, the number of hosts on which the port is open and the service's
// comment. Selecting a port puts its hosts into the hosts controller (the host list below
// shows them) and makes that number the Services scan's host total.
class HXServicesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXServicesViewController(QWidget *parent = nullptr);
    ~HXServicesViewController() override;

    HXArrayController *servicesArrayController() const { return m_servicesArrayController; }
    QTableView *servicesTableView() const { return m_servicesTableView; }
    Port *selectedPort() const;

    // While the Services scan is selected: the hosts controller follows the selected port's
    // hosts (none without a selected port).
    void bindHostsContent();
    // Reloads the ports of the store (new ports are added, the rows keep their place).
    void reloadPorts();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void servicesSelectionDidChange();

    HXArrayController *m_servicesArrayController = nullptr;
    QTableView *m_servicesTableView = nullptr;
    QMetaObject::Connection m_servicesSelectionObserver;
    QMetaObject::Connection m_contextObserver;
    QMetaObject::Connection m_scanSelectionObserver;
};
