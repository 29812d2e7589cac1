// The log table's model on its own: many lines given at once are looked at and shown in passes
// of bounded size, newest first (lines of one time in the order given), however their parts
// interleave; lines removed before they are looked at never show, and a host freed before then
// is never touched; and whether a line is held is answered from what the model keeps, without
// going over its lines.

#include "InspectorTestAccess.h"
#include "ModelTestFixture.h"
#include "ui/inspector/HXLogTableModel.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define HX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef HX_ADDRESS_SANITIZER
// Of the address sanitizer's run-time library.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t), void (*free_hook)(const volatile void *));
#endif

namespace {

#ifdef HX_ADDRESS_SANITIZER
std::atomic<bool> g_counting { false };
std::atomic<qint64> g_allocated { 0 };
void onMalloc(const volatile void *, size_t size)
{
    if (g_counting)
        g_allocated += qint64(size);
}
void onFree(const volatile void *) { }
#endif

// The bytes allocated while `run` runs (without the address sanitizer: the bytes it keeps).
qint64 bytesAllocatedBy(const std::function<void()> &run)
{
#ifdef HX_ADDRESS_SANITIZER
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    Q_ASSERT(hooked);
    g_allocated = 0;
    g_counting = true;
    run();
    g_counting = false;
    return g_allocated;
#else
    const size_t before = mallinfo2().uordblks;
    run();
    return qint64(mallinfo2().uordblks) - qint64(before);
#endif
}

using Line = HXLogTableModel::Line;

// How the lines of the log are given to addLines().
enum Layout { OneLogOldestFirst, OneLogNewestFirst, TwoLogsInterleaved, DatesOutOfOrder };

constexpr int kLines = 3000;
constexpr int kPerPass = 100;
constexpr int kShownFirst = 40; // given to setLines(), as the newest lines are

QString messageOf(qint64 id)
{
    return QStringLiteral("Line %1.").arg(id);
}

Line lineOf(qint64 id, qint64 when)
{
    Line line;
    line.id = id;
    line.when = when;
    line.hasDate = true;
    line.message = messageOf(id);
    return line;
}

// The parts of a log of kLines lines; lines of one time come in twos.
HXLogTableModel::Lines logOf(Layout layout)
{
    const qint64 t0 = QDateTime(QDate(2026, 11, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    HXLogTableModel::Lines parts(1);
    switch (layout) {
    case OneLogOldestFirst:
        for (int i = 0; i < kLines; ++i)
            parts[0] << lineOf(i + 1, t0 + 60000 * (i / 2));
        break;
    case OneLogNewestFirst:
        for (int i = kLines - 1; i >= 0; --i)
            parts[0] << lineOf(i + 1, t0 + 60000 * (i / 2));
        break;
    case TwoLogsInterleaved:
        parts.resize(2);
        for (int i = 0; i < kLines / 2; ++i) {
            parts[0] << lineOf(i + 1, t0 + 60000 * (i / 2));
            parts[1] << lineOf(kLines + i + 1, t0 + 60000 * (i / 2) + 30000);
        }
        break;
    case DatesOutOfOrder: {
        quint32 state = 7;
        for (int i = 0; i < kLines; ++i) {
            state = state * 1664525u + 1013904223u;
            parts[0] << lineOf(i + 1, t0 + 60000 * qint64((state >> 8) % (kLines / 2)));
        }
        break;
    }
    }
    return parts;
}

// The messages of the lines newest first, lines of one time in the order given.
QStringList expectedOf(const HXLogTableModel::Lines &parts)
{
    QList<Line> all;
    for (const QList<Line> &part : parts)
        all += part;
    std::stable_sort(all.begin(), all.end(), [](const Line &a, const Line &b) { return a.when > b.when; });
    QStringList out;
    for (const Line &line : std::as_const(all))
        out << line.message;
    return out;
}

QStringList messages(const HXLogTableModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, model.columnCount() - 1).data().toString();
    return out;
}

} // namespace

class tst_HXLogTableModel : public QObject
{
    Q_OBJECT

private:
    // One pass of the model's own work: the one event it has queued.
    static void pass(HXLogTableModel &model) { QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall); }

private Q_SLOTS:
    // A long log given at once (as its older lines come in from the store) is looked at and
    // shown in passes: no pass takes more than a pass's lines, whatever order they come in, and
    // each pass's rows go in below the rows shown, in one insertion. A line removed before it
    // was looked at never shows.
    void manyLinesComeInBoundedPasses_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("one log, oldest first") << int(OneLogOldestFirst);
        QTest::newRow("one log, newest first") << int(OneLogNewestFirst);
        QTest::newRow("two logs interleaved") << int(TwoLogsInterleaved);
        QTest::newRow("dates out of order") << int(DatesOutOfOrder);
    }
    void manyLinesComeInBoundedPasses()
    {
        QFETCH(int, layout);
        const HXLogTableModel::Lines parts = logOf(Layout(layout));
        QStringList expected = expectedOf(parts);
        QHash<QString, qint64> ids;
        for (const QList<Line> &part : parts)
            for (const Line &line : part)
                ids.insert(line.message, line.id);
        HXLogTableModel model(false);
        HXLogTableModelTestAccess::setLinesPerPass(&model, kPerPass);
        const auto held = [&] {
            return int(std::count_if(ids.cbegin(), ids.cend(), [&](qint64 id) { return model.contains(id); }));
        };
        // The newest lines first, as a first showing has them.
        QList<Line> newest;
        for (const QList<Line> &part : parts)
            for (const Line &line : part)
                if (expected.indexOf(line.message) < kShownFirst)
                    newest << line;
        model.setLines(nullptr, { newest });
        QCOMPARE(messages(model), expected.first(kShownFirst));

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.addLines(parts);
        QVERIFY(model.hasComingLines());
        int before = held();
        QVERIFY(before <= kShownFirst + kPerPass);
        // Removed before they are looked at: the newest line (shown) and two still to come.
        const qint64 middle = ids.value(expected.at(kLines / 2));
        const QSet<qint64> removed { ids.value(expected.first()), middle, ids.value(expected.last()) };
        QVERIFY(model.mightContain(middle));
        model.removeLines(removed);
        for (qint64 id : removed)
            expected.removeOne(messageOf(id));
        int passes = 0;
        while (model.hasComingLines() && passes < 3 * kLines / kPerPass) {
            const int rows = model.rowCount();
            const qsizetype insertions = inserted.size();
            pass(model);
            ++passes;
            const int now = held();
            QVERIFY2(now - before <= kPerPass, qPrintable(QStringLiteral("%1 lines in one pass").arg(now - before)));
            before = now;
            QVERIFY(model.rowCount() - rows <= kPerPass);
            if (model.rowCount() > rows) {
                QCOMPARE(inserted.size(), insertions + 1);
                QCOMPARE(inserted.last().at(1).toInt(), rows);
            }
        }
        QVERIFY(!model.hasComingLines());
        QCOMPARE(messages(model), expected);
        for (qint64 id : removed)
            QVERIFY(!model.contains(id) && !model.mightContain(id));
    }

    // Whether a new line is held is answered from what the model keeps, whether its lines came
    // with the first showing, in passes or one by one: nothing is gathered over all of them.
    void heldLinesAreKnownWithoutGoingOverThem()
    {
        HXLogTableModel model(false);
        HXLogTableModelTestAccess::setLinesPerPass(&model, kPerPass);
        const HXLogTableModel::Lines parts = logOf(OneLogOldestFirst);
        model.setLines(nullptr, { parts.first().last(kShownFirst) });
        const qint64 fresh = kLines + 1;
        const auto check = [&] {
            bool shown = true;
            bool added = true;
            const qint64 bytes = bytesAllocatedBy([&] {
                shown = model.contains(parts.first().last().id);
                added = model.contains(fresh);
            });
            QVERIFY(shown);
            QVERIFY(!added);
            QVERIFY2(bytes < 1024, qPrintable(QStringLiteral("%1 bytes").arg(bytes)));
        };
        check();
        model.addLines(parts);
        check();
        for (int passes = 0; model.hasComingLines() && passes < 3 * kLines / kPerPass; ++passes)
            pass(model);
        QVERIFY(!model.hasComingLines());
        QCOMPARE(model.rowCount(), kLines);
        check();
        model.removeLines({ parts.first().last().id });
        QVERIFY(!model.contains(parts.first().last().id));
        QCOMPARE(model.rowCount(), kLines - 1);
    }

    // A long log given as values, whose host is deleted and freed before its lines are looked
    // at (nothing tells the model, or its lines were removed with it): they show without it, or
    // never, and the lines of the other host with theirs.
    void hostFreedBeforeItsLinesAreLookedAt_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("not told") << false;
        QTest::newRow("its lines removed") << true;
    }
    void hostFreedBeforeItsLinesAreLookedAt()
    {
        QFETCH(bool, removed);
        ModelTestFixture f;
        Scan *scan = f.makeScan(ScanType::Custom);
        Device *kept = f.makeHost(scan, QStringLiteral("198.18.0.1"));
        // Not guarded here: nothing keeps its guard's count once it is freed.
        Device *gone = f.makeHost(scan, QStringLiteral("198.18.0.2"));
        bool freed = false;
        connect(gone, &QObject::destroyed, this, [&freed] { freed = true; });
        QVERIFY(f.context->save());
        HXLogTableModel::Lines parts = logOf(TwoLogsInterleaved);
        for (Line &line : parts[0])
            line.host = gone;
        for (Line &line : parts[1])
            line.host = kept;
        HXLogTableModel model(true);
        HXLogTableModelTestAccess::setLinesPerPass(&model, kPerPass);
        model.addLines(parts);
        QVERIFY(model.hasComingLines());
        if (removed)
            model.removeLinesOf({ gone });
        f.context->deleteObject(gone);
        QVERIFY(f.context->save());
        QCoreApplication::sendPostedEvents(f.context.get(), QEvent::MetaCall); // announced
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // freed
        QVERIFY(freed);
        for (int passes = 0; model.hasComingLines() && passes < 3 * kLines / kPerPass; ++passes)
            pass(model);
        QVERIFY(!model.hasComingLines());
        QStringList expected = expectedOf(parts);
        if (removed)
            expected = expectedOf({ parts[1] });
        QCOMPARE(messages(model), expected);
        const QStringList ofKept = expectedOf({ parts[1] });
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.index(row, HXLogTableModel::HostColumn).data().toString(),
                ofKept.contains(expected.at(row)) ? QStringLiteral("198.18.0.1") : QString());
    }
};

QTEST_MAIN(tst_HXLogTableModel)
#include "tst_HXLogTableModel.moc"
