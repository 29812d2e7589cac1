#pragma once

#include "model/store/ObjectID.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <utility>

class Device;
class ManagedObjectContext;
class Ping;

// What one run of a scan wrote, so that a run stopped because its network changed under it
// can take it back: the hosts it inserted, each with all it stores as the run left it; those
// someone else changed since; the pings it added.
//
// The engine holds hosts read-only (const Device *). insert() and write() alone hand a host
// out for writing (as a HostWrite): a write compares the host with the state the run left
// before it and takes its result in after, so no write of a run can miss the record.
class RunRecord
{
public:
    // A host being written on behalf of the run. Pings added through it are the run's.
    class HostWrite
    {
    public:
        Device *operator->() const { return m_host; }
        Device &host() const { return *m_host; }
        Ping *addPing(const QVariant &time);

    private:
        friend class RunRecord;
        HostWrite(RunRecord *record, Device *host)
            : m_record(record)
            , m_host(host)
        {
        }
        RunRecord *m_record;
        Device *m_host;
    };

    // What a take-back removed, and how many hosts it made stay.
    struct TakenBack
    {
        int hosts = 0;
        int pings = 0;
        int kept = 0;
    };

    // Starts recording, from nothing. Until then, and after forget(), writes are only made.
    void follow();
    void forget();

    // Inserts a host into `context` and gives it what `make` writes (its scan among it): the
    // run made it.
    template <typename Make> const Device *insert(ManagedObjectContext *context, Make &&make)
    {
        HostWrite writing(this, newHost(context));
        std::forward<Make>(make)(writing);
        noteInserted(writing.m_host);
        return writing.m_host;
    }

    // Runs `body` with `host` writable. A host the run made that has changed since the run's
    // last write is someone else's from then on; otherwise the result is what the run left.
    template <typename Body> decltype(auto) write(const Device *host, Body &&body)
    {
        const Taking taking = beginWrite(host);
        const auto end = qScopeGuard([&] { endWrite(taking); });
        HostWrite writing(this, const_cast<Device *>(host));
        return std::forward<Body>(body)(writing);
    }

    // Runs `body` with `host` writable for what the host does not store: the engine's marks on
    // it (a quick scan asked for, its port scanner, the last IPv6 check). A stored change made
    // there fails at once.
    template <typename Body> static void mark(const Device *host, Body &&body)
    {
        auto *marked = const_cast<Device *>(host);
#ifdef QT_NO_DEBUG
        std::forward<Body>(body)(*marked);
#else
        const QStringList before = changedKeys(host);
        std::forward<Body>(body)(*marked);
        Q_ASSERT_X(changedKeys(host) == before, "RunRecord::mark", "a mark changed what the host stores");
#endif
    }

    // Removes from `context` the hosts the run made but those someone else changed or a field
    // being typed in is for, and the pings it added but those of the hosts that stay.
    TakenBack takeBack(ManagedObjectContext *context) const;

private:
    struct Taking
    {
        QPointer<Device> host;
        bool left = false;
    };

    // The state the run left `host` in, when the run made it and nobody else changed it since;
    // none otherwise.
    const QVariantMap *stateLeft(const Device *host) const;
    static Device *newHost(ManagedObjectContext *context);
    static QStringList changedKeys(const Device *host);
    void noteInserted(const Device *host);
    Taking beginWrite(const Device *host);
    void endWrite(const Taking &taking);

    bool m_following = false;
    QHash<ObjectID, QVariantMap> m_insertedHosts;
    QSet<ObjectID> m_changedByOthers;
    QList<ObjectID> m_addedPings;
};
