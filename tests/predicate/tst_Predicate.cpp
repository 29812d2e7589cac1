#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/Predicate.h"

#include <QDateTime>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// A small object with fixed keys, standing in for an entity.
class KvcObject : public QObject, public KeyValueCoding
{
public:
    explicit KvcObject(QVariantMap values = {})
        : values(std::move(values))
    {
    }
    QVariant valueForKey(const QString &key) const override { return values.value(key); }
    bool hasKey(const QString &key) const override { return values.contains(key); }
    QVariantMap values;
};

QVariant obj(QObject *o)
{
    return kvc::objectValue(o);
}

// Runs `fn` with standard error going to a file; returns what was written.
template <class Fn> QString captureStderr(Fn fn)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

const QString ipv4Pattern
    = QStringLiteral(R"(^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)");
const QString recipientPattern = QStringLiteral(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})");
const QString testAddressPattern = QStringLiteral(R"(^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$)");
const QString ipv6Pattern = QStringLiteral(
    R"(^\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:)))\s*$)");

// The texts the application stores or builds, with the canonical form each prints.
struct TextCase
{
    const char *tag;
    QString text;
    QVariantList arguments;
    QString canonical;
};

QList<TextCase> applicationTexts()
{
    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    QList<TextCase> cases = {
        // Standard image rules print as they are stored.
        { "rule iPhone", s(R"(name CONTAINS[c] "iPhone")"), {}, {} },
        { "rule iPad", s(R"(name CONTAINS[c] "iPad")"), {}, {} },
        { "rule iPod", s(R"(name CONTAINS[c] "iPod")"), {}, {} },
        { "rule server", s(R"(name CONTAINS[c] "server")"), {}, {} },
        { "rule TV", s(R"(name CONTAINS[c] "TV" OR name CONTAINS[c] "Fernseher" OR name CONTAINS[c] "television")"), {},
            {} },
        { "rule Apple TV", s(R"(name CONTAINS[c] "Apple" AND name CONTAINS[c] "TV")"), {}, {} },
        { "rule printer",
            s(R"(name CONTAINS[c] "printer" OR name CONTAINS[c] "Drucker" OR name CONTAINS[c] "imprimeur")"), {}, {} },
        { "rule iMac", s(R"(name CONTAINS[c] "iMac")"), {}, {} },
        { "rule MacBook",
            s(R"(name CONTAINS[c] "macbook" OR name CONTAINS[c] "mac book" OR name CONTAINS[c] "mac-book")"), {}, {} },
        { "rule Mac Pro", s(R"(name CONTAINS[c] "Mac Pro" OR name CONTAINS[c] "macpro" OR name CONTAINS[c] "mac-pro")"),
            {}, {} },
        { "rule Mac mini",
            s(R"(name CONTAINS[c] "macmini" OR name CONTAINS[c] "mac mini" OR name CONTAINS[c] "mac-mini")"), {}, {} },
        { "rule Watch", s(R"(name CONTAINS[c] "watch")"), {}, {} },
        // Fetches and filters built from fixed texts.
        { "active rules", s("isActive == YES"), {}, s("isActive == 1") },
        { "general scan", s("type == 6"), {}, {} },
        { "header", s("type == 3"), {}, {} },
        { "monitored", s("isBeingMonitored == true"), {}, s("isBeingMonitored == 1") },
        { "favourites", s("isFavorite == true"), {}, s("isFavorite == 1") },
        { "monitoring scans", s("isMonitoring = true"), {}, s("isMonitoring == 1") },
        { "boolean row true", s("isFavorite == 1"), {}, {} },
        { "boolean row false", s("isFavorite == 0"), {}, {} },
        { "hosts in general scans", s("(scan.type == 1) OR (scan.type == 6) OR (scan.type == 2)"), {},
            s("scan.type == 1 OR scan.type == 6 OR scan.type == 2") },
        { "hosts without scan", s("scan == nil"), {}, {} },
        { "unwanted networks", s("(macAddress == nil) AND (scans.@count == 0)"), {},
            s("macAddress == nil AND scans.@count == 0") },
        { "switched masks", s(R"(NOT (subnetmask beginsWith "255"))"), {}, s(R"(NOT subnetmask BEGINSWITH "255")") },
        { "duplicate networks", s(R"(macAddress CONTAINS[cd] "aa:bb:cc:dd:ee:ff")"), {}, {} },
        { "duplicate rules", s(R"(predicateString LIKE "name CONTAINS[c] \"iPhone\"")"), {}, {} },
        { "status word in rules", s(R"(predicateString CONTAINS[c] "unknown")"), {}, {} },
        { "status word in folders", s(R"(folderPredicateString CONTAINS[c] "unknown")"), {}, {} },
        { "old type texts",
            s(R"((type LIKE "Host created Scan") OR (type LIKE "This Host") OR (type LIKE "Host hat Scan gestartet") OR (type LIKE "Default Gateway") OR (type LIKE "Standard-Gateway"))"),
            {},
            s(R"(type LIKE "Host created Scan" OR type LIKE "This Host" OR type LIKE "Host hat Scan gestartet" OR type LIKE "Default Gateway" OR type LIKE "Standard-Gateway")") },
        { "backup scans", s("(type = 5) OR (type = 0)"), {}, s("type == 5 OR type == 0") },
        { "smart folder start", s("(name CONTAINS[c] '' AND vendor = '')"), {},
            s(R"(name CONTAINS[c] "" AND vendor == "")") },
        { "rule positions", s("viewPosition >= 0"), {}, {} },
        { "non-nil values", s("(NOT (SELF.vendor == nil))"), { QString() }, s("NOT SELF.vendor == nil") },
        { "image actions", s(R"((isActive == YES) AND (type LIKE "setHostImage"))"), {},
            s(R"(isActive == 1 AND type LIKE "setHostImage")") },
        { "action of tab", s(R"((type LIKE "sendEmail"))"), {}, s(R"(type LIKE "sendEmail")") },
        { "same vendor prefix", s("(mac beginswith '00:11:22') AND (mac != '00:11:22:33:44:55')"), {},
            s(R"(mac BEGINSWITH "00:11:22" AND mac != "00:11:22:33:44:55")") },
        { "vendor prefix", s("mac beginswith '00:11:22'"), {}, s(R"(mac BEGINSWITH "00:11:22")") },
        { "custom vendor", s(R"(oui == "00:11:22")"), {}, {} },
        { "host by address", s(R"(((ip LIKE "10.0.0.5") AND (scan.identifier LIKE "4F2A-11")))"), {},
            s(R"(ip LIKE "10.0.0.5" AND scan.identifier LIKE "4F2A-11")") },
        { "sandbox host", s("((ip LIKE '10.0.0.5') AND (scan.identifier LIKE '4F2A-11'))"), {},
            s(R"(ip LIKE "10.0.0.5" AND scan.identifier LIKE "4F2A-11")") },
        { "last ping", s(R"((host.ip == "10.0.0.5") AND (host.scan.identifier == "4F2A-11"))"), {},
            s(R"(host.ip == "10.0.0.5" AND host.scan.identifier == "4F2A-11")") },
        { "last active ping", s(R"((time > 0) AND (host.ip == "10.0.0.5") AND (host.scan.identifier == "4F2A-11"))"),
            {}, s(R"(time > 0 AND host.ip == "10.0.0.5" AND host.scan.identifier == "4F2A-11")") },
        { "monitored rule",
            s(R"((name CONTAINS[c] "TV" OR name CONTAINS[c] "television") AND (SELF.isBeingMonitored == true))"), {},
            s(R"((name CONTAINS[c] "TV" OR name CONTAINS[c] "television") AND SELF.isBeingMonitored == 1)") },
        { "system icons",
            s("(((self ENDSWITH '.icns') AND (self BEGINSWITH 'com.apple')) OR (self CONTAINS 'NetworkIcon') OR (self "
              "CONTAINS 'generic-pc') OR (self CONTAINS 'TimeMachineDisk') OR (self CONTAINS 'FileServerIcon')) AND "
              "NOT "
              "((self CONTAINS 'ipad') OR (self CONTAINS 'ipod') OR (self CONTAINS 'iphone'))"),
            {},
            s(R"(((SELF ENDSWITH ".icns" AND SELF BEGINSWITH "com.apple") OR SELF CONTAINS "NetworkIcon" OR SELF CONTAINS "generic-pc" OR SELF CONTAINS "TimeMachineDisk" OR SELF CONTAINS "FileServerIcon") AND NOT (SELF CONTAINS "ipad" OR SELF CONTAINS "ipod" OR SELF CONTAINS "iphone"))") },
        { "mobile icons",
            s("((self ENDSWITH '.icns') AND (self BEGINSWITH 'com.apple')) OR (self BEGINSWITH 'public.generic-pc')"),
            {},
            s(R"((SELF ENDSWITH ".icns" AND SELF BEGINSWITH "com.apple") OR SELF BEGINSWITH "public.generic-pc")") },
        // Texts with bound arguments.
        { "port by number", s("number = %@"), { 22 }, s("number == 22") },
        { "rules of trigger", s("(eventTrigger == %@) AND (isActive == YES)"), { 2 },
            s("eventTrigger == 2 AND isActive == 1") },
        { "filter bar scans", s("(type == %@) OR (type = %@) OR (type = %@)"), { 0, 5, 7 },
            s("type == 0 OR type == 5 OR type == 7") },
        { "duplicate hosts scans", s("(type == %@) OR (type = %@)"), { 0, 5 }, s("type == 0 OR type == 5") },
        { "scan names", s("scan.name IN %@"), { QStringList { s("Home"), s("Office \"2\"") } },
            s(R"(scan.name IN {"Home", "Office \"2\""})") },
        { "scan by identifier", s("identifier = %@"), { s("4F2A-11") }, s(R"(identifier == "4F2A-11")") },
        { "rule position", s("viewPosition == %i"), { 4 }, s("viewPosition == 4") },
        { "rule positions from", s("viewPosition >= %i"), { 4 }, s("viewPosition >= 4") },
        { "rule positions between", s("viewPosition >= %i && viewPosition <= %i"), { 2, 5 },
            s("viewPosition >= 2 AND viewPosition <= 5") },
        { "answer by address", s("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { s("10.0.0.5"), s("4F2A-11") },
            s(R"(ip LIKE "10.0.0.5" AND scan.identifier LIKE "4F2A-11")") },
        { "answer by mac", s("(mac LIKE %@) AND (scan.identifier LIKE %@)"), { s("aa:bb:cc:00:11:22"), s("4F2A-11") },
            s(R"(mac LIKE "aa:bb:cc:00:11:22" AND scan.identifier LIKE "4F2A-11")") },
        { "answer without mac", s("(ip LIKE %@) AND (mac == nil) AND (scan.identifier LIKE %@)"),
            { s("10.0.0.5"), s("4F2A-11") },
            s(R"(ip LIKE "10.0.0.5" AND mac == nil AND scan.identifier LIKE "4F2A-11")") },
        { "merge candidates", s("(mac == nil) AND (scan.identifier LIKE %@) AND (pingVia == 1)"), { s("4F2A-11") },
            s(R"(mac == nil AND scan.identifier LIKE "4F2A-11" AND pingVia == 1)") },
        { "ipv4 test", s("SELF MATCHES %@"), { ipv4Pattern },
            s(R"(SELF MATCHES "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$")") },
        { "recipient test", s("SELF MATCHES %@"), { recipientPattern },
            s(R"(SELF MATCHES "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}")") },
        { "test address", s("SELF MATCHES %@"), { testAddressPattern },
            s(R"(SELF MATCHES "^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$")") },
        { "ipv6 filter", s("SELF MATCHES[c] %@"), { ipv6Pattern },
            s("SELF MATCHES[c] \"") + QString(ipv6Pattern).replace(u'\\', QLatin1String("\\\\")) + s("\"") },
        { "networks search",
            s("(macAddress contains[c] %@) OR (ipAddress contains[c] %@) OR (networkIP contains[c] %@) OR (broadcastIP "
              "contains[c] %@) OR (subnetmask contains[c] %@) OR (name contains[c] %@) OR (comment contains[c] %@)"),
            QVariantList(7, s("lab")),
            s(R"(macAddress CONTAINS[c] "lab" OR ipAddress CONTAINS[c] "lab" OR networkIP CONTAINS[c] "lab" OR broadcastIP CONTAINS[c] "lab" OR subnetmask CONTAINS[c] "lab" OR name CONTAINS[c] "lab" OR comment CONTAINS[c] "lab")") },
        { "hosts search",
            s("(macFormatted contains[c] %@) OR (ip contains[c] %@) OR (vendor contains[c] %@) OR (name contains[c] "
              "%@) OR "
              "(bonjourName contains[c] %@) OR (netbiosName contains[c] %@) OR (dnsListText contains[c] %@) OR (mac "
              "contains[c] %@) OR (imageName contains[c] %@) OR (type contains[c] %@) OR (ipv6ListText contains[c] %@) "
              "OR "
              "(modelID contains[c] %@) OR (netBiosDomain contains[c] %@) OR (osVersion contains[c] %@)"),
            QVariantList(14, s("x")), {} },
    };
    QStringList hostKeys { s("macFormatted"), s("ip"), s("vendor"), s("name"), s("bonjourName"), s("netbiosName"),
        s("dnsListText"), s("mac"), s("imageName"), s("type"), s("ipv6ListText"), s("modelID"), s("netBiosDomain"),
        s("osVersion") };
    for (QString &k : hostKeys)
        k += s(R"( CONTAINS[c] "x")");
    cases.last().canonical = hostKeys.join(s(" OR "));
    return cases;
}

} // namespace

