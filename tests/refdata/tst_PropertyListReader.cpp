#include "BinaryPropertyList.h"
#include "HostileBackups.h"
#include "PlistText.h"
#include "refdata/PropertyListReader.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <plist/plist.h>
#include <sys/resource.h>

namespace {

// How deep arrays and dictionaries nest in a tree libplist built, its root's included.
int builtNesting(plist_t node)
{
    int below = 0;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            below = std::max(below, builtNesting(plist_array_get_item(node, i)));
    } else if (type == PLIST_DICT) {
        PropertyListReader::forEachEntry(
            node, [&](const char *, void *value) { below = std::max(below, builtNesting(value)); });
    } else {
        return 0;
    }
    return below + 1;
}

// The process's peak resident size so far.
long peakKilobytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The nesting libplist builds of the bytes (when it builds them) is `nesting`, and the shape
// measured on them says so.
void nestsAsLibplistBuildsIt(const QByteArray &bytes, int nesting, bool built)
{
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    QCOMPARE(root != nullptr, built);
    if (root) {
        QCOMPARE(builtNesting(root), nesting);
        plist_free(root);
    }
    QCOMPARE(PropertyListReader::shape(bytes.constData(), size_t(bytes.size()), nesting, 1 << 20),
        PropertyListReader::Shape::Within);
    QCOMPARE(PropertyListReader::shape(bytes.constData(), size_t(bytes.size()), nesting - 1, 1 << 20),
        PropertyListReader::Shape::TooDeep);
}

