#include "HXLeanTableView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelection>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

namespace {

class NoRows final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex & = {}) const override { return 0; }
    int columnCount(const QModelIndex & = {}) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
};

} // namespace

HXLeanTableView::HXLeanTableView(QWidget *parent)
    : QTableView(parent)
    , m_noRows(new NoRows(this))
{
    verticalHeader()->hide();
    verticalHeader()->setModel(m_noRows);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
}

HXLeanTableView::~HXLeanTableView() = default;

void HXLeanTableView::setModel(QAbstractItemModel *model)
{
    disconnect(m_rowsInserted);
    disconnect(m_rowsRemoved);
    QTableView::setModel(model);
    // QTableView gave the header the model; its rows are laid out here instead.
    verticalHeader()->setModel(m_noRows);
    if (model) {
        m_rowsInserted = connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleDelayedItemsLayout(); });
        m_rowsRemoved = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleDelayedItemsLayout(); });
    }
}

void HXLeanTableView::reset()
{
    QTableView::reset();
    // QTableView lays out again when its vertical header counts the new rows; here that is done
    // for it.
    scheduleDelayedItemsLayout();
}

int HXLeanTableView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int HXLeanTableView::defaultRowHeight() const
{
    return std::max(1, verticalHeader()->defaultSectionSize());
}

int HXLeanTableView::lineHeight(int) const
{
    return defaultRowHeight();
}

int HXLeanTableView::lineAt(int y) const
{
    const qint64 content = qint64(y) + verticalOffset();
    if (content < 0)
        return -1;
    const qint64 row = content / defaultRowHeight();
    return row < rowCount() ? int(row) : -1;
}

int HXLeanTableView::lineViewportPosition(int row) const
{
    return int(std::clamp<qint64>(qint64(row) * defaultRowHeight() - verticalOffset(), INT_MIN / 2, INT_MAX / 2));
}

int HXLeanTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool HXLeanTableView::isIndexHidden(const QModelIndex &index) const
{
    return isColumnHidden(index.column());
}

QModelIndex HXLeanTableView::indexAt(const QPoint &point) const
{
    // A layout the view still owes (after a reset) sets the range the rows are placed in.
    const_cast<HXLeanTableView *>(this)->executeDelayedItemsLayout();
    const int row = lineAt(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0 || !model())
        return {};
    return model()->index(row, column, rootIndex());
}

QRect HXLeanTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index))
        return {};
    const_cast<HXLeanTableView *>(this)->executeDelayedItemsLayout();
    const int grid = gridWidth();
    return QRect(columnViewportPosition(index.column()), lineViewportPosition(index.row()),
        columnWidth(index.column()) - grid, lineHeight(index.row()) - grid);
}

int HXLeanTableView::sizeHintForRow(int row) const
{
    return lineHeight(row);
}

int HXLeanTableView::sizeHintForColumn(int column) const
{
    if (!model())
        return -1;
    ensurePolished();
    const int rows = rowCount();
    const int precision = horizontalHeader()->resizeContentsPrecision();
    const int wanted = precision < 0 ? rows : std::max(precision, 1);
    // The rows on screen first, then as many before them as the precision leaves room for.
    const int top = std::clamp(lineAt(0), 0, std::max(rows - 1, 0));
    const int first = std::max(0, std::min(top, rows - wanted));
    const int last = std::min(rows, first + wanted);
    int hint = 0;
    for (int row = first; row < last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        if (QWidget *editor = indexWidget(index))
            hint = std::max(hint, editor->sizeHint().width());
        hint = std::max(hint, sizeHintForIndex(index).width());
    }
    return hint + gridWidth();
}

void HXLeanTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    executeDelayedItemsLayout();
    scrollToRow(index.row(), hint);
    if (isColumnHidden(index.column()))
        return;
    // Columns as QTableView scrolls them, by the pixel.
    const int x = columnViewportPosition(index.column());
    const int width = columnWidth(index.column());
    const int room = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    const int step = isRightToLeft() ? -1 : 1;
    if (x < 0)
        horizontal->setValue(horizontal->value() + step * x);
    else if (x + width > room)
        horizontal->setValue(horizontal->value() + step * std::min(x, x + width - room));
}

void HXLeanTableView::scrollToRow(int row, ScrollHint hint)
{
    const qint64 height = defaultRowHeight();
    const qint64 top = qint64(row) * height;
    const qint64 area = viewport()->height();
    const qint64 offset = verticalOffset();
    qint64 wanted = offset;
    switch (hint) {
    case PositionAtTop:
        wanted = top;
        break;
    case PositionAtBottom:
        wanted = top + height - area;
        break;
    case PositionAtCenter:
        wanted = top + height / 2 - area / 2;
        break;
    case EnsureVisible:
        if (top < offset)
            wanted = top;
        else if (top + height > offset + area)
            wanted = std::min(top, top + height - area);
        break;
    }
    QScrollBar *vertical = verticalScrollBar();
    vertical->setValue(int(std::clamp<qint64>(wanted, vertical->minimum(), vertical->maximum())));
}

