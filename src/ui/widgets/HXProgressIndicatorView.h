#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QPainter;

// A circular pie progress indicator: a ring with the completed fraction (0.0–1.0) filled
// clockwise from twelve o'clock, in the text colour (white on a dark palette). The view
// draws nothing of its own while it holds a child widget. Delegates that show progress in
// a row paint the same figure with paint().
class HXProgressIndicatorView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double percentValue READ percentValue WRITE setPercentValue NOTIFY percentValueChanged)

public:
    static constexpr double percentToAngle = 360.0;

    explicit HXProgressIndicatorView(QWidget *parent = nullptr);

    double percentValue() const { return m_percentValue; }
    void setPercentValue(double value);

    // The drawing colour, kept until the palette changes.
    QColor color() const;

    // Paints the ring and pie for `fraction` inside `bounds` (inset by 1 pixel on each side).
    static void paint(QPainter *painter, const QRectF &bounds, double fraction, const QColor &color);
    // The colour for a palette: white when its window colour is dark, else its text colour.
    static QColor colorForPalette(const QPalette &palette);

    QSize sizeHint() const override { return { 16, 16 }; }

Q_SIGNALS:
    void percentValueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double m_percentValue = 0.0;
    mutable std::optional<QColor> m_color;
};
