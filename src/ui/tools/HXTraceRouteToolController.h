#pragma once

#include "HXNetworkToolController.h"
#include "net/HXTraceRoute.h"

class HXArrayController;
class QComboBox;
class QMenu;
class QSpinBox;
class QTableView;

// The trace route tool: traces the route to the selected host up to its highest TTL, shows the
// selected hosts' hops by address or host name and makes hosts of hops.
class HXTraceRouteToolController : public HXNetworkToolController, public HXTraceRouteDelegate
{
    Q_OBJECT

public:
    using HXNetworkToolController::HXNetworkToolController;

    void buildPage(QWidget *page) override;
    void paneDidLoad(ManagedObjectContext *context) override;
    QStringList observedHostKeys() const override;
    void showContent(const QList<Device *> &hosts) override;
    void showHostOptions(Device *host) override;
    void storeShownDefaults(Device *host) override;
    void start(Device *host) override;
    void copyResults(QClipboard *clipboard) override;
    void selectAll() override;

    void clearTrecerouteList();
    void createHostFromSelectedHop();

    HXArrayController *hopsArrayController() const { return m_hops; }
    QTableView *hopsTableView() const { return m_hopsTableView; }
    QMenu *hopsMenu() const { return m_hopsMenu; }
    QComboBox *tracerouteDisplayControl() const { return m_tracerouteDisplayControl; }

    void traceRouteDidRespond(HXTraceRoute *trace, const QString &host, int sequenceNumber, double ms) override;
    void traceRouteFaildToRespond(HXTraceRoute *trace, int sequenceNumber) override;
    void didFinishScanForTraceRoute(HXTraceRoute *trace) override;

private:
    void addHop(HXTraceRoute *trace, int sequenceNumber, const QString &address, double ms);
    // The hosts of an address in a scan; limit 0: all.
    QList<Device *> fetchDevices(const QString &ip, const QString &scanIdentifier, int limit = 0);

    HXArrayController *m_hops = nullptr;
    QTableView *m_hopsTableView = nullptr;
    QMenu *m_hopsMenu = nullptr;
    QComboBox *m_tracerouteDisplayControl = nullptr;
    QSpinBox *m_maxHopsField = nullptr;
    bool m_updatingControls = false;
};
