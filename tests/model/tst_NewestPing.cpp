#include "HostStoreFixture.h"
#include "Waits.h"
#include "model/entities/NewestPing.h"
#include "model/entities/Ping.h"

#include <QTest>
#include <optional>

// Two pings of the same date, read through every form that picks a host's newest ping: each
// must take the later row.
class tst_NewestPing : public QObject
{
    Q_OBJECT

    enum Form { OneHostUnsaved, OneHost, ManyHosts, SortKeys, Count, CountOnAnotherThread, ShutdownPruning };

    // Two groups of hosts of one address in one scan. At 198.18.0.7 host a has two pings of
    // one date, an answer and then a silence (the later row); b an older answer. At
    // 198.18.0.8 host c has a silence and d then an answer of the same date; e none. The
    // newest ping of the first group is a's silence (-1), of the second d's answer (3).
    struct Hosts
    {
        Scan *scan = nullptr;
        ObjectID a, c;
        QList<ObjectID> all;
    };

    static Hosts makeHosts(HostStoreFixture &f)
    {
        Hosts h;
        h.scan = f.newScan();
        const QDateTime at = f.clock.now();
        Device *a = f.newHost(h.scan, QStringLiteral("198.18.0.7"));
        Device *b = f.newHost(h.scan, QStringLiteral("198.18.0.7"));
        Device *c = f.newHost(h.scan, QStringLiteral("198.18.0.8"));
        Device *d = f.newHost(h.scan, QStringLiteral("198.18.0.8"));
        Device *e = f.newHost(h.scan, QStringLiteral("198.18.0.8"));
        ping(f, b, at.addSecs(-10), 9.0);
        ping(f, a, at, 5.0);
        ping(f, a, at, -1.0);
        ping(f, c, at, -1.0);
        ping(f, d, at, 3.0);
        h.a = a->objectID();
        h.c = c->objectID();
        for (Device *host : { a, b, c, d, e })
            h.all << host->objectID();
        return h;
    }

    static QList<Device *> hostsOf(HostStoreFixture &f, const QList<ObjectID> &ids)
    {
        QList<Device *> hosts;
        for (const ObjectID &id : ids)
            hosts << qobject_cast<Device *>(f.context->existingObject(id));
        return hosts;
    }

    static void ping(HostStoreFixture &f, Device *host, const QDateTime &date, double time)
    {
        auto *p = f.context->insert<Ping>();
        p->setDate(date);
        p->setTime(time);
        p->setHost(host);
    }

    static QString time(const QVariant &value) { return value.isNull() ? QStringLiteral("none") : value.toString(); }

    static QString newestTimes(HostStoreFixture &f, const Hosts &h)
    {
        QStringList times;
        for (Device *host : hostsOf(f, { h.a, h.c }))
            times << (host->lastPing() ? time(host->lastPing()->time()) : QStringLiteral("none"));
        return times.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void sameDateTakesTheLaterRow_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one host, unsaved") << int(OneHostUnsaved) << QStringLiteral("-1 3");
        QTest::newRow("one host") << int(OneHost) << QStringLiteral("-1 3");
        QTest::newRow("many hosts, by group of address and scan") << int(ManyHosts) << QStringLiteral("-1 3");
        QTest::newRow("sort keys") << int(SortKeys) << QStringLiteral("-1 3");
        QTest::newRow("count of answered groups") << int(Count) << QStringLiteral("3");
        QTest::newRow("count on another thread") << int(CountOnAnotherThread) << QStringLiteral("3");
        QTest::newRow("shutdown pruning") << int(ShutdownPruning) << QStringLiteral("-1 3");
    }

