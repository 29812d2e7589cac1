// The look-ups the scan engine and the host list make among hosts and pings, answered by
// the store's indexes and the context's index of unsaved objects, against the same
// requests judged object by object in memory: the same objects under inserts, key changes,
// moves, deletes, saves and rollbacks. And the newest ping of a host kept as pings come.

#include "HostStoreFixture.h"
#include "model/entities/KeyPathFilter.h"

#include <QTest>

namespace {

// Hides another filter's SQL and key condition: every stored row and every pending object
// is judged by matches().
class EveryObjectFilter : public ObjectFilter
{
public:
    explicit EveryObjectFilter(std::shared_ptr<const ObjectFilter> inner)
        : m_inner(std::move(inner))
    {
    }
    bool matches(const ManagedObject *o) const override { return m_inner->matches(o); }

private:
    std::shared_ptr<const ObjectFilter> m_inner;
};

const QString kMacA = QStringLiteral("02:00:00:00:00:0A");
const QString kMacB = QStringLiteral("02:00:00:00:00:0B");
const QString kMacNew = QStringLiteral("02:00:00:00:00:0C");
const QString kOtherVendorMac = QStringLiteral("04:00:00:00:00:01");

} // namespace

class tst_PendingLookups : public QObject
{
    Q_OBJECT

    struct World
    {
        HostStoreFixture f;
        Scan *first = nullptr;
        Scan *second = nullptr;
        Device *known = nullptr; // 198.18.0.1, kMacA, first scan, two pings
        Device *quiet = nullptr; // 198.18.0.2, no MAC, first scan
        Device *twin = nullptr; // 198.18.0.1, kMacA, second scan
        Device *other = nullptr; // 198.18.0.3, kMacB, second scan
    };

    static void build(World &w)
    {
        w.first = w.f.newScan(ScanType::Custom, QStringLiteral("First"));
        w.second = w.f.newScan(ScanType::Custom, QStringLiteral("Second"));
        w.known = w.f.newHost(w.first, QStringLiteral("198.18.0.1"), kMacA);
        w.quiet = w.f.newHost(w.first, QStringLiteral("198.18.0.2"));
        w.twin = w.f.newHost(w.second, QStringLiteral("198.18.0.1"), kMacA);
        w.other = w.f.newHost(w.second, QStringLiteral("198.18.0.3"), kMacB);
        w.f.clock.advance(1000);
        w.known->addPing(1.5);
        w.f.clock.advance(1000);
        w.known->addPing(-1.0);
        QVERIFY(w.f.context->save());
        // A pending host elsewhere, so that every look-up below builds its index first and
        // the changes of each case are taken in as they are written.
        w.f.newHost(w.f.newScan(ScanType::Custom, QStringLiteral("Third")), QStringLiteral("198.18.0.9"));
    }