void HXLeanTableView::updateGeometries()
{
    // QTableView sizes the vertical range from its (empty) header: the range is set again here,
    // and the scroll bar's value kept across.
    const int value = verticalScrollBar()->value();
    {
        const QSignalBlocker blocker(verticalScrollBar());
        QTableView::updateGeometries();
    }
    updateVerticalRange(value);
    updateEditorGeometries();
}

void HXLeanTableView::updateVerticalRange(int value)
{
    const qint64 content = qint64(rowCount()) * defaultRowHeight();
    const int area = viewport()->height();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(defaultRowHeight());
    vertical->setPageStep(std::max(area, 1));
    // Unblocked: the scroll area shows or hides the bar on this signal.
    vertical->setRange(0, int(std::clamp<qint64>(content - area, 0, INT_MAX)));
    // Its signal scrolls the contents by what moved since the last one it gave.
    vertical->setValue(std::min(value, vertical->maximum()));
}

int HXLeanTableView::rowsPerPage() const
{
    return std::max(1, viewport()->height() / defaultRowHeight());
}

int HXLeanTableView::enabledRow(int row, int column, int step) const
{
    const int rows = rowCount();
    for (int searched = 0; searched < kSearchedRows && row >= 0 && row < rows; ++searched, row += step) {
        if (model()->flags(model()->index(row, column, rootIndex())) & Qt::ItemIsEnabled)
            return row;
    }
    return -1;
}

QModelIndex HXLeanTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int rows = rowCount();
    QHeaderView *header = horizontalHeader();
    if (!model() || rows == 0 || header->count() - header->hiddenSectionCount() == 0)
        return {};
    const auto enabled = [&](int row, int column) {
        return bool(model()->flags(model()->index(row, column, rootIndex())) & Qt::ItemIsEnabled);
    };
    // The next shown column after `visual` in `step`'s direction whose cell on `row` is enabled.
    const auto nextColumn = [&](int row, int visual, int step) {
        for (visual += step; visual >= 0 && visual < header->count(); visual += step) {
            const int column = header->logicalIndex(visual);
            if (!header->isSectionHidden(column) && enabled(row, column))
                return column;
        }
        return -1;
    };
    QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // The first enabled cell, as QTableView starts.
        for (int row = 0; row < std::min(rows, kSearchedRows); ++row)
            if (const int column = nextColumn(row, -1, 1); column >= 0)
                return model()->index(row, column, rootIndex());
        return {};
    }
    const int row = current.row();
    const int column = current.column();
    const int visual = header->visualIndex(column);
    const bool rightToLeft = isRightToLeft();
    int toRow = row;
    int toColumn = column;
    switch (cursorAction) {
    case MoveUp:
        toRow = enabledRow(row - 1, column, -1);
        break;
    case MoveDown:
        toRow = enabledRow(row + 1, column, 1);
        break;
    case MovePageUp:
        toRow = enabledRow(std::max(0, row - rowsPerPage()), column, 1);
        break;
    case MovePageDown:
        toRow = enabledRow(std::min(rows - 1, row + rowsPerPage()), column, -1);
        break;
    case MoveHome:
        if (modifiers & Qt::ControlModifier)
            toRow = enabledRow(0, column, 1);
        else
            toColumn = nextColumn(row, -1, 1);
        break;
    case MoveEnd:
        if (modifiers & Qt::ControlModifier)
            toRow = enabledRow(rows - 1, column, -1);
        else
            toColumn = nextColumn(row, header->count(), -1);
        break;
    case MoveLeft:
        toColumn = nextColumn(row, visual, rightToLeft ? 1 : -1);
        break;
    case MoveRight:
        toColumn = nextColumn(row, visual, rightToLeft ? -1 : 1);
        break;
    case MoveNext:
    case MovePrevious: {
        // Tab goes on along the row, then to the next row's first cell.
        const int step = cursorAction == MoveNext ? 1 : -1;
        toColumn = nextColumn(row, visual, step);
        for (int searched = 0; toColumn < 0 && searched < kSearchedRows; ++searched) {
            toRow += step;
            if (toRow < 0 || toRow >= rows)
                toRow = step > 0 ? 0 : rows - 1;
            toColumn = nextColumn(toRow, step > 0 ? -1 : header->count(), step);
        }
        break;
    }
    }
    if (toRow < 0 || toColumn < 0)
        return current;
    return model()->index(toRow, toColumn, rootIndex());
}

void HXLeanTableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || !model() || rect.isNull())
        return;
    const QRect area = rect.normalized();
    const int rows = rowCount();
    // A rectangle from above the rows starts at the first, one past them ends at the last.
    const int top = rows > 0 && area.top() < lineViewportPosition(0) ? 0 : lineAt(area.top());
    const int bottom = lineAt(area.bottom()) < 0 ? rows - 1 : lineAt(area.bottom());
    const int leftColumn = columnAt(area.left());
    const int rightColumn = columnAt(area.right());
    if (rows == 0 || top < 0 || leftColumn < 0)
        return;
    QHeaderView *header = horizontalHeader();
    int first = header->visualIndex(leftColumn);
    int last = rightColumn < 0 ? header->count() - 1 : header->visualIndex(rightColumn);
    if (first > last)
        std::swap(first, last);
    QItemSelection selection;
    for (int v = first; v <= last; ++v) {
        const int column = header->logicalIndex(v);
        if (!header->isSectionHidden(column))
            selection.select(
                model()->index(top, column, rootIndex()), model()->index(bottom, column, rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion HXLeanTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        for (int column = range.left(); column <= range.right(); ++column) {
            if (isColumnHidden(column))
                continue;
            const QRect top = visualRect(model()->index(range.top(), column, rootIndex()));
            const QRect bottom = visualRect(model()->index(range.bottom(), column, rootIndex()));
            region += top.united(bottom).intersected(shown);
        }
    }
    return region;
}

void HXLeanTableView::keyboardSearch(const QString &typed)
{
    QAbstractItemModel *items = model();
    if (!items || typed.isEmpty() || rowCount() == 0)
        return;
    // Keys typed in quick succession make one text, as QAbstractItemView has it.
    if (!m_typing.isValid() || m_typing.hasExpired(QApplication::keyboardInputInterval()))
        m_search.clear();
    m_typing.start();
    m_search += typed;
    const QString &search = m_search;
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    const int rows = rowCount();
    const int from = current.isValid() ? current.row() + (search.size() == 1 ? 1 : 0) : 0;
    for (int searched = 0; searched < std::min(rows, kSearchedRows); ++searched) {
        const QModelIndex index = items->index((from + searched) % rows, column, rootIndex());
        if ((items->flags(index) & Qt::ItemIsEnabled)
            && index.data().toString().startsWith(search, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            return;
        }
    }
}

void HXLeanTableView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const int rows = rowCount();
    const int grid = gridWidth();
    QHeaderView *header = horizontalHeader();
    if (rows == 0 || header->count() == 0)
        return;
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const QPoint hovered = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex hover = viewport()->underMouse() ? indexAt(hovered) : QModelIndex();
    const bool alternate = alternatingRowColors();
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    const QPen gridPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 1, gridStyle());
    for (const QRect &dirty : event->region()) {
        const int firstRow = lineAt(std::max(dirty.top(), 0));
        const int lastRow = lineAt(dirty.bottom()) < 0 ? rows - 1 : lineAt(dirty.bottom());
        if (firstRow < 0)
            continue;
        int left = header->visualIndexAt(isRightToLeft() ? dirty.right() : dirty.left());
        int right = header->visualIndexAt(isRightToLeft() ? dirty.left() : dirty.right());
        if (left < 0)
            left = 0;
        if (right < 0)
            right = header->count() - 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            if (alternate)
                option.features.setFlag(QStyleOptionViewItem::Alternate, row & 1);
            for (int visual = left; visual <= right; ++visual) {
                const int column = header->logicalIndex(visual);
                if (header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                QStyleOptionViewItem cell = option;
                cell.rect = visualRect(index);
                if (selectionModel() && selectionModel()->isSelected(index))
                    cell.state |= QStyle::State_Selected;
                if (index == hover)
                    cell.state |= QStyle::State_MouseOver;
                if (option.state & QStyle::State_Enabled) {
                    const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
                    cell.state.setFlag(QStyle::State_Enabled, enabled);
                    cell.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
                }
                if (focused && index == current)
                    cell.state |= QStyle::State_HasFocus;
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }
        if (grid) {
            const QPen old = painter.pen();
            painter.setPen(gridPen);
            int y = lineViewportPosition(firstRow);
            for (int row = firstRow; row <= lastRow; ++row) {
                y += lineHeight(row);
                painter.drawLine(dirty.left(), y - grid, dirty.right(), y - grid);
            }
            const int bottom = std::min(dirty.bottom(), y - 1);
            for (int visual = left; visual <= right; ++visual) {
                const int column = header->logicalIndex(visual);
                if (header->isSectionHidden(column))
                    continue;
                int x = columnViewportPosition(column);
                if (!isRightToLeft())
                    x += columnWidth(column) - grid;
                painter.drawLine(x, dirty.top(), x, bottom);
            }
            painter.setPen(old);
        }
    }
}
