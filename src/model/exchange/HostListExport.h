#pragma once

#include <QByteArray>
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
// The CSV document of the hosts with the recognised titles; unrecognised ones are left out
// and listed in `unknown`.
QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown = nullptr);
// One field: quoted when it holds a line break, a comma or a double quote; a text starting
// with "=", "+", "-" or "@" is prefixed with "'" so spreadsheets do not evaluate it.
QString csvField(const QVariant &value);
// The heading with the scan's name, then "n. ip | name | status" per host.
QString text(const QVariant &scanName, const QList<Device *> &hosts);

// Writes the bytes through a temporary file that replaces `path` when complete.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace hostlistexport
