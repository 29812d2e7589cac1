#include "Header.h"

#include "Scan.h"
#include "model/Localization.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"

EntityDescription Header::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Header; };
    e.attributes = {
        { QStringLiteral("type"), AttributeType::Integer, {}, true },
        { QStringLiteral("isExpanded"), AttributeType::Boolean, {}, false },
    };
    // A deleted section takes its scans (and they their hosts) along.
    e.relationships = {
        { QStringLiteral("scans"), QStringLiteral("Scan"), QStringLiteral("header"), true, DeleteRule::Cascade, false },
    };
    return e;
}

std::optional<HeaderType> Header::type() const
{
    return headertype::fromRawValue(primitiveValue(QStringLiteral("type")));
}

void Header::setType(HeaderType type)
{
    const QString key = QStringLiteral("type");
    willChangeValueForKey(key);
    setPrimitiveValue(key, headertype::rawValue(type));
    didChangeValueForKey(key);
}

QList<Scan *> Header::scans() const
{
    return toManyAs<Scan>(QStringLiteral("scans"));
}

QString Header::titleForType(HeaderType type)
{
    switch (type) {
    case HeaderType::General:
        return hxLocalized("General");
    case HeaderType::Networks:
        return hxLocalized("Network Scans");
    case HeaderType::CustomScans:
        return hxLocalized("Custom Scans");
    case HeaderType::Folder:
        return hxLocalized("Folders");
    case HeaderType::SmartFolder:
        return hxLocalized("Smart Folders");
    }
    return QString();
}

QString Header::name() const
{
    if (!m_name) {
        const std::optional<HeaderType> t = type();
        m_name = t ? titleForType(*t) : QString();
    }
    return *m_name;
}

void Header::setName(const QString &name)
{
    willChangeValueForKey(QStringLiteral("name"));
    m_name = name;
    didChangeValueForKey(QStringLiteral("name"));
}

QVariant Header::valueForKey(const QString &key) const
{
    if (key == QLatin1String("name"))
        return name();
    if (key == QLatin1String("isLeaf"))
        return isLeaf();
    return ManagedObject::valueForKey(key);
}

bool Header::hasKey(const QString &key) const
{
    return key == QLatin1String("name") || key == QLatin1String("isLeaf") || ManagedObject::hasKey(key);
}

bool Header::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("name")) {
        setName(value.toString());
        return true;
    }
    if (key == QLatin1String("type")) {
        if (const std::optional<HeaderType> t = headertype::fromRawValue(value)) {
            setType(*t);
            return true;
        }
        return false;
    }
    return ManagedObject::setValueForKey(key, value);
}

void Header::awakeFromInsert()
{
    addObservers();
    ManagedObject::awakeFromInsert();
}

void Header::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    addObservers();
}

void Header::prepareForDeletion()
{
    if (m_scansObserver) {
        removeObserver(m_scansObserver);
        m_scansObserver = 0;
    }
    ManagedObject::prepareForDeletion();
}

void Header::addObservers()
{
    if (m_scansObserver)
        return;
    m_scansObserver = observe(QStringLiteral("scans"), this, [this] { scansDidChange(); });
}

void Header::scansDidChange()
{
    if (isDeleted() || toManyCount(QStringLiteral("scans")) != 0)
        return;
    if (ManagedObjectContext *context = managedObjectContext())
        context->deleteObject(this);
}

Header *existingHeaderWith(HeaderType type, ManagedObjectContext *context, bool *failed)
{
    if (failed)
        *failed = !context;
    if (!context)
        return nullptr;
    FetchRequest request(Header::entityName());
    request.filter = predicateFilter(Predicate::parse(QStringLiteral("type == %@"), { headertype::rawValue(type) }));
    StoreError error;
    const QList<Header *> headers = context->fetch<Header>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #2b54; Couldn't fetch Header. "), error);
        if (failed)
            *failed = true;
        return nullptr;
    }
    return headers.isEmpty() ? nullptr : headers.first();
}

Header *uniqueHeaderWith(HeaderType type, ManagedObjectContext *context)
{
    bool failed = false;
    if (Header *header = existingHeaderWith(type, context, &failed); header || failed)
        return header;
    Header *header = context->insert<Header>();
    header->setType(type);
    return header;
}
