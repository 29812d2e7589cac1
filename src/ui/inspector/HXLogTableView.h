#pragma once

#include <QHash>
#include <QStringList>
#include <QTableView>

#include <vector>

class HXLogTableModel;

// A log table in which every line reads in full: texts wrap at spaces (a word wider than its
// column breaks where it must) and each row is as high as its lines. Only the rows on screen
// and the last screenful are measured, when they are about to show, so a log of any length
// costs the same to show, scroll and resize. The date (and host) columns are as wide as their
// texts can be, worked out from the font, the date format and the hosts' addresses rather than
// from the rows; the message takes the rest of the width. Where a host column would leave the
// message too little room, the host's address goes below the date in the date's column.
class HXLogTableView : public QTableView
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
    bool showsHostBelowDate() const { return m_hostBelowDate; }

    void selectAll() override;

Q_SIGNALS:
    // Select All is about to select every row: rows still to come are wanted now.
    void aboutToSelectAll();

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    int sizeHintForRow(int row) const override;

private:
    void fitRows();
    void fitRow(int row);
    void updateColumnWidths();
    // The widest address of the model's hosts, each measured once.
    int widestHostAddress();
    // Three columns, or the host below the date, by the room the table has.
    void placeColumns();
    void forgetFits() { ++m_generation; }
    int lineHeight() const;

    HXLogTableModel *m_model;
    // Per row, the generation of column widths and font its height was fitted to (0: never).
    std::vector<int> m_fitted;
    int m_generation = 1;
    bool m_fitting = false;
    int m_measuredOtherDays = -1; // whether the date column was measured for other days (-1: not yet)
    int m_dateWidth = 0; // the widest date, margins included
    int m_hostWidth = 0; // the widest host address, margins included
    qsizetype m_measuredHosts = 0; // of the model's hosts
    int m_widestAddress = 0; // of those hosts, in pixels
    QHash<QString, int> m_addressWidths; // per address shape (its digits as 0s)
    bool m_hostBelowDate = false;
};
