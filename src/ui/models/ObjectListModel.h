#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>

class ManagedObject;
class ManagedObjectContext;

// The roles every model of the shared controller layer answers.
namespace hxroles {
enum Role {
    // The ManagedObject of a row, as QObject* (QVariant::fromValue<QObject *>).
    Object = Qt::UserRole + 1,
    // The column's key path, for delegates that read the object themselves.
    KeyPath,
};
} // namespace hxroles

// The flat content of an array controller: a list of objects in content order, one row
// per object, one column per key path. Rows follow the object layer: a row whose object
// announces a change gets one dataChanged per event-loop pass (over the columns showing the
// announced keys; the whole row for a key no column shows), an object the context deletes
// leaves, and setObjects() with a list that overlaps the current one inserts and removes
// rows instead of resetting.
class ObjectListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString keyPath;
        QString title;
    };
    // Answers a role for a cell; an invalid QVariant falls back to the default (the key
    // path's value for DisplayRole).
    using DataFunction = std::function<QVariant(ManagedObject *object, int column, int role)>;

    explicit ObjectListModel(QObject *parent = nullptr);

    // The context whose announcements the rows follow (the objects' own context).
    void setContext(ManagedObjectContext *context);

    void setColumns(const QList<Column> &columns);
    QList<Column> columns() const { return m_columns; }
    // A change of one of these keys is reported from the first column on, the column a
    // sorting proxy watches for changes that may move a row.
    void setSortKeys(const QStringList &keys);
    void setDataFunction(DataFunction fn) { m_dataFunction = std::move(fn); }

    QList<ManagedObject *> objects() const { return m_objects; }
    ManagedObject *objectAt(int row) const;
    int rowOf(const ManagedObject *object) const;
    // Replaces the content. `reset` forces a model reset (a new content source); otherwise
    // rows that stay keep their place, removed rows leave, new ones are appended.
    void setObjects(const QList<ManagedObject *> &objects, bool reset = false);
    void removeObjects(const QList<ManagedObject *> &objects);
    // Emits the gathered dataChanged signals now (otherwise once per event-loop pass).
    void processPendingChanges();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged; what a drag carries is the view's business.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Before the dataChanged signals of one pass: the rows whose change reaches column 0 (a
    // change of a sort key does), and the other changed rows, each in order; after them,
    // changesReported().
    void aboutToReportChanges(const QList<int> &rowsFromColumn0, const QList<int> &otherRows);
    void changesReported();

private:
    void contextChanged(const QSet<ManagedObject *> &deleted);
    void objectChanged(const QString &key);
    void noteChanged(const ManagedObject *object, const QString &key);
    std::pair<int, int> columnsForKey(const QString &key) const;
    void watch(ManagedObject *object);
    void unwatch(ManagedObject *object);
    void rebuildRows() const;
    void removeRowsWhere(const std::function<bool(ManagedObject *)> &drop);

    QPointer<ManagedObjectContext> m_context;
    QMetaObject::Connection m_contextConnection;
    // The context's objects are heard through its announcements; others one by one.
    QMetaObject::Connection m_valuesConnection;
    QList<Column> m_columns;
    DataFunction m_dataFunction;
    QList<ManagedObject *> m_objects;
    mutable QHash<const ManagedObject *, int> m_rows;
    mutable bool m_rowsValid = true;
    // Changed objects with the first and last column their announced keys touch.
    QHash<const ManagedObject *, std::pair<int, int>> m_changed;
    // The columns showing a key (the column's key path or its first part).
    QHash<QString, std::pair<int, int>> m_keyColumns;
    QSet<QString> m_sortKeys;
    bool m_flushScheduled = false;
};
