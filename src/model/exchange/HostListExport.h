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
// The header fields and host keys of the recognised titles, in order; unrecognised titles
// are left out and listed in `unknown`.
struct CsvLayout
{
    QStringList header;
    QStringList keys;
};
CsvLayout csvLayout(const QStringList &titles, QStringList *unknown = nullptr);
// The "yyyy-MM-dd HH:mm:ss +0000" texts of dates, remembered by local second for one export:
// converting a local time to UTC asks the C library, which reads the zone file's status each
// time; the hosts of a sweep share a few seconds.
class DateTexts
{
public:
    QString text(const QDateTime &date);

private:
    QHash<qint64, QString> m_texts;
};
// Appends one host's fields for the keys, quoted as written (main thread: reads the host).
void appendCsvFields(const Device *host, const QStringList &keys, QList<QString> &fields, DateTexts *dates = nullptr);
// The document of the header and `rows` rows of header.size() fields each (any thread).
QByteArray csvDocument(const QStringList &header, const QList<QString> &fields, qsizetype rows);
// The CSV document of the hosts with the recognised titles.
QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown = nullptr);
// One field: quoted when it holds a line break, a comma or a double quote; a text starting
// with "=", "+", "-" or "@" is prefixed with "'" so spreadsheets do not evaluate it.
QString csvField(const QVariant &value);

// Appends one host's cells of the text list: ip, name and status, "(null)" for none.
void appendTextCells(const Device *host, QList<QString> &cells);
// The heading with the scan's name, then "n. ip | name | status" per three cells.
QString textDocument(const QString &scanName, const QList<QString> &cells);
// The text list of the hosts; a null name prints as "(null)".
QString text(const QVariant &scanName, const QList<Device *> &hosts);
QString nullText(const QVariant &value);

// Writes the bytes through a temporary file that replaces `path` when complete.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace hostlistexport