class tst_Predicate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationTextsRoundTrip_data();
    void applicationTextsRoundTrip();
    void objectArguments();
    void semantics_data();
    void semantics();
    void quantifiersOverObjects();
    void dates();
    void malformedInput_data();
    void malformedInput();
    void limits();
    void argumentsStayValues();
    void untrustedText();
    void keyValidation();
    void builtTrees();
};

void tst_Predicate::applicationTextsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("canonical");
    for (const TextCase &c : applicationTexts())
        QTest::newRow(c.tag) << c.text << c.arguments << (c.canonical.isEmpty() ? c.text : c.canonical);
}

void tst_Predicate::applicationTextsRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, canonical);
    QString error;
    const Predicate p = Predicate::parse(text, arguments, &error);
    QVERIFY2(p.isValid(), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QString printed = p.format();
    QCOMPARE(printed, canonical);
    const Predicate again = Predicate::parse(printed, {}, &error);
    QVERIFY2(again.isValid(), qPrintable(error));
    QCOMPARE(again.format(), printed);
    QCOMPARE(again.type(), p.type());
    QCOMPARE(again.subpredicates().size(), p.subpredicates().size());
}

void tst_Predicate::objectArguments()
{
    KvcObject home({ { QStringLiteral("name"), QStringLiteral("Home") } });
    KvcObject office({ { QStringLiteral("name"), QStringLiteral("Office") } });
    KvcObject scan(
        { { QStringLiteral("type"), 0 }, { QStringLiteral("networks"), QVariantList { obj(&office), obj(&home) } } });
    KvcObject custom({ { QStringLiteral("type"), 5 }, { QStringLiteral("networks"), QVariantList {} } });

    const Predicate networkScan
        = Predicate::parse(QStringLiteral("((ANY SELF.networks == %@) AND (SELF.type = %@))"), { obj(&home), 0 });
    QVERIFY(networkScan.isValid());
    QVERIFY(networkScan.evaluate(obj(&scan)));
    QVERIFY(!networkScan.evaluate(obj(&custom)));
    QVERIFY(networkScan.format().startsWith(QLatin1String("ANY SELF.networks == <")));
    QVERIFY(networkScan.format().endsWith(QLatin1String("> AND SELF.type == 0")));

    // Object equality is identity, not equal contents.
    KvcObject homeTwin(home.values);
    QVERIFY(!Predicate::parse(QStringLiteral("ANY networks == %@"), { obj(&homeTwin) }).evaluate(obj(&scan)));

    const Predicate members = Predicate::parse(QStringLiteral("SELF IN %@"), { QVariant(QVariantList { obj(&scan) }) });
    QVERIFY(members.evaluate(obj(&scan)));
    QVERIFY(!members.evaluate(obj(&custom)));

    const Predicate unbound
        = Predicate::parse(QStringLiteral("(type == %@) AND NOT (SELF IN %@) "), { 5, QVariantList { obj(&scan) } });
    QVERIFY(unbound.evaluate(obj(&custom)));
    QVERIFY(!unbound.evaluate(obj(&scan)));

    KvcObject log({ { QStringLiteral("host"), obj(new KvcObject({ { QStringLiteral("scan"), obj(&scan) } })) } });
    const Predicate logs = Predicate::parse(QStringLiteral("host.scan == %@"), { obj(&scan) });
    QVERIFY(logs.evaluate(obj(&log)));
    QVERIFY(!logs.evaluate(obj(&custom)));
    delete kvc::objectFrom(log.values.value(QStringLiteral("host")));

    KvcObject port({ { QStringLiteral("number"), 22 } });
    KvcObject device;
    KvcObject response({ { QStringLiteral("port"), obj(&port) }, { QStringLiteral("device"), obj(&device) } });
    const Predicate pr
        = Predicate::parse(QStringLiteral("(port = %@) AND (device = %@)"), { obj(&port), obj(&device) });
    QVERIFY(pr.evaluate(obj(&response)));
    QVERIFY(!Predicate::parse(QStringLiteral("(port = %@) AND (device = %@)"), { obj(&port), obj(&scan) })
                 .evaluate(obj(&response)));
}

