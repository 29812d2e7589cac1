#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Writes Qt values as an XML property list: QVariantMap becomes a dictionary, QVariantList an
// array, QString a string, integers integer, double real, bool a Boolean, QDateTime a date
// and QByteArray data. Other values make the document unwritable.
class PropertyListWriter
{
public:
    // The XML document; empty when a value has no property-list form.
    static QByteArray toXml(const QVariant &root);
    // The libplist node (plist_t, the caller frees it) of a value; nullptr when the value has
    // no property-list form. Reals that are not finite are refused unless `anyReal`.
    static void *toNode(const QVariant &value, bool anyReal = false);
    // Writes the document to a temporary file beside `path` that replaces `path` only when it
    // is complete; on failure `path` is left as it was and `error` says why.
    static bool writeXmlFile(const QVariant &root, const QString &path, QString *error = nullptr);
};
