#pragma once

#include "ObjectListModel.h"
#include "model/predicate/Predicate.h"
#include "model/store/FetchRequest.h"
#include "platform/Clock.h"

#include <QAbstractItemView>
#include <QCollatorSortKey>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVarLengthArray>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The array controller of a table: its content (ObjectListModel) seen through a filter
// predicate and sort descriptors, with one selection model that every view of the table
// shares.
//
// How a pane uses it:
//  - set the columns on contentModel() (key paths and titles), put the controller itself
//    on the view (view->setModel(controller)) and share the selection
//    (view->setSelectionModel(controller->selectionModel()));
//  - give the controller its table (setTableView) so clickedObject() knows the row that
//    was right-clicked; context-menu commands act on clickedOrSelectedObjects();
//  - content comes from a key of an object (bindContent(scan, "hosts"): follows the key's
//    announcements row by row) or from a plain list (setContent).
// The application's hosts controller is bound by the application delegate to the hosts of
// the scan selected in the scans tree; panes do not rebind it, except the services
// overview, which sets it to the hosts of its selected port.
class HXArrayController : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit HXArrayController(QObject *parent = nullptr);

    ObjectListModel *contentModel() const { return m_content; }
    QItemSelectionModel *selectionModel() const { return m_selection; }
    void setContext(ManagedObjectContext *context) { m_content->setContext(context); }

    // ---- content ----------------------------------------------------------------------
    // Follows owner's key (a to-many key, or a key whose value is a list of objects). A new
    // owner resets the rows; later announcements of the key insert and remove rows.
    void bindContent(ManagedObject *owner, const QString &key);
    void setContent(const QList<ManagedObject *> &objects);
    ManagedObject *contentOwner() const;
    QString contentKey() const { return m_ownerKey; }
    QList<ManagedObject *> content() const;
    // Applies a pending content update at once (updates are gathered per event-loop pass).
    void processPendingChanges();

    // ---- arrangement ------------------------------------------------------------------
    // Null: every object passes.
    void setFilterPredicate(const std::optional<Predicate> &predicate);
    void setSortDescriptors(const QList<SortDescriptor> &descriptors);
    // Work done over the whole content before it is sorted by `keyPath` (e.g. loading in
    // one query what each object would otherwise fetch for itself).
    using SortPreparer = std::function<void(const QList<ManagedObject *> &content)>;
    void registerSortPreparer(const QString &keyPath, SortPreparer preparer);
    // Reads the values of `keyPath` of many objects at once before a sort by it: the value of
    // content[i] is the reader's [i] where set; the others are asked of their objects.
    using SortKeyReader = std::function<std::vector<std::optional<QVariant>>(const QList<ManagedObject *> &content)>;
    void registerSortKeyReader(const QString &keyPath, SortKeyReader reader);
    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    // The objects that pass the filter, in sorted order.
    QList<ManagedObject *> arrangedObjects();
    ManagedObject *arrangedObjectAt(int row) const;
    int arrangedIndexOfObject(const ManagedObject *object) const;
    // A pass of the event loop matches rows of a search for this long.
    static constexpr int kSearchPassMs = 6;

    // ---- selection --------------------------------------------------------------------
    QList<ManagedObject *> selectedObjects() const;
    ManagedObject *selectedObject() const;
    QList<int> selectionIndexes() const;
    void setSelectedObjects(const QList<ManagedObject *> &objects);
    void setSelectionIndexes(const QList<int> &rows);

    // ---- context menus ----------------------------------------------------------------
    void setTableView(QAbstractItemView *view);
    QAbstractItemView *tableView() const { return m_tableView.data(); }
    // The arranged row that was last clicked in the table (-1: none); set by the table's
    // mouse presses and context-menu requests. A pane may keep or clear it itself.
    int clickedRow() const { return m_viewport ? m_clickedRow : -1; }
    void setClickedRow(int row) { m_clickedRow = row; }
    ManagedObject *clickedObject() const;
    QList<ManagedObject *> clickedOrSelectedObjects() const;
    // Which rows a drag out of the table carries: -1 the selection, else one arranged row.
    int dragIndex() const { return m_dragIndex; }
    void setDragIndex(int index) { m_dragIndex = index; }

