#pragma once

#include "model/store/FetchRequest.h"
#include "model/store/ManagedObject.h"
#include "model/store/StoreError.h"

class ManagedObjectContext;

// A vendor name the user gave to a MAC prefix ("A4:83:E7"); at most one per prefix.
class CustomVendor : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("CustomVendor"); }
    static EntityDescription entityDescription();
    static FetchRequest fetchRequest() { return FetchRequest(entityName()); }

    QString oui() const { return primitiveValue(QStringLiteral("oui")).toString(); }
    void setOui(const QString &oui);
    // Null when no name is stored.
    QVariant name() const { return primitiveValue(QStringLiteral("name")); }
    void setName(const QVariant &name);
    bool setValueForKey(const QString &key, const QVariant &value) override;

    // Grows whenever a custom vendor of any context is made, renamed, re-keyed or deleted: a
    // prefix found without a vendor stays so while it holds.
    static quint64 generation();

    // The record of the prefix, made when missing; nullptr when the fetch fails.
    static CustomVendor *uniqueCustomVendor(const QString &oui, ManagedObjectContext *context);
    // The record of the prefix or nullptr; never makes one. Surplus records of the prefix
    // are deleted (with an alert sound), keeping the first.
    static CustomVendor *existingCustomVendor(const QString &oui, ManagedObjectContext *context);

protected:
    void awakeFromInsert() override;
    void prepareForDeletion() override;

private:
    static QList<CustomVendor *> fetchOui(const QString &oui, ManagedObjectContext *context, StoreError *error);
};
