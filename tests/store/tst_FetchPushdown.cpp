// Limited, sorted fetches and counts that the store answers in SQL against the same
// requests answered by loading every row and sorting in memory.

#include "TestModel.h"
#include "model/predicate/PredicateFilter.h"

#include <QCollator>
#include <QLocale>
#include <QTest>
#include <cmath>
#include <random>

namespace {

// Hides the SQL of another filter (or of none): the fetch loads every row and decides,
// sorts and cuts in memory.
class InMemoryFilter : public ObjectFilter
{
public:
    explicit InMemoryFilter(std::shared_ptr<const ObjectFilter> inner)
        : m_inner(std::move(inner))
    {
    }
    bool matches(const ManagedObject *o) const override { return !m_inner || m_inner->matches(o); }

private:
    std::shared_ptr<const ObjectFilter> m_inner;
};

const qint64 t0 = 1700000000000LL;

// Sort descriptors written as "date-" (descending), "name+c" (ascending, case-insensitive),
// "name-l" (localized standard), comma-separated.
QList<SortDescriptor> parseSort(const QString &spec)
{
    QList<SortDescriptor> out;
    for (const QString &part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        SortDescriptor d;
        int sign = int(part.indexOf(QLatin1Char('+')));
        if (sign < 0)
            sign = int(part.indexOf(QLatin1Char('-')));
        d.keyPath = part.left(sign);
        d.ascending = part.at(sign) == QLatin1Char('+');
        const QString mode = part.mid(sign + 1);
        d.comparison = mode == QLatin1String("c") ? SortDescriptor::CaseInsensitive
            : mode == QLatin1String("l")          ? SortDescriptor::LocalizedStandard
                                                  : SortDescriptor::Default;
        out << d;
    }
    return out;
}

AttributeType typeOf(const ManagedObject *o, const QString &key)
{
    for (const AttributeDescription &a : o->entity().attributes)
        if (a.name == key)
            return a.type;
    return AttributeType::Binary;
}

// A value that sorts strictly after `v` for the key's type (nulls first, then values), or
// invalid when there is none.
QVariant larger(const QVariant &v, AttributeType type)
{
    if (v.isNull()) {
        switch (type) {
        case AttributeType::Integer:
            return qlonglong(0);
        case AttributeType::Double:
            return 0.0;
        case AttributeType::Boolean:
            return false;
        case AttributeType::Date:
            return QDateTime::fromMSecsSinceEpoch(0);
        case AttributeType::String:
            return QStringLiteral("");
        case AttributeType::Binary:
            return {};
        }
    }
    switch (type) {
    case AttributeType::Integer:
        return v.toLongLong() + 1000;
    case AttributeType::Double:
        return v.toDouble() + std::max(1.0, std::fabs(v.toDouble()));
    case AttributeType::Boolean:
        return v.toBool() ? QVariant() : QVariant(true);
    case AttributeType::Date:
        return v.toDateTime().addMSecs(1000);
    case AttributeType::String:
        return v.toString() + QLatin1Char('z'); // longer with the same start: later in every order
    case AttributeType::Binary:
        break;
    }
    return {};
}

// A value that sorts strictly before `v`, or invalid (v is null).
QVariant smaller(const QVariant &v, AttributeType type)
{
    if (v.isNull())
        return {};
    switch (type) {
    case AttributeType::Integer:
        return v.toLongLong() - 1000;
    case AttributeType::Double:
        return v.toDouble() - std::max(1.0, std::fabs(v.toDouble()));
    case AttributeType::Boolean:
        return v.toBool() ? QVariant(false) : QVariant(QMetaType(QMetaType::Bool));
    case AttributeType::Date:
        return v.toDateTime().addMSecs(-1000);
    case AttributeType::String: {
        QString s = v.toString();
        if (s.isEmpty())
            return QVariant(QMetaType(QMetaType::QString)); // null before the empty text
        s.chop(s.size() >= 2 && s.back().isLowSurrogate() ? 2 : 1); // a prefix: earlier in every order
        return s;
    }
    case AttributeType::Binary:
        break;
    }
    return {};
}

// Gives `target` the sort keys of `model`, then moves it ahead of (or behind) `model` on
// the first key where that is possible (ties otherwise, broken by row).
void placeNextTo(ManagedObject *target, const ManagedObject *model, const QList<SortDescriptor> &sort, bool ahead)
{
    for (const SortDescriptor &d : sort)
        target->setStoredValue(d.keyPath, model->primitiveValue(d.keyPath));
    for (const SortDescriptor &d : sort) {
        const QVariant v = model->primitiveValue(d.keyPath);
        const AttributeType type = typeOf(model, d.keyPath);
        const QVariant moved = d.ascending == ahead ? smaller(v, type) : larger(v, type);
        if (moved.isValid()) {
            target->setStoredValue(d.keyPath, moved.isNull() ? QVariant() : moved);
            return;
        }
    }
}

// Values the rows are made of: ties, nulls, case and accent variants, digit runs, texts
// beyond the BMP and after the surrogates, integers beyond 2^53.
const QList<QVariant> kNames { QStringLiteral("host 1"), QStringLiteral("Host 10"), QStringLiteral("host 9"),
    QStringLiteral("host 100"), QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("ALPHA"),
    QStringLiteral("älpha"), QStringLiteral("Zeta"), QStringLiteral("zeta"), QStringLiteral(""),
    QStringLiteral("\U0001F600 smile"), QStringLiteral("\uFFFD replacement"), QStringLiteral("\uE000 private"),
    QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10"), QVariant() };
const QList<QVariant> kCounts { QVariant(), qlonglong(0), qlonglong(1), qlonglong(2), qlonglong(3), qlonglong(-5),
    qlonglong(9007199254740992LL), qlonglong(9007199254740993LL) };
const QList<QVariant> kScores { QVariant(), -1.5, 0.0, -0.0, 2.5, 1e300, -1e300, 7.0 };
const QList<QVariant> kActive { QVariant(), true, false };
QList<QVariant> dates()
{
    QList<QVariant> out { QVariant() };
    for (int i = 0; i < 30; ++i)
        out << QDateTime::fromMSecsSinceEpoch(t0 + qint64(i) * 60000);
    return out;
}
// Owner attributes and the values they take.
const QList<QPair<QString, QList<QVariant>>> kOwnerValues { { QStringLiteral("name"), kNames },
    { QStringLiteral("ip"), kNames }, { QStringLiteral("count"), kCounts }, { QStringLiteral("score"), kScores },
    { QStringLiteral("active"), kActive }, { QStringLiteral("born"), dates() } };
const QList<QVariant> kTexts { QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("Up"), QVariant(),
    QStringLiteral("") };

struct Case
{
    QString entity;
    QString predicate; // its %@ is the first owner, or a date when it compares "date >"
    QString sort;
    int limit;
};

} // namespace

class tst_FetchPushdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameResultsAsInMemory_data();
    void sameResultsAsInMemory();
    void randomChangesSameResults_data();
    void randomChangesSameResults();
    void localizedOrderFollowsDefaultLocale();
    void collatedTextsOrderAsTheCollator();
    void limitOneMaterialisesFewObjects();
    void exactOnlyForObjectsOfTheFetchingContext();

private:
    // The request as given and its in-memory twin.
    FetchRequest request(const Case &c, ManagedObjectContext &context) const;
    static FetchRequest inMemory(const FetchRequest &r);
    // IDs of the stored objects matching a case, in order (a context of their own).
    QList<ObjectID> storedOrder(const Case &c);
    int registered(ManagedObjectContext &context, const QString &entity) const;
    // Fetches with and without the store's sorting in `context` and compares; also the
    // counts. `touched`: objects changed or deleted before.
    void compareFetches(ManagedObjectContext &context, const FetchRequest &r, int touched);
    void randomChange(ManagedObjectContext &context, const QString &entity, std::mt19937 &random);

