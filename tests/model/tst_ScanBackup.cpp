// The scan backup file: writing it from the store, reading it back, and the import's mapping
// rules, run on a worker context on its own thread as the application runs it.

#include "BinaryPropertyList.h"
#include "HostileBackups.h"
#include "ModelTestFixture.h"
#include "Waits.h"
#include "model/entities/DNS.h"
#include "model/entities/Header.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"
#include "model/entities/Port.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/exchange/ScanBackupImport.h"
#include "platform/PropertyListWriter.h"
#include "platform/UntrustedText.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Outcome = ScanBackupImport::Outcome;

QVariantMap host(const QString &ip, const QString &mac = QString(), QVariantMap extra = {})
{
    extra.insert(QStringLiteral("ip"), ip);
    if (!mac.isNull())
        extra.insert(QStringLiteral("mac"), mac);
    return extra;
}

QVariantMap network(const QString &mac, const QString &ip, const QString &name = QString())
{
    QVariantMap n { { QStringLiteral("macAddress"), mac }, { QStringLiteral("ipAddress"), ip } };
    if (!name.isNull()) {
        n.insert(QStringLiteral("name"), name);
        n.insert(QStringLiteral("networkIP"), QStringLiteral("198.18.0.0"));
        n.insert(QStringLiteral("broadcastIP"), QStringLiteral("198.18.0.255"));
        n.insert(QStringLiteral("subnetmask"), QStringLiteral("255.255.255.0"));
    }
    return n;
}

