#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/EntityDescription.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

const qint64 t0 = 1700000000000LL;

struct Row
{
    QVariant name, ip, type, isFavorite, pingTime, lastSeen, scanId;
};

// Rows as the store keeps them: NULLs, empty text, GLOB characters, non-ASCII letters,
// characters outside the BMP, and the Kelvin sign (which folds to an ASCII "k").
const QList<Row> rows = {
    { QStringLiteral("Apple TV"), QStringLiteral("10.0.0.5"), 4, 1, 12.5, t0, 1 },
    { QStringLiteral("apple tv"), QStringLiteral("10.0.0.6"), 4, 0, 0.0, t0 + 1000, 1 },
    { QVariant(), QStringLiteral("10.0.0.7"), 0, 0, -1.0, QVariant(), 2 },
    { QStringLiteral("Zürich Printer"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() },
    { QStringLiteral("star*name?[x]"), QStringLiteral("10.0.0.50"), 5, 1, 3.25, t0 - 5000, 2 },
    { QStringLiteral(""), QStringLiteral(""), 6, 0, 100.0, t0, QVariant() },
    { QStringLiteral("ÄÖÜ \U0001F600 x"), QStringLiteral("::1"), 2, 1, 0.5, t0 + 5, 1 },
    { QStringLiteral("Kelvin \u212A"), QStringLiteral("10.0.0.5"), 4, 1, 12, t0, 3 },
};

EntityDescription deviceEntity()
{
    EntityDescription e;
    e.name = QStringLiteral("Device");
    e.attributes = {
        { QStringLiteral("name"), AttributeType::String },
        { QStringLiteral("ip"), AttributeType::String },
        { QStringLiteral("type"), AttributeType::Integer },
        { QStringLiteral("isFavorite"), AttributeType::Boolean },
        { QStringLiteral("pingTime"), AttributeType::Double },
        { QStringLiteral("lastSeen"), AttributeType::Date },
    };
    RelationshipDescription scan;
    scan.name = QStringLiteral("scan");
    scan.destination = QStringLiteral("Scan");
    scan.inverse = QStringLiteral("devices");
    RelationshipDescription ports;
    ports.name = QStringLiteral("ports");
    ports.destination = QStringLiteral("Port");
    ports.inverse = QStringLiteral("devices");
    ports.toMany = true;
    e.relationships = { scan, ports };
    return e;
}

ManagedObjectModel storeModel()
{
    ManagedObjectModel m;
    EntityDescription scan;
    scan.name = QStringLiteral("Scan");
    scan.attributes
        = { { QStringLiteral("name"), AttributeType::String }, { QStringLiteral("type"), AttributeType::Integer } };
    scan.relationships = { { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("scan"), true,
        DeleteRule::Cascade } };
    EntityDescription port;
    port.name = QStringLiteral("Port");
    port.attributes = { { QStringLiteral("number"), AttributeType::Integer } };
    port.relationships = { { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("ports"), true } };
    m.addEntity(scan);
    m.addEntity(port);
    m.addEntity(deviceEntity());
    return m;
}

QStringList namesOf(const QList<ManagedObject *> &objects)
{
    QStringList out;
    for (ManagedObject *o : objects)
        out << o->valueForKey(QStringLiteral("name")).toString();
    out.sort();
    return out;
}

} // namespace

class tst_PredicateFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sqlNeverSelectsFewer_data();
    void sqlNeverSelectsFewer();
    void valuesAreBound();
    void longChains();
    void filterForFetchRequest();
    void fetchThroughStore();

private:
    QSet<int> evaluated(const Predicate &p) const;
    QSet<int> selected(const SqlFilter &filter) const;

    QSqlDatabase m_db;
    QList<QObject *> m_scans;
    QList<QVariantMap> m_records;
    EntityDescription m_entity = deviceEntity();
};

