#pragma once

// A store with scans and hosts, the scans tree and a hosts controller that follows its
// selection as the application delegate's does, for the host list's panes.

#include "ModelTestFixture.h"
#include "model/entities/Port.h"
#include "ui/mainwindow/HXViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <memory>

struct HostListFixture : ModelTestFixture
{
    std::unique_ptr<HXTreeController> tree;
    std::unique_ptr<HXArrayController> hosts;

    HostListFixture() { makeControllers(); }
    ~HostListFixture()
    {
        for (int slot = 0; slot < HXViewControllerManager::SlotCount; ++slot)
            HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::Slot(slot));
        hosts.reset();
        tree.reset();
    }

    // Saves and opens the store again in a new context with new controllers, so that every
    // value is read from the file.
    void reopen()
    {
        hosts.reset();
        tree.reset();
        reopenStore();
        makeControllers();
    }

    void makeControllers()
    {
        tree = std::make_unique<HXTreeController>(context.get());
        tree->setSortDescriptors({ { QStringLiteral("type"), true, SortDescriptor::Default },
            { QStringLiteral("isScannable"), false, SortDescriptor::Default },
            { QStringLiteral("name"), true, SortDescriptor::Default } });
        hosts = std::make_unique<HXArrayController>();
        hosts->setContext(context.get());
        hosts->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::LocalizedStandard } });
        QObject::connect(tree.get(), &HXTreeController::selectionChanged, hosts.get(), [this] {
            Scan *scan = tree->selectedScan();
            if (scan && scan->type() != ScanType::Services)
                hosts->bindContent(scan, QStringLiteral("hosts"));
            else
                hosts->setContent({});
        });
    }

    // Gives a pane this fixture's controllers and context.
    template <class T> T *attach(T *pane)
    {
        pane->setScansTreeController(tree.get());
        pane->setHostsArrayController(hosts.get());
        pane->setManagedObjectContext(context.get());
        return pane;
    }

    Device *host(Scan *scan, const QString &ip, const QString &name = QString())
    {
        Device *d = makeHost(scan, ip);
        if (!name.isNull())
            d->setName(name);
        return d;
    }

    void select(Scan *scan)
    {
        processEvents();
        tree->selectScan(scan);
        processEvents();
    }

    QStringList arrangedIps()
    {
        QStringList out;
        for (ManagedObject *o : hosts->arrangedObjects())
            out << o->value(QStringLiteral("ip")).toString();
        return out;
    }
};