QVariantMap record(const QString &name, int type, const QVariantList &hosts = {}, const QVariantList &networks = {},
    QVariantMap extra = {})
{
    if (!extra.contains(QStringLiteral("import")))
        extra.insert(QStringLiteral("import"), true);
    extra.insert(QStringLiteral("name"), name);
    extra.insert(QStringLiteral("type"), qint64(type));
    extra.insert(QStringLiteral("hosts"), hosts);
    extra.insert(QStringLiteral("networks"), networks);
    return extra;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_ScanBackup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ModelTestFixture> f;

    // Runs the import on a worker context on its own thread, then reopens the store so the
    // checks read what was saved.
    Outcome runImport(ScanBackupImport &import)
    {
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext();
        QThread thread;
        worker->moveToThread(&thread);
        Outcome outcome = Outcome::SaveFailed;
        connect(&thread, &QThread::started, worker.get(), [&] {
            outcome = import.run(*worker);
            worker.reset();
            thread.quit();
        });
        thread.start();
        if (!thread.wait(hx::test::waitMs(60000)))
            qFatal("import did not finish");
        f->reopenStore();
        return outcome;
    }

    Outcome importRecords(const QVariantList &records, ScanBackupImport **keep = nullptr)
    {
        return importDocument(ScanBackupDocument::fromRecords(records), keep);
    }

    Outcome importDocument(const ScanBackupDocument &document, ScanBackupImport **keep = nullptr)
    {
        f->context->save();
        static std::unique_ptr<ScanBackupImport> last;
        last = std::make_unique<ScanBackupImport>(ScanBackupLookups::load(*f->context), document);
        f->context->save(); // headers made by the lookups
        if (keep)
            *keep = last.get();
        return runImport(*last);
    }

    QList<Scan *> scans(const QString &name)
    {
        QList<Scan *> result;
        for (Scan *scan : f->context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->primitiveValue(QStringLiteral("name")).toString() == name)
                result << scan;
        return result;
    }

    Scan *onlyScan(const QString &name)
    {
        const QList<Scan *> found = scans(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

    int count(const QString &entity) { return f->context->countForFetch(FetchRequest(entity)); }

    void emptyStore()
    {
        f->context.reset();
        f->coordinator.reset();
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(f->storePath() + QLatin1String(suffix));
        f->openStore();
    }

    // A network scan with two networks and a host carrying every value and satellite.
    void fillStore()
    {
        Scan *scan
            = f->makeRangeScan(ScanType::NetworkScan, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.254"));
        scan->setPrimitiveValue(QStringLiteral("name"), QStringLiteral("Büro \"Süd\", <Lab> & co"));
        scan->setMonitoringIntervall(120.0);
        scan->setIpOrDomain(QStringLiteral("lab.example"));
        Network *a = f->makeNetwork(QStringLiteral("02:00:5E:00:00:01"));
        a->setIpAddress(QStringLiteral("198.18.0.1"));
        a->setNetworkIP(QStringLiteral("198.18.0.0"));
        a->setBroadcastIP(QStringLiteral("198.18.0.255"));
        a->setSubnetmask(QStringLiteral("255.255.255.0"));
        a->setName(QStringLiteral("Lab"));
        a->setComment(QStringLiteral("first"));
        scan->addNetwork(a);
        Device *h = f->makeHost(scan, QStringLiteral("198.18.0.20"), QStringLiteral("02:aa:bb:cc:dd:ee"));
        h->setStoredValue(QStringLiteral("name"), QStringLiteral("printer"));
        h->setBonjourName(QStringLiteral("printer.local"));
        h->setComment(QStringLiteral("2nd floor"));
        h->setNetbiosName(QStringLiteral("PRN"));
        h->setNetBiosDomain(QStringLiteral("WORK"));
        h->setType(QStringLiteral("Printer"));
        h->setModelID(QStringLiteral("Model1,1"));
        h->setImageName(QStringLiteral("printer"));
        h->setFirstActivity(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)));
        h->setStoredValue(QStringLiteral("sshPort"), 2222);
        h->setStoredValue(QStringLiteral("telnetPort"), 2323);
        h->setStoredValue(QStringLiteral("wolPort"), 9);
        h->setStoredValue(QStringLiteral("telnetUsername"), QStringLiteral("tel"));
        h->setStoredValue(QStringLiteral("willBeMonitored"), false);
        h->setStoredValue(QStringLiteral("pingToolIntervalSeconds"), 2.5);
        h->setStoredValue(QStringLiteral("pingToolNumberOfPings"), 7);
        h->setPortScanToolFirstPort(10);
        h->setPortScanToolLastPort(100);
        h->setWhoIsToolResult(QStringLiteral("whois text"));
        DNS *dns = f->context->insert<DNS>();
        dns->setName(QStringLiteral("printer.lab.example"));
        dns->setHost(h);
        IPv6 *v6 = f->context->insert<IPv6>();
        v6->setAddress(QStringLiteral("fe80::1"));
        v6->setHost(h);
        Log *line = f->context->insert<Log>();
        line->setMessage(QStringLiteral("came online"));
        line->setDate(QDateTime(QDate(2026, 3, 2), QTime(8, 30)));
        line->setHost(h);
        for (int i = 0; i < 3; ++i) {
            Ping *ping = f->context->insert<Ping>();
            ping->setTime(i == 2 ? -1.0 : 1.5 * (i + 1));
            ping->setDate(QDateTime(QDate(2026, 3, 3), QTime(10, i)));
            ping->setHost(h);
        }
        for (int number : { 22, 631 }) {
            Port *port = f->context->insert<Port>();
            port->setNumber(number);
            h->addToMany(QStringLiteral("ports"), port);
        }
        f->makeHost(scan, QStringLiteral("198.18.0.21")); // no values, no satellites
        f->makeScan(ScanType::Custom, QStringLiteral("Web"))->setIPFrom(QStringLiteral("198.18.1.1"));
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Folder"));
        f->makeHost(folder, QStringLiteral("198.18.0.99"));
        QVERIFY(f->context->save());
    }

    // Every stored value of the objects of the network and custom scans, as text, for
    // comparing stores field by field.
    QStringList storeContents()
    {
        QStringList lines;
        const auto stored = [](const ManagedObject *o, const QStringList &keys) {
            QStringList parts;
            for (const QString &key : keys) {
                QVariant v = o->primitiveValue(key);
                if (v.typeId() == QMetaType::QDateTime)
                    v = scanbackup::dateText(v.toDateTime());
                parts << key + QLatin1Char('=') + v.toString();
            }
            return parts.join(QLatin1Char(' '));
        };
        for (Scan *scan : f->context->fetch<Scan>(FetchRequest(Scan::entityName()))) {
            if (!scan->isNetworkOrCustomScan())
                continue;
            const QString s = stored(scan,
                { QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("IPFrom"), QStringLiteral("IPTo"),
                    QStringLiteral("ipOrDomain"), QStringLiteral("monitoringIntervall"),
                    QStringLiteral("folderPredicateString") });
            lines << s;
            for (Network *n : scan->networks())
                lines << s + QStringLiteral(" / ")
                        + stored(n,
                            { QStringLiteral("macAddress"), QStringLiteral("ipAddress"), QStringLiteral("networkIP"),
                                QStringLiteral("broadcastIP"), QStringLiteral("subnetmask"), QStringLiteral("name"),
                                QStringLiteral("comment") });
            for (Device *h : scan->devices()) {
                const QString hs = s + QStringLiteral(" / ")
                    + stored(h,
                        { QStringLiteral("ip"), QStringLiteral("mac"), QStringLiteral("name"),
                            QStringLiteral("bonjourName"), QStringLiteral("comment"), QStringLiteral("netbiosName"),
                            QStringLiteral("netBiosDomain"), QStringLiteral("type"), QStringLiteral("modelID"),
                            QStringLiteral("imageName"), QStringLiteral("firstActivity"), QStringLiteral("sshPort"),
                            QStringLiteral("telnetPort"), QStringLiteral("wolPort"), QStringLiteral("telnetUsername"),
                            QStringLiteral("willBeMonitored"), QStringLiteral("pingToolIntervalSeconds"),
                            QStringLiteral("pingToolNumberOfPings"), QStringLiteral("portScanToolFirstPort"),
                            QStringLiteral("portScanToolLastPort"), QStringLiteral("whoIsToolResult") });
                lines << hs;
                for (DNS *d : h->toManyAs<DNS>(QStringLiteral("dnsNames")))
                    lines << hs + QStringLiteral(" / dns ") + stored(d, { QStringLiteral("name") });
                for (IPv6 *a : h->toManyAs<IPv6>(QStringLiteral("ipv6Addresses")))
                    lines << hs + QStringLiteral(" / v6 ") + stored(a, { QStringLiteral("address") });
                for (Log *l : h->toManyAs<Log>(QStringLiteral("logs")))
                    lines << hs + QStringLiteral(" / log ")
                            + stored(l, { QStringLiteral("message"), QStringLiteral("date") });
                for (Ping *p : h->toManyAs<Ping>(QStringLiteral("pings")))
                    lines << hs + QStringLiteral(" / ping ")
                            + stored(p, { QStringLiteral("time"), QStringLiteral("date") });
                for (Port *p : h->toManyAs<Port>(QStringLiteral("ports")))
                    lines << hs + QStringLiteral(" / port ") + stored(p, { QStringLiteral("number") });
            }
        }
        return sorted(lines);
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void roundTripRestoresEveryValue()
    {
        fillStore();
        const QStringList before = storeContents();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.halvexo"));
        QString error;
        QVERIFY2(scanbackup::write(*f->context, path, &error), qPrintable(error));

        // The document's shape: two records (no folder), dates as the format gives them.
        const std::optional<QVariantList> records = scanbackup::readRecords(path);
        QVERIFY(records);
        QCOMPARE(readAll(path), PropertyListWriter::toXml(*records)); // libplist's text of it
        QCOMPARE(records->size(), 2);
        for (const QVariant &r : *records) {
            const QVariantMap m = r.toMap();
            QCOMPARE(m.value(QStringLiteral("creationDate")).typeId(), QMetaType::QDateTime);
            QVERIFY(m.contains(QStringLiteral("networks")) && m.contains(QStringLiteral("hosts")));
            for (const QVariant &h : m.value(QStringLiteral("hosts")).toList()) {
                for (const char *key : { "dnsNames", "ipv6Addresses", "logs", "pings", "ports" })
                    QCOMPARE(h.toMap().value(QLatin1String(key)).typeId(), QMetaType::QVariantList);
                if (h.toMap().value(QStringLiteral("ip")) == QStringLiteral("198.18.0.20"))
                    QCOMPARE(h.toMap().value(QStringLiteral("firstActivity")), QStringLiteral("2026-03-01 23:59"));
                else
                    QVERIFY(!h.toMap().contains(QStringLiteral("name"))); // unset values are absent
            }
        }

        emptyStore();
        std::optional<ScanBackupDocument> document = ScanBackupDocument::read(path);
        QVERIFY(document);
        for (qsizetype i = 0; i < document->size(); ++i)
            document->setValue(i, QStringLiteral("import"), true);
        QCOMPARE(importDocument(*document), Outcome::Finished);
        const QStringList after = storeContents();
        for (const QString &line : after)
            if (before.count(line) != after.count(line))
                fprintf(stderr, "extra: %s\n", qPrintable(line));
        for (const QString &line : before)
            if (!after.contains(line))
                fprintf(stderr, "missing: %s\n", qPrintable(line));
        QCOMPARE(after, before);
        QCOMPARE(count(QStringLiteral("Port")), 2);
        QCOMPARE(count(QStringLiteral("Network")), 1);
        QVERIFY(!HXImportController::sharedInstance()->isDoingAnImport());
    }

    void failedWriteKeepsTheFile_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("fetch fails") << QStringLiteral("fetch");
        QTest::newRow("save of pending changes fails") << QStringLiteral("save");
        QTest::newRow("folder is gone") << QStringLiteral("folder");
    }
    void failedWriteKeepsTheFile()
    {
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("backup.halvexo"));
        if (cause == QLatin1String("folder"))
            path = dir.filePath(QStringLiteral("gone/backup.halvexo"));
        QFile file(path);
        if (cause != QLatin1String("folder")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous backup");
            file.close();
        }
        if (cause == QLatin1String("fetch"))
            f->dropTable(QStringLiteral("Scan"));
        if (cause == QLatin1String("save")) {
            f->makeScan(ScanType::NetworkScan, QStringLiteral("Unsaved"));
            f->dropTable(QStringLiteral("Scan"));
        }
        QString error;
        QVERIFY(!scanbackup::write(*f->context, path, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(f->context->hasChanges(), cause == QLatin1String("save")); // a failed save keeps them
        if (cause != QLatin1String("folder")) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("previous backup"));
        } else {
            QVERIFY(!QFile::exists(path));
        }
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), cause != QLatin1String("folder") ? 1 : 0);
    }

    // The file is read from the store: changes not yet saved are saved first, not left out.
    void writeIncludesUnsavedChanges()
    {
        fillStore();
        Device *host = nullptr;
        for (Device *h : f->context->fetch<Device>(FetchRequest(Device::entityName())))
            if (h->ip() == QStringLiteral("198.18.0.21"))
                host = h;
        QVERIFY(host);
        host->setComment(QStringLiteral("changed"));
        Ping *ping = f->context->insert<Ping>();
        ping->setTime(4.0);
        ping->setDate(QDateTime(QDate(2026, 3, 4), QTime(9, 15)));
        ping->setHost(host);
        f->makeScan(ScanType::Custom, QStringLiteral("New"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.halvexo"));
        QString error;
        QVERIFY2(scanbackup::write(*f->context, path, &error), qPrintable(error));
        QVERIFY(!f->context->hasChanges());
        const std::optional<QVariantList> records = scanbackup::readRecords(path);
        QVERIFY(records);
        QCOMPARE(records->size(), 3);
        QVariantMap written;
        QStringList names;
        for (const QVariant &r : *records) {
            names << r.toMap().value(QStringLiteral("name")).toString();
            for (const QVariant &h : r.toMap().value(QStringLiteral("hosts")).toList())
                if (h.toMap().value(QStringLiteral("ip")) == QStringLiteral("198.18.0.21"))
                    written = h.toMap();
        }
        QVERIFY(names.contains(QStringLiteral("New")));
        QCOMPARE(written.value(QStringLiteral("comment")), QStringLiteral("changed"));
        QCOMPARE(written.value(QStringLiteral("pings")),
            QVariant(QVariantList { QVariantMap {
                { QStringLiteral("date"), QStringLiteral("2026-03-04 09:15") }, { QStringLiteral("time"), 4.0 } } }));
    }

    // Hosts are written in runs with their lists; the runs' edges lose, move or mix nothing, the
    // progress counts every scan and host once, and a stop leaves the previous file.
    void manyHostsWithTheirListsInOrder()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.3.254"));
        scan->setName(QStringLiteral("Many"));
        const int hosts = 700;
        for (int i = 0; i < hosts; ++i) {
            Device *h = f->makeHost(scan, QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
            // Hosts without pings at and around the runs' edges.
            const int pings = (i % 128 == 0 || i % 128 == 127 || i == hosts - 1) ? 0 : i % 5;
            for (int p = 0; p < pings; ++p) {
                Ping *ping = f->context->insert<Ping>();
                ping->setTime(i + p / 10.0);
                ping->setDate(QDateTime(QDate(2026, 3, 3), QTime(10, p)));
                ping->setHost(h);
            }
            if (i % 3 == 0) {
                DNS *dns = f->context->insert<DNS>();
                dns->setName(QStringLiteral("h%1.lab").arg(i));
                dns->setHost(h);
            }
        }
        f->makeScan(ScanType::NetworkScan, QStringLiteral("Empty"));
        QVERIFY(f->context->save());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.halvexo"));
        QVERIFY(scanbackup::write(*f->context, path));
        const QByteArray written = readAll(path);

        const std::optional<QVariantList> scansInFile = scanbackup::readRecords(path);
        QVERIFY(scansInFile);
        QCOMPARE(written, PropertyListWriter::toXml(*scansInFile));
        QVariantList inFile;
        for (const QVariant &r : *scansInFile)
            if (r.toMap().value(QStringLiteral("name")) == QStringLiteral("Many"))
                inFile = r.toMap().value(QStringLiteral("hosts")).toList();
        QCOMPARE(inFile.size(), hosts);
        for (int i = 0; i < hosts; ++i) {
            const QVariantMap h = inFile.at(i).toMap();
            QCOMPARE(h.value(QStringLiteral("ip")), QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
            const QVariantList pings = h.value(QStringLiteral("pings")).toList();
            const int expected = (i % 128 == 0 || i % 128 == 127 || i == hosts - 1) ? 0 : i % 5;
            QCOMPARE(pings.size(), expected);
            for (int p = 0; p < expected; ++p)
                QCOMPARE(pings.at(p).toMap().value(QStringLiteral("time")).toDouble(), i + p / 10.0);
            QCOMPARE(h.value(QStringLiteral("dnsNames")).toList().size(), i % 3 == 0 ? 1 : 0);
        }

        // The same from the store's own thread with progress, then stopped midway.
        const std::optional<QList<scanbackup::BackupScan>> scans = scanbackup::backupScans(*f->context);
        QVERIFY(scans);
        QList<std::pair<qsizetype, qsizetype>> steps;
        const QString again = dir.filePath(QStringLiteral("again.halvexo"));
        QString error;
        QVERIFY2(scanbackup::write(*f->context->coordinator(), *scans, again, &error,
                     [&](qsizetype done, qsizetype total) { steps << std::pair(done, total); }),
            qPrintable(error));
        QCOMPARE(readAll(again), written);
        QVERIFY(steps.size() >= 4);
        for (qsizetype i = 1; i < steps.size(); ++i)
            QVERIFY(steps.at(i).first > steps.at(i - 1).first);
        QCOMPARE(steps.last(), std::pair(qsizetype(2 + hosts), qsizetype(2 + hosts)));

        // Stopped between two runs of hosts: nothing more is written.
        bool stop = false;
        qsizetype stepsAfterStop = 0;
        QVERIFY(!scanbackup::write(
            *f->context->coordinator(), *scans, path, &error,
            [&](qsizetype done, qsizetype) {
                stepsAfterStop += stop ? 1 : 0;
                stop = done > 300;
            },
            [&] { return stop; }));
        QCOMPARE(error, QStringLiteral("The backup was stopped."));
        QCOMPARE(stepsAfterStop, 0);
        QCOMPARE(readAll(path), written);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void emptyStoreWritesEmptyArray()
    {
        f->makeScan(ScanType::Folder, QStringLiteral("Folder"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.xml"));
        QVERIFY(scanbackup::write(*f->context, path));
        QCOMPARE(scanbackup::readRecords(path), std::optional<QVariantList>(QVariantList()));
        QCOMPARE(importRecords({}), Outcome::Finished);
    }

    void dateTexts_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : { "2026-03-01 23:59", "2026-12-31 00:00", "1999-01-09 07:05", "2026-3-1 23:59",
                 "2026-02-30 10:00", "2026-13-01 10:00", "2026-01-01 24:00", "2026-01-01 10:60", "2026-01-01T10:00",
                 "abcd-ef-gh ij:kl", "2026-01-01 10:00:30", "", " 2026-01-01 10:00" })
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void dateTexts()
    {
        // The writer's form read directly gives what the locale's reading gives.
        QFETCH(QString, text);
        const QDateTime expected
            = QLocale(QLocale::English, QLocale::UnitedStates).toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        const QDateTime parsed = scanbackup::parseDateText(text.toStdString());
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(parsed, expected.toUTC());
    }

    void dateTextsAroundClockChanges()
    {
        // Minutes of the hours a clock change skips or repeats, and of the hours beside them.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        for (const char *text : { "2031-03-30 01:59", "2031-03-30 02:30", "2031-03-30 03:00", "2031-03-30 03:01",
                 "2031-10-26 01:59", "2031-10-26 02:00", "2031-10-26 02:30", "2031-10-26 03:00", "2031-10-26 03:30" }) {
            const QDateTime expected = QLocale(QLocale::English, QLocale::UnitedStates)
                                           .toDateTime(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
            const QDateTime parsed = scanbackup::parseDateText(text);
            QVERIFY2(parsed.isValid() == expected.isValid(), text);
            if (expected.isValid())
                QVERIFY2(parsed == expected.toUTC(), text);
        }
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a plist") << QByteArray("hello");
        QTest::newRow("dictionary root") << PropertyListWriter::toXml(QVariantMap { { "a", 1 } });
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!scanbackup::parseRecords(bytes, &error));
        QVERIFY(!error.isEmpty());
    }

    // The sheet's choices and reasons drive the run: a record refused there is counted under
    // the sheet's reason without being read again (one reason per kind of entry, with its
    // count), and each record's choices are the sheet's, not the file's.
    void choicesOfTheSheet()
    {
        auto *existing = f->context->insert<Scan>();
        existing->setType(ScanType::Custom);
        existing->setName(QStringLiteral("Existing"));
        f->context->save();
        const QVariantList records { qint64(7), record(QStringLiteral("Chosen"), 5, { host(QStringLiteral("198.18.0.1")) }),
            qint64(7), record(QStringLiteral("Unticked"), 5), qint64(8) };
        using Choice = ScanBackupImport::Choice;
        ScanBackupImport import(ScanBackupLookups::load(*f->context), ScanBackupDocument::fromRecords(records));
        import.setChoices({ Choice { 0, -1, false, false, false }, Choice { -1, 0, true, false, false },
                              Choice { 0, -1, false, false, false }, Choice { -1, -1, false, false, false },
                              Choice { 1, -1, false, false, false } },
            { QStringLiteral("Reason one."), QStringLiteral("Reason two.") }, { QStringLiteral("Existing") });
        QCOMPARE(runImport(import), Outcome::Finished);
        QCOMPARE(import.refusals(), QStringList({ QStringLiteral("Reason one."), QStringLiteral("Reason two.") }));
        QCOMPARE(import.refusalCounts(), QList<qsizetype>({ 2, 1 }));
        QVERIFY(scans(QStringLiteral("Chosen")).isEmpty());
        QVERIFY(scans(QStringLiteral("Unticked")).isEmpty());
        QCOMPARE(onlyScan(QStringLiteral("Existing"))->devices().size(), 1);
    }

    // What the sheet lists of a record: only the keys it holds make values, and each keeps the
    // meaning the import gives it.
    void summaryOfARecord_data()
    {
        QTest::addColumn<QVariant>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type"); // -1 for none
        QTest::addColumn<QString>("choices"); // import, latest pings, replace hosts: 0 or 1 each
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<int>("hosts");
        const QVariantList twoHosts { host(QStringLiteral("198.18.0.1")), host(QStringLiteral("198.18.0.2")) };
        QTest::newRow("no keys") << QVariant(QVariantMap()) << QString() << -1 << "100" << QVariant() << 0;
        QTest::newRow("all keys") << QVariant(record(QStringLiteral("Office"), 5, twoHosts, {},
            { { QStringLiteral("import"), false }, { QStringLiteral("onlyImportLatestPings"), true },
                { QStringLiteral("replaceHosts"), true },
                { QStringLiteral("addHostsToScan"), QStringLiteral("Existing") } }))
                                  << "Office" << 5 << "011" << QVariant(QStringLiteral("Existing")) << 2;
        QTest::newRow("values of other kinds") << QVariant(
            QVariantMap { { QStringLiteral("name"), qint64(42) }, { QStringLiteral("type"), QStringLiteral("x") },
                { QStringLiteral("import"), QVariantList() }, { QStringLiteral("onlyImportLatestPings"), qint64(1) },
                { QStringLiteral("replaceHosts"), QStringLiteral("true") },
                { QStringLiteral("addHostsToScan"), qint64(3) }, { QStringLiteral("hosts"), qint64(2) } })
                                               << "42" << -1 << "111" << QVariant() << 0;
        QTest::newRow("import off by a number")
            << QVariant(QVariantMap { { QStringLiteral("type"), 0.0 }, { QStringLiteral("import"), qint64(0) } })
            << QString() << 0 << "000" << QVariant() << 0;
    }
    void summaryOfARecord()
    {
        QFETCH(QVariant, entry);
        const ScanBackupDocument document = ScanBackupDocument::fromRecords({ entry, qint64(1) });
        QVERIFY(!document.summary(1));
        const std::optional<ScanBackupDocument::Summary> summary = document.summary(0);
        QVERIFY(summary);
        QTEST(summary->name, "name");
        QFETCH(int, type);
        QCOMPARE(summary->type, type < 0 ? std::nullopt : std::optional(ScanType(type)));
        const QString choices = QString::number(summary->import) + QString::number(summary->onlyImportLatestPings)
            + QString::number(summary->replaceHosts);
        QTEST(choices, "choices");
        QTEST(summary->addHostsToScan ? QVariant(*summary->addHostsToScan) : QVariant(), "target");
        QTEST(int(summary->hostCount), "hosts");
    }

    void recordKinds()
    {
        QVariantList records {
            record(QStringLiteral("Net"), 0),
            record(QStringLiteral("Web"), 5),
            record(QStringLiteral("Eleven"), 11),
            record(QStringLiteral("A folder"), 3),
            record(QStringLiteral("Unchosen"), 0, {}, {}, { { QStringLiteral("import"), false } }),
        };
        QVariantMap noName = record(QString(), 0);
        noName.remove(QStringLiteral("name"));
        records << noName;
        ScanBackupImport *import = nullptr;
        QCOMPARE(importRecords(records, &import), Outcome::Finished);
        QCOMPARE(import->refusals(),
            QStringList({ QStringLiteral("The scan “Eleven” is of a kind this version does not know (11); only network "
                                         "scans and custom scans can be imported."),
                QStringLiteral(
                    "The scan “A folder” is a folder; only network scans and custom scans can be imported.") }));
        QVERIFY(onlyScan(QStringLiteral("Net")));
        QCOMPARE(onlyScan(QStringLiteral("Net"))->type(), ScanType::NetworkScan);
        QCOMPARE(onlyScan(QStringLiteral("Net"))->header()->type(), HeaderType::Networks);
        QCOMPARE(onlyScan(QStringLiteral("Web"))->type(), ScanType::Custom);
        QCOMPARE(onlyScan(QStringLiteral("Web"))->header()->type(), HeaderType::CustomScans);
        for (const char *name : { "Eleven", "A folder", "Unchosen" })
            QVERIFY(scans(QLatin1String(name)).isEmpty());
    }

    void addHostsToExistingScan()
    {
        Scan *existing = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.2.1"), QStringLiteral("198.18.2.9"));
        existing->setName(QStringLiteral("Existing"));
        f->makeHost(existing, QStringLiteral("198.18.2.1"), QStringLiteral("02:00:00:00:00:0A"))
            ->setComment(QStringLiteral("kept"));
        f->makeHost(existing, QStringLiteral("198.18.2.2"), QStringLiteral("02:00:00:00:00:0B"))
            ->setComment(QStringLiteral("old"));
        f->makeHost(existing, QStringLiteral("198.18.2.3"));
        const QVariantMap c { { QStringLiteral("comment"), QStringLiteral("file") } };
        const QVariantList hosts {
            host(
                QStringLiteral("198.18.2.1"), QStringLiteral("02:00:00:00:00:0a"), c), // case differs: matched, skipped
            host(QStringLiteral("198.18.2.3"), QString(), c), // no MAC: never matched, created
            host(QStringLiteral("198.18.2.4"), QStringLiteral("02:00:00:00:00:0C"), c), // new
        };
        QVariantMap r = record(QStringLiteral("Other name"), 0, hosts, {},
            { { QStringLiteral("addHostsToScan"), QStringLiteral("Existing") },
                { QStringLiteral("IPFrom"), QStringLiteral("10.0.0.1") } });
        // Upper case, as this application writes MACs: matched.
        QVariantMap replace = record(QStringLiteral("Replacing"), 0,
            { host(QStringLiteral("198.18.2.99"), QStringLiteral("02:00:00:00:00:0B"), c) }, {},
            { { QStringLiteral("addHostsToScan"), QStringLiteral("Existing") },
                { QStringLiteral("replaceHosts"), true } });
        QCOMPARE(importRecords({ r, replace }), Outcome::Finished);
        Scan *scan = onlyScan(QStringLiteral("Existing"));
        QVERIFY(scan);
        QVERIFY(scans(QStringLiteral("Other name")).isEmpty());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.2.1"));
        QCOMPARE(scan->type(), ScanType::Custom);
        QStringList hostTexts;
        for (Device *d : scan->devices())
            hostTexts << d->ip() + QLatin1Char(' ') + d->primitiveValue(QStringLiteral("comment")).toString();
        QCOMPARE(sorted(hostTexts),
            sorted(
                { QStringLiteral("198.18.2.1 kept"), QStringLiteral("198.18.2.3 "), QStringLiteral("198.18.2.3 file"),
                    QStringLiteral("198.18.2.4 file"), QStringLiteral("198.18.2.99 file") }));
    }

    void missingTargetSavesNothing()
    {
        const QVariantList records {
            record(QStringLiteral("First"), 5),
            record(
                QStringLiteral("Second"), 5, {}, {}, { { QStringLiteral("addHostsToScan"), QStringLiteral("Nope") } }),
        };
        const int scansBefore = count(QStringLiteral("Scan"));
        QCOMPARE(importRecords(records), Outcome::MissingTarget);
        QCOMPARE(count(QStringLiteral("Scan")), scansBefore);
        QVERIFY(f->log.contains(QStringLiteral("ERROR: #23jd8H2")));
    }

    // The progress counts the hosts of the scan, then tells the save; the log gets a line per
    // scan with what it got and the host lines, never a line per value or satellite.
    void progressAndLogAreCounts()
    {
        const QVariantMap values { { QStringLiteral("comment"), QStringLiteral("desk") },
            { QStringLiteral("dnsNames"), QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("a.example") } } } },
            { QStringLiteral("ipv6Addresses"), QVariantList { QVariantMap { { QStringLiteral("address"), QStringLiteral("fe80::1") } } } },
            { QStringLiteral("logs"), QVariantList { QVariantMap { { QStringLiteral("message"), QStringLiteral("came online") } },
                                          QVariantMap { { QStringLiteral("message"), QStringLiteral("went away") } } } },
            { QStringLiteral("pings"), QVariantList { QVariantMap { { QStringLiteral("time"), 0.523 } },
                                           QVariantMap { { QStringLiteral("time"), 0.7 } } } },
            { QStringLiteral("ports"), QVariantList { QVariantMap { { QStringLiteral("number"), qint64(22) } } } } };
        const QVariantMap r = record(QStringLiteral("Lab"), 0,
            { host(QStringLiteral("198.18.0.20"), QStringLiteral("02:aa:bb:cc:dd:ee"), values),
                host(QStringLiteral("198.18.0.21")) },
            { network(QStringLiteral("02:00:5E:00:00:01"), QStringLiteral("198.18.0.1"), QStringLiteral("Gateway")) });
        f->context->save();
        ScanBackupImport import(ScanBackupLookups::load(*f->context), QVariantList { r });
        QStringList texts;
        import.onStatus = [&texts](const QString &text) { texts << text; };
        f->log.clear();
        QCOMPARE(runImport(import), Outcome::Finished);
        QCOMPARE(texts,
            QStringList({ QStringLiteral("Lab"), QStringLiteral("Lab - host 1 of 2"), QStringLiteral("Lab - host 2 of 2"),
                QStringLiteral("Saving imported data…") }));
        QCOMPARE(f->log,
            QStringList({ QStringLiteral("Importing... Lab"), QStringLiteral("Create new Networ Object"),
                QStringLiteral("Importing host 198.18.0.20..."), QStringLiteral("Importing host 198.18.0.21..."),
                QStringLiteral(
                    "Imported Lab: 2 hosts, 2 pings, 2 log lines, 1 DNS names, 1 IPv6 addresses, 1 ports") }));
    }

    // One file logs a bounded number of lines, whatever it holds: past the bound the lines are
    // counted in one line; refusals are grouped as the message after the import shows them.
    void logOfALargeFileIsBounded()
    {
        QVariantList records;
        QVariantList hosts;
        for (int i = 0; i < 300; ++i)
            hosts << host(QStringLiteral("198.18.1.%1").arg(i % 250));
        records << record(QStringLiteral("Many"), 5, hosts);
        for (qint64 i = 0; i < 50; ++i)
            records << i; // each refused for its own value
        f->log.clear();
        QCOMPARE(importRecords(records), Outcome::Finished);
        QCOMPARE(onlyScan(QStringLiteral("Many"))->devices().size(), 300);
        const QStringList refused = f->log.filter(QStringLiteral("#xB4kR1"));
        QCOMPARE(refused.size(), ScanBackupImport::kShownRefusals + 1);
        QCOMPARE(refused.last(), QStringLiteral("WARNING: #xB4kR1 - Record refused: … and 40 more."));
        QCOMPARE(f->log.size(), ScanBackupImport::kMostLoggedLines + refused.size() + 1);
        QCOMPARE(f->log.last(), QStringLiteral("102 more lines of this import were left out of the log."));
    }

    void networksAndPortsAreShared()
    {
        Network *existing = f->makeNetwork(QStringLiteral("02:00:5E:00:00:01"));
        existing->setIpAddress(QStringLiteral("198.18.0.1"));
        Port *port = f->context->insert<Port>();
        port->setNumber(80);
        const QVariantMap ports { { QStringLiteral("ports"),
            QVariantList { QVariantMap { { "number", qint64(80) } }, QVariantMap { { "number", 8080.0 } } } } };
        const QVariantList records {
            record(QStringLiteral("A"), 5, { host(QStringLiteral("198.18.0.2"), QString(), ports) },
                { network(QStringLiteral("02:00:5e:00:00:01"), QStringLiteral("198.18.0.1")),
                    network(
                        QStringLiteral("02:00:00:00:00:02"), QStringLiteral("198.18.9.1"), QStringLiteral("Nine")) }),
            record(QStringLiteral("B"), 5, { host(QStringLiteral("198.18.0.3"), QString(), ports) },
                { network(QStringLiteral("02:00:00:00:00:02"), QStringLiteral("198.18.9.1")) }),
        };
        QCOMPARE(importRecords(records), Outcome::Finished);
        QCOMPARE(count(QStringLiteral("Network")), 2);
        QCOMPARE(count(QStringLiteral("Port")), 2);
        QCOMPARE(onlyScan(QStringLiteral("A"))->networks().size(), 2);
        QCOMPARE(onlyScan(QStringLiteral("B"))->networks().size(), 1);
        QCOMPARE(onlyScan(QStringLiteral("B"))->networks().first()->primitiveValue(QStringLiteral("name")).toString(),
            QStringLiteral("Nine"));
        for (const char *name : { "A", "B" })
            QCOMPARE(
                onlyScan(QLatin1String(name))->devices().first()->toManyAs<Port>(QStringLiteral("ports")).size(), 2);
    }

    void pings_data()
    {
        QTest::addColumn<bool>("onlyLatest");
        QTest::addColumn<int>("expected");
        QTest::newRow("all") << false << 150;
        QTest::newRow("latest") << true << 1;
    }
    void pings()
    {
        QFETCH(bool, onlyLatest);
        QFETCH(int, expected);
        QVariantList entries;
        const QDateTime base(QDate(2026, 1, 1), QTime(0, 0));
        for (int i = 0; i < 200; ++i)
            entries << QVariantMap { { "time", i == 150 ? -1.0 : 1.0 + i },
                { "date", scanbackup::dateText(base.addSecs(60 * ((i * 37) % 200))) } };
        entries << QVariantMap { { "time", QStringLiteral("fast") } };
        const QVariantMap r = record(QStringLiteral("P"), 5,
            { host(QStringLiteral("198.18.0.5"), QString(), { { QStringLiteral("pings"), entries } }) }, {},
            { { QStringLiteral("onlyImportLatestPings"), onlyLatest } });
        QCOMPARE(importRecords({ r }), Outcome::Finished);
        const QList<Ping *> stored
            = onlyScan(QStringLiteral("P"))->devices().first()->toManyAs<Ping>(QStringLiteral("pings"));
        QCOMPARE(stored.size(), expected);
        if (onlyLatest) // the newest: i * 37 % 200 == 199 for i == 63
            QCOMPARE(stored.first()->primitiveValue(QStringLiteral("date")).toDateTime(), base.addSecs(60 * 199));
    }

    // "Only import the latest pings" keeps the ping recorded last, also when the file's dates
    // (minute precision) give the newest minute's pings one date.
    void latestOfPingsSharingTheNewestMinute()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        scan->setName(QStringLiteral("P"));
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.5"));
        for (double time : { 2.0, 3.0, -1.0 }) { // within 12:00; the last went unanswered
            f->clock.advanceSeconds(10);
            host->addPing(time);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.halvexo"));
        QVERIFY(scanbackup::write(*f->context, path));
        emptyStore();
        std::optional<ScanBackupDocument> document = ScanBackupDocument::read(path);
        QVERIFY(document && document->size() == 1);
        document->setValue(0, QStringLiteral("import"), true);
        document->setValue(0, QStringLiteral("onlyImportLatestPings"), true);
        QCOMPARE(importDocument(*document), Outcome::Finished);
        const QList<Ping *> stored
            = onlyScan(QStringLiteral("P"))->devices().first()->toManyAs<Ping>(QStringLiteral("pings"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->time().toDouble(), -1.0);
    }

    // The same MAC in another case is the same network (this application writes upper case).
    void duplicateQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("storeMAC");
        QTest::addColumn<QString>("fileMAC");
        QTest::addColumn<int>("scansNamedDup");
        QTest::addColumn<int>("expectedType");
        const QString upper = QStringLiteral("02:00:5E:00:00:01"), lower = upper.toLower();
        QTest::newRow("skip") << int(ScanBackupImport::DuplicateAnswer::Skip) << upper << lower << 0 << -1;
        QTest::newRow("custom") << int(ScanBackupImport::DuplicateAnswer::ChangeToCustom) << upper << lower << 1 << 5;
        QTest::newRow("upper-case file") << int(ScanBackupImport::DuplicateAnswer::Skip) << lower << upper << 0 << -1;
    }
    void duplicateQuestion()
    {
        QFETCH(int, answer);
        QFETCH(QString, storeMAC);
        QFETCH(QString, fileMAC);
        QFETCH(int, scansNamedDup);
        QFETCH(int, expectedType);
        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        scan->addNetwork(f->makeNetwork(storeMAC));
        const QVariantMap r = record(QStringLiteral("Dup"), 0, {},
            { network(fileMAC, QStringLiteral("198.18.0.1"), QStringLiteral("Home net")) });
        f->context->save();
        ScanBackupImport import(ScanBackupLookups::load(*f->context), { r });
        f->context->save();
        QStringList asked;
        import.askChangeToCustom = [&](const QString &name) { asked << name;
        return ScanBackupImport::DuplicateAnswer(answer);
    };
    QCOMPARE(runImport(import), Outcome::Finished);
    QCOMPARE(asked, QStringList { QStringLiteral("Home net") });
    QCOMPARE(scans(QStringLiteral("Dup")).size(), scansNamedDup);
    if (expectedType >= 0)
        QCOMPARE(int(*onlyScan(QStringLiteral("Dup"))->type()), expectedType);
}

    // Each reason names the scan, the host and the value as a user reads them.
    void hostileRecordsAreRefusedOneByOne_data()
{
    QTest::addColumn<QVariant>("bad");
    QTest::addColumn<QString>("message");
    const QVariantMap h = host(QStringLiteral("198.18.0.7"));
    const auto withHost = [&](const QString &key, const QVariant &value) {
        QVariantMap x = h;
        x.insert(key, value);
        return QVariant(record(QStringLiteral("Bad"), 5, { x }));
    };
    const QString only = QStringLiteral("; only network scans and custom scans can be imported.");
    QTest::newRow("not a dictionary") << QVariant(QStringLiteral("scan"))
                                      << QStringLiteral("An entry of the file is not a scan (“scan”).");
    QVariantMap hostsNotList = record(QStringLiteral("Bad"), 5);
    hostsNotList.insert(QStringLiteral("hosts"), 3);
    QTest::newRow("hosts not a list") << QVariant(hostsNotList)
                                      << QStringLiteral("The scan “Bad” has hosts that are not a list of entries (3).");
    QVariantMap hostsNotDicts = record(QStringLiteral("Bad"), 5);
    hostsNotDicts.insert(QStringLiteral("hosts"), QVariantList { 1, 2 });
    QTest::newRow("host not a dictionary")
        << QVariant(hostsNotDicts) << QStringLiteral("The scan “Bad” has hosts that are not a list of entries.");
    QTest::newRow("pings not a list") << withHost(QStringLiteral("pings"), QStringLiteral("many"))
                                      << QStringLiteral("The scan “Bad”, host “198.18.0.7”, has pings that are not a "
                                                        "list of entries (“many”).");
    QTest::newRow("huge port") << withHost(QStringLiteral("sshPort"), qint64(1) << 40)
                               << QStringLiteral("The scan “Bad”, host “198.18.0.7”, has the SSH port 1099511627776, "
                                                 "outside 0 to 65535.");
    QVariantMap negativeInterval = record(QStringLiteral("Bad"), 5);
    negativeInterval.insert(QStringLiteral("monitoringIntervall"), -2.5);
    QTest::newRow("negative interval")
        << QVariant(negativeInterval)
        << QStringLiteral("The scan “Bad” has the monitoring interval -2.5, outside 0 to 1000000000.");
    QTest::newRow("negative port") << withHost(
        QStringLiteral("ports"), QVariantList { QVariantMap { { "number", -5 } } })
                                   << QStringLiteral("The scan “Bad”, host “198.18.0.7”, lists the open port -5, "
                                                     "outside 0 to 65535.");
    QTest::newRow("infinite ping") << withHost(
        QStringLiteral("pings"), QVariantList { QVariantMap { { "time", std::numeric_limits<double>::infinity() } } })
                                   << QStringLiteral("The scan “Bad”, host “198.18.0.7”, holds a number that is not "
                                                     "finite (inf).");
    QTest::newRow("huge text") << withHost(QStringLiteral("comment"), QString(2 << 20, QLatin1Char('x')))
                               << QStringLiteral("The scan “Bad”, host “198.18.0.7”, holds a text longer than a "
                                                 "million characters (“%1…”).")
                                      .arg(QString(59, QLatin1Char('x')));
    QTest::newRow("huge type") << QVariant(record(QStringLiteral("Bad"), 1 << 30))
                               << QStringLiteral("The scan “Bad” is of a kind this version does not know (1073741824)")
            + only;
    QTest::newRow("folder") << QVariant(record(QStringLiteral("Bad"), 3)) << QStringLiteral("The scan “Bad” is a folder")
            + only;
    // A name that would turn the line around, and long: cleaned and shortened.
    QTest::newRow("hostile name") << QVariant(record(QStringLiteral("Bad\u202e") + QString(100, QLatin1Char('n')), 11))
                                  << QStringLiteral("The scan “Bad%1…” is of a kind this version does not know (11)")
                                         .arg(QString(56, QLatin1Char('n')))
            + only;
}
void hostileRecordsAreRefusedOneByOne()
{
    QFETCH(QVariant, bad);
    QFETCH(QString, message);
    const QVariantMap good = record(QStringLiteral("Good"), 5, { host(QStringLiteral("198.18.0.8")) });
    QVariant badChosen = bad;
    if (bad.typeId() == QMetaType::QVariantMap) {
        QVariantMap m = bad.toMap();
        m.insert(QStringLiteral("import"), true);
        badChosen = m;
    }
    ScanBackupImport *import = nullptr;
    QCOMPARE(importRecords({ badChosen, good }, &import), Outcome::Finished);
    QCOMPARE(import->refusals(), QStringList { message });
    QCOMPARE(count(QStringLiteral("Scan")), 1);
    QCOMPARE(count(QStringLiteral("Device")), 1);
    QVERIFY(onlyScan(QStringLiteral("Good")));
}