    // The requests, each with a name for the failure message.
    static QList<QPair<QString, FetchRequest>> requests(World &w)
    {
        QList<QPair<QString, FetchRequest>> out;
        const auto device = [&](const QString &name, std::shared_ptr<const ObjectFilter> filter) {
            FetchRequest r(Device::entityName());
            r.filter = std::move(filter);
            out << qMakePair(name, r);
        };
        const auto predicate = [&](const QString &format, const QVariantList &args) {
            return predicateFilter(Predicate::parse(format, args));
        };
        for (Scan *scan : { w.first, w.second }) {
            const QString id = scan->identifier();
            for (const QString &mac : { kMacA, kMacB, kMacNew })
                device(QStringLiteral("mac %1 in %2").arg(mac, scan->name().value_or(QString())),
                    predicate(QStringLiteral("(mac LIKE %@) AND (scan.identifier LIKE %@)"), { mac, id }));
            for (const char *ip : { "198.18.0.1", "198.18.0.2", "198.18.0.4" })
                device(QStringLiteral("bare %1 in %2").arg(QLatin1String(ip), scan->name().value_or(QString())),
                    predicate(QStringLiteral("(ip LIKE %@) AND (mac == nil) AND (scan.identifier LIKE %@)"),
                        { QString::fromLatin1(ip), id }));
            device(QStringLiteral("hosts of %1").arg(scan->name().value_or(QString())),
                predicate(QStringLiteral("scan == %@"), { kvc::objectValue(scan) }));
        }
        device(QStringLiteral("address in both scans"),
            KeyPathFilter(QStringLiteral("ip"), KeyPathFilter::Equals, QStringLiteral("198.18.0.1"))
                .add(QStringLiteral("scan"), KeyPathFilter::In,
                    QVariantList { kvc::objectValue(w.first), kvc::objectValue(w.second) })
                .shared());
        device(QStringLiteral("vendor prefix"),
            KeyPathFilter(QStringLiteral("mac"), KeyPathFilter::BeginsWith, QStringLiteral("02:00:00")).shared());
        device(QStringLiteral("address list"),
            predicate(QStringLiteral("ip IN %@"),
                { QVariantList { QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.3") } }));
        for (Device *host : { w.known, w.twin }) {
            if (host->isDeleted())
                continue;
            FetchRequest r(Ping::entityName());
            r.filter = predicate(QStringLiteral("host == %@"), { kvc::objectValue(host) });
            r.sortDescriptors = { { QStringLiteral("date"), false } };
            r.fetchLimit = 1;
            out << qMakePair(QStringLiteral("newest ping of %1")
                                 .arg(host->scan() ? host->scan()->name().value_or(QString()) : QString()),
                r);
        }
        return out;
    }

    static QSet<ManagedObject *> asSet(const QList<ManagedObject *> &list) { return { list.cbegin(), list.cend() }; }

    static void compareAll(World &w, const char *stage)
    {
        for (const auto &[name, request] : requests(w)) {
            FetchRequest plain = request;
            plain.filter = std::make_shared<EveryObjectFilter>(request.filter);
            StoreError error;
            const QList<ManagedObject *> indexed = w.f.context->executeFetch(request, &error);
            QVERIFY2(!error, qPrintable(error.message));
            const QList<ManagedObject *> judged = w.f.context->executeFetch(plain, &error);
            QVERIFY2(!error, qPrintable(error.message));
            const QByteArray what = QByteArray(stage) + ": " + name.toUtf8();
            QVERIFY2(asSet(indexed) == asSet(judged), what.constData());
            QVERIFY2(indexed.size() == judged.size(), what.constData());
            QVERIFY2(w.f.context->countForFetch(request) == int(judged.size()), what.constData());
        }
        // To-many lists and counts follow the same pending objects.
        for (Device *host : { w.known, w.twin })
            if (!host->isDeleted())
                QCOMPARE(host->toManyCount(QStringLiteral("pings")), int(host->pings().size()));
    }

private Q_SLOTS:
    void sameObjectsWithAndWithoutTheIndexes_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change :
            { "new host with a MAC", "new bare host", "MAC given to a bare host", "MAC changed", "address changed",
                "host moved between scans", "stored host deleted", "new host deleted before the save",
                "new host moved, then deleted", "new ping", "ping moved to another host", "scan deleted" })
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void sameObjectsWithAndWithoutTheIndexes()
    {
        QFETCH(QString, change);
        World w;
        build(w);
        compareAll(w, "before");

        if (change == QLatin1String("new host with a MAC")) {
            w.f.newHost(w.first, QStringLiteral("198.18.0.4"), kMacNew);
        } else if (change == QLatin1String("new bare host")) {
            w.f.newHost(w.second, QStringLiteral("198.18.0.4"));
        } else if (change == QLatin1String("MAC given to a bare host")) {
            w.quiet->setMac(kMacNew);
        } else if (change == QLatin1String("MAC changed")) {
            w.known->setStoredValue(QStringLiteral("mac"), kMacNew);
        } else if (change == QLatin1String("address changed")) {
            w.quiet->setIp(QStringLiteral("198.18.0.4"));
            compareAll(w, "moved away");
            w.quiet->setIp(QStringLiteral("198.18.0.2"));
        } else if (change == QLatin1String("host moved between scans")) {
            w.known->setScan(w.second);
        } else if (change == QLatin1String("stored host deleted")) {
            w.f.context->deleteObject(w.twin);
        } else if (change == QLatin1String("new host deleted before the save")) {
            Device *fresh = w.f.newHost(w.first, QStringLiteral("198.18.0.4"), kMacNew);
            compareAll(w, "inserted");
            w.f.context->deleteObject(fresh);
        } else if (change == QLatin1String("new host moved, then deleted")) {
            Device *fresh = w.f.newHost(w.first, QStringLiteral("198.18.0.4"), kMacNew);
            fresh->setScan(w.second);
            fresh->setStoredValue(QStringLiteral("mac"), kMacB);
            compareAll(w, "moved");
            w.f.context->deleteObject(fresh);
        } else if (change == QLatin1String("new ping")) {
            w.f.clock.advance(1000);
            w.twin->addPing(2.5);
        } else if (change == QLatin1String("ping moved to another host")) {
            w.known->lastPing()->setHost(w.twin);
        } else if (change == QLatin1String("scan deleted")) {
            w.f.context->deleteObject(w.second);
        }
        compareAll(w, "changed");
        w.f.processEvents();
        compareAll(w, "announced");

        // Dropping the changes brings back the stored answers, and the indexes follow.
        w.f.context->rollback();
        compareAll(w, "rolled back");
        w.f.newHost(w.first, QStringLiteral("198.18.0.5"), kMacNew);
        compareAll(w, "after the rollback");
        StoreError error;
        QVERIFY2(w.f.context->save(&error), qPrintable(error.message));
        compareAll(w, "saved");
    }

    // A literal LIKE is an equality the store answers; patterns keep their meaning.
    void likeWithoutWildcardsIsAnEquality_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("matches");
        QTest::newRow("literal") << "mac LIKE %@" << kMacA << 2;
        QTest::newRow("other case") << "mac LIKE %@" << kMacA.toLower() << 0;
        QTest::newRow("other case, [c]") << "mac LIKE[c] %@" << kMacA.toLower() << 2;
        QTest::newRow("star") << "mac LIKE %@" << QStringLiteral("02:00:00:00:00:0*") << 3;
        QTest::newRow("question mark") << "mac LIKE %@" << QStringLiteral("02:00:00:00:00:0?") << 3;
        QTest::newRow("bracket is literal") << "mac LIKE %@" << QStringLiteral("[02]*") << 0;
        QTest::newRow("begins with") << "mac BEGINSWITH %@" << QStringLiteral("02:00") << 3;
        QTest::newRow("equality") << "ip == %@" << QStringLiteral("198.18.0.1") << 2;
    }

    void likeWithoutWildcardsIsAnEquality()
    {
        QFETCH(QString, format);
        QFETCH(QString, pattern);
        QFETCH(int, matches);
        World w;
        build(w);
        w.f.newHost(w.first, QStringLiteral("198.18.0.8"), kOtherVendorMac);
        for (bool pending : { true, false }) {
            if (!pending)
                QVERIFY(w.f.context->save());
            FetchRequest r(Device::entityName());
            r.filter = predicateFilter(Predicate::parse(format, { pattern }));
            QCOMPARE(w.f.context->fetch<Device>(r).size(), matches);
            QCOMPARE(w.f.context->countForFetch(r), matches);
        }
    }

    // The newest ping as pings come, found among unsaved pings by the index, and the same
    // answer from the store.
    void newestPingFollowsNewPings_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("advances"); // ms before each ping
        QTest::addColumn<int>("newest"); // index into times
        QTest::addColumn<int>("newestActive"); // -1: none
        QTest::newRow("answers") << QList<double> { 1.0, 2.0 } << QList<int> { 10, 10 } << 1 << 1;
        QTest::newRow("silence after an answer") << QList<double> { 1.0, -1.0 } << QList<int> { 10, 10 } << 1 << 0;
        QTest::newRow("only silence") << QList<double> { -1.0, 0.0 } << QList<int> { 10, 10 } << 1 << -1;
        QTest::newRow("same date: the later row") << QList<double> { 1.0, -1.0 } << QList<int> { 10, 0 } << 1 << 0;
    }

    void newestPingFollowsNewPings()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, advances);
        QFETCH(int, newest);
        QFETCH(int, newestActive);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QList<Ping *> pings;
        for (int i = 0; i < times.size(); ++i) {
            f.clock.advance(advances.at(i));
            host->addPing(times.at(i));
            pings = host->pings();
        }
        std::sort(pings.begin(), pings.end(), [](Ping *a, Ping *b) { return a->objectID().row < b->objectID().row; });
        QCOMPARE(host->lastPing(), pings.at(newest));
        QCOMPARE(host->lastActivePing(), newestActive < 0 ? nullptr : pings.at(newestActive));

