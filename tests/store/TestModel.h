#pragma once

// Small entities for the object layer tests: Owner has items (cascade), notes (large,
// lazy, cascade), a profile (one-to-one) and locks (deny); items and tags are many-to-many.

#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class Owner : public ManagedObject
{
    Q_OBJECT
public:
    Owner()
    {
        // Runs before any other receiver and before dependent keys are announced.
        connect(this, &ManagedObject::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String("name"))
                m_displayName.reset();
        });
    }
    static QString entityName() { return QStringLiteral("Owner"); }
    static EntityDescription entityDescription()
    {
        EntityDescription e;
        e.name = entityName();
        e.factory = [] { return new Owner; };
        e.attributes = {
            { QStringLiteral("name"), AttributeType::String, {}, true },
            { QStringLiteral("ip"), AttributeType::String, {}, false },
            { QStringLiteral("count"), AttributeType::Integer, 7, false },
            { QStringLiteral("score"), AttributeType::Double, {}, false },
            { QStringLiteral("active"), AttributeType::Boolean, true, false },
            { QStringLiteral("born"), AttributeType::Date, {}, false },
            { QStringLiteral("blob"), AttributeType::Binary, {}, false },
        };
        e.relationships = {
            { QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("owner"), true, DeleteRule::Cascade,
                false },
            { QStringLiteral("notes"), QStringLiteral("Note"), QStringLiteral("owner"), true, DeleteRule::Cascade,
                true },
            { QStringLiteral("profile"), QStringLiteral("Profile"), QStringLiteral("owner"), false, DeleteRule::Nullify,
                false },
            { QStringLiteral("locks"), QStringLiteral("Lock"), QStringLiteral("owner"), true, DeleteRule::Deny, false },
        };
        e.affectingKeys = { { QStringLiteral("displayName"), { QStringLiteral("name") } },
            { QStringLiteral("summary"), { QStringLiteral("displayName"), QStringLiteral("count") } } };
        return e;
    }

    QString name() const { return primitiveValue(QStringLiteral("name")).toString(); }
    void setName(const QString &n) { setStoredValue(QStringLiteral("name"), n); }
    QString displayName() const
    {
        if (!m_displayName) {
            ++displayNameComputations;
            m_displayName = name().isEmpty() ? QStringLiteral("Untitled") : name().toUpper();
        }
        return *m_displayName;
    }

    QVariant valueForKey(const QString &key) const override
    {
        if (key == QLatin1String("displayName"))
            return displayName();
        if (key == QLatin1String("summary"))
            return QStringLiteral("%1 (%2)")
                .arg(displayName())
                .arg(primitiveValue(QStringLiteral("count")).toLongLong());
        return ManagedObject::valueForKey(key);
    }
    bool hasKey(const QString &key) const override
    {
        return key == QLatin1String("displayName") || key == QLatin1String("summary") || ManagedObject::hasKey(key);
    }

    QStringList hooks;
    mutable int displayNameComputations = 0;

protected:
    void awakeFromInsert() override { hooks << QStringLiteral("insert"); }
    void awakeFromFetch() override { hooks << QStringLiteral("fetch"); }
    void prepareForDeletion() override { hooks << QStringLiteral("delete"); }
    void willTurnIntoFault() override { hooks << QStringLiteral("fault"); }
    void didSave() override { hooks << QStringLiteral("save"); }

private:
    mutable std::optional<QString> m_displayName;
};

class Item : public ManagedObject
{
    Q_OBJECT
public:
    static QString entityName() { return QStringLiteral("Item"); }
    static EntityDescription entityDescription()
    {
        EntityDescription e;
        e.name = entityName();
        e.factory = [] { return new Item; };
        e.attributes = { { QStringLiteral("title"), AttributeType::String, {}, false },
            { QStringLiteral("price"), AttributeType::Double, {}, false } };
        e.relationships = {
            { QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("items"), false, DeleteRule::Nullify,
                false },
            { QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("items"), true, DeleteRule::Nullify,
                false },
        };
        return e;
    }
};

// Entities without behaviour of their own use the base class.
inline EntityDescription plainEntity(
    const QString &name, QList<AttributeDescription> attributes, QList<RelationshipDescription> relationships)
{
    EntityDescription e;
    e.name = name;
    e.attributes = std::move(attributes);
    e.relationships = std::move(relationships);
    return e;
}

inline ManagedObjectModel testModel(int version = 1)
{
    ManagedObjectModel m(version);
    m.addEntity(Owner::entityDescription());
    m.addEntity(Item::entityDescription());
    m.addEntity(plainEntity(QStringLiteral("Tag"), { { QStringLiteral("label"), AttributeType::String, {}, false } },
        { { QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("tags"), true, DeleteRule::Nullify,
            false } }));
    m.addEntity(plainEntity(QStringLiteral("Note"),
        { { QStringLiteral("text"), AttributeType::String, {}, false },
            { QStringLiteral("date"), AttributeType::Date, {}, true } },
        { { QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("notes"), false, DeleteRule::Nullify,
            false } }));
    m.addEntity(plainEntity(QStringLiteral("Profile"), { { QStringLiteral("bio"), AttributeType::String, {}, false } },
        { { QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("profile"), false, DeleteRule::Nullify,
            false } }));
    m.addEntity(plainEntity(QStringLiteral("Lock"), { { QStringLiteral("code"), AttributeType::Integer, {}, false } },
        { { QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("locks"), false, DeleteRule::Nullify,
            false } }));
    return m;
}

// A store file in a temporary folder with its coordinator and main context.
struct StoreFixture
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;

    explicit StoreFixture(int version = 1)
        : path(dir.filePath(QStringLiteral("Halvexo.sqlite")))
    {
        open(version);
    }
    StoreError open(int version = 1)
    {
        context.reset();
        coordinator = std::make_unique<PersistentStoreCoordinator>(testModel(version));
        const StoreError e = coordinator->addSqliteStore(path);
        context = std::make_unique<ManagedObjectContext>(coordinator.get());
        return e;
    }
    // A second, independent coordinator and context on the same file (a later start).
    std::pair<std::unique_ptr<PersistentStoreCoordinator>, std::unique_ptr<ManagedObjectContext>> reopen() const
    {
        auto c = std::make_unique<PersistentStoreCoordinator>(testModel());
        c->addSqliteStore(path);
        auto ctx = std::make_unique<ManagedObjectContext>(c.get());
        return { std::move(c), std::move(ctx) };
    }
};
