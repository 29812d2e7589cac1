#include "HXAssignScanToNetworkViewController.h"

#include "model/Localization.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/Predicate.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/models/HXArrayController.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

HXAssignScanToNetworkViewController::HXAssignScanToNetworkViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("AssignScanToNetwork"));
    setWindowTitle(hxLocalized("Assign Scans to Network"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    auto *intro = new QLabel(hxLocalized("Choose the Custom Scans that may be scanned from this Network:"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_scans = new HXArrayController(this);
    m_scans->contentModel()->setColumns({ { QStringLiteral("name"), hxLocalized("Name") },
        { QStringLiteral("IPFrom"), hxLocalized("First Address") }, { QStringLiteral("IPTo"), hxLocalized("Last Address") } });
    m_scans->setSortDescriptors({ { QStringLiteral("type"), true, SortDescriptor::Default },
        { QStringLiteral("name"), false, SortDescriptor::Default } });
    m_table = new QTableView;
    // Tab leaves the table (the arrow keys move in it).
    m_table->setTabKeyNavigation(false);
    m_table->setObjectName(QStringLiteral("scansTableView"));
    m_table->setModel(m_scans);
    m_table->setSelectionModel(m_scans->selectionModel());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setMinimumSize(460, 200);
    m_scans->setTableView(m_table);
    layout->addWidget(m_table);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_assignButton = buttons->addButton(hxLocalized("Assign"), QDialogButtonBox::AcceptRole);
    m_assignButton->setObjectName(QStringLiteral("assignButton"));
    setDefaultButton(m_assignButton);
    connect(cancel, &QPushButton::clicked, this, &HXAssignScanToNetworkViewController::dismiss);
    connect(m_assignButton, &QPushButton::clicked, this, &HXAssignScanToNetworkViewController::assignAndClose);
    layout->addWidget(buttons);
    // Assign needs a chosen scan; the table may have none to offer.
    const auto update = [this] { m_assignButton->setEnabled(!m_scans->selectedObjects().isEmpty()); };
    connect(m_scans->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    connect(m_scans, &QAbstractItemModel::modelReset, this, update);
    connect(m_scans, &QAbstractItemModel::rowsRemoved, this, update);
    update();
}

void HXAssignScanToNetworkViewController::viewWillAppear()
{
    HXSheetViewController::viewWillAppear();
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    m_scans->setContext(context);
    // Every scan, filtered to the custom scans not yet bound to the network.
    QVariantList bound;
    if (m_network)
        for (Scan *scan : m_network->scans())
            bound << kvc::objectValue(scan);
    m_scans->setFilterPredicate(Predicate::parse(QStringLiteral("(type == %@) AND NOT (SELF IN %@) "),
        { int(ScanType::Custom), QVariant(bound) }));
    QList<ManagedObject *> objects;
    for (Scan *scan : context->fetch<Scan>(FetchRequest(Scan::entityName())))
        if (!scan->isDeleted())
            objects << scan;
    m_scans->setContent(objects);
    m_assignButton->setEnabled(!m_scans->selectedObjects().isEmpty());
}

void HXAssignScanToNetworkViewController::assignAndClose()
{
    if (m_network) {
        for (ManagedObject *object : m_scans->selectedObjects()) {
            if (auto *scan = qobject_cast<Scan *>(object))
                scan->addNetwork(m_network.data());
        }
    }
    dismiss();
}
