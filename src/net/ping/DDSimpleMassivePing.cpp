#include "DDSimpleMassivePing.h"

#include "HXPing.h"
#include "MacFinder.h"
#include "SilentAddress.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/ProcessActivity.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

double timeoutOrDefault(double seconds)
{
    if (seconds > 0)
        return seconds;
    return double(UserDefaults::standard()->integerForKey(QStringLiteral("PingTimeout"))) * 0.001;
}

bool isBroadcastMac(const QString &mac)
{
    return mac == QLatin1String("FF:FF:FF:FF:FF:FF") || mac == QLatin1String("05:00:00:00:00:00");
}

// The shortest time between two deliveries of a run's reports to the main thread, for runs
// whose pause is shorter; longer pauses deliver every report at once.
constexpr qint64 kReportIntervalMs = 250;
// The longest a time-out or a delivery waits for a send to share its wake-up.
constexpr qint64 kMaxLateMs = 50;
// How often the entries of silent addresses the kernel has not decided on yet are read.
constexpr qint64 kUndecidedPollMs = 250;
// Beyond the kernel's own probe time, before an undecided address is given up.
constexpr qint64 kDecisionMarginMs = 1000;

qint64 milliseconds(double seconds)
{
    return qint64(seconds * 1000.0 + 0.5);
}

} // namespace

struct DDSimpleMassivePing::Shared
{
    QPointer<DDSimpleMassivePing> sweep;
    QVariant scanObjectID;
    std::atomic<bool> lookForIPInARPCache { true };
    std::atomic<bool> shouldDoAQuickScan { false };
    std::atomic<bool> didCancelAllPings { false };
    std::atomic<bool> lastPingHasFinished { false };
    std::atomic<bool> hasRun { false };
    std::atomic<bool> stopPending { false };
    std::atomic<double> timeoutInSec { 0 };
    std::atomic<double> scanPauseInSec { 0.1 };
    std::atomic<int> wakeUps { 0 };
    ProcessActivity activity;
    // Set before the run: an address whose MAC was proven this LAN's on this link.
    QString provenAddress;
    QString provenMac; // upper case

    mutable QMutex mutex; // guards what follows
    DDSimpleMassivePingDelegate *delegate = nullptr;
    QPointer<QObject> delegateObject;
    bool delegateIsObject = false;
    QVariantList hostNames;
    int runWakeFd = -1; // the running run's wake-up eventfd; -1 when none runs

    using Report = std::function<void(DDSimpleMassivePing *, DDSimpleMassivePingDelegate *)>;
    QList<Report> queued; // reports not yet handed to the main thread, in order
    bool deliveryPosted = false;

    // Adds a report to the queue; it reaches the main thread with the next delivery.
    void enqueue(Report report)
    {
        QMutexLocker locker(&mutex);
        queued << std::move(report);
    }

    // Hands the queued reports to the main thread in one call, in order; they are dropped
    // when the sweep or a QObject delegate has gone by then.
    void deliver()
    {
        QCoreApplication *app = QCoreApplication::instance();
        QMutexLocker locker(&mutex);
        if (!app || deliveryPosted || queued.isEmpty())
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(
            app,
            [this, self = QPointer<DDSimpleMassivePing>(sweep), keep = keepAlive()] {
                Q_UNUSED(keep)
                QList<Report> reports;
                {
                    QMutexLocker locker(&mutex);
                    reports.swap(queued);
                    deliveryPosted = false;
                }
                for (const Report &report : std::as_const(reports)) {
                    if (!self)
                        return;
                    DDSimpleMassivePingDelegate *d = nullptr;
                    {
                        QMutexLocker locker(&mutex);
                        if (!delegateIsObject || delegateObject)
                            d = delegate;
                    }
                    if (d)
                        report(self, d);
                }
            },
            Qt::QueuedConnection);
    }

    void post(Report report)
    {
        enqueue(std::move(report));
        deliver();
    }

