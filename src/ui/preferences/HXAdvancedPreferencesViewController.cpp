#include "HXAdvancedPreferencesViewController.h"

#include "PreferenceBindings.h"

#include "platform/HXLog.h"
#include "platform/LoginItem.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

// Reads "PortList" afresh for every request, so the table always shows what is stored.
class PortListModel : public QAbstractTableModel
{
public:
    PortListModel(HXAdvancedPreferencesViewController *pane)
        : QAbstractTableModel(pane)
        , m_pane(pane)
    {
    }
    QList<QPair<QString, QString>> pairs() const
    {
        QList<QPair<QString, QString>> list;
        HXAdvancedPreferencesViewController::orderedPortList(m_pane->defaults(), &list);
        return list;
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(pairs().size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 0:
            return HXAdvancedPreferencesViewController::tr("Port");
        case 1:
            return HXAdvancedPreferencesViewController::tr("Service");
        case 2:
            return HXAdvancedPreferencesViewController::tr("Description");
        }
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const auto list = pairs();
        if (index.row() >= list.size())
            return {};
        const auto &[port, name] = list.at(index.row());
        switch (index.column()) {
        case 0:
            return port.toInt();
        case 1:
            return name;
        case 2: {
            const auto services = HXExternalDataResourceController::sharedInstance()->servicesDictionary();
            return services ? services->value(port).value(QStringLiteral("comment")) : QVariant();
        }
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        return index.column() == 1 ? f | Qt::ItemIsEditable : f;
    }
    bool setData(const QModelIndex &, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        m_pane->renameSelectedRow(value);
        return true;
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    HXAdvancedPreferencesViewController *m_pane;
};

HXAdvancedPreferencesViewController::HXAdvancedPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_model = new PortListModel(this);
    m_tableView = new QTableView(this);
    // Tab leaves the table (the arrow keys move in it).
    m_tableView->setTabKeyNavigation(false);
    layout->addWidget(labelFor(tr("&Ports probed on every host found, with their service names:"), m_tableView));
    m_tableView->setObjectName(QStringLiteral("portListTableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 70);
    m_tableView->setColumnWidth(1, 140);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(m_tableView, 1);

    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), tr("&Add…"), this);
    m_addButton->setObjectName(QStringLiteral("addServiceButton"));
    m_removeButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), tr("Re&move"), this);
    m_removeButton->setObjectName(QStringLiteral("removeServiceButton"));
    m_revertButton = new QPushButton(tr("&Revert All Settings to Initial Values"), this);
    m_revertButton->setObjectName(QStringLiteral("revertToFactoryDefaultsButton"));
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    buttons->addWidget(m_revertButton);
    layout->addLayout(buttons);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addService(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeSelectedRow(); });
    connect(m_revertButton, &QPushButton::clicked, this, [this] { revertToFactoryDefaults(); });
}

bool HXAdvancedPreferencesViewController::orderedPortList(UserDefaults *defaults, QList<QPair<QString, QString>> *pairs)
{
    pairs->clear();
    const QVariant stored = defaults->objectForKey(QStringLiteral("PortList"));
    if (stored.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            pairs->clear();
            return false;
        }
        pairs->append({ it.key(), it.value().toString() });
    }
    std::stable_sort(pairs->begin(), pairs->end(),
        [](const auto &a, const auto &b) { return a.first.toLongLong() < b.first.toLongLong(); });
    return true;
}

int HXAdvancedPreferencesViewController::selectedRow() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void HXAdvancedPreferencesViewController::storePortList(const QVariantMap &list)
{
    defaults()->setObject(list, QStringLiteral("PortList"));
    defaults()->synchronize();
    HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
    NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
}

void HXAdvancedPreferencesViewController::replaceSelectedPort(const QVariant &name, bool logUnreadable)
{
    QList<QPair<QString, QString>> pairs;
    if (!orderedPortList(defaults(), &pairs)) {
        if (logUnreadable)
            hxLog(QStringLiteral("WARNING: #490j()§$T"));
        QApplication::beep();
        return;
    }
    const int row = selectedRow();
    if (row < 0 || row >= pairs.size())
        return;
    QVariantMap list = defaults()->dictionaryForKey(QStringLiteral("PortList"));
    const QString port = pairs.at(row).first;
    list.remove(port);
    if (name.typeId() == QMetaType::QString)
        list.insert(port, name.toString());
    storePortList(list);
}

void HXAdvancedPreferencesViewController::renameSelectedRow(const QVariant &name)
{
    replaceSelectedPort(name, true);
}

void HXAdvancedPreferencesViewController::addService()
{
    if (m_addServiceSheet)
        return;
    auto *sheet = new HXAddServiceViewController;
    m_addServiceSheet = sheet;
    connect(sheet, &HXAddServiceViewController::closed, this, [this, sheet] {
        m_addServiceSheet = nullptr;
        sheet->deleteLater();
    });
    sheet->presentAsSheet(this);
}

void HXAdvancedPreferencesViewController::removeSelectedRow()
{
    replaceSelectedPort(QVariant(), false);
}

void HXAdvancedPreferencesViewController::revertToFactoryDefaults()
{
    defaults()->revertToInitialValues();
    // The autostart entry follows the reverted "LoginEnabled".
    const bool login = defaults()->boolForKey(QStringLiteral("LoginEnabled"));
    QString error;
    if (!LoginItem::setEnabled(login, &error)) {
        hxLog(QStringLiteral("WARNING: #2427Hb - Login Item Was Not Successful: ") + error);
        defaults()->setBool(LoginItem::isEnabled(), QStringLiteral("LoginEnabled"));
    }
    HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
    NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
}

void HXAdvancedPreferencesViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    m_model->reload();
    m_observer = connect(defaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("PortList"))
            m_model->reload();
    });
}

void HXAdvancedPreferencesViewController::viewDidDisappear()
{
    disconnect(m_observer);
    HXViewController::viewDidDisappear();
}
