#include "FakeKeychain.h"
#include "KeychainTestAccess.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "platform/Keychain.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <semaphore>

using Status = Keychain::Status;
Q_DECLARE_METATYPE(KeychainBackend::Status)

namespace {
const QString kOld = QStringLiteral("Halvexo SSH Password for admin at A4:83:E7:0A:1B:2C");
const QString kNew = QStringLiteral("Halvexo SSH Password for root at A4:83:E7:0A:1B:2C");

// A keychain that takes its time, as a Secret Service does while its prompt is open: each call
// waits at a gate the test opens, and notes the thread it ran on. Standard primitives only, so
// that ThreadSanitizer sees the test's own hand-overs.
class SlowKeychain : public FakeKeychain
{
public:
    std::counting_semaphore<> gate { 0 };
    QList<QThread *> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    bool blocks() const override { return true; }
    Status lookup(const QString &key, QString *password, QString *error) override
    {
        pass();
        return FakeKeychain::lookup(key, password, error);
    }
    Status store(const QString &key, const QString &password, QString *error) override
    {
        pass();
        return FakeKeychain::store(key, password, error);
    }
    Status contains(const QString &key, QString *error) override
    {
        pass();
        return FakeKeychain::contains(key, error);
    }

private:
    void pass()
    {
        gate.acquire();
        std::lock_guard lock(m_mutex);
        m_threads << QThread::currentThread();
    }
    mutable std::mutex m_mutex;
    QList<QThread *> m_threads;
};

// A keychain whose calls on one key wait, as on a keyring prompt nobody answers, until the test
// lets them go; calls on other keys answer at once. Items are kept under a lock: calls on other
// keys run at the same time.
class HeldKeychain : public KeychainBackend
{
public:
    explicit HeldKeychain(const QString &held)
        : m_held(held)
    {
        KeychainTestAccess::setBackendForTesting(this);
    }
    ~HeldKeychain() override { KeychainTestAccess::setBackendForTesting(nullptr); }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // The calls made so far, "call key" in the order they began.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool blocks() const override { return true; }
    Status lookup(const QString &key, QString *password, QString *) override
    {
        std::unique_lock lock = enter(QStringLiteral("lookup "), key);
        if (!m_items.contains(key))
            return Status::NotFound;
        *password = m_items.value(key);
        return Status::Ok;
    }
    Status store(const QString &key, const QString &password, QString *) override
    {
        std::unique_lock lock = enter(QStringLiteral("store "), key);
        m_items.insert(key, password);
        return Status::Ok;
    }
    Status remove(const QString &key, QString *) override
    {
        std::unique_lock lock = enter(QStringLiteral("remove "), key);
        return m_items.remove(key) ? Status::Ok : Status::NotFound;
    }
    Status contains(const QString &key, QString *) override
    {
        std::unique_lock lock = enter(QStringLiteral("contains "), key);
        return m_items.contains(key) ? Status::Ok : Status::NotFound;
    }

private:
    std::unique_lock<std::mutex> enter(const QString &call, const QString &key)
    {
        std::unique_lock lock(m_mutex);
        m_calls << call + key;
        if (key == m_held)
            m_changed.wait(lock, [this] { return m_released; });
        return lock;
    }
    const QString m_held;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    QStringList m_calls;
    QMap<QString, QString> m_items;
};
} // namespace

