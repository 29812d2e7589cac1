// The host list of a scan of 12,000 hosts in the running application's window. A search typed
// into its search field (10,000 and 50,000 hosts in bench_hostlist_search): the list shows the
// hosts whose texts hold the typed text, in the order the list had, once every host is matched;
// the matching runs in short passes that leave the window answering; a key typed meanwhile drops
// the older text's passes, whose answer is never shown. The worst main-thread event of each key
// is told, not held against the 50 ms bound here (a sanitized build on a busy machine; the bench
// measures it in a release build).

#include "AppHarness.h"
#include "HXArrayControllerTestAccess.h"
#include "MainThreadGaps.h"
#include "Waits.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kHosts = 12000;

} // namespace

class tst_LargeHostList : public QObject
{
    Q_OBJECT

    AppHarness h;
    AppDelegate *d = nullptr;
    QLineEdit *search = nullptr;
    QList<ManagedObject *> all; // the list's hosts in its order, no search typed

    HXArrayController *hosts() const { return d->hostsArrayController(); }

    // The hosts of the unsearched list whose name holds `text` (no other searched text of these
    // hosts can: their addresses are digits and dots, their MACs have no vendor).
    QList<ManagedObject *> holding(const QString &text) const
    {
        QList<ManagedObject *> out;
        for (ManagedObject *object : all)
            if (static_cast<Device *>(object)->name().contains(text, Qt::CaseInsensitive))
                out << object;
        return out;
    }

    void focusSearch()
    {
        d->mainWindow()->activateWindow();
        QApplication::setActiveWindow(d->mainWindow());
        search->setFocus();
    }

    // Waits until the list has settled on the hosts holding the field's text.
    void settle()
    {
        const QList<ManagedObject *> wanted = search->text().isEmpty() ? all : holding(search->text());
        HX_TRY_VERIFY(
            !HXArrayControllerTestAccess::isSearchPending(hosts()) && hosts()->arrangedObjects() == wanted, 120000);
    }

private Q_SLOTS:
    // A custom scan of kHosts hosts, one in two named "desk-<n>", and another of one host; the
    // window.
    void initTestCase()
    {
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Floor"));
            for (int i = 0; i < kHosts; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
                host->setMac(QStringLiteral("02:00:00:00:%1:%2")
                                 .arg(i / 256, 2, 16, QLatin1Char('0'))
                                 .arg(i % 256, 2, 16, QLatin1Char('0')));
                if (i % 2)
                    host->setName(QStringLiteral("desk-%1").arg(i));
                host->setScan(scan);
            }
            auto *lobby = context.insert<Scan>();
            lobby->setType(ScanType::Custom);
            lobby->setName(QStringLiteral("Lobby"));
            auto *alone = context.insert<Device>();
            alone->setIp(QStringLiteral("198.19.0.1"));
            alone->setScan(lobby);
            QVERIFY(context.save());
        });
        QVERIFY(h.openMainWindow());
        d = h.delegate.get();
        d->mainWindow()->resize(1200, 700);
        search = d->mainWindow()->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QVERIFY(search);
    }
    // Each case on the scan chosen afresh in the sidebar (from the other one): no text of its
    // hosts read yet, no search typed.
    void init()
    {
        for (const QString &name : { QStringLiteral("Lobby"), QStringLiteral("Floor") }) {
            Scan *scan = AppHarness::scanNamed(d, name);
            QVERIFY(scan);
            d->scansTreeController()->selectScan(scan);
            HX_TRY_VERIFY(hosts()->rowCount() == (name == QLatin1String("Floor") ? kHosts : 1), 120000);
        }
        QVERIFY(search->text().isEmpty());
        all = hosts()->arrangedObjects();
    }
    void cleanupTestCase()
    {
        AppHarness::closeMainWindow();
        h.end();
    }

    // "desk-7" typed, a pass of its matching run, then "7": what the list shows on the way is
    // every host or the answer to "desk-77", never that to "desk-7".
    void aNewerKeyDropsTheOlderSearch()
    {
        const qsizetype older = holding(QStringLiteral("desk-7")).size();
        const qsizetype newer = holding(QStringLiteral("desk-77")).size();
        QVERIFY(older != newer && older != kHosts);
        QList<int> shown;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] { shown << hosts()->rowCount(); });
        sample.start(1);
        focusSearch();
        QTest::keyClicks(search, QStringLiteral("desk-7"));
        QCoreApplication::processEvents();
        QVERIFY(HXArrayControllerTestAccess::isSearchPending(hosts()));
        QTest::keyClick(search, Qt::Key_7);
        h.clock.advance(20);
        settle();
        QCoreApplication::processEvents();
        sample.stop();
        QVERIFY(!shown.isEmpty());
        for (int rows : std::as_const(shown))
            QVERIFY2(rows == kHosts || rows == newer, qPrintable(QString::number(rows)));
        QCOMPARE(shown.last(), int(newer));
    }

    // Keys typed, the list settling after each: the first text reads every host's texts, in
    // passes of which none holds the main thread for half of that work; the later keys narrow and
    // widen the list on the texts read.
    void typedKeysNarrowAndWiden()
    {
        struct Step
        {
            const char *what;
            std::function<void()> type;
        };
        const QList<Step> steps = {
            { "\"desk-7\" typed",
                [this] {
                    // A key at a time, as typed: the window gets on with its work in between.
                    for (const QChar key : QStringLiteral("desk-7")) {
                        QTest::keyClicks(search, key);
                        QCoreApplication::processEvents();
                    }
                } },
            { "to \"desk-77\"", [this] { QTest::keyClick(search, Qt::Key_7); } },
            { "back to \"desk-7\"", [this] { QTest::keyClick(search, Qt::Key_Backspace); } },
            { "cleared",
                [this] {
                    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(search, Qt::Key_Backspace);
                } },
        };
        focusSearch();
        for (const Step &step : steps) {
            MainThreadGaps gaps;
            const double before = MainThreadGaps::cpuMs();
            step.type();
            settle();
            if (QTest::currentTestFailed())
                return;
            gaps.stop();
            const double spent = MainThreadGaps::cpuMs() - before;
            // The window's own delayed work after a change of the text: the scan's hosts fetched
            // again, which leaves the list as it is.
            const double beforeFetch = MainThreadGaps::cpuMs();
            h.clock.advance(20);
            QCoreApplication::processEvents();
            settle();
            qInfo("%s: %d hosts shown, main thread %.1f ms of CPU, worst event %.1f ms; hosts fetched again %.1f ms",
                step.what, hosts()->rowCount(), spent, gaps.worstCpuMs(), MainThreadGaps::cpuMs() - beforeFetch);
            if (step.what == steps.first().what)
                QVERIFY2(gaps.worstCpuMs() < spent / 2,
                    qPrintable(QStringLiteral("one event of %1 ms in %2 ms").arg(gaps.worstCpuMs()).arg(spent)));
        }
        QCOMPARE(hosts()->arrangedObjects(), all);
    }
};

int main(int argc, char **argv)
{
    qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QApplication app(argc, argv);
    tst_LargeHostList test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LargeHostList.moc"
