#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

// The records of a backup file as the import sheet lists them, one row each, with the choices
// made per record: what was read of the file in the background, never its nodes. Its cost on
// the main thread does not grow with the rows (a view asks only for those it shows).
class HXImportRecordsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ImportColumn, NameColumn, KindColumn, HostsColumn, LatestPingsColumn, TargetColumn, ReplaceColumn };
    static constexpr int kColumns = ReplaceColumn + 1;
    enum class Kind : quint8 { Unknown, NetworkScan, Custom };

    // Kept for each of up to millions of records: small, its name apart.
    struct Record
    {
        qint32 name = -1; // in the names given with the rows, shortened to be shown; -1 for none
        quint32 hosts = 0;
        qint32 problem = -1; // in problems(); -1 when the record can be imported
        qint32 target = -1; // in scanNames(); -1 for a new scan
        Kind kind = Kind::Unknown;
        bool import = false, latestPings = false, replaceHosts = false;
    };

    explicit HXImportRecordsModel(QObject *parent = nullptr);

    // A text of the file or the store as the sheet lays it out: laying a text out costs with
    // its length even where only its start shows, so a long one is cut first (never inside a
    // surrogate pair) and ends in an ellipsis. Qt elides it further to its room.
    static QString shortened(const QString &text);

    // What the hosts and target columns can show across the rows, gathered with them where they
    // are made (a walk over millions of rows on the main thread held the window) and kept as
    // the rows change.
    struct Extents
    {
        quint32 mostHosts = 0;
        std::vector<bool> usedTargets; // by index in the scan names
        void add(const Record &record);
    };

    // `names` and `problems` are the names and reasons records refer to; `scanNames` the scans
    // hosts can be added to; `extents` those of `records`.
    void setRecords(std::vector<Record> records, QStringList names, QStringList problems, QStringList scanNames,
        Extents extents);
    // The rows, for the run or to be freed elsewhere; the model is empty after takeRecords().
    const std::vector<Record> &records() const { return m_records; }
    struct Rows
    {
        std::vector<Record> records;
        QStringList names;
    };
    Rows takeRecords();
    // Every text the kind column can show, and the widest the rows give the hosts column and
    // every target a row has had: a few each.
    QStringList columnTexts(int column) const;
    const QStringList &problems() const { return m_problems; }
    const QStringList &scanNames() const { return m_scanNames; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Record> m_records;
    QStringList m_names;
    QStringList m_problems;
    QStringList m_scanNames;
    QStringList m_shownScanNames;
    Extents m_extents;
};

// The target column's editor: a menu of "New scan" and the existing scans.
class HXImportTargetDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
