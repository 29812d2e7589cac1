#include "HXLogTableView.h"

#include "HXLogTableModel.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr int kVerticalPadding = 3;
// The room a message keeps beside the date and host columns, in average characters; with less,
// the host goes below the date.
constexpr int kMessageChars = 24;

int itemMargin(const QWidget *widget)
{
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

// A line may end after a space (not after a no-break one).
bool breaksAfter(QChar c)
{
    return c.isSpace() && c != QChar::Nbsp && c.unicode() != 0x2007 && c.unicode() != 0x202F;
}

QString withoutTrailingSpaces(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && breaksAfter(text.at(end - 1)))
        --end;
    return text.left(end);
}

// Lines broken at spaces only, so that words, addresses and names stay whole; a word wider than
// `width` is broken after as many characters as fit.
void wrapParagraph(const QString &paragraph, const QFont &font, int width, QStringList *lines)
{
    const QFontMetrics metrics(font);
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(withoutTrailingSpaces(text)) <= width; };
    if (fits(paragraph)) {
        *lines << paragraph;
        return;
    }
    QString line;
    for (qsizetype at = 0; at < paragraph.size();) {
        // A word with the spaces after it.
        qsizetype end = at;
        while (end < paragraph.size() && !breaksAfter(paragraph.at(end)))
            ++end;
        while (end < paragraph.size() && breaksAfter(paragraph.at(end)))
            ++end;
        QString word = paragraph.mid(at, end - at);
        at = end;
        if (fits(line + word)) {
            line += word;
            continue;
        }
        if (!line.isEmpty())
            *lines << std::exchange(line, QString());
        while (!fits(word)) {
            qsizetype low = 1, high = word.size();
            while (low < high) {
                const qsizetype mid = (low + high + 1) / 2;
                if (fits(word.left(mid)))
                    low = mid;
                else
                    high = mid - 1;
            }
            if (low < word.size() && word.at(low - 1).isHighSurrogate())
                low = low > 1 ? low - 1 : low + 1;
            *lines << word.left(low);
            word.remove(0, low);
        }
        line = word;
    }
    if (!line.isEmpty())
        *lines << line;
}

