#pragma once

#include <QList>
#include <functional>

class Device;
class ManagedObjectContext;
class QObject;

// The stored log lines of some hosts deleted by one statement of the store on a thread of its
// own, so that a long log does not hold the calling thread (neither here nor in the save that
// deletes the hosts, which then has no lines left to cascade to).
class HostLogDeletion
{
public:
    // Starts the deletion of the stored lines of `hosts` (unsaved hosts have none) in their
    // context; `done` follows on this thread with the count, or -1 when it failed (logged).
    // False, and no `done`, when none of the hosts is stored.
    static bool start(const QList<Device *> &hosts, QObject *receiver, std::function<void(qint64 deleted)> done);
};
