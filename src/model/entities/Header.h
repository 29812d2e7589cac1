#pragma once

#include "HeaderType.h"
#include "model/store/ManagedObject.h"

#include <optional>

class ManagedObjectContext;
class Scan;

// A section row of the scans sidebar, one per HeaderType. Deletes itself as soon as its
// last scan leaves it.
class Header : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Header"); }
    static EntityDescription entityDescription();

    std::optional<HeaderType> type() const;
    void setType(HeaderType type);

    // Unset counts as collapsed.
    QVariant isExpanded() const { return primitiveValue(QStringLiteral("isExpanded")); }
    void setIsExpanded(const QVariant &expanded) { setStoredValue(QStringLiteral("isExpanded"), expanded); }

    QList<Scan *> scans() const;

    // The localized title of the type, made on the first read; a written name replaces it
    // for the life of the object.
    QString name() const;
    void setName(const QString &name);
    bool isLeaf() const { return false; }

    static QString titleForType(HeaderType type);

    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;

private:
    void addObservers();
    void scansDidChange();

    quint64 m_scansObserver = 0;
    mutable std::optional<QString> m_name;
};

// The header of the type in the context, or null when there is none (nothing is inserted);
// *failed tells a failed fetch (logged) from none.
Header *existingHeaderWith(HeaderType type, ManagedObjectContext *context, bool *failed = nullptr);
// The header of a type in the context: the first stored one, else a new (unsaved) one.
// Nothing (with a log line) when the fetch fails.
Header *uniqueHeaderWith(HeaderType type, ManagedObjectContext *context);