// Draws the cell's frame (background, selection, focus) through the style and its text as
// the table wraps it.
class LogItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The view's text, with its line breaks as they are (the option's has separators).
        const auto *view = qobject_cast<const HXLogTableView *>(parent());
        const QString text = view ? view->shownText(index) : index.data(Qt::DisplayRole).toString();
        item.text.clear();
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        if (text.isEmpty())
            return;
        const int margin = itemMargin(widget);
        const QRect box = item.rect.adjusted(margin, 0, -margin, 0);
        const QStringList lines = HXLogTableView::wrappedLines(text, item.font, box.width());
        const int lineHeight = QFontMetrics(item.font).height();
        const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (item.state & QStyle::State_Active)                             ? QPalette::Normal
                                                                              : QPalette::Inactive;
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(
            group, (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        int y = box.top() + (box.height() - int(lines.size()) * lineHeight) / 2;
        for (const QString &line : lines) {
            painter->drawText(QRect(box.left(), y, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
        painter->restore();
    }
};

} // namespace

HXLogTableView::HXLogTableView(HXLogTableModel *model, QWidget *parent)
    : HXLeanTableView(parent)
    , m_model(model)
{
    setItemDelegate(new LogItemDelegate(this));
    setModel(model);
    setWordWrap(false);
    // The top row is a whole row, so a row sized as it comes on screen moves nothing above it.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->setDefaultSectionSize(textLineHeight() + 2 * kVerticalPadding);
    horizontalHeader()->setMinimumSectionSize(fontMetrics().averageCharWidth() * 4);
    for (int column = 0; column + 1 < model->columnCount(); ++column)
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(model->columnCount() - 1, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { forgetFits(); });

    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_heights.clear();
        m_measuredHosts = 0;
        m_widestAddress = 0;
        updateColumnWidths();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        shiftFits(first, last - first + 1);
        updateColumnWidths();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        m_heights.erase(m_heights.lower_bound(first), m_heights.upper_bound(last));
        shiftFits(last + 1, first - last - 1);
        updateColumnWidths();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        m_heights.erase(m_heights.lower_bound(from.row()), m_heights.upper_bound(to.row()));
        if (from.column() == 0)
            updateColumnWidths();
        // A row of the last screenful may have grown or shrunk, and with it the range.
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
    updateColumnWidths();
}

void HXLogTableView::forgetFits()
{
    m_heights.clear();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void HXLogTableView::shiftFits(int first, int count)
{
    std::map<int, int> moved;
    for (auto it = m_heights.lower_bound(first); it != m_heights.end();) {
        auto node = m_heights.extract(it++);
        node.key() += count;
        moved.insert(std::move(node));
    }
    m_heights.merge(moved);
}

QStringList HXLogTableView::wrappedLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n')))
        wrapParagraph(paragraph, font, std::max(1, width), &lines);
    return lines;
}

QRect HXLogTableView::textRect(const QRect &cell) const
{
    const int margin = itemMargin(this);
    return cell.adjusted(margin, 0, -margin, 0);
}

int HXLogTableView::textLineHeight() const
{
    return fontMetrics().height();
}

QString HXLogTableView::shownText(const QModelIndex &index) const
{
    QString text = index.data().toString();
    if (m_hostBelowDate && index.column() == 0) {
        const QString host = index.siblingAtColumn(1).data().toString();
        if (!host.isEmpty())
            text = text.isEmpty() ? host : text + QLatin1Char('\n') + host;
    }
    return text;
}

int HXLogTableView::fittingHeight(int row) const
{
    qsizetype lines = 1;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        const QString text = shownText(m_model->index(row, column));
        const int width = textRect(QRect(0, 0, columnWidth(column), 1)).width();
        lines = std::max(lines, wrappedLines(text, font(), width).size());
    }
    return int(lines) * textLineHeight() + 2 * kVerticalPadding;
}

int HXLogTableView::lineHeight(int row) const
{
    if (row < 0 || row >= rowCount())
        return defaultRowHeight();
    if (const auto it = m_heights.find(row); it != m_heights.end())
        return it->second;
    const int height = fittingHeight(row);
    if (m_heights.size() >= kKeptHeights)
        m_heights.clear();
    m_heights.emplace(row, height);
    return height;
}

int HXLogTableView::topRow() const
{
    return std::clamp(verticalScrollBar()->value(), 0, std::max(rowCount() - 1, 0));
}

// Rows are placed from the top row by their heights for a screenful each way; further rows
// are placed at the default height, which keeps them off screen and in order.
int HXLogTableView::lineViewportPosition(int row) const
{
    const int area = viewport()->height();
    int r = topRow();
    qint64 y = 0;
    if (row >= r) {
        for (; r < row && y <= area; ++r)
            y += lineHeight(r);
        y += qint64(row - r) * defaultRowHeight();
    } else {
        for (; r > row && y >= -area; --r)
            y -= lineHeight(r - 1);
        y -= qint64(r - row) * defaultRowHeight();
    }
    return int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2));
}

int HXLogTableView::lineAt(int y) const
{
    const int rows = rowCount();
    const int area = viewport()->height();
    int r = topRow();
    qint64 top = 0;
    if (rows == 0)
        return -1;
    if (y >= 0) {
        for (; r < rows && top <= area; ++r) {
            const int height = lineHeight(r);
            if (y < top + height)
                return r;
            top += height;
        }
        const qint64 row = r + (y - top) / defaultRowHeight();
        return row < rows ? int(row) : -1;
    }
    for (; r > 0 && top >= -area; --r) {
        top -= lineHeight(r - 1);
        if (y >= top)
            return r - 1;
    }
    const qint64 row = r - 1 - (top - y - 1) / defaultRowHeight();
    return row >= 0 ? int(row) : -1;
}

int HXLogTableView::verticalOffset() const
{
    return -lineViewportPosition(0);
}

void HXLogTableView::scrollContentsBy(int dx, int dy)
{
    // The rows move by their heights, not by the rows the value moved: all are drawn again.
    HXLeanTableView::scrollContentsBy(dx, 0);
    if (dy != 0) {
        viewport()->update();
        updateEditorGeometries();
    }
}

int HXLogTableView::firstRowWithin(int row, int room) const
{
    int first = row;
    for (int used = lineHeight(row); first > 0;) {
        used += lineHeight(first - 1);
        if (used > room)
            break;
        --first;
    }
    return first;
}

void HXLogTableView::scrollToRow(int row, ScrollHint hint)
{
    if (row < 0 || row >= rowCount())
        return;
    const int area = viewport()->height();
    const int top = topRow();
    int wanted = top;
    switch (hint) {
    case PositionAtTop:
        wanted = row;
        break;
    case PositionAtBottom:
        wanted = firstRowWithin(row, area);
        break;
    case PositionAtCenter:
        wanted = firstRowWithin(row, (area + lineHeight(row)) / 2);
        break;
    case EnsureVisible:
        if (row < top)
            wanted = row;
        else if (lineViewportPosition(row) + lineHeight(row) > area)
            wanted = std::max(top, firstRowWithin(row, area));
        break;
    }
    QScrollBar *vertical = verticalScrollBar();
    vertical->setValue(std::clamp(wanted, vertical->minimum(), vertical->maximum()));
}

