#include "ObjectListModel.h"

#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

#include <QSet>

ObjectListModel::ObjectListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_columns = { Column { QString(), QString() } };
}

void ObjectListModel::setContext(ManagedObjectContext *context)
{
    if (m_context == context)
        return;
    disconnect(m_contextConnection);
    disconnect(m_valuesConnection);
    for (ManagedObject *o : std::as_const(m_objects))
        disconnect(o, &ManagedObject::valueChanged, this, &ObjectListModel::objectChanged);
    m_context = context;
    if (context) {
        m_contextConnection = connect(context, &ManagedObjectContext::objectsDidChange, this,
            [this](const QSet<ManagedObject *> &, const QSet<ManagedObject *> &, const QSet<ManagedObject *> &deleted) {
                contextChanged(deleted);
            });
        m_valuesConnection = connect(context, &ManagedObjectContext::objectValueChanged, this,
            [this](ManagedObject *object, const QString &key) {
                if (!m_rowsValid)
                    rebuildRows();
                if (m_rows.contains(object))
                    noteChanged(object, key);
            });
    }
    for (ManagedObject *o : std::as_const(m_objects))
        watch(o);
}

void ObjectListModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_columns = columns.isEmpty() ? QList<Column> { Column { QString(), QString() } } : columns;
    m_keyColumns.clear();
    for (int c = 0; c < m_columns.size(); ++c) {
        const QString &keyPath = m_columns.at(c).keyPath;
        if (keyPath.isEmpty())
            continue;
        for (const QString &key : { keyPath, keyPath.section(QLatin1Char('.'), 0, 0) }) {
            auto it = m_keyColumns.find(key);
            if (it == m_keyColumns.end())
                m_keyColumns.insert(key, { c, c });
            else
                it->second = c;
        }
    }
    endResetModel();
}

void ObjectListModel::setSortKeys(const QStringList &keys)
{
    m_sortKeys.clear();
    for (const QString &key : keys)
        m_sortKeys.insert(key.section(QLatin1Char('.'), 0, 0));
}

std::pair<int, int> ObjectListModel::columnsForKey(const QString &key) const
{
    const int last = int(m_columns.size()) - 1;
    const auto it = m_keyColumns.constFind(key);
    if (it == m_keyColumns.cend())
        return { 0, last };
    return { m_sortKeys.contains(key) ? 0 : it->first, it->second };
}

ManagedObject *ObjectListModel::objectAt(int row) const
{
    return row >= 0 && row < m_objects.size() ? m_objects.at(row) : nullptr;
}

void ObjectListModel::rebuildRows() const
{
    m_rows.clear();
    m_rows.reserve(m_objects.size());
    for (int i = 0; i < m_objects.size(); ++i)
        m_rows.insert(m_objects.at(i), i);
    m_rowsValid = true;
}

int ObjectListModel::rowOf(const ManagedObject *object) const
{
    if (!m_rowsValid)
        rebuildRows();
    return m_rows.value(object, -1);
}

void ObjectListModel::removeRowsWhere(const std::function<bool(ManagedObject *)> &drop)
{
    // Contiguous runs from the back, so earlier rows keep their numbers meanwhile.
    int i = int(m_objects.size()) - 1;
    bool removed = false;
    while (i >= 0) {
        if (!drop(m_objects.at(i))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && drop(m_objects.at(first - 1)))
            --first;
        beginRemoveRows({}, first, i);
        for (int k = first; k <= i; ++k)
            unwatch(m_objects.at(k));
        m_objects.remove(first, i - first + 1);
        m_rowsValid = false;
        endRemoveRows();
        removed = true;
        i = first - 1;
    }
    if (removed)
        rebuildRows();
}

