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
    // The same for a quit, which must end soon: the deletion runs on a thread of the store's and
    // is waited for `budgetMs` at most. One that has not ended by then is stopped, deleting
    // nothing, and left for the next start (resumeLeftPruning). Whether it was done.
    static bool pruneStoredPingsWithin(ManagedObjectContext *context, int budgetMs);
    // At start, the pruning a quit left: on a thread of the store's, in steps of a bounded number
    // of pings (each step a transaction of its own, holding the store's writes up briefly).
    static void resumeLeftPruning(ManagedObjectContext *context);
    // Pings a step of resumeLeftPruning deletes at most.
    static constexpr int kPingsPerStep = 20000;
    // The pings that pruning deletes, as a filter on entity "Ping".
    static SqlFilter pingsBehindTheLatest();
};
