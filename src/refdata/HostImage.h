#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One entry of the black-and-white image catalogue (the "Images" resource): the name of
// the image among the application's image resources, which is also its key, and its
// search keywords.
struct HostImage
{
    QString name;
    QStringList keywords;

    bool operator==(const HostImage &other) const = default;

    // Decodes a property list (XML or binary) holding an array of dictionaries with the
    // keys "name" (text) and "keywords" (array of texts). An entry that lacks either key,
    // or holds a value of another type, fails the whole list: nothing is returned and
    // `error` (when given) says why.
    static std::optional<QList<HostImage>> decodeList(const QByteArray &plistData, QString *error = nullptr);
};
