#pragma once

#include "HXNetworkToolController.h"
#include "net/HXPortScanner.h"

#include <QPointer>

class HXArrayController;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTableView;

// The port scan tool: scans the selected host's ports (all or a range), shows the selected
// hosts' port responses with the selected port's description and opens a port's service.
class HXPortScanToolController : public HXNetworkToolController, public HXPortScannerDelegate
{
    Q_OBJECT

public:
    using HXNetworkToolController::HXNetworkToolController;

    void buildPage(QWidget *page) override;
    void paneDidLoad(ManagedObjectContext *context) override;
    QStringList observedHostKeys() const override;
    void showContent(const QList<Device *> &hosts) override;
    void showHostOptions(Device *host) override;
    QString status(Device *host, bool running) const override;
    void storeShownDefaults(Device *host) override;
    void start(Device *host) override;
    void copyResults(QClipboard *clipboard) override;
    void selectAll() override;

    void cleatPortList();
    void openServiceInDefaultApplication();

    HXArrayController *portsArrayController() const { return m_ports; }
    QTableView *portsTableView() const { return m_portsTableView; }
    QLabel *portDescriptionLabel() const { return m_portDescriptionLabel; }
    QMenu *portsMenu() const { return m_portsMenu; }
    QAction *openInDefaultApplicationMenuItem() const { return m_openInDefaultApplicationMenuItem; }

    void portScannerFoundOpenPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId, double responseTime) override;
    void portScannerFoundClosedPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId) override;

private:
    // After a port scan result: notes whether the run found an open port and whether it ended.
    void notePortScanResult(Device *host, bool open, bool wasRunning);
    void updatePortDescription();
    void preparePortsMenu();

    HXArrayController *m_ports = nullptr;
    QTableView *m_portsTableView = nullptr;
    QLabel *m_portDescriptionLabel = nullptr;
    QMenu *m_portsMenu = nullptr;
    QAction *m_openInDefaultApplicationMenuItem = nullptr;
    QCheckBox *m_portsLimitedCheckBox = nullptr;
    QSpinBox *m_firstPortField = nullptr;
    QSpinBox *m_lastPortField = nullptr;
    bool m_updatingControls = false;
    // The last port scan started here, for the line shown when it ends without an open port.
    struct PortScanRun
    {
        QPointer<Device> host;
        qint32 first = 0;
        qint32 last = 0;
        bool foundOpen = false;
        bool ended = false;
    };
    PortScanRun m_portScanRun;
};
