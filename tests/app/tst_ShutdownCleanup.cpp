#include "FakeClock.h"
#include "StoreTestCase.h"
#include "app/ShutdownCleanup.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QTest>
#include <algorithm>

class tst_ShutdownCleanup : public StoreTestCase
{
    Q_OBJECT

private:
    FakeClock m_clock;

    Device *host(Scan *owner, const QString &ip, const QList<QTime> &pings)
    {
        auto *h = m_context->insert<Device>();
        if (!ip.isEmpty())
            h->setIp(ip);
        h->setScan(owner);
        for (const QTime &at : pings) {
            auto *p = m_context->insert<Ping>();
            p->setTime(2.0);
            p->setDate(QDateTime(QDate(2026, 1, 15), at, Qt::UTC));
            p->setHost(h);
        }
        return h;
    }
    // The pings left in the store per host address, as times "hh:mm".
    QMap<QString, QStringList> pingsInStore()
    {
        ManagedObjectContext fresh(m_coordinator.get());
        QMap<QString, QStringList> out;
        for (Device *d : fresh.fetch<Device>(FetchRequest(Device::entityName()))) {
            QStringList times;
            for (Ping *p : d->pings())
                times << p->date().toUTC().toString(QStringLiteral("hh:mm"));
            times.sort();
            out[d->ip().isEmpty() ? QStringLiteral("-") : d->ip()] += times;
        }
        return out;
    }

    // Error and warning lines logged so far.
    int problems() const { return logged(QStringLiteral("ERROR")) + logged(QStringLiteral("WARNING")); }

private Q_SLOTS:
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }
    void init() { openFreshStore(); }
    void cleanup() { closeStore(); }

    void onlyTheLatestPingOfEachHostStays()
    {
        auto *scan = m_context->insert<Scan>();
        scan->setType(ScanType::NetworkScan);
        scan->setName(QStringLiteral("Net"));
        Device *first = host(scan, QStringLiteral("198.18.8.1"), { QTime(10, 0), QTime(10, 10), QTime(10, 5) });
        host(scan, QStringLiteral("198.18.8.2"), { QTime(9, 0) });
        host(nullptr, QStringLiteral("198.18.8.3"), { QTime(9, 0), QTime(9, 1) }); // no scan: keeps all
        host(scan, QString(), { QTime(8, 0), QTime(8, 1) }); // no address: keeps all
        // Two hosts of one address in one scan: the newest ping of the address belongs to
        // one of them, which keeps it; the other loses all of its pings.
        host(scan, QStringLiteral("198.18.8.4"), { QTime(11, 0), QTime(11, 30) });
        host(scan, QStringLiteral("198.18.8.4"), { QTime(11, 15) });
        // Equal newest dates, in one host and across the two hosts of an address: the ping the
        // hosts read as their newest stays, the later row.
        const QList<Device *> tied { host(scan, QStringLiteral("198.18.8.5"), { QTime(12, 0), QTime(12, 0) }),
            host(scan, QStringLiteral("198.18.8.6"), { QTime(12, 0) }),
            host(scan, QStringLiteral("198.18.8.6"), { QTime(12, 0) }) };
        QVERIFY(m_context->save());
        const auto latestOf = [](Device *h) {
            QList<Ping *> pings = h->pings();
            std::sort(
                pings.begin(), pings.end(), [](Ping *a, Ping *b) { return a->objectID().row > b->objectID().row; });
            return pings.first();
        };
        const QList<Ping *> newest { latestOf(tied.at(0)), latestOf(tied.at(2)), latestOf(tied.at(2)) };
        for (qsizetype i = 0; i < tied.size(); ++i)
            QCOMPARE(tied.at(i)->lastPing(), newest.at(i));

        ShutdownCleanup::pruneStoredPings(m_context.get());
        QCOMPARE(problems(), 0);
        const QMap<QString, QStringList> left = pingsInStore();
        QCOMPARE(left.value(QStringLiteral("198.18.8.1")), QStringList { QStringLiteral("10:10") });
        QCOMPARE(left.value(QStringLiteral("198.18.8.2")), QStringList { QStringLiteral("09:00") });
        QCOMPARE(left.value(QStringLiteral("198.18.8.3")),
            (QStringList { QStringLiteral("09:00"), QStringLiteral("09:01") }));
        QCOMPARE(left.value(QStringLiteral("-")), (QStringList { QStringLiteral("08:00"), QStringLiteral("08:01") }));
        QCOMPARE(left.value(QStringLiteral("198.18.8.4")), QStringList { QStringLiteral("11:30") });
        QCOMPARE(tied.at(0)->pings(), QList<Ping *> { newest.at(0) });
        QVERIFY(tied.at(1)->pings().isEmpty());
        QCOMPARE(tied.at(2)->pings(), QList<Ping *> { newest.at(2) });
        // The context lets go of the deleted pings it had loaded; the deletion needs no save.
        QCOMPARE(first->pings().size(), 1);
        m_context->processPendingChanges();
        QVERIFY(!m_context->hasChanges());
    }

    void nothingToPrune()
    {
        ShutdownCleanup::pruneStoredPings(m_context.get());
        QCOMPARE(problems(), 0);
        ManagedObjectContext storeless(nullptr);
        ShutdownCleanup::pruneStoredPings(&storeless);
        QCOMPARE(problems(), 1);
        QVERIFY(m_log.last().startsWith(QStringLiteral("ERROR: #432z3rr; Couldn't fetch Hosts. ")));
    }

    void manyPingsGoInOneDeletion()
    {
        auto *scan = m_context->insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Big"));
        QList<QTime> times;
        for (int i = 0; i < 40000; ++i)
            times << QTime(0, 0).addSecs(i);
        host(scan, QStringLiteral("198.18.9.1"), times);
        QVERIFY(m_context->save());
        ShutdownCleanup::pruneStoredPings(m_context.get());
        QCOMPARE(problems(), 0);
        QCOMPARE(pingsInStore().value(QStringLiteral("198.18.9.1")), QStringList { QStringLiteral("11:06") });
    }

    void networksWithoutScans()
    {
        auto *scan = m_context->insert<Scan>();
        scan->setType(ScanType::NetworkScan);
        auto *kept = m_context->insert<Network>();
        kept->setMacAddress(QStringLiteral("02:00:00:00:00:01"));
        scan->addNetwork(kept);
        m_context->insert<Network>()->setMacAddress(QStringLiteral("02:00:00:00:00:02"));
        QVERIFY(m_context->save());
        QVERIFY(ShutdownCleanup::deleteNetworksWithoutScans(m_context.get()));
        QVERIFY(m_context->save());
        ManagedObjectContext fresh(m_coordinator.get());
        const QList<Network *> networks = fresh.fetch<Network>(FetchRequest(Network::entityName()));
        QCOMPARE(networks.size(), 1);
        QCOMPARE(networks.first()->macAddress(), QStringLiteral("02:00:00:00:00:01"));
    }
};

QTEST_GUILESS_MAIN(tst_ShutdownCleanup)
#include "tst_ShutdownCleanup.moc"
