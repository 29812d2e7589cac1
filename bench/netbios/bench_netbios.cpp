// NetBIOS names of a lab /24, 198.18.0.1-254: nmbd answers in the 4 hosts 198.18.0.11-14;
// the other 250 addresses are silent (the gateway and the scanner refuse port 137, every other
// address has a neighbour entry nobody answers for). Our finder, with every look-up started at
// once as a scan of many answering hosts does, against `nbtscan` over the same range and
// `nmblookup -A` run one address at a time (stopped, as the finder once stopped it, after the
// finder's deadline), in one run. Prints the names each found and the wall times with ratios.
//   sudo build/release/bench/netbios/bench_netbios
#include "LabTestMain.h"
#include "NmbdSite.h"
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

constexpr int answering = 4;
constexpr int rounds = 3;

QString address(int last)
{
    return QStringLiteral("198.18.0.%1").arg(last);
}

bool isAnswering(int last)
{
    return last >= 11 && last < 11 + answering;
}

using Names = QMap<QString, QString>; // address -> server name

struct Collector : NetBiosNameFinderDelegate
{
    Names names;
    int reports = 0;
    QElapsedTimer clock;
    qint64 lastNameMs = 0;
    void didRespondWithServerName(const QString &serverName, const std::optional<QString> &, const QVariant &id) override
    {
        names.insert(id.toString(), serverName);
        lastNameMs = clock.elapsed();
        ++reports;
    }
    void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &) override { ++reports; }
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

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NetworkLab *lab = NetworkLab::current();
    QTemporaryDir dir;
    std::vector<std::unique_ptr<NmbdSite>> nmbd;
    for (int host = 1; host <= answering; ++host) {
        QString why;
        nmbd.push_back(std::make_unique<NmbdSite>());
        if (!nmbd.back()->start(dir.filePath(QStringLiteral("nmbd%1").arg(host)), lab->hostNamespace(host),
                NetworkLab::hostAddress(host), QStringLiteral("BENCH%1").arg(10 + host), QStringLiteral("BENCHGRP"),
                &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
    }
    for (int host = 1; host <= answering; ++host) {
        if (!NmbdSite::waitForNames(NetworkLab::hostAddress(host))) {
            std::fprintf(stderr, "nmbd in host %d gives no names\n", host);
            return 1;
        }
    }
    // Every other address but the gateway's and ours: a neighbour entry nobody answers for.
    QTemporaryFile batch;
    if (!batch.open())
        return 1;
    for (int last = 3; last <= 254; ++last)
        if (!isAnswering(last))
            batch.write(QStringLiteral("neigh replace %1 lladdr 02:18:00:00:02:%2 nud permanent dev br0\n")
                            .arg(address(last))
                            .arg(last, 2, 16, QLatin1Char('0'))
                            .toLatin1());
    batch.flush();
    if (NetworkLab::ip(lab->scannerNamespace(), { "-batch", batch.fileName() }) != 0) {
        std::fprintf(stderr, "neighbour entries could not be made\n");
        return 1;
    }

    // Ours and nbtscan in alternating rounds, so both meet about the same load.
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
    double nmblookupSeconds = 0;
    const Names nmblookupNames = runNmblookup(NetBiosNameFinder::deadlineMs(), &nmblookupSeconds);

    bool oursStray = false, nbtscanStray = false, nmblookupStray = false;
    const int oursFound = foundOfAnswering(ours, &oursStray);
    const int nbtscanFound = foundOfAnswering(nbtscanNames, &nbtscanStray);
    const int nmblookupFound = foundOfAnswering(nmblookupNames, &nmblookupStray);
    std::printf("lab: 198.18.0.1-254, nmbd in %d hosts (198.18.0.11-%d), %d silent addresses\n", answering,
        10 + answering, 254 - answering);
    std::printf("finder: deadline %d ms, %d tries, at most %d look-ups in flight, all 254 started at once\n",
        NetBiosNameFinder::deadlineMs(), NetBiosNameFinder::tries, NetBiosNameFinder::maxConcurrentLookUps);
    std::printf("names (fewest of %d rounds for ours and nbtscan):\n", rounds);
    std::printf("  ours      %d/%d%s  %s\n", oursFound, answering, oursStray ? " (and others!)" : "",
        qPrintable(listed(ours)));
    std::printf("  nbtscan   %d/%d%s  %s\n", nbtscanFound, answering, nbtscanStray ? " (and others!)" : "",
        qPrintable(listed(nbtscanNames)));
    std::printf("  nmblookup %d/%d%s  %s\n", nmblookupFound, answering, nmblookupStray ? " (and others!)" : "",
        qPrintable(listed(nmblookupNames)));
    std::printf("every look-up reported: %s\n", complete ? "yes" : "no");
    const double oursMedian = median(ourTimes), nbtscanMedian = median(nbtscanTimes);
    std::printf("wall, median of %d rounds: ours %.2f s, nbtscan %.2f s (nbtscan's time-out 1 s, no resend); "
                "ratio ours/nbtscan %.2f\n",
        rounds, oursMedian, nbtscanMedian, oursMedian / nbtscanMedian);
    std::printf("ours: the last name in after %.3f s (median), the rest waits for the silent addresses' deadline\n",
        median(ourNameTimes));
    std::printf("wall, nmblookup -A one address at a time (each stopped after %d ms): %.1f s; "
                "ratio ours/nmblookup %.4f\n",
        NetBiosNameFinder::deadlineMs(), nmblookupSeconds, oursMedian / nmblookupSeconds);
    return oursFound == answering && !oursStray && complete ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = answering }, body);
}