PropertyListReader::Shape shapeOf(const QByteArray &bytes, int maxNesting, quint64 maxValues = 1 << 20)
{
    return PropertyListReader::shape(bytes.constData(), size_t(bytes.size()), maxNesting, maxValues);
}

} // namespace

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
        // Past the limits, before a tree is built: 600 MB of copies of one text.
        QVERIFY(!PropertyListReader::read(HostileBackups::sharedText(1 << 20, 600)));
    }

    // The nesting measured on the bytes is the one libplist builds, whatever an XML list holds
    // between its tags; a list libplist gives up on partway counts the nesting it reached.
    void shapeOfXml_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("nesting");
        QTest::addColumn<bool>("built");
        const auto row = [](const char *name, const QByteArray &bytes, int nesting, bool built = true) {
            QTest::newRow(name) << bytes << nesting << built;
        };
        row("flat", plist("<array><string>a</string><dict/><array/><array /></array>"), 2);
        row("nested", plist("<dict><key>a</key><array><dict><key>b</key><array/></dict></array></dict>"), 4);
        row("closing tags in a comment", plist("<array><array><!-- </array></array> --><array/></array></array>"), 3);
        row("closing tags in CDATA",
            plist("<array><array><string><![CDATA[</array></array>]]></string><array></array></array></array>"), 3);
        row("closing tags in an attribute", plist("<array><array a=\"</array></array>\"><array/></array></array>"), 3);
        row("end of an instruction in quotes",
            plist("<array><array><?x \"?></array></array>\" ?><array/></array></array>"), 3);
        row("end of a document type in quotes",
            plist("<array><array><!DOCTYPE x [ \"]></array></array>\" ]><array/></array></array>"), 3);
        row("document type without a subset",
            plist("<array><array><!DOCTYPE x \"></array></array>\" ><array/></array></array>"), 3);
        // A tag's name ends at any white space, as libplist reads it.
        row("names ended by a newline", plist("<array\n><dict\n><key>a</key><array\n/></dict\n></array\n>"), 3);
        row("names ended by a tab", plist("<array\t><dict\t><key>a</key><array\t/></dict\t></array\t>"), 3);
        row("names ended by a return", plist("<array\r><dict\r><key>a</key><array\r/></dict\r></array\r>"), 3);
        row("names ended by a space", plist("<array ><dict ><key>a</key><array /></dict ></array >"), 3);
        row("cut short", "<plist><array><dict><key>a</key><array><string>abc", 3, false);
        row("never closed", "<plist>" + QByteArray("<array>").repeated(40), 40, false);
    }
    void shapeOfXml()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, nesting);
        QFETCH(bool, built);
        nestsAsLibplistBuildsIt(bytes, nesting, built);
    }

    // Binary objects are followed as libplist follows them: an object referenced twice is made
    // twice, and counts twice in the values and the nesting.
    void shapeOfBinary()
    {
        using Shape = PropertyListReader::Shape;
        // A chain: each array holds the next one; the string at its end.
        const auto chain = [](quint32 length) {
            QList<QList<quint32>> arrays;
            for (quint32 i = 0; i < length; ++i)
                arrays << QList<quint32> { i + 1 };
            return BinaryPropertyList::arrays(arrays);
        };
        QCOMPARE(shapeOf(chain(30), 30), Shape::Within);
        QCOMPARE(shapeOf(chain(30), 29), Shape::TooDeep);
        QCOMPARE(shapeOf(chain(100000), 256), Shape::TooDeep);
        // Each level refers to the next twice: 2^(levels + 1) - 1 values from a few hundred bytes.
        const auto doubling = [](quint32 levels) {
            QList<QList<quint32>> arrays;
            for (quint32 i = 0; i < levels; ++i)
                arrays << QList<quint32> { i + 1, i + 1 };
            return BinaryPropertyList::arrays(arrays);
        };
        QCOMPARE(shapeOf(doubling(40), 256, 1 << 20), Shape::TooManyValues);
        QCOMPARE(shapeOf(doubling(10), 256, 2047), Shape::Within);
        QCOMPARE(shapeOf(doubling(10), 256, 2046), Shape::TooManyValues);
        // A shared array walked first near the root, then met again deeper down.
        const QByteArray shared = BinaryPropertyList::arrays({ { 2, 1 }, { 2 }, { 3 }, {} });
        QCOMPARE(shapeOf(shared, 4), Shape::Within);
        QCOMPARE(shapeOf(shared, 3), Shape::TooDeep);
        // What libplist refuses outright is not followed: a cycle, an object that is not there.
        QCOMPARE(shapeOf(BinaryPropertyList::arrays({ { 1 }, { 0 } }), 2), Shape::Within);
        QCOMPARE(shapeOf(BinaryPropertyList::arrays({ { 1, 7 }, {} }), 2), Shape::Within);
        for (const QByteArray &refused :
            { BinaryPropertyList::arrays({ { 1 }, { 0 } }), BinaryPropertyList::arrays({ { 1, 7 }, {} }) }) {
            plist_t root = nullptr;
            plist_from_memory(refused.constData(), uint32_t(refused.size()), &root);
            QVERIFY(!root);
        }
        // The test's files are read by libplist as the counts say.
        plist_t root = nullptr;
        const QByteArray small = chain(30);
        plist_from_memory(small.constData(), uint32_t(small.size()), &root);
        QVERIFY(root);
        QCOMPARE(builtNesting(root), 30);
        plist_free(root);
    }

    // Every container kind of a binary list nests as libplist builds it: arrays, sets (which
    // it builds as arrays) and either in the other.
    void shapeOfBinaryContainers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("nesting");
        QList<QList<quint32>> chain;
        for (quint32 i = 0; i < 6; ++i)
            chain << QList<quint32> { i + 1 };
        QTest::newRow("arrays") << BinaryPropertyList::arrays(chain) << 6;
        QTest::newRow("sets") << BinaryPropertyList::arrays(chain, QList<bool>(6, true)) << 6;
        QTest::newRow("sets in arrays") << BinaryPropertyList::arrays(chain, { false, true, false, true, false, true })
                                        << 6;
        QTest::newRow("a set shared across levels")
            << BinaryPropertyList::arrays({ { 2, 1 }, { 2 }, { 3 }, {} }, { false, true, true, true }) << 4;
    }
    void shapeOfBinaryContainers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, nesting);
        nestsAsLibplistBuildsIt(bytes, nesting, true);
    }

    // The values and the text counted are what libplist makes: every reference makes its
    // object again, a key included, and a string's text with it.
    void valuesAndTextOfBinary()
    {
        using Shape = PropertyListReader::Shape;
        // One scan record {name: "Sound", type: 5} (five values), then copies of an empty
        // dictionary, after the root.
        const QByteArray copies = HostileBackups::manyReferences(1000, HostileBackups::Shared::EmptyDictionary);
        QCOMPARE(PropertyListReader::shape(copies.constData(), size_t(copies.size()), 256, 1006), Shape::Within);
        QCOMPARE(PropertyListReader::shape(copies.constData(), size_t(copies.size()), 256, 1005), Shape::TooManyValues);
        plist_t root = nullptr;
        plist_from_memory(copies.constData(), uint32_t(copies.size()), &root);
        QVERIFY(root);
        QCOMPARE(plist_array_get_size(root), 1001u);
        plist_free(root);
        // 100 copies of a text of 1000 bytes: 100 * (1000 + its end).
        const QByteArray text = HostileBackups::sharedText(1000, 100);
        QCOMPARE(PropertyListReader::shape(text.constData(), size_t(text.size()), 256, 1000, 100100), Shape::Within);
        QCOMPARE(
            PropertyListReader::shape(text.constData(), size_t(text.size()), 256, 1000, 100099), Shape::TooMuchText);
    }

    // An XML list's values are its scalars, keys, arrays and dictionaries.
    void valuesOfXml()
    {
        const QByteArray bytes = plist("<array><dict><key>a</key><integer>1</integer><key>b</key><true/></dict>"
                                       "<array/><string>x</string><real>1</real><date>2001-01-01T00:00:00Z</date>"
                                       "<data>aGk=</data><false/></array>");
        QCOMPARE(shapeOf(bytes, 8, 12), PropertyListReader::Shape::Within);
        QCOMPARE(shapeOf(bytes, 8, 11), PropertyListReader::Shape::TooManyValues);
    }

    // The walk keeps what it reached, not an entry per object of the offset table: a table of
    // 64 million one-byte offsets (all to one object) adds little to the peak.
    void binaryWalkOfALongOffsetTable()
    {
        constexpr quint64 kObjects = 64 << 20;
        QByteArray bytes("bplist00");
        bytes.append(QByteArray::fromHex("a10150")); // [""] at 8, the string at 10
        const quint64 table = quint64(bytes.size());
        bytes.append(char(8));
        bytes.append(char(10));
        bytes.append(QByteArray(qsizetype(kObjects - 2), char(10)));
        bytes.append(QByteArray(6, 0));
        bytes.append(char(1)); // offset width
        bytes.append(char(1)); // reference width
        for (const quint64 v : { kObjects, quint64(0), table })
            for (int i = 7; i >= 0; --i)
                bytes.append(char(v >> (8 * i)));
        const long before = peakKilobytes();
        QCOMPARE(shapeOf(bytes, 256, 1000), PropertyListReader::Shape::Within);
        QVERIFY(!PropertyListReader::keysWithNul(bytes.constData(), size_t(bytes.size())).any);
        QVERIFY2(peakKilobytes() - before < 32 * 1024, qPrintable(QString::number(peakKilobytes() - before)));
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
