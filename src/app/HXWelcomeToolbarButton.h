#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

// The welcome window's button: a filled rounded plate with a soft shadow and a white,
// centred title. The plate takes overrideColor when set, else the palette's accent
// (highlight) colour.
class HXWelcomeToolbarButton : public QPushButton
{
    Q_OBJECT

public:
    explicit HXWelcomeToolbarButton(const QString &title = QString(), QWidget *parent = nullptr);

    std::optional<QColor> overrideColor() const { return m_overrideColor; }
    void setOverrideColor(std::optional<QColor> color);
    // The colour the plate is filled with.
    QColor fillColor() const;
    // The plate inside a given rectangle.
    static QRectF plateRect(const QRectF &bounds);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_overrideColor;
};
