#include "HXItemViewStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <cmath>
#include <optional>

namespace {

double luminance(const QColor &colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The row an indicator or focus frame is drawn on, and the colour its own text has there.
struct Row
{
    QColor background;
    QColor ink;
};

// As the common style paints a view's rows: the highlight of a selected row, else the item's
// own background, the alternate base or the base; in the view's colour group.
Row rowUnder(const QStyleOption *option, const QWidget *widget, QPalette::ColorRole ink)
{
    QPalette::ColorGroup group = (widget ? widget->isEnabled() : bool(option->state & QStyle::State_Enabled))
        ? QPalette::Active
        : QPalette::Disabled;
    if (group == QPalette::Active && !(option->state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QPalette &palette = option->palette;
    const QPalette::ColorGroup inkGroup = option->state & QStyle::State_Enabled ? group : QPalette::Disabled;
    bool selected = option->state & QStyle::State_Selected;
    QColor background = palette.color(group, QPalette::Base);
    if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
        selected = selected && item->showDecorationSelected;
        if (item->backgroundBrush.style() != Qt::NoBrush)
            background = item->backgroundBrush.color();
        else if (item->features & QStyleOptionViewItem::Alternate)
            background = palette.color(group, QPalette::AlternateBase);
    }
    if (selected)
        return { palette.color(group, QPalette::Highlight), palette.color(inkGroup, QPalette::HighlightedText) };
    return { background, palette.color(inkGroup, ink) };
}

void stroke(QPainter *painter, const QColor &colour, bool round, const QRect &rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, round);
    painter->setPen(QPen(colour, 1));
    painter->setBrush(Qt::NoBrush);
    if (round)
        painter->drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    else
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace

HXItemViewStyle::HXItemViewStyle(const QString &baseKey)
    : QProxyStyle(baseKey.isEmpty() ? QApplication::style()->name() : baseKey)
{
}

void HXItemViewStyle::install(const QString &baseKey)
{
    if (baseKey.isEmpty() && qobject_cast<HXItemViewStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new HXItemViewStyle(baseKey));
}

double HXItemViewStyle::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor HXItemViewStyle::outlineAgainst(const QColor &row, const QColor &ink, double ratio)
{
    const auto leastMixTowards = [&](const QColor &towards) -> std::optional<QColor> {
        if (contrastRatio(row, towards) < ratio)
            return std::nullopt;
        for (int step = 1; step < 20; ++step)
            if (const QColor c = mixed(row, towards, step / 20.0); contrastRatio(row, c) >= ratio)
                return c;
        return towards;
    };
    if (const std::optional<QColor> c = leastMixTowards(ink))
        return *c;
    const QColor extreme = contrastRatio(row, Qt::black) >= contrastRatio(row, Qt::white) ? Qt::black : Qt::white;
    return leastMixTowards(extreme).value_or(extreme);
}

void HXItemViewStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const bool inView = qobject_cast<const QAbstractItemView *>(widget);
    switch (element) {
    case PE_IndicatorItemViewItemCheck:
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!inView)
            return;
        const Row row = rowUnder(option, widget, QPalette::Text);
        stroke(painter, outlineAgainst(row.background, row.ink), element == PE_IndicatorRadioButton, option->rect);
        return;
    }
    case PE_FrameFocusRect: {
        if (!inView) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The focus colour on a row, the row's text colour on a selected one.
        const Row row = rowUnder(option, widget, QPalette::Highlight);
        stroke(painter, outlineAgainst(row.background, row.ink), false, option->rect);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}