// Keys of a binary backup: one that holds U+0000 (which libplist cannot hand out) anywhere in
// a record, or one a dictionary holds twice, refuses the record with its reason; the sheet's
// summary gives the name the reason gives. Empty and non-ASCII keys are keys of no meaning.
void keysOfABinaryBackup_data()
{
    QTest::addColumn<QVariant>("bad");
    QTest::addColumn<QString>("refusal"); // empty: imported
    using BinaryPropertyList::entries;
    using Extra = QList<std::pair<QString, QVariant>>;
    const QString ip = QStringLiteral("198.18.0.7");
    const auto scanWith = [&](const Extra &extra) {
        return QVariant::fromValue(entries(record(QStringLiteral("Bad"), 5, { host(ip) }), extra));
    };
    const auto hostWith = [&](const Extra &extra) {
        return QVariant(record(QStringLiteral("Bad"), 5, { QVariant::fromValue(entries(host(ip), extra)) }));
    };
    const auto pingWith = [&](const Extra &extra) {
        const QVariantMap ping { { QStringLiteral("time"), 1.5 },
            { QStringLiteral("date"), QStringLiteral("2026-03-01 10:00") } };
        return QVariant(record(QStringLiteral("Bad"), 5,
            { host(ip, QString(),
                { { QStringLiteral("pings"), QVariantList { QVariant::fromValue(entries(ping, extra)) } } }) }));
    };
    const QChar nul(0);
    const QString withNul
        = QStringLiteral("The scan “Bad” holds a value whose name contains a null character (U+0000).");
    QTest::newRow("UTF-16 key with U+0000 in the scan")
        << scanWith({ { QStringLiteral("n\u00f6te") + nul, 1 } }) << withNul;
    QTest::newRow("ASCII key with U+0000 in the scan")
        << scanWith({ { QStringLiteral("name") + nul + QStringLiteral("x"), QStringLiteral("Other") } }) << withNul;
    QTest::newRow("UTF-16 key with U+0000 in a host") << hostWith({ { nul + QStringLiteral("\u00e9"), 1 } }) << withNul;
    QTest::newRow("ASCII key with U+0000 in a ping") << pingWith({ { QString(nul), 2.5 } }) << withNul;
    QTest::newRow("name twice") << scanWith({ { QStringLiteral("name"), QStringLiteral("Other") } })
                                << QStringLiteral("The scan “Bad” holds two values named “name”.");
    QTest::newRow("address twice in a host")
        << hostWith({ { QStringLiteral("ip"), QStringLiteral("198.18.0.9") } })
        << QStringLiteral("The scan “Bad”, host “198.18.0.7”, holds two values named “ip”.");
    QTest::newRow("UTF-16 key twice in a ping")
        << pingWith({ { QStringLiteral("z\u00e9it"), 1 }, { QStringLiteral("z\u00e9it"), 2 } })
        << QStringLiteral("The scan “Bad”, host “198.18.0.7”, holds two values named “z\u00e9it”.");
    QTest::newRow("empty and non-ASCII keys")
        << scanWith({ { QString(), 1 }, { QStringLiteral("\u043a\u043b\u044e\u0447"), QStringLiteral("x") } })
        << QString();
}
void keysOfABinaryBackup()
{
    QFETCH(QVariant, bad);
    QFETCH(QString, refusal);
    const QVariantMap good = record(QStringLiteral("Good"), 5, { host(QStringLiteral("198.18.0.8")) });
    const std::optional<ScanBackupDocument> document
        = ScanBackupDocument::parse(BinaryPropertyList::write(QVariantList { bad, good }));
    QVERIFY(document);
    QCOMPARE(document->size(), 2);
    QCOMPARE(ScanBackupImport::checkRecord(*document, 0), refusal);
    QCOMPARE(ScanBackupImport::checkRecord(*document, 1), QString());
    QCOMPARE(document->summary(0).value_or(ScanBackupDocument::Summary()).name, QStringLiteral("Bad"));
    ScanBackupImport *import = nullptr;
    QCOMPARE(importDocument(*document, &import), Outcome::Finished);
    QCOMPARE(import->refusals(), refusal.isEmpty() ? QStringList() : QStringList { refusal });
    QVERIFY(onlyScan(QStringLiteral("Good")));
    QCOMPARE(scans(QStringLiteral("Bad")).size(), refusal.isEmpty() ? 1 : 0);
    QVERIFY(scans(QStringLiteral("Other")).isEmpty());
}