    // Set the finished state: reports the end once, ends the activity and wakes the run.
    void finish()
    {
        if (!lastPingHasFinished.exchange(true)) {
            const QVariant triggered = scanObjectID;
            post([triggered](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
                d->simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(s, triggered);
            });
        }
        activity.end();
        QMutexLocker locker(&mutex);
        if (runWakeFd >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t written = ::write(runWakeFd, &one, sizeof one);
        }
    }

    void cancel()
    {
        didCancelAllPings = true;
        stopPending = false;
        const qint64 delay = milliseconds(timeoutInSec + 3.0);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        auto schedule = [delay, shared = keepAlive()] {
            Clock::singleShot(delay, QCoreApplication::instance(), [shared] { shared->finish(); });
        };
        if (QThread::currentThread() == app->thread())
            schedule();
        else
            QMetaObject::invokeMethod(app, schedule, Qt::QueuedConnection);
    }

    std::weak_ptr<Shared> self;
    std::shared_ptr<Shared> keepAlive() const { return self.lock(); }
};

namespace {

using Shared = DDSimpleMassivePing::Shared;

struct Entry
{
    QString address;
    QString scanIdentifier;
    bool usable = true; // false: a name without an IPv4 address
    // Asked again: the kernel failed the MAC its entry held, or confirmed another one, since
    // the first request, whose entry's confirmation time is kept.
    bool again = false;
    qint64 confirmedAtFirstSendMs = -1;
};

// Resolves the entries that are not dotted IPv4 text, in list order.
QList<Entry> resolveEntries(const QVariantList &hostNames)
{
    QList<Entry> entries;
    for (const QVariant &value : hostNames) {
        const QVariantMap map = value.toMap();
        const QString text = map.value(QStringLiteral("ipAddress")).toString();
        const QString scanIdentifier = map.value(QStringLiteral("scanIdentifier")).toString();
        in_addr parsed;
        if (inet_pton(AF_INET, text.toLatin1().constData(), &parsed) == 1) {
            entries << Entry { text, scanIdentifier };
            continue;
        }
        hxLog(QStringLiteral("found invalid ipaddress. resolve: ") + text);
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *result = nullptr;
        if (text.isEmpty() || getaddrinfo(text.toUtf8().constData(), nullptr, &hints, &result) != 0)
            continue;
        bool added = false;
        bool other = false;
        for (addrinfo *a = result; a; a = a->ai_next) {
            if (a->ai_family != AF_INET) {
                other = true;
                continue;
            }
            char buffer[INET_ADDRSTRLEN];
            const auto *address = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            if (!inet_ntop(AF_INET, &address->sin_addr, buffer, sizeof buffer))
                continue;
            const QString resolved = QString::fromLatin1(buffer);
            hxLog(QStringLiteral("adding: ") + resolved + QStringLiteral(" instead"));
            entries << Entry { resolved, scanIdentifier };
            added = true;
        }
        freeaddrinfo(result);
        // Only other families (IPv6): the entry fails instead of pinging nothing.
        if (!added && other)
            entries << Entry { text, scanIdentifier, false };
    }
    return entries;
}

// The worker-thread side of one run: pingers, their time-outs and the loop that waits for them.
//
// One wake-up time serves the run: the next send, the time-outs of the addresses in flight, the
// delivery of reports and the end. A time-out or a delivery that falls shortly before a send
// waits for it, so one wake-up serves both (at most m_slackMs late: 50 ms, one pause or 5 %
// of the time-out, whichever is least); a time-out never comes early and sends keep their
// pace. The pingers' sockets are watched through one epoll set instead of a notifier each, and
// the run waits on it directly rather than in a Qt event loop: the sweep's pacing makes a cold
// wake-up per send, and a bare epoll_wait is the cheapest one. Other threads wake the run through
// an eventfd in the same set.
class SweepRun : public QObject, public HXPingDelegate, public HXPingSocketWatcher
{
public:
    SweepRun(std::shared_ptr<Shared> shared, QList<Entry> entries)
        : m_shared(std::move(shared))
        , m_timeoutMs(milliseconds(m_shared->timeoutInSec))
        , m_pauseMs(milliseconds(m_shared->scanPauseInSec))
        , m_slackMs(std::min({ kMaxLateMs, m_pauseMs, m_timeoutMs / 20 }))
        , m_reportIntervalMs(m_pauseMs < kReportIntervalMs ? kReportIntervalMs : 0)
    {
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            m_allHosts << *it;
    }

