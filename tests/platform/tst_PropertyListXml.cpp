// The streamed property-list text against libplist's text of the same document.

#include "platform/PropertyListWriter.h"
#include "platform/PropertyListXml.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

QByteArray streamed(const QVariant &root)
{
    QByteArray out;
    out.append(plistxml::kProlog);
    if (!plistxml::value(out, 0, root))
        return {};
    out.append(plistxml::kEpilog);
    return out;
}

QVariant nested(int depth, const QVariant &leaf)
{
    QVariant value = leaf;
    for (int i = 0; i < depth; ++i)
        value = i % 2 ? QVariant(QVariantMap { { QStringLiteral("k"), value } }) : QVariant(QVariantList { value });
    return value;
}

} // namespace

class tst_PropertyListXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameTextAsLibplist_data()
    {
        QTest::addColumn<QVariant>("document");
        const QByteArray bytes = [] {
            QByteArray b;
            for (int i = 0; i < 200; ++i)
                b += char(i * 7);
            return b;
        }();
        const QDateTime utc(QDate(2026, 11, 1), QTime(8, 0, 5, 250), QTimeZone::utc());
        QTest::newRow("empty array") << QVariant(QVariantList());
        QTest::newRow("empty dictionary") << QVariant(QVariantMap());
        QTest::newRow("texts to escape") << QVariant(
            QVariantList { QString(), QStringLiteral("a<b>&c\n\"'\t\x01 é ∑ 🙂"), QStringLiteral("before\0after"),
                QStringLiteral("&amp;") });
        QTest::newRow("keys") << QVariant(QVariantMap { { QString(), 1 }, { QStringLiteral("x<&>"), QVariantMap() },
            { QStringLiteral("Upper"), QVariantList() }, { QStringLiteral("lower"), true },
            { QStringLiteral("ünï"), false } });
        QTest::newRow("integers") << QVariant(QVariantList { 0, -5, qint64(std::numeric_limits<qint64>::min()),
            qint64(std::numeric_limits<qint64>::max()), quint64(std::numeric_limits<quint64>::max()), uint(4000000000u),
            short(-3) });
        QTest::newRow("reals") << QVariant(QVariantList { 0.0, -0.0, 0.5, 12.3456789, 1e-7, 1e20, 3.0, -2.25,
            123456789012345678.0, 0.1, 1.0 / 3, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::denorm_min(), double(1.5f), -1e-300 });
        QTest::newRow("dates") << QVariant(QVariantList { utc, utc.addMSecs(-250 - 978307200000LL),
            QDateTime(QDate(2000, 12, 31), QTime(23, 58, 20, 500), QTimeZone::utc()),
            QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40), QTimeZone::utc()),
            QDateTime(QDate(2026, 3, 29), QTime(2, 30), QTimeZone(3600)), QDateTime(QDate(2030, 1, 1), QTime(0, 0)) });
        QTest::newRow("data") << QVariant(
            QVariantList { QByteArray(), bytes, bytes.left(1), bytes.left(39), bytes.left(40) });
        for (int depth : { 3, 8, 9, 12 })
            QTest::addRow("data at depth %d", depth) << nested(depth, bytes);
        QTest::newRow("a backup's shape") << QVariant(
            QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Büro \"Süd\", <Lab> & co") },
                { QStringLiteral("creationDate"), utc }, { QStringLiteral("type"), qint64(5) },
                { QStringLiteral("networks"), QVariantList() },
                { QStringLiteral("hosts"),
                    QVariantList { QVariantMap { { QStringLiteral("ip"), QStringLiteral("198.18.0.20") },
                        { QStringLiteral("pings"),
                            QVariantList { QVariantMap { { QStringLiteral("time"), 4.0 },
                                { QStringLiteral("date"), QStringLiteral("2026-03-04 09:15") } } } },
                        { QStringLiteral("ports"), QVariantList() } } } } } });
    }
    void sameTextAsLibplist()
    {
        QFETCH(QVariant, document);
        const QByteArray expected = PropertyListWriter::toXml(document);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(streamed(document), expected);
    }

    // Reals over the whole range, each rounding case of 17 digits.
    void realsAsLibplistWritesThem()
    {
        QRandomGenerator random(20261214);
        QVariantList reals;
        for (int i = 0; i < 20000; ++i) {
            quint64 bits = random.generate64();
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
            reals << value << double(i) / 7 << std::ldexp(double(i), -i % 60);
        }
        QCOMPARE(streamed(reals), PropertyListWriter::toXml(reals));
    }

    // libplist keeps a date's seconds in 32 bits and wraps those 68 years from 2001 and more:
    // the stream writes them as they are.
    void datesBeyondLibplistsRange()
    {
        for (const auto &[date, text] : { std::pair(QDate(2100, 1, 1), "2100-01-01T00:00:00Z"),
                 std::pair(QDate(1900, 2, 3), "1900-02-03T00:00:00Z") }) {
            QByteArray out;
            plistxml::date(out, 1, QDateTime(date, QTime(0, 0), QTimeZone::utc()));
            QCOMPARE(out, QByteArray("\t<date>") + text + "</date>\n");
        }
    }

    // What libplist refuses or has no form for is refused, and leaves nothing behind.
    void valuesWithoutAForm()
    {
        for (const QVariant &value : { QVariant(std::nan("")), QVariant(std::numeric_limits<double>::infinity()),
                 QVariant(QDateTime()), QVariant(QPoint(1, 2)), QVariant() }) {
            QByteArray out("kept");
            QVERIFY(
                !plistxml::value(out, 2, QVariantMap { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), value } }));
            QCOMPARE(out, QByteArray("kept"));
            QVERIFY(PropertyListWriter::toXml(QVariantList { value }).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_PropertyListXml)
#include "tst_PropertyListXml.moc"
