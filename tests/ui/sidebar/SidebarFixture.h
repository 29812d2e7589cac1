#pragma once

// A sidebar over a store of its own: the model fixture's store, clock and network state,
// the scans tree in the application's order, and the sidebar shown offscreen.

#include "../../model/ModelTestFixture.h"
#include "HXViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "model/entities/Header.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"
#include "ui/sidebar/HXScanOutlineView.h"
#include "ui/sidebar/HXScanTableCellView.h"
#include "ui/sidebar/HXSidebarViewController.h"
#include "ui/widgets/Alert.h"

#include <QApplication>

struct SidebarFixture
{
    ModelTestFixture f;
    std::unique_ptr<HXTreeController> tree;
    std::unique_ptr<HXSidebarViewController> sidebar;
    QList<AlertRequest> alerts;
    QList<int> answers;

    SidebarFixture()
    {
        AlertTestAccess::setHandler([this](const AlertRequest &request) {
            alerts << request;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }
    ~SidebarFixture()
    {
        sidebar.reset();
        tree.reset();
        AlertTestAccess::setHandler({});
    }

    static QList<SortDescriptor> order()
    {
        return { { QStringLiteral("type"), true, SortDescriptor::Default },
            { QStringLiteral("isScannable"), false, SortDescriptor::Default },
            { QStringLiteral("name"), true, SortDescriptor::Default } };
    }

    // Makes the tree (after seeding) and the sidebar; `show` puts it on screen.
    HXSidebarViewController *open(bool show = true)
    {
        f.processEvents();
        if (!tree) {
            tree = std::make_unique<HXTreeController>(f.context.get());
            tree->setSortDescriptors(order());
        }
        sidebar = std::make_unique<HXSidebarViewController>();
        sidebar->setScansTreeController(tree.get());
        sidebar->setManagedObjectContext(f.context.get());
        HXViewControllerTestAccess::setInterfaceInfo(sidebar.get(), f.interfaceInfo.get());
        sidebar->resize(200, 600);
        if (show) {
            sidebar->show();
            f.processEvents();
        }
        return sidebar.get();
    }
    HXScanOutlineView *outline() const { return sidebar->outlineView(); }
    HXScanTableCellView *cells() const { return sidebar->cellView(); }
    QModelIndex indexOf(ManagedObject *object) const { return tree->model()->indexForObject(object); }

    // The rows as the outline shows them: "Header: scan, scan" (collapsed: "Header +").
    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel *model = tree->model();
        for (int h = 0; h < model->rowCount(); ++h) {
            const QModelIndex header = model->index(h, 0);
            if (!outline()->isExpanded(header)) {
                out << header.data().toString() + QStringLiteral(" +");
                continue;
            }
            QStringList scans;
            for (int s = 0; s < model->rowCount(header); ++s)
                scans << model->index(s, 0, header).data().toString();
            out << header.data().toString() + QStringLiteral(": ") + scans.join(QLatin1String(", "));
        }
        return out;
    }
};