    std::unique_ptr<StoreFixture> m_store;
    QList<ObjectID> m_owners, m_notes;
};

void tst_FetchPushdown::initTestCase()
{
    m_store = std::make_unique<StoreFixture>();
    ManagedObjectContext &c = *m_store->context;
    std::mt19937 random(7);
    auto pick = [&](const QList<QVariant> &pool) { return pool.at(int(random() % pool.size())); };
    QList<ManagedObject *> owners;
    for (int i = 0; i < 60; ++i) {
        ManagedObject *o = c.insertNewObject(QStringLiteral("Owner"));
        for (const auto &[key, pool] : kOwnerValues)
            o->setStoredValue(key, pick(pool));
        owners << o;
    }
    const QList<QVariant> noteDates = dates();
    for (int i = 0; i < 150; ++i) {
        ManagedObject *n = c.insertNewObject(QStringLiteral("Note"));
        n->setStoredValue(QStringLiteral("text"), pick(kTexts));
        // Few dates missing, so that ascending fetches are not all nulls.
        n->setStoredValue(QStringLiteral("date"), i % 40 == 3 ? QVariant() : noteDates.at(1 + int(random() % 30)));
        n->setToOne(QStringLiteral("owner"), i < 90 ? owners.at(0) : i < 130 ? owners.at(1) : nullptr);
    }
    QVERIFY(c.save());
    for (ManagedObject *o : std::as_const(owners))
        m_owners << o->objectID();
    const QList<ManagedObject *> notes = c.executeFetch(FetchRequest(QStringLiteral("Note")));
    for (ManagedObject *n : notes)
        m_notes << n->objectID();
    // Tests use contexts of their own.
    m_store->context = std::make_unique<ManagedObjectContext>(m_store->coordinator.get());
}

