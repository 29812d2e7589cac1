#include "BinaryPropertyList.h"
#include "PlistText.h"
#include "refdata/PropertyListReader.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

class tst_PropertyListReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryValueType()
    {
        const auto value = PropertyListReader::read(plist(R"(<dict>
            <key>text</key><string>caf&#233; &amp; more</string>
            <key>integer</key><integer>548</integer>
            <key>negative</key><integer>-1</integer>
            <key>real</key><real>1.5</real>
            <key>yes</key><true/>
            <key>no</key><false/>
            <key>date</key><date>2001-01-01T00:01:00Z</date>
            <key>data</key><data>aGk=</data>
            <key>list</key><array><string>a</string><dict/></array>
            </dict>)"));
        QVERIFY(value);
        const QVariantMap map = value->toMap();
        QCOMPARE(map.value(QStringLiteral("text")), QVariant(QStringLiteral("café & more")));
        QCOMPARE(map.value(QStringLiteral("integer")), QVariant(qint64(548)));
        QCOMPARE(map.value(QStringLiteral("negative")), QVariant(qint64(-1)));
        QCOMPARE(map.value(QStringLiteral("real")), QVariant(1.5));
        QCOMPARE(map.value(QStringLiteral("yes")), QVariant(true));
        QCOMPARE(map.value(QStringLiteral("no")), QVariant(false));
        QCOMPARE(map.value(QStringLiteral("date")).toDateTime(),
            QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc()));
        QCOMPARE(map.value(QStringLiteral("data")), QVariant(QByteArray("hi")));
        QCOMPARE(map.value(QStringLiteral("list")), QVariant(QVariantList { QStringLiteral("a"), QVariantMap() }));
    }

    void readsBinaryPropertyLists()
    {
        // bplist00 of {"a": "b"}, as written by the platform's serializers.
        const QByteArray binary
            = QByteArray::fromHex("62706c6973743030d1010251615162080b0d00000000000001010000000000000003"
                                  "0000000000000000000000000000000f");
        const auto value = PropertyListReader::read(binary);
        QVERIFY(value);
        QCOMPARE(value->toMap(), (QVariantMap { { QStringLiteral("a"), QStringLiteral("b") } }));
    }

    // A key holding U+0000 (libplist aborts when it hands one out) refuses the list, at any
    // depth and in either string form; keysWithNul() places such keys in a root array's items.
    void keysWithNul_data()
    {
        QTest::addColumn<QVariant>("root");
        QTest::addColumn<QList<bool>>("inItem");
        const QChar nul(0);
        const auto dict = [](const QString &key, const QVariant &value) {
            return QVariant::fromValue(BinaryPropertyList::entries({}, { { key, value } }));
        };
        const QVariant plain = QVariantMap { { QStringLiteral("a"), 1 } };
        QTest::newRow("UTF-16 key of the root") << dict(QStringLiteral("\u00e9") + nul, 1) << QList<bool>();
        QTest::newRow("ASCII key in an item")
            << QVariant(QVariantList { plain, dict(QString(nul), 1) }) << QList<bool> { false, true };
        const QVariant deep
            = QVariantMap { { QStringLiteral("x"), QVariantList { dict(QStringLiteral("k\u00e9y") + nul, 1) } } };
        QTest::newRow("UTF-16 key deep in an item")
            << QVariant(QVariantList { QVariantList { plain, deep }, plain, QVariantMap() })
            << QList<bool> { true, false, false };
    }
    void keysWithNul()
    {
        QFETCH(QVariant, root);
        QFETCH(QList<bool>, inItem);
        const QByteArray bytes = BinaryPropertyList::write(root);
        const PropertyListReader::KeysWithNul found
            = PropertyListReader::keysWithNul(bytes.constData(), size_t(bytes.size()));
        QVERIFY(found.any);
        QCOMPARE(QList<bool>(found.inItem.cbegin(), found.inItem.cend()), inItem);
        QVERIFY(!PropertyListReader::read(bytes));
    }

    // U+0000 in a value, and empty and non-ASCII keys, are read as they are.
    void readsUnusualKeysAndValues()
    {
        const QString withNul = QStringLiteral("\u00e9") + QChar(0) + QStringLiteral("x");
        const QVariantMap map { { QString(), withNul },
            { QStringLiteral("\u65e5\u672c"), QChar(0) + QStringLiteral("\u65e5") },
            { QStringLiteral("list"), QVariantList { withNul } } };
        const QByteArray bytes = BinaryPropertyList::write(QVariantList { map });
        QVERIFY(!PropertyListReader::keysWithNul(bytes.constData(), size_t(bytes.size())).any);
        const std::optional<QVariant> value = PropertyListReader::read(bytes);
        QVERIFY(value);
        QCOMPARE(value->toList(), QVariantList { map });
    }

    void refusesOtherData()
    {
        QVERIFY(!PropertyListReader::read(QByteArray()));
        QVERIFY(!PropertyListReader::read("plain text"));
        QVERIFY(!PropertyListReader::read(plist("<dict><key>a</key>")));
    }

    void readDictionaryOfFiles()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        QCOMPARE(PropertyListReader::readDictionary(write(QStringLiteral("d.plist"), plist("<dict/>"))), QVariantMap());
        QVERIFY(!PropertyListReader::readDictionary(write(QStringLiteral("a.plist"), plist("<array/>"))));
        QVERIFY(!PropertyListReader::readDictionary(dir.filePath(QStringLiteral("missing.plist"))));
    }
};

QTEST_GUILESS_MAIN(tst_PropertyListReader)
#include "tst_PropertyListReader.moc"
