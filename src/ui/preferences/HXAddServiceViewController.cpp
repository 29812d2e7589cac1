#include "HXAddServiceViewController.h"

#include "model/Localization.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {
constexpr int kPortRole = Qt::UserRole + 1;
} // namespace

HXAddServiceViewController::HXAddServiceViewController(QWidget *parent)
    : HXSheetViewController(parent)
    , m_servicesDataDictionary(HXExternalDataResourceController::sharedInstance()->servicesDictionary().value_or(
          HXExternalDataResourceController::ServicesDictionary()))
{
    setObjectName(QStringLiteral("AddServiceViewController"));
    setWindowTitle(hxLocalized("Add Service"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    m_tabView = new QTabWidget;
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView, 1);

    // Known services, by port number.
    auto *database = new QWidget;
    database->setObjectName(QStringLiteral("database"));
    auto *databaseLayout = new QVBoxLayout(database);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(hxLocalized("Search"));
    m_searchField->setClearButtonEnabled(true);
    databaseLayout->addWidget(m_searchField);
    m_servicesModel = new QStandardItemModel(0, 3, this);
    m_servicesModel->setHorizontalHeaderLabels(
        { hxLocalized("Port"), hxLocalized("Service"), hxLocalized("Description") });
    for (auto it = m_servicesDataDictionary.cbegin(); it != m_servicesDataDictionary.cend(); ++it) {
        const QVariant scheme = it.value().value(QStringLiteral("scheme"));
        if (scheme.typeId() != QMetaType::QString)
            continue; // nothing to name the port with
        auto *port = new QStandardItem;
        port->setData(it.key().toLongLong(), Qt::DisplayRole);
        port->setData(it.key(), kPortRole);
        m_servicesModel->appendRow({ port, new QStandardItem(scheme.toString()),
            new QStandardItem(it.value().value(QStringLiteral("comment")).toString()) });
    }
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_servicesModel);
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filter->sort(0, Qt::AscendingOrder);
    m_servicesTableView = new QTableView;
    // Tab leaves the table (the arrow keys move in it).
    m_servicesTableView->setTabKeyNavigation(false);
    m_servicesTableView->setObjectName(QStringLiteral("servicesTableView"));
    m_servicesTableView->setModel(m_filter);
    m_servicesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_servicesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_servicesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_servicesTableView->verticalHeader()->hide();
    m_servicesTableView->horizontalHeader()->setStretchLastSection(true);
    m_servicesTableView->setColumnWidth(0, 70);
    m_servicesTableView->setColumnWidth(1, 140);
    m_servicesTableView->setMinimumSize(520, 300);
    databaseLayout->addWidget(m_servicesTableView, 1);
    m_tabView->addTab(database, hxLocalized("Known Services"));
    connect(m_searchField, &QLineEdit::textChanged, m_filter, &QSortFilterProxyModel::setFilterFixedString);
    connect(m_servicesTableView, &QTableView::doubleClicked, this, &HXAddServiceViewController::addSelectedService);

    // A port and a name of the user's own.
    auto *custom = new QWidget;
    custom->setObjectName(QStringLiteral("custom"));
    auto *form = new QFormLayout(custom);
    m_customPortTextField = new QLineEdit;
    m_customPortTextField->setObjectName(QStringLiteral("customPortTextField"));
    m_customPortTextField->setValidator(new QIntValidator(1, 65535, m_customPortTextField));
    form->addRow(hxLocalized("&Port:"), m_customPortTextField);
    m_customServiceNameTextField = new QLineEdit;
    m_customServiceNameTextField->setObjectName(QStringLiteral("customServiceNameTextField"));
    form->addRow(hxLocalized("&Service name:"), m_customServiceNameTextField);
    m_tabView->addTab(custom, hxLocalized("Custom"));

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_addButton = buttons->addButton(hxLocalized("&Add"), QDialogButtonBox::AcceptRole);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    setDefaultButton(m_addButton);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &HXAddServiceViewController::dismiss);
    connect(m_addButton, &QPushButton::clicked, this, &HXAddServiceViewController::addSelectedService);
}

void HXAddServiceViewController::addSelectedService()
{
    QVariantMap list = defaults()->dictionaryForKey(QStringLiteral("PortList"));
    const QString tab = m_tabView->currentWidget()->objectName();
    if (tab == QLatin1String("database")) {
        const QModelIndexList rows = m_servicesTableView->selectionModel()->selectedRows();
        if (rows.isEmpty()) {
            QApplication::beep();
            return;
        }
        const QModelIndex row = m_filter->mapToSource(rows.first());
        const QString port = m_servicesModel->item(row.row(), 0)->data(kPortRole).toString();
        list.insert(port, m_servicesModel->item(row.row(), 1)->text());
    } else if (tab == QLatin1String("custom")) {
        // Only decimal port numbers are keys: the list is ordered by them.
        const QString name = m_customServiceNameTextField->text();
        bool ok = false;
        const int port = m_customPortTextField->text().toInt(&ok);
        if (!ok || port < 1 || port > 65535 || name.isEmpty()) {
            QApplication::beep();
            return;
        }
        list.insert(QString::number(port), name);
    } else {
        hxLog(QStringLiteral("WARNING: #(8374bueeuu – ") + tab);
        dismiss();
        return;
    }
    defaults()->setObject(list, QStringLiteral("PortList"));
    dismiss();
}

void HXAddServiceViewController::viewDidDisappear()
{
    HXSheetViewController::viewDidDisappear();
    Q_EMIT closed();
}
