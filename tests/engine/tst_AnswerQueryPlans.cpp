// The store statements the scan engine runs for each answer of a sweep are served by
// indexes: none of them walks the hosts or the pings. The statements are taken from the
// store's connection as they run (answers fed to the engine as the sweep hands them over)
// and their plans read with EXPLAIN QUERY PLAN.

#include "ModelTestFixture.h"
#include "StatementCount.h"
#include "engine/HXScanController.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QTest>
#include <sqlite3.h>

namespace {

int recordStatement(unsigned, void *context, void *statement, void *)
{
    auto *out = static_cast<QStringList *>(context);
    if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement))) {
        out->append(QString::fromUtf8(sql));
        sqlite3_free(sql);
    }
    return 0;
}

QStringList planOf(sqlite3 *db, const QString &sql)
{
    QStringList lines;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        return { QStringLiteral("cannot explain: ") + QString::fromUtf8(sqlite3_errmsg(db)) };
    while (sqlite3_step(st) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return lines;
}

// The engine, made as the application makes it.
class Engine : public HXScanController
{
public:
    Engine() = default;
};

} // namespace

class tst_AnswerQueryPlans : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAreServedByIndexes_data()
    {
        QTest::addColumn<int>("identification");
        QTest::newRow("by MAC or address") << int(HostIdentificationType::MACOrIP);
        QTest::newRow("by address") << int(HostIdentificationType::IPOnly);
    }

    void answersAreServedByIndexes()
    {
        QFETCH(int, identification);
        ModelTestFixture f;
        Engine engine;
        engine.setManagedObjectContext(f.context.get());
        engine.setNotificationCenter(nullptr);
        engine.setSaveAction([] {});
        ScanEngine::install(&engine);
        const auto restore = qScopeGuard([] { ScanEngine::install(FakeScanEngine::instance()); });

        Scan *scan = f.makeQuietRangeScan(QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.254"));
        scan->setHostIdentificationType(HostIdentificationType(identification));
        Network *network = f.makeNetwork(ModelTestFixture::gatewayMAC);
        network->setBroadcastIP(QStringLiteral("198.18.0.255"));
        network->setNetworkIP(QStringLiteral("198.18.0.0"));
        scan->addNetwork(network);
        const auto mac = [](int i) {
            return QStringLiteral("02:00:00:00:%1:%2")
                .arg(i / 256, 2, 16, QLatin1Char('0'))
                .arg(i % 256, 2, 16, QLatin1Char('0'))
                .toUpper();
        };
        // Stored hosts with pings, enough that a walk would be the planner's last choice.
        for (int i = 1; i <= 200; ++i) {
            Device *host = f.makeHost(scan, QStringLiteral("198.18.0.%1").arg(i), i % 4 ? mac(i) : QString());
            for (int k = 0; k < 3; ++k) {
                f.clock.advance(10);
                host->addPing(1.0 + k);
            }
        }
        QVERIFY(f.context->save());
        f.makeHost(scan, QStringLiteral("198.18.0.250"), mac(250)); // one unsaved host

        PingTargetList targets;
        for (int i = 1; i <= 254; ++i)
            targets << PingTarget { QStringLiteral("198.18.0.%1").arg(i), scan->identifier() };
        DDSimpleMassivePing *sweep = engine.prepareMassivePing(scan->objectID(), targets);
        QVERIFY(sweep);

        sqlite3 *db = sqliteHandleOf(f.coordinator->connection());
        QVERIFY(db);
        QStringList statements;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordStatement, &statements);
        const auto answer = [&](int i, const QString &withMac, double time) {
            f.clock.advance(10);
            engine.simpleMassivePingDidSuccessfullyPingAddress(sweep, QStringLiteral("198.18.0.%1").arg(i), withMac,
                time, scan->identifier(), QVariant::fromValue(scan->objectID()));
        };
        answer(5, mac(5), 1.0); // a known host
        answer(4, mac(4), 1.0); // a known host without MAC gets one
        answer(8, QString(), 1.0); // a known host answers without MAC
        answer(201, mac(201), 1.0); // a new host
        answer(202, QString(), 0.0); // a new host from the neighbour cache
        answer(250, mac(250), 1.0); // the unsaved host
        sqlite3_trace_v2(db, 0, nullptr, nullptr);

        // Every statement that reads hosts or pings searches an index.
        const QRegularExpression readsHostsOrPings(QStringLiteral("\\bFROM \"?(Device|Ping)\"?"));
        const QRegularExpression walk(QStringLiteral("^SCAN \"?(Device|Ping)\"?( |$)"));
        int checked = 0;
        for (const QString &sql : std::as_const(statements)) {
            if (!sql.startsWith(QLatin1String("SELECT")) || !readsHostsOrPings.match(sql).hasMatch())
                continue;
            ++checked;
            for (const QString &line : planOf(db, sql))
                QVERIFY2(!walk.match(line).hasMatch() && !line.startsWith(QLatin1String("cannot")),
                    qPrintable(line + QStringLiteral(" in ") + sql));
        }
        QVERIFY2(checked >= 6, qPrintable(statements.join(QLatin1Char('\n'))));
        QCOMPARE(scan->devices().size(), 203);
    }
};

QTEST_GUILESS_MAIN(tst_AnswerQueryPlans)
#include "tst_AnswerQueryPlans.moc"
