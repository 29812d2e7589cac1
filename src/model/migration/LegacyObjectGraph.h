#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The objects of a store being converted, read without the entity classes: each object's
// entity, attributes and relationships (by the identifiers of their destinations).
struct LegacyObject
{
    QString id; // unique within the graph
    QString entity; // entity name in the source model
    QVariantMap attributes;
    QHash<QString, QStringList> relationships; // relationship name -> destination ids

    // The value of an attribute, or an invalid QVariant when the object has none of that name.
    QVariant valueOfAttribute(const QString &name) const { return attributes.value(name); }
};

struct LegacyObjectGraph
{
    // How the objects are laid out: the current entity model, or the first version's.
    enum class Layout { Current, FirstVersion };
    Layout layout = Layout::Current;
    QList<LegacyObject> objects;
    QHash<QString, int> indexById;

    void add(const LegacyObject &object)
    {
        indexById.insert(object.id, int(objects.size()));
        objects << object;
    }
    const LegacyObject *object(const QString &id) const
    {
        const auto it = indexById.constFind(id);
        return it == indexById.cend() ? nullptr : &objects.at(*it);
    }
};