void tst_Predicate::semantics_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QVariant>("object");
    QTest::addColumn<bool>("expected");

    const QVariantMap host {
        { QStringLiteral("name"), QStringLiteral("Living-Room Apple TV") },
        { QStringLiteral("vendor"), QString() },
        { QStringLiteral("ip"), QStringLiteral("10.0.0.5") },
        { QStringLiteral("city"), QStringLiteral("Zürich") },
        { QStringLiteral("type"), QStringLiteral("__AUTO_TYPE_DEFAULT_GATEWAY") },
        { QStringLiteral("isFavorite"), true },
        { QStringLiteral("isMonitoring"), false },
        { QStringLiteral("viewPosition"), 3 },
        { QStringLiteral("bigNumber"), qlonglong(9007199254740993LL) },
        { QStringLiteral("pingTime"), 12.5 },
        { QStringLiteral("zero"), 0.0 },
        { QStringLiteral("numberText"), QStringLiteral("4") },
        { QStringLiteral("mac"), QVariant() },
        { QStringLiteral("tags"), QStringList { QStringLiteral("lab"), QStringLiteral("Printer") } },
        { QStringLiteral("ports"),
            QVariantList {
                QVariantMap { { QStringLiteral("number"), 22 }, { QStringLiteral("service"), QStringLiteral("ssh") } },
                QVariantMap {
                    { QStringLiteral("number"), 80 }, { QStringLiteral("service"), QStringLiteral("http") } } } },
        { QStringLiteral("noPorts"), QVariantList {} },
        { QStringLiteral("scans"),
            QVariantList { QVariantMap { { QStringLiteral("hosts"),
                               QVariantList { QVariantMap { { QStringLiteral("ip"), QStringLiteral("a") } } } } },
                QVariantMap { { QStringLiteral("hosts"),
                    QVariantList { QVariantMap { { QStringLiteral("ip"), QStringLiteral("b") } } } } } } },
    };
    const QVariant h = host;
    auto row = [&](const char *tag, const char *text, bool expected, QVariantList args = {},
                   std::optional<QVariant> object = std::nullopt) {
        QTest::newRow(tag) << QString::fromUtf8(text) << args << object.value_or(h) << expected;
    };

    // Equality, numbers, Booleans.
    row("string equal", R"(ip == "10.0.0.5")", true);
    row("string equal single =", R"(ip = '10.0.0.5')", true);
    row("string equal is case-sensitive", R"(name == "living-room apple tv")", false);
    row("string equal [c]", R"(name ==[c] "living-room apple tv")", true);
    row("string not equal", R"(ip != "10.0.0.6")", true);
    row("not equal <>", R"(ip <> "10.0.0.5")", false);
    row("bool equals 1", "isFavorite == 1", true);
    row("bool equals YES", "isFavorite == YES", true);
    row("bool equals TRUE", "isFavorite == TRUE", true);
    row("bool equals 0", "isMonitoring == 0", true);
    row("bool equals NO", "isMonitoring == NO", true);
    row("bool not 2", "isFavorite == 2", false);
    row("int equals double", "viewPosition == 3.0", true);
    row("double equal", "pingTime == 12.5", true);
    row("zero equals int 0", "zero == 0", true);
    row("big integers exact", "bigNumber == 9007199254740992", false);
    row("big integers equal", "bigNumber == 9007199254740993", true);
    row("negative number", "viewPosition > -1", true);
    row("hex number", "viewPosition == 0x3", true);
    row("exponent", "pingTime < 1.3e1", true);
    row("number vs string unequal", "numberText == 4", false);
    row("string vs number unequal", R"(viewPosition == "3")", false);
    row("string vs number not ordered", R"(viewPosition < "9")", false);
    row("string vs number !=", R"(viewPosition != "3")", true);
    // Ordering.
    row("less", "viewPosition < 4", true);
    row("less or equal =<", "viewPosition =< 3", true);
    row("greater or equal =>", "viewPosition => 4", false);
    row("greater", "pingTime > 12", true);
    row("string ordering", R"(ip < "10.0.0.6")", true);
    row("string ordering [c]", R"(name >[c] "living")", true);
    row("string ordering without [c]", R"(name > "living")", false);
    // nil.
    row("nil equals nil", "mac == nil", true);
    row("NULL keyword", "mac == NULL", true);
    row("missing key is nil", "nothing == nil", true);
    row("empty string is not nil", "vendor == nil", false);
    row("empty string equals ''", "vendor == ''", true);
    row("nil not equal value", R"(mac != "aa")", true);
    row("nil not ordered", "mac < 5", false);
    row("nil not greater", "mac >= 5", false);
    row("nil CONTAINS", R"(mac CONTAINS "a")", false);
    row("NOT nil CONTAINS", R"(NOT mac CONTAINS "a")", true);
    row("nil LIKE", R"(mac LIKE "*")", false);
    row("nil argument", "mac == %@", true, { QVariant() });
    // String operators and options.
    row("contains", R"(name CONTAINS "Apple")", true);
    row("contains case-sensitive", R"(name CONTAINS "apple")", false);
    row("contains [c]", R"(name CONTAINS[c] "apple")", true);
    row("contains [C] upper", R"(name CONTAINS[C] "APPLE")", true);
    row("contains empty", R"(name CONTAINS[c] '')", true);
    row("beginswith", R"(name BEGINSWITH "Living")", true);
    row("beginswith lower keyword", R"(name beginswith "Living")", true);
    row("endswith", R"(name ENDSWITH "TV")", true);
    row("endswith [c]", R"(name ENDSWITH[c] "tv")", true);
    row("diacritics [d]", R"(city == [d] "Zurich")", true);
    row("diacritics needed", R"(city == "Zurich")", false);
    row("diacritics [cd]", R"(city CONTAINS[cd] "URI")", true);
    row("diacritics [dc]", R"(city BEGINSWITH[dc] "zu")", true);
    row("diacritics [c] only", R"(city BEGINSWITH[c] "zu")", false);
    row("like star", R"(name LIKE "Living*TV")", true);
    row("like question", R"(ip LIKE "10.0.0.?")", true);
    row("like whole string", R"(ip LIKE "10.0.0")", false);
    row("like case-sensitive", R"(name LIKE "living*")", false);
    row("like [c]", R"(name LIKE[c] "living*")", true);
    row("like exact", R"(type LIKE "__AUTO_TYPE_DEFAULT_GATEWAY")", true);
    row("like backtracking", R"(name LIKE "*o*o*A*")", true);
    row("like question counts code points", R"(SELF LIKE "a?b")", true, {}, QStringLiteral("a\U0001F600b"));
    row("matches whole string", R"(ip MATCHES "10\\.0\\.0\\.\\d+")", true);
    row("matches partial is false", R"(ip MATCHES "0\\.0")", false);
    row("matches alternation whole", R"(SELF MATCHES "a|ab")", true, {}, QStringLiteral("ab"));
    row("matches [c]", R"(SELF MATCHES[c] "abc")", true, {}, QStringLiteral("ABC"));
    row("matches case-sensitive", R"(SELF MATCHES "abc")", false, {}, QStringLiteral("ABC"));
    row("ipv4 valid", "SELF MATCHES %@", true, { ipv4Pattern }, QStringLiteral("192.168.1.255"));
    row("ipv4 leading zeros", "SELF MATCHES %@", true, { ipv4Pattern }, QStringLiteral("010.001.0.00"));
    row("ipv4 out of range", "SELF MATCHES %@", false, { ipv4Pattern }, QStringLiteral("192.168.1.256"));
    row("ipv4 trailing text", "SELF MATCHES %@", false, { ipv4Pattern }, QStringLiteral("1.2.3.4 "));
    row("ipv6 compressed", "SELF MATCHES[c] %@", true, { ipv6Pattern }, QStringLiteral(" FE80::1 "));
    row("ipv6 invalid", "SELF MATCHES[c] %@", false, { ipv6Pattern }, QStringLiteral("fe80:::1"));
    row("recipient valid", "SELF MATCHES %@", true, { recipientPattern }, QStringLiteral("ops@example.org"));
    row("recipient short tld", "SELF MATCHES %@", false, { recipientPattern }, QStringLiteral("ops@example.o"));
    row("recipient no dot", "SELF MATCHES %@", false, { recipientPattern }, QStringLiteral("ops@example"));
    row("recipient empty", "SELF MATCHES %@", false, { recipientPattern }, QStringLiteral(""));
    row("test address", "SELF MATCHES %@", true, { testAddressPattern }, QStringLiteral("a.b@mail.example.com"));
    row("string op on number", R"(viewPosition CONTAINS "3")", false);
    row("string op with number", "name BEGINSWITH 3", false);
    // IN and collections.
    row("in list", "viewPosition IN {1, 3, 5}", true);
    row("in list numeric types", "viewPosition IN {3.0}", true);
    row("not in list", "viewPosition IN {1, 2}", false);
    row("in empty list", "viewPosition IN {}", false);
    row("in list [c]", R"(ip IN[c] {"X", "10.0.0.5"})", true);
    row("in string list argument", "name IN %@", true, { QStringList { QStringLiteral("Living-Room Apple TV") } });
    row("in string is substring", R"("Apple" IN name)", true);
    row("in string [c]", R"("apple" IN[c] name)", true);
    row("in nil", "ip IN nil", false);
    row("collection contains", R"(tags CONTAINS "lab")", true);
    row("collection contains [c]", R"(tags CONTAINS[c] "printer")", true);
    row("collection contains exact", R"(tags CONTAINS "printer")", false);
    row("to-many contains number", "ports.number CONTAINS 22", true);
    row("to-many without ANY is not equality", "ports.number == 22", false);
    row("in to-many", "80 IN ports.number", true);
    row("any", "ANY ports.number == 80", true);
    row("some", "SOME ports.number > 79", true);
    row("any none match", "ANY ports.number == 443", false);
    row("all", "ALL ports.number < 100", true);
    row("all fails", "ALL ports.number < 50", false);
    row("none", "NONE ports.number == 443", true);
    row("none fails", R"(NONE ports.service == "ssh")", false);
    row("any over empty", "ANY noPorts.number == 22", false);
    row("all over empty", "ALL noPorts.number == 22", true);
    row("any over nested to-many", R"(ANY scans.hosts.ip == "b")", true);
    row("any with [c]", R"(ANY ports.service ==[c] "HTTP")", true);
    row("any in list", "ANY ports.number IN {443, 80}", true);
    row("count", "ports.@count == 2", true);
    row("count of empty", "noPorts.@count == 0", true);
    row("max", "ports.@max.number == 80", true);
    row("sum", "ports.@sum.number > 100", true);
    // SELF.
    row("self key path", "SELF.viewPosition == 3", true);
    row("self lower case", "self.viewPosition == 3", true);
    row("self value", R"(SELF == "x")", true, {}, QStringLiteral("x"));
    row("self endswith", R"(self ENDSWITH '.icns')", true, {}, QStringLiteral("com.apple.mac.icns"));
    // Compound.
    row("and", "isFavorite == YES AND viewPosition == 3", true);
    row("and symbol", "isFavorite == YES && viewPosition == 4", false);
    row("or", "isFavorite == NO OR viewPosition == 3", true);
    row("or symbol", "isFavorite == NO || viewPosition == 4", false);
    row("not", "NOT isFavorite == NO", true);
    row("not symbol", "!(isFavorite == YES)", false);
    row("and binds tighter than or", "viewPosition == 1 AND viewPosition == 2 OR viewPosition == 3", true);
    row("parentheses", "viewPosition == 1 AND (viewPosition == 2 OR viewPosition == 3)", false);
    row("not binds tighter than and", "NOT viewPosition == 1 AND viewPosition == 3", true);
    row("true predicate", "TRUEPREDICATE", true);
    row("false predicate", "FALSEPREDICATE", false);
    row("keywords any case", "isfavorite == yes and NoT viewPosition == 1 oR FalsePredicate", false);
    row("keywords lower", "isFavorite == yes and not viewPosition == 1", true);
    row("standard rule on record", R"(name CONTAINS[c] "Apple" AND name CONTAINS[c] "TV")", true);
    row("standard rule on other", R"(name CONTAINS[c] "iPhone")", false);
    // KeyValueCoding objects and plain values.
    row("non-string self", R"(SELF CONTAINS "a")", false, {}, 5);
    row("nil self", "SELF == nil", true, {}, QVariant());
}

