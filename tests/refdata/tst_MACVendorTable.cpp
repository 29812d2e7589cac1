#include "Waits.h"
#include "refdata/MACVendorTable.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A table in the compiled layout, built by hand.
struct Entry
{
    quint32 prefix;
    QByteArray name;
};

QByteArray encode(const QList<Entry> &entries)
{
    QByteArray pool, prefixes, offsets, lengths;
    for (const Entry &e : entries) {
        char buf[4];
        qToLittleEndian<quint32>(e.prefix, buf);
        prefixes.append(buf, 4);
        qToLittleEndian<quint32>(quint32(pool.size()), buf);
        offsets.append(buf, 4);
        qToLittleEndian<quint16>(quint16(e.name.size()), buf);
        lengths.append(buf, 2);
        pool += e.name;
    }
    QByteArray header("HXOUI\0\0\1", 8);
    char buf[4];
    qToLittleEndian<quint32>(quint32(entries.size()), buf);
    header.append(buf, 4);
    qToLittleEndian<quint32>(quint32(pool.size()), buf);
    header.append(buf, 4);
    return header + prefixes + offsets + lengths + pool;
}

} // namespace

class tst_MACVendorTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookups()
    {
        const auto table = MACVendorTable::fromData(
            encode({ { 0x00000C, "Cisco" }, { 0x001B63, "Apple, Inc." }, { 0xFCFFFF, QByteArray("Zürich AG") } }));
        QVERIFY(table);
        QCOMPARE(table->size(), 3);
        QCOMPARE(table->value(u"00:1B:63"), QStringLiteral("Apple, Inc."));
        QCOMPARE(table->value(u"00:1b:63"), QStringLiteral("Apple, Inc."));
        QCOMPARE(table->value(u"00:00:0C"), QStringLiteral("Cisco"));
        QCOMPARE(table->value(u"FC:FF:FF"), QStringLiteral("Zürich AG"));
        QCOMPARE(table->value(quint32(0x001B63)), QStringLiteral("Apple, Inc."));
        QCOMPARE(table->value(u"00:1B:64"), QString());
        QCOMPARE(table->value(u"00:1B:6"), QString());
        QCOMPARE(table->value(u"001B63"), QString());
        QVERIFY(table->contains(u"00:00:0c"));
        QVERIFY(!table->contains(u"FF:FF:FF"));
        QCOMPARE(table->keys(),
            (QStringList { QStringLiteral("00:00:0C"), QStringLiteral("00:1B:63"), QStringLiteral("FC:FF:FF") }));
        QCOMPARE(table->values(),
            (QStringList { QStringLiteral("Cisco"), QStringLiteral("Apple, Inc."), QStringLiteral("Zürich AG") }));

        const auto empty = MACVendorTable::fromData(encode({}));
        QVERIFY(empty && empty->isEmpty());
        QCOMPARE(empty->value(u"00:1B:63"), QString());
    }

    void malformedDataIsRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = encode({ { 1, "A" }, { 2, "B" } });
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong magic") << QByteArray("HXOUI\0\0\2", 8) + good.mid(8);
        QTest::newRow("truncated") << good.chopped(1);
        QTest::newRow("trailing bytes") << good + "x";
        QTest::newRow("unsorted") << encode({ { 2, "B" }, { 1, "A" } });
        QTest::newRow("duplicate prefix") << encode({ { 1, "A" }, { 1, "B" } });
        QTest::newRow("prefix beyond three bytes") << encode({ { 0x1000000, "A" } });
        QByteArray badOffset = good;
        qToLittleEndian<quint32>(100, badOffset.data() + 16 + 2 * 4 + 4); // second name's offset
        QTest::newRow("name outside the pool") << badOffset;
        QByteArray hugeCount = good;
        qToLittleEndian<quint32>(0xFFFFFFFF, hugeCount.data() + 8);
        QTest::newRow("huge count") << hugeCount;
    }
    void malformedDataIsRefused()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!MACVendorTable::fromData(data));
    }

    void prefixFromKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("prefix");
        QTest::newRow("upper") << "A4:83:E7" << qint64(0xA483E7);
        QTest::newRow("lower") << "a4:83:e7" << qint64(0xA483E7);
        QTest::newRow("zero") << "00:00:00" << qint64(0);
        QTest::newRow("dashes") << "A4-83-E7" << qint64(-1);
        QTest::newRow("long") << "A4:83:E7:0A" << qint64(-1);
        QTest::newRow("not hex") << "A4:83:EG" << qint64(-1);
    }
    void prefixFromKey()
    {
        QFETCH(QString, key);
        QFETCH(qint64, prefix);
        QCOMPARE(MACVendorTable::prefixFromKey(key), prefix);
    }

    // The build's generator reads the registry text as Debian ships it (CRLF lines, address
    // lines, repeated assignments) into a table this class reads.
    void generatorOutputIsReadable()
    {
        QTemporaryDir dir;
        QByteArray registry = "OUI/MA-L\t\t\tOrganization\r\ncompany_id\t\t\tOrganization\r\n\r\n";
        for (int i = 0; i < 1200; ++i) {
            const QByteArray hex = QByteArray::number(0x100000 + i, 16).toUpper();
            registry += hex.left(2) + "-" + hex.mid(2, 2) + "-" + hex.mid(4) + "   (hex)\t\tVendor "
                + QByteArray::number(i) + "\r\n" + hex + "     (base 16)\t\tVendor  " + QByteArray::number(i)
                + " \r\n\t\t\t\t1 Some Street\r\n\t\t\t\tTown\r\n\r\n";
        }
        registry += "A4-83-E7   (hex)\t\tFirst Name\r\nA483E7     (base 16)\t\tFirst Name\r\n\r\n";
        registry += "A4-83-E7   (hex)\t\tSecond Name\r\nA483E7     (base 16)\t\tSecond Name\r\n\r\n";
        registry += "00-00-01   (hex)\t\tZ\xc3\xbcrich\r\n000001     (base 16)\t\tZ\xc3\xbcrich\r\n";
        QFile in(dir.filePath(QStringLiteral("oui.txt")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(registry);
        in.close();

        const QString out = dir.filePath(QStringLiteral("OUI.bin"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(HX_OUI_GENERATOR), in.fileName(), out });
        QVERIFY(python.waitForFinished(hx::test::waitMs(60000)));
        QCOMPARE(python.exitCode(), 0);

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto table = MACVendorTable::fromData(file.readAll());
        QVERIFY(table);
        QCOMPARE(table->size(), 1202);
        QCOMPARE(table->value(u"10:00:00"), QStringLiteral("Vendor 0"));
        QCOMPARE(table->value(u"10:04:AF"), QStringLiteral("Vendor 1199"));
        QCOMPARE(table->value(u"A4:83:E7"), QStringLiteral("First Name"));
        QCOMPARE(table->value(u"00:00:01"), QStringLiteral("Zürich"));
    }

    void generatorRefusesOtherText()
    {
        QTemporaryDir dir;
        QFile in(dir.filePath(QStringLiteral("oui.txt")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("A483E7     (base 16)\t\tOnly One\n");
        in.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(HX_OUI_GENERATOR), in.fileName(), dir.filePath(QStringLiteral("OUI.bin")) });
        QVERIFY(python.waitForFinished(hx::test::waitMs(60000)));
        QVERIFY(python.exitCode() != 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("OUI.bin"))));
    }
};

QTEST_GUILESS_MAIN(tst_MACVendorTable)
#include "tst_MACVendorTable.moc"