void tst_PredicateFilter::initTestCase()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("predicate-filter"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE \"Device\" (id INTEGER PRIMARY KEY, \"name\" TEXT, \"ip\" TEXT, "
                                  "\"type\" INTEGER, \"isFavorite\" INTEGER, \"pingTime\" REAL, \"lastSeen\" INTEGER, "
                                  "\"scan_id\" INTEGER)")));
    // The scans the rows point at (every id of a scan object; a dangling id would read as none).
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE \"Scan\" (id INTEGER PRIMARY KEY)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Scan\" VALUES (0), (1), (2), (3)")));
    for (int i = 0; i < 4; ++i)
        m_scans << new QObject(this);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO \"Device\" VALUES (?, ?, ?, ?, ?, ?, ?, ?)")));
        const QList<QVariant> values { i, r.name, r.ip, r.type, r.isFavorite, r.pingTime, r.lastSeen, r.scanId };
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // The same row as objects see it.
        QVariantMap record;
        record[QStringLiteral("name")] = r.name;
        record[QStringLiteral("ip")] = r.ip;
        record[QStringLiteral("type")] = r.type.isValid() ? QVariant(r.type.toLongLong()) : QVariant();
        record[QStringLiteral("isFavorite")] = r.isFavorite.isValid() ? QVariant(r.isFavorite.toBool()) : QVariant();
        record[QStringLiteral("pingTime")] = r.pingTime.isValid() ? QVariant(r.pingTime.toDouble()) : QVariant();
        record[QStringLiteral("lastSeen")] = r.lastSeen.isValid()
            ? QVariant(QDateTime::fromMSecsSinceEpoch(r.lastSeen.toLongLong(), Qt::UTC))
            : QVariant();
        record[QStringLiteral("scan")]
            = r.scanId.isValid() ? kvc::objectValue(m_scans.at(r.scanId.toInt())) : QVariant();
        record[QStringLiteral("ports")] = QVariantList { QVariantMap { { QStringLiteral("number"), 22 } } };
        m_records << record;
    }
}

void tst_PredicateFilter::cleanupTestCase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("predicate-filter"));
}

QSet<int> tst_PredicateFilter::evaluated(const Predicate &p) const
{
    QSet<int> out;
    for (int i = 0; i < m_records.size(); ++i)
        if (p.evaluate(m_records.at(i)))
            out << i;
    return out;
}

QSet<int> tst_PredicateFilter::selected(const SqlFilter &filter) const
{
    QSet<int> out;
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT id FROM \"Device\" WHERE ") + filter.where)) {
        qWarning() << "prepare failed:" << q.lastError().text() << filter.where;
        return { -1 };
    }
    for (const QVariant &b : filter.bindings)
        q.addBindValue(b);
    if (!q.exec()) {
        qWarning() << "exec failed:" << q.lastError().text() << filter.where;
        return { -1 };
    }
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

void tst_PredicateFilter::sqlNeverSelectsFewer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("translated"); // toSql gives a clause
    QTest::addColumn<bool>("exact"); // ... selecting exactly the matching rows

    auto row = [](const char *text, bool translated, bool exact, QVariantList args = {}) {
        QTest::newRow(text) << QString::fromUtf8(text) << args << translated << exact;
    };
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t0, Qt::UTC);
    // Numbers, Booleans and dates.
    row("type == 4", true, true);
    row("type != 4", true, true);
    row("type < 5", true, true);
    row("type >= 4.5", true, true);
    row("type == nil", true, true);
    row("type != nil", true, true);
    row("SELF.type == 4", true, true);
    row("isFavorite == YES", true, true);
    row("isFavorite == NO", true, true);
    row("isFavorite != 1", true, true);
    row("pingTime > 0", true, true);
    row("pingTime <= 12.5", true, true);
    row("pingTime == 12", true, true);
    row("type IN {4, 5}", true, true);
    row("type IN {}", true, true);
    row("lastSeen == %@", true, true, { when });
    row("lastSeen > %@", true, true, { when });
    row("lastSeen < %@", true, true, { when });
    // Strings.
    row(R"(name == "Apple TV")", true, true);
    row(R"(name != "Apple TV")", true, true);
    row("name == nil", true, true);
    row("name != nil", true, true);
    row(R"(name == "")", true, true);
    row(R"(name LIKE "")", true, true);
    row("name == %@", true, true, { QString() }); // a null QString is the empty text
    row(R"(name BEGINSWITH "apple")", true, true);
    row(R"(name BEGINSWITH "Apple")", true, true);
    row(R"(name ENDSWITH "x")", true, true);
    row(R"(name CONTAINS "*")", true, true);
    row(R"(name CONTAINS "?[")", true, true);
    row(R"(name CONTAINS "\U0001F600")", true, true);
    row(R"(name LIKE "*TV")", true, true);
    row(R"(name LIKE "star*name?[x]")", true, true);
    row(R"(name LIKE "ÄÖÜ ? x")", true, true);
    row(R"(ip LIKE "10.0.0.?")", true, true);
    row(R"(ip IN {"10.0.0.5", "::1"})", true, true);
    // Left to matches().
    row(R"(name CONTAINS[c] "apple")", false, false);
    row(R"(name CONTAINS[c] "k")", false, false);
    row(R"(name ==[cd] "zurich printer")", false, false);
    row(R"(name < "b")", false, false);
    row(R"(name MATCHES "A.*")", false, false);
    row(R"(name IN {"Apple TV", nil})", false, false);
    row(R"(type == "4")", false, false);
    // Integers and doubles compare as doubles in predicates, exactly in SQLite.
    row("type == 9007199254740993.0", false, false);
    row("type < %@", false, false, { 1e300 });
    row("pingTime == 9007199254740993", false, false);
    row("pingTime > %@", false, false, { qlonglong(-9007199254740993LL) });
    row("type == 9007199254740993", true, true);
    row("name == %@", false, false, { QString(QChar(0xD800)) }); // not valid UTF-16
    row("name == 4", false, false);
    row(R"("10.0.0.5" IN ip)", false, false);
    row("ANY ports.number == 22", false, false);
    row(R"(scan.name == "x")", false, false);
    row("scan == %@", false, false, { kvc::objectValue(new QObject(QCoreApplication::instance())) });
    row("ports.@count == 1", false, false);
    // To-one relationships against nil.
    row("scan == nil", true, true);
    row("scan != nil", true, true);
    // Compounds.
    row("TRUEPREDICATE", true, true);
    row("FALSEPREDICATE", true, true);
    row("NOT FALSEPREDICATE", true, true);
    row("NOT type == 4", true, true);
    row("NOT NOT type == 4", true, true);
    row(R"(NOT name BEGINSWITH "apple")", true, true);
    row("NOT (name == nil OR type > 4)", true, true);
    row(R"(NOT ip != "10.0.0.5")", true, true);
    row("NOT pingTime > 1", true, true);
    row("(type == 4 OR type == 5) AND NOT isFavorite == 1", true, true);
    row(R"(type == 4 AND (ip == nil OR ip == "10.0.0.5"))", true, true);
    row(R"(type == 4 AND name CONTAINS[c] "tv")", true, false);
    row(R"(type == 4 OR name CONTAINS[c] "x")", false, false);
    row(R"(NOT (type == 4 AND name CONTAINS[c] "tv"))", false, false);
    row(R"(isFavorite == 1 AND (type == 4 OR name CONTAINS[c] "ä"))", true, false);
}