    ~SweepRun() override
    {
        for (const HXPing::Socket &socket : m_spare)
            ::close(socket.fd);
        if (m_sockets >= 0)
            ::close(m_sockets);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    void exec()
    {
        m_clock.start();
        if (!openWaitSet()) {
            const int error = errno;
            hxLog(QStringLiteral("ERROR: the echo sweep cannot wait for replies: ")
                + QString::fromLocal8Bit(std::strerror(error)));
            while (!m_allHosts.isEmpty()) {
                const Entry entry = m_allHosts.takeLast();
                reportFailure(entry.address, entry.scanIdentifier);
            }
            m_shared->finish();
        } else {
            {
                QMutexLocker locker(&m_shared->mutex);
                m_shared->runWakeFd = m_wake;
            }
            sendNext();
            rearm();
            loop();
            reportUndecidedAsUntold();
            m_shared->wakeUps = m_wakeUps;
            QMutexLocker locker(&m_shared->mutex);
            m_shared->runWakeFd = -1;
        }
        m_shared->deliver();
        m_shared->activity.end();
    }

    // The run reads only what its set reports (it runs no Qt event loop): a socket that cannot
    // be added gets no reply read and times out.
    bool watchSocket(HXPing *pinger, int fd) override
    {
        m_watched.insert(fd, pinger);
        if (fd == m_reusedFd)
            return true; // a spare socket, still in the set
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(m_sockets, EPOLL_CTL_ADD, fd, &event) != 0)
            hxLog(QStringLiteral("WARNING: the echo sweep cannot watch a socket: ")
                + QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }

    void simplePingDidStartWithAddress(HXPing *pinger, const QByteArray &) override
    {
        scheduleNextSend();
        pinger->sendPingWithData();
    }

    void simplePingDidFailWithToStartWithAddress(HXPing *, const QByteArray &) override { scheduleNextSend(); }

    void simplePingDidFailWithError(HXPing *, int error) override
    {
        if ((error == EACCES || error == EPERM) && !m_reportedCannotPing) {
            m_reportedCannotPing = true;
            const QString reason = HXPing::cannotPingReason();
            hxLog(QStringLiteral("ERROR: ") + reason);
            m_shared->post([reason](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
                d->simpleMassivePingCannotPing(s, reason);
            });
        }
    }

    void simplePingDidFailToSendPacket(HXPing *pinger, const QByteArray &, int) override
    {
        // A failed send is the address's final report: it gets no time-out.
        m_sendFailed.insert(pinger);
        reportFailure(HXPing::addressText(pinger->hostAddress()), pinger->scanIdentifier());
    }

    void simplePingDidReceivePingResponsePacket(HXPing *pinger, const QByteArray &) override
    {
        const auto flight = m_inFlight.constFind(pinger);
        if (flight == m_inFlight.cend())
            return;
        const float time = float(double(pinger->nanosecondsSinceStart()) / 1e6);
        const QString address = flight->address;
        const QString mac = MacFinder::ip2mac(flight->ipv4).toUpper();
        if (isBroadcastMac(mac))
            reportFailure(address, pinger->scanIdentifier());
        else
            reportSuccess(address, mac, QVariant(time), pinger->scanIdentifier());
        drop(pinger);
    }

private:
    bool openWaitSet()
    {
        m_sockets = epoll_create1(EPOLL_CLOEXEC);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_sockets < 0 || m_wake < 0)
            return false;
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = m_wake;
        return epoll_ctl(m_sockets, EPOLL_CTL_ADD, m_wake, &event) == 0;
    }

