#include "model/exchange/ScanBackupDocument.h"

#include "platform/HugePages.h"
#include "platform/PropertyListWriter.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <QLocale>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Arrays and dictionaries in one another, the root's included: far deeper than a backup has
// them (a record that nests deeper than the import reads is refused on its own, with its name),
// far from what libplist's recursion cannot take.
constexpr int kMaxNesting = 256;

QString damaged()
{
    return QStringLiteral("The file is damaged or is not a Halvexo backup.");
}

QString tooLarge()
{
    return QStringLiteral("The file is larger than a Halvexo backup can be (%1 MB).")
        .arg(ScanBackupDocument::kMaxFileBytes >> 20);
}

// A file descriptor closed when it goes (once: not copied).
struct Descriptor
{
    explicit Descriptor(int descriptor)
        : fd(descriptor)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

quint64 ScanBackupDocument::maxValues(qint64 fileSize)
{
    return PropertyListReader::maxValues(quint64(std::max<qint64>(fileSize, 0)));
}

std::optional<ScanBackupDocument> ScanBackupDocument::parse(const QByteArray &data, QString *error)
{
    return parse(data.constData(), data.size(), error);
}

std::optional<ScanBackupDocument> ScanBackupDocument::parse(const char *data, qint64 size, QString *error)
{
    return parse(data, size, error, nullptr);
}

std::optional<ScanBackupDocument> ScanBackupDocument::parse(
    const char *data, qint64 size, QString *error, const std::atomic<bool> *abandoned)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (size > kMaxFileBytes)
        return refuse(tooLarge());
    plist_t root = nullptr;
    if (size > 0) {
        // Bounded before libplist builds the tree: it builds and frees it recursively, and makes
        // a binary object again for every reference to it.
        const quint64 values = maxValues(size);
        switch (PropertyListReader::shape(data, size_t(size), kMaxNesting, values, kMaxTextBytes)) {
        case PropertyListReader::Shape::TooDeep:
            return refuse(QStringLiteral("The file holds values nested deeper than a backup has them."));
        case PropertyListReader::Shape::TooManyValues:
            return refuse(QStringLiteral("The file holds more values than a Halvexo backup of its size (over %1).")
                              .arg(QLocale().toString(values)));
        case PropertyListReader::Shape::TooMuchText:
            return refuse(
                QStringLiteral("The file holds more text than a Halvexo backup can (%1 MB).").arg(kMaxTextBytes >> 20));
        case PropertyListReader::Shape::Within:
            break;
        }
        // The walk may take seconds: a reader stopped meanwhile builds no tree.
        if (abandoned && abandoned->load())
            return refuse(QString());
        plist_from_memory(data, uint32_t(size), &root);
    }
    if (!root || plist_get_node_type(root) != PLIST_ARRAY) {
        if (root)
            plist_free(root);
        return refuse(root  ? QStringLiteral("The file holds no list of scans.")
                : size == 0 ? QStringLiteral("The file is empty.")
                            : damaged());
    }
    ScanBackupDocument document;
    document.m_root = std::shared_ptr<void>(root, &plist_free);
    document.indexRecords();
    PropertyListReader::KeysWithNul nulKeys = PropertyListReader::keysWithNul(data, size_t(size));
    if (nulKeys.any) {
        if (nulKeys.inItem.size() != size_t(document.size())) // the keys cannot be placed in records
            return refuse(damaged());
        document.m_keysWithNul = std::make_shared<const std::vector<bool>>(std::move(nulKeys.inItem));
    }
    return document;
}

std::optional<QByteArray> ScanBackupDocument::readBytes(
    const QString &path, QString *error, const std::atomic<bool> *abandoned)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // Not blocking: a named pipe without a writer opens at once.
    const Descriptor file { ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0)
        return refuse(errnoText(errno));
    const bool regular = S_ISREG(status.st_mode);
    // Only `abandoned` ends the wait for a pipe or a device (a writer may never come).
    if (!regular && !abandoned)
        return refuse(QStringLiteral("The file is not a regular file."));
    if (regular && status.st_size > kMaxFileBytes)
        return refuse(tooLarge());
    // Read into memory of its own, not mapped: a file cut by another program while it is
    // read only gives fewer bytes. A pipe or a device is read as it comes, up to the same size.
    QByteArray bytes;
    bytes.reserve(regular ? qsizetype(status.st_size) + 1 : 0);
    constexpr qsizetype kChunk = 1 << 20;
    for (;;) {
        if (abandoned && abandoned->load())
            return refuse(QString());
        if (!regular) {
            // Whether it has bytes (or has ended), looked at again and again: a writer that
            // never comes or never stops keeps no one waiting past `abandoned`.
            pollfd wait { file.fd, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, 100);
            if (ready < 0 && errno != EINTR)
                return refuse(errnoText(errno));
            if (ready <= 0)
                continue;
        }
        const qsizetype had = bytes.size();
        qsizetype want = std::min<qsizetype>(kChunk, kMaxFileBytes + 1 - had);
        if (regular && had <= status.st_size) // within what was reserved, its end included
            want = std::min<qsizetype>(want, qsizetype(status.st_size) + 1 - had);
        bytes.resize(had + want);
        const ssize_t n = ::read(file.fd, bytes.data() + had, size_t(want));
        const int readError = errno;
        bytes.resize(had + std::max<qsizetype>(n, 0));
        if (n < 0 && (readError == EINTR || readError == EAGAIN))
            continue;
        if (n < 0)
            return refuse(errnoText(readError));
        if (n == 0)
            return bytes;
        if (bytes.size() > kMaxFileBytes)
            return refuse(tooLarge());
    }
}

