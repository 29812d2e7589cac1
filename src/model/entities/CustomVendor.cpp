#include "CustomVendor.h"

#include "AlertSound.h"
#include "KeyPathFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"

#include <atomic>

namespace {
std::atomic<quint64> g_generation { 1 };
void changed()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

quint64 CustomVendor::generation()
{
    return g_generation.load(std::memory_order_relaxed);
}

void CustomVendor::setOui(const QString &oui)
{
    if (setStoredValue(QStringLiteral("oui"), oui))
        changed();
}

void CustomVendor::setName(const QVariant &name)
{
    if (setStoredValue(QStringLiteral("name"), name))
        changed();
}

bool CustomVendor::setValueForKey(const QString &key, const QVariant &value)
{
    changed();
    return ManagedObject::setValueForKey(key, value);
}

void CustomVendor::awakeFromInsert()
{
    changed();
}

void CustomVendor::prepareForDeletion()
{
    changed();
}

EntityDescription CustomVendor::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new CustomVendor; };
    e.attributes = {
        { QStringLiteral("oui"), AttributeType::String, {}, true },
        { QStringLiteral("name"), AttributeType::String, {}, false },
    };
    return e;
}

QList<CustomVendor *> CustomVendor::fetchOui(const QString &oui, ManagedObjectContext *context, StoreError *error)
{
    FetchRequest request = fetchRequest();
    request.filter = KeyPathFilter(QStringLiteral("oui"), KeyPathFilter::Equals, oui).shared();
    return context->fetch<CustomVendor>(request, error);
}

CustomVendor *CustomVendor::uniqueCustomVendor(const QString &oui, ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    StoreError error;
    const QList<CustomVendor *> found = fetchOui(oui, context, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #bheM%dr6f7; Couldn't fetch CustomVendor. "), error);
        return nullptr;
    }
    if (!found.isEmpty())
        return found.first();
    auto *vendor = context->insert<CustomVendor>();
    vendor->setOui(oui);
    return vendor;
}

CustomVendor *CustomVendor::existingCustomVendor(const QString &oui, ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    StoreError error;
    const QList<CustomVendor *> found = fetchOui(oui, context, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #DJ3u7mD§/(; Couldn't fetch CustomVendor. "), error);
        return nullptr;
    }
    if (found.isEmpty())
        return nullptr;
    if (found.size() > 1) {
        AlertSound::beep();
        for (int i = 1; i < found.size(); ++i)
            context->deleteObject(found.at(i));
    }
    return found.first();
}
