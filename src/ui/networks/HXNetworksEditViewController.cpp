#include "HXNetworksEditViewController.h"

#include "model/Localization.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kArrangedObjects = QStringLiteral("arrangedObjects.");
const QString kCheckColumn = QStringLiteral("isBoundToSelectedNetwork");
const QString kImageColumn = QStringLiteral("isActiveImage");

struct TableColumn
{
    QString identifier;
    const char *title;
};

// The table's columns, in display order.
const QList<TableColumn> &tableColumns()
{
    static const QList<TableColumn> columns = { { kCheckColumn, "" }, { kImageColumn, "" },
        { QStringLiteral("name"), "Name" }, { QStringLiteral("macFormatted"), "Gateway MAC" },
        { QStringLiteral("ipAddress"), "Gateway" }, { QStringLiteral("networkIP"), "Network" },
        { QStringLiteral("subnetmask"), "Subnet Mask" }, { QStringLiteral("broadcastIP"), "Broadcast" },
        { QStringLiteral("publicIP"), "Public Address" }, { QStringLiteral("comment"), "Comment" } };
    return columns;
}

// Column identifier -> key path of its "value" binding.
const QList<QPair<QString, QString>> &columnBindings()
{
    static const QList<QPair<QString, QString>> bindings = {
        { kImageColumn, QStringLiteral("arrangedObjects.isActiveImage") },
        { QStringLiteral("name"), QStringLiteral("arrangedObjects.name") },
        { QStringLiteral("macFormatted"), QStringLiteral("arrangedObjects.macFormatted") },
        { QStringLiteral("ipAddress"), QStringLiteral("arrangedObjects.ipAddress") },
        { QStringLiteral("networkIP"), QStringLiteral("arrangedObjects.networkIP") },
        { QStringLiteral("publicIP"), QStringLiteral("arrangedObjects.publicAddress") },
        { QStringLiteral("broadcastIP"), QStringLiteral("arrangedObjects.broadcastIP") },
        { QStringLiteral("comment"), QStringLiteral("arrangedObjects.comment") },
        { QStringLiteral("subnetmask"), QStringLiteral("arrangedObjects.subnetmask") },
        { kCheckColumn, QStringLiteral("arrangedObjects.isBoundToSelectedNetwork") },
    };
    return bindings;
}

// The check-box and image cells hold no text: no focus frame beside their content.
class NetworkCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QList<int> plainColumns;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        if (plainColumns.contains(index.column()))
            opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
    }
};

} // namespace

// The arranged networks with the check-box column made editable: a tick writes the
// network's transient mark.
class NetworkCheckModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    int checkColumn = -1; // -1 while unbound

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        if (index.isValid() && index.column() == checkColumn)
            flags |= Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
        return flags;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != checkColumn)
            return QIdentityProxyModel::setData(index, value, role);
        auto *network = qobject_cast<Network *>(index.data(hxroles::Object).value<QObject *>());
        if (!network)
            return false;
        network->setIsBoundToSelectedNetwork(value.toInt() == Qt::Checked);
        Q_EMIT dataChanged(index, index, { Qt::CheckStateRole });
        return true;
    }

    void announceAllChanged()
    {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
};

const QString HXNetworksEditViewController::valueBindingName = QStringLiteral("value");
const QString HXNetworksEditViewController::networkEditHelpSegue = QStringLiteral("showNetworkEditHelp");

HXNetworksEditViewController::HXNetworksEditViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("NetworksEdit"));
    setWindowTitle(hxLocalized("Assign Networks to Scan"));

    m_networks = new HXArrayController(this);
    QList<ObjectListModel::Column> columns;
    for (const TableColumn &column : tableColumns())
        columns << ObjectListModel::Column { QString(), *column.title ? hxLocalized(column.title) : QString() };
    m_networks->contentModel()->setColumns(columns);
    m_networks->contentModel()->setDataFunction([this](ManagedObject *object, int column, int role) -> QVariant {
        auto *network = qobject_cast<Network *>(object);
        const QString keyPath = m_bindings.value(column);
        if (!network || keyPath.isEmpty())
            return {};
        const QString key = keyPath.mid(kArrangedObjects.size());
        if (key == kImageColumn) {
            if (role == Qt::DecorationRole)
                return network->isActiveImage();
            if (role == Qt::ToolTipRole)
                return network->isActive() ? hxLocalized("Connected") : hxLocalized("Not connected");
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        }
        if (key == kCheckColumn) {
            if (role == Qt::CheckStateRole)
                return network->isBoundToSelectedNetwork() ? Qt::Checked : Qt::Unchecked;
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        }
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return network->valueForKey(key).toString();
        return {};
    });
    m_checkModel = new NetworkCheckModel(this);
    m_checkModel->setSourceModel(m_networks);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    auto *intro = new QLabel(hxLocalized("Tick the Networks from which the selected Scan may be scanned:"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_tableView = new QTableView;
    // Tab leaves the table (the arrow keys move in it).
    m_tableView->setTabKeyNavigation(false);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_checkModel);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setHighlightSections(false);
    auto *delegate = new NetworkCellDelegate(m_tableView);
    delegate->plainColumns = { columnOfIdentifier(kCheckColumn), columnOfIdentifier(kImageColumn) };
    m_tableView->setItemDelegate(delegate);
    m_tableView->setMinimumSize(880, 220);
    layout->addWidget(m_tableView, 1);

    auto *bar = new QHBoxLayout;
    m_helpButton = new QToolButton;
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setIcon(hxicons::themeIcon(QStringLiteral("help-contents")));
    m_helpButton->setIconSize(QSize(16, 16));
    m_helpButton->setAutoRaise(true);
    m_helpButton->setToolTip(hxLocalized("Help"));
    connect(m_helpButton, &QToolButton::clicked, this, &HXNetworksEditViewController::showHelp);
    bar->addWidget(m_helpButton);
    bar->addStretch(1);
    auto *buttons = new QDialogButtonBox;
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_applyButton = buttons->addButton(hxLocalized("Apply"), QDialogButtonBox::AcceptRole);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    setDefaultButton(m_applyButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &HXNetworksEditViewController::cancelEdit);
    connect(m_applyButton, &QPushButton::clicked, this, &HXNetworksEditViewController::applyEdit);
    bar->addWidget(buttons);
    layout->addLayout(bar);
}

