#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <string_view>

class ManagedObjectContext;
class PersistentStoreCoordinator;

// The scan backup file: an XML property list whose root array holds one dictionary per
// network or custom scan, with its networks and its hosts and their satellites.
namespace scanbackup {

// "yyyy-MM-dd HH:mm" in the local time zone, US locale, seconds dropped.
QString dateText(const QDateTime &date);
// The date (in UTC) of a date text in UTF-8; invalid for anything else.
QDateTime parseDateText(std::string_view text);

// A network or custom scan as a backup begins it: its row and its own stored values, taken on
// the context's thread. Its networks and hosts are read from the store by write().
struct BackupScan
{
    qint64 row = 0;
    QVariantMap values;
};
// The network and custom scans of the context as they are now (unsaved changes included;
// the members are read from the store, so save first); none when the fetch fails.
std::optional<QList<BackupScan>> backupScans(ManagedObjectContext &context, QString *error = nullptr);
// Reads the scans' networks and hosts from the store in one snapshot and writes the file as it
// reads, through a temporary one; any thread. `progress` gets the steps done and their count
// (one per scan and one per host) as they are written; once `cancelled` answers true the file
// is left as it was. False with `error` when the store cannot be read or the file written.
using Progress = std::function<void(qsizetype done, qsizetype total)>;
bool write(PersistentStoreCoordinator &store, const QList<BackupScan> &scans, const QString &path, QString *error,
    const Progress &progress = {}, const std::function<bool()> &cancelled = {});

// Saves the context's changes, reads the records from the store and writes them to `path`
// through a temporary file; a failed save, read or write leaves `path` as it was and returns
// false with `error` set.
bool write(ManagedObjectContext &context, const QString &path, QString *error = nullptr);

// The records of a backup file; none (with `error`) when it cannot be read, is no property
// list or has no array at its root.
std::optional<QVariantList> readRecords(const QString &path, QString *error = nullptr);
std::optional<QVariantList> parseRecords(const QByteArray &data, QString *error = nullptr);

} // namespace scanbackup
