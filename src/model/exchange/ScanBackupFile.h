#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>
#include <string_view>

class ManagedObjectContext;

// The scan backup file: an XML property list whose root array holds one dictionary per
// network or custom scan, with its networks and its hosts and their satellites.
namespace scanbackup {

// "yyyy-MM-dd HH:mm" in the local time zone, US locale, seconds dropped.
QString dateText(const QDateTime &date);
// The date (in UTC) of a date text in UTF-8; invalid for anything else.
QDateTime parseDateText(std::string_view text);

// The records of every network and custom scan of the context as the file holds them; none
// when the store cannot be read. Like write(), it saves the context's changes first.
std::optional<QVariantList> buildRecords(ManagedObjectContext &context);
// Saves the context's changes, reads the records from the store and writes them to `path`
// through a temporary file; a failed save, read or write leaves `path` as it was and returns
// false with `error` set.
bool write(ManagedObjectContext &context, const QString &path, QString *error = nullptr);

// The records of a backup file; none (with `error`) when it cannot be read, is no property
// list or has no array at its root.
std::optional<QVariantList> readRecords(const QString &path, QString *error = nullptr);
std::optional<QVariantList> parseRecords(const QByteArray &data, QString *error = nullptr);

} // namespace scanbackup
