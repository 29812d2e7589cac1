// CSV and plain-text export of a host list, checked against the exact bytes.

#include "ModelTestFixture.h"
#include "model/exchange/HostListExport.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

class tst_HostListExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void fields_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << QVariant(QStringLiteral("printer")) << "printer";
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("comma") << QVariant(QStringLiteral("a,b")) << "\"a,b\"";
        QTest::newRow("quote") << QVariant(QStringLiteral("say \"hi\"")) << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << QVariant(QStringLiteral("one\ntwo")) << "\"one\ntwo\"";
        QTest::newRow("carriage return") << QVariant(QStringLiteral("one\rtwo")) << "\"one\rtwo\"";
        QTest::newRow("formula =") << QVariant(QStringLiteral("=HYPERLINK(\"x\")")) << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("formula +") << QVariant(QStringLiteral("+1")) << "'+1";
        QTest::newRow("formula -") << QVariant(QStringLiteral("-cmd")) << "'-cmd";
        QTest::newRow("formula @") << QVariant(QStringLiteral("@SUM(A1)")) << "'@SUM(A1)";
        QTest::newRow("negative number stays") << QVariant(-1.0) << "-1";
        QTest::newRow("real") << QVariant(2.5) << "2.5";
        QTest::newRow("date in UTC") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59), QTimeZone(3600)))
                                     << "2026-03-01 22:59:59 +0000";
        QTest::newRow("leap day") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0, 1), QTimeZone::utc()))
                                  << "2024-02-29 12:00:01 +0000";
        QTest::newRow("before 1970") << QVariant(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc()))
                                     << "1969-12-31 23:59:59 +0000";
        QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Büro – 東京")) << "Büro – 東京";
    }
    void fields()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, field);
        QCOMPARE(hostlistexport::csvField(value), field);
    }

    // The column writers give what csvField() makes of the same text: quoting, the formula
    // guard, non-ASCII, and fields longer than the room a line starts with.
    void columnWritersMatchFields()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Writers"));
        const QStringList texts { QStringLiteral("printer"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
            QStringLiteral("one\ntwo"), QStringLiteral("one\rtwo"), QStringLiteral("=HYPERLINK(\"x\")"),
            QStringLiteral("+1"), QStringLiteral("-cmd"), QStringLiteral("@SUM(A1)"), QStringLiteral("Büro – 東京"),
            QStringLiteral("=\"Büro\""), QString(3000, QLatin1Char('x')) + QLatin1Char('"'),
            QString(2000, QChar(0x6771)) + QLatin1Char(','), QString() };
        QList<Device *> hosts;
        QByteArray expected("Comment,NetBIOS Name\n");
        for (const QString &text : texts) {
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(hosts.size() + 1));
            host->setComment(text);
            host->setNetbiosName(text);
            host->setName(text.isNull() ? QStringLiteral("none") : text);
            hosts << host;
            const QString field = hostlistexport::csvField(text.isNull() ? QVariant() : QVariant(text));
            expected += (field + QLatin1Char(',') + field + QLatin1Char('\n')).toUtf8();
        }
        QCOMPARE(hostlistexport::csv(hosts, { QStringLiteral("Comment"), QStringLiteral("NetBIOS Name") }), expected);
        const QString text = hostlistexport::text(QStringLiteral("Writers"), hosts);
        QVERIFY(text.contains(QStringLiteral("\n10. 198.18.0.10 | Büro – 東京 | (null)\n")));
        QVERIFY(text.contains(QStringLiteral("\n13. 198.18.0.13 | ") + texts.at(12) + QStringLiteral(" | (null)\n")));
    }

    // Texts remembered by local second stay exact where the local clock repeats an hour
    // (a second seen twice, once in summer time) and where it skips one.
    void localDatesAcrossClockChanges()
    {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        const auto restore = qScopeGuard([&] { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); });
        const auto utc = [](int month, int day, const QTime &time) {
            return QDateTime(QDate(2026, month, day), time, QTimeZone::utc()).toMSecsSinceEpoch();
        };
        const QList<std::pair<qint64, QString>> table {
            { utc(10, 25, QTime(0, 30, 0, 250)), QStringLiteral("2026-10-25 00:30:00 +0000") },
            { utc(10, 25, QTime(0, 30, 0, 900)), QStringLiteral("2026-10-25 00:30:00 +0000") },
            { utc(10, 25, QTime(1, 30, 0, 100)), QStringLiteral("2026-10-25 01:30:00 +0000") },
            { utc(10, 25, QTime(1, 30, 0, 700)), QStringLiteral("2026-10-25 01:30:00 +0000") },
            { utc(10, 25, QTime(0, 30, 0, 500)), QStringLiteral("2026-10-25 00:30:00 +0000") },
            { utc(3, 29, QTime(0, 59, 59, 500)), QStringLiteral("2026-03-29 00:59:59 +0000") },
            { utc(3, 29, QTime(1, 0, 0, 500)), QStringLiteral("2026-03-29 01:00:00 +0000") },
        };
        hostlistexport::DateTexts dates;
        for (const auto &[msecs, text] : table) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs); // as the store reads it
            QCOMPARE(local.timeSpec(), Qt::LocalTime);
            QCOMPARE(QString::fromLatin1(dates.utf8(local)), text);
        }
        // Local times made from a date and a time, in the repeated hour too.
        for (const QTime &time : { QTime(2, 30), QTime(2, 30, 0, 999), QTime(12, 0) }) {
            const QDateTime local(QDate(2026, 10, 25), time);
            QCOMPARE(QString::fromLatin1(dates.utf8(local)), hostlistexport::csvField(local));
        }
    }

    void csvDocumentAndText()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Büro"));
        Device *a = f->makeHost(scan, QStringLiteral("198.18.0.2"), QStringLiteral("02:00:00:00:00:02"));
        a->setComment(QStringLiteral("line1\nline2, \"x\""));
        a->setName(QStringLiteral("Drucker"));
        Device *b = f->makeHost(scan, QStringLiteral("198.18.0.3"));
        b->setComment(QStringLiteral("=1+1"));
        QStringList unknown;
        const QByteArray csv = hostlistexport::csv({ b, a },
            { QStringLiteral("IPv4 Address"), QStringLiteral("Foo"), QStringLiteral("MAC Address"),
                QStringLiteral("Comment"), QStringLiteral("Response Time") },
            &unknown);
        QCOMPARE(unknown, QStringList { QStringLiteral("Foo") });
        QCOMPARE(csv,
            QByteArray("IPv4 Address,MAC Address,Comment,Response Time\n"
                       "198.18.0.3,,'=1+1,\n"
                       "198.18.0.2,02:00:00:00:00:02,\"line1\nline2, \"\"x\"\"\",\n"));
        QCOMPARE(hostlistexport::csv({ a }, { QStringLiteral("Foo") }), QByteArray("\n\n"));

        const QString text = hostlistexport::text(scan->value(QStringLiteral("name")), { a, b });
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 3), (QStringList { QStringLiteral("Büro"), QString(22, QLatin1Char('-')), QString() }));
        QVERIFY(lines.at(3).startsWith(QStringLiteral("1. 198.18.0.2 | Drucker | ")));
        QVERIFY(lines.at(4).startsWith(QStringLiteral("2. 198.18.0.3 | ")));
        QCOMPARE(lines.size(), 6); // ends with a line feed, no trailing line
        QCOMPARE(hostlistexport::text(QVariant(), {}), QStringLiteral("(null)\n----------------------\n\n"));

        // Written as UTF-8; a second export replaces the file; a failed one leaves it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hosts.txt"));
        QVERIFY(hostlistexport::writeFile(path, "old old old"));
        QVERIFY(hostlistexport::writeFile(path, text.toUtf8()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        QString error;
        QVERIFY(!hostlistexport::writeFile(dir.filePath(QStringLiteral("gone/hosts.txt")), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_HostListExport)
#include "tst_HostListExport.moc"
