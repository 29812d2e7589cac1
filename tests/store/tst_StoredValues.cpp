#include "Waits.h"
#include "model/store/StoredValues.h"

#include <QRandomGenerator>
#include <QtTest>

// The compact value storage against a plain vector of variants doing the same writes.
class tst_StoredValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsAPlainVector_data();
    void followsAPlainVector();
    void copiesKeepTheirState();
};

namespace {

QVariant someValue(QRandomGenerator &random)
{
    switch (random.bounded(6)) {
    case 0:
        return {}; // no value: removes one
    case 1:
        return QVariant(qlonglong(random.bounded(1000)));
    case 2:
        return QVariant(random.generateDouble());
    case 3:
        return QVariant(QStringLiteral("text %1").arg(random.bounded(1000)));
    case 4:
        return QVariant(QMetaType::fromType<QString>()); // a null value of a type is kept
    default:
        return QVariant(random.bounded(2) == 1);
    }
}

bool same(const StoredValues &values, const QVector<QVariant> &expected)
{
    if (values.size() != expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        const QVariant &v = values.at(i);
        if (v.isValid() != expected.at(i).isValid() || v.metaType() != expected.at(i).metaType()
            || v != expected.at(i))
            return false;
    }
    return true;
}

} // namespace

void tst_StoredValues::followsAPlainVector_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("few") << 7;
    QTest::newRow("one word") << 64;
    QTest::newRow("just over a word") << 65;
    QTest::newRow("three words") << 130;
}

void tst_StoredValues::followsAPlainVector()
{
    QFETCH(int, size);
    QRandomGenerator random { quint32(size) };
    QVector<QVariant> initial(size);
    for (int i = 0; i < size; ++i)
        initial[i] = random.bounded(3) == 0 ? someValue(random) : QVariant();
    QVector<QVariant> expected = initial;
    StoredValues values(size, QVector<QVariant>(initial).data());
    QVERIFY(same(values, expected));
    for (int step = 0; step < 2000; ++step) {
        const int i = int(random.bounded(size));
        if (random.bounded(4) == 0) {
            // A value of the same storage, which the write may move.
            const int j = int(random.bounded(size));
            expected[i] = expected.at(j);
            values.set(i, values.at(j));
        } else {
            const QVariant v = someValue(random);
            expected[i] = v;
            values.set(i, v);
        }
        if (!same(values, expected))
            QFAIL(qPrintable(QStringLiteral("differs after step %1 (attribute %2)").arg(step).arg(i)));
    }
    // Emptied one by one, then filled in again.
    for (int i = size - 1; i >= 0; --i) {
        values.set(i, QVariant());
        expected[i] = QVariant();
    }
    QVERIFY(same(values, expected));
    for (int i = 0; i < size; ++i) {
        values.set(i, QVariant(i));
        expected[i] = QVariant(i);
    }
    QVERIFY(same(values, expected));
}

void tst_StoredValues::copiesKeepTheirState()
{
    QVector<QVariant> row { QVariant(QStringLiteral("10.0.0.1")), QVariant(), QVariant(qlonglong(22)), QVariant() };
    const QVector<QVariant> fetched = row;
    StoredValues current(int(row.size()), row.data());
    const StoredValues committed = current;
    QVERIFY(current.sharesWith(committed));

    // Each kind of write leaves the copy as it was: a change, a new value, a removal.
    StoredValues changed = current, added = current, removed = current;
    changed.set(0, QStringLiteral("10.0.0.2"));
    added.set(1, QStringLiteral("host"));
    removed.set(2, QVariant());
    for (const StoredValues *written : { &changed, &added, &removed })
        QVERIFY(!written->sharesWith(committed));
    QVERIFY(same(committed, fetched));
    QVERIFY(same(current, fetched));
    QCOMPARE(changed.at(0), QVariant(QStringLiteral("10.0.0.2")));
    QCOMPARE(added.at(1), QVariant(QStringLiteral("host")));
    QVERIFY(!removed.at(2).isValid());

    // A copy taken by another thread reads its state while this one writes.
    StoredValues taken = current;
    QThread *reader = QThread::create([&taken, &fetched] {
        for (int n = 0; n < 2000; ++n)
            if (!same(taken, fetched))
                qFatal("the copy changed");
    });
    reader->start();
    for (int n = 0; n < 2000; ++n)
        current.set(1 + n % 3, n % 2 ? QVariant(n) : QVariant());
    QVERIFY(reader->wait(hx::test::waitMs(60000)));
    delete reader;
    QVERIFY(same(taken, fetched));

    StoredValues moved = std::move(current);
    QCOMPARE(moved.size(), 4);
    moved = committed;
    QVERIFY(moved.sharesWith(committed));
}

QTEST_GUILESS_MAIN(tst_StoredValues)
#include "tst_StoredValues.moc"
