#include "model/exchange/ScanBackupDocument.h"

#include "platform/PropertyListWriter.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace {
// Arrays and dictionaries in one another, the root's included: far deeper than a backup has
// them (a record that nests deeper than the import reads is refused on its own, with its name),
// far from what libplist's recursion cannot take.
constexpr int kMaxNesting = 256;
} // namespace

std::optional<ScanBackupDocument> ScanBackupDocument::parse(const QByteArray &data, QString *error)
{
    return parse(data.constData(), data.size(), error);
}

std::optional<ScanBackupDocument> ScanBackupDocument::parse(const char *data, qint64 size, QString *error)
{
    plist_t root = nullptr;
    if (size > 0 && quint64(size) <= std::numeric_limits<uint32_t>::max()) {
        // Bounded before libplist builds the tree: it builds and frees it recursively. Each value
        // a file holds once takes a byte of it at least.
        switch (PropertyListReader::shape(data, size_t(size), kMaxNesting, quint64(size))) {
        case PropertyListReader::Shape::TooDeep:
            if (error)
                *error = QStringLiteral("The file holds values nested deeper than a backup has them.");
            return std::nullopt;
        case PropertyListReader::Shape::TooManyValues:
            if (error)
                *error = QStringLiteral("The file is damaged or is not a Halvexo backup.");
            return std::nullopt;
        case PropertyListReader::Shape::Within:
            break;
        }
        plist_from_memory(data, uint32_t(size), &root);
    }
    if (!root || plist_get_node_type(root) != PLIST_ARRAY) {
        if (error)
            *error = root    ? QStringLiteral("The file holds no list of scans.")
                : size == 0 ? QStringLiteral("The file is empty.")
                            : QStringLiteral("The file is damaged or is not a Halvexo backup.");
        if (root)
            plist_free(root);
        return std::nullopt;
    }
    ScanBackupDocument document;
    document.m_root = std::shared_ptr<void>(root, &plist_free);
    document.indexRecords();
    PropertyListReader::KeysWithNul nulKeys = PropertyListReader::keysWithNul(data, size_t(size));
    if (nulKeys.any) {
        if (nulKeys.inItem.size() != size_t(document.size())) { // the keys cannot be placed in records
            if (error)
                *error = QStringLiteral("The file is damaged or is not a Halvexo backup.");
            return std::nullopt;
        }
        document.m_keysWithNul = std::make_shared<const std::vector<bool>>(std::move(nulKeys.inItem));
    }
    return document;
}

std::optional<ScanBackupDocument> ScanBackupDocument::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // Parsed from the mapped file: no copy of a file of a hundred megabytes on the heap.
    if (const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
        std::optional<ScanBackupDocument> document = parse(reinterpret_cast<const char *>(mapped), file.size(), error);
        file.unmap(const_cast<uchar *>(mapped));
        return document;
    }
    return parse(file.readAll(), error);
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

QVariant ScanBackupDocument::summary(qsizetype index) const
{
    plist_t node = record(index);
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return {};
    QVariantMap map;
    for (const char *key : { "name", "type", "import", "onlyImportLatestPings", "addHostsToScan", "replaceHosts" }) {
        const QVariant v = PropertyListReader::scalar(value(node, key));
        if (v.isValid())
            map.insert(QLatin1String(key), v);
    }
    plist_t hosts = value(node, "hosts");
    map.insert(QStringLiteral("hostCount"),
        qint64(hosts && plist_get_node_type(hosts) == PLIST_ARRAY ? plist_array_get_size(hosts) : 0));
    return map;
}

void ScanBackupDocument::setValue(qsizetype index, const QString &key, const QVariant &value)
{
    plist_t node = record(index);
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return;
    if (plist_t item = static_cast<plist_t>(PropertyListWriter::toNode(value)))
        plist_dict_set_item(node, key.toUtf8().constData(), item);
}

void ScanBackupDocument::removeValue(qsizetype index, const QString &key)
{
    plist_t node = record(index);
    if (node && plist_get_node_type(node) == PLIST_DICT && plist_dict_get_item(node, key.toUtf8().constData()))
        plist_dict_remove_item(node, key.toUtf8().constData());
}