        // The same from the store.
        const ObjectID id = host->objectID();
        f.reopenStore();
        auto *back = qobject_cast<Device *>(f.context->existingObject(id));
        QVERIFY(back);
        QVERIFY(!back->knowsLatestPings());
        QCOMPARE(back->lastPing()->time().toDouble(), times.at(newest));
        QCOMPARE(back->lastActivePing() ? back->lastActivePing()->time().toDouble() : -99.0,
            newestActive < 0 ? -99.0 : times.at(newestActive));
    }

    // Read for many hosts at once with unsaved changes: hosts the changes touch read them,
    // the others the store's answer.
    void prefetchWithUnsavedChanges()
    {
        World w;
        build(w);
        w.f.clock.advance(1000);
        w.other->addPing(4.0);
        QVERIFY(w.f.context->save());
        const QList<ObjectID> ids { w.known->objectID(), w.quiet->objectID(), w.twin->objectID(), w.other->objectID() };
        w.f.reopenStore();
        QList<Device *> hosts;
        for (const ObjectID &id : ids)
            hosts << qobject_cast<Device *>(w.f.context->existingObject(id));
        Device *known = hosts.at(0), *quiet = hosts.at(1), *twin = hosts.at(2), *other = hosts.at(3);
        // An unsaved ping of one host, and a host that moved its address onto a pinged one.
        w.f.clock.advance(5000);
        auto *ping = w.f.context->insert<Ping>();
        ping->setDate(w.f.clock.now());
        ping->setTime(3.0);
        ping->setHost(twin);
        quiet->setIp(QStringLiteral("198.18.0.1"));
        Device::prefetchLatestPings(hosts);
        for (Device *host : hosts)
            QVERIFY(host->knowsLatestPings());
        QCOMPARE(twin->lastPing(), ping);
        QCOMPARE(other->lastPing()->time().toDouble(), 4.0);
        QCOMPARE(known->lastPing()->time().toDouble(), -1.0);
        QCOMPARE(known->lastActivePing()->time().toDouble(), 1.5);
        QCOMPARE(quiet->lastPing(), known->lastPing()); // one address, one scan: shared pings
    }
};

QTEST_GUILESS_MAIN(tst_PendingLookups)
#include "tst_PendingLookups.moc"
