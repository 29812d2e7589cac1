#include "TestEnvironment.h"
#include "Waits.h"
#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    // The later start's wait for a busy instance here (the application's is kAnswerTimeoutMs):
    // long enough that a busy instance and a slow machine are told apart.
    static constexpr int kWaitMs = 20000;

    // A later start runs its hand-over on another thread while this one serves.
    bool sendFromOtherThread(const QString &socket, const QStringList &paths)
    {
        QFuture<bool> sent = QtConcurrent::run([socket, paths] {
            return SingleInstance(socket).handOverToRunningInstance(paths, hx::test::waitMs(5000))
                == SingleInstance::HandOver::Taken;
        });
        return QTest::qWaitFor([&] { return sent.isFinished(); }, hx::test::waitMs(15000)) && sent.result();
    }

    // A later start hands a file over, with its own wait, to an instance whose main thread is
    // held (serves nothing) from the moment the message is out until `free` holds; then the
    // instance serves again. `waitedMs`: from the later start's first wait for the answer to
    // its end. Each call listens on a socket of its own: an instance keeps its lock to the end
    // of the process, so a second one on the same socket would not listen.
    void handOverToBusyInstance(const QString &name,
        const std::function<bool(const QFuture<SingleInstance::HandOver> &, qint64)> &free,
        SingleInstance::HandOver *result, qint64 *waitedMs, int *received)
    {
        SingleInstance first(m_env.runtimeDir() + QLatin1Char('/') + name + QStringLiteral(".socket"));
        QVERIFY(first.listen());
        QSignalSpy spy(&first, &SingleInstance::filesReceived);
        const QString socket = first.socketPath();
        const auto waiting = std::make_shared<QElapsedTimer>();
        const auto asked = std::make_shared<std::atomic<bool>>(false);
        const auto waited = std::make_shared<std::atomic<qint64>>(-1);
        QFuture<SingleInstance::HandOver> sent = QtConcurrent::run([socket, waiting, asked, waited] {
            const SingleInstance::HandOver handOver = SingleInstance(socket).handOverToRunningInstance(
                { QStringLiteral("backup.halvexo") }, kWaitMs, [waiting, asked] {
                    if (!asked->exchange(true))
                        waiting->start();
                    return false;
                });
            waited->store(waiting->isValid() ? waiting->elapsed() : -1);
            return handOver;
        });
        const QDeadlineTimer bound(kWaitMs + hx::test::waitMs(60000));
        while (!asked->load() && !bound.hasExpired())
            QThread::msleep(10);
        QVERIFY(asked->load());
        QElapsedTimer busy;
        busy.start();
        while (!free(sent, busy.elapsed()) && !bound.hasExpired())
            QThread::msleep(10);
        QVERIFY(QTest::qWaitFor([&] { return sent.isFinished(); }, hx::test::waitMs(60000)));
        *result = sent.result();
        *waitedMs = waited->load();
        // Whatever the instance was sent is read once it serves.
        QTest::qWaitFor([&] { return spy.count() > 0; }, hx::test::waitMs(10000));
        QTest::qWait(hx::test::waitMs(200));
        *received = int(spy.count());
    }

