// A run's record without a sweep: a host the run made and wrote to through it, a ping it added
// to an older host, what someone else did to the new host meanwhile, and what the take-back of
// a stopped run leaves in the store file.

#include "RulesFixture.h"
#include "engine/HXScanController.h"
#include "engine/RunRecord.h"
#include "model/EditsUnderWay.h"
#include "model/entities/Ping.h"

#include <QScopeGuard>
#include <QTest>
#include <type_traits>

namespace {

// A host write the engine could make: the engine's look-ups give hosts it cannot form it on,
// the record's HostWrite alone can. A write without the record does not compile.
template <typename Host>
concept WritesAHost = requires(Host host)
{
    host->setIp(QString());
    host->addPing(QVariant());
};
static_assert(!WritesAHost<decltype(std::declval<HXScanController &>().existingDevice(QString(), QString()))>);
static_assert(WritesAHost<RunRecord::HostWrite &>);
// The rules controller is given hosts read-only, and writes through the engine, which hands the
// host out writable.
static_assert(
    std::is_invocable_v<decltype(&HXRulesController::runActionsForRule), HXRulesController &, Rule *, const Device *>);
static_assert(!WritesAHost<const Device *>);
static_assert(std::is_invocable_v<decltype(&ScanEngine::writeAsTheRun), ScanEngine &, const Device *,
    std::function<void(Device &)>>);

// The engine the rules controller writes through, with the record of one run.
class OneRunEngine : public ScanEngine
{
public:
    RunRecord record;
    void writeAsTheRun(const Device *host, const std::function<void(Device &)> &write) override
    {
        record.write(host, [&](RunRecord::HostWrite &writing) { write(writing.host()); });
    }
};

const QString kMade = QStringLiteral("198.18.0.12");
const QString kOlder = QStringLiteral("198.18.0.7");
const QString kOlderMoved = QStringLiteral("198.18.0.8");

Device *hostAt(ManagedObjectContext *context, const QString &address)
{
    for (Device *host : context->fetch<Device>(FetchRequest(Device::entityName())))
        if (!host->isDeleted() && host->ip() == address)
            return host;
    return nullptr;
}

} // namespace

class tst_RunRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What was done to the host the run made, between the run's writes, and whether the host
    // stays when the run is stopped. The ping the run added to an older host always goes, its
    // other write to it stays (as an answer merged into that host leaves it).
    void aStoppedRunTakesBackWhatNobodyElseChanged_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("a rule gave it its image") << "rule" << false;
        QTest::newRow("made from the DNS cache") << "dns cache" << false;
        QTest::newRow("the user marked it a favourite") << "favourite" << true;
        QTest::newRow("the user put it into a folder") << "folder" << true;
        QTest::newRow("the user set its model") << "model" << true;
        QTest::newRow("the user pinged it") << "ping" << true;
        QTest::newRow("the user named it after the run's last write") << "name" << true;
        QTest::newRow("a field being typed in is for it") << "typing" << true;
        QTest::newRow("no run followed") << "not followed" << true;
    }
    void aStoppedRunTakesBackWhatNobodyElseChanged()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, kept);
        const bool followed = meanwhile != QLatin1String("not followed");
        RulesFixture f;
        OneRunEngine engine;
        ScanEngine::install(&engine);
        const auto uninstall = qScopeGuard([] { ScanEngine::install(FakeScanEngine::instance()); });
        ManagedObjectContext *context = f.context.get();
        Scan *scan = f.newScan();
        Scan *folder = f.newScan(ScanType::Folder, QStringLiteral("Rack"));
        Device *older = f.newHost(scan, kOlder, QStringLiteral("02:18:00:00:00:07"));
        older->addPing(2.0);
        QVERIFY(context->save());

        RunRecord &record = engine.record;
        if (followed)
            record.follow();
        const Device *made = record.insert(context, [&](RunRecord::HostWrite &writing) {
            writing->setScan(scan);
            if (meanwhile == QLatin1String("dns cache")) {
                writing->addLogEntry(QStringLiteral("Host has been found in the DNS cache."));
                writing->setIp(kMade);
                writing->updateDNSNames({ QStringLiteral("cached.home") });
                writing.addPing(0.0);
            } else {
                writing->setMac(QStringLiteral("02:18:00:00:00:0c"));
            }
        });
        record.write(made, [](RunRecord::HostWrite &writing) {
            writing->setIp(kMade);
            writing.addPing(1.5);
        });
        record.write(older, [](RunRecord::HostWrite &writing) {
            writing->setIp(kOlderMoved);
            writing.addPing(-1.0);
        });
        Device *host = hostAt(context, kMade);
        QVERIFY(host == made);

        QObject editor;
        const auto userChange = [&] {
            if (meanwhile == QLatin1String("rule")) {
                auto *rule = context->insert<Rule>();
                f.addAction(rule, Action::actionTypeSetHostImage, true, QStringLiteral("Generic Ink Printer"));
                f.rules->runActionsForRule(rule, made);
                QCOMPARE(
                    host->storedValue(QStringLiteral("imageName")).toString(), QStringLiteral("Generic Ink Printer"));
            } else if (meanwhile == QLatin1String("favourite")) {
                host->setIsFavorite(true);
            } else if (meanwhile == QLatin1String("folder")) {
                folder->addFolderHost(host);
            } else if (meanwhile == QLatin1String("model")) {
                host->setModelID(QStringLiteral("Model 9"));
            } else if (meanwhile == QLatin1String("ping")) {
                host->addPing(2.5);
            } else if (meanwhile == QLatin1String("name")) {
                host->setName(QStringLiteral("Rack PC"));
            } else if (meanwhile == QLatin1String("typing")) {
                EditsUnderWay::add(&editor, [host] { return QList<ManagedObject *> { host }; });
            }
        };
        // The run writes to the host once more (its names), after the user or before.
        const bool afterLastWrite = meanwhile == QLatin1String("name");
        if (!afterLastWrite)
            userChange();
        record.write(made, [](RunRecord::HostWrite &writing) { writing->setNetbiosName(QStringLiteral("PC")); });
        if (afterLastWrite)
            userChange();
        if (QTest::currentTestFailed())
            return;

        const RunRecord::TakenBack taken = record.takeBack(context);
        QCOMPARE(taken.hosts, kept ? 0 : 1);
        QCOMPARE(taken.kept, kept && followed ? 1 : 0);
        f.reopenStore();
        context = f.context.get();

        Device *left = hostAt(context, kMade);
        QCOMPARE(left != nullptr, kept);
        older = hostAt(context, kOlderMoved);
        QVERIFY(older);
        QCOMPARE(older->pings().size(), followed ? 1 : 2);
        if (!left)
            return;
        // The host stays with all it holds, the run's ping among it.
        QCOMPARE(left->pings().size(), meanwhile == QLatin1String("ping") ? 2 : 1);
        QCOMPARE(left->netbiosName(), QStringLiteral("PC"));
        if (meanwhile == QLatin1String("favourite"))
            QVERIFY(left->isFavorite().toBool());
        else if (meanwhile == QLatin1String("folder"))
            QCOMPARE(left->folders().size(), 1);
        else if (meanwhile == QLatin1String("model"))
            QCOMPARE(left->modelID(), QStringLiteral("Model 9"));
        else if (meanwhile == QLatin1String("name"))
            QCOMPARE(left->name(), QStringLiteral("Rack PC"));
    }
};

QTEST_GUILESS_MAIN(tst_RunRecord)
#include "tst_RunRecord.moc"