// A scan's public address is kept as the file gives it, also when it is no address; only a
// value a command could take for an option or for more than one argument is left out, and
// said. The scan comes in with its hosts and pings either way.
void publicAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("kept");
    QTest::newRow("international name") << QStringLiteral("münchen.de") << true;
    QTest::newRow("with a port") << QStringLiteral("example.com:8443") << true;
    QTest::newRow("with a zone") << QStringLiteral("fe80::1%en0") << true;
    QTest::newRow("trailing blank") << QStringLiteral("example.com ") << true;
    QTest::newRow("two words") << QStringLiteral("my router") << true;
    QTest::newRow("dash inside") << QStringLiteral("vpn-1.example.org") << true;
    QTest::newRow("option") << QStringLiteral("-oProxyCommand=sh") << false;
    QTest::newRow("option after spaces") << QStringLiteral("  -p22") << false;
    QTest::newRow("option after blanks") << QStringLiteral(" \t-p22") << false;
    QTest::newRow("line break") << QStringLiteral("example.com\nwhois -h x") << false;
    QTest::newRow("C1 control") << QStringLiteral("example.com\u0085x") << false;
}
void publicAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, kept);
    const QVariantList pings { QVariantMap { { "time", 1.5 }, { "date", QStringLiteral("2026-11-01 08:00") } } };
    const QVariantMap r = record(QStringLiteral("Remote"), 5,
        { host(QStringLiteral("198.18.0.7"), QString(), { { QStringLiteral("pings"), pings } }) }, {},
        { { QStringLiteral("ipOrDomain"), address } });
    const ScanBackupDocument document = ScanBackupDocument::fromRecords({ r });
    QCOMPARE(ScanBackupImport::checkRecord(document, 0), QString());
    const QStringList leftOut = ScanBackupImport::leftOutValues(document.record(0));
    ScanBackupImport *import = nullptr;
    QCOMPARE(importDocument(document, &import), Outcome::Finished);
    QVERIFY(import->refusals().isEmpty());
    Scan *scan = onlyScan(QStringLiteral("Remote"));
    QVERIFY(scan);
    QCOMPARE(scan->devices().size(), 1);
    QCOMPARE(scan->devices().first()->toMany(QStringLiteral("pings")).size(), 1);
    if (kept) {
        QCOMPARE(scan->ipOrDomain().toString(), address);
        QVERIFY2(leftOut.isEmpty(), qPrintable(leftOut.join(u'\n')));
    } else {
        QVERIFY(scan->ipOrDomain().isNull());
        QCOMPARE(leftOut,
            QStringList { QStringLiteral("The scan “Remote” is imported without its public address %1: a command "
                                         "could take it for an option or more than one argument.")
                              .arg(QChar(0x201c) + UntrustedText::clean(address) + QChar(0x201d)) });
    }
}