std::optional<ScanBackupDocument> ScanBackupDocument::read(
    const QString &path, QString *error, const std::atomic<bool> *abandoned)
{
    std::optional<QByteArray> bytes = readBytes(path, error, abandoned);
    if (!bytes)
        return std::nullopt;
    return parse(bytes->constData(), bytes->size(), error, abandoned);
}

ScanBackupDocument ScanBackupDocument::fromRecords(const QVariantList &records)
{
    plist_t root = plist_new_array();
    for (const QVariant &record : records) {
        plist_t node = PropertyListWriter::toNode(record, true);
        plist_array_append_item(root, node ? node : plist_new_bool(0));
    }
    ScanBackupDocument document;
    document.m_root = std::shared_ptr<void>(root, &plist_free);
    document.indexRecords();
    return document;
}

void ScanBackupDocument::indexRecords()
{
    m_records = std::make_shared<std::vector<Node>>();
    plist_t root = m_root.get();
    m_records->reserve(plist_array_get_size(root));
    adviseHugePages(m_records->data(), m_records->capacity() * sizeof(Node));
    plist_array_iter it = nullptr;
    plist_array_new_iter(root, &it);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(root, it, &item);
        if (!item)
            break;
        m_records->push_back(item);
    }
    free(it);
}

qsizetype ScanBackupDocument::size() const
{
    return m_records ? qsizetype(m_records->size()) : 0;
}

ScanBackupDocument::Node ScanBackupDocument::record(qsizetype index) const
{
    return index >= 0 && index < size() ? m_records->at(size_t(index)) : nullptr;
}

bool ScanBackupDocument::holdsKeyWithNul(qsizetype index) const
{
    return m_keysWithNul && index >= 0 && size_t(index) < m_keysWithNul->size() && m_keysWithNul->at(size_t(index));
}

ScanBackupDocument::Node ScanBackupDocument::value(Node dict, const char *key)
{
    // The first entry with the key; the import refuses a record that holds a key twice.
    return dict && plist_get_node_type(dict) == PLIST_DICT ? plist_dict_get_item(dict, key) : nullptr;
}

std::string_view ScanBackupDocument::textStart(std::string_view utf8, size_t bytes)
{
    if (bytes >= utf8.size())
        return utf8;
    while (bytes > 0 && (uchar(utf8[bytes]) & 0xc0) == 0x80) // a continuation byte
        --bytes;
    return utf8.substr(0, bytes);
}

std::optional<ScanBackupDocument::Summary> ScanBackupDocument::summary(qsizetype index) const
{
    plist_t node = record(index);
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return std::nullopt;
    Summary summary;
    if (plist_dict_get_size(node) == 0)
        return summary;
    // Values are made only of the keys the record holds.
    const auto scalar = [node](const char *key) {
        plist_t v = value(node, key);
        return v ? PropertyListReader::scalar(v) : QVariant();
    };
    // A name may be hundreds of MB: only its start is decoded, as far as the sheet shows it.
    if (plist_t n = value(node, "name"); n && plist_get_node_type(n) == PLIST_STRING) {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(n, &length);
        const std::string_view start = textStart(std::string_view(text, size_t(length)), kSummaryNameBytes);
        summary.name = QString::fromUtf8(start.data(), qsizetype(start.size()));
    } else if (n) {
        summary.name = PropertyListReader::scalar(n).toString();
    }
    if (const QVariant type = scalar("type"); type.isValid())
        summary.type = scantype::fromRawValue(type);
    if (const QVariant import = scalar("import"); import.isValid())
        summary.import = import.toBool();
    summary.onlyImportLatestPings = scalar("onlyImportLatestPings").toBool();
    summary.replaceHosts = scalar("replaceHosts").toBool();
    if (const QVariant target = scalar("addHostsToScan"); target.typeId() == QMetaType::QString)
        summary.addHostsToScan = target.toString();
    if (plist_t hosts = value(node, "hosts"); hosts && plist_get_node_type(hosts) == PLIST_ARRAY)
        summary.hostCount = plist_array_get_size(hosts);
    return summary;
}

void ScanBackupDocument::setValue(qsizetype index, const QString &key, const QVariant &value)
{
    plist_t node = record(index);
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return;
    if (plist_t item = static_cast<plist_t>(PropertyListWriter::toNode(value)))
        plist_dict_set_item(node, key.toUtf8().constData(), item);
}
