#include "HXScanController.h"

#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

HXScanController *HXScanController::sharedInstance()
{
    static HXScanController *controller = new HXScanController;
    return controller;
}

DDSimpleMassivePing *HXScanController::prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts)
{
    PreparedRun record { scanObjectId, hosts, false };
    ManagedObjectContext *context = managedObjectContext();
    Scan *scan = nullptr;
    if (context) {
        ManagedObject *object = context->registeredObject(scanObjectId);
        if (object && !object->isDeleted())
            scan = qobject_cast<Scan *>(object);
    }
    if (!scan || scan->isRefreshing()) {
        m_preparedRuns << record;
        return nullptr;
    }
    record.accepted = true;
    m_preparedRuns << record;

    auto *sweep = new DDSimpleMassivePing(
        QVariant::fromValue(scanObjectId), scan->timeout() / 1000.0, scan->includeCashedHosts(), nullptr, this);
    const int addresses = int(hosts.size());
    const int ports = int(UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList")).size());
    scan->setNumberOfAddressesBeingScanned(addresses);
    scan->setNumberOfPortsBeingScanned(ports);
    scan->setNumberOfObjectsInScan(addresses + addresses * ports);
    scan->setIsRefreshing(true);
    ++m_numberOfScansBeingRefreshed;
    scan->setCurrentSimpleMassivePing(sweep);
    return sweep;
}

void HXScanController::runMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    if (!sweep)
        return;
    sweep->runWithHostNames(pingtarget::toVariantList(hosts));
}

void HXScanController::addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    QPointer<DDSimpleMassivePing> guarded(sweep);
    m_pingOperationQueue.addOperation([this, guarded, hosts] { runMassivePing(guarded.data(), hosts); });
}

void HXScanController::OperationQueue::addOperation(std::function<void()> operation)
{
    ++m_pending;
    Clock::singleShot(0, QCoreApplication::instance(), [this, operation = std::move(operation)] {
        --m_pending;
        operation();
    });
}
