#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own, with the check boxes, radio buttons and focus
// frames of tables, lists and trees outlined so that they read against their row in any
// palette, selected or not. A style derives these outlines from the window colour, which in
// many palettes is nearly the colour of a view's rows.
class HXItemViewStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the style of the given key, or over the application's current one when empty.
    explicit HXItemViewStyle(const QString &baseKey = QString());

    // Makes this the application's style over `baseKey` (the current style when empty); an
    // application that already has it keeps it unless another base is asked for.
    static void install(const QString &baseKey = QString());

    // The least mix of `row` towards `ink` (or towards black or white when `ink` is too close)
    // that stands out from `row` by the contrast ratio `ratio`.
    static QColor outlineAgainst(const QColor &row, const QColor &ink, double ratio = kOutlineContrast);
    static double contrastRatio(const QColor &a, const QColor &b);

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override;

    // A little above the 3:1 asked of a control's outline, for the antialiased edges of round ones.
    static constexpr double kOutlineContrast = 3.5;
};
