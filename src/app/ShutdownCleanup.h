#pragma once

#include "model/store/FetchRequest.h"

#include <functional>

class ManagedObjectContext;

// The clean-up of the store at quit.
class ShutdownCleanup
{
public:
    // Removes the application's delivered desktop notifications (through the hook the
    // notifications install; nothing without one).
    static void removeDeliveredNotifications();
    static void setRemoveDeliveredNotificationsHook(std::function<void()> hook);

    // Deletes the networks left without scans. False when they could not be fetched.
    static bool deleteNetworksWithoutScans(ManagedObjectContext *context);

    // Keeps only the latest ping of each host: every other ping of a host whose latest ping
    // is known goes, in one batch deletion in the store (no save; the context evicts and
    // announces the deleted pings it had loaded).
    static void pruneStoredPings(ManagedObjectContext *context);
    // The pings that pruning deletes, as a filter on entity "Ping".
    static SqlFilter pingsBehindTheLatest();
};
