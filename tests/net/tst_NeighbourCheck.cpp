// The decisions of the gateway check, as scripts of wake-ups: the sends answered and the
// table's entry read after them, and the step the check takes.
#include "net/NeighbourCheck.h"

#include <QTest>
#include <linux/neighbour.h>

namespace {

// "stale A", "reachable B", "failed", "none", ...; MAC letters stand for 02:00:00:00:00:0a...
// A trailing "*" (reachable A*): the kernel confirmed the entry after the first send.
MacFinder::Entry entry(QString text, bool *confirmedSinceStart = nullptr)
{
    if (confirmedSinceStart)
        *confirmedSinceStart = text.endsWith(QLatin1Char('*'));
    if (text.endsWith(QLatin1Char('*')))
        text.chop(1);
    static const QHash<QString, quint16> states { { "none", 0 }, { "incomplete", NUD_INCOMPLETE },
        { "reachable", NUD_REACHABLE }, { "stale", NUD_STALE }, { "delay", NUD_DELAY }, { "probe", NUD_PROBE },
        { "failed", NUD_FAILED }, { "permanent", NUD_PERMANENT } };
    const QStringList words = text.split(QLatin1Char(' '));
    MacFinder::Entry e;
    e.state = states.value(words.first(), 0xffff);
    if (words.size() > 1)
        e.mac = QStringLiteral("02:00:00:00:00:0") + words.at(1).toLower();
    return e;
}

QString macText(const QString &mac)
{
    return mac.isNull() ? QString() : QStringLiteral(" ") + mac.right(1).toUpper();
}

QString stepText(const NeighbourCheck::Steps::Step &step, const NeighbourCheck &result)
{
    using Action = NeighbourCheck::Steps::Step::Action;
    if (step.action == Action::Wait)
        return QStringLiteral("wait");
    if (step.action == Action::Send)
        return step.through.isNull() ? QStringLiteral("send broadcast") : "send" + macText(step.through);
    static const char *answers[] = { "none", "table", "reply" };
    return answers[int(result.answer)] + macText(result.mac) + QStringLiteral(" after %1").arg(result.datagrams);
}

} // namespace

class TestNeighbourCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each line: "[sends answered:] entry => step"; the first line is the entry read before
    // any send.
    void steps_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("a current entry needs no send") << QStringList { "reachable A => table A after 0" };
        // Proven: a reachable entry may outlive the LAN of its MAC.
        QTest::newRow("proven: a reachable entry answers through its MAC")
            << QStringList { "reachable A => send A", ": reachable A => wait", "1: reachable A => reply A after 1" };
        QTest::newRow("proven: silent through a reachable entry, probed once stale, another MAC answers")
            << QStringList { "reachable A => send A", ": reachable A => wait", ": stale A => send A",
                   ": delay A => wait", ": probe A => wait", ": failed => send broadcast", ": incomplete => wait",
                   ": reachable B => table B after 3" };
        QTest::newRow("proven: the kernel confirms the entry again")
            << QStringList { "reachable A => send A", ": reachable A => wait", ": reachable A* => table A after 1" };
        QTest::newRow("proven: the kernel confirms another MAC")
            << QStringList { "reachable A => send A", ": reachable B => table B after 1" };
        QTest::newRow("proven: a permanent entry is as set by hand")
            << QStringList { "permanent A => table A after 0" };
        QTest::newRow("proven: a stale entry as without proof")
            << QStringList { "stale A => send A", ": delay A => wait", "1: delay A => reply A after 1" };
        QTest::newRow("an answer through a stale entry")
            << QStringList { "stale A => send A", ": delay A => wait", "1: delay A => reply A after 1" };
        QTest::newRow("an answer to an earlier send is ignored") << QStringList { "stale A => send A",
            ": stale B => send B", "1: delay B => wait", "2: delay B => reply B after 2" };
        // The answer went through A; whether B would answer is unknown.
        QTest::newRow("the entry changed between the send and the answer")
            << QStringList { "stale A => send A", "1: stale B => send B", ": delay B => wait" };
        // The kernel's probe of A failed: one broadcast ask, its answer the kernel's.
        QTest::newRow("a stale entry's probe fails, the broadcast finds another MAC")
            << QStringList { "stale A => send A", ": probe A => wait", ": failed => send broadcast",
                   ": incomplete => wait", ": reachable B => table B after 2" };
        QTest::newRow("a stale entry's probe fails, and the broadcast too") << QStringList { "stale A => send A",
            ": failed => send broadcast", ": incomplete => wait", "2: failed => none after 2" };
        QTest::newRow("a failed entry is asked for by broadcast once")
            << QStringList { "failed => send broadcast", "1: incomplete => wait", "1: failed => none after 1" };
        QTest::newRow("an ask's entry dropped once seen ends the check")
            << QStringList { "none => send broadcast", ": incomplete => wait", ": none => none after 1" };
        QTest::newRow("an ask's entry flushed before it was seen is asked again")
            << QStringList { "none => send broadcast", ": none => send broadcast", ": incomplete => wait",
                   ": none => none after 2" };
        QTest::newRow("three datagrams at most") << QStringList { "stale A => send A", ": stale B => send B",
            ": stale C => send C", "3: stale D => none after 3" };
        QTest::newRow("three datagrams at most, with a broadcast ask") << QStringList { "stale A => send A",
            ": stale B => send B", ": failed => send broadcast", ": none => none after 3" };
    }
    void steps()
    {
        QFETCH(QStringList, script);
        // Rows named "proven: ..." check as a command for a scan another gateway keeps offline.
        NeighbourCheck::Steps steps(QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("proven:")));
        for (int i = 0; i < script.size(); ++i) {
            const QStringList sides = script.at(i).split(QStringLiteral(" => "));
            QString read = sides.first();
            QList<int> answered;
            if (i > 0) {
                const qsizetype colon = read.indexOf(QLatin1Char(':'));
                for (const QString &send : read.left(colon).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    answered << send.toInt();
                read = read.mid(colon + 1).trimmed();
            }
            bool confirmed = false;
            const MacFinder::Entry readEntry = entry(read, &confirmed);
            const auto step = i == 0 ? steps.start(readEntry) : steps.next(answered, readEntry, confirmed);
            QCOMPARE(QStringLiteral("%1: %2").arg(i).arg(stepText(step, steps.result())),
                QStringLiteral("%1: %2").arg(i).arg(sides.last()));
        }
    }
};

QTEST_GUILESS_MAIN(TestNeighbourCheck)
#include "tst_NeighbourCheck.moc"
