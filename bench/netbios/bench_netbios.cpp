// NetBIOS names of a lab /24, 198.18.0.1-254, in two layouts: nmbd answers in 4 hosts, then in
// 30; 4 more hosts run nothing and refuse port 137 (an ICMP port unreachable), as do the
// gateway and the scanner itself; every other address is silent (a neighbour entry nobody
// answers for). Our finder, with every look-up started at once as a scan of many answering hosts
// does, against `nbtscan` over the same range (its time-out 1 s, no resend), in alternating
// rounds. Prints the names each found, when our last name came in and when the look-ups (or
// nbtscan) ended, with ratios. With --nmblookup also `nmblookup -A` one address at a time
// (stopped after the finder's deadline) in the first layout.
//   sudo build/<dir>/bench/netbios/bench_netbios [--nmblookup]
#include "BenchShort.h"
#include "LabTestMain.h"
#include "NmbdSite.h"
#include "PlatformTestAccess.h"
#include "net/lookup/NetBiosNameFinder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int fewAnswering = 4, refusing = 4;
const int manyAnswering = benchSize(30, 8);
const int rounds = benchSize(3, 1);

// Lab hosts 1..refusing run nothing; the answering ones follow them.
int answering = fewAnswering;

QString address(int last)
{
    return QStringLiteral("198.18.0.%1").arg(last);
}

int firstAnswering()
{
    return 11 + refusing;
}

bool isAnswering(int last)
{
    return last >= firstAnswering() && last < firstAnswering() + answering;
}

bool isLabHost(int last)
{
    return last >= 11 && last < firstAnswering() + answering;
}

using Names = QMap<QString, QString>; // address -> server name

struct Collector : NetBiosNameFinderDelegate
{
    Names names;
    int reports = 0;
    QElapsedTimer clock;
    qint64 lastNameMs = 0;
    void didRespondWithServerName(
        const QString &serverName, const std::optional<QString> &, const QVariant &id) override
    {
        names.insert(id.toString(), serverName);
        lastNameMs = clock.elapsed();
        ++reports;
    }
    void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &) override { ++reports; }
    // A silent address: the look-up ended at its deadline.
    void netBiosLookUpGotNoAnswer(const QVariant &) override { ++reports; }
};

Names runOurs(double *seconds, double *namesSeconds, bool *complete)
{
    Collector collector;
    QElapsedTimer &clock = collector.clock;
    clock.start();
    NetBiosNameFinder finder;
    finder.setDelegate(&collector);
    for (int last = 1; last <= 254; ++last)
        finder.findCorrespondingNameToAddress(address(last), address(last));
    *complete = QTest::qWaitFor([&] { return collector.reports == 254; }, 60000);
    *seconds = double(clock.elapsed()) / 1000;
    *namesSeconds = double(collector.lastNameMs) / 1000;
    return collector.names;
}

Names runNbtscan(double *seconds)
{
    QElapsedTimer clock;
    clock.start();
    QProcess nbtscan;
    nbtscan.start(QStringLiteral("nbtscan"), { "-q", "-s", "|", address(1) + "-254" });
    if (!nbtscan.waitForFinished(60000)) {
        std::fprintf(stderr, "nbtscan did not run: %s\n", qPrintable(nbtscan.errorString()));
        std::exit(1);
    }
    *seconds = double(clock.elapsed()) / 1000;
    Names names;
    for (const QByteArray &line : nbtscan.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('|');
        if (fields.size() >= 2 && !fields[1].trimmed().isEmpty())
            names.insert(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1].trimmed()));
    }
    return names;
}