private Q_SLOTS:
    void socketLivesInTheRuntimeFolder()
    {
        QCOMPARE(SingleInstance::defaultSocketPath(), m_env.runtimeDir() + QStringLiteral("/Halvexo.socket"));
    }

    void secondStartHandsItsFilesOver()
    {
        SingleInstance first;
        QVERIFY(first.listen());
        QVERIFY(first.isListening());
        QSignalSpy received(&first, &SingleInstance::filesReceived);

        // A second instance cannot listen while the first answers.
        SingleInstance second;
        QVERIFY(!second.listen());

        QVERIFY(sendFromOtherThread(first.socketPath(), { QStringLiteral("backup.halvexo") }));
        QVERIFY(received.count() == 1 || received.wait(hx::test::waitMs(5000)));
        const QStringList paths = received.first().first().toStringList();
        QCOMPARE(paths, QStringList { QDir::current().absoluteFilePath(QStringLiteral("backup.halvexo")) });

        // Without files: a request to show the application.
        QVERIFY(sendFromOtherThread(first.socketPath(), {}));
        QVERIFY(received.count() == 2 || received.wait(hx::test::waitMs(5000)));
        QVERIFY(received.at(1).first().toStringList().isEmpty());
    }

    // A running instance busy for longer than a start takes (its main thread held): the later
    // start waits for its answer and sends once; the instance takes the message once.
    void busyInstanceTakesTheMessageOnce()
    {
        SingleInstance first(m_env.runtimeDir() + QStringLiteral("/busy.socket"));
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        const QString socket = first.socketPath();
        // Asked by the later start before each wait for the answer: asked twice, it has sent its
        // message and waited once without an answer.
        const auto asked = std::make_shared<std::atomic<int>>(0);
        QFuture<SingleInstance::HandOver> sent = QtConcurrent::run([socket, asked] {
            return SingleInstance(socket).handOverToRunningInstance(
                { QStringLiteral("backup.halvexo") }, SingleInstance::kAnswerTimeoutMs, [asked] {
                    ++*asked;
                    return false;
                });
        });
        // Busy (no events served) until then.
        const QDeadlineTimer busy(hx::test::waitMs(30000));
        while (asked->load() < 2 && !busy.hasExpired())
            QThread::msleep(5);
        QVERIFY(asked->load() >= 2);
        QVERIFY(QTest::qWaitFor([&] { return sent.isFinished(); }, hx::test::waitMs(60000)));
        QCOMPARE(sent.result(), SingleInstance::HandOver::Taken);
        QCOMPARE(received.count(), 1);
    }

    // A later start waits its time for a busy instance: one busy for less takes the file; past
    // it the later start gives up (and says so), and the instance, once free, still takes the
    // file it was sent, once.
    void busyForLessThanTheWait()
    {
        auto result = SingleInstance::HandOver::NotListening;
        qint64 waited = 0;
        int received = 0;
        handOverToBusyInstance(
            QStringLiteral("busy-less"),
            [](const auto &, qint64 busyMs) { return busyMs >= kWaitMs / 2; }, &result, &waited, &received);
        QCOMPARE(result, SingleInstance::HandOver::Taken);
        QVERIFY2(waited >= kWaitMs / 2, QByteArray::number(waited).constData());
        QCOMPARE(received, 1);
    }

    void busyForLongerThanTheWait()
    {
        auto result = SingleInstance::HandOver::NotListening;
        qint64 waited = 0;
        int received = 0;
        handOverToBusyInstance(
            QStringLiteral("busy-longer"), [](const auto &sent, qint64) { return sent.isFinished(); }, &result, &waited,
            &received);
        QCOMPARE(result, SingleInstance::HandOver::NoAnswer);
        QVERIFY2(waited >= kWaitMs - 1000 && waited < kWaitMs + 30000,
            QByteArray::number(waited).constData());
        QCOMPARE(received, 1);
    }

    void nobodyListening()
    {
        const QString path = m_env.runtimeDir() + QStringLiteral("/nobody.socket");
        QVERIFY(SingleInstance(path).handOverToRunningInstance({ QStringLiteral("x.halvexo") }, 500)
            != SingleInstance::HandOver::Taken);
        // A socket file left by a crashed instance does not keep the next one from starting.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance next(path);
        QVERIFY(next.listen());
    }

    void malformedMessagesAreIgnored()
    {
        SingleInstance first(m_env.runtimeDir() + QStringLiteral("/garbage.socket"));
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        QVERIFY(socket.waitForConnected(hx::test::waitMs(2000)));
        // A length far beyond any message, then junk.
        socket.write(QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(64, 'x'));
        socket.flush();
        QTest::qWait(hx::test::waitMs(100));
        QCOMPARE(received.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