namespace {

const QList<Case> kCases {
    { QStringLiteral("Note"), QStringLiteral("owner == %@ AND date != nil"), QStringLiteral("date-"), 1 },
    { QStringLiteral("Note"), QStringLiteral("owner == %@"), QStringLiteral("date-"), 3 },
    { QStringLiteral("Note"), QStringLiteral("owner == %@"), QStringLiteral("date+"), 4 },
    { QStringLiteral("Note"), QString(), QStringLiteral("date-,text+"), 5 },
    { QStringLiteral("Note"), QString(), QString(), 7 },
    { QStringLiteral("Note"), QStringLiteral("text == \"up\" OR date > %@"), QStringLiteral("text+c,date+"), 5 },
    { QStringLiteral("Owner"), QStringLiteral("active == YES"), QStringLiteral("count-,name+"), 5 },
    { QStringLiteral("Owner"), QString(), QStringLiteral("score+"), 12 },
    { QStringLiteral("Owner"), QStringLiteral("count > 1000"), QStringLiteral("count-"), 3 },
    { QStringLiteral("Owner"), QString(), QStringLiteral("name+c"), 6 },
    { QStringLiteral("Owner"), QString(), QStringLiteral("name-l"), 6 },
    { QStringLiteral("Owner"), QString(), QStringLiteral("name-,ip-l"), 6 },
    { QStringLiteral("Owner"), QStringLiteral("count > 0"), QStringLiteral("born-,ip+l"), 4 },
    { QStringLiteral("Owner"), QStringLiteral("name != nil"), QStringLiteral("active-,born+,count+"), 8 },
};

QString caseName(const Case &c)
{
    return QStringLiteral("%1 [%2] by %3 limit %4")
        .arg(c.entity, c.predicate.isEmpty() ? QStringLiteral("all") : c.predicate, c.sort.isEmpty() ? "row" : c.sort)
        .arg(c.limit);
}

} // namespace

FetchRequest tst_FetchPushdown::request(const Case &c, ManagedObjectContext &context) const
{
    FetchRequest r(c.entity);
    if (!c.predicate.isEmpty()) {
        const QVariant argument = c.predicate.contains(QLatin1String("date > %@"))
            ? QVariant(QDateTime::fromMSecsSinceEpoch(t0 + 20 * 60000))
            : kvc::objectValue(context.existingObject(m_owners.at(0)));
        QString error;
        const Predicate p = Predicate::parse(c.predicate, { argument }, &error);
        if (!p.isValid())
            qWarning() << "predicate" << c.predicate << error;
        r.filter = predicateFilter(p);
    }
    r.sortDescriptors = parseSort(c.sort);
    r.fetchLimit = c.limit;
    return r;
}

FetchRequest tst_FetchPushdown::inMemory(const FetchRequest &r)
{
    FetchRequest out = r;
    out.filter = std::make_shared<InMemoryFilter>(r.filter);
    return out;
}

