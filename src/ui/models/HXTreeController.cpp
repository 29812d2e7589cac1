#include "HXTreeController.h"

#include "model/entities/Scan.h"

#include <algorithm>

HXTreeController::HXTreeController(ManagedObjectContext *context, QObject *parent)
    : QObject(parent)
    , m_model(new ScansTreeModel(context, this))
    , m_selection(new QItemSelectionModel(m_model, this))
{
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &HXTreeController::checkSelection);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &HXTreeController::checkSelection);
    // Removing the selected row empties the selection.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &HXTreeController::checkSelection);
    connect(m_model, &QAbstractItemModel::modelReset, this, &HXTreeController::checkSelection);
}

QList<ManagedObject *> HXTreeController::selectedObjects() const
{
    QModelIndexList rows = m_selection->selectedRows(0);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) {
        // Depth-first order: compare the index paths.
        QList<int> pa, pb;
        for (QModelIndex i = a; i.isValid(); i = i.parent())
            pa.prepend(i.row());
        for (QModelIndex i = b; i.isValid(); i = i.parent())
            pb.prepend(i.row());
        return pa < pb;
    });
    QList<ManagedObject *> out;
    for (const QModelIndex &i : rows)
        if (ManagedObject *o = m_model->objectForIndex(i))
            out << o;
    return out;
}

ManagedObject *HXTreeController::selectedObject() const
{
    const QList<ManagedObject *> selected = selectedObjects();
    return selected.isEmpty() ? nullptr : selected.first();
}

Scan *HXTreeController::selectedScan() const
{
    return qobject_cast<Scan *>(selectedObject());
}

std::optional<QList<int>> HXTreeController::indexPathOfObject(const ManagedObject *object) const
{
    const QModelIndex index = m_model->indexForObject(object);
    if (!index.isValid())
        return std::nullopt;
    QList<int> path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}

QModelIndex HXTreeController::indexForIndexPath(const QList<int> &path) const
{
    QModelIndex index;
    for (int row : path) {
        index = m_model->index(row, 0, index);
        if (!index.isValid())
            return {};
    }
    return index;
}

QList<int> HXTreeController::selectionIndexPath() const
{
    if (ManagedObject *o = selectedObject())
        return indexPathOfObject(o).value_or(QList<int>());
    return {};
}

bool HXTreeController::setSelectionIndexPath(const QList<int> &path)
{
    if (path.isEmpty()) {
        m_selection->clear();
        return true;
    }
    const QModelIndex index = indexForIndexPath(path);
    if (!index.isValid())
        return false;
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void HXTreeController::selectScan(Scan *scan)
{
    if (!scan)
        return;
    if (const std::optional<QList<int>> path = indexPathOfObject(scan))
        setSelectionIndexPath(*path);
}

void HXTreeController::checkSelection()
{
    ManagedObject *now = selectedObject();
    if (now == m_selected)
        return;
    disconnect(m_selectedConnection);
    m_selected = now;
    if (now)
        m_selectedConnection
            = connect(now, &ManagedObject::valueChanged, this, &HXTreeController::selectionValueChanged);
    Q_EMIT selectionChanged();
    Q_EMIT selectionValueChanged(QString());
}
