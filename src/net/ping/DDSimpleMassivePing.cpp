#include "DDSimpleMassivePing.h"

#include "HXPing.h"
#include "MacFinder.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/ProcessActivity.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netdb.h>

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
    ProcessActivity activity;

    mutable QMutex mutex; // guards what follows
    DDSimpleMassivePingDelegate *delegate = nullptr;
    QPointer<QObject> delegateObject;
    bool delegateIsObject = false;
    QVariantList hostNames;
    QObject *runObject = nullptr; // the running sweep's worker-side object

    using Report = std::function<void(DDSimpleMassivePing *, DDSimpleMassivePingDelegate *)>;

    // Hands a report to the main thread; it is dropped when the sweep or a QObject delegate
    // has gone by then.
    void post(Report report)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QPointer<DDSimpleMassivePing> target = sweep;
        QMetaObject::invokeMethod(
            app,
            [this, self = target, report = std::move(report), keep = keepAlive()] {
                Q_UNUSED(keep)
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
            },
            Qt::QueuedConnection);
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
        if (runObject)
            QMetaObject::invokeMethod(runObject, "quitIfFinished", Qt::QueuedConnection);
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

// The worker-thread side of one run: pingers, timers and the event loop.
class SweepRun : public QObject, public HXPingDelegate
{
    Q_OBJECT

public:
    SweepRun(std::shared_ptr<Shared> shared, QList<Entry> entries)
        : m_shared(std::move(shared))
        , m_timeout(m_shared->timeoutInSec)
        , m_pause(m_shared->scanPauseInSec)
    {
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            m_allHosts << *it;
    }

    void exec()
    {
        {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->runObject = this;
        }
        m_clock.start();
        m_nextSendDue = 0;
        sendNext();
        if (!m_ended)
            m_loop.exec();
        {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->runObject = nullptr;
        }
        m_shared->activity.end();
    }

    Q_INVOKABLE void quitIfFinished()
    {
        if (m_shared->lastPingHasFinished)
            quit();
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
        if (!m_timers.contains(pinger))
            return;
        const float time = float(double(pinger->nanosecondsSinceStart()) / 1e6);
        const QString address = HXPing::addressText(pinger->hostAddress());
        const QString mac = MacFinder::ip2mac(address).toUpper();
        if (isBroadcastMac(mac))
            reportFailure(address, pinger->scanIdentifier());
        else
            reportSuccess(address, mac, QVariant(time), pinger->scanIdentifier());
        drop(pinger);
    }

private:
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
        auto *pinger = HXPing::simplePingWithHostAddress(
            HXPing::socketAddressFor(entry.address), entry.scanIdentifier, this);
        pinger->setDelegate(this);
        pinger->start();
        const QVariant triggered = m_shared->scanObjectID;
        const QString address = entry.address;
        if (m_sendFailed.remove(pinger)) {
            pinger->stop();
            bury(pinger);
            if (m_allHosts.isEmpty())
                scheduleEndOnce();
        } else {
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            // Precise: a coarse timer may fire up to 5 % early and cut an answer's time short.
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this, pinger] { timedOut(pinger); });
            timer->start(milliseconds(m_timeout));
            m_timers.insert(pinger, timer);
        }
        m_shared->post([triggered, address](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidSendPingForScanObjectID(s, triggered, address);
        });
    }

    // The next send is due one pause after this one was; a late timer does not push back the
    // sends after it.
    void scheduleNextSend()
    {
        const qint64 now = m_clock.elapsed();
        m_nextSendDue = qMax(m_nextSendDue, now - milliseconds(m_pause)) + milliseconds(m_pause);
        QTimer::singleShot(qMax<qint64>(0, m_nextSendDue - now), Qt::PreciseTimer, this, [this] { sendNext(); });
    }

    void scheduleEnd()
    {
        QTimer::singleShot(milliseconds(m_timeout + 1.0), Qt::PreciseTimer, this, [this] {
            m_shared->finish();
            quit();
        });
    }

    void scheduleEndOnce()
    {
        if (!m_almostFinished) {
            m_almostFinished = true;
            scheduleEnd();
        }
    }

    void timedOut(HXPing *pinger)
    {
        const QString address = HXPing::addressText(pinger->hostAddress());
        const QString mac = MacFinder::ip2mac(address).toUpper();
        if (m_shared->lookForIPInARPCache && !mac.isEmpty() && !isBroadcastMac(mac))
            reportSuccess(address, mac, QVariant(0), pinger->scanIdentifier());
        else
            reportFailure(address, pinger->scanIdentifier());
        drop(pinger);
    }

    // Pingers and timers that are done; deleted at the next send, outside their own callbacks.
    void bury(QObject *object) { m_finished << object; }
    void buryFinished()
    {
        qDeleteAll(m_finished);
        m_finished.clear();
    }

    void drop(HXPing *pinger)
    {
        if (QTimer *timer = m_timers.take(pinger)) {
            timer->stop();
            bury(timer);
        }
        pinger->stop();
        bury(pinger);
        if (m_allHosts.isEmpty())
            scheduleEndOnce();
    }

    void reportSuccess(const QString &address, const QString &mac, const QVariant &time, const QString &scanIdentifier)
    {
        const QVariant triggered = m_shared->scanObjectID;
        const QString macOrNull = mac.isEmpty() ? QString() : mac;
        m_shared->post([=](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidSuccessfullyPingAddress(s, address, macOrNull, time, scanIdentifier, triggered);
        });
    }

    void reportFailure(const QString &address, const QString &scanIdentifier)
    {
        const QVariant triggered = m_shared->scanObjectID;
        m_shared->post([=](DDSimpleMassivePing *s, DDSimpleMassivePingDelegate *d) {
            d->simpleMassivePingDidFailToPingAddress(s, address, triggered, scanIdentifier);
        });
    }

    void quit()
    {
        m_ended = true;
        m_loop.quit();
    }

    std::shared_ptr<Shared> m_shared;
    const double m_timeout;
    const double m_pause;
    QList<Entry> m_allHosts; // reversed: the next entry is last
    QHash<HXPing *, QTimer *> m_timers;
    QSet<HXPing *> m_sendFailed;
    QList<QObject *> m_finished;
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    qint64 m_nextSendDue = 0; // ms on m_clock
    bool m_almostFinished = false;
    bool m_ended = false;
    bool m_reportedCannotPing = false;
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

void DDSimpleMassivePing::setLookForIPInARPCache(bool look)
{
    m_shared->lookForIPInARPCache = look;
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

void DDSimpleMassivePing::setTimeoutInSec(double seconds)
{
    m_shared->timeoutInSec = timeoutOrDefault(seconds);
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

#include "DDSimpleMassivePing.moc"
