#pragma once

#include <QStyledItemDelegate>

// A delegate that draws an item's text centred vertically in its cell (elided on one line
// when it is too long), in the highlighted-text colour while the row is selected.
class HXCenteredTextFieldCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The rectangle for text of `textHeight` in `bounds`: the bounds' own when the text is
    // as tall or taller, else a band of the text's height centred vertically.
    static QRect titleRect(const QRect &bounds, int textHeight);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
