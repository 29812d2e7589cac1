#pragma once

#include <QElapsedTimer>
#include <QTableView>

// A table view that keeps no state per row: QTableView's vertical header holds an item per row,
// which costs a model reset tens of ms per million rows (most of it page faults for a fresh list)
// and more on every insert at the top. Here the vertical header is given an empty model and the
// rows are laid out by the functions below, so a reset, a paint and a click cost the same at 16
// million rows as at ten. By default every row has the vertical header's default height and the
// view scrolls by the pixel; a subclass may place its rows otherwise (see the row geometry).
//
// Not supported: hidden rows, spans, a shown vertical header. QTableView's rowAt(), rowHeight()
// and rowViewportPosition() (not virtual) ask the empty header: the line functions below place
// the rows. The model is best set while empty: QTableView's setModel() still lists the rows it
// has then once.
class HXLeanTableView : public QTableView
{
    Q_OBJECT

public:
    explicit HXLeanTableView(QWidget *parent = nullptr);
    ~HXLeanTableView() override;

    void setModel(QAbstractItemModel *model) override;
    void reset() override;

    int rowCount() const;
    // Row geometry, in viewport coordinates: a row's height, the row at `y` (-1 for none) and
    // where a row starts (named apart from QTableView's, which do not know these rows). A row far from those on screen may be placed by an estimate, as long
    // as the places keep the rows' order.
    virtual int lineHeight(int row = 0) const;
    virtual int lineAt(int y) const;
    virtual int lineViewportPosition(int row) const;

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

    // Scrolls vertically so that `row` shows as `hint` asks.
    virtual void scrollToRow(int row, ScrollHint hint);
    // Sets the vertical scroll bar's range and steps for the rows as they are, and its value to
    // `value` within them.
    virtual void updateVerticalRange(int value);
    // The rows Page Up and Page Down move by.
    virtual int rowsPerPage() const;
    int defaultRowHeight() const;

private:
    int gridWidth() const { return showGrid() ? 1 : 0; }
    // The nearest row from `row` on, in `step`'s direction, whose cell in `column` is enabled; -1
    // when none is within kSearchedRows.
    int enabledRow(int row, int column, int step) const;

    QAbstractItemModel *m_noRows;
    QMetaObject::Connection m_rowsInserted, m_rowsRemoved;
    QString m_search;
    QElapsedTimer m_typing;
};
