#include "platform/PropertyListWriter.h"

#include "platform/AtomicFile.h"

#include <QDateTime>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

namespace {

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpoch = 978307200;

plist_t toNode(const QVariant &value, bool anyReal)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), anyReal);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = toNode(item, anyReal);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Negative integers are stored as their two's complement.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        return anyReal || std::isfinite(v) ? plist_new_real(v) : nullptr;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return nullptr;
        const qint64 ms = date.toMSecsSinceEpoch() - kPlistEpoch * 1000;
        qint64 sec = ms / 1000, msRest = ms % 1000;
        if (msRest < 0) {
            --sec;
            msRest += 1000;
        }
        return plist_new_date(int32_t(sec), int32_t(msRest * 1000));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        return nullptr;
    }
}

} // namespace

void *PropertyListWriter::toNode(const QVariant &value, bool anyReal)
{
    return ::toNode(value, anyReal);
}

QByteArray PropertyListWriter::toXml(const QVariant &root)
{
    plist_t node = ::toNode(root, false);
    if (!node)
        return {};
    std::unique_ptr<void, decltype(&plist_free)> guard(node, &plist_free);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml)
        return {};
    QByteArray result(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return result;
}

bool PropertyListWriter::writeXmlFile(const QVariant &root, const QString &path, QString *error)
{
    plist_t node = ::toNode(root, false);
    if (!node) {
        if (error)
            *error = QStringLiteral("The data has no property-list form.");
        return false;
    }
    std::unique_ptr<void, decltype(&plist_free)> guard(node, &plist_free);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml || length == 0) {
        plist_to_xml_free(xml);
        if (error)
            *error = QStringLiteral("The data has no property-list form.");
        return false;
    }
    // Written from libplist's buffer as it is: the document can be hundreds of megabytes.
    const bool written = atomicfile::write(path, QByteArray::fromRawData(xml, qsizetype(length)), error);
    plist_to_xml_free(xml);
    return written;
}