HXNetworksEditViewController::~HXNetworksEditViewController()
{
    removeColumnBindings();
}

int HXNetworksEditViewController::columnOfIdentifier(const QString &identifier) const
{
    const QList<TableColumn> &columns = tableColumns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).identifier == identifier)
            return i;
    return -1;
}

QList<Network *> HXNetworksEditViewController::fetchNetworks() const
{
    QList<Network *> out;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return out;
    for (Network *network : context->fetch<Network>(FetchRequest(Network::entityName())))
        if (!network->isDeleted())
            out << network;
    return out;
}

void HXNetworksEditViewController::viewDidLoad()
{
    HXSheetViewController::viewDidLoad();
    m_networks->setSortDescriptors({ { QStringLiteral("name"), false, SortDescriptor::Default },
        { QStringLiteral("comment"), true, SortDescriptor::Default },
        { QStringLiteral("ipAddress"), true, SortDescriptor::LocalizedStandard } });
    m_networks->setContext(managedObjectContext());
    QList<ManagedObject *> objects;
    for (Network *network : fetchNetworks())
        objects << network;
    m_networks->setContent(objects);
}

void HXNetworksEditViewController::viewWillAppear()
{
    HXSheetViewController::viewWillAppear();
    // Command+Control+Return elsewhere; Control+Return here.
    m_applyButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));

    const QList<Network *> networks = fetchNetworks();
    // Networks made since the last showing join the list (deleted ones leave by themselves).
    QList<ManagedObject *> objects;
    for (Network *network : networks)
        objects << network;
    m_networks->setContent(objects);
    HXTreeController *tree = scansTreeController();
    auto *scan = qobject_cast<Scan *>(tree ? tree->selectedObject() : nullptr);
    if (!networks.isEmpty() && scan && !scan->isDeleted()) {
        const QList<Network *> bound = scan->networks();
        for (Network *network : networks)
            network->setIsBoundToSelectedNetwork(bound.contains(network));
    }
    establishColumnBindings();
}

void HXNetworksEditViewController::viewDidDisappear()
{
    HXSheetViewController::viewDidDisappear();
    removeColumnBindings();
}

void HXNetworksEditViewController::establishColumnBindings()
{
    if (m_bindingsEstablished)
        return;
    for (const auto &[identifier, keyPath] : columnBindings()) {
        const int column = columnOfIdentifier(identifier);
        if (column >= 0)
            m_bindings.insert(column, keyPath);
    }
    m_checkModel->checkColumn = columnOfIdentifier(kCheckColumn);
    m_bindingsEstablished = true;
    m_checkModel->announceAllChanged();
    m_tableView->resizeColumnsToContents();
    for (const QString &narrow : { kCheckColumn, kImageColumn })
        if (const int column = columnOfIdentifier(narrow); column >= 0)
            m_tableView->setColumnWidth(column, 28);
}

void HXNetworksEditViewController::removeColumnBindings()
{
    if (!m_bindingsEstablished && m_bindings.isEmpty())
        return;
    m_bindings.clear();
    m_checkModel->checkColumn = -1;
    m_bindingsEstablished = false;
    m_checkModel->announceAllChanged();
}

void HXNetworksEditViewController::applyEdit()
{
    dismiss();
    HXTreeController *tree = scansTreeController();
    auto *scan = qobject_cast<Scan *>(tree ? tree->selectedObject() : nullptr);
    if (!scan || scan->isDeleted())
        return;
    for (Network *network : fetchNetworks()) {
        if (network->isBoundToSelectedNetwork())
            scan->addNetwork(network);
        else
            scan->removeNetwork(network);
    }
}

void HXNetworksEditViewController::cancelEdit()
{
    dismiss();
}

void HXNetworksEditViewController::prepareForSegue(const QString &identifier, QObject *destination)
{
    auto *help = qobject_cast<HXHelpViewController *>(destination);
    if (identifier != networkEditHelpSegue || !help) {
        hxLog(QStringLiteral("WARNING: #f43j8Gn"));
        return;
    }
    help->setTextArray({ HelpTextEntry { { QStringLiteral("header"), hxLocalized("Assign Scans to Network") },
        { QStringLiteral("paragraph"),
            hxLocalized("Select all Networks you would like to be assigned to the selected Custom Scan. This will help "
                        "Halvexo to decide if a Scan is reachable from within the Network your computer is connected "
                        "to.") } } });
}

HXHelpViewController *HXNetworksEditViewController::showHelp()
{
    auto *help = new HXHelpViewController(this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    prepareForSegue(networkEditHelpSegue, help);
    help->popup(m_helpButton);
    return help;
}