QList<ObjectID> tst_FetchPushdown::storedOrder(const Case &c)
{
    ManagedObjectContext scout(m_store->coordinator.get());
    FetchRequest all = inMemory(request(c, scout));
    all.fetchLimit = 0;
    QList<ObjectID> out;
    for (ManagedObject *o : scout.executeFetch(all))
        out << o->objectID();
    return out;
}

int tst_FetchPushdown::registered(ManagedObjectContext &context, const QString &entity) const
{
    int n = 0;
    for (const ObjectID &id : entity == QLatin1String("Note") ? m_notes : m_owners)
        n += context.registeredObject(id) ? 1 : 0;
    return n;
}

void tst_FetchPushdown::compareFetches(ManagedObjectContext &context, const FetchRequest &r, int touched)
{
    // Unsaved values of every registered object, to see that loading rows keeps them.
    QHash<ManagedObject *, QVariantList> before;
    for (const QList<ObjectID> *ids : { &m_notes, &m_owners })
        for (const ObjectID &id : *ids)
            if (ManagedObject *o = context.registeredObject(id)) {
                QVariantList values;
                for (const AttributeDescription &a : o->entity().attributes)
                    values << o->primitiveValue(a.name);
                before.insert(o, values);
            }

    const int registeredBefore = registered(context, r.entityName);
    StoreError error;
    const QList<ManagedObject *> pushed = context.executeFetch(r, &error);
    QVERIFY2(!error, qPrintable(error.message));
    // Rows loaded: at most the limit and one per object with pending changes.
    QVERIFY2(registered(context, r.entityName) - registeredBefore <= r.fetchLimit + touched,
        qPrintable(QStringLiteral("%1 new objects").arg(registered(context, r.entityName) - registeredBefore)));

    const QList<ManagedObject *> slow = context.executeFetch(inMemory(r), &error);
    QVERIFY2(!error, qPrintable(error.message));
    auto describe = [&r](const QList<ManagedObject *> &list) {
        QStringList out;
        for (ManagedObject *o : list) {
            QStringList keys { QString::number(o->objectID().row) };
            for (const SortDescriptor &d : r.sortDescriptors)
                keys << o->primitiveValue(d.keyPath).toString();
            out << keys.join(QLatin1Char('/'));
        }
        return out.join(QLatin1String(" | "));
    };
    QVERIFY2(pushed == slow, qPrintable(QStringLiteral("pushed %1\nmemory %2").arg(describe(pushed), describe(slow))));

    FetchRequest unlimited = r;
    unlimited.fetchLimit = 0;
    const int all = int(context.executeFetch(inMemory(unlimited)).size());
    QCOMPARE(context.countForFetch(unlimited, &error), all);
    QVERIFY(!error);
    QCOMPARE(context.countForFetch(r), std::min(all, r.fetchLimit));
    QCOMPARE(context.countForFetch(inMemory(unlimited)), all);

    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVariantList values;
        for (const AttributeDescription &a : it.key()->entity().attributes)
            values << it.key()->primitiveValue(a.name);
        QCOMPARE(values, it.value());
    }
}

void tst_FetchPushdown::sameResultsAsInMemory_data()
{
    QTest::addColumn<int>("caseIndex");
    QTest::addColumn<QString>("change");
    const QStringList changes { QStringLiteral("none"), QStringLiteral("insert into top"),
        QStringLiteral("move into top"), QStringLiteral("move out of top"), QStringLiteral("delete top"),
        QStringLiteral("filter drops top") };
    for (int i = 0; i < kCases.size(); ++i)
        for (const QString &change : changes)
            QTest::newRow(qPrintable(caseName(kCases.at(i)) + QLatin1String(": ") + change)) << i << change;
}