Names runNmblookup(int deadlineMs, double *seconds)
{
    static const QRegularExpression unique(QStringLiteral("^\\s+(\\S.*?)\\s+<00> -\\s+[BMHP] "));
    QElapsedTimer clock;
    clock.start();
    Names names;
    for (int last = 1; last <= 254; ++last) {
        QProcess nmblookup;
        nmblookup.start(QStringLiteral("nmblookup"), { "-A", address(last) });
        if (!nmblookup.waitForFinished(deadlineMs)) {
            nmblookup.kill();
            nmblookup.waitForFinished(5000);
        }
        for (const QString &line : QString::fromLocal8Bit(nmblookup.readAllStandardOutput()).split('\n')) {
            const QRegularExpressionMatch m = unique.match(line);
            if (m.hasMatch()) {
                names.insert(address(last), m.captured(1));
                break;
            }
        }
    }
    *seconds = double(clock.elapsed()) / 1000;
    return names;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString listed(const Names &names)
{
    QStringList items;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        items << it.key() + QLatin1Char('=') + it.value();
    return items.join(QLatin1Char(' '));
}

// Found among the answering hosts, and anything named elsewhere.
int foundOfAnswering(const Names &names, bool *strays)
{
    int found = 0;
    *strays = false;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int last = it.key().section(QLatin1Char('.'), 3).toInt();
        if (isAnswering(last) && it.value() == QStringLiteral("BENCH%1").arg(last))
            ++found;
        else
            *strays = true;
    }
    return found;
}