void ObjectListModel::setObjects(const QList<ManagedObject *> &objects, bool reset)
{
    if (reset) {
        beginResetModel();
        for (ManagedObject *o : std::as_const(m_objects))
            unwatch(o);
        m_changed.clear();
        m_objects = objects;
        for (ManagedObject *o : std::as_const(m_objects))
            watch(o);
        m_rowsValid = false;
        endResetModel();
        return;
    }
    if (!m_rowsValid)
        rebuildRows();
    QSet<const ManagedObject *> wanted;
    wanted.reserve(objects.size());
    for (ManagedObject *o : objects)
        wanted.insert(o);
    removeRowsWhere([&](ManagedObject *o) { return !wanted.contains(o); });

    QList<ManagedObject *> added;
    for (ManagedObject *o : objects) {
        if (!m_rows.contains(o)) {
            added << o;
            m_rows.insert(o, -2); // duplicates in the new list are added once
        }
    }
    if (!added.isEmpty()) {
        const int first = int(m_objects.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        m_objects += added;
        for (ManagedObject *o : std::as_const(added))
            watch(o);
        endInsertRows();
        rebuildRows();
    }
}

void ObjectListModel::removeObjects(const QList<ManagedObject *> &objects)
{
    const QSet<ManagedObject *> drop(objects.cbegin(), objects.cend());
    removeRowsWhere([&](ManagedObject *o) { return drop.contains(o); });
}

void ObjectListModel::watch(ManagedObject *object)
{
    // A connection costs some 300 bytes an object: the context's objects need none.
    if (object && (!m_context || object->managedObjectContext() != m_context))
        connect(object, &ManagedObject::valueChanged, this, &ObjectListModel::objectChanged, Qt::UniqueConnection);
}

void ObjectListModel::unwatch(ManagedObject *object)
{
    disconnect(object, &ManagedObject::valueChanged, this, &ObjectListModel::objectChanged);
    m_changed.remove(object);
}

void ObjectListModel::objectChanged(const QString &key)
{
    noteChanged(static_cast<const ManagedObject *>(sender()), key);
}

void ObjectListModel::noteChanged(const ManagedObject *object, const QString &key)
{
    const auto columns = columnsForKey(key);
    auto it = m_changed.find(object);
    if (it == m_changed.end())
        m_changed.insert(object, columns);
    else
        *it = { std::min(it->first, columns.first), std::max(it->second, columns.second) };
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(this, &ObjectListModel::processPendingChanges, Qt::QueuedConnection);
}

void ObjectListModel::processPendingChanges()
{
    m_flushScheduled = false;
    if (m_changed.isEmpty())
        return;
    if (!m_rowsValid)
        rebuildRows();
    // One dataChanged per run of neighbouring rows with the same columns.
    struct Change
    {
        int row;
        std::pair<int, int> columns;
    };
    QList<Change> rows;
    rows.reserve(m_changed.size());
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it) {
        const int row = m_rows.value(it.key(), -1);
        if (row >= 0)
            rows << Change { row, it.value() };
    }
    m_changed.clear();
    std::sort(rows.begin(), rows.end(), [](const Change &a, const Change &b) { return a.row < b.row; });
    QList<int> fromColumn0, others;
    for (const Change &change : std::as_const(rows))
        (change.columns.first == 0 ? fromColumn0 : others) << change.row;
    Q_EMIT aboutToReportChanges(fromColumn0, others);
    const int lastColumn = int(m_columns.size()) - 1;
    for (int i = 0; i < rows.size();) {
        int j = i;
        while (j + 1 < rows.size() && rows.at(j + 1).row == rows.at(j).row + 1
            && rows.at(j + 1).columns == rows.at(i).columns)
            ++j;
        const auto [first, last] = rows.at(i).columns;
        Q_EMIT dataChanged(index(rows.at(i).row, std::min(first, lastColumn)), index(rows.at(j).row, std::min(last, lastColumn)));
        i = j + 1;
    }
    Q_EMIT changesReported();
}

void ObjectListModel::contextChanged(const QSet<ManagedObject *> &deleted)
{
    if (!m_objects.isEmpty() && !deleted.isEmpty())
        removeRowsWhere([&](ManagedObject *o) { return deleted.contains(o); });
}

int ObjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

int ObjectListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ObjectListModel::data(const QModelIndex &index, int role) const
{
    ManagedObject *object = objectAt(index.row());
    if (!object || index.column() < 0 || index.column() >= m_columns.size())
        return {};
    if (role == hxroles::Object)
        return QVariant::fromValue<QObject *>(object);
    const QString &keyPath = m_columns.at(index.column()).keyPath;
    if (role == hxroles::KeyPath)
        return keyPath;
    if (m_dataFunction) {
        QVariant v = m_dataFunction(object, index.column(), role);
        if (v.isValid())
            return v;
    }
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && !keyPath.isEmpty()) {
        const QVariant v = object->value(keyPath);
        return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QObjectStar ? QVariant() : v;
    }
    return {};
}

QVariant ObjectListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ObjectListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}
