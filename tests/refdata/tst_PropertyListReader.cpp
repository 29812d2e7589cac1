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