void tst_PredicateFilter::sqlNeverSelectsFewer()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, translated);
    QFETCH(bool, exact);
    QString error;
    const Predicate p = Predicate::parse(text, arguments, &error);
    QVERIFY2(p.isValid(), qPrintable(error));
    const auto sql = PredicateFilter(p).toSql(m_entity);
    QCOMPARE(sql.has_value(), translated);
    if (!sql)
        return;
    const QSet<int> matching = evaluated(p);
    const QSet<int> rowsSelected = selected(*sql);
    QVERIFY2(!rowsSelected.contains(-1), qPrintable(sql->where));
    QVERIFY2(rowsSelected.contains(matching), qPrintable(sql->where));
    QCOMPARE(sql->exact, exact);
    if (exact)
        QCOMPARE(rowsSelected, matching);
}

void tst_PredicateFilter::valuesAreBound()
{
    const QString hostile = QStringLiteral("x' OR 1=1; DROP TABLE \"Device\" --");
    const Predicate p = Predicate::parse(
        QStringLiteral("name == %@ OR name BEGINSWITH %@ OR ip IN %@"), { hostile, hostile, QStringList { hostile } });
    const auto sql = PredicateFilter(p).toSql(m_entity);
    QVERIFY(sql);
    QVERIFY(!sql->where.contains(QLatin1String("DROP")));
    QCOMPARE(sql->bindings.size(), 3);
    QVERIFY(selected(*sql).isEmpty());

    // An invalid predicate matches nothing, in SQL too.
    const auto none = PredicateFilter(Predicate::parse(QStringLiteral("(("))).toSql(m_entity);
    QVERIFY(none);
    QVERIFY(selected(*none).isEmpty());
}

void tst_PredicateFilter::longChains()
{
    // A long AND keeps a bounded part of its terms (SQLite limits expression depth); a long
    // OR beyond the bound is left to matches().
    const QString andChain = QStringLiteral("type != 99 AND ").repeated(999) + QStringLiteral("type == 4");
    const Predicate a = Predicate::parse(andChain);
    QVERIFY(a.isValid());
    const auto andSql = PredicateFilter(a).toSql(m_entity);
    QVERIFY(andSql);
    const QSet<int> rowsSelected = selected(*andSql);
    QVERIFY(!rowsSelected.contains(-1));
    QVERIFY(rowsSelected.contains(evaluated(a)));

    const Predicate o = Predicate::parse(QStringLiteral("type == 99 OR ").repeated(999) + QStringLiteral("type == 4"));
    QVERIFY(!PredicateFilter(o).toSql(m_entity));

    QVariantList many;
    for (int i = 0; i < 1000; ++i)
        many << i;
    QVERIFY(!PredicateFilter(Predicate::parse(QStringLiteral("type IN %@"), { QVariant(many) })).toSql(m_entity));
}

void tst_PredicateFilter::filterForFetchRequest()
{
    FetchRequest request(QStringLiteral("Device"));
    const Predicate p = Predicate::parse(QStringLiteral("type == 4"));
    request.filter = predicateFilter(p);
    const auto *filter = dynamic_cast<const PredicateFilter *>(request.filter.get());
    QVERIFY(filter);
    QCOMPARE(filter->predicate().format(), QStringLiteral("type == 4"));
    QCOMPARE(filter->toSql(m_entity)->where, QStringLiteral("\"type\" = ?"));
}