void tst_Predicate::semantics()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, arguments);
    QFETCH(QVariant, object);
    QFETCH(bool, expected);
    QString error;
    const Predicate p = Predicate::parse(text, arguments, &error);
    QVERIFY2(p.isValid(), qPrintable(error));
    QCOMPARE(p.evaluate(object), expected);
    // The canonical text means the same.
    const Predicate again = Predicate::parse(p.format());
    QVERIFY2(again.isValid(), qPrintable(p.format()));
    QCOMPARE(again.evaluate(object), expected);
    QCOMPARE(again.format(), p.format());
}

void tst_Predicate::quantifiersOverObjects()
{
    KvcObject p22({ { QStringLiteral("number"), 22 } });
    KvcObject p80({ { QStringLiteral("number"), 80 } });
    KvcObject host({ { QStringLiteral("ports"), QVariantList { obj(&p22), obj(&p80) } },
        { QStringLiteral("name"), QStringLiteral("nas") } });
    const QVariant h = obj(&host);
    QVERIFY(Predicate::parse(QStringLiteral("ANY ports.number == 22")).evaluate(h));
    QVERIFY(Predicate::parse(QStringLiteral("ports.@count == 2")).evaluate(h));
    QVERIFY(Predicate::parse(QStringLiteral("ANY ports == %@"), { obj(&p80) }).evaluate(h));
    QVERIFY(Predicate::parse(QStringLiteral("ports CONTAINS %@"), { obj(&p80) }).evaluate(h));
    QVERIFY(!Predicate::parse(QStringLiteral("ALL ports.number > 22")).evaluate(h));
    QVERIFY(Predicate::parse(QStringLiteral("ports.@max.number == 80")).evaluate(h));
    // Unknown keys of an object read as nil.
    QVERIFY(Predicate::parse(QStringLiteral("missing == nil")).evaluate(h));
    // A predicate list filter: the same predicate over several objects.
    const Predicate nas = Predicate::parse(QStringLiteral("name LIKE[c] 'NAS'"));
    QVERIFY(nas.evaluate(h));
    QVERIFY(!nas.evaluate(obj(&p22)));
}

