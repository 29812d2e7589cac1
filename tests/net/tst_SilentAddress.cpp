// How a sweep judges an address that sent no echo reply: the entry when the run's request went
// out against the entry read after the silence.
#include "net/ping/SilentAddress.h"

#include <QTest>
#include <linux/neighbour.h>

namespace {

// "A@100": MAC A (02:00:00:00:00:0A), confirmed at 100 ms; "A": confirmation unknown; "none".
void parseMac(const QString &text, QString *mac, qint64 *confirmedAtMs)
{
    if (text == QLatin1String("none"))
        return;
    const QStringList parts = text.split(QLatin1Char('@'));
    *mac = QStringLiteral("02:00:00:00:00:0") + parts.first();
    if (parts.size() > 1)
        *confirmedAtMs = parts.at(1).toLongLong();
}

// "stale A@100", "reachable B@500", "permanent C", "failed", "none".
MacFinder::ConfirmedEntry entryNow(const QString &text)
{
    static const QHash<QString, quint16> states { { "none", 0 }, { "reachable", NUD_REACHABLE },
        { "stale", NUD_STALE }, { "delay", NUD_DELAY }, { "probe", NUD_PROBE }, { "failed", NUD_FAILED },
        { "permanent", NUD_PERMANENT } };
    const QStringList words = text.split(QLatin1Char(' '));
    MacFinder::ConfirmedEntry now;
    now.entry.state = states.value(words.first(), 0xffff);
    if (words.size() > 1)
        parseMac(words.at(1), &now.entry.mac, &now.confirmedAtMs);
    return now;
}

} // namespace

class tst_SilentAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verdict_data()
    {
        QTest::addColumn<QString>("atSend");
        QTest::addColumn<bool>("askedAgain");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("verdict");
        // The request went to A; the kernel's broadcast was answered from B after it.
        QTest::newRow("confirmed after the request at another MAC: asked again")
            << "A@100" << false << "reachable B@5000" << false << "ask again";
        QTest::newRow("... after the kernel's probe, stale by now") << "A@100" << false << "stale B@5000" << false
                                                                    << "ask again";
        QTest::newRow("... once in all") << "A@100" << true << "reachable B@5000" << false << "found";
        QTest::newRow("... not after the stop") << "A@100" << false << "reachable B@5000" << true << "found";
        QTest::newRow("confirmed after the request at its MAC: found") << "A@100" << false << "reachable A@5000"
                                                                       << false << "found";
        QTest::newRow("confirmed before the request, reachable: held") << "A@100" << false << "reachable A@100"
                                                                      << false << "held";
        QTest::newRow("confirmed within a clock tick of the request: held")
            << "A@100" << false << "reachable B@110" << false << "held";
        QTest::newRow("confirmed before the request, stale: undecided") << "A@100" << false << "stale A@100"
                                                                       << false << "undecided";
        QTest::newRow("confirmation unknown: undecided") << "A" << false << "stale B" << false << "undecided";
        QTest::newRow("no confirmation, no MAC at the request: offline") << "none" << false << "none" << false
                                                                        << "silent";
        QTest::newRow("the MAC of the request failed: asked again") << "A@100" << false << "failed" << false
                                                                    << "ask again";
        QTest::newRow("... once in all") << "A@100" << true << "failed" << false << "silent";
        QTest::newRow("... not after the stop") << "A@100" << false << "none" << true << "silent";
        QTest::newRow("asked by broadcast, a MAC since: found") << "none" << false << "stale B@5000" << false
                                                                << "found";
        QTest::newRow("set by hand: found") << "A@100" << false << "permanent C" << false << "found";
        // The gateway, its MAC proven by its check on this link just before the run.
        QTest::newRow("the gateway's proven MAC, held reachable: its silence counts")
            << "A@100 proven" << false << "reachable A@100" << false << "found";
        QTest::newRow("... stale: counts") << "A@100 proven" << false << "stale A@100" << false << "found";
        QTest::newRow("... at another MAC since the request: asked again")
            << "A@100 proven" << false << "reachable B@5000" << false << "ask again";
    }
    void verdict()
    {
        QFETCH(QString, atSend);
        QFETCH(bool, askedAgain);
        QFETCH(QString, now);
        QFETCH(bool, stopped);
        QFETCH(QString, verdict);
        SilentAddress silence;
        silence.askedAgain = askedAgain;
        silence.provenOnThisLan = atSend.endsWith(QLatin1String(" proven"));
        parseMac(atSend.section(QLatin1Char(' '), 0, 0), &silence.macAtSend, &silence.confirmedAtSendMs);
        static const char *names[] = { "found", "silent", "ask again", "held", "undecided" };
        QCOMPARE(QString::fromLatin1(names[int(silence.verdict(entryNow(now), stopped))]), verdict);
    }
};

QTEST_GUILESS_MAIN(tst_SilentAddress)
#include "tst_SilentAddress.moc"