class tst_Keychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passwordsByKey()
    {
        FakeKeychain fake;
        QCOMPARE(Keychain::password(kOld).status, Status::NotFound);
        QVERIFY(Keychain::setPassword(kOld, QStringLiteral("s3cret")).ok());
        const Keychain::Result r = Keychain::password(kOld);
        QVERIFY(r.ok());
        QCOMPARE(r.password, QStringLiteral("s3cret"));
        QCOMPARE(Keychain::deletePassword(kOld).status, Status::Ok);
        QCOMPARE(Keychain::deletePassword(kOld).status, Status::NotFound);
        QVERIFY(fake.items().isEmpty());
    }

    void moveWritesVerifiesThenDeletes_data()
    {
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<bool>("storeCorrupts");
        QTest::addColumn<bool>("hasOld");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("oldKept");
        QTest::addColumn<bool>("newWritten");
        QTest::newRow("moved") << false << false << false << true << Status::Ok << false << true;
        QTest::newRow("nothing to move") << false << false << false << false << Status::NotFound << false << false;
        QTest::newRow("write refused") << false << true << false << true << Status::Failed << true << false;
        QTest::newRow("write reads back wrong") << false << false << true << true << Status::Failed << true << false;
        QTest::newRow("no service") << true << false << false << true << Status::Unavailable << true << false;
    }
    void moveWritesVerifiesThenDeletes()
    {
        QFETCH(bool, unavailable);
        QFETCH(bool, storeFails);
        QFETCH(bool, storeCorrupts);
        QFETCH(bool, hasOld);
        FakeKeychain fake;
        if (hasOld)
            fake.insert(kOld, QStringLiteral("pw"));
        fake.setUnavailable(unavailable);
        fake.setStoreFails(storeFails);
        fake.setStoreCorrupts(storeCorrupts);

        const Keychain::Result r = Keychain::movePassword(kOld, kNew);
        QTEST(r.status, "status");
        QVERIFY(r.password.isEmpty());
        QTEST(fake.contains(kOld), "oldKept");
        QTEST(fake.contains(kNew), "newWritten");
        if (fake.contains(kNew))
            QCOMPARE(fake.value(kNew), QStringLiteral("pw"));
        if (fake.contains(kOld))
            QCOMPARE(fake.value(kOld), QStringLiteral("pw"));
        if (!r.ok())
            QVERIFY(!r.errorMessage.isEmpty() || r.status == Status::NotFound);
    }

    void moveToTheSameKeyKeepsTheItem()
    {
        FakeKeychain fake;
        fake.insert(kOld, QStringLiteral("pw"));
        QVERIFY(Keychain::movePassword(kOld, kOld).ok());
        QCOMPARE(fake.value(kOld), QStringLiteral("pw"));
        QCOMPARE(fake.removeCount(), 0);
    }

    // With a backend that blocks, the calls run off the caller's thread, in the order made,
    // and their answers come back to the caller's thread while its event loop goes on; whether
    // a password is kept is answered from what is known, and checked in the background.
    void slowBackendNeverHoldsTheCaller()
    {
        SlowKeychain slow;
        QStringList answers;
        QSignalSpy changed(Keychain::notifier(), &KeychainNotifier::storedChanged);
        QCOMPARE(Keychain::stored(kOld), Keychain::Stored::Unknown); // asks in the background
        Keychain::setPasswordAsync(kOld, QStringLiteral("pw"), this, [&](const Keychain::Result &r) {
            answers << (r.ok() ? QStringLiteral("stored") : r.errorMessage);
            QCOMPARE(QThread::currentThread(), thread());
        });
        Keychain::passwordAsync(kOld, this, [&](const Keychain::Result &r) { answers << r.password; });
        bool calledAfterItsContextWent = false;
        {
            QObject gone;
            Keychain::passwordAsync(kOld, &gone, [&](const Keychain::Result &) { calledAfterItsContextWent = true; });
        }
        Keychain::passwordAsync(kOld, nullptr, [&](const Keychain::Result &) { answers << QStringLiteral("last"); });
        QCOMPARE(Keychain::stored(kOld), Keychain::Stored::Unknown); // one check at a time
        QTest::qWait(hx::test::waitMs(50));
        QVERIFY(answers.isEmpty()); // every call still waits at the gate

        slow.gate.release(5);
        HX_TRY_COMPARE(
            answers, (QStringList { QStringLiteral("stored"), QStringLiteral("pw"), QStringLiteral("last") }), 5000);
        QVERIFY(!calledAfterItsContextWent);
        QCOMPARE(slow.threads().size(), 5);
        QVERIFY(!slow.threads().contains(QThread::currentThread()));
        QCOMPARE(Keychain::stored(kOld), Keychain::Stored::Yes); // known now, asked nothing
        HX_TRY_VERIFY(changed.contains({ kOld }), 5000);

        // A synchronous call waits for the ones queued before it.
        Keychain::setPasswordAsync(kOld, QStringLiteral("second"), nullptr, {});
        slow.gate.release(2);
        QCOMPARE(Keychain::password(kOld).password, QStringLiteral("second"));
    }

    // A service that cannot answer whether a password is kept: the answer is "unavailable", with
    // the service's reason, and each later question asks again in the background.
    void anUnansweredCheckSaysWhy()
    {
        SlowKeychain slow;
        slow.insert(kOld, QStringLiteral("pw"));
        slow.setUnavailable(true);
        QSignalSpy changed(Keychain::notifier(), &KeychainNotifier::storedChanged);
        QCOMPARE(Keychain::stored(kOld), Keychain::Stored::Unknown);
        slow.gate.release(2);
        QCOMPARE(Keychain::password(kOld).status, Status::Unavailable); // runs after the check
        QString reason;
        QCOMPARE(Keychain::stored(kOld, &reason), Keychain::Stored::Unavailable); // not "No"; asks again
        QCOMPARE(reason, QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files"));
        HX_TRY_COMPARE(changed.size(), 1, 5000);
        slow.setUnavailable(false);
        slow.gate.release(1);
        HX_TRY_COMPARE(Keychain::stored(kOld), Keychain::Stored::Yes, 5000);
        QCOMPARE(slow.threads().size(), 3);
        HX_TRY_COMPARE(changed.size(), 2, 5000);
    }

    // A call that waits on its key (a prompt nobody answers) holds up the later calls on that key
    // only: calls on other keys, and the checks whether they are kept, answer meanwhile.
    void aWaitingCallHoldsOnlyItsKey()
    {
        HeldKeychain held(kOld);
        // A failure below must not leave a keychain thread waiting on the held call.
        const auto releaseOnExit = qScopeGuard([&] { held.release(); });
        QStringList answers;
        const auto note = [&](const QString &what) {
            return [&answers, what](const Keychain::Result &r) {
                answers << what + QLatin1Char(' ') + (r.ok() ? r.password : QStringLiteral("none"));
            };
        };
        Keychain::passwordAsync(kOld, this, note(QStringLiteral("old")));
        HX_TRY_COMPARE(held.calls(), QStringList { QStringLiteral("lookup ") + kOld }, 5000);
        Keychain::setPasswordAsync(kOld, QStringLiteral("later"), this, note(QStringLiteral("old set")));
        Keychain::setPasswordAsync(kNew, QStringLiteral("pw"), this, note(QStringLiteral("new set")));
        Keychain::passwordAsync(kNew, this, note(QStringLiteral("new")));
        const QString third = QStringLiteral("Halvexo Mail Password for ops");
        QCOMPARE(Keychain::stored(third), Keychain::Stored::Unknown);
        HX_TRY_COMPARE(answers, (QStringList { QStringLiteral("new set "), QStringLiteral("new pw") }), 5000);
        HX_TRY_COMPARE(Keychain::stored(third), Keychain::Stored::No, 5000);
        QCOMPARE(Keychain::password(kNew).password, QStringLiteral("pw")); // a synchronous one too
        QCOMPARE(held.calls().count(QStringLiteral("store ") + kOld), 0); // still behind the lookup

        held.release();
        HX_TRY_COMPARE(answers.size(), 4, 5000);
        QCOMPARE(answers.mid(2), (QStringList { QStringLiteral("old none"), QStringLiteral("old set ") }));
        QCOMPARE(Keychain::password(kOld).password, QStringLiteral("later"));
    }

    // A job on two keys (a host's SSH password carried to its new user) that waits for a call
    // on one of them holds the other as well: a read of the old key made after it runs after the
    // move, and finds the item gone; a call on a third key is not held.
    void aJobOnTwoKeysHoldsBoth()
    {
        HeldKeychain held(kNew);
        const auto releaseOnExit = qScopeGuard([&] { held.release(); });
        QVERIFY(Keychain::setPassword(kOld, QStringLiteral("pw")).ok());
        QStringList answers;
        const auto note = [&](const QString &what) {
            return [&answers, what](const Keychain::Result &r) {
                answers << what + QLatin1Char(' ') + (r.ok() ? r.password : QStringLiteral("none"));
            };
        };
        Keychain::passwordAsync(kNew, this, note(QStringLiteral("new")));
        HX_TRY_VERIFY(held.calls().contains(QStringLiteral("lookup ") + kNew), 5000);
        Keychain::runAsync(
            { kOld, kNew }, [] { return Keychain::movePassword(kOld, kNew); }, this, note(QStringLiteral("moved")));
        Keychain::passwordAsync(kOld, this, note(QStringLiteral("old")));
        const QString third = QStringLiteral("Halvexo Mail Password for ops");
        Keychain::passwordAsync(third, this, note(QStringLiteral("third")));
        HX_TRY_COMPARE(answers, QStringList { QStringLiteral("third none") }, 5000);
        QCOMPARE(held.calls().count(QStringLiteral("lookup ") + kOld), 0);

        held.release();
        HX_TRY_COMPARE(answers.size(), 4, 5000);
        QCOMPARE(answers.mid(1),
            (QStringList { QStringLiteral("new none"), QStringLiteral("moved "), QStringLiteral("old none") }));
        QCOMPARE(Keychain::password(kNew).password, QStringLiteral("pw"));
    }

    void fakeIsRemovedWithItsScope()
    {
        KeychainBackend *production = nullptr;
        {
            FakeKeychain fake;
            QCOMPARE(Keychain::backend(), &fake);
        }
        production = Keychain::backend();
        QVERIFY(dynamic_cast<FakeKeychain *>(production) == nullptr);
    }

    // The Secret Service backend with no session bus to reach: every call fails and nothing is
    // kept anywhere else.
    void noSecretServiceMeansNoPassword()
    {
        TestEnvironment env;
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + env.runtimeDir().toLocal8Bit() + "/no-bus-here");
        const Keychain::Result set = Keychain::setPassword(kOld, QStringLiteral("pw"));
        const Keychain::Result get = Keychain::password(kOld);
        const Keychain::Result del = Keychain::deletePassword(kOld);
        if (saved.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        for (const Keychain::Result &r : { set, get, del }) {
            QCOMPARE(r.status, Status::Unavailable);
            QVERIFY(!r.errorMessage.isEmpty());
            QVERIFY(!r.errorMessage.contains(QStringLiteral("pw")));
        }
        QVERIFY(get.password.isEmpty());
        // Nothing written into the private home as a fallback.
        QDir home(env.home());
        QStringList files;
        for (const QFileInfo &fi : home.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
            files << fi.fileName();
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(tst_Keychain)
#include "tst_Keychain.moc"