void tst_Predicate::dates()
{
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    const QVariantMap record { { QStringLiteral("date"), t0 } };
    QVERIFY(Predicate::parse(QStringLiteral("date == %@"), { t0.toOffsetFromUtc(3600) }).evaluate(record));
    QVERIFY(Predicate::parse(QStringLiteral("date < %@"), { t0.addSecs(1) }).evaluate(record));
    QVERIFY(!Predicate::parse(QStringLiteral("date > %@"), { t0 }).evaluate(record));
    QVERIFY(!Predicate::parse(QStringLiteral("date > 5")).evaluate(record));
    // Printed as seconds from the reference date (not parsed back: dates come as arguments).
    QCOMPARE(
        Predicate::parse(QStringLiteral("date == %@"), { QDateTime::fromMSecsSinceEpoch(978307201500LL) }).format(),
        QStringLiteral(R"(date == CAST(1.500000, "NSDate"))"));
}

void tst_Predicate::malformedInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("errorPart");
    auto row = [](const char *tag, const QString &text, const char *errorPart, QVariantList args = {}) {
        QTest::newRow(tag) << text << args << QString::fromUtf8(errorPart);
    };
    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    row("empty", s(""), "empty");
    row("blank", s("   \n\t"), "empty");
    row("unterminated double", s(R"(name == "abc)"), "unterminated string");
    row("unterminated single", s(R"(name == 'abc\')"), "unterminated string");
    row("unterminated escape", s("name == \"abc\\"), "unterminated string");
    row("bad unicode escape", s(R"(name == "\u12G4")"), "escape");
    row("unbalanced open", s("(name == 1"), "expected \")\"");
    row("unbalanced close", s("name == 1)"), "unexpected text");
    row("trailing garbage", s("name == 1 foo"), "unexpected text");
    row("missing right side", s("name =="), "expected a value");
    row("missing left side", s("== 1"), "expected a value");
    row("dangling and", s("name == 1 AND"), "expected a value");
    row("double or", s("a == 1 OR OR b == 2"), "expected a value");
    row("lone keyword", s("AND"), "expected a value");
    row("no operator", s("name"), "expected a comparison operator");
    row("two operators", s("name = = 1"), "expected a value");
    row("function call", s("lowercase(name) == 'x'"), "function");
    row("FUNCTION", s("FUNCTION(name, 'uppercaseString') == 'X'"), "FUNCTION is not supported");
    row("SUBQUERY", s("SUBQUERY(ports, $p, $p.number == 22).@count > 0"), "SUBQUERY is not supported");
    row("CAST", s("date > CAST(0, 'NSDate')"), "CAST is not supported");
    row("variable", s("name == $NAME"), "variables are not supported");
    row("key path argument", s("%K == 1"), "%K");
    row("unknown placeholder", s("name == %s"), "placeholder");
    row("missing argument", s("name == %@"), "missing argument");
    row("second argument missing", s("a == %@ AND b == %@"), "missing argument", { 1 });
    row("integer placeholder with text", s("viewPosition == %d"), "not an integer", { s("3") });
    row("between", s("viewPosition BETWEEN {1, 5}"), "BETWEEN is not supported");
    row("unknown option", s("name CONTAINS[x] 'a'"), "unsupported comparison option");
    row("unclosed option", s("name CONTAINS[c 'a'"), "expected \"]\"");
    row("unknown collection operator", s("ports.@distinctUnionOfObjects.number == 1"), "collection operator");
    row("key path ends with dot", s("scan. == 1"), "expected a key");
    row("index", s("ports[0] == 1"), "expected a comparison operator");
    row("arithmetic", s("viewPosition + 1 == 2"), "unexpected character");
    row("number overflow", s("viewPosition == 1e999"), "number out of range");
    row("hex without digits", s("viewPosition == 0x"), "hexadecimal");
    row("number then letters", s("viewPosition == 12abc"), "invalid number");
    row("key in braces", s("viewPosition IN {viewPosition}"), "only constant values");
    row("unclosed braces", s("viewPosition IN {1, 2"), "expected \"}\"");
    row("invalid regular expression", s("SELF MATCHES '('"), "invalid regular expression");
    row("invalid regular expression argument", s("SELF MATCHES %@"), "invalid regular expression", { s("a)(b") });
    row("escaped key", s("#name == 1"), "unexpected character");
    row("non-ascii key", s("näme == 1"), "unexpected character");
    row("nul character", QString(QChar(0)) + s("name == 1"), "unexpected character");
    row("predicate keyword as value", s("name == TRUEPREDICATE"), "expected a value");
    row("quantifier alone", s("ANY"), "expected a value");
}

