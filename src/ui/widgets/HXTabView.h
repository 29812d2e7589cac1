#pragma once

#include <QColor>
#include <QTabWidget>

// A tab widget whose own area (behind its pages and tab bar) is filled with a background
// colour; by default the palette's base colour, so it follows light and dark palettes.
class HXTabView : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit HXTabView(QWidget *parent = nullptr);

    // The fill colour; an invalid colour means the palette's base colour.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};
