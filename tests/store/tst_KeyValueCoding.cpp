#include "TestModel.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QtTest>

class tst_KeyValueCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void records();
    void compareValues_data();
    void compareValues();
    void entitiesAndKeyPaths();
    void collectionOperatorsOnToMany();
};

void tst_KeyValueCoding::records()
{
    const QVariantMap target { { QStringLiteral("ipAddress"), QStringLiteral("10.0.0.1") },
        { QStringLiteral("scanIdentifier"), QStringLiteral("A") } };
    QCOMPARE(kvc::valueForKey(target, QStringLiteral("ipAddress")).toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(kvc::valueForKeyPath(QVariantMap { { QStringLiteral("t"), target } }, QStringLiteral("t.scanIdentifier"))
                 .toString(),
        QStringLiteral("A"));
    const QVariantList list { QVariantMap { { QStringLiteral("n"), 3 } }, QVariantMap { { QStringLiteral("n"), 9 } },
        QVariantMap { { QStringLiteral("n"), QVariant() } } };
    QCOMPARE(kvc::valueForKeyPath(list, QStringLiteral("@count")), QVariant(qlonglong(3)));
    QCOMPARE(kvc::valueForKeyPath(list, QStringLiteral("@max.n")), QVariant(9));
    QCOMPARE(kvc::valueForKeyPath(list, QStringLiteral("@min.n")), QVariant(3));
    QCOMPARE(kvc::valueForKeyPath(list, QStringLiteral("@avg.n")).toDouble(), 6.0); // nulls left out
    QCOMPARE(kvc::valueForKeyPath(list, QStringLiteral("@sum.n")).toDouble(), 12.0);
    QCOMPARE(kvc::valueForKey(list, QStringLiteral("n")).toList().size(), 3);
    QVERIFY(!kvc::valueForKeyPath(QVariantList(), QStringLiteral("@avg.n")).isValid());
    QCOMPARE(kvc::valueForKeyPath(QStringLiteral("x"), QStringLiteral("SELF")).toString(), QStringLiteral("x"));
}

void tst_KeyValueCoding::compareValues_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("null first") << QVariant() << QVariant(1) << -1;
    QTest::newRow("both null") << QVariant() << QVariant() << 0;
    QTest::newRow("numbers across types") << QVariant(2) << QVariant(10.5) << -1;
    QTest::newRow("bool as number") << QVariant(true) << QVariant(0) << 1;
    QTest::newRow("strings by code point") << QVariant(QStringLiteral("B")) << QVariant(QStringLiteral("a")) << -1;
    QTest::newRow("dates") << QVariant(QDateTime::fromMSecsSinceEpoch(2000))
                           << QVariant(QDateTime::fromMSecsSinceEpoch(1000)) << 1;
}

void tst_KeyValueCoding::compareValues()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(int, expected);
    const int c = kvc::compareValues(a, b);
    QCOMPARE(c < 0 ? -1 : (c > 0 ? 1 : 0), expected);
}

void tst_KeyValueCoding::entitiesAndKeyPaths()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("lab"));
    auto *item = f.context->insert<Item>();
    item->setToOne(QStringLiteral("owner"), owner);

    // Stored, derived and relationship keys.
    QVERIFY(owner->hasKey(QStringLiteral("name")) && owner->hasKey(QStringLiteral("displayName"))
        && owner->hasKey(QStringLiteral("items")) && !owner->hasKey(QStringLiteral("nope")));
    QVERIFY(!owner->valueForKey(QStringLiteral("nope")).isValid());
    QCOMPARE(item->value(QStringLiteral("owner.displayName")).toString(), QStringLiteral("LAB"));
    QCOMPARE(item->value(QStringLiteral("owner.items.@count")), QVariant(qlonglong(1)));
    QCOMPARE(kvc::objectFrom(item->valueForKey(QStringLiteral("owner"))), owner);
    QVERIFY(!item->value(QStringLiteral("owner.profile.bio")).isValid()); // no profile: no value
    QVERIFY(kvc::isKnownKey(kvc::objectValue(owner), QStringLiteral("summary")));
    QVERIFY(!kvc::isKnownKey(kvc::objectValue(owner), QStringLiteral("password")));
    // Writing through key-value coding: attributes and to-one relationships.
    auto *other = f.context->insert<Owner>();
    QVERIFY(item->setValueForKey(QStringLiteral("owner"), kvc::objectValue(other)));
    QCOMPARE(item->toOne(QStringLiteral("owner")), other);
    QVERIFY(item->setValueForKey(QStringLiteral("owner"), QVariant()));
    QVERIFY(!item->toOne(QStringLiteral("owner")));
    QVERIFY(!item->setValueForKey(QStringLiteral("tags"), QVariantList())); // to-many: not settable by value
    QVERIFY(item->setValueForKey(QStringLiteral("price"), QStringLiteral("2.5")));
    QCOMPARE(item->valueForKey(QStringLiteral("price")), QVariant(2.5));
}

void tst_KeyValueCoding::collectionOperatorsOnToMany()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    const QList<double> prices { 4.0, 1.5, 10.0 };
    for (double p : prices) {
        auto *item = f.context->insert<Item>();
        item->setStoredValue(QStringLiteral("price"), p);
        item->setStoredValue(QStringLiteral("title"), QStringLiteral("t%1").arg(p));
        item->setToOne(QStringLiteral("owner"), owner);
    }
    f.context->insert<Item>()->setToOne(QStringLiteral("owner"), owner); // no price
    QVERIFY(f.context->save());
    auto [c2, ctx] = f.reopen();
    ManagedObject *o = ctx->existingObject(owner->objectID());
    QCOMPARE(o->value(QStringLiteral("items.@count")), QVariant(qlonglong(4)));
    QCOMPARE(o->value(QStringLiteral("items.@min.price")), QVariant(1.5));
    QCOMPARE(o->value(QStringLiteral("items.@max.price")), QVariant(10.0));
    QCOMPARE(o->value(QStringLiteral("items.@avg.price")).toDouble(), 15.5 / 3);
    QCOMPARE(o->value(QStringLiteral("items.@max.title")).toString(), QStringLiteral("t4"));
    QCOMPARE(o->value(QStringLiteral("items.price")).toList().size(), 4);
    // Relationship values are object values that resolve further.
    const QVariantList items = o->valueForKey(QStringLiteral("items")).toList();
    QCOMPARE(items.size(), 4);
    QCOMPARE(kvc::valueForKeyPath(items.first(), QStringLiteral("owner.items.@count")), QVariant(qlonglong(4)));
}

QTEST_GUILESS_MAIN(tst_KeyValueCoding)
#include "tst_KeyValueCoding.moc"
