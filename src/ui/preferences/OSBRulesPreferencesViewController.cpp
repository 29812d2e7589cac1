#include "OSBRulesPreferencesViewController.h"

#include "engine/HXRulesController.h"
#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

#include <QAbstractTableModel>
#include <QDataStream>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString kDropType = QStringLiteral("application/x-halvexo-rule-rows");
} // namespace

class RuleListModel : public QAbstractTableModel
{
public:
    explicit RuleListModel(OSBRulesPreferencesViewController *pane)
        : QAbstractTableModel(pane)
        , m_pane(pane)
    {
    }
    QList<Rule *> rules;
    void reset(const QList<Rule *> &list)
    {
        beginResetModel();
        rules = list;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rules.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? OSBRulesPreferencesViewController::tr("Active")
                            : OSBRulesPreferencesViewController::tr("Rule");
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        Rule *rule = rules.value(index.row());
        if (!rule)
            return {};
        if (index.column() == 0 && role == Qt::CheckStateRole)
            return rule->isActive().toBool() ? Qt::Checked : Qt::Unchecked;
        if (index.column() == 1 && role == Qt::DisplayRole)
            return rule->descriptionString();
        return {};
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        Rule *rule = rules.value(index.row());
        if (!rule || index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        rule->setIsActive(value.toInt() == Qt::Checked);
        Q_EMIT dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
        if (!index.isValid())
            return f;
        f |= Qt::ItemIsDragEnabled;
        return index.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override { return { kDropType }; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QList<int> rows;
        for (const QModelIndex &i : indexes)
            if (!rows.contains(i.row()))
                rows << i.row();
        std::sort(rows.begin(), rows.end());
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << rows;
        auto *mime = new QMimeData;
        mime->setData(kDropType, data);
        return mime;
    }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const override
    {
        return data->hasFormat(kDropType) && (action == Qt::MoveAction || action == Qt::CopyAction);
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent) override
    {
        if (!canDropMimeData(data, action, row, 0, parent))
            return false;
        QList<int> rows;
        QDataStream stream(data->data(kDropType));
        stream >> rows;
        // A drop on a row lands above it; below the last row, at the end.
        const int target = row >= 0 ? row : parent.isValid() ? parent.row() : int(rules.size());
        m_pane->dropRules(rows, target, action == Qt::CopyAction);
        // The pane has already placed the rules: the view removes nothing after a move.
        return false;
    }

private:
    OSBRulesPreferencesViewController *m_pane;
};

OSBRulesPreferencesViewController::OSBRulesPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_model = new RuleListModel(this);
    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("rulesTableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_tableView->setDragEnabled(true);
    m_tableView->setAcceptDrops(true);
    m_tableView->setDropIndicatorShown(true);
    m_tableView->setDragDropOverwriteMode(false);
    m_tableView->setDefaultDropAction(Qt::MoveAction);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 60);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView, 1);

    auto *buttons = new QHBoxLayout;
    m_removeButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), tr("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeRuleButton"));
    m_duplicateButton = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Duplicate"), this);
    m_duplicateButton->setObjectName(QStringLiteral("duplicateRuleButton"));
    m_standardButton = new QPushButton(tr("Standard Rules"), this);
    m_standardButton->setObjectName(QStringLiteral("standardRulesButton"));
    auto *menu = new QMenu(m_standardButton);
    menu->addAction(
            tr("Delete All Rules and Create the Standard Rules"), this, [this] { deleteAllRulesAndCreateStandard(); })
        ->setObjectName(QStringLiteral("deleteAllRulesAndCreateStandard"));
    menu->addAction(tr("Add the Standard Rules"), this, [this] { addStandardRules(); })
        ->setObjectName(QStringLiteral("addStandardRules"));
    m_standardButton->setMenu(menu);
    buttons->addWidget(m_removeButton);
    buttons->addWidget(m_duplicateButton);
    buttons->addStretch(1);
    buttons->addWidget(m_standardButton);
    layout->addLayout(buttons);
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeRule(); });
    connect(m_duplicateButton, &QPushButton::clicked, this, [this] { duplicateSelectedRule(); });
}