Q_SIGNALS:
    void contentChanged();
    void arrangedObjectsChanged();
    void selectionChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tests read the search state through it (tests/support).
    friend struct HXArrayControllerTestAccess;
    // A row's sort key: one value per sort descriptor (one kept in place), and the object's
    // row id, which orders equal values; compared without touching the object.
    struct SortValue
    {
        QVariant value;
        // The value as compared when it is a number (dates as their instants); NaN otherwise.
        double number;
        std::shared_ptr<const CollatedText> collated;
    };
    struct SortKey
    {
        QVarLengthArray<SortValue, 1> values;
        qint64 row = 0;
    };
    // `row`: the object's position in the list whose values were read at once (m_readKeys).
    const SortKey &sortKey(ManagedObject *object, qsizetype row = -1) const;
    // The keys of `objects`, each value read once, those of a reader in one go for them all.
    void makeSortKeys(const QList<ManagedObject *> &objects);
    // Each row's key in m_rowKeys, those missing read first.
    void indexRowKeys();
    // Drops m_rowKeys and the places taken with them.
    void forgetRowKeys() const;
    // Drops the key and the place of the object's row alone: the other rows keep theirs.
    void forgetRowKey(const ManagedObject *object);
    // Takes each row's place from the proxy when it shows every row, sorted.
    void rankRows();
    void dropCaches(ManagedObject *object);
    QList<ManagedObject *> ownerContent() const;
    void scheduleContentUpdate();

    ObjectListModel *m_content = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    QPointer<ManagedObject> m_owner;
    QString m_ownerKey;
    QMetaObject::Connection m_ownerConnection;
    bool m_updatePending = false;

    std::optional<Predicate> m_filter;
    // Filter keys that are plain keys: the predicate is then evaluated against a record of
    // those values, kept per object until its row changes (and while the keys stay).
    QStringList m_recordKeys;
    mutable QHash<const ManagedObject *, QVariantMap> m_records;
    // A search (plain keys CONTAINS[c] one text, joined by OR) runs on case-folded texts
    // kept per object, every key's text read once, those of many rows at once. A new search
    // text is matched against every row in short passes of the event loop, and the rows shown
    // change once all are matched; a newer text drops the passes of an older one. A value
    // that is a collection sends the row to the predicate. The texts stay while no search
    // runs and until the row changes.
    struct FoldedRecord
    {
        QString texts; // the texts of the keys, in key order, each after a separator
        bool evaluate = false;
    };
    QStringList m_searchKeys; // the keys of the kept texts
    QString m_searchNeedle; // the search to show; empty: no search runs
    mutable QHash<const ManagedObject *, FoldedRecord> m_folded;
    // What the rows shown are filtered by: the predicate, its search text (empty: not a
    // search) and each source row's answer to that text (-1: not known).
    std::optional<Predicate> m_shownFilter;
    QString m_shownNeedle;
    mutable std::vector<qint8> m_shownMatches;
    // The search being matched: each source row's answer so far, the next row to match.
    std::vector<qint8> m_pendingMatches;
    qsizetype m_pendingRow = 0;
    bool m_searchPending = false;
    bool m_passScheduled = false;
    // Runs the next pass once the events waiting (input, painting, timers) are handled.
    QTimer *m_passTimer = nullptr;
    void schedulePass();
    quint64 m_rowsGeneration = 0; // counts changes of the rows' order or number
    void matchPass();
    void showFilter();
    void rowsWillChange();
    bool matches(ManagedObject *object, const QString &needle, const Predicate &filter) const;
    // Reads the texts of those of `objects` that have none, the keys read at once read once for all.
    void readSearchTexts(const QList<ManagedObject *> &objects) const;
    QList<SortDescriptor> m_sortDescriptors;
    QHash<QString, SortPreparer> m_sortPreparers;
    QHash<QString, SortKeyReader> m_sortKeyReaders;
    // While keys are made: per descriptor, the values its reader gave, by position.
    std::vector<std::vector<std::optional<QVariant>>> m_readKeys;
    // Node-based: a key stays where it is while others come and go (m_rowKeys points at them).
    mutable std::unordered_map<const ManagedObject *, SortKey> m_sortKeys;
    // The changed rows whose keys were read anew while their changes are being reported.
    QSet<const ManagedObject *> m_keysReadForChange;
    // While a burst of changes is reported: the proxy's signals held, one change of layout told.
    bool m_quietBurst = false;
    void beginQuietBurst(const QList<int> &rows, const QList<int> &otherRows);
    mutable EpochMsecs m_epochMsecs; // the dates of the keys, per sort
    // Each source row's key in m_sortKeys, made before a full sort; emptied when rows come,
    // go or move; null for a row whose key changed since.
    mutable std::vector<const SortKey *> m_rowKeys;
    // Each source row's place among all rows in the last full sort, while m_rowKeys holds:
    // compared instead of the keys where both rows have one (-1: the row's key changed since;
    // the others keep the order of their keys).
    mutable std::vector<int> m_rowRanks;
    mutable qsizetype m_staleRanks = 0;

    QPointer<QAbstractItemView> m_tableView;
    QPointer<QWidget> m_viewport;
    int m_clickedRow = -1;
    int m_dragIndex = -1;
};
