#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class Device;
class QPagedPaintDevice;
class QPainter;
class Scan;

// One scan's host list laid out on paper: the scan's name, a rule, a credit line, the scan's
// description and one row per host (position, IPv4 address, response time and the column
// chosen under "PDFLastRowPropertyKey"). Lengths are in points, y grows downwards, and the
// page rectangle is the printable area of the device. The texts are read from the hosts on
// the main thread; drawing uses only them, so a view may render on another thread.
class PrintView
{
public:
    struct Row
    {
        QString ip;
        QString responseTime;
        QString last;
    };

    // `hosts` in the order the host list shows them (filter and sort order).
    PrintView(Scan *scan, const QList<Device *> &hosts);
    // `created`: the credit line (createdText() when null).
    PrintView(const QString &name, const QString &description, const QList<Row> &rows, const QString &created = {});
    // Fonts and row height.
    void setupView();
    // Rows per page and the page count for a printable area (no hosts: no pages).
    int knowsPageRange(const QRectF &pageRect);
    int linesPerPage() const { return m_linesPerPage; }
    qreal lineHeight() const { return m_lineHeight; }
    // Draws page `page` (0-based) with the painter in points.
    void drawPage(QPainter &painter, int page);

    // Renders every page onto a PDF writer or a printer; false when painting cannot start.
    bool render(QPagedPaintDevice *device);

    // The credit line with the time of now.
    static QString createdText();
    // The key of the last column ("PDFLastRowPropertyKey", "name" when unset).
    static QString lastColumnKey();
    // The row of a host with the last column's key.
    static Row rowFor(const Device *host, const QString &key);
    // The text of the last column for a host.
    static QString lastColumnText(const Device *host, const QString &key);
    // Width of the position column in digits plus one: 2 for up to 9 hosts, 3 up to 99.
    static int positionDigits(int hostCount);

private:
    void drawCentered(QPainter &painter, const QString &text, const QFont &font, const QRectF &box, qreal shift);

    QString m_name;
    QString m_description;
    QString m_created;
    QList<Row> m_rows;
    QFont m_bigFont;
    QFont m_normalFont;
    qreal m_lineHeight = 0;
    QRectF m_pageRect;
    int m_linesPerPage = 1;
};