int HXLogTableView::rowsPerPage() const
{
    const int rows = rowCount();
    const int area = viewport()->height();
    int shown = 0;
    for (int r = topRow(), used = 0; r < rows; ++r, ++shown) {
        used += lineHeight(r);
        if (used > area)
            break;
    }
    return std::max(shown, 1);
}

void HXLogTableView::updateVerticalRange(int value)
{
    const int rows = rowCount();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    // Unblocked: the scroll area shows or hides the bar on this signal.
    vertical->setRange(0, rows > 0 ? firstRowWithin(rows - 1, viewport()->height()) : 0);
    vertical->setValue(std::min(value, vertical->maximum()));
    vertical->setPageStep(rowsPerPage());
}

void HXLogTableView::changeEvent(QEvent *event)
{
    HXLeanTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        verticalHeader()->setDefaultSectionSize(textLineHeight() + 2 * kVerticalPadding);
        m_measuredOtherDays = -1;
        m_measuredHosts = 0;
        m_widestAddress = 0;
        m_addressWidths.clear();
        updateColumnWidths();
        forgetFits();
    }
}

void HXLogTableView::resizeEvent(QResizeEvent *event)
{
    HXLeanTableView::resizeEvent(event);
    placeColumns();
}

void HXLogTableView::updateColumnWidths()
{
    const int margins = 2 * itemMargin(this) + 1;
    const bool otherDays = m_model->showsOtherDays();
    if (int(otherDays) != m_measuredOtherDays) {
        m_measuredOtherDays = int(otherDays);
        const QFontMetrics metrics(font());
        // The widest date and time the format gives, over the months and both halves of the day.
        int date = 0;
        for (int month = 1; month <= 12; ++month)
            for (const QTime time : { QTime(10, 58, 58), QTime(23, 58, 58) }) {
                const QDateTime when(QDate(2026, month, 28), time);
                const QString text = HXLogTableModel::shownDateText(
                    when, otherDays ? QDate() : when.date(), m_model->timeBelowDate());
                for (const QString &line : text.split(QLatin1Char('\n')))
                    date = std::max(date, metrics.horizontalAdvance(line));
            }
        m_dateWidth = std::max(date + margins, horizontalHeader()->sectionSizeHint(0));
    }
    if (m_model->showsHost())
        m_hostWidth = std::max(widestHostAddress() + margins, horizontalHeader()->sectionSizeHint(1));
    placeColumns();
}

int HXLogTableView::widestHostAddress()
{
    const QFontMetrics metrics(font());
    // An address measured by its shape: each digit as the font's widest, so thousands of
    // hosts take a few measurements and no address is wider than its column.
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    for (; m_measuredHosts < m_model->hostCount(); ++m_measuredHosts) {
        QString shape = m_model->hostAddress(m_measuredHosts);
        for (QChar &c : shape)
            if (c.isDigit())
                c = widestDigit;
        auto it = m_addressWidths.constFind(shape);
        if (it == m_addressWidths.cend())
            it = m_addressWidths.insert(shape, metrics.horizontalAdvance(shape));
        m_widestAddress = std::max(m_widestAddress, *it);
    }
    return m_widestAddress;
}

void HXLogTableView::placeColumns()
{
    QHeaderView *header = horizontalHeader();
    if (!m_model->showsHost()) {
        header->resizeSection(0, m_dateWidth);
        return;
    }
    // Worked out as if the scroll bar showed, so rows that grow or shrink with the choice do
    // not turn it back.
    const int room = maximumViewportSize().width() - verticalScrollBar()->sizeHint().width();
    const bool below = room - m_dateWidth - m_hostWidth < fontMetrics().averageCharWidth() * kMessageChars;
    if (below != m_hostBelowDate) {
        m_hostBelowDate = below;
        setColumnHidden(1, below);
        forgetFits();
        viewport()->update();
    }
    if (below) {
        header->resizeSection(0, std::max(m_dateWidth, m_hostWidth));
    } else {
        header->resizeSection(0, m_dateWidth);
        header->resizeSection(1, m_hostWidth);
    }
}

void HXLogTableView::selectAll()
{
    HXLeanTableView::selectAll();
    Q_EMIT selectedAll();
}

void HXLogTableView::setEmptyText(const QString &text)
{
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    viewport()->update();
}

void HXLogTableView::paintEvent(QPaintEvent *event)
{
    HXLeanTableView::paintEvent(event);
    if (m_emptyText.isEmpty() || rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
        Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}
