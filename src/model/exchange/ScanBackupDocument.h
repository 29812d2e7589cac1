#pragma once

#include "model/entities/ScanType.h"
#include "refdata/PropertyListReader.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// A scan backup file as read: its property-list node tree (libplist), kept as it is so the
// import maps records straight from the nodes. Copies share the tree; it is read-only but
// for the choices setValue() writes, which happen before an import starts.
class ScanBackupDocument
{
public:
    using Node = void *; // plist_t

    ScanBackupDocument() = default;

    // What a backup may be and what libplist may build of it (PropertyListReader's limits),
    // refused with a reason beyond: several times what a backup of 10,000 hosts with 100 pings
    // each holds (a 141 MB XML file of 5.3 million values, 0.6 GB as a tree). A file of few
    // bytes may not make many values: beyond kFreeValues, one for every two bytes (a binary
    // file makes an object again for each reference to it). Text counts what libplist copies
    // for a binary file's strings.
    static constexpr qint64 kMaxFileBytes = qint64(512) << 20;
    static constexpr quint64 kMaxValues = PropertyListReader::kMaxValues;
    static constexpr quint64 kFreeValues = PropertyListReader::kFreeValues;
    static constexpr quint64 kMaxTextBytes = PropertyListReader::kMaxTextBytes;
    static quint64 maxValues(qint64 fileSize);

    // The document of a backup file; none (with `error`) when it cannot be read, is beyond the
    // limits above, is no property list or has no array at its root. A reader that
    // `abandoned` stops ends at its next step (with no error). As readBytes() reads it.
    static std::optional<ScanBackupDocument> read(
        const QString &path, QString *error = nullptr, const std::atomic<bool> *abandoned = nullptr);
    // The bytes of a file, read into memory of its own: a regular file up to kMaxFileBytes,
    // anything else (a pipe, a device) as it comes, up to the same size, and only with
    // `abandoned` (nothing else ends the wait for a writer that never comes): without it, such
    // a file is refused at once.
    static std::optional<QByteArray> readBytes(
        const QString &path, QString *error = nullptr, const std::atomic<bool> *abandoned = nullptr);
    static std::optional<ScanBackupDocument> parse(const QByteArray &data, QString *error = nullptr);
    static std::optional<ScanBackupDocument> parse(const char *data, qint64 size, QString *error = nullptr);
    // The document of records given as Qt values. A record with no property-list form
    // becomes one that is no dictionary (and is refused by the import).
    static ScanBackupDocument fromRecords(const QVariantList &records);

    qsizetype size() const;
    Node record(qsizetype index) const;
    // Whether a key of the record, at any depth, holds U+0000. No key of such a record may be
    // read from its nodes (libplist aborts on it); values are still found by key.
    bool holdsKeyWithNul(qsizetype index) const;
    // The value a dictionary node holds under `key`, as the import and the sheet read it;
    // none when `dict` is no dictionary or holds no such key.
    static Node value(Node dict, const char *key);
    // What the import sheet shows of a record: its name, kind, hosts and choices as value()
    // reads them (a choice that is an array or a dictionary counts as none); none for a record
    // that is no dictionary. Of a longer name, the characters of its first kSummaryNameBytes
    // bytes (at least the 301 the sheet needs to shorten it as the whole). Keys the record does
    // not hold cost a lookup each and make no value.
    static constexpr uint64_t kSummaryNameBytes = 4 * 301 + 4;
    // At most the first `bytes` bytes of a UTF-8 text, not cut inside a character.
    static std::string_view textStart(std::string_view utf8, size_t bytes);
    struct Summary
    {
        QString name; // a value other than a text as its text
        std::optional<ScanType> type;
        bool import = true; // chosen unless a value says otherwise
        bool onlyImportLatestPings = false, replaceHosts = false;
        std::optional<QString> addHostsToScan; // when a text
        quint32 hostCount = 0;
    };
    std::optional<Summary> summary(qsizetype index) const;
    // Sets a top-level value of a record (a dictionary); `value` must have a property-list form.
    void setValue(qsizetype index, const QString &key, const QVariant &value);

    // As parse(), for a reader that may be stopped (`abandoned`): once stopped, it builds no tree
    // and gives no reason.
    static std::optional<ScanBackupDocument> parse(
        const char *data, qint64 size, QString *error, const std::atomic<bool> *abandoned);

private:
    std::shared_ptr<void> m_root;
    std::shared_ptr<std::vector<Node>> m_records;
    std::shared_ptr<const std::vector<bool>> m_keysWithNul; // by record; none when no key holds one
    void indexRecords();
};
