// Port probes of a lab host: a listener for the open port, nothing on the closed one and an
// nftables drop rule for the filtered one.
#include "LabPorts.h"
#include "LabTestMain.h"
#include "NetTestAccess.h"
#include "Waits.h"
#include "net/HXPortScanner.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <unistd.h>

namespace {

constexpr qint32 openPort = 8080;
constexpr qint32 closedPort = 8081;
constexpr qint32 filteredPort = 8082;
// Bases of 200 ms and 500 ms connect time-outs: 66667 + 33333 + 100000, 266667 + 133333 + 100000.
constexpr qint64 basis200ms = 66667;
constexpr qint64 basis500ms = 266667;

// Results only.
struct PlainRecorder : QObject, HXPortScannerDelegate
{
    QStringList events;
    QHash<qint32, double> responseTimes;
    QHash<qint32, qint64> resultAtMs;
    QElapsedTimer clock;
    std::function<void()> onResult;
    PlainRecorder() { clock.start(); }
    void portScannerFoundOpenPort(HXPortScanner *, qint32 port, const QString &ip, const QVariant &host,
        const QVariant &scan, double responseTime) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("open %1 %2 %3 %4").arg(port).arg(ip, host.toString(), scan.toString());
        responseTimes[port] = responseTime;
        resultAtMs[port] = clock.elapsed();
        if (onResult)
            onResult();
    }
    void portScannerFoundClosedPort(
        HXPortScanner *, qint32 port, const QString &, const QVariant &, const QVariant &) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("closed %1").arg(port);
        resultAtMs[port] = clock.elapsed();
        if (onResult)
            onResult();
    }
};

// Results and progress.
struct Recorder : PlainRecorder, HXPortScannerOptionalDelegate
{
    std::function<void(qint32)> onWillProbe;
    void portScannerWillProbePort(qint32 port, const QString &, const QVariant &) override
    {
        events << QStringLiteral("will %1").arg(port);
        if (onWillProbe)
            onWillProbe(port);
    }
    void portScannerDidFinish(const QVariant &host, const QVariant &) override
    {
        events << QStringLiteral("finish %1").arg(host.toString());
    }
    void portScannerDidStop(const QVariant &) override { events << QStringLiteral("stop"); }
};

} // namespace

class TestHXPortScanner : public QObject
{
    Q_OBJECT

