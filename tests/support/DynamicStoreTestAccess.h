#pragma once

#include "net/DynamicStore.h"

// Edits of a plain store that only tests make.
struct DynamicStoreTestAccess
{
    // Emits keysChanged for the key when it was there.
    static void removeValue(DynamicStore *store, const QString &key)
    {
        if (store->m_values.remove(key))
            store->announce({ key });
    }
    // An entry of the neighbour table (a null mac removes it), current until made stale.
    static void setNeighbourHardwareAddress(DynamicStore *store, const QString &ipv4Address, const QString &mac)
    {
        store->m_staleNeighbours.remove(ipv4Address);
        if (mac.isNull())
            store->m_neighbours.remove(ipv4Address);
        else
            store->m_neighbours.insert(ipv4Address, mac.toLower());
    }
    static void setNeighbourStale(DynamicStore *store, const QString &ipv4Address, bool stale = true)
    {
        if (stale)
            store->m_staleNeighbours.insert(ipv4Address);
        else
            store->m_staleNeighbours.remove(ipv4Address);
    }
    static void setNeighbourResolver(DynamicStore *store, DynamicStore::NeighbourResolver resolver)
    {
        store->m_neighbourResolver = std::move(resolver);
    }
};
