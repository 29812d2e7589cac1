#include "FailingReads.h"
#include "FakeClock.h"
#include "SetupSkip.h"
#include "StoreFixtures.h"
#include "StoreOpenerTestAccess.h"
#include "StoreTestCase.h"
#include "app/StoreOpener.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Log.h"
#include "model/entities/Scan.h"
#include "model/migration/LegacyStoreModel.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <linux/capability.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace storefixtures;

namespace {

// This thread checks file permissions as their owner would, without root's override of them,
// while the object lives.
class NoFileAccessOverride
{
public:
    NoFileAccessOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = { m_saved[0], m_saved[1] };
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~NoFileAccessOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    NoFileAccessOverride(const NoFileAccessOverride &) = delete;
    NoFileAccessOverride &operator=(const NoFileAccessOverride &) = delete;

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

} // namespace

class tst_StoreOpener : public StoreTestCase
{
    Q_OBJECT

private:
    QString m_folder;

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A store written by the first version, made with that version's entities.
    void writeFirstVersionSqlite(const QString &path)
    {
        PersistentStoreCoordinator coordinator(legacyManagedObjectModel());
        QVERIFY(!coordinator.addSqliteStore(path));
        ManagedObjectContext context(&coordinator);
        ManagedObject *scan = context.insertNewObject(QStringLiteral("Scans"));
        scan->setPrimitiveValue(QStringLiteral("name"), QStringLiteral("Home"));
        scan->setPrimitiveValue(QStringLiteral("type"), QStringLiteral("Range Scan"));
        scan->setPrimitiveValue(QStringLiteral("IPFrom"), QStringLiteral("198.18.0.1"));
        scan->setPrimitiveValue(QStringLiteral("IPTo"), QStringLiteral("198.18.0.254"));
        scan->setPrimitiveValue(QStringLiteral("routerMAC"), QStringLiteral("02:00:00:00:00:a1"));
        scan->setPrimitiveValue(QStringLiteral("routerIP"), QStringLiteral("198.18.0.1"));
        ManagedObject *host = context.insertNewObject(QStringLiteral("Device"));
        host->setPrimitiveValue(QStringLiteral("ip"), QStringLiteral("198.18.0.7"));
        host->setPrimitiveValue(QStringLiteral("mac"), QStringLiteral("02:00:00:00:00:07"));
        host->setToOne(QStringLiteral("scan"), scan);
        ManagedObject *port = context.insertNewObject(QStringLiteral("Port"));
        port->setPrimitiveValue(QStringLiteral("number"), 22);
        host->addToMany(QStringLiteral("ports"), port);
        QVERIFY(context.save());
    }

    std::unique_ptr<PersistentStoreCoordinator> open(StoreOpener &opener)
    {
        return opener.open(halvexoManagedObjectModel());
    }

    // Opens the store of the folder (made when missing) and saves a scan of that name in it.
    void saveScanNamed(const QString &name)
    {
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY(coordinator);
        ManagedObjectContext context(coordinator.get());
        context.insert<Scan>()->setName(name);
        QVERIFY(context.save());
    }

private Q_SLOTS:
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }
    void init()
    {
        m_log.clear();
        m_folder = m_env.appDataDir();
        QDir(m_folder).removeRecursively();
        QFile::remove(m_folder);
    }

    void firstStartMakesFolderAndStore()
    {
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY(coordinator);
        QVERIFY(QFileInfo(m_folder).isDir());
        QVERIFY(QFileInfo(m_folder + QStringLiteral("/Halvexo.sqlite")).isFile());
        ManagedObjectContext context(coordinator.get());
        QCOMPARE(context.countForFetch(FetchRequest(Scan::entityName())), 0);
    }