    int m_listener = -1;
    OperationQueue m_queue { 5 };

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        // A listener inside host 1: the kernel completes connections on its backlog.
        QString error;
        m_listener = labports::listenInNamespace(lab->hostNamespace(1), openPort, &error);
        QVERIFY2(m_listener >= 0, qPrintable(error));
        QString output;
        QVERIFY2(labports::dropPortInNamespace(lab->hostNamespace(1), filteredPort, &output), qPrintable(output));
        HXPortScanner::setOperationQueue(&m_queue);
    }
    void cleanupTestCase()
    {
        HXPortScanner::setOperationQueue(nullptr);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    void connectTimeout_data()
    {
        QTest::addColumn<qint64>("basis");
        QTest::addColumn<qint64>("timeout");
        QTest::newRow("answer in 2 ms") << qint64(2000) << qint64(103000);
        QTest::newRow("answer in 0.5 ms") << qint64(500) << qint64(100750);
        QTest::newRow("odd, half truncated") << qint64(3) << qint64(100004);
        QTest::newRow("tools window without a ping") << qint64(1000000) << qint64(1600000);
        QTest::newRow("capped at 32 bits") << qint64(2000000000) << qint64(2147483647);
        QTest::newRow("negative") << qint64(-5) << qint64(100000);
    }
    void connectTimeout()
    {
        QFETCH(qint64, basis);
        QFETCH(qint64, timeout);
        QCOMPARE(HXPortScanner::connectTimeout(basis), timeout);
        HXPortScanner scanner(NetworkLab::hostAddress(1), basis, 1, 2, {}, {});
        QCOMPARE(scanner.timeoutInMicroSec(), timeout);
    }

    // Open, closed and filtered in list order; the filtered one costs the time-out, no more.
    void listModeReportsEachPortInOrder()
    {
        Recorder recorder;
        QPointer<HXPortScanner> scanner = new HXPortScanner(NetworkLab::hostAddress(1), basis500ms,
            { openPort, closedPort, filteredPort }, QStringLiteral("h1"), QStringLiteral("s1"));
        scanner->setDelegate(&recorder);
        QElapsedTimer elapsed;
        elapsed.start();
        scanner->scanNextPort();
        HX_TRY_VERIFY(recorder.events.contains("finish h1"), 5000);
        QCOMPARE(recorder.events,
            (QStringList { "will 8080", "open 8080 198.18.0.11 h1 s1", "will 8081", "closed 8081", "will 8082",
                "closed 8082", "finish h1" }));
        QVERIFY(recorder.responseTimes[openPort] > 0 && recorder.responseTimes[openPort] < 100);
        const qint64 closedCost = recorder.resultAtMs[closedPort] - recorder.resultAtMs[openPort];
        QVERIFY2(closedCost < 300, qPrintable(QString::number(closedCost)));
        const qint64 filteredCost = recorder.resultAtMs[filteredPort] - recorder.resultAtMs[closedPort];
        QVERIFY2(filteredCost >= 495 && filteredCost < 1200, qPrintable(QString::number(filteredCost)));
        // A scanner without a parent goes away once it has finished.
        HX_TRY_VERIFY(scanner.isNull(), 5000);
    }

    // Range mode, and a delegate without the optional protocol gets results only.
    void rangeModeWithAPlainDelegate()
    {
        PlainRecorder recorder;
        auto *scanner = new HXPortScanner(NetworkLab::hostAddress(1), 1000, 8078, 8081, 1, 2);
        scanner->setDelegate(&recorder);
        scanner->scanNextPort();
        HX_TRY_COMPARE(recorder.events.size(), 4, 5000);
        QCOMPARE(recorder.events,
            (QStringList { "closed 8078", "closed 8079", "open 8080 198.18.0.11 1 2", "closed 8081" }));
    }

    void nothingToProbe_data()
    {
        QTest::addColumn<bool>("listMode");
        QTest::addColumn<qint32>("first");
        QTest::addColumn<qint32>("last");
        QTest::newRow("empty list") << true << 0 << 0;
        QTest::newRow("first above last") << false << 22 << 20;
    }
    void nothingToProbe()
    {
        QFETCH(bool, listMode);
        QFETCH(qint32, first);
        QFETCH(qint32, last);
        Recorder recorder;
        QObject owner;
        auto *scanner = listMode
            ? new HXPortScanner(NetworkLab::hostAddress(1), 1000, QList<qint32> {}, 3, 4, &owner)
            : new HXPortScanner(NetworkLab::hostAddress(1), 1000, first, last, 3, 4, &owner);
        scanner->setDelegate(&recorder);
        scanner->scanNextPort();
        QCOMPARE(recorder.events, QStringList { "finish 3" });
        QCOMPARE(m_queue.operationCount(), 0);
        QVERIFY(HXPortScannerTestAccess::isFinished(scanner));
    }

    // stopScan() during a probe: did-stop at once, that probe's result, did-finish, nothing more.
    void stopDuringAProbe()
    {
        Recorder recorder;
        auto *scanner = new HXPortScanner(
            NetworkLab::hostAddress(1), basis500ms, { filteredPort, openPort }, QStringLiteral("h1"), {});
        scanner->setDelegate(&recorder);
        recorder.onWillProbe = [scanner](qint32 port) {
            if (port == filteredPort)
                QTimer::singleShot(100, scanner, [scanner] { QMetaObject::invokeMethod(scanner, "stopScan"); });
        };
        scanner->scanNextPort();
        HX_TRY_VERIFY(recorder.events.contains("finish h1"), 5000);
        QCOMPARE(recorder.events, (QStringList { "will 8082", "stop", "closed 8082", "finish h1" }));
    }

    // Hosts are probed side by side, each one port at a time.
    void oneProbeAtATimePerHost()
    {
        Recorder first, second;
        int inFlight[2] = { 0, 0 };
        int peakPerHost = 0, peakTotal = 0;
        Recorder *recorders[2] = { &first, &second };
        for (int index : { 0, 1 }) {
            recorders[index]->onWillProbe = [&, index](qint32) {
                ++inFlight[index];
                peakPerHost = qMax(peakPerHost, inFlight[index]);
                peakTotal = qMax(peakTotal, inFlight[0] + inFlight[1]);
            };
            recorders[index]->onResult = [&, index] { --inFlight[index]; };
        }
        auto *a = new HXPortScanner(NetworkLab::hostAddress(1), basis200ms, { filteredPort, closedPort, filteredPort },
            QStringLiteral("a"), {});
        auto *b = new HXPortScanner(NetworkLab::hostAddress(1), basis200ms, { filteredPort, openPort, filteredPort },
            QStringLiteral("b"), {});
        a->setDelegate(&first);
        b->setDelegate(&second);
        a->scanNextPort();
        b->scanNextPort();
        HX_TRY_VERIFY(first.events.contains("finish a") && second.events.contains("finish b"), 5000);
        QCOMPARE(peakPerHost, 1);
        QCOMPARE(peakTotal, 2);
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXPortScanner, { .hosts = 1 })
#include "tst_HXPortScanner.moc"
