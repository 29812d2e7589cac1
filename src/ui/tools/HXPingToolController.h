#pragma once

#include "HXNetworkToolController.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/OperationQueue.h"

#include <QHash>
#include <QPointer>

class HXArrayController;
class HXPingChartView;
class Ping;
class QCheckBox;
class QDoubleSpinBox;
class QMenu;
class QSpinBox;
class QTableView;

// The ping tool: continuous ping of the selected host in cycles on the tools queue, the table of
// the selected hosts' pings and the chart of the selected pings.
class HXPingToolController : public HXNetworkToolController, public DDSimpleMassivePingDelegate
{
    Q_OBJECT

public:
    using HXNetworkToolController::HXNetworkToolController;
    ~HXPingToolController() override;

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

    void cleatPingsList();
    // Writes the chart as JPEG; false (and a log line) when it cannot be written.
    bool exportPingChart(const QString &fileName);

    bool doesSelectNewPings() const { return m_doesSelectNewPings; }
    void setDoesSelectNewPings(bool value);
    QList<Ping *> returnedPings() const;
    OperationQueue *toolsOperationQueue() { return &m_toolsOperationQueue; }
    HXArrayController *pingsArrayController() const { return m_pings; }
    QTableView *pingsTableView() const { return m_pingsTableView; }
    HXPingChartView *pingChartView() const { return m_pingChartView; }

    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QString &mac, const QVariant &pingTime, const QString &originalScanIdentifier,
        const QVariant &triggeredScan) override;
    void simpleMassivePingDidFailToPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;
    void simpleMassivePingCouldNotTellAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;

Q_SIGNALS:
    void doesSelectNewPingsChanged(bool value);

private:
    void pingSelectedHost(Device *host);
    Device *hostPingedBy(DDSimpleMassivePing *sweep) const;
    void massivePingDidSucceed(
        DDSimpleMassivePing *sweep, const QString &address, const QVariant &pingTime, const QString &scanIdentifier);
    void massivePingDidFail(DDSimpleMassivePing *sweep);
    void afterEachResult(Device *host);
    void armNextCycle(Device *host);
    void updateChart();
    void exportPingImage();

    HXArrayController *m_pings = nullptr;
    QTableView *m_pingsTableView = nullptr;
    HXPingChartView *m_pingChartView = nullptr;
    QMenu *m_pingImageMenu = nullptr;
    QDoubleSpinBox *m_pingIntervalField = nullptr;
    QCheckBox *m_pingLimitedCheckBox = nullptr;
    QSpinBox *m_pingCountField = nullptr;
    bool m_updatingControls = false;

    OperationQueue m_toolsOperationQueue { 4 };
    bool m_doesSelectNewPings = false;
    QList<QPointer<Ping>> m_returnedPings;
    // The host each running ping cycle is for.
    QHash<const DDSimpleMassivePing *, QPointer<Device>> m_pingedHosts;
};