void deepAndUnknownValuesInAFile()
{
    // Nesting deeper than the reader follows, and keys of no meaning, in a real file.
    QVariant deep = QVariantList { 1 };
    for (int i = 0; i < 100; ++i)
        deep = QVariantList { deep };
    QVariantMap r = record(QStringLiteral("Deep"), 5, { host(QStringLiteral("198.18.0.9")) });
    r.insert(QStringLiteral("surprise"), deep);
    QVariantMap plain = record(QStringLiteral("Plain"), 5, { host(QStringLiteral("198.18.0.10")) });
    plain.insert(QStringLiteral("unknownKey"), QStringLiteral("ignored"));
    const std::optional<ScanBackupDocument> document
        = ScanBackupDocument::parse(PropertyListWriter::toXml(QVariantList { r, plain }));
    QVERIFY(document);
    ScanBackupImport *import = nullptr;
    QCOMPARE(importDocument(*document, &import), Outcome::Finished);
    QCOMPARE(import->refusals(),
        QStringList { QStringLiteral("The scan “Deep” holds values nested deeper than a backup has them.") });
    QVERIFY(onlyScan(QStringLiteral("Plain")));
    QVERIFY(scans(QStringLiteral("Deep")).isEmpty());
}

// Files no backup writer makes, refused whole from their bytes before libplist builds a tree
// (it builds and frees one recursively, and makes a binary object again for each reference):
// arrays nested far deeper than a record may be, closed or not, and shared binary objects
// that stand for a trillion values.
void filesRefusedBeforeATreeIsBuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString deeper = QStringLiteral("The file holds values nested deeper than a backup has them.");
    QTest::newRow("XML 200000 deep") << HostileBackups::nestedXml(200000) << deeper;
    QTest::newRow("XML 200000 deep, never closed") << HostileBackups::nestedXml(200000, false) << deeper;
    QTest::newRow("binary 100000 deep") << HostileBackups::nestedBinary(100000) << deeper;
    QList<QList<quint32>> doubling;
    for (quint32 i = 0; i < 40; ++i)
        doubling << QList<quint32> { i + 1, i + 1 };
    const auto tooMany = [](const QByteArray &bytes) {
        return QStringLiteral("The file holds more values than a Halvexo backup of its size (over %1).")
            .arg(QLocale().toString(ScanBackupDocument::maxValues(bytes.size())));
    };
    const QByteArray doublingBytes = BinaryPropertyList::arrays(doubling);
    QTest::newRow("binary of 2^41 values") << doublingBytes << tooMany(doublingBytes);
    const QByteArray references = HostileBackups::manyReferences(10'000'000, HostileBackups::Shared::Integer);
    QTest::newRow("binary of 10 MB, ten million references to one integer") << references << tooMany(references);
    QTest::newRow("binary text of 1 MB, referred to 600 times")
        << HostileBackups::sharedText(1 << 20, 600)
        << QStringLiteral("The file holds more text than a Halvexo backup can (512 MB).");
}
void filesRefusedBeforeATreeIsBuilt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("hostile.halvexo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QString error;
    QVERIFY(!ScanBackupDocument::read(file.fileName(), &error));
    QCOMPARE(error, reason);
}