// nmbd in lab hosts first..last, each answering as BENCH<its last address byte>.
bool startNmbd(const QTemporaryDir &dir, std::vector<std::unique_ptr<NmbdSite>> &nmbd, int first, int last)
{
    NetworkLab *lab = NetworkLab::current();
    for (int host = first; host <= last; ++host) {
        QString why;
        nmbd.push_back(std::make_unique<NmbdSite>());
        if (!nmbd.back()->start(dir.filePath(QStringLiteral("nmbd%1").arg(host)), lab->hostNamespace(host),
                NetworkLab::hostAddress(host), QStringLiteral("BENCH%1").arg(10 + host), QStringLiteral("BENCHGRP"),
                &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
    }
    for (int host = first; host <= last; ++host) {
        if (!NmbdSite::waitForNames(NetworkLab::hostAddress(host))) {
            std::fprintf(stderr, "nmbd in host %d gives no names\n", host);
            return false;
        }
    }
    return true;
}

// Every address but the gateway's, ours and the lab hosts': a neighbour entry nobody answers for.
bool makeSilent()
{
    QTemporaryFile batch;
    if (!batch.open())
        return false;
    for (int last = 3; last <= 254; ++last) {
        const QString line = isLabHost(last)
            ? QStringLiteral("neigh flush to %1 dev br0 nud all\n").arg(address(last))
            : QStringLiteral("neigh replace %1 lladdr 02:18:00:00:02:%2 nud permanent dev br0\n")
                  .arg(address(last))
                  .arg(last, 2, 16, QLatin1Char('0'));
        batch.write(line.toLatin1());
    }
    batch.flush();
    return NetworkLab::ip(NetworkLab::current()->scannerNamespace(), { "-force", "-batch", batch.fileName() }) == 0;
}

// Ours and nbtscan in alternating rounds, so both meet about the same load. False when ours
// missed a name or named a stranger.
bool compare(bool withNmblookup)
{
    QList<double> ourTimes, ourNameTimes, nbtscanTimes;
    Names ours, nbtscanNames;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        double seconds = 0, namesSeconds = 0;
        bool roundComplete = false;
        const Names roundOurs = runOurs(&seconds, &namesSeconds, &roundComplete);
        ourTimes << seconds;
        ourNameTimes << namesSeconds;
        complete = complete && roundComplete;
        if (round == 0 || roundOurs.size() < ours.size())
            ours = roundOurs;
        const Names roundNbtscan = runNbtscan(&seconds);
        nbtscanTimes << seconds;
        if (round == 0 || roundNbtscan.size() < nbtscanNames.size())
            nbtscanNames = roundNbtscan;
    }

    bool oursStray = false, nbtscanStray = false;
    const int oursFound = foundOfAnswering(ours, &oursStray);
    const int nbtscanFound = foundOfAnswering(nbtscanNames, &nbtscanStray);
    std::printf("\nlab: 198.18.0.1-254, nmbd in %d hosts (198.18.0.%d-%d), %d hosts refusing port 137 "
                "(198.18.0.11-%d) besides the gateway and the scanner, %d silent addresses\n",
        answering, firstAnswering(), firstAnswering() + answering - 1, refusing, 10 + refusing,
        254 - 2 - answering - refusing);
    std::printf("finder: deadline %d ms, %d tries, at most %d look-ups in flight, all 254 started at once\n",
        NetBiosNameFinderTestAccess::deadlineMs(), NetBiosNameFinder::tries, NetBiosNameFinder::maxConcurrentLookUps);
    std::printf("names found (fewest of %d rounds):\n", rounds);
    std::printf(
        "  ours      %d/%d%s  %s\n", oursFound, answering, oursStray ? " (and others!)" : "", qPrintable(listed(ours)));
    std::printf("  nbtscan   %d/%d%s  %s\n", nbtscanFound, answering, nbtscanStray ? " (and others!)" : "",
        qPrintable(listed(nbtscanNames)));
    std::printf("every look-up reported: %s\n", complete ? "yes" : "no");
    const double oursMedian = median(ourTimes), nbtscanMedian = median(nbtscanTimes);
    std::printf("end, median of %d rounds: ours %.2f s, nbtscan %.2f s; ratio ours/nbtscan %.2f\n", rounds, oursMedian,
        nbtscanMedian, oursMedian / nbtscanMedian);
    std::printf("ours: the last name in after %.3f s (median); the rest is the silent addresses' deadline\n",
        median(ourNameTimes));
    if (withNmblookup) {
        double nmblookupSeconds = 0;
        const Names nmblookupNames = runNmblookup(NetBiosNameFinderTestAccess::deadlineMs(), &nmblookupSeconds);
        bool nmblookupStray = false;
        const int nmblookupFound = foundOfAnswering(nmblookupNames, &nmblookupStray);
        std::printf("  nmblookup %d/%d%s  %s\n", nmblookupFound, answering, nmblookupStray ? " (and others!)" : "",
            qPrintable(listed(nmblookupNames)));
        std::printf("end, nmblookup -A one address at a time (each stopped after %d ms): %.1f s; "
                    "ratio ours/nmblookup %.4f\n",
            NetBiosNameFinderTestAccess::deadlineMs(), nmblookupSeconds, oursMedian / nmblookupSeconds);
    }
    return oursFound == answering && !oursStray && complete;
}

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool withNmblookup = app.arguments().contains(QStringLiteral("--nmblookup"));
    NetworkLab *lab = NetworkLab::current();
    QTemporaryDir dir;
    std::vector<std::unique_ptr<NmbdSite>> nmbd;

    answering = fewAnswering;
    if (!startNmbd(dir, nmbd, refusing + 1, refusing + answering) || !makeSilent()) {
        std::fprintf(stderr, "the lab's first layout could not be made\n");
        return 1;
    }
    bool ok = compare(withNmblookup);

    // The rest of the answering hosts join; their addresses lose the silent neighbour entries.
    answering = manyAnswering;
    if (!makeSilent())
        return 1;
    for (int host = refusing + fewAnswering + 1; host <= refusing + manyAnswering; ++host) {
        QString why;
        if (!lab->addHost(host, &why)) {
            std::fprintf(stderr, "host %d: %s\n", host, qPrintable(why));
            return 1;
        }
    }
    if (!startNmbd(dir, nmbd, refusing + fewAnswering + 1, refusing + manyAnswering)) {
        std::fprintf(stderr, "the lab's second layout could not be made\n");
        return 1;
    }
    ok = compare(false) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = refusing + fewAnswering }, body);
}
