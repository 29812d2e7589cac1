#include "HXIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

namespace {

QColor glyphColor(QIcon::Mode mode)
{
    const QPalette palette = QApplication::palette();
    if (mode == QIcon::Disabled)
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    if (mode == QIcon::Selected)
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// Our own glyphs, drawn on a 16-unit grid.
void drawGlyph(QPainter &p, const QString &name)
{
    QPainterPath path;
    if (name == QLatin1String("media-playback-start")) {
        path.moveTo(4, 2.5);
        path.lineTo(13, 8);
        path.lineTo(4, 13.5);
        path.closeSubpath();
        p.fillPath(path, p.pen().color());
    } else if (name == QLatin1String("media-playback-stop")) {
        p.fillRect(QRectF(3.5, 3.5, 9, 9), p.pen().color());
    } else if (name == QLatin1String("list-add")) {
        p.fillRect(QRectF(7, 2.5, 2, 11), p.pen().color());
        p.fillRect(QRectF(2.5, 7, 11, 2), p.pen().color());
    } else if (name == QLatin1String("edit-find")) {
        p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
        p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
    } else if (name == QLatin1String("document-send")) {
        p.drawRect(QRectF(3, 7, 10, 6.5));
        p.drawLine(QPointF(8, 2), QPointF(8, 10));
        p.drawLine(QPointF(5, 5), QPointF(8, 2));
        p.drawLine(QPointF(11, 5), QPointF(8, 2));
    } else if (name == QLatin1String("document-properties")) {
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.fillRect(QRectF(7.25, 7, 1.5, 4.5), p.pen().color());
        p.fillRect(QRectF(7.25, 4.5, 1.5, 1.5), p.pen().color());
    } else if (name == QLatin1String("preferences-system")) {
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.drawEllipse(QRectF(6, 6, 4, 4));
    } else if (name == QLatin1String("help-contents")) {
        p.drawEllipse(QRectF(2, 2, 12, 12));
        QFont font = p.font();
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(2, 2, 12, 12), Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("document-edit")) {
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.drawLine(QPointF(3, 13), QPointF(4.5, 13));
        p.drawLine(QPointF(3, 13), QPointF(3, 11.5));
        p.drawLine(QPointF(10.5, 2.5), QPointF(13.5, 5.5));
    } else if (name == QLatin1String("edit-undo")) {
        QPainterPath arc;
        arc.moveTo(4, 6);
        arc.lineTo(10, 6);
        arc.cubicTo(14.5, 6, 14.5, 13, 10, 13);
        arc.lineTo(6, 13);
        p.drawPath(arc);
        p.drawLine(QPointF(4, 6), QPointF(6.5, 3.5));
        p.drawLine(QPointF(4, 6), QPointF(6.5, 8.5));
    } else if (name == QLatin1String("edit-clear") || name == QLatin1String("window-close")) {
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    } else {
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    }
}

class TintedIconEngine : public QIconEngine
{
public:
    TintedIconEngine(QIcon base, QString name)
        : m_base(std::move(base))
        , m_name(std::move(name))
    {
    }
    QIconEngine *clone() const override { return new TintedIconEngine(m_base, m_name); }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize pixels = size * scale;
        QPixmap pm(pixels);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = glyphColor(mode);
        if (!m_base.isNull()) {
            p.drawPixmap(0, 0, m_base.pixmap(pixels));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pm.rect(), color);
        } else {
            p.scale(pixels.width() / 16.0, pixels.height() / 16.0);
            QPen pen(color, 1.5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            drawGlyph(p, m_name);
        }
        p.end();
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QString iconName() override { return m_name; }

private:
    QIcon m_base;
    QString m_name;
};

void ensureTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!QIcon::fromTheme(QStringLiteral("list-add-symbolic")).isNull()
        || !QIcon::fromTheme(QStringLiteral("list-add")).isNull())
        return;
    // Without a desktop's theme (a bare X session): the freedesktop default theme.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    else
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace

QIcon hxicons::themeIcon(const QString &name, const QString &fallbackFile)
{
    ensureTheme();
    QIcon base = QIcon::fromTheme(name + QLatin1String("-symbolic"));
    if (base.isNull()) {
        // A full-colour theme icon is used as it is.
        const QIcon coloured = QIcon::fromTheme(name);
        if (!coloured.isNull())
            return coloured;
        if (!fallbackFile.isEmpty())
            base = QIcon(fallbackFile);
    }
    return QIcon(new TintedIconEngine(base, name));
}

QToolButton *hxicons::iconButton(const QString &icon, const QString &fallback, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme(icon));
    if (button->icon().isNull())
        button->setText(fallback);
    button->setToolTip(tip);
    return button;
}
