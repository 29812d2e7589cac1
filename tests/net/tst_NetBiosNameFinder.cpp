// NetBIOS look-ups in the lab: nmbd answers in hosts 1, 5 and 6; host 2 holds a scripted
// responder on port 137, host 4 a socket that answers in host 2's place; hosts 3 and 7-12 run
// nothing (their kernels refuse port 137), and the 40 silent hosts never answer at all.
#include "LabTestMain.h"
#include "NmbdSite.h"
#include "PlatformTestAccess.h"
#include "Waits.h"
#include "net/lookup/NetBiosNameFinder.h"
#include "net/lookup/NetBiosStatus.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int silentHosts = 40;
const QList<int> nmbdHosts { 1, 5, 6 };

struct Recorder : QObject, NetBiosNameFinderDelegate
{
    QStringList events;
    QElapsedTimer clock; // when started: the time of each event
    QHash<QString, qint64> endedAt;
    void ended()
    {
        if (clock.isValid())
            endedAt.insert(events.last(), clock.elapsed());
    }
    void didRespondWithServerName(
        const QString &serverName, const std::optional<QString> &domainName, const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("name %1 %2 %3")
                      .arg(serverName, domainName.value_or(QStringLiteral("-")), hostObjectId.toString());
        ended();
    }
    void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("failed %1").arg(hostObjectId.toString());
        ended();
    }
    void netBiosLookUpGotNoAnswer(const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("no answer %1").arg(hostObjectId.toString());
        ended();
    }
};

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A node status response naming NAS (unique) and HOME (group), or only other names.
QByteArray response(quint16 id, quint16 flags = 0x8400, bool serverName = true)
{
    const QByteArray unique = serverName ? QByteArray("NAS            \x00", 16) : QByteArray("NAS            \x20", 16);
    const QByteArray data = "\x02" + unique + be16(0x0400) + QByteArray("HOME           \x00", 16) + be16(0x8400)
        + QByteArray(46, '\0');
    return be16(id) + be16(flags) + be16(0) + be16(1) + be16(0) + be16(0) + QByteArray(1, 32) + "CK"
        + QByteArray(30, 'A') + QByteArray(1, 0) + be16(0x21) + be16(1) + QByteArray(4, '\0')
        + be16(quint16(data.size())) + data;
}

int udpSocket(const QString &ns, const QString &address)
{
    int fd = -1;
    NetworkLab::runInNamespace(ns, [&fd, address] {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(NetBiosStatus::port);
        inet_pton(AF_INET, address.toLatin1().constData(), &at.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
            ::close(fd);
            fd = -1;
        }
    });
    return fd;
}

} // namespace