// Records checked in a row, as the sheet lists them, each get their own reason: a record like
// the one before it shares its reason, one that differs in any value the reason shows does not.
void reasonsOfRecordsInARow()
{
    const QDateTime t(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    const auto scanOf = [](const QVariant &name, const QVariant &type) {
        QVariantMap m;
        if (name.isValid())
            m.insert(QStringLiteral("name"), name);
        if (type.isValid())
            m.insert(QStringLiteral("type"), type);
        return m;
    };
    const QVariantList records = { 1, 1, 2, qint64(-1), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("ab"),
        0.5, 0.25, true, false, QByteArray("x"), QByteArray("y"), t, t.addSecs(1), QVariantList {}, QVariantList {},
        scanOf(QStringLiteral("Lab"), 99), scanOf(QStringLiteral("Lab"), 99), scanOf(QStringLiteral("Lab"), 98),
        scanOf(QStringLiteral("Lab 2"), 98), scanOf({}, {}), scanOf({}, {}), scanOf(5, {}), scanOf(6, {}),
        scanOf(QStringLiteral("Lab"), QStringLiteral("1")), scanOf(QStringLiteral("Lab"), 5),
        record(QStringLiteral("Good"), 5, { host(QStringLiteral("198.18.0.8")) }),
        record(QStringLiteral("Good"), 5, { host(QStringLiteral("198.18.0.8")) }), scanOf(QStringLiteral("Lab"), 5) };
    for (const bool binary : { true, false }) {
        const std::optional<ScanBackupDocument> document = ScanBackupDocument::parse(
            binary ? BinaryPropertyList::write(records) : PropertyListWriter::toXml(records));
        QVERIFY(document);
        QCOMPARE(document->size(), records.size());
        ScanBackupImport::LastRefusal last;
        QStringList inARow, alone;
        for (qsizetype i = 0; i < document->size(); ++i) {
            inARow << ScanBackupImport::checkRecord(*document, i, &last);
            alone << ScanBackupImport::checkRecord(*document, i);
        }
        QCOMPARE(inARow, alone);
        // The same reason for like records, and distinct ones where a shown value differs.
        QCOMPARE(alone.at(0), alone.at(1));
        QCOMPARE(QSet<QString>(alone.cbegin(), alone.cbegin() + 15).size(), 13);
        QCOMPARE(alone.at(27), QString());
    }
}

// A reader stopped while the file's shape is walked builds no tree of it and tells no reason;
// one still running reads the same bytes.
void stoppedReaderBuildsNoTree()
{
    const QByteArray bytes = BinaryPropertyList::write(
        QVariantList { record(QStringLiteral("Good"), 5, { host(QStringLiteral("198.18.0.8")) }) });
    const std::atomic<bool> stopped = true, running = false;
    QString error = QStringLiteral("not told");
    QVERIFY(!ScanBackupDocument::parse(bytes.constData(), bytes.size(), &error, &stopped));
    QCOMPARE(error, QString());
    const std::optional<ScanBackupDocument> document
        = ScanBackupDocument::parse(bytes.constData(), bytes.size(), &error, &running);
    QVERIFY(document);
    QCOMPARE(document->size(), 1);
}

// A file larger than a backup can be is refused from its size, without a byte read.
void largerFileIsNotRead()
{
    const auto bytesRead = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray rchar = io.readLine();
        return rchar.startsWith("rchar: ") ? rchar.mid(7).trimmed().toLongLong() : qint64(-1);
    };
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("large.halvexo")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(ScanBackupDocument::kMaxFileBytes + 1));
    file.close();
    const qint64 before = bytesRead();
    QVERIFY(before >= 0);
    QString error;
    QVERIFY(!ScanBackupDocument::read(file.fileName(), &error));
    QCOMPARE(error, QStringLiteral("The file is larger than a Halvexo backup can be (512 MB)."));
    QVERIFY2(bytesRead() - before < (1 << 20), qPrintable(QString::number(bytesRead() - before)));
}