    // Waits for replies, wake-ups and what is due until the run ends.
    void loop()
    {
        while (!m_ended) {
            epoll_event events[64];
            const int n = epoll_wait(m_sockets, events, 64, waitMs());
            ++m_wakeUps;
            if (n < 0 && errno != EINTR) {
                hxLog(QStringLiteral("ERROR: the echo sweep stopped waiting for replies: ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
                m_shared->finish();
                quit();
                break;
            }
            for (int i = 0; i < n && !m_ended; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_wake) {
                    quint64 count = 0;
                    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
                    if (m_shared->lastPingHasFinished)
                        quit();
                    continue;
                }
                const auto watched = m_watched.constFind(fd);
                if (watched == m_watched.cend())
                    continue;
                if (!watched.value())
                    drainSpare(fd);
                else if (m_inFlight.contains(watched.value()))
                    watched.value()->readAvailable();
            }
            if (!m_ended && m_wakeDue >= 0 && m_clock.elapsed() >= m_wakeDue)
                handleDue();
            rearm();
        }
    }

    // Milliseconds until the next due time, rounded up so that the wait never ends before it.
    int waitMs() const
    {
        if (m_wakeDue < 0)
            return -1;
        const qint64 remainingNs = m_wakeDue * 1000000 - m_clock.nsecsElapsed();
        if (remainingNs <= 0)
            return 0;
        return int(std::min<qint64>((remainingNs + 999999) / 1000000, std::numeric_limits<int>::max()));
    }

    void handleDue()
    {
        const qint64 now = m_clock.elapsed();
        while (!m_deadlines.empty() && m_deadlines.front().due <= now) {
            const Deadline deadline = m_deadlines.front();
            m_deadlines.pop_front();
            if (isInFlight(deadline))
                timedOut(deadline.pinger);
        }
        if (m_pollDue >= 0 && m_pollDue <= now)
            pollUndecided();
        if (m_sendDue >= 0 && m_sendDue <= now) {
            m_sendDue = -1;
            sendNext();
        }
        if (m_endDue >= 0 && m_endDue <= now) {
            m_endDue = -1;
            // Addresses the kernel is still deciding on, or asked again, hold the end.
            if (hasAddressesLeft()) {
                m_endWaits = true;
            } else {
                m_shared->finish();
                quit();
                return;
            }
        }
        if (m_reportsWaiting && now - m_lastDelivery >= m_reportIntervalMs)
            deliver();
    }

    // An address whose echo request is out; its time-out is due at `Deadline::due`.
    struct Flight
    {
        QString address;
        quint32 ipv4 = 0; // network byte order
        quint64 serial = 0;
        qint64 sentAtMs = 0; // on m_clock
        // The neighbour entry when the request went out.
        SilentAddress atSend;
    };
    // A silent address whose entry still holds a MAC the kernel has not confirmed since the
    // request; given up at `decideBy` (ms on m_clock).
    struct Undecided
    {
        Flight flight;
        QString scanIdentifier;
        qint64 decideBy = 0;
    };
    using Verdict = SilentAddress::Verdict;
    struct Deadline
    {
        qint64 due = 0; // ms on m_clock
        quint64 serial = 0;
        HXPing *pinger = nullptr;
    };

    // Whether the time-out is still that of an address in flight (not answered or dropped, its
    // pinger not one made since at the same address in memory).
    bool isInFlight(const Deadline &deadline) const
    {
        const auto flight = m_inFlight.constFind(deadline.pinger);
        return flight != m_inFlight.cend() && flight->serial == deadline.serial;
    }

    // Late replies to a spare socket are dropped; a socket that reports an error is closed
    // rather than handed on.
    void drainSpare(int fd)
    {
        char buffer[1024];
        for (int i = 0; i < 64; ++i) {
            if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            const auto spare = std::find_if(
                m_spare.begin(), m_spare.end(), [fd](const HXPing::Socket &s) { return s.fd == fd; });
            if (spare != m_spare.end()) {
                m_spare.erase(spare);
                m_watched.remove(fd);
                ::close(fd);
            }
            return;
        }
    }

    void sendNext()
    {
        buryFinished();
        if (m_shared->didCancelAllPings || m_allHosts.isEmpty()) {
            scheduleEnd();
            return;
        }
        const Entry entry = m_allHosts.takeLast();
        if (!entry.usable) {
            reportFailure(entry.address, entry.scanIdentifier);
            scheduleNextSend();
            if (m_allHosts.isEmpty())
                scheduleEndOnce();
            return;
        }
        const QByteArray socketAddress = HXPing::socketAddressFor(entry.address);
        sockaddr_in target {};
        memcpy(&target, socketAddress.constData(), qMin(socketAddress.size(), qsizetype(sizeof target)));
        // A silence is judged against what the entry held before the request.
        const MacFinder::ConfirmedEntry atSend = target.sin_family == AF_INET
            ? MacFinder::confirmedNeighbour(target.sin_addr.s_addr)
            : MacFinder::ConfirmedEntry {};
        auto *pinger = HXPing::simplePingWithHostAddress(socketAddress, entry.scanIdentifier, this);
        pinger->setDelegate(this);
        pinger->setSocketWatcher(this);
        // The socket of an address that is done serves the next one, whose requests go on from
        // its sequence number: late replies to the earlier owners count for nobody.
        HXPing::Socket socket;
        if (!m_spare.empty()) {
            socket = m_spare.back();
            m_spare.pop_back();
            m_reusedFd = socket.fd;
        }
        pinger->start(socket);
        m_reusedFd = -1;
        const QVariant triggered = m_shared->scanObjectID;
        const QString address = entry.address;
        if (m_sendFailed.remove(pinger)) {
            pinger->stop();
            bury(pinger);
            if (m_allHosts.isEmpty())
                scheduleEndOnce();
        } else {
            const quint64 serial = ++m_serial;
            const qint64 now = m_clock.elapsed();
            SilentAddress silence { atSend.entry.mac.toUpper(),
                entry.again ? entry.confirmedAtFirstSendMs : atSend.confirmedAtMs, entry.again };
            silence.provenOnThisLan = !silence.macAtSend.isEmpty() && address == m_shared->provenAddress
                && silence.macAtSend == m_shared->provenMac;
            m_inFlight.insert(pinger, Flight { address, target.sin_addr.s_addr, serial, now, silence });
            m_deadlines.push_back(Deadline { now + m_timeoutMs, serial, pinger });
        }
        // An address asked again was reported sent the first time.
        if (entry.again)
            return;
        report([triggered, address](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidSendPingForScanObjectID(s, triggered, address);
        });
    }

    // The next send is due one pause after this one was; a late wake-up does not push back the
    // sends after it.
    void scheduleNextSend()
    {
        const qint64 now = m_clock.elapsed();
        m_nextSendDue = qMax(m_nextSendDue, now - m_pauseMs) + m_pauseMs;
        m_sendDue = m_nextSendDue;
    }

    void scheduleEnd()
    {
        const qint64 due = m_clock.elapsed() + m_timeoutMs + 1000;
        m_endDue = m_endDue < 0 ? due : qMin(m_endDue, due);
    }

    void scheduleEndOnce()
    {
        if (!m_almostFinished) {
            m_almostFinished = true;
            scheduleEnd();
        }
    }

    // Sets the next wake-up for what is due first; a time-out or delivery due shortly before a
    // send or the end waits for it.
    void rearm()
    {
        if (m_ended)
            return;
        if (m_endWaits && !hasAddressesLeft()) {
            m_endWaits = false;
            m_endDue = m_clock.elapsed();
        }
        constexpr qint64 never = std::numeric_limits<qint64>::max();
        while (!m_deadlines.empty() && !isInFlight(m_deadlines.front()))
            m_deadlines.pop_front(); // answered or dropped meanwhile
        qint64 fixed = never;
        if (m_sendDue >= 0)
            fixed = m_sendDue;
        if (m_endDue >= 0)
            fixed = qMin(fixed, m_endDue);
        qint64 movable = m_deadlines.empty() ? never : m_deadlines.front().due;
        if (m_reportsWaiting)
            movable = qMin(movable, m_lastDelivery + m_reportIntervalMs);
        if (m_pollDue >= 0)
            movable = qMin(movable, m_pollDue);
        qint64 fire = qMin(fixed, movable);
        if (movable < fixed && fixed - movable <= m_slackMs)
            fire = fixed;
        m_wakeDue = fire == never ? -1 : fire;
    }

    void timedOut(HXPing *pinger)
    {
        settle(m_inFlight.value(pinger), pinger->scanIdentifier(), -1);
        drop(pinger);
    }

    // What the neighbour entry of a silent address tells now, against what it held when the
    // request went out.
    Verdict verdictOf(const Flight &flight, QString *mac) const
    {
        const MacFinder::ConfirmedEntry now = MacFinder::confirmedNeighbour(flight.ipv4);
        *mac = now.entry.mac.toUpper();
        return flight.atSend.verdict(now, m_shared->didCancelAllPings);
    }

    // Reports a silent address by its verdict. An undecided one waits for the kernel, which
    // decides within its probe time of the request (decideBy; -1: from now on), and tells
    // nothing after that or once the run is cancelled.
    void settle(const Flight &flight, const QString &scanIdentifier, qint64 decideBy)
    {
        QString mac;
        switch (verdictOf(flight, &mac)) {
        case Verdict::Found:
            if (m_shared->lookForIPInARPCache && !isBroadcastMac(mac))
                reportSuccess(flight.address, mac, QVariant(0), scanIdentifier);
            else
                reportFailure(flight.address, scanIdentifier);
            return;
        case Verdict::Silent:
            reportFailure(flight.address, scanIdentifier);
            return;
        case Verdict::AskAgain:
            m_allHosts << Entry { flight.address, scanIdentifier, true, true, flight.atSend.confirmedAtSendMs };
            if (m_sendDue < 0)
                scheduleNextSend();
            return;
        case Verdict::Held:
            reportUntold(flight.address, scanIdentifier);
            return;
        case Verdict::Undecided:
            if (decideBy < 0) {
                if (m_decisionMs < 0)
                    m_decisionMs = MacFinder::resolutionDecidedWithinMs(flight.ipv4) + kDecisionMarginMs;
                decideBy = flight.sentAtMs + m_decisionMs;
            }
            if (m_shared->didCancelAllPings || m_clock.elapsed() >= decideBy) {
                reportUntold(flight.address, scanIdentifier);
                return;
            }
            m_undecided << Undecided { flight, scanIdentifier, decideBy };
            if (m_pollDue < 0)
                m_pollDue = m_clock.elapsed() + kUndecidedPollMs;
            return;
        }
    }

    void pollUndecided()
    {
        m_pollDue = -1;
        const QList<Undecided> undecided = std::exchange(m_undecided, {});
        for (const Undecided &each : undecided)
            settle(each.flight, each.scanIdentifier, each.decideBy);
    }

    // Addresses that have not had their final report: in flight, undecided, or to be asked again.
    bool hasAddressesLeft() const
    {
        if (!m_inFlight.isEmpty() || !m_undecided.isEmpty())
            return true;
        return !m_shared->didCancelAllPings
            && std::any_of(m_allHosts.cbegin(), m_allHosts.cend(), [](const Entry &e) { return e.again; });
    }

    // The run ended (cancelled) before the kernel decided: those addresses tell nothing.
    void reportUndecidedAsUntold()
    {
        for (const Undecided &each : std::exchange(m_undecided, {}))
            reportUntold(each.flight.address, each.scanIdentifier);
        for (const Entry &entry : std::exchange(m_allHosts, {}))
            if (entry.again)
                reportUntold(entry.address, entry.scanIdentifier);
    }

    // Pingers that are done; deleted at the next send, outside their own callbacks.
    void bury(QObject *object) { m_finished << object; }
    void buryFinished()
    {
        qDeleteAll(m_finished);
        m_finished.clear();
    }

    void drop(HXPing *pinger)
    {
        m_inFlight.remove(pinger);
        const HXPing::Socket socket = pinger->takeSocket();
        if (socket.fd >= 0) {
            m_watched.insert(socket.fd, nullptr);
            m_spare.push_back(socket);
        }
        bury(pinger);
        if (m_allHosts.isEmpty())
            scheduleEndOnce();
    }

    void reportSuccess(const QString &address, const QString &mac, const QVariant &time, const QString &scanIdentifier)
    {
        const QVariant triggered = m_shared->scanObjectID;
        const QString macOrNull = mac.isEmpty() ? QString() : mac;
        report([=](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidSuccessfullyPingAddress(s, address, macOrNull, time, scanIdentifier, triggered);
        });
    }

    void reportUntold(const QString &address, const QString &scanIdentifier)
    {
        const QVariant triggered = m_shared->scanObjectID;
        report([=](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingCouldNotTellAddress(s, address, triggered, scanIdentifier);
        });
    }

    void reportFailure(const QString &address, const QString &scanIdentifier)
    {
        const QVariant triggered = m_shared->scanObjectID;
        report([=](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidFailToPingAddress(s, address, triggered, scanIdentifier);
        });
    }

    // Reports reach the main thread at most once per m_reportIntervalMs: the first after a quiet
    // spell at once, later ones together when the interval is over. Each delivery wakes the
    // main thread, which costs more than the report itself.
    void report(Shared::Report report)
    {
        m_shared->enqueue(std::move(report));
        m_reportsWaiting = true;
        if (m_lastDelivery < 0 || m_clock.elapsed() - m_lastDelivery >= m_reportIntervalMs)
            deliver();
    }

    void deliver()
    {
        m_reportsWaiting = false;
        m_lastDelivery = m_clock.elapsed();
        m_shared->deliver();
    }

    void quit()
    {
        m_ended = true;
        m_wakeDue = -1;
    }

    std::shared_ptr<Shared> m_shared;
    const qint64 m_timeoutMs;
    const qint64 m_pauseMs;
    const qint64 m_slackMs;
    const qint64 m_reportIntervalMs;
    QList<Entry> m_allHosts; // reversed: the next entry is last
    QList<Undecided> m_undecided;
    qint64 m_pollDue = -1; // the next read of the undecided entries, ms on m_clock
    qint64 m_decisionMs = -1; // the kernel's probe time and a margin, read at first need
    QHash<HXPing *, Flight> m_inFlight;
    std::deque<Deadline> m_deadlines; // in order of `due`; entries no longer in flight are skipped
    quint64 m_serial = 0;
    QSet<HXPing *> m_sendFailed;
    QList<QObject *> m_finished;
    int m_sockets = -1; // epoll set of the pingers' sockets and the wake-up
    int m_wake = -1; // eventfd other threads write to wake the run
    QHash<int, HXPing *> m_watched; // the set's sockets: their pinger, or null for a spare
    std::vector<HXPing::Socket> m_spare; // open sockets of addresses that are done
    int m_reusedFd = -1; // the spare socket being handed to a pinger
    QElapsedTimer m_clock;
    qint64 m_wakeDue = -1; // the next wake-up, ms on m_clock; -1: none
    qint64 m_nextSendDue = 0; // ms on m_clock, like the dues below
    qint64 m_sendDue = -1; // -1: none
    qint64 m_endDue = -1;
    qint64 m_lastDelivery = -1;
    bool m_reportsWaiting = false;
    bool m_endWaits = false; // the end came while addresses were left: it follows the last
    bool m_almostFinished = false;
    bool m_ended = false;
    bool m_reportedCannotPing = false;
    int m_wakeUps = 0;
};

} // namespace

DDSimpleMassivePing::DDSimpleMassivePing(const QVariant &scanObjectID, double timeoutInSec, bool lookForIPInARPCache,
    DDSimpleMassivePingDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->self = m_shared;
    m_shared->sweep = this;
    m_shared->scanObjectID = scanObjectID;
    m_shared->timeoutInSec = timeoutOrDefault(timeoutInSec);
    m_shared->lookForIPInARPCache = lookForIPInARPCache;
    setDelegate(delegate);
}

DDSimpleMassivePing::~DDSimpleMassivePing() = default;

DDSimpleMassivePingDelegate *DDSimpleMassivePing::delegate() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->delegate;
}

