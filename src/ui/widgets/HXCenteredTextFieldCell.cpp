#include "HXCenteredTextFieldCell.h"

#include <QApplication>
#include <QPainter>

QRect HXCenteredTextFieldCell::titleRect(const QRect &bounds, int textHeight)
{
    if (textHeight >= bounds.height())
        return bounds;
    return QRect(bounds.x(), bounds.y() + (bounds.height() - textHeight) / 2, bounds.width(), textHeight);
}

void HXCenteredTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
    const QFontMetrics fm(opt.font);
    const QRect r = titleRect(textArea, text.isEmpty() ? 0 : fm.height());
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)                             ? QPalette::Active
                                                                         : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r, int(opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
        fm.elidedText(text, opt.textElideMode, r.width()));
    painter->restore();
}