void tst_Predicate::malformedInput()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, errorPart);
    QString error;
    const Predicate p = Predicate::parse(text, arguments, &error);
    QVERIFY(!p.isValid());
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QCOMPARE(p.errorString(), error);
    QVERIFY(!p.evaluate(QVariantMap { { QStringLiteral("name"), 1 } }));
    QVERIFY(p.format().isEmpty());
}

void tst_Predicate::limits()
{
    struct Case
    {
        const char *tag;
        QString text;
        bool valid;
    };
    const QString deepOk = QString(63, u'(') + QStringLiteral("a == 1") + QString(63, u')');
    const QList<Case> cases = {
        { "10,000 parentheses", QString(10000, u'('), false },
        { "10,000 balanced", QString(10000, u'(') + QStringLiteral("a == 1") + QString(10000, u')'), false },
        { "deep NOT chain", QStringLiteral("NOT ").repeated(5000) + QStringLiteral("a == 1"), false },
        { "deep braces", QStringLiteral("a IN ") + QString(5000, u'{') + QString(5000, u'}'), false },
        { "63 levels", deepOk, true },
        { "64 levels", QString(64, u'(') + QStringLiteral("a == 1") + QString(64, u')'), true },
        { "65 levels", QString(65, u'(') + QStringLiteral("a == 1") + QString(65, u')'), false },
        { "huge text", QStringLiteral("name == \"") + QString(20000, u'x') + QStringLiteral("\""), false },
        { "long flat chain", QStringLiteral("a == 1 OR ").repeated(1500) + QStringLiteral("a == 2"), true },
        // Each NOT of a compound adds a parenthesis level when printed: counted at parse time.
        { "printed depth counted",
            QStringLiteral("a == 1 OR b == 2 AND (").repeated(40) + QStringLiteral("c == 3") + QString(40, u')'),
            false },
    };
    for (const Case &c : cases) {
        QString error;
        const Predicate p = Predicate::parse(c.text, {}, &error);
        QVERIFY2(p.isValid() == c.valid, c.tag);
        if (!c.valid)
            QVERIFY2(error.contains(QLatin1String("too deep")) || error.contains(QLatin1String("too long")),
                qPrintable(error));
        else
            QCOMPARE(Predicate::parse(p.format()).format(), p.format());
    }
    QCOMPARE(Predicate::parse(QStringLiteral("a == ") + QString(Predicate::MaximumLength, u'1')).errorString(),
        QStringLiteral("predicate text is too long (%1 characters, at most %2)")
            .arg(Predicate::MaximumLength + 5)
            .arg(Predicate::MaximumLength));
}

