#pragma once

#include "ObjectListModel.h"
#include "model/store/FetchRequest.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <memory>
#include <vector>

class Header;
class ManagedObjectContext;

// The scans tree: the headers of the store at the top level (by type), each header's scans
// below it (by the sort descriptors). Follows the context's announcements with row
// inserts, removals and moves; a scan that changes section moves to its new header.
// Every node answers hxroles::Object with its Header or Scan.
class ScansTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ScansTreeModel(ManagedObjectContext *context, QObject *parent = nullptr);
    ~ScansTreeModel() override;

    ManagedObjectContext *context() const;
    void setSortDescriptors(const QList<SortDescriptor> &descriptors);
    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }

    ManagedObject *objectForIndex(const QModelIndex &index) const;
    // The index of the first node, depth first, that represents the object.
    QModelIndex indexForObject(const ManagedObject *object) const;
    // Brings the rows in line with the store now (otherwise done once per event-loop pass).
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

private:
    struct Node
    {
        QPointer<ManagedObject> object;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node *nodeFor(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    QList<ManagedObject *> wantedHeaders() const;
    QList<ManagedObject *> wantedScans(Header *header) const;
    void syncChildren(Node *parent, const QList<ManagedObject *> &wanted);
    void contextChanged(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
        const QSet<ManagedObject *> &deleted);
    void objectChanged();
    void processPendingChanges();

    QPointer<ManagedObjectContext> m_context;
    QList<SortDescriptor> m_sortDescriptors;
    Node m_root;
    QList<QPointer<QObject>> m_changed;
    bool m_refreshScheduled = false;
};