class TestNetBiosNameFinder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<NmbdSite>> m_nmbd;
    // The scripted responder: what it does with each query it reads, in turn.
    int m_responder = -1, m_impostor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QStringList m_script;
    QList<QByteArray> m_queries;

    void respond()
    {
        char buffer[2048];
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const ssize_t size = ::recvfrom(m_responder, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (size < 0)
            return;
        const QByteArray query(buffer, size);
        m_queries << query;
        const QString step = m_script.value(m_queries.size() - 1, QStringLiteral("drop"));
        const quint16 id = size >= 2 ? qFromBigEndian<quint16>(buffer) : 0;
        QList<QByteArray> replies;
        int socket = m_responder;
        if (step == QLatin1String("answer"))
            replies << response(id);
        else if (step == QLatin1String("no server name"))
            replies << response(id, 0x8400, false);
        else if (step == QLatin1String("negative"))
            replies << response(id, 0x8403).left(12);
        else if (step == QLatin1String("malformed"))
            replies << response(id).chopped(60);
        else if (step == QLatin1String("wrong id, then answer"))
            replies << response(quint16(id + 1)) << response(id);
        else if (step == QLatin1String("from another address")) {
            socket = m_impostor;
            replies << response(id);
        }
        for (const QByteArray &reply : replies)
            ::sendto(socket, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr *>(&from), length);
    }

    // One look-up and its report.
    static QString lookUp(const QString &address)
    {
        Recorder recorder;
        NetBiosNameFinder finder;
        finder.setDelegate(&recorder);
        finder.findCorrespondingNameToAddress(address, QStringLiteral("h"));
        if (!QTest::qWaitFor([&] { return !recorder.events.isEmpty(); }, hx::test::waitMs(10000)))
            return QStringLiteral("no report");
        return recorder.events.join(QLatin1Char('|'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        for (int host : nmbdHosts) {
            QString why;
            m_nmbd.push_back(std::make_unique<NmbdSite>());
            QVERIFY2(m_nmbd.back()->start(m_dir.filePath(QStringLiteral("nmbd%1").arg(host)), lab->hostNamespace(host),
                         NetworkLab::hostAddress(host), QStringLiteral("HOST%1").arg(host), QStringLiteral("TESTGRP"),
                         &why),
                qPrintable(why));
        }
        for (int host : nmbdHosts)
            QVERIFY2(NmbdSite::waitForNames(NetworkLab::hostAddress(host)), qPrintable(NetworkLab::hostAddress(host)));
        m_responder = udpSocket(lab->hostNamespace(2), NetworkLab::hostAddress(2));
        m_impostor = udpSocket(lab->hostNamespace(4), NetworkLab::hostAddress(4));
        QVERIFY(m_responder >= 0 && m_impostor >= 0);
        m_notifier = std::make_unique<QSocketNotifier>(m_responder, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { respond(); });
    }
    void cleanupTestCase()
    {
        m_notifier.reset();
        ::close(m_responder);
        ::close(m_impostor);
    }
    void init() { NetBiosNameFinderTestAccess::setDeadlineMs(3000); }

    void serverNameAndWorkgroup() { QCOMPARE(lookUp(NetworkLab::hostAddress(1)), "name HOST1 TESTGRP h"); }

    // Nobody on port 137: the deadline ends the look-up with no answer (not a name's absence),
    // and the finder may go before it.
    void silentHostFailsAtTheDeadline()
    {
        NetBiosNameFinderTestAccess::setDeadlineMs(700);
        Recorder recorder;
        QElapsedTimer elapsed;
        elapsed.start();
        {
            NetBiosNameFinder finder;
            finder.setDelegate(&recorder);
            finder.findCorrespondingNameToAddress(NetworkLab::silentHostAddress(1), 2);
        }
        HX_TRY_COMPARE(recorder.events, QStringList { "no answer 2" }, 8000);
        QVERIFY2(elapsed.elapsed() >= 600, qPrintable(QString::number(elapsed.elapsed())));
    }

    // Each look-up ends at its own event: the answer, the refusal (its ICMP port unreachable), or
    // the deadline counted from the first send, not the deadline of each try.
    void endsAtAnswerRefusalOrDeadline()
    {
        const int deadline = 1500;
        NetBiosNameFinderTestAccess::setDeadlineMs(deadline);
        Recorder recorder;
        const QHash<QString, qint64> &endedAt = recorder.endedAt;
        recorder.clock.start();
        NetBiosNameFinder finder;
        finder.setDelegate(&recorder);
        finder.findCorrespondingNameToAddress(NetworkLab::silentHostAddress(2), QStringLiteral("silent"));
        finder.findCorrespondingNameToAddress(NetworkLab::hostAddress(3), QStringLiteral("refusing"));
        finder.findCorrespondingNameToAddress(NetworkLab::hostAddress(1), QStringLiteral("named"));
        HX_TRY_COMPARE(recorder.events.size(), 3, 10000);
        QStringList events = recorder.events;
        events.sort();
        QCOMPARE(events, (QStringList { "failed refusing", "name HOST1 TESTGRP named", "no answer silent" }));
        const QString times = QStringLiteral("%1 %2 %3")
                                  .arg(endedAt.value("name HOST1 TESTGRP named"))
                                  .arg(endedAt.value("failed refusing"))
                                  .arg(endedAt.value("no answer silent"));
        // Well before the second try; the silent one at its deadline, with some slack for a busy machine.
        QVERIFY2(endedAt.value("name HOST1 TESTGRP named") < deadline / NetBiosNameFinder::tries, qPrintable(times));
        QVERIFY2(endedAt.value("failed refusing") < deadline / NetBiosNameFinder::tries, qPrintable(times));
        QVERIFY2(endedAt.value("no answer silent") >= deadline - 100, qPrintable(times));
        QVERIFY2(endedAt.value("no answer silent") < deadline + 800, qPrintable(times));
    }

    // What the responder in host 2 does with each query; the reports; the queries it read.
    void replies_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("queries");
        const QString host2 = NetworkLab::hostAddress(2);
        const QStringList found { "name NAS HOME x" };
        const QStringList failed { "failed x" };
        const QStringList noAnswer { "no answer x" };
        QTest::newRow("answer") << host2 << QStringList { "answer" } << found << 1;
        QTest::newRow("no unique <00> name") << host2 << QStringList { "no server name" } << failed << 1;
        QTest::newRow("negative response") << host2 << QStringList { "negative" } << failed << 1;
        QTest::newRow("malformed: nothing") << host2 << QStringList { "malformed" } << QStringList {} << 1;
        QTest::newRow("another id ignored") << host2 << QStringList { "wrong id, then answer" } << found << 1;
        QTest::newRow("the third try answered") << host2 << QStringList { "drop", "drop", "answer" } << found << 3;
        QTest::newRow("never answered: three tries")
            << host2 << QStringList { "drop", "drop", "drop" } << noAnswer << 3;
        QTest::newRow("answer from another address ignored")
            << host2 << QStringList { "from another address" } << noAnswer << 3;
        QTest::newRow("not an address: nothing sent") << "--option" << QStringList {} << noAnswer << 0;
        QTest::newRow("host name: nothing sent") << "host2.lab" << QStringList {} << noAnswer << 0;
    }
    void replies()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, script);
        QFETCH(QStringList, events);
        QFETCH(int, queries);
        NetBiosNameFinderTestAccess::setDeadlineMs(900);
        m_script = script;
        m_queries.clear();
        Recorder recorder;
        NetBiosNameFinder finder;
        finder.setDelegate(&recorder);
        finder.findCorrespondingNameToAddress(address, QStringLiteral("x"));
        if (events.isEmpty()) {
            HX_TRY_COMPARE(m_queries.size(), queries, 5000);
            QTest::qWait(2 * NetBiosNameFinderTestAccess::deadlineMs());
            QCOMPARE(recorder.events, events);
        } else {
            HX_TRY_COMPARE(recorder.events, events, 8000);
        }
        QCOMPARE(m_queries.size(), queries);
        for (const QByteArray &query : std::as_const(m_queries))
            QCOMPARE(query.toHex(), NetBiosStatus::request(qFromBigEndian<quint16>(query.constData())).toHex());
        if (queries > 1)
            QCOMPARE(m_queries.first().left(2), m_queries.last().left(2)); // a resend keeps its id
    }

    // A LAN where most hosts have no NetBIOS: every answering host's name, however many look-ups
    // of silent addresses run beside it (here queued before it), and a failure for each other.
    void answeringHostsAmongManySilent()
    {
        Recorder recorder;
        QStringList expected;
        {
            NetBiosNameFinder finder;
            finder.setDelegate(&recorder);
            auto ask = [&](const QString &address, const QString &event) {
                finder.findCorrespondingNameToAddress(address, address);
                expected << event.arg(address);
            };
            for (int i = 1; i <= silentHosts; ++i)
                ask(NetworkLab::silentHostAddress(i), QStringLiteral("no answer %1"));
            for (int host : { 3, 7, 8, 9, 10, 11, 12 })
                ask(NetworkLab::hostAddress(host), QStringLiteral("failed %1"));
            for (int host : nmbdHosts)
                ask(NetworkLab::hostAddress(host), QStringLiteral("name HOST%1 TESTGRP %2").arg(host));
        }
        HX_TRY_COMPARE(recorder.events.size(), expected.size(), 30000);
        recorder.events.sort();
        expected.sort();
        QCOMPARE(recorder.events, expected);
    }
};

HALVEXO_LAB_TEST_MAIN(TestNetBiosNameFinder, { .hosts = 12, .silentHosts = silentHosts })
#include "tst_NetBiosNameFinder.moc"
