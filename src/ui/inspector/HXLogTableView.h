#pragma once

#include <QStringList>
#include <QTableView>

#include <vector>

class HXLogTableModel;

// A log table in which every line reads in full: texts wrap at spaces (a word wider than its
// column breaks where it must) and each row is as high as its lines. Only the rows on screen
// and the last screenful are measured, when they are about to show, so a log of any length
// costs the same to show, scroll and resize. The date (and host) columns are as wide as their
// texts can be, worked out from the font and the date format rather than from the rows; the
// message takes the rest of the width.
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

    void selectAll() override;

Q_SIGNALS:
    // Select All is about to select every row: rows still to come are wanted now.
    void aboutToSelectAll();

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;
    int sizeHintForRow(int row) const override;

private:
    void fitRows();
    void fitRow(int row);
    void updateColumnWidths();
    void forgetFits() { ++m_generation; }
    int lineHeight() const;

    HXLogTableModel *m_model;
    // Per row, the generation of column widths and font its height was fitted to (0: never).
    std::vector<int> m_fitted;
    int m_generation = 1;
    bool m_fitting = false;
    int m_measuredOtherDays = -1; // whether the date column was measured for other days (-1: not yet)
};