// A pipe or a device is read only by a reader that can be stopped: without `abandoned` it is
// refused at once, not waited on (a pipe's writer may never come).
void pipeOrDeviceNeedsAReaderThatCanStop_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("pipe without a writer") << true;
    QTest::newRow("device") << false;
}
void pipeOrDeviceNeedsAReaderThatCanStop()
{
    QFETCH(bool, pipe);
    QTemporaryDir dir;
    const QString path = pipe ? dir.filePath(QStringLiteral("pipe.halvexo")) : QStringLiteral("/dev/null");
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic<bool> ended = false;
    QString error;
    std::thread reader([&] {
        ScanBackupDocument::read(path, &error);
        ended = true;
    });
    const auto join = qScopeGuard([&] {
        // A read still waiting for a writer ends with one that comes and goes.
        const int fd = ended ? -1 : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        reader.join();
    });
    QVERIFY(QTest::qWaitFor([&] { return ended.load(); }, hx::test::waitMs(10000)));
    QCOMPARE(error, QStringLiteral("The file is not a regular file."));
}

void cancelLeavesTheStoreUnchanged()
{
    QVariantList hosts;
    for (int i = 0; i < 50; ++i)
        hosts << host(QStringLiteral("198.18.3.%1").arg(i + 1));
    const int scansBefore = count(QStringLiteral("Scan"));
    f->context->save();
    ScanBackupImport import(ScanBackupLookups::load(*f->context),
        { record(QStringLiteral("One"), 5, hosts), record(QStringLiteral("Two"), 5, hosts) });
    f->context->save();
    int statuses = 0;
    bool flagDuringRun = false;
    import.onStatus = [&](const QString &text) {
        flagDuringRun = HXImportController::sharedInstance()->isDoingAnImport();
    if (text.contains(QStringLiteral("host 20 of")))
        import.cancel();
    ++statuses;
};
QCOMPARE(runImport(import), Outcome::Cancelled);
QVERIFY(flagDuringRun);
QVERIFY(!HXImportController::sharedInstance()->isDoingAnImport());
QCOMPARE(count(QStringLiteral("Scan")), scansBefore + 0);
QCOMPARE(count(QStringLiteral("Device")), 0);
}
}
;

QTEST_GUILESS_MAIN(tst_ScanBackup)
#include "tst_ScanBackup.moc"
