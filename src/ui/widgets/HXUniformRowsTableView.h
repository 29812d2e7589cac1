#pragma once

#include <QElapsedTimer>
#include <QTableView>

// A table view whose rows all have the vertical header's default height, and that keeps no
// state per row: QTableView's vertical header holds an item per row, which costs a model reset
// tens of ms per million rows (most of it page faults for a fresh list) and more on every insert
// at the top. Here the vertical header is given an empty model and the rows are laid out by
// arithmetic, so a reset, a paint and a click cost the same at 16 million rows as at ten.
//
// Not supported: hidden rows, spans, per-row heights, a shown vertical header. Call the row
// functions below through this class: QTableView's own (not virtual) ask the empty header. The
// model is best set while empty: QTableView's setModel() still lists the rows it has then once.
class HXUniformRowsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit HXUniformRowsTableView(QWidget *parent = nullptr);
    ~HXUniformRowsTableView() override;

    void setModel(QAbstractItemModel *model) override;
    void reset() override;

    int rowCount() const;
    int rowHeight(int row = 0) const;
    int rowAt(int y) const;
    int rowViewportPosition(int row) const;

    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    // Type-ahead looks at a bounded stretch of rows from the current one: a letter that no row
    // starts with walked every row of the model.
    void keyboardSearch(const QString &search) override;

    // Rows a key looks through for an enabled cell, and type-ahead for a match.
    static constexpr int kSearchedRows = 4096;

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool isIndexHidden(const QModelIndex &index) const override;

private:
    int gridWidth() const { return showGrid() ? 1 : 0; }
    // The nearest row from `row` on, in `step`'s direction, whose cell in `column` is enabled; -1
    // when none is within kSearchedRows.
    int enabledRow(int row, int column, int step) const;
    int rowsPerPage() const;

    QAbstractItemModel *m_noRows;
    QMetaObject::Connection m_rowsInserted, m_rowsRemoved;
    QString m_search;
    QElapsedTimer m_typing;
};