void tst_PredicateFilter::fetchThroughStore()
{
    QTemporaryDir dir;
    PersistentStoreCoordinator coordinator(storeModel());
    QVERIFY(!coordinator.addSqliteStore(dir.filePath(QStringLiteral("Halvexo.sqlite"))));
    {
        ManagedObjectContext writer(&coordinator);
        QList<ManagedObject *> scans, ports;
        for (int i = 0; i < 3; ++i) {
            ManagedObject *scan = writer.insertNewObject(QStringLiteral("Scan"));
            scan->setStoredValue(QStringLiteral("name"), QStringLiteral("scan %1").arg(i));
            scan->setStoredValue(QStringLiteral("type"), i == 2 ? 5 : 0);
            scans << scan;
            ManagedObject *port = writer.insertNewObject(QStringLiteral("Port"));
            port->setStoredValue(QStringLiteral("number"), QList<int> { 22, 80, 443 }.at(i));
            ports << port;
        }
        for (int i = 0; i < rows.size(); ++i) {
            const Row &r = rows.at(i);
            ManagedObject *d = writer.insertNewObject(QStringLiteral("Device"));
            d->setStoredValue(QStringLiteral("name"), r.name.isValid() ? r.name : QStringLiteral("row %1").arg(i));
            d->setStoredValue(QStringLiteral("ip"), r.ip);
            d->setStoredValue(QStringLiteral("type"), r.type);
            d->setStoredValue(
                QStringLiteral("isFavorite"), r.isFavorite.isValid() ? QVariant(r.isFavorite.toBool()) : QVariant());
            d->setStoredValue(QStringLiteral("pingTime"), r.pingTime);
            d->setStoredValue(QStringLiteral("lastSeen"),
                r.lastSeen.isValid() ? QVariant(QDateTime::fromMSecsSinceEpoch(r.lastSeen.toLongLong())) : QVariant());
            if (r.scanId.isValid())
                d->setToOne(QStringLiteral("scan"), scans.at(r.scanId.toInt() % 3));
            d->addToMany(QStringLiteral("ports"), ports.at(i % 3));
        }
        QVERIFY(writer.save());
    }

    struct Case
    {
        QString text;
        int scanArgument = -1; // index of a scan of the reading context bound to %@
    };
    const QList<Case> cases = {
        { QStringLiteral("type == 4") },
        { QStringLiteral("isFavorite == YES AND pingTime > 1") },
        { QStringLiteral("NOT isFavorite == YES") },
        { QStringLiteral("name CONTAINS[c] 'apple' OR name BEGINSWITH 'row'") },
        { QStringLiteral("scan == nil") },
        { QStringLiteral("scan == %@"), 1 },
        { QStringLiteral("scan != %@"), 1 },
        { QStringLiteral("NOT scan == %@ AND type != nil"), 0 },
        { QStringLiteral("scan.type == 5") },
        { QStringLiteral("ANY ports.number == 80") },
        { QStringLiteral("ports.@count == 1 AND lastSeen >= %@") },
    };
    for (const Case &c : cases) {
        // A fresh context each time, so that the fetch goes through the store.
        ManagedObjectContext reader(&coordinator);
        QList<ManagedObject *> scans = reader.executeFetch(FetchRequest(QStringLiteral("Scan")));
        std::sort(scans.begin(), scans.end(), [](ManagedObject *a, ManagedObject *b) {
            return a->valueForKey(QStringLiteral("name")).toString()
                < b->valueForKey(QStringLiteral("name")).toString();
        });
        QVariantList args;
        if (c.scanArgument >= 0)
            args << kvc::objectValue(scans.at(c.scanArgument));
        else
            args << QDateTime::fromMSecsSinceEpoch(t0);
        const Predicate p = Predicate::parse(c.text, args);
        QVERIFY2(p.isValid(), qPrintable(c.text));

        FetchRequest request(QStringLiteral("Device"));
        request.filter = predicateFilter(p);
        StoreError error;
        const QList<ManagedObject *> fetched = reader.executeFetch(request, &error);
        QVERIFY2(!error, qPrintable(error.message));

        QList<ManagedObject *> expected;
        for (ManagedObject *o : reader.executeFetch(FetchRequest(QStringLiteral("Device"))))
            if (request.filter->matches(o))
                expected << o;
        QCOMPARE(namesOf(fetched), namesOf(expected));
        QVERIFY2(!expected.isEmpty() || c.text.startsWith(QLatin1String("ports")), qPrintable(c.text));
    }
}

QTEST_GUILESS_MAIN(tst_PredicateFilter)
#include "tst_PredicateFilter.moc"
