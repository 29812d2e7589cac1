#include "PrintView.h"

#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/ValueTransformers.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <cmath>

PrintView::PrintView(Scan *scan, const QList<Device *> &hosts)
    : m_scan(scan)
    , m_hosts(hosts)
{
    setupView();
}

void PrintView::setupView()
{
    // Pixel sizes: the painter works in points, whatever the device's resolution.
    m_normalFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_normalFont.setPixelSize(10);
    m_normalFont.setWeight(QFont::Normal);
    m_bigFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_bigFont.setPixelSize(16);
    m_bigFont.setWeight(QFont::DemiBold);
    m_lineHeight = QFontMetricsF(m_normalFont).capHeight() * 1.9;
}

int PrintView::knowsPageRange(const QRectF &pageRect)
{
    m_pageRect = pageRect;
    m_linesPerPage = std::max(1, int((pageRect.height() - 160) / m_lineHeight));
    const int n = int(m_hosts.size());
    return n / m_linesPerPage + (n % m_linesPerPage ? 1 : 0);
}

int PrintView::positionDigits(int hostCount)
{
    return hostCount > 0 ? int(std::log10(double(hostCount)) + 2) : 0;
}

QString PrintView::lastColumnText(const Device *host, const QString &key)
{
    if (key == QLatin1String("scan.name")) {
        const Scan *scan = host->scan();
        return scan ? scan->name().value_or(QString()) : QString();
    }
    return host->value(key).toString();
}

void PrintView::drawCentered(QPainter &painter, const QString &text, const QFont &font, const QRectF &box, qreal shift)
{
    if (text.isEmpty())
        return;
    painter.setFont(font);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const qreal height = painter.boundingRect(QRectF(box.x(), 0, box.width(), 1e6), flags, text).height();
    const QRectF target(box.x(), box.y() + (box.height() - height) / 2 + shift, box.width(), height);
    painter.save();
    painter.setClipRect(target);
    painter.drawText(target, flags, text);
    painter.restore();
}

void PrintView::drawPage(QPainter &painter, int page)
{
    const qreal x = m_pageRect.x(), y = m_pageRect.y(), w = m_pageRect.width();
    painter.setPen(Qt::black);
    const QString name = m_scan ? m_scan->name().value_or(QString()) : QString();
    drawCentered(painter, name, m_bigFont, QRectF(x + 30, y + 30, w - 60, 22), 0);
    painter.fillRect(QRectF(x + 30, y + 52, w - 60, 1), QColor(0, 0, 0));
    const QDateTime now = Clock::now();
    const QLocale locale;
    const QString created = QStringLiteral("Created with Halvexo for Linux - %1, %2")
                                .arg(locale.toString(now.date(), QStringLiteral("d MMM yyyy")),
                                    locale.toString(now.time(), QLocale::ShortFormat));
    drawCentered(painter, created, m_normalFont, QRectF(x + 30, y + 55, w - 60, 18), 1);
    const QString description = m_scan ? m_scan->descriptionText1().value_or(QString()) : QString();
    drawCentered(painter, description, m_normalFont, QRectF(x + 30, y + 71, w - 60, 18), 1);

    const int n = int(m_hosts.size());
    const int d = positionDigits(n);
    hxLog(QStringLiteral("numberOfHosts10: %1").arg(d));
    const qreal c = x + 10 * d + 8 * d;
    // The last column ends at the heading's right margin, inside the printable area.
    const qreal lastWidth = std::max<qreal>(0, x + w - 30 - (c + 163));
    const QString key = UserDefaults::standard()->stringForKey(QStringLiteral("PDFLastRowPropertyKey"));
    painter.setFont(m_normalFont);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int i = 0; i < m_linesPerPage; ++i) {
        const int k = page * m_linesPerPage + i;
        if (k >= n)
            break;
        const Device *host = m_hosts.at(k);
        const qreal top = y + 98 + i * m_lineHeight;
        auto cell = [&](qreal left, qreal width, const QString &text, int align = Qt::AlignLeft) {
            const QRectF box(left, top, width, m_lineHeight);
            painter.save();
            painter.setClipRect(box);
            painter.drawText(box, (flags & ~Qt::AlignLeft) | align, text);
            painter.restore();
        };
        cell(x + 10 * d, 8 * d, QString::asprintf("%2d.", k + 1), Qt::AlignRight);
        cell(c + 5, 90, host->value(QStringLiteral("ip")).toString());
        cell(c + 105, 48, HXHostResponseTimeTransformer::text(host->value(QStringLiteral("pingTime"))));
        cell(c + 163, lastWidth, lastColumnText(host, key.isEmpty() ? QStringLiteral("name") : key));
    }
}

bool PrintView::render(QPagedPaintDevice *device)
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // Device units to points; the origin is the printable area's top left.
    const qreal scale = device->logicalDpiX() / 72.0;
    painter.scale(scale, device->logicalDpiY() / 72.0);
    const QRectF paintRect = device->pageLayout().paintRect(QPageLayout::Point);
    const int pages = std::max(1, knowsPageRange(QRectF(QPointF(0, 0), paintRect.size())));
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device->newPage())
            return false;
        drawPage(painter, page);
    }
    return painter.end();
}
