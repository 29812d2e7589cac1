#include "ScansTreeModel.h"

#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"

#include <QIcon>

ScansTreeModel::ScansTreeModel(ManagedObjectContext *context, QObject *parent)
    : QAbstractItemModel(parent)
    , m_context(context)
{
    if (context) {
        connect(context, &ManagedObjectContext::objectsDidChange, this, &ScansTreeModel::contextChanged);
        refresh();
    }
}

ScansTreeModel::~ScansTreeModel() = default;

ManagedObjectContext *ScansTreeModel::context() const
{
    return m_context;
}

void ScansTreeModel::setSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_sortDescriptors = descriptors;
    refresh();
}

QList<ManagedObject *> ScansTreeModel::wantedHeaders() const
{
    if (!m_context)
        return {};
    FetchRequest request(Header::entityName());
    request.sortDescriptors = { { QStringLiteral("type"), true, SortDescriptor::Default } };
    StoreError error;
    QList<ManagedObject *> headers;
    for (Header *header : m_context->fetch<Header>(request, &error))
        headers << header;
    return headers;
}

QList<ManagedObject *> ScansTreeModel::wantedScans(Header *header) const
{
    QList<ManagedObject *> scans;
    if (!header || header->isDeleted())
        return scans;
    for (Scan *scan : header->scans())
        if (scan && !scan->isDeleted())
            scans << scan;
    sortObjects(scans, m_sortDescriptors);
    return scans;
}

void ScansTreeModel::refresh()
{
    syncChildren(&m_root, wantedHeaders());
    for (const std::unique_ptr<Node> &header : m_root.children)
        syncChildren(header.get(), wantedScans(qobject_cast<Header *>(header->object.data())));
}

void ScansTreeModel::syncChildren(Node *parent, const QList<ManagedObject *> &wanted)
{
    const QModelIndex parentIndex = indexOfNode(parent);
    auto &children = parent->children;
    const QSet<ManagedObject *> wantedSet(wanted.cbegin(), wanted.cend());

    // Leavers, in runs from the back.
    for (int i = int(children.size()) - 1; i >= 0;) {
        auto gone
            = [&](int k) { return !children[size_t(k)]->object || !wantedSet.contains(children[size_t(k)]->object); };
        if (!gone(i)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && gone(first - 1))
            --first;
        beginRemoveRows(parentIndex, first, i);
        children.erase(children.begin() + first, children.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Newcomers and moves, position by position.
    for (int i = 0; i < wanted.size(); ++i) {
        ManagedObject *object = wanted.at(i);
        if (size_t(i) < children.size() && children[size_t(i)]->object == object)
            continue;
        int found = -1;
        for (size_t j = size_t(i) + 1; j < children.size(); ++j) {
            if (children[j]->object == object) {
                found = int(j);
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows(parentIndex, found, found, parentIndex, i);
            std::unique_ptr<Node> node = std::move(children[size_t(found)]);
            children.erase(children.begin() + found);
            children.insert(children.begin() + i, std::move(node));
            endMoveRows();
        } else {
            beginInsertRows(parentIndex, i, i);
            auto node = std::make_unique<Node>();
            node->object = object;
            node->parent = parent;
            // Unsaved objects are not in the context's announcements: each node listens.
            connect(object, &ManagedObject::valueChanged, this, &ScansTreeModel::objectChanged, Qt::UniqueConnection);
            children.insert(children.begin() + i, std::move(node));
            endInsertRows();
        }
    }
}

void ScansTreeModel::contextChanged(
    const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated, const QSet<ManagedObject *> &deleted)
{
    auto concernsTree = [](const QSet<ManagedObject *> &set) {
        for (ManagedObject *o : set)
            if (qobject_cast<Scan *>(o) || qobject_cast<Header *>(o))
                return true;
        return false;
    };
    if (concernsTree(inserted) || concernsTree(updated) || concernsTree(deleted))
        refresh();
}

void ScansTreeModel::objectChanged()
{
    if (!m_changed.contains(sender()))
        m_changed << sender();
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QMetaObject::invokeMethod(this, &ScansTreeModel::processPendingChanges, Qt::QueuedConnection);
}

void ScansTreeModel::processPendingChanges()
{
    m_refreshScheduled = false;
    if (m_changed.isEmpty())
        return;
    const QList<QPointer<QObject>> changed = std::exchange(m_changed, {});
    refresh();
    for (const QPointer<QObject> &o : changed) {
        const QModelIndex i = indexForObject(qobject_cast<ManagedObject *>(o.data()));
        if (i.isValid())
            Q_EMIT dataChanged(i, i);
    }
}

ScansTreeModel::Node *ScansTreeModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : const_cast<Node *>(&m_root);
}

QModelIndex ScansTreeModel::indexOfNode(const Node *node) const
{
    if (!node || node == &m_root || !node->parent)
        return {};
    const auto &siblings = node->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return createIndex(int(i), 0, const_cast<Node *>(node));
    return {};
}

ManagedObject *ScansTreeModel::objectForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return nodeFor(index)->object;
}

QModelIndex ScansTreeModel::indexForObject(const ManagedObject *object) const
{
    if (!object)
        return {};
    for (size_t h = 0; h < m_root.children.size(); ++h) {
        const Node *header = m_root.children[h].get();
        if (header->object == object)
            return createIndex(int(h), 0, const_cast<Node *>(header));
        for (size_t s = 0; s < header->children.size(); ++s)
            if (header->children[s]->object == object)
                return createIndex(int(s), 0, header->children[s].get());
    }
    return {};
}

QModelIndex ScansTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node *p = nodeFor(parent);
    if (size_t(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex ScansTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(nodeFor(child)->parent);
}

int ScansTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeFor(parent)->children.size());
}

int ScansTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ScansTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant ScansTreeModel::data(const QModelIndex &index, int role) const
{
    ManagedObject *object = objectForIndex(index);
    if (!object)
        return {};
    if (role == hxroles::Object)
        return QVariant::fromValue<QObject *>(object);
    if (auto *header = qobject_cast<Header *>(object)) {
        if (role == Qt::DisplayRole)
            return header->name();
        return {};
    }
    auto *scan = qobject_cast<Scan *>(object);
    if (!scan)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return scan->name().value_or(QString());
    case Qt::DecorationRole:
        return scan->typeImage();
    default:
        return {};
    }
}