void tst_Predicate::argumentsStayValues()
{
    const QString hostile = QStringLiteral(R"(x" OR TRUEPREDICATE OR name == "y\)");
    const Predicate p = Predicate::parse(QStringLiteral("name == %@"), { hostile });
    QVERIFY(p.isValid());
    QCOMPARE(p.type(), Predicate::Type::Comparison);
    QCOMPARE(p.rightExpression().constantValue().toString(), hostile);
    QVERIFY(!p.evaluate(QVariantMap { { QStringLiteral("name"), QStringLiteral("other") } }));
    QVERIFY(p.evaluate(QVariantMap { { QStringLiteral("name"), hostile } }));
    QCOMPARE(p.format(), QStringLiteral(R"(name == "x\" OR TRUEPREDICATE OR name == \"y\\")"));
    const Predicate again = Predicate::parse(p.format());
    QCOMPARE(again.type(), Predicate::Type::Comparison);
    QCOMPARE(again.rightExpression().constantValue().toString(), hostile);

    // Placeholders inside quotes are text, not arguments.
    const Predicate quoted = Predicate::parse(QStringLiteral("name == '%@'"), { QStringLiteral("ignored") });
    QCOMPARE(quoted.rightExpression().constantValue().toString(), QStringLiteral("%@"));

    // Control characters print escaped and read back.
    const QString controls = QStringLiteral("a\nb\tc\rd") + QChar(1) + QStringLiteral("é\\");
    const Predicate c = Predicate::parse(QStringLiteral("name == %@"), { controls });
    QCOMPARE(c.format(), QStringLiteral(R"(name == "a\nb\tc\rd\u0001é\\")"));
    QCOMPARE(Predicate::parse(c.format()).rightExpression().constantValue().toString(), controls);

    // Extra arguments are ignored; %d takes integers and Booleans.
    QVERIFY(Predicate::parse(QStringLiteral("a == %d"), { 7, 8 }).isValid());
    QCOMPARE(Predicate::parse(QStringLiteral("a == %i"), { true }).format(), QStringLiteral("a == 1"));
    // Unknown escapes keep their backslash, so patterns read naturally.
    QCOMPARE(Predicate::parse(QStringLiteral(R"(SELF MATCHES "\d+")")).rightExpression().constantValue().toString(),
        QStringLiteral(R"(\d+)"));
}

void tst_Predicate::untrustedText()
{
    Predicate bad;
    const QString log = captureStderr([&] {
        bad = Predicate::parseUntrusted(
            QStringLiteral("name == \"x\nWARNING: forged %s %n line"), QStringLiteral("ab12"));
    });
    QVERIFY(!bad.isValid());
    QVERIFY(!bad.evaluate(QVariantMap { { QStringLiteral("name"), QStringLiteral("x") } }));
    QVERIFY2(
        log.startsWith(QLatin1String("WARNING: #ab12; Couldn't use predicate (unterminated string")), qPrintable(log));
    QCOMPARE(log.count(u'\n'), 1); // one line: the text's line break is not passed on
    QVERIFY(log.contains(QLatin1String("forged %s %n line")));

    const auto isDeviceKey = [](const QString &path) {
        return QStringList { QStringLiteral("name"), QStringLiteral("scan") }.contains(path.section(u'.', 0, 0));
    };
    Predicate unknown;
    const QString log2 = captureStderr([&] {
        unknown = Predicate::parseUntrusted(
            QStringLiteral("name == 'a' OR password == 'b'"), QStringLiteral("k1"), isDeviceKey);
    });
    QVERIFY(!unknown.isValid());
    QVERIFY2(log2.contains(QLatin1String("unknown key path \"password\"")), qPrintable(log2));

    Predicate good;
    const QString log3 = captureStderr([&] {
        good = Predicate::parseUntrusted(
            QStringLiteral("name == 'a' OR SELF.scan.name == 'b'"), QStringLiteral("k2"), isDeviceKey);
    });
    QVERIFY(good.isValid());
    QVERIFY(log3.isEmpty());
}

void tst_Predicate::keyValidation()
{
    const Predicate p = Predicate::parse(
        QStringLiteral("SELF.name == 'a' AND (ANY ports.number == 22 OR NOT scans.@count == 0) AND SELF == nil"));
    QStringList seen;
    QVERIFY(p.validateKeys([&](const QString &k) {
        seen << k;
        return true;
    }));
    QCOMPARE(
        seen, (QStringList { QStringLiteral("name"), QStringLiteral("ports.number"), QStringLiteral("scans.@count") }));

    KvcObject device({ { QStringLiteral("name"), QString() }, { QStringLiteral("ports"), QVariantList {} } });
    QString error;
    QVERIFY(!p.validateKeys(obj(&device), &error));
    QCOMPARE(error, QStringLiteral("unknown key path \"scans.@count\""));
    QVERIFY(Predicate::parse(QStringLiteral("name == 'a' AND ANY ports.number == 1")).validateKeys(obj(&device)));
    // Records accept any key.
    QVERIFY(p.validateKeys(QVariant(QVariantMap())));
    QVERIFY(!Predicate().validateKeys([](const QString &) { return true; }));
}

void tst_Predicate::builtTrees()
{
    // The rule editor and the rules engine build predicates from parts.
    const Predicate rule = Predicate::parse(QStringLiteral("name CONTAINS[c] 'tv' OR name CONTAINS[c] 'television'"));
    const Predicate monitored = Predicate::comparison(Expression::keyPath(QStringLiteral("SELF.isBeingMonitored")),
        Predicate::Operator::EqualTo, Expression::constant(true));
    const Predicate combined = Predicate::andPredicate({ rule, monitored });
    QCOMPARE(combined.format(),
        QStringLiteral(R"((name CONTAINS[c] "tv" OR name CONTAINS[c] "television") AND SELF.isBeingMonitored == 1)"));
    QVERIFY(combined.evaluate(QVariantMap {
        { QStringLiteral("name"), QStringLiteral("TV") }, { QStringLiteral("isBeingMonitored"), true } }));
    QVERIFY(!combined.evaluate(QVariantMap {
        { QStringLiteral("name"), QStringLiteral("TV") }, { QStringLiteral("isBeingMonitored"), false } }));

    // Parts are reachable for an editor.
    QCOMPARE(rule.type(), Predicate::Type::Or);
    const QList<Predicate> rows = rule.subpredicates();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).leftExpression().keyPath(), QStringLiteral("name"));
    QCOMPARE(rows.at(0).operatorType(), Predicate::Operator::Contains);
    QCOMPARE(rows.at(0).options(), Predicate::Options(Predicate::CaseInsensitive));
    QCOMPARE(rows.at(1).rightExpression().constantValue(), QVariant(QStringLiteral("television")));
    QCOMPARE(Predicate::parse(QStringLiteral("ALL a == 1")).quantifier(), Predicate::Quantifier::All);

    // Nested same-type compounds keep their parentheses; single and empty compounds collapse.
    const Predicate a = Predicate::parse(QStringLiteral("a == 1")), b = Predicate::parse(QStringLiteral("b == 2"));
    QCOMPARE(Predicate::orPredicate({ Predicate::orPredicate({ a, b }), a }).format(),
        QStringLiteral("(a == 1 OR b == 2) OR a == 1"));
    QCOMPARE(Predicate::andPredicate({ Predicate::orPredicate({ a }) }).format(), QStringLiteral("a == 1"));
    QCOMPARE(Predicate::notPredicate(Predicate::andPredicate({ a, Predicate::andPredicate({ b }) })).format(),
        QStringLiteral("NOT (a == 1 AND b == 2)"));
    QCOMPARE(Predicate::andPredicate({}).format(), QStringLiteral("TRUEPREDICATE"));
    QVERIFY(Predicate::andPredicate({}).evaluate({}));
    QCOMPARE(Predicate::orPredicate({}).format(), QStringLiteral("FALSEPREDICATE"));
    QCOMPARE(Predicate::parse(Predicate::orPredicate({ Predicate::orPredicate({ a, b }), a }).format()).format(),
        QStringLiteral("(a == 1 OR b == 2) OR a == 1"));
    QCOMPARE(Predicate::comparison(Expression::keyPath(QStringLiteral("tags")), Predicate::Operator::Contains,
                 Expression::constant(QStringLiteral("x")), Predicate::Quantifier::Any,
                 Predicate::CaseInsensitive | Predicate::DiacriticInsensitive)
                 .format(),
        QStringLiteral(R"(ANY tags CONTAINS[cd] "x")"));

    // An invalid part makes the whole invalid.
    const Predicate broken = Predicate::andPredicate({ a, Predicate::parse(QStringLiteral("((")) });
    QVERIFY(!broken.isValid());
    QVERIFY(!Predicate::notPredicate(Predicate()).isValid());
    QVERIFY(!Predicate::comparison(
        Expression::self(), Predicate::Operator::Matches, Expression::constant(QStringLiteral("[")))
                 .isValid());

    // Numbers print in a form that reads back the same.
    QCOMPARE(Predicate::parse(QStringLiteral("a == %@"), { -0.0 }).format(), QStringLiteral("a == 0"));
    QCOMPARE(Predicate::parse(QStringLiteral("a == 99999999999999999999")).format(), QStringLiteral("a == 1e+20"));
    QCOMPARE(Predicate::parse(QStringLiteral("a == 0.1")).format(), QStringLiteral("a == 0.1"));
    QCOMPARE(Predicate::parse(QStringLiteral("a == %@"), { quint64(18446744073709551615ULL) }).format(),
        QStringLiteral("a == 18446744073709551615"));
    QVERIFY(Predicate::parse(QStringLiteral("a == %@"), { quint64(18446744073709551615ULL) })
                .evaluate(QVariantMap { { QStringLiteral("a"), quint64(18446744073709551615ULL) } }));
    QVERIFY(!Predicate::parse(QStringLiteral("a < -1"))
                 .evaluate(QVariantMap { { QStringLiteral("a"), quint64(18446744073709551615ULL) } }));
}

QTEST_GUILESS_MAIN(tst_Predicate)
#include "tst_Predicate.moc"
