#include "PrintView.h"

#include "model/DurationFormatter.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/ValueTransformers.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <cmath>

PrintView::PrintView(Scan *scan, const QList<Device *> &hosts)
    : m_name(scan ? scan->name().value_or(QString()) : QString())
    , m_description(scan ? scan->descriptionText1().value_or(QString()) : QString())
{
    const QString key = lastColumnKey();
    m_rows.reserve(hosts.size());
    for (const Device *host : hosts)
        m_rows << rowFor(host, key);
    setupView();
}

PrintView::PrintView(const QString &name, const QString &description, const QList<Row> &rows, const QString &created)
    : m_name(name)
    , m_description(description)
    , m_created(created)
    , m_rows(rows)
{
    setupView();
}

QString PrintView::createdText()
{
    return QStringLiteral("Created with Halvexo for Linux - %1").arg(DurationFormatter::mediumDateShortTime(Clock::now()));
}

void PrintView::setupView()
{
    if (m_created.isNull())
        m_created = createdText();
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
    const int n = int(m_rows.size());
    return n / m_linesPerPage + (n % m_linesPerPage ? 1 : 0);
}

int PrintView::positionDigits(int hostCount)
{
    return hostCount > 0 ? int(std::log10(double(hostCount)) + 2) : 0;
}

QString PrintView::lastColumnKey()
{
    const QString key = UserDefaults::standard()->stringForKey(QStringLiteral("PDFLastRowPropertyKey"));
    return key.isEmpty() ? QStringLiteral("name") : key;
}

PrintView::Row PrintView::rowFor(const Device *host, const QString &key)
{
    return { host->valueForKey(QStringLiteral("ip")).toString(),
        HXHostResponseTimeTransformer::text(host->valueForKey(QStringLiteral("pingTime"))), lastColumnText(host, key) };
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
    drawCentered(painter, m_name, m_bigFont, QRectF(x + 30, y + 30, w - 60, 22), 0);
    painter.fillRect(QRectF(x + 30, y + 52, w - 60, 1), QColor(0, 0, 0));
    drawCentered(painter, m_created, m_normalFont, QRectF(x + 30, y + 55, w - 60, 18), 1);
    drawCentered(painter, m_description, m_normalFont, QRectF(x + 30, y + 71, w - 60, 18), 1);

    const int n = int(m_rows.size());
    const int d = positionDigits(n);
    const qreal c = x + 10 * d + 8 * d;
    // The last column ends at the heading's right margin, inside the printable area.
    const qreal lastWidth = std::max<qreal>(0, x + w - 30 - (c + 163));
    painter.setFont(m_normalFont);
    // Text longer than its box is clipped to it by drawText itself.
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    for (int i = 0; i < m_linesPerPage; ++i) {
        const int k = page * m_linesPerPage + i;
        if (k >= n)
            break;
        const Row &row = m_rows.at(k);
        const qreal top = y + 98 + i * m_lineHeight;
        painter.drawText(QRectF(x + 10 * d, top, 8 * d, m_lineHeight), flags | Qt::AlignRight,
            QString::asprintf("%2d.", k + 1));
        painter.drawText(QRectF(c + 5, top, 90, m_lineHeight), flags, row.ip);
        painter.drawText(QRectF(c + 105, top, 48, m_lineHeight), flags, row.responseTime);
        painter.drawText(QRectF(c + 163, top, lastWidth, m_lineHeight), flags, row.last);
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
    hxLog(QStringLiteral("numberOfHosts10: %1").arg(positionDigits(int(m_rows.size()))));
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device->newPage())
            return false;
        drawPage(painter, page);
    }
    return painter.end();
}