    void sameDateTakesTheLaterRow()
    {
        QFETCH(int, form);
        QFETCH(QString, expected);
        HostStoreFixture f;
        Hosts h = makeHosts(f);
        if (form == OneHostUnsaved) {
            QCOMPARE(newestTimes(f, h), expected);
            return;
        }
        if (form == CountOnAnotherThread) {
            // Enough hosts (without pings) that the count goes to another thread.
            for (int i = 0; i < Device::kFewestHostsCountedInBackground; ++i)
                h.all << f.newHost(h.scan, QStringLiteral("198.19.%1.%2").arg(i / 250).arg(i % 250 + 1))->objectID();
        }
        QVERIFY(f.context->save());
        f.reopenStore();
        const QList<Device *> hosts = hostsOf(f, h.all);
        QString result;
        switch (Form(form)) {
        case OneHostUnsaved:
        case OneHost:
            result = newestTimes(f, h);
            break;
        case ManyHosts:
            Device::prefetchLatestPings(hosts, 0, Device::NewestPings);
            for (Device *host : hosts)
                QVERIFY(host->knowsLastPing());
            result = newestTimes(f, h);
            break;
        case SortKeys: {
            const QList<Device *> asked = hostsOf(f, { h.a, h.c });
            const auto keys = Device::readLatestPingKeys({ asked.cbegin(), asked.cend() }, Device::NewestPings);
            QStringList times;
            for (const std::optional<QVariant> &key : keys) {
                QVERIFY(key.has_value());
                times << time(*key);
            }
            result = times.join(QLatin1Char(' '));
            break;
        }
        case Count:
            result = QString::number(Device::countLatestPings(hosts, Device::CountAnswered));
            break;
        case CountOnAnotherThread: {
            QObject receiver;
            std::optional<std::optional<Device::LatestPingCounts>> counted;
            QVERIFY(Device::countLatestPingsInBackground(
                hosts, &receiver, [&](std::optional<Device::LatestPingCounts> counts) { counted = counts; }));
            HX_TRY_VERIFY(counted.has_value(), 120000);
            QVERIFY(counted->has_value());
            result = QString::number((*counted)->answered);
            break;
        }
        case ShutdownPruning: {
            StoreError error;
            f.context->executeBatchDelete(Ping::entityName(), NewestPing::pingsBehindTheNewest(), &error);
            QVERIFY(!error);
            f.reopenStore();
            FetchRequest request(Ping::entityName());
            request.sortDescriptors = { { QStringLiteral("time"), true } };
            QStringList times;
            for (Ping *ping : f.context->fetch<Ping>(request))
                times << time(ping->time());
            result = times.join(QLatin1Char(' '));
            break;
        }
        }
        QCOMPARE(result, expected);
    }

    // Two networks sharing a range (home and office): a host at one address in a scan of each
    // is two groups, whatever view lists both. Home's host answered; the office's later
    // silence is its own.
    void anAddressInTwoScansIsTwoGroups_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("All Hosts") << int(ScanType::AllHosts);
        QTest::newRow("folder") << int(ScanType::Folder);
    }
    void anAddressInTwoScansIsTwoGroups()
    {
        QFETCH(int, kind);
        HostStoreFixture f;
        const QString address = QStringLiteral("198.18.0.7");
        Device *atHome = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Home")), address);
        Device *atOffice = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Office")), address);
        ping(f, atHome, f.clock.now(), 5.0);
        ping(f, atOffice, f.clock.now().addSecs(10), -1.0);
        Scan *view = f.newScan(ScanType(kind));
        if (ScanType(kind) == ScanType::Folder) {
            view->addFolderHost(atHome);
            view->addFolderHost(atOffice);
        }
        const ObjectID viewID = view->objectID();
        f.reopenStore();
        view = qobject_cast<Scan *>(f.context->existingObject(viewID));
        QVERIFY(view);
        QCOMPARE(view->totalDevices(), 2);
        QCOMPARE(view->onlineDevices(), 1);
        QCOMPARE(view->offlineDevices(), 1);
    }
};

QTEST_MAIN(tst_NewestPing)
#include "tst_NewestPing.moc"