void DDSimpleMassivePing::setDelegate(DDSimpleMassivePingDelegate *delegate)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->delegate = delegate;
    QObject *object = dynamic_cast<QObject *>(delegate);
    m_shared->delegateObject = object;
    m_shared->delegateIsObject = object != nullptr;
}

bool DDSimpleMassivePing::lookForIPInARPCache() const
{
    return m_shared->lookForIPInARPCache;
}

void DDSimpleMassivePing::setProvenNeighbour(const QString &ipv4Address, const QString &mac)
{
    m_shared->provenAddress = ipv4Address;
    m_shared->provenMac = mac.toUpper();
}

bool DDSimpleMassivePing::shouldDoAQuickScan() const
{
    return m_shared->shouldDoAQuickScan;
}

void DDSimpleMassivePing::setShouldDoAQuickScan(bool quick)
{
    m_shared->shouldDoAQuickScan = quick;
}

double DDSimpleMassivePing::timeoutInSec() const
{
    return m_shared->timeoutInSec;
}

QVariant DDSimpleMassivePing::triggeredScanObjectID() const
{
    return m_shared->scanObjectID;
}

bool DDSimpleMassivePing::lastPingHasFinished() const
{
    return m_shared->lastPingHasFinished;
}

bool DDSimpleMassivePing::didCancelAllPings() const
{
    return m_shared->didCancelAllPings;
}