void tst_FetchPushdown::sameResultsAsInMemory()
{
    QFETCH(int, caseIndex);
    QFETCH(QString, change);
    const Case &c = kCases.at(caseIndex);
    ManagedObjectContext context(m_store->coordinator.get());
    const FetchRequest r = request(c, context);
    const QList<ObjectID> order = storedOrder(c);
    QVERIFY(order.size() > c.limit + 2);
    ManagedObject *top = context.existingObject(order.first());
    ManagedObject *last = context.existingObject(order.last());
    QVERIFY(top && last);

    ManagedObject *subject = nullptr;
    bool expectInTop = false;
    int touched = 0;
    if (r.sortDescriptors.isEmpty() && change.startsWith(QLatin1String("move")))
        QSKIP("Row order cannot change");
    if (change == QLatin1String("insert into top")) {
        // A copy of the best object, then ahead of it.
        subject = context.insertNewObject(c.entity);
        for (const AttributeDescription &a : top->entity().attributes)
            subject->setStoredValue(a.name, top->primitiveValue(a.name));
        if (c.entity == QLatin1String("Note"))
            subject->setToOne(QStringLiteral("owner"), top->toOne(QStringLiteral("owner")));
        placeNextTo(subject, top, r.sortDescriptors, true);
        expectInTop = !r.sortDescriptors.isEmpty(); // a new row comes last by row
    } else if (change == QLatin1String("move into top")) {
        subject = last;
        placeNextTo(subject, top, r.sortDescriptors, true);
        expectInTop = true;
        touched = 1;
    } else if (change == QLatin1String("move out of top")) {
        subject = top;
        placeNextTo(subject, last, r.sortDescriptors, false);
        touched = 1;
    } else if (change == QLatin1String("delete top")) {
        subject = top;
        context.deleteObject(top);
        context.deleteObject(context.existingObject(order.at(1)));
        touched = 2;
    } else if (change == QLatin1String("filter drops top")) {
        if (!r.filter)
            QSKIP("No filter");
        subject = top;
        if (c.entity == QLatin1String("Note")) {
            subject->setToOne(QStringLiteral("owner"), context.existingObject(m_owners.at(1)));
            subject->setStoredValue(QStringLiteral("text"), QStringLiteral("other"));
            subject->setStoredValue(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(t0 - 1));
        } else {
            subject->setStoredValue(QStringLiteral("active"), false);
            subject->setStoredValue(QStringLiteral("count"), -1);
            subject->setStoredValue(QStringLiteral("name"), QVariant());
        }
        touched = 1;
    }
    compareFetches(context, r, touched);
    if (subject) {
        const QList<ManagedObject *> result = context.executeFetch(r);
        QCOMPARE(result.contains(subject), expectInTop);
    }
}

void tst_FetchPushdown::randomChange(ManagedObjectContext &context, const QString &entity, std::mt19937 &random)
{
    const QList<ObjectID> &ids = entity == QLatin1String("Note") ? m_notes : m_owners;
    ManagedObject *o = context.existingObject(ids.at(int(random() % ids.size())));
    auto pick = [&](const QList<QVariant> &pool) { return pool.at(int(random() % pool.size())); };
    const int what = int(random() % 5);
    if (!o || what == 0) {
        ManagedObject *n = context.insertNewObject(entity);
        if (o)
            for (const AttributeDescription &a : o->entity().attributes)
                n->setStoredValue(a.name, o->primitiveValue(a.name));
        o = n;
    } else if (what == 1) {
        context.deleteObject(o);
        return;
    }
    if (entity == QLatin1String("Note")) {
        switch (random() % 3) {
        case 0:
            o->setStoredValue(QStringLiteral("date"), pick(dates()));
            break;
        case 1:
            o->setStoredValue(QStringLiteral("text"), pick(kTexts));
            break;
        default:
            o->setToOne(QStringLiteral("owner"), context.existingObject(m_owners.at(int(random() % 3))));
            break;
        }
    } else {
        const auto &[key, pool] = kOwnerValues.at(int(random() % kOwnerValues.size()));
        o->setStoredValue(key, pick(pool));
    }
}

void tst_FetchPushdown::randomChangesSameResults_data()
{
    QTest::addColumn<int>("caseIndex");
    for (int i = 0; i < kCases.size(); ++i)
        QTest::newRow(qPrintable(caseName(kCases.at(i)))) << i;
}

