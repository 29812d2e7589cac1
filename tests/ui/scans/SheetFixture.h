#pragma once

// A store, the scans tree over it, and alerts answered by the test, for the sheets of the
// scan commands.

#include "../../model/ModelTestFixture.h"
#include "HXViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "ui/mainwindow/HXViewController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"

// Prepares runs through the fake engine but only counts the queued runs: no sweep runs, so
// nothing is sent from the test's network.
struct QueueRecorder : ScanEngine
{
    QList<int> queued; // the address count of each queued run
    DDSimpleMassivePing *prepareMassivePing(const ObjectID &id, const PingTargetList &hosts) override
    {
        return FakeScanEngine::instance()->prepareMassivePing(id, hosts);
    }
    void addMassivePingOperation(DDSimpleMassivePing *, const PingTargetList &hosts) override
    {
        queued << int(hosts.size());
    }
};

struct SheetFixture : ModelTestFixture
{
    QueueRecorder engine;
    std::unique_ptr<HXTreeController> tree;
    QList<AlertRequest> alerts;
    // Answers (button index, suppression box ticked) in turn; without one, the first button.
    QList<QPair<int, bool>> answers;

    SheetFixture()
    {
        engine.setManagedObjectContext(context.get());
        ScanEngine::install(&engine);
        tree = std::make_unique<HXTreeController>(context.get());
        AlertTestAccess::setHandler([this](const AlertRequest &request) {
            alerts << request;
            const QPair<int, bool> answer = answers.isEmpty() ? qMakePair(0, false) : answers.takeFirst();
            if (request.suppressionChecked)
                *request.suppressionChecked = answer.second;
            return answer.first;
        });
    }
    ~SheetFixture()
    {
        AlertTestAccess::setHandler({});
        ScanEngine::install(FakeScanEngine::instance());
    }

    void attach(HXViewController *controller)
    {
        controller->setManagedObjectContext(context.get());
        controller->setScansTreeController(tree.get());
        HXViewControllerTestAccess::setInterfaceInfo(controller, interfaceInfo.get());
    }
    Scan *selectedScan() const { return tree->selectedScan(); }
    QList<Scan *> scansOfType(ScanType type)
    {
        QList<Scan *> out;
        FetchRequest request(Scan::entityName());
        for (Scan *scan : context->fetch<Scan>(request)) {
            if (!scan->isDeleted() && scan->type() == type)
                out << scan;
        }
        return out;
    }
};