double DDSimpleMassivePing::scanPauseInSec() const
{
    return m_shared->scanPauseInSec;
}

double DDSimpleMassivePing::pauseForCount(int count)
{
    if (count <= 20)
        return double(0.3f);
    if (count <= 100)
        return double(0.255f);
    if (count <= 200)
        return double(0.125f);
    if (count <= 260)
        return double(0.045f);
    if (count <= 500)
        return double(0.055f);
    return double(0.085f);
}

int DDSimpleMassivePing::wakeUps() const
{
    return m_shared->wakeUps;
}

bool DDSimpleMassivePing::hasRun() const
{
    return m_shared->hasRun;
}

QVariantList DDSimpleMassivePing::hostNames() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->hostNames;
}

void DDSimpleMassivePing::runWithHostNames(const QVariantList &hostNames)
{
    // The run may outlive this object: from here on it uses the shared state only.
    const std::shared_ptr<Shared> shared = m_shared;
    shared->hasRun = true;
    {
        QMutexLocker locker(&shared->mutex);
        shared->hostNames = hostNames;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        hxLog(QStringLiteral("WARNING: the echo sweep runs on worker threads only; nothing sent"));
        return;
    }
    QList<Entry> entries = resolveEntries(hostNames);
    if (entries.isEmpty()) {
        hxLog(QStringLiteral("WARNING: #sdfsaf"));
        return;
    }
    shared->scanPauseInSec = pauseForCount(int(entries.size()));
    shared->activity.begin(QStringLiteral("Refreshing a Scan."));
    SweepRun run(shared, std::move(entries));
    run.exec();
}

void DDSimpleMassivePing::stopAllPings()
{
    m_shared->cancel();
}

void DDSimpleMassivePing::stopAllPingsAfterDelay()
{
    m_shared->stopPending = true;
    Clock::singleShot(milliseconds(m_shared->timeoutInSec), this, [shared = m_shared] {
        if (shared->stopPending)
            shared->cancel();
    });
}

bool DDSimpleMassivePing::stopIsPending() const
{
    return m_shared->stopPending;
}

