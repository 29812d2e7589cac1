#pragma once

#include "ui/widgets/HXLeanTableView.h"

#include <QHash>
#include <QStringList>

#include <map>

class HXLogTableModel;

// A log table in which every line reads in full: texts wrap at spaces (a word wider than its
// column breaks where it must) and each row is as high as its lines. The table scrolls by the
// row (its top row is always whole, and the scroll bar's value is its index), so it needs the
// heights of the rows on screen and of the last screenful only: those are measured as they are
// needed and kept in a small map, and nothing is kept per row, so a log of any length costs the
// same to show, scroll, resize and take a new line. The date (and host) columns are as wide as their
// texts can be, worked out from the font, the date format and the hosts' addresses rather than
// from the rows; the message takes the rest of the width. Where a host column would leave the
// message too little room, the host's address goes below the date in the date's column.
class HXLogTableView : public HXLeanTableView
{
    Q_OBJECT

public:
    explicit HXLogTableView(HXLogTableModel *model, QWidget *parent = nullptr);

    // The lines `text` takes in `width` pixels of `font`, as the table draws them: paragraphs at
    // its line breaks, each wrapped at spaces, a word wider than `width` broken inside.
    static QStringList wrappedLines(const QString &text, const QFont &font, int width);
    // The room a cell's text has: the cell less the item's margins.
    QRect textRect(const QRect &cell) const;
    // The height the row's texts need in the columns as they are now.
    int fittingHeight(int row) const;
    // The text a cell shows: the model's, and in the date column the host's address below the
    // date while the host column is folded into it.
    QString shownText(const QModelIndex &index) const;

    void selectAll() override;
    // A text the table shows in place of rows while it has none (none when empty).
    void setEmptyText(const QString &text);

    int lineHeight(int row) const override;
    int lineAt(int y) const override;
    int lineViewportPosition(int row) const override;

Q_SIGNALS:
    // Select All selected every row shown.
    void selectedAll();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    // How far above the top row the first one starts, as lineViewportPosition() places it.
    int verticalOffset() const override;
    void scrollToRow(int row, ScrollHint hint) override;
    void updateVerticalRange(int value) override;
    int rowsPerPage() const override;

private:
    int topRow() const;
    // The first of the rows that end with `row` and take at most `room` pixels (`row` itself
    // when it alone takes more).
    int firstRowWithin(int row, int room) const;
    void updateColumnWidths();
    // The widest address of the model's hosts, each measured once.
    int widestHostAddress();
    // Three columns, or the host below the date, by the room the table has.
    void placeColumns();
    // The rows' heights change with the columns' widths, the font or the host's place.
    void forgetFits();
    // Moves the fitted heights of the rows from `first` on by `count`.
    void shiftFits(int first, int count);
    int textLineHeight() const;

    friend struct LogTableViewProbe; // what tests read of the table

    HXLogTableModel *m_model;
    // The fitted heights kept: the rows on screen, a screenful above them and the last screenful.
    static constexpr size_t kKeptHeights = 2048;
    // The fitted heights of the rows measured lately, by row; at most kKeptHeights.
    mutable std::map<int, int> m_heights;
    int m_measuredOtherDays = -1; // whether the date column was measured for other days (-1: not yet)
    int m_dateWidth = 0; // the widest date, margins included
    int m_hostWidth = 0; // the widest host address, margins included
    qsizetype m_measuredHosts = 0; // of the model's hosts
    int m_widestAddress = 0; // of those hosts, in pixels
    QHash<QString, int> m_addressWidths; // per address shape (its digits as 0s)
    bool m_hostBelowDate = false;
    QString m_emptyText;
};