void tst_FetchPushdown::randomChangesSameResults()
{
    QFETCH(int, caseIndex);
    const Case &c = kCases.at(caseIndex);
    for (unsigned seed = 1; seed <= 25; ++seed) {
        std::mt19937 random(seed * 7919 + unsigned(caseIndex));
        ManagedObjectContext context(m_store->coordinator.get());
        const FetchRequest r = request(c, context);
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            randomChange(context, c.entity, random);
        // Relationship changes register the other side too; count every touched object.
        int touched = 0;
        for (ManagedObject *o : context.updatedObjects() + context.deletedObjects())
            touched += o->entity().name == c.entity ? 1 : 0;
        compareFetches(context, r, touched);
        if (QTest::currentTestFailed()) {
            qWarning() << "seed" << seed;
            return;
        }
    }
}

void tst_FetchPushdown::localizedOrderFollowsDefaultLocale()
{
    const QLocale saved;
    for (const QLocale &locale : { QLocale(QLocale::C), QLocale(QLocale::Swedish, QLocale::Sweden),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates) }) {
        QLocale::setDefault(locale);
        ManagedObjectContext context(m_store->coordinator.get());
        for (const QString &sort : { QStringLiteral("name+l"), QStringLiteral("ip-l,name+c") }) {
            FetchRequest r(QStringLiteral("Owner"));
            r.sortDescriptors = parseSort(sort);
            r.fetchLimit = 20;
            compareFetches(context, r, 0);
        }
    }
    QLocale::setDefault(saved);
}

// Addresses compare without the collator: every pair of texts, of that kind or not, in the
// collator's order, in several locales.
void tst_FetchPushdown::collatedTextsOrderAsTheCollator()
{
    QStringList texts { QString(), QStringLiteral("0"), QStringLiteral("0.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.010"), QStringLiteral("10.0.0.01"),
        QStringLiteral("10.0.0.00"), QStringLiteral("10.0.0"), QStringLiteral("10.0.0."), QStringLiteral(".10.0.0.1"),
        QStringLiteral("10..0.1"), QStringLiteral("10.0.0.1 "), QStringLiteral(" 10.0.0.1"), QStringLiteral("10.0.0.1.5"),
        QStringLiteral("999.1.1.1"), QStringLiteral("255.255.255.255"), QStringLiteral("1234567890123456789.1"),
        QStringLiteral("123456789012345678.1"), QStringLiteral("123456789012345678.2"), QStringLiteral("10,0,0,1"),
        QStringLiteral("10-0-0-1"), QStringLiteral("fe80::1"), QStringLiteral("FE80::1"), QStringLiteral("fe80::a"),
        QStringLiteral("2001:db8::1"), QStringLiteral("::1"), QStringLiteral("::ffff:10.0.0.1"),
        QStringLiteral("host.lan"), QStringLiteral("Host"), QStringLiteral("a10.0.0.1"), QStringLiteral("10.0.0.1a"),
        QStringLiteral("١٠.٠.٠.١"), QStringLiteral("１０.０.０.１"), QStringLiteral("-1.0.0.1") };
    std::mt19937 random(41);
    for (int i = 0; i < 150; ++i) {
        QStringList parts;
        const int count = 1 + int(random() % 5);
        for (int p = 0; p < count; ++p)
            parts << QString::number(random() % 4 == 0 ? random() % 10 : random() % 300);
        texts << parts.join(QLatin1Char('.'));
    }
    const QLocale saved;
    for (const QLocale &locale : { QLocale(QLocale::C), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Swedish, QLocale::Sweden),
             QLocale(QLocale::Thai, QLocale::Thailand), QLocale(QLocale::Arabic, QLocale::Egypt) }) {
        QLocale::setDefault(locale);
        const SortDescriptor localized { QStringLiteral("ip"), true, SortDescriptor::LocalizedStandard };
        QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<CollatedText> keys;
        for (const QString &text : std::as_const(texts))
            keys.emplace_back(text);
        const auto sign = [](int c) { return (c > 0) - (c < 0); };
        for (qsizetype a = 0; a < texts.size(); ++a)
            for (qsizetype b = 0; b < texts.size(); ++b) {
                const int expected = sign(collator.compare(texts.at(a), texts.at(b)));
                if (sign(keys[size_t(a)].compare(keys[size_t(b)])) != expected
                    || sign(compareForSort(localized, texts.at(a), texts.at(b), &keys[size_t(a)], &keys[size_t(b)]))
                        != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: \"%2\" against \"%3\" should give %4")
                                         .arg(locale.name(), texts.at(a), texts.at(b))
                                         .arg(expected)));
            }
    }
    QLocale::setDefault(saved);
}

