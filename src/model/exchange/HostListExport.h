#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Device;

// The host list of a scan as CSV (RFC 4180 quoting, line-feed line ends, UTF-8) and as the
// short plain-text list, in the order the hosts are given.
namespace hostlistexport {

// The column titles a CSV export knows, in the order offered.
QStringList csvTitles();

// The "yyyy-MM-dd HH:mm:ss +0000" texts of dates, remembered by local second for one export:
// converting a local time to UTC asks the C library, which reads the zone file's status each
// time; the hosts of a sweep share a few seconds.
class DateTexts
{
public:
    QByteArray utf8(const QDateTime &date);

private:
    QHash<qint64, QByteArray> m_texts;
};

class LineWriter;
// Appends one host's field of a column, UTF-8, quoted as written.
using CsvCell = void (*)(const Device *host, LineWriter &out, DateTexts &dates);
// The header fields, host keys and cell writers of the recognised titles, in order;
// unrecognised titles are left out and listed in `unknown`.
struct CsvLayout
{
    QStringList header;
    QStringList keys;
    QList<CsvCell> cells;
};
CsvLayout csvLayout(const QStringList &titles, QStringList *unknown = nullptr);
// The header line, UTF-8.
QByteArray csvHeaderLine(const CsvLayout &layout);
// Appends one host's line, UTF-8 (main thread: reads the host); a null host gives empty fields.
void appendCsvLine(const Device *host, const CsvLayout &layout, QByteArray &out, DateTexts &dates);
// The CSV document of the hosts with the recognised titles.
QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown = nullptr);
// One field: quoted when it holds a line break, a comma or a double quote; a text starting
// with "=", "+", "-" or "@" is prefixed with "'" so spreadsheets do not evaluate it.
QString csvField(const QVariant &value);

// The heading of the text list with the scan's name, UTF-8.
QByteArray textHeading(const QString &scanName);
// Appends the host's line "n. ip | name | status" of the text list, UTF-8, "(null)" for
// none; `position` counts from 1. A null host gives empty cells.
void appendTextLine(const Device *host, qsizetype position, QByteArray &out);
// The text list of the hosts; a null name prints as "(null)".
QString text(const QVariant &scanName, const QList<Device *> &hosts);
QString nullText(const QVariant &value);

// Writes the bytes through a temporary file that replaces `path` when complete.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace hostlistexport
