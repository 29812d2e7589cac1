#include "FakeClock.h"
#include "StoreTestCase.h"
#include "model/entities/Action.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/migration/MappingModels.h"
#include "model/migration/MigrationManager.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QTest>

namespace {

LegacyObject object(const QString &entity, const QString &id, const QVariantMap &attributes,
    const QHash<QString, QStringList> &relationships = {})
{
    return LegacyObject { id, entity, attributes, relationships };
}

} // namespace

// The four entity migration policies and the mapping of the first version's entities,
// each run on a small graph into a real store.
class tst_StoreMigration : public StoreTestCase
{
    Q_OBJECT

private:
    bool migrate(const QList<LegacyObject> &objects)
    {
        LegacyObjectGraph graph;
        graph.layout = LegacyObjectGraph::Layout::FirstVersion;
        for (const LegacyObject &o : objects)
            graph.add(o);
        MigrationManager manager(graph, m_context.get());
        QString error;
        const bool ok = manager.migrate(MappingModels::firstVersionToCurrent(), &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok && m_context->save();
    }
    Scan *scanNamed(const QString &name)
    {
        for (Scan *scan : all<Scan>())
            if (scan->primitiveValue(QStringLiteral("name")).toString() == name)
                return scan;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }
    void init() { openFreshStore(); }
    void cleanup() { closeStore(); }

    void rules()
    {
        QVERIFY(migrate({
            object(QStringLiteral("Rule"), QStringLiteral("r1"),
                { { QStringLiteral("descriptionString"), QStringLiteral("NAS") },
                    { QStringLiteral("predicateString"),
                        QStringLiteral("dnsName CONTAINS[c] \"nas\" OR mydnsNames == 1") },
                    { QStringLiteral("eventTrigger"), 2 }, { QStringLiteral("isActive"), true },
                    { QStringLiteral("onlyMonitoringHosts"), false }, { QStringLiteral("viewPosition"), 4 } }),
            object(QStringLiteral("Rule"), QStringLiteral("r2"),
                { { QStringLiteral("descriptionString"), QStringLiteral("No predicate") },
                    { QStringLiteral("viewPosition"), QStringLiteral("not a number") } },
                { { QStringLiteral("actions"), { QStringLiteral("a1") } } }),
            object(QStringLiteral("Action"), QStringLiteral("a1"),
                { { QStringLiteral("type"), QStringLiteral("playSound") },
                    { QStringLiteral("valueString"), QStringLiteral("Generic PC") },
                    { QStringLiteral("valueDouble"), 2.5 }, { QStringLiteral("valueInteger"), 7 },
                    { QStringLiteral("valueBoolean"), true } }),
            object(QStringLiteral("Action"), QStringLiteral("a2"),
                { { QStringLiteral("type"), QStringLiteral("setHostImage") },
                    { QStringLiteral("valueString"), QStringLiteral("Generic PC") } }),
            object(QStringLiteral("Action"), QStringLiteral("a3"),
                { { QStringLiteral("type"), QStringLiteral("setHostImage") },
                    { QStringLiteral("valueString"), QStringLiteral("Custom Thing") } }),
        }));
        const QList<Rule *> rules = all<Rule>();
        QCOMPARE(rules.size(), 2);
        const bool firstHasPredicate = !rules.at(0)->predicateString().isNull();
        Rule *withPredicate = rules.at(firstHasPredicate ? 0 : 1);
        QCOMPARE(withPredicate->predicateString().toString(),
            QStringLiteral("dnsListText CONTAINS[c] \"nas\" OR mydnsListTexts == 1"));
        QCOMPARE(withPredicate->eventTrigger().toInt(), 2);
        QCOMPARE(withPredicate->viewPosition().toInt(), 4);
        QCOMPARE(withPredicate->isActive().toBool(), true);
        Rule *withoutPredicate = rules.at(firstHasPredicate ? 1 : 0);
        QVERIFY(withoutPredicate->predicateString().isNull());
        QCOMPARE(withoutPredicate->viewPosition().toInt(), 0); // not a number: the default stays
        QCOMPARE(withoutPredicate->actions().size(), 1);
        Action *sound = withoutPredicate->actions().first();
        QCOMPARE(sound->valueString().toString(), QStringLiteral("Generic PC"));
        QCOMPARE(sound->valueDouble().toDouble(), 2.5);
        QCOMPARE(sound->valueInteger().toInt(), 7);
        QCOMPARE(sound->valueBoolean().toBool(), true);
        QStringList images;
        for (Action *action : all<Action>())
            if (action->type().toString() == QLatin1String("setHostImage"))
                images << action->valueString().toString();
        images.sort();
        QCOMPARE(images, (QStringList { QStringLiteral("Custom Thing"), QStringLiteral("public.generic-pc") }));
    }

    void scans()
    {
        const QString router = QStringLiteral("02:00:00:00:aa:01");
        const auto range = [&](const QString &id, const QString &name, const QString &type, const QVariantMap &extra) {
            QVariantMap a { { QStringLiteral("name"), name }, { QStringLiteral("type"), type },
                { QStringLiteral("IPFrom"), QStringLiteral("198.18.2.1") },
                { QStringLiteral("IPTo"), QStringLiteral("198.18.2.50") } };
            a.insert(extra);
            return object(
                QStringLiteral("Scans"), id, a, { { QStringLiteral("devices"), { id + QStringLiteral("-h") } } });
        };
        const auto host = [](const QString &id, const QString &ip) {
            return object(QStringLiteral("Device"), id, { { QStringLiteral("ip"), ip } });
        };
        const QVariantMap withRouter { { QStringLiteral("routerMAC"), router },
            { QStringLiteral("routerIP"), QStringLiteral("198.18.2.1") } };
        QVERIFY(migrate({
            range(QStringLiteral("s1"), QStringLiteral("First"), QStringLiteral("Range Scan"), withRouter),
            range(QStringLiteral("s2"), QStringLiteral("Second"), QStringLiteral("Range Scan"), withRouter),
            range(QStringLiteral("s3"), QStringLiteral("Interface"), QStringLiteral("Interface Scan"), {}),
            range(QStringLiteral("s4"), QStringLiteral("Quick"), QStringLiteral("Quick Scan"), {}),
            object(QStringLiteral("Scans"), QStringLiteral("s5"),
                { { QStringLiteral("name"), QStringLiteral("Everything") },
                    { QStringLiteral("type"), QStringLiteral("All Hosts") } }),
            object(QStringLiteral("Scans"), QStringLiteral("s6"),
                { { QStringLiteral("name"), QStringLiteral("Watched") },
                    { QStringLiteral("type"), QStringLiteral("Monitoring List") } }),
            object(QStringLiteral("Scans"), QStringLiteral("s7"),
                { { QStringLiteral("name"), QStringLiteral("Strange") },
                    { QStringLiteral("type"), QStringLiteral("Bonjour") } }),
            // Cannot become a scan: dropped.
            object(QStringLiteral("Scans"), QStringLiteral("s8"),
                { { QStringLiteral("name"), QStringLiteral("Broken") },
                    { QStringLiteral("type"), QStringLiteral("Range Scan") },
                    { QStringLiteral("IPFrom"), QStringLiteral("cached") },
                    { QStringLiteral("IPTo"), QStringLiteral("198.18.2.9") },
                    { QStringLiteral("routerMAC"), QStringLiteral("02:00:00:00:aa:02") },
                    { QStringLiteral("routerIP"), QStringLiteral("198.18.2.1") } }),
            object(QStringLiteral("Scans"), QStringLiteral("s9"),
                { { QStringLiteral("name"), QStringLiteral("No range") },
                    { QStringLiteral("type"), QStringLiteral("Quick Scan") } }),
            host(QStringLiteral("s1-h"), QStringLiteral("198.18.2.10")),
            host(QStringLiteral("s2-h"), QStringLiteral("198.18.2.11")),
            host(QStringLiteral("s3-h"), QStringLiteral("198.18.2.12")),
            host(QStringLiteral("s4-h"), QStringLiteral("198.18.2.13")),
        }));
        Scan *first = scanNamed(QStringLiteral("First"));
        Scan *second = scanNamed(QStringLiteral("Second"));
        QVERIFY(first && second);
        QCOMPARE(first->type(), std::optional<ScanType>(ScanType::NetworkScan));
        QCOMPARE(first->networks().size(), 1);
        QCOMPARE(first->networks().first()->primitiveValue(QStringLiteral("macAddress")).toString().toLower(), router);
        QCOMPARE(first->networks().first()->primitiveValue(QStringLiteral("ipAddress")).toString(),
            QStringLiteral("198.18.2.1"));
        QCOMPARE(second->type(), std::optional<ScanType>(ScanType::Custom));
        QVERIFY(second->networks().isEmpty());
        for (Scan *scan : { first, second }) {
            QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.2.1"));
            QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.2.50"));
            QCOMPARE(scan->identifier().size(), 36);
        }
        QVERIFY(first->identifier() != second->identifier());
        // Only former range scans keep their hosts.
        QCOMPARE(first->devices().size(), 1);
        QCOMPARE(second->devices().size(), 1);
        QCOMPARE(scanNamed(QStringLiteral("Interface"))->type(), std::optional<ScanType>(ScanType::Custom));
        QCOMPARE(scanNamed(QStringLiteral("Interface"))->devices().size(), 0);
        QCOMPARE(scanNamed(QStringLiteral("Quick"))->devices().size(), 0);
        QCOMPARE(scanNamed(QStringLiteral("Everything"))->type(), std::optional<ScanType>(ScanType::AllHosts));
        QCOMPARE(scanNamed(QStringLiteral("Watched"))->type(), std::optional<ScanType>(ScanType::MonitoringList));
        Scan *strange = scanNamed(QStringLiteral("Strange"));
        QVERIFY(strange);
        QVERIFY(!strange->type());
        QVERIFY(!strange->identifier().isEmpty());
        QVERIFY(m_log.contains(QStringLiteral("WARNING: #8z(HHND")));
        QVERIFY(!scanNamed(QStringLiteral("Broken")));
        QVERIFY(!scanNamed(QStringLiteral("No range")));
        QCOMPARE(all<Network>().size(), 1);
    }

    void hosts()
    {
        FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
        const QDateTime last(QDate(2018, 6, 1), QTime(12, 0), Qt::UTC);
        const QDateTime first(QDate(2017, 1, 2), QTime(8, 0), Qt::UTC);
        QVERIFY(migrate({
            object(QStringLiteral("Scans"), QStringLiteral("s"),
                { { QStringLiteral("name"), QStringLiteral("Home") },
                    { QStringLiteral("type"), QStringLiteral("Range Scan") },
                    { QStringLiteral("IPFrom"), QStringLiteral("198.18.3.1") },
                    { QStringLiteral("IPTo"), QStringLiteral("198.18.3.9") } },
                { { QStringLiteral("devices"), { "d1", "d2", "d3", "d4", "d5" } } }),
            object(QStringLiteral("Device"), QStringLiteral("d1"),
                { { QStringLiteral("ip"), QStringLiteral("198.18.3.1") },
                    { QStringLiteral("mac"), QStringLiteral("02:00:00:00:00:d1") },
                    { QStringLiteral("name"), QStringLiteral("cached") },
                    { QStringLiteral("function"), QStringLiteral("Printer") },
                    { QStringLiteral("imageName"), QStringLiteral("iPad Black") },
                    { QStringLiteral("dnsName"), QStringLiteral("printer.example") },
                    { QStringLiteral("history"), QStringLiteral("went offline twice") },
                    { QStringLiteral("sshPort"), 2222 }, { QStringLiteral("sshUsername"), QStringLiteral("admin") },
                    { QStringLiteral("pingTime"), 12 }, { QStringLiteral("lastActivity"), last } }),
            object(QStringLiteral("Device"), QStringLiteral("d2"),
                { { QStringLiteral("ip"), QStringLiteral("198.18.3.2") },
                    { QStringLiteral("imageName"), QStringLiteral("MC-Thing") }, { QStringLiteral("pingTime"), 3 },
                    { QStringLiteral("lastActivity"), last }, { QStringLiteral("firstActivity"), first } }),
            object(QStringLiteral("Device"), QStringLiteral("d3"),
                { { QStringLiteral("ip"), QStringLiteral("198.18.3.3") },
                    { QStringLiteral("imageName"), QStringLiteral("this-host") }, { QStringLiteral("pingTime"), 5 } }),
            object(QStringLiteral("Device"), QStringLiteral("d4"),
                { { QStringLiteral("ip"), QStringLiteral("198.18.3.4") },
                    { QStringLiteral("imageName"), QStringLiteral("My Own Icon") },
                    { QStringLiteral("dnsName"), QStringLiteral("cached") } }),
            // Never had an address: dropped, with its history.
            object(QStringLiteral("Device"), QStringLiteral("d5"),
                { { QStringLiteral("ip"), QStringLiteral("cached") },
                    { QStringLiteral("history"), QStringLiteral("x") } }),
        }));
        const QList<Device *> hosts = all<Device>({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        QCOMPARE(hosts.size(), 4);
        Device *printer = hosts.at(0);
        QCOMPARE(printer->ip(), QStringLiteral("198.18.3.1"));
        QVERIFY(printer->primitiveValue(QStringLiteral("name")).isNull());
        QCOMPARE(printer->primitiveValue(QStringLiteral("type")).toString(), QStringLiteral("Printer"));
        QCOMPARE(printer->primitiveValue(QStringLiteral("imageName")).toString(), QStringLiteral("com.apple.ipad"));
        QCOMPARE(printer->primitiveValue(QStringLiteral("sshPort")).toInt(), 2222);
        QCOMPARE(printer->primitiveValue(QStringLiteral("sshUsername")).toString(), QStringLiteral("admin"));
        QCOMPARE(printer->dnsNames().size(), 1);
        QCOMPARE(printer->dnsNames().first()->primitiveValue(QStringLiteral("name")).toString(),
            QStringLiteral("printer.example"));
        QCOMPARE(printer->pings().size(), 1);
        QCOMPARE(printer->pings().first()->time().toDouble(), 12.0);
        QCOMPARE(printer->pings().first()->date(), last);
        QCOMPARE(printer->firstActivity(), last);
        bool historyFound = false;
        for (Log *log : printer->logs()) {
            if (log->message() == QStringLiteral("Halvexo 1 logs: went offline twice")) {
                historyFound = true;
                QCOMPARE(log->primitiveValue(QStringLiteral("date")).toDateTime(), clock.now());
            }
        }
        QVERIFY(historyFound);

        QVERIFY(hosts.at(1)->primitiveValue(QStringLiteral("imageName")).isNull());
        QCOMPARE(hosts.at(1)->firstActivity(), first);
        QVERIFY(hosts.at(2)->primitiveValue(QStringLiteral("imageName")).isNull());
        QVERIFY(hosts.at(2)->pings().isEmpty()); // no activity date: no ping
        QCOMPARE(hosts.at(2)->firstActivity(), clock.now());
        QCOMPARE(hosts.at(3)->primitiveValue(QStringLiteral("imageName")).toString(), QStringLiteral("My Own Icon"));
        QVERIFY(hosts.at(3)->dnsNames().isEmpty());
        for (Log *log : all<Log>())
            QVERIFY(log->message() != QStringLiteral("Halvexo 1 logs: x"));
    }

    void mappingWithoutDestinationFails()
    {
        LegacyObjectGraph graph;
        graph.add(object(QStringLiteral("Port"), QStringLiteral("p"), { { QStringLiteral("number"), 22 } }));
        MigrationManager manager(graph, m_context.get());
        QString error;
        QVERIFY(!manager.migrate(
            { { QStringLiteral("PortToNothing"), QStringLiteral("Port"), QString(), {}, {}, nullptr } }, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_StoreMigration)
#include "tst_StoreMigration.moc"
