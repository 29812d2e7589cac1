#include "RunRecord.h"

#include "model/EditsUnderWay.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/store/ManagedObjectContext.h"

Ping *RunRecord::HostWrite::addPing(const QVariant &time)
{
    Ping *added = m_host->addPing(time);
    if (added && m_record->m_following)
        m_record->m_addedPings << added->objectID();
    return added;
}

void RunRecord::follow()
{
    forget();
    m_following = true;
}

void RunRecord::forget()
{
    m_following = false;
    m_insertedHosts.clear();
    m_changedByOthers.clear();
    m_addedPings.clear();
}

Device *RunRecord::newHost(ManagedObjectContext *context)
{
    return context->insert<Device>();
}

QStringList RunRecord::changedKeys(const Device *host)
{
    return host->changedKeys();
}

void RunRecord::noteInserted(const Device *host)
{
    if (m_following && host)
        m_insertedHosts.insert(host->objectID(), host->storedState());
}

const QVariantMap *RunRecord::stateLeft(const Device *host) const
{
    if (!host || m_changedByOthers.contains(host->objectID()))
        return nullptr;
    auto left = m_insertedHosts.constFind(host->objectID());
    return left == m_insertedHosts.cend() ? nullptr : &left.value();
}

RunRecord::Taking RunRecord::beginWrite(const Device *host)
{
    const QVariantMap *left = stateLeft(host);
    if (left && host->storedState() != *left) {
        // Changed since the run's last write: the host is someone else's from now on.
        m_changedByOthers.insert(host->objectID());
        left = nullptr;
    }
    return { QPointer<Device>(const_cast<Device *>(host)), left != nullptr };
}

void RunRecord::endWrite(const Taking &taking)
{
    if (!taking.left || !taking.host || taking.host->isDeleted())
        return;
    if (auto after = m_insertedHosts.find(taking.host->objectID()); after != m_insertedHosts.end())
        *after = taking.host->storedState();
}

RunRecord::TakenBack RunRecord::takeBack(ManagedObjectContext *context) const
{
    TakenBack taken;
    if (!context)
        return taken;
    // A host someone else changed meanwhile, or one a field being typed in is for, is the
    // user's now, with all it holds.
    QSet<ObjectID> edited;
    for (ManagedObject *object : EditsUnderWay::objects())
        if (object)
            edited.insert(object->objectID());
    QSet<ObjectID> kept;
    for (auto host = m_insertedHosts.cbegin(); host != m_insertedHosts.cend(); ++host) {
        auto *device = qobject_cast<Device *>(context->registeredObject(host.key()));
        if (!device || device->isDeleted())
            continue;
        if (m_changedByOthers.contains(host.key()) || edited.contains(host.key())
            || device->storedState() != host.value()) {
            kept.insert(host.key());
            continue;
        }
        context->deleteObject(device);
        ++taken.hosts;
    }
    for (const ObjectID &id : m_addedPings) {
        auto *ping = qobject_cast<Ping *>(context->registeredObject(id));
        if (!ping || ping->isDeleted() || (ping->host() && kept.contains(ping->host()->objectID())))
            continue;
        context->deleteObject(ping);
        ++taken.pings;
    }
    taken.kept = int(kept.size());
    return taken;
}