    void folderThatIsAFile()
    {
        writeFile(m_folder, "not a folder");
        StoreOpener opener(m_folder);
        QVERIFY(!open(opener));
        QCOMPARE(StoreOpenerTestAccess::failureReason(&opener),
            QStringLiteral("Expected a folder to store application data, found a file ") + m_folder
                + QStringLiteral("."));
        QCOMPARE(opener.failureInformativeText(),
            QStringLiteral("Expected a folder to store application data, found a file ") + m_folder
                + QStringLiteral(". Make sure you are using the latest version of Halvexo."));
        QCOMPARE(opener.failureMessage(), QStringLiteral("Failed to initialize the application's saved data."));
        QVERIFY(QFileInfo(m_folder).isFile()); // left as it was
    }

    void unusableStores_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("rollbackJournal");
        QTest::newRow("not a database") << QByteArray("garbage") << int(StoreError::NotADatabase) << false;
        QTest::newRow("newer version") << QByteArray("newer") << int(StoreError::NewerSchema) << false;
        QTest::newRow("damaged") << QByteArray("damaged") << int(StoreError::Damaged) << false;
        // Not in WAL mode: the refusal comes before the switch that would rewrite the header.
        QTest::newRow("newer version, rollback journal") << QByteArray("newer") << int(StoreError::NewerSchema) << true;
        QTest::newRow("damaged, rollback journal") << QByteArray("damaged") << int(StoreError::Damaged) << true;
        // Sound, with changes only in its log, on a disk that fails to read it past the first page.
        QTest::newRow("unreadable") << QByteArray("unreadable") << int(StoreError::ReadFailed) << false;
        // The same disk failing a read on each of the two tries, and reading again right after.
        QTest::newRow("unreadable twice") << QByteArray("unreadable twice") << int(StoreError::ReadFailed) << false;
    }
    void unusableStores()
    {
        QFETCH(QByteArray, kind);
        QFETCH(int, code);
        QFETCH(bool, rollbackJournal);
        QVERIFY(QDir().mkpath(m_folder));
        const QString path = m_folder + QStringLiteral("/Halvexo.sqlite");
        if (kind == "garbage") {
            writeFile(path, QByteArray(8192, 'x'));
        } else {
            {
                StoreOpener opener(m_folder);
                auto coordinator = open(opener);
                QVERIFY(coordinator);
                ManagedObjectContext context(coordinator.get());
                for (int i = 0; i < 200; ++i)
                    context.insert<Scan>()->setIPFrom(QStringLiteral("198.18.0.%1").arg(i % 250));
                QVERIFY(context.save());
            }
            if (kind.startsWith("unreadable")) {
                QByteArray store;
                QByteArray log;
                {
                    StoreOpener opener(m_folder);
                    auto coordinator = open(opener);
                    QVERIFY(coordinator);
                    ManagedObjectContext context(coordinator.get());
                    context.insert<Scan>()->setName(QStringLiteral("Only in the log"));
                    QVERIFY(context.save());
                    store = fileBytes(path);
                    log = fileBytes(path + QStringLiteral("-wal"));
                    QVERIFY(!log.isEmpty());
                }
                // The files as a killed run leaves them.
                writeFile(path, store);
                writeFile(path + QStringLiteral("-wal"), log);
                QFile::remove(path + QStringLiteral("-shm"));
                QFile::remove(path + QStringLiteral("-clean"));
            }
            if (!kind.startsWith("unreadable")) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                if (kind == "newer")
                    QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=99"));
                if (rollbackJournal)
                    QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("newer"));
            }
            if (kind == "damaged") {
                // Overwrite the pages after the first one: the file is still a database.
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.size() > 8192);
                file.seek(4096);
                file.write(QByteArray(int(file.size() - 4096), '\x5a'));
            }
        }
        const QByteArray before = fileBytes(path);
        const QByteArray logBefore = fileBytes(path + QStringLiteral("-wal"));
        StoreOpener opener(m_folder);
        {
            std::optional<FailingReads> disk;
            if (kind == "unreadable")
                disk.emplace(QStringLiteral("Halvexo.sqlite"), 4096);
            if (kind == "unreadable twice") {
                // A page the check reads, deep in a table: the check tells the failed read.
                disk.emplace(QStringLiteral("Halvexo.sqlite"), QFileInfo(path).size() * 3 / 4 / 4096 * 4096);
                disk->failOnly(2);
            }
            const int failedBefore = FailingReads::failedReads();
            QVERIFY(!open(opener));
            if (kind == "unreadable twice")
                QCOMPARE(FailingReads::failedReads(), failedBefore + 2); // one on each try
        }
        QCOMPARE(int(opener.failureError().code), code);
        QCOMPARE(StoreOpenerTestAccess::failureReason(&opener),
            QStringLiteral("There was an error creating or loading the application's saved data."));
        // Refused without a write: the log is neither copied into the file nor removed.
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(fileBytes(path + QStringLiteral("-wal")), logBefore);
        QVERIFY(!StoreOpenerTestAccess::diskFull(&opener));
        QVERIFY(opener.storeIsAtFault());
    }

    // A store the start cannot open is told by the error that refused it: a disk that fails
    // from the file's first byte (SQLite reads the header as it opens, so there is no
    // connection to test the reads with) as the read error, with how to put the store back;
    // a file that cannot be opened for its permissions as that, without a word of the disk.
    void storeRefusedAtItsFirstByte_data()
    {
        QTest::addColumn<bool>("readError");
        QTest::newRow("the disk fails from the first byte") << true;
        QTest::newRow("no permission to open it") << false;
    }
    void storeRefusedAtItsFirstByte()
    {
        QFETCH(bool, readError);
        const QString path = m_folder + QStringLiteral("/Halvexo.sqlite");
        saveScanNamed(QStringLiteral("Home"));
        const QByteArray before = fileBytes(path);
        StoreOpener opener(m_folder);
        {
            std::optional<FailingReads> disk;
            std::optional<NoFileAccessOverride> asOwner;
            const int failedBefore = FailingReads::failedReads();
            if (readError) {
                disk.emplace(QStringLiteral("Halvexo.sqlite"), 0);
            } else {
                QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
                asOwner.emplace(); // root reads any file otherwise
            }
            QVERIFY(!open(opener));
            QCOMPARE(FailingReads::failedReads() > failedBefore, readError);
        }
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(int(opener.failureError().code), int(readError ? StoreError::ReadFailed : StoreError::CannotOpen));
        QCOMPARE(opener.storeIsAtFault(), readError);
        QVERIFY(!StoreOpenerTestAccess::diskFull(&opener));
        if (readError) {
            QCOMPARE(opener.failureMessage(), QStringLiteral("The disk could not read Halvexo's saved data."));
            const QString text = opener.failureInformativeText();
            QVERIFY2(text.startsWith(QStringLiteral("The disk that holds ") + path
                         + QStringLiteral(" reported an error while reading it")),
                qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("To put it back later, quit Halvexo, then rename")), qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("read and written")));
        } else {
            QCOMPARE(opener.keptStoreMessage(), QStringLiteral("Halvexo cannot open its saved data."));
            const QString text = opener.keptStoreInformativeText();
            QVERIFY2(text.startsWith(QStringLiteral("The store ") + path + QStringLiteral(" could not be opened (")),
                qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral("Make sure that the folder ") + m_folder
                         + QStringLiteral(" and the files in it can be read and written, then start Halvexo again.")),
                qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("disk")));
        }
    }

    void currentStoreOpensWithoutWriting()
    {
        saveScanNamed(QStringLiteral("Home"));
        const QString path = m_folder + QStringLiteral("/Halvexo.sqlite");
        const QByteArray before = fileBytes(path);
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY(coordinator);
        QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
        coordinator.reset();
        QCOMPARE(fileBytes(path), before);
    }

    // A healthy store on a disk without a free block (its log and index left by an instance
    // that was killed) opens: nothing needs writing.
    void healthyStoreOnAFullDisk()
    {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
        const QString disk = m_env.root() + QStringLiteral("/full-disk");
        QVERIFY(QDir().mkpath(disk));
        QVERIFY(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") == 0);
        const QString folder = disk + QStringLiteral("/Halvexo");
        const QString path = folder + QStringLiteral("/Halvexo.sqlite");
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed"));
        {
            StoreOpener opener(folder);
            auto coordinator = opener.open(halvexoManagedObjectModel());
            QVERIFY(coordinator);
            ManagedObjectContext context(coordinator.get());
            for (int i = 0; i < 20; ++i)
                context.insert<Scan>()->setName(QStringLiteral("Scan %1").arg(i));
            QVERIFY(context.save());
            // A second connection keeps the log and its index as a killed process leaves them.
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery(other).exec(QStringLiteral("SELECT count(*) FROM \"Scan\""));
        }
        {
            QFile filler(disk + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
        StoreOpener opener(folder);
        auto coordinator = opener.open(halvexoManagedObjectModel());
        QVERIFY2(coordinator, qPrintable(opener.failureError().message));
        ManagedObjectContext context(coordinator.get());
        QCOMPARE(context.countForFetch(FetchRequest(Scan::entityName())), 20);
        coordinator.reset();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("killed"));
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }

    // A reset renames the store files, never deletes them: a second reset in the same second
    // takes the next free name.
    void resetMovesTheStoreFilesAside()
    {
        QVERIFY(QDir().mkpath(m_folder));
        const QStringList stores { QStringLiteral("Halvexo.sqlite"), QStringLiteral("Halvexo.sqlite-wal"),
            QStringLiteral("Halvexo.sqlite-shm"), QStringLiteral("Halvexo.sqlite-journal"),
            QStringLiteral("Halvexo.storedata") };
        const auto writeStores = [&](const QByteArray &bytes) {
            for (const QString &name : stores)
                writeFile(m_folder + QLatin1Char('/') + name, bytes + name.toLatin1());
        };
        writeStores("first ");
        writeFile(m_folder + QStringLiteral("/Halvexo.log"), "log");
        const FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3)));
        StoreOpener opener(m_folder);
        const QString stem = m_folder + QStringLiteral("/Halvexo 2026-12-15 01.02.03");
        QCOMPARE(opener.setAsidePath(), stem + QStringLiteral(".sqlite"));
        QString error;
        QCOMPARE(opener.resetData(&error), stem + QStringLiteral(".sqlite"));
        QCOMPARE(error, QString());
        writeStores("second ");
        const QString second = opener.resetData(&error);
        QCOMPARE(second, stem + QStringLiteral(" 2.sqlite"));
        for (const QString &name : stores) {
            const QString suffix = name.mid(int(qstrlen("Halvexo")));
            QCOMPARE(fileBytes(stem + suffix), "first " + name.toLatin1());
            QCOMPARE(fileBytes(stem + QStringLiteral(" 2") + suffix), "second " + name.toLatin1());
            QVERIFY(!QFile::exists(m_folder + QLatin1Char('/') + name));
        }
        QCOMPARE(fileBytes(m_folder + QStringLiteral("/Halvexo.log")), QByteArray("log"));
        // The next start begins with an empty store.
        StoreOpener next(m_folder);
        auto coordinator = open(next);
        QVERIFY(coordinator);
        ManagedObjectContext context(coordinator.get());
        QCOMPARE(context.countForFetch(FetchRequest(Scan::entityName())), 0);
    }

    // A reset in the same second as one that moved only some of the files: the dated name is
    // taken while any one of its files exists, and nothing of the first reset is overwritten.
    void secondResetInTheSameSecond_data()
    {
        QTest::addColumn<QString>("firstMoved");
        for (const char *name : { "Halvexo.sqlite", "Halvexo.sqlite-wal", "Halvexo.sqlite-shm", "Halvexo.sqlite-journal",
                 "Halvexo.storedata" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void secondResetInTheSameSecond()
    {
        QFETCH(QString, firstMoved);
        QVERIFY(QDir().mkpath(m_folder));
        const QStringList stores { QStringLiteral("Halvexo.sqlite"), QStringLiteral("Halvexo.sqlite-wal"),
            QStringLiteral("Halvexo.sqlite-shm"), QStringLiteral("Halvexo.sqlite-journal"),
            QStringLiteral("Halvexo.storedata") };
        const FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3)));
        const QString stem = m_folder + QStringLiteral("/Halvexo 2026-12-15 01.02.03");
        const auto suffix = [](const QString &name) { return name.mid(int(qstrlen("Halvexo"))); };
        StoreOpener opener(m_folder);
        writeFile(m_folder + QLatin1Char('/') + firstMoved, "first");
        QString error;
        opener.resetData(&error);
        QCOMPARE(error, QString());
        QCOMPARE(fileBytes(stem + suffix(firstMoved)), QByteArray("first"));
        for (const QString &name : stores)
            writeFile(m_folder + QLatin1Char('/') + name, "second " + name.toLatin1());
        QCOMPARE(opener.resetData(&error), stem + QStringLiteral(" 2.sqlite"));
        QCOMPARE(error, QString());
        QCOMPARE(fileBytes(stem + suffix(firstMoved)), QByteArray("first"));
        for (const QString &name : stores)
            QCOMPARE(fileBytes(stem + QStringLiteral(" 2") + suffix(name)), "second " + name.toLatin1());
        QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 1 + stores.size());
    }

    // The record of a reset that cannot be finished: no store is opened or made, and the
    // files stay as they are.
    void unfinishedResetThatCannotBeFinished_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("reason");
        QTest::newRow("its name taken") << QByteArray("Halvexo 2026-12-15 01.02.03\n")
                                        << QStringLiteral("that name is taken");
        QTest::newRow("no name") << QByteArray("\n") << QStringLiteral("names no store");
        QTest::newRow("a path") << QByteArray("../Halvexo 2026-12-15 01.02.03\n") << QStringLiteral("names no store");
    }
    void unfinishedResetThatCannotBeFinished()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(m_folder));
        writeFile(m_folder + QStringLiteral("/Halvexo.sqlite-wal"), "log");
        writeFile(m_folder + QStringLiteral("/Halvexo 2026-12-15 01.02.03.sqlite-wal"), "taken");
        writeFile(m_folder + QStringLiteral("/Halvexo 2026-12-15 01.02.03.sqlite"), "moved store");
        writeFile(m_folder + QLatin1Char('/') + StoreOpener::resetRecordFileName(), record);
        const QStringList before = QDir(m_folder).entryList(QDir::Files);
        StoreOpener opener(m_folder);
        QVERIFY(!open(opener));
        QCOMPARE(int(opener.failureError().code), int(StoreError::CannotOpen));
        QVERIFY2(opener.failureError().message.contains(reason), qPrintable(opener.failureError().message));
        QVERIFY(!opener.storeIsAtFault());
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), before);
        QCOMPARE(fileBytes(m_folder + QStringLiteral("/Halvexo.sqlite-wal")), QByteArray("log"));
    }

    // A record found at start with some files moved: the rest follow before anything opens,
    // and the next store is a new one.
    void unfinishedResetIsFinishedBeforeTheOpen()
    {
        QVERIFY(QDir().mkpath(m_folder));
        const QString stem = m_folder + QStringLiteral("/Halvexo 2026-12-15 01.02.03");
        writeFile(stem + QStringLiteral(".sqlite-wal"), "log");
        writeFile(m_folder + QStringLiteral("/Halvexo.sqlite"), QByteArray(4096, 's'));
        writeFile(m_folder + QStringLiteral("/Halvexo.storedata"), "xml");
        writeFile(m_folder + QLatin1Char('/') + StoreOpener::resetRecordFileName(), "Halvexo 2026-12-15 01.02.03\n");
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY2(coordinator, qPrintable(opener.failureError().message));
        QCOMPARE(fileBytes(stem + QStringLiteral(".sqlite")), QByteArray(4096, 's'));
        QCOMPARE(fileBytes(stem + QStringLiteral(".sqlite-wal")), QByteArray("log"));
        QCOMPARE(fileBytes(stem + QStringLiteral(".storedata")), QByteArray("xml"));
        QVERIFY(!QFile::exists(m_folder + QLatin1Char('/') + StoreOpener::resetRecordFileName()));
        QVERIFY(m_log.contains(QStringLiteral("Finishing a reset that was cut short: the store moves to ") + stem
            + QStringLiteral(".sqlite")));
        ManagedObjectContext context(coordinator.get());
        QCOMPARE(context.countForFetch(FetchRequest(Scan::entityName())), 0);
    }

    void xmlStoreOfTheCurrentEntities()
    {
        QVERIFY(QDir().mkpath(m_folder));
        const QDateTime seen(QDate(2019, 5, 4), QTime(10, 0), Qt::UTC);
        writeFile(m_folder + QStringLiteral("/Halvexo.storedata"),
            xmlStore(
                { { QStringLiteral("SCAN"), QStringLiteral("z1"),
                      { { "name", "string", "Office" }, { "type", "int16", "5" }, { "identifier", "string", "ABC" },
                          { "IPFrom", "string", "198.18.1.1" }, { "IPTo", "string", "198.18.1.20" } },
                      { { "devices", "z2 z3" } } },
                    { QStringLiteral("DEVICE"), QStringLiteral("z2"),
                        { { "ip", "string", "198.18.1.5" }, { "firstActivity", "date", xmlDate(seen) } },
                        { { "logs", "z4" } } },
                    { QStringLiteral("DEVICE"), QStringLiteral("z3"), { { "ip", "string", "198.18.1.6" } }, {} },
                    { QStringLiteral("LOG"), QStringLiteral("z4"),
                        { { "message", "string", "First Activity" }, { "date", "date", xmlDate(seen) } }, {} } }));
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY2(coordinator, qPrintable(opener.failureError().message));
        QVERIFY(m_log.contains(QStringLiteral("Updating data model type…")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/Halvexo.storedata")));
        ManagedObjectContext context(coordinator.get());
        const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.first()->identifier(), QStringLiteral("ABC"));
        QCOMPARE(scans.first()->type(), std::optional<ScanType>(ScanType::Custom));
        QCOMPARE(scans.first()->devices().size(), 2);
        FetchRequest hosts(Device::entityName());
        hosts.sortDescriptors = { { QStringLiteral("ip"), true, SortDescriptor::Default } };
        const QList<Device *> devices = context.fetch<Device>(hosts);
        QCOMPARE(devices.first()->primitiveValue(QStringLiteral("firstActivity")).toDateTime(), seen);
        // The records are copied as they were: no change-log entry is added on the way.
        QCOMPARE(devices.at(0)->logs().size(), 1);
        QCOMPARE(devices.at(0)->logs().first()->primitiveValue(QStringLiteral("date")).toDateTime(), seen);
        QCOMPARE(devices.at(1)->logs().size(), 0);
        QCOMPARE(context.countForFetch(FetchRequest(Log::entityName())), 1);
    }

    void xmlStoreOfTheFirstVersion()
    {
        QVERIFY(QDir().mkpath(m_folder));
        writeFile(m_folder + QStringLiteral("/Halvexo.storedata"),
            xmlStore({ { QStringLiteral("SCANS"), QStringLiteral("z1"),
                           { { "name", "string", "Old" }, { "type", "string", "All Hosts" } }, {} },
                { QStringLiteral("RULE"), QStringLiteral("z2"),
                    { { "predicateString", "string", "dnsName CONTAINS \"nas\"" }, { "isActive", "bool", "1" } },
                    { { "actions", "z3" } } },
                { QStringLiteral("ACTION"), QStringLiteral("z3"),
                    { { "type", "string", "setHostImage" }, { "valueString", "string", "Generic PC" } }, {} } }));
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY2(coordinator, qPrintable(opener.failureError().message));
        ManagedObjectContext context(coordinator.get());
        const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.first()->type(), std::optional<ScanType>(ScanType::AllHosts));
        const QList<ManagedObject *> rules = context.executeFetch(FetchRequest(QStringLiteral("Rule")));
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules.first()->primitiveValue(QStringLiteral("predicateString")).toString(),
            QStringLiteral("dnsListText CONTAINS \"nas\""));
        const QList<ManagedObject *> actions = rules.first()->toMany(QStringLiteral("actions"));
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->primitiveValue(QStringLiteral("valueString")).toString(),
            QStringLiteral("public.generic-pc"));
    }

    void bothStoresPresent()
    {
        QVERIFY(QDir().mkpath(m_folder));
        {
            StoreOpener opener(m_folder);
            QVERIFY(open(opener));
        }
        const QByteArray xml
            = xmlStore({ { QStringLiteral("SCAN"), QStringLiteral("z1"), { { "name", "string", "X" } }, {} } });
        writeFile(m_folder + QStringLiteral("/Halvexo.storedata"), xml);
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY(coordinator);
        QVERIFY(!m_log.contains(QStringLiteral("Updating data model type…")));
        ManagedObjectContext context(coordinator.get());
        QCOMPARE(context.countForFetch(FetchRequest(Scan::entityName())), 0);
        QFile left(m_folder + QStringLiteral("/Halvexo.storedata"));
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), xml);
    }

    void unreadableXmlStore_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("not xml") << QByteArray("\x01\x02 nothing");
        QTest::newRow("unknown entity") << xmlStore({ { QStringLiteral("GHOST"), QStringLiteral("z1"), {}, {} } });
        QTest::newRow("bad number") << xmlStore(
            { { QStringLiteral("SCAN"), QStringLiteral("z1"), { { "type", "int16", "x" } }, {} } });
    }
    void unreadableXmlStore()
    {
        QFETCH(QByteArray, xml);
        QVERIFY(QDir().mkpath(m_folder));
        writeFile(m_folder + QStringLiteral("/Halvexo.storedata"), xml);
        StoreOpener opener(m_folder);
        QVERIFY(!open(opener));
        QVERIFY(std::any_of(m_log.cbegin(), m_log.cend(),
            [](const QString &l) { return l.startsWith(QStringLiteral("ERROR JJu73ODK: ")); }));
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/Halvexo.storedata")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/Halvexo.sqlite")));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList { QStringLiteral("Halvexo.storedata") });
    }

    void sqliteStoreOfTheFirstVersion()
    {
        QVERIFY(QDir().mkpath(m_folder));
        const QString path = m_folder + QStringLiteral("/Halvexo.sqlite");
        writeFirstVersionSqlite(path);
        const QByteArray original = fileBytes(path);
        StoreOpener opener(m_folder);
        auto coordinator = open(opener);
        QVERIFY2(coordinator, qPrintable(opener.failureError().message));
        // The original was only read, and stays beside the new store as it was.
        QCOMPARE(fileBytes(path + QStringLiteral(".old-layout")), original);
        QVERIFY(m_log.contains(QStringLiteral("The store of the older version is kept as ") + path
            + QStringLiteral(".old-layout")));
        ManagedObjectContext context(coordinator.get());
        const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()));
        QCOMPARE(scans.size(), 1);
        Scan *scan = scans.first();
        QCOMPARE(scan->type(), std::optional<ScanType>(ScanType::NetworkScan));
        QCOMPARE(scan->networks().size(), 1);
        QCOMPARE(scan->devices().size(), 1);
        Device *host = scan->devices().first();
        QCOMPARE(host->ip(), QStringLiteral("198.18.0.7"));
        QCOMPARE(host->ports().size(), 1);
        // The old tables are gone: the next start opens the store directly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Scans'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

QTEST_GUILESS_MAIN(tst_StoreOpener)
#include "tst_StoreOpener.moc"