void tst_FetchPushdown::limitOneMaterialisesFewObjects()
{
    StoreFixture f;
    ManagedObject *host = f.context->insertNewObject(QStringLiteral("Owner"));
    ManagedObject *other = f.context->insertNewObject(QStringLiteral("Owner"));
    QList<ObjectID> ids;
    for (int i = 0; i < 5000; ++i) {
        ManagedObject *n = f.context->insertNewObject(QStringLiteral("Note"));
        n->setStoredValue(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(t0 + qint64(i * 7919 % 5000) * 1000));
        n->setToOne(QStringLiteral("owner"), i % 10 == 0 ? other : host);
        ids << n->objectID();
    }
    QVERIFY(f.context->save());
    const ObjectID hostId = host->objectID();

    ManagedObjectContext context(f.coordinator.get());
    auto loaded = [&] {
        int n = 0;
        for (const ObjectID &id : std::as_const(ids))
            n += context.registeredObject(id) ? 1 : 0;
        return n;
    };
    FetchRequest newest(QStringLiteral("Note"));
    newest.filter = predicateFilter(
        Predicate::parse(QStringLiteral("owner == %@"), { kvc::objectValue(context.existingObject(hostId)) }));
    newest.sortDescriptors = { { QStringLiteral("date"), false } };
    newest.fetchLimit = 1;
    const QList<ManagedObject *> found = context.executeFetch(newest);
    QCOMPARE(found.size(), 1);
    QCOMPARE(loaded(), 1);
    // The newest of the host's notes: i * 7919 % 5000 is largest (4999) at i = 1721 (not a multiple of 10).
    QCOMPARE(
        found.first()->primitiveValue(QStringLiteral("date")).toDateTime().toMSecsSinceEpoch(), t0 + 4999LL * 1000);

    FetchRequest all = newest;
    all.fetchLimit = 0;
    QCOMPARE(context.countForFetch(all), 4500);
    QCOMPARE(loaded(), 1);

    // An unsaved newer note of the host wins without more rows loaded than the limit.
    ManagedObject *fresh = context.insertNewObject(QStringLiteral("Note"));
    fresh->setStoredValue(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(t0 + 6000LL * 1000));
    fresh->setToOne(QStringLiteral("owner"), context.existingObject(hostId));
    QCOMPARE(context.executeFetch(newest), QList<ManagedObject *> { fresh });
    QCOMPARE(context.countForFetch(all), 4501);
    QCOMPARE(loaded(), 1);
}

void tst_FetchPushdown::exactOnlyForObjectsOfTheFetchingContext()
{
    ManagedObjectContext context(m_store->coordinator.get());
    ManagedObjectContext other(m_store->coordinator.get());
    const Predicate own = Predicate::parse(QStringLiteral("owner == %@ OR date > %@"),
        { kvc::objectValue(context.existingObject(m_owners.at(1))), QDateTime::fromMSecsSinceEpoch(t0 + 25 * 60000) });
    const Predicate foreign = Predicate::parse(QStringLiteral("owner == %@ OR date > %@"),
        { kvc::objectValue(other.existingObject(m_owners.at(1))), QDateTime::fromMSecsSinceEpoch(t0 + 25 * 60000) });
    // The foreign object matches nothing here (its notes come first ascending): the
    // in-memory path and the store agree.
    for (const Predicate &p : { own, foreign }) {
        FetchRequest r(QStringLiteral("Note"));
        r.filter = predicateFilter(p);
        r.sortDescriptors = parseSort(QStringLiteral("date+"));
        r.fetchLimit = 5;
        compareFetches(context, r, 0);
    }
    const EntityDescription noteEntity = *testModel().entity(QStringLiteral("Note"));
    QVERIFY(PredicateFilter(own).toSqlForFetch(noteEntity, &context)->exact);
    QVERIFY(!PredicateFilter(own).toSqlForFetch(noteEntity, &other)->exact);
    QVERIFY(!PredicateFilter(own).toSql(noteEntity)->exact);
}

QTEST_GUILESS_MAIN(tst_FetchPushdown)
#include "tst_FetchPushdown.moc"
