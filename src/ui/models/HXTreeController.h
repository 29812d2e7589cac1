#pragma once

#include "ScansTreeModel.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <optional>

class Scan;

// The scans tree controller: the tree of headers and scans with the one selection that
// every pane of the main window follows.
//
// How a pane uses it: the sidebar shows model() and shares selectionModel() (one
// selection for the whole window); every other pane reads selectedObject() and listens to
// selectionChanged(), or to selectionValueChanged(key) for "selection.<key>" bindings (it
// fires for a change of the selected object's key and, with every key, when the
// selection moves). The controller outlives the window: it belongs to the application.
class HXTreeController : public QObject
{
    Q_OBJECT

public:
    explicit HXTreeController(ManagedObjectContext *context, QObject *parent = nullptr);

    ScansTreeModel *model() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }
    void setSortDescriptors(const QList<SortDescriptor> &descriptors) { m_model->setSortDescriptors(descriptors); }

    QList<ManagedObject *> selectedObjects() const;
    // The first selected object; null without a selection.
    ManagedObject *selectedObject() const;
    Scan *selectedScan() const;
    // The index path (row per level) of the first node, depth first, that represents the
    // object; none when the tree does not hold it.
    std::optional<QList<int>> indexPathOfObject(const ManagedObject *object) const;
    QModelIndex indexForIndexPath(const QList<int> &path) const;
    QList<int> selectionIndexPath() const;
    // Selects the node of the path (an empty path clears the selection); false when the
    // path names no node.
    bool setSelectionIndexPath(const QList<int> &path);
    // Selects the scan's node; nothing for null or a scan the tree does not hold.
    void selectScan(Scan *scan);

Q_SIGNALS:
    // The selected object changed (another row, or none).
    void selectionChanged();
    // A key of the selected object changed; an empty key: the selection itself changed.
    void selectionValueChanged(const QString &key);

private:
    void checkSelection();

    ScansTreeModel *m_model = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    QPointer<ManagedObject> m_selected;
    QMetaObject::Connection m_selectedConnection;
};