void OSBRulesPreferencesViewController::viewWillAppear()
{
    reload();
}

QList<Rule *> OSBRulesPreferencesViewController::rules() const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    StoreError error;
    QList<Rule *> list = context->fetch<Rule>(FetchRequest(Rule::entityName()), &error);
    if (error)
        hxLog(QStringLiteral("ERROR: #jx83jjf - ") + error.message);
    std::stable_sort(list.begin(), list.end(),
        [](Rule *a, Rule *b) { return a->viewPosition().toLongLong() < b->viewPosition().toLongLong(); });
    return list;
}

void OSBRulesPreferencesViewController::reload()
{
    m_model->reset(rules());
}

QList<Rule *> OSBRulesPreferencesViewController::selectedRules() const
{
    QList<Rule *> list;
    QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex &index : rows)
        if (Rule *rule = m_model->rules.value(index.row()))
            list << rule;
    return list;
}

void OSBRulesPreferencesViewController::renumber(const QList<Rule *> &ordered)
{
    for (int i = 0; i < ordered.size(); ++i)
        if (ordered.at(i)->viewPosition().toLongLong() != i)
            ordered.at(i)->setViewPosition(i);
    reload();
}

void OSBRulesPreferencesViewController::removeRule()
{
    const QList<Rule *> selected = selectedRules();
    m_tableView->clearSelection();
    for (Rule *rule : selected)
        managedObjectContext()->deleteObject(rule);
    renumber(rules());
}

Rule *OSBRulesPreferencesViewController::copyRule(Rule *source)
{
    auto *copy = managedObjectContext()->insert<Rule>();
    copy->setPredicateString(source->predicateString());
    copy->setOnlyMonitoringHosts(source->onlyMonitoringHosts());
    copy->setIsActive(source->isActive());
    copy->setDescriptionString(source->primitiveValue(QStringLiteral("descriptionString")));
    copy->setEventTrigger(source->eventTrigger());
    copy->setViewPosition(-1);
    for (Action *action : source->actions()) {
        auto *a = managedObjectContext()->insert<Action>();
        for (const char *key : { "type", "isActive", "valueString", "valueString2", "valueString3", "valueBoolean",
                 "valueDouble", "valueInteger" })
            a->setStoredValue(QString::fromLatin1(key), action->primitiveValue(QString::fromLatin1(key)));
        a->setRule(copy);
    }
    return copy;
}

void OSBRulesPreferencesViewController::duplicateSelectedRule()
{
    const QList<Rule *> selected = selectedRules();
    if (selected.isEmpty())
        return;
    QList<Rule *> ordered = rules();
    Rule *copy = copyRule(selected.first());
    ordered.removeAll(copy);
    ordered << copy;
    renumber(ordered);
    m_tableView->selectRow(int(ordered.size()) - 1);
}

void OSBRulesPreferencesViewController::deleteAllRulesAndCreateStandard()
{
    for (Rule *rule : rules())
        managedObjectContext()->deleteObject(rule);
    HXRulesController::sharedInstance()->resetDefaultRules();
    reload();
}

void OSBRulesPreferencesViewController::addStandardRules()
{
    HXRulesController::sharedInstance()->resetDefaultRules();
    reload();
}

void OSBRulesPreferencesViewController::dropRules(const QList<int> &rows, int row, bool copy)
{
    const QList<Rule *> all = m_model->rules;
    QList<Rule *> dragged;
    for (int r : rows)
        if (Rule *rule = all.value(r))
            dragged << rule;
    if (dragged.isEmpty())
        return;
    QList<Rule *> above = all.mid(0, row), below = all.mid(row);
    if (copy) {
        QList<Rule *> copies;
        for (Rule *rule : dragged)
            copies << copyRule(rule);
        dragged = copies;
    } else {
        for (Rule *rule : dragged) {
            above.removeAll(rule);
            below.removeAll(rule);
        }
    }
    renumber(above + dragged + below);
}
