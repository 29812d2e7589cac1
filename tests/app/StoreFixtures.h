#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// Builds small stores of the kinds older versions wrote, for conversion tests.
namespace storefixtures {

// One object of an XML store: ("name", "string", "Home"), relationships (name, ids).
struct XmlObject
{
    QString type; // entity in capitals
    QString id;
    QList<std::tuple<QString, QString, QString>> attributes;
    QList<QPair<QString, QString>> relationships; // name -> blank-separated ids
};

inline QByteArray xmlStore(const QList<XmlObject> &objects, const QString &modelVersion = QString())
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<database>\n  <databaseInfo>\n"
                     "    <version>134481920</version>\n";
    if (!modelVersion.isEmpty())
        xml += "    <modelVersion>" + modelVersion.toUtf8() + "</modelVersion>\n";
    xml += "  </databaseInfo>\n";
    for (const XmlObject &object : objects) {
        xml += "  <object type=\"" + object.type.toUtf8() + "\" id=\"" + object.id.toUtf8() + "\">\n";
        for (const auto &[name, type, value] : object.attributes)
            xml += "    <attribute name=\"" + name.toUtf8() + "\" type=\"" + type.toUtf8() + "\">"
                + value.toHtmlEscaped().toUtf8() + "</attribute>\n";
        for (const auto &[name, ids] : object.relationships)
            xml += "    <relationship name=\"" + name.toUtf8() + "\" type=\"0/0\" destination=\"X\" idrefs=\""
                + ids.toUtf8() + "\"></relationship>\n";
        xml += "  </object>\n";
    }
    return xml + "</database>\n";
}

// Seconds since 2001-01-01 UTC, as the XML store writes dates.
inline QString xmlDate(const QDateTime &date)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return QString::number(reference.msecsTo(date) / 1000.0, 'f', 3);
}

} // namespace storefixtures
