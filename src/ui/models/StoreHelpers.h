#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class ManagedObject;
class ManagedObjectContext;

// Store helpers shared by the panes.

// The value of a stored attribute of the object's entity; none for a relationship, a
// derived key or a name the entity does not have.
QVariant valueOfAttribute(const ManagedObject *object, const QString &name);

// The values as strings; none when any value is null or not a string.
std::optional<QStringList> stringList(const QVariantList &values);

// The distinct non-null values of one key over every object of the entity, in no
// particular order (callers sort). None, with the log line "WARNING: #zif%/", when the
// fetch fails; none when a value is not a string.
std::optional<QStringList> fetchNonNilValues(
    const QString &key, ManagedObjectContext *context, const QString &entityName);
