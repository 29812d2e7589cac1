#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

namespace {
bool sameTypedValue(const QVariant &a, const QVariant &b)
{
    return a.metaType() == b.metaType() && a == b;
}
} // namespace

class tst_UserDefaults : public QObject
{
    Q_OBJECT

private:
    QString freshPath() { return m_dir.path() + QStringLiteral("/d%1/Halvexo.conf").arg(++m_counter); }
    QTemporaryDir m_dir;
    int m_counter = 0;

private Q_SLOTS:
    void valuesKeepTheirTypesThroughTheFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("readBack");
        QTest::newRow("true") << QVariant(true) << QVariant(true);
        QTest::newRow("false") << QVariant(false) << QVariant(false);
        QTest::newRow("int") << QVariant(1700) << QVariant(1700);
        QTest::newRow("negative") << QVariant(-42) << QVariant(-42);
        QTest::newRow("qint64") << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40);
        QTest::newRow("small qint64") << QVariant(qlonglong(5)) << QVariant(5);
        QTest::newRow("whole real") << QVariant(171.0) << QVariant(171.0);
        QTest::newRow("real") << QVariant(-0.1) << QVariant(-0.1);
        QTest::newRow("tiny real") << QVariant(1e-300) << QVariant(1e-300);
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity())
                                  << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString());
        QTest::newRow("text like a number") << QVariant(QStringLiteral("1700")) << QVariant(QStringLiteral("1700"));
        QTest::newRow("text like a bool") << QVariant(QStringLiteral("true")) << QVariant(QStringLiteral("true"));
        QTest::newRow("awkward text") << QVariant(
            QStringLiteral("@at \"q\" \\ ,; = [x] {y}\n\ttab \u00e4\u00df \u20ac \U0001F600 #c"))
                                      << QVariant(QStringLiteral(
                                             "@at \"q\" \\ ,; = [x] {y}\n\ttab \u00e4\u00df \u20ac \U0001F600 #c"));
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a,b"), QStringLiteral("local.") })
                                     << QVariant(QVariantList { QStringLiteral("a,b"), QStringLiteral("local.") });
        QTest::newRow("empty list") << QVariant(QVariantList()) << QVariant(QVariantList());
        const QVariantMap nested { { QStringLiteral("22"), QStringLiteral("ssh") },
            { QStringLiteral("n"), QVariantList { 1, 2.5, false, QVariantMap() } },
            { QStringLiteral("m"), QVariantMap { { QStringLiteral("k"), 1.0 } } } };
        QTest::newRow("nested map") << QVariant(nested) << QVariant(nested);
        QTest::newRow("hash") << QVariant(QVariantHash { { QStringLiteral("a"), 1 } })
                              << QVariant(QVariantMap { { QStringLiteral("a"), 1 } });
    }
    void valuesKeepTheirTypesThroughTheFile()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, readBack);
        const QString path = freshPath();
        {
            UserDefaults d(path);
            d.setObject(value, QStringLiteral("Key"));
            QVERIFY(sameTypedValue(d.objectForKey(QStringLiteral("Key")), readBack));
        }
        // A copy under another name is read from disk, not from a cache of the first file.
        const QString copy = path + QStringLiteral(".copy");
        QVERIFY(QFile::copy(path, copy));
        UserDefaults fresh(copy);
        const QVariant got = fresh.objectForKey(QStringLiteral("Key"));
        QVERIFY2(sameTypedValue(got, readBack), qPrintable(UserDefaults::encodeValue(got)));
    }

    // A write reaches the file at once; inside batches (nested), the values are read back at
    // once and reach the file as the last batch ends, a removal included.
    void writesReachTheFileAtOnceOrAsTheirBatchEnds()
    {
        const QString path = freshPath();
        UserDefaults d(path);
        // The file's text: a QSettings of this process would share the unwritten values.
        const auto inFile = [&path](const char *key) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray(key) + '=');
        };
        d.setBool(true, QStringLiteral("Alone"));
        d.setBool(true, QStringLiteral("Dropped"));
        QVERIFY(inFile("Alone") && inFile("Dropped"));
        {
            UserDefaults::SyncBatch outer(&d);
            {
                UserDefaults::SyncBatch inner(&d);
                d.setBool(true, QStringLiteral("First"));
                d.removeObject(QStringLiteral("Dropped"));
            }
            d.setInteger(7, QStringLiteral("Second"));
            QVERIFY(d.boolForKey(QStringLiteral("First")));
            QCOMPARE(d.integerForKey(QStringLiteral("Second")), 7);
            QVERIFY(!inFile("First") && !inFile("Second") && inFile("Dropped"));
        }
        QVERIFY(inFile("First") && inFile("Second") && !inFile("Dropped"));
    }

    void encodedTextIsReadable()
    {
        QCOMPARE(UserDefaults::encodeValue(171.0), QStringLiteral("171.0"));
        QCOMPARE(UserDefaults::encodeValue(1700), QStringLiteral("1700"));
        QCOMPARE(UserDefaults::encodeValue(QVariantMap { { QStringLiteral("22"), QStringLiteral("ssh") } }),
            QStringLiteral("{\"22\": \"ssh\"}"));
        bool ok = true;
        UserDefaults::encodeValue(QDateTime::currentDateTime(), &ok);
        QVERIFY(!ok);
        for (const char *bad : { "", "[1,", "{\"a\" 1}", "\"open", "1.2.3", "tru", "[1] 2" }) {
            UserDefaults::decodeValue(QString::fromLatin1(bad), &ok);
            QVERIFY2(!ok, bad);
        }
        // Deep nesting is refused rather than recursing without bound.
        UserDefaults::decodeValue(QString(100000, QLatin1Char('[')), &ok);
        QVERIFY(!ok);
    }

    void handWrittenFileValuesAreRead()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nPingTimeout=900\nMailServer=mail.example.test\nLookForIPv6=no\n");
        f.close();
        UserDefaults d(path);
        d.registerDefaults({ { QStringLiteral("PingTimeout"), 1700 }, { QStringLiteral("MailServer"), QString() },
            { QStringLiteral("LookForIPv6"), true } });
        QVERIFY(sameTypedValue(d.objectForKey(QStringLiteral("PingTimeout")), QVariant(900)));
        QCOMPARE(d.stringForKey(QStringLiteral("MailServer")), QStringLiteral("mail.example.test"));
        QVERIFY(sameTypedValue(d.objectForKey(QStringLiteral("LookForIPv6")), QVariant(false)));
    }

    void keysAreCaseSensitive()
    {
        const QString path = freshPath();
        {
            UserDefaults d(path);
            d.setString(QStringLiteral("a.desktop"), QStringLiteral("TelnetDefaultApplication"));
            d.setString(QStringLiteral("b.desktop"), QStringLiteral("TELNETDefaultApplication"));
        }
        UserDefaults d(path);
        QCOMPARE(d.stringForKey(QStringLiteral("TelnetDefaultApplication")), QStringLiteral("a.desktop"));
        QCOMPARE(d.stringForKey(QStringLiteral("TELNETDefaultApplication")), QStringLiteral("b.desktop"));
    }

    void userValueOverridesRegisteredValue()
    {
        UserDefaults d(freshPath());
        d.registerDefaults({ { QStringLiteral("PingTimeout"), 1700 } });
        QCOMPARE(d.integerForKey(QStringLiteral("PingTimeout")), 1700);
        QVERIFY(!UserDefaultsTestAccess::hasUserValue(&d, QStringLiteral("PingTimeout")));
        d.setInteger(500, QStringLiteral("PingTimeout"));
        QCOMPARE(d.integerForKey(QStringLiteral("PingTimeout")), 500);
        QCOMPARE(d.registeredValue(QStringLiteral("PingTimeout")), QVariant(1700));
        d.removeObject(QStringLiteral("PingTimeout"));
        QCOMPARE(d.integerForKey(QStringLiteral("PingTimeout")), 1700);
        QVERIFY(!d.objectForKey(QStringLiteral("NeverRegistered")).isValid());
        // The registered table is never written to the file.
        d.synchronize();
        QFile f(d.filePath());
        QVERIFY(!f.open(QIODevice::ReadOnly) || !f.readAll().contains("1700"));
    }

    void typedReads_data()
    {
        QTest::addColumn<QVariant>("registered");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<QVariant>("asObject");
        const QVariant none;
        QTest::newRow("bool") << QVariant(true) << none << true << qint64(1) << 1.0 << QStringLiteral("1")
                              << QVariant(true);
        QTest::newRow("int set on a bool key")
            << QVariant(false) << QVariant(1) << true << qint64(1) << 1.0 << QStringLiteral("1") << QVariant(true);
        QTest::newRow("text set on a bool key") << QVariant(false) << QVariant(QStringLiteral("YES")) << true
                                                << qint64(1) << 1.0 << QStringLiteral("1") << QVariant(true);
        QTest::newRow("real set on an int key") << QVariant(1700) << QVariant(900.0) << true << qint64(900) << 900.0
                                                << QStringLiteral("900") << QVariant(900);
        QTest::newRow("fraction on an int key") << QVariant(1700) << QVariant(2.5) << true << qint64(1700) << 1700.0
                                                << QStringLiteral("1700") << QVariant(1700);
        QTest::newRow("bool on an int key") << QVariant(1700) << QVariant(false) << true << qint64(1700) << 1700.0
                                            << QStringLiteral("1700") << QVariant(1700);
        QTest::newRow("nan on a real key") << QVariant(171.0) << QVariant(std::nan("")) << true << qint64(171) << 171.0
                                           << QStringLiteral("171") << QVariant(171.0);
        QTest::newRow("inf on an int key") << QVariant(1700) << QVariant(HUGE_VAL) << true << qint64(1700) << 1700.0
                                           << QStringLiteral("1700") << QVariant(1700);
        QTest::newRow("int set on a real key") << QVariant(171.0) << QVariant(200) << true << qint64(200) << 200.0
                                               << QStringLiteral("200") << QVariant(200.0);
        QTest::newRow("number set on a text key") << QVariant(QStringLiteral("TXT")) << QVariant(5) << true << qint64(5)
                                                  << 5.0 << QStringLiteral("5") << QVariant(QStringLiteral("5"));
        // A value of the wrong type (a hand-edited file) reads as the registered value.
        QTest::newRow("word on an int key") << QVariant(1700) << QVariant(QStringLiteral("fast")) << true
                                            << qint64(1700) << 1700.0 << QStringLiteral("1700") << QVariant(1700);
        QTest::newRow("word on a bool key") << QVariant(true) << QVariant(QStringLiteral("maybe")) << true << qint64(1)
                                            << 1.0 << QStringLiteral("1") << QVariant(true);
        QTest::newRow("bool on a text key") << QVariant(QStringLiteral("TXT")) << QVariant(false) << false << qint64(0)
                                            << 0.0 << QStringLiteral("TXT") << QVariant(QStringLiteral("TXT"));
        QTest::newRow("list on a text key") << QVariant(QStringLiteral("TXT")) << QVariant(QVariantList { 1 }) << false
                                            << qint64(0) << 0.0 << QStringLiteral("TXT")
                                            << QVariant(QStringLiteral("TXT"));
        const QVariantMap ports { { QStringLiteral("22"), QStringLiteral("ssh") } };
        QTest::newRow("number on a dictionary key")
            << QVariant(ports) << QVariant(22) << false << qint64(0) << 0.0 << QString() << QVariant(ports);
        QTest::newRow("numbers on a text-list key")
            << QVariant(QStringList { QStringLiteral("local.") }) << QVariant(QVariantList { 1, 2 }) << false
            << qint64(0) << 0.0 << QString() << QVariant(QStringList { QStringLiteral("local.") });
        QTest::newRow("text") << QVariant(QStringLiteral("ip")) << none << false << qint64(0) << 0.0
                              << QStringLiteral("ip") << QVariant(QStringLiteral("ip"));
        QTest::newRow("unregistered list") << none << QVariant(QVariantList { 1 }) << false << qint64(0) << 0.0
                                           << QString() << QVariant(QVariantList { 1 });
        QTest::newRow("nothing") << none << none << false << qint64(0) << 0.0 << QString() << none;
    }
    void typedReads()
    {
        QFETCH(QVariant, registered);
        QFETCH(QVariant, user);
        const QString key = QStringLiteral("K");
        UserDefaults d(freshPath());
        if (registered.isValid())
            d.registerDefaults({ { key, registered } });
        d.setObject(user, key);
        QTEST(d.boolForKey(key), "asBool");
        QTEST(d.integerForKey(key), "asInteger");
        QTEST(d.doubleForKey(key), "asDouble");
        QTEST(d.stringForKey(key), "asString");
        QFETCH(QVariant, asObject);
        QVERIFY(sameTypedValue(d.objectForKey(key), asObject));
    }

    // Each key of the wrong type is logged once, however often it is read.
    void wrongTypeIsLoggedOnce()
    {
        QStringList log;
        HXLogTestAccess::setObserver([&log](const QString &line) { log << line; });
        const auto restore = qScopeGuard([] { HXLogTestAccess::setObserver(nullptr); });
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nPingTimeout=fast\nMonitorIntervalKey=300\nMailPort=[1]\n");
        f.close();
        UserDefaults d(path);
        d.registerDefaults({ { QStringLiteral("PingTimeout"), 1700 }, { QStringLiteral("MonitorIntervalKey"), 120 },
            { QStringLiteral("MailPort"), 465 } });
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(d.integerForKey(QStringLiteral("PingTimeout")), 1700);
            QCOMPARE(d.integerForKey(QStringLiteral("MonitorIntervalKey")), 300);
            QCOMPARE(d.integerForKey(QStringLiteral("MailPort")), 465);
        }
        log.sort();
        QCOMPARE(log,
            (QStringList { QStringLiteral("WARNING: the setting MailPort holds a value of the wrong type; its default is used."),
                QStringLiteral("WARNING: the setting PingTimeout holds a value of the wrong type; its default is used.") }));
        // A value of the right type is read again.
        d.setInteger(900, QStringLiteral("PingTimeout"));
        QCOMPARE(d.integerForKey(QStringLiteral("PingTimeout")), 900);
    }

    void listsAndDictionaries()
    {
        UserDefaults d(freshPath());
        d.registerDefaults({ { QStringLiteral("CustomMDNSDomain"), QStringList() },
            { QStringLiteral("PortList"), QVariantMap { { QStringLiteral("22"), QStringLiteral("ssh") } } } });
        QVERIFY(sameTypedValue(d.objectForKey(QStringLiteral("CustomMDNSDomain")), QVariant(QStringList())));
        d.setObject(QStringList { QStringLiteral("example.test.") }, QStringLiteral("CustomMDNSDomain"));
        UserDefaults fresh(d.filePath());
        fresh.registerDefaults(UserDefaultsTestAccess::registeredDefaults(&d));
        // Read back as the registered type, a list of texts.
        QVERIFY(sameTypedValue(fresh.objectForKey(QStringLiteral("CustomMDNSDomain")),
            QVariant(QStringList { QStringLiteral("example.test.") })));
        QCOMPARE(fresh.stringArrayForKey(QStringLiteral("CustomMDNSDomain")),
            QStringList { QStringLiteral("example.test.") });
        QCOMPARE(fresh.dictionaryForKey(QStringLiteral("PortList")).value(QStringLiteral("22")),
            QVariant(QStringLiteral("ssh")));
        QVERIFY(fresh.dictionaryForKey(QStringLiteral("CustomMDNSDomain")).isEmpty());
        QVERIFY(fresh.arrayForKey(QStringLiteral("PortList")).isEmpty());
        d.setObject(QVariantList { QStringLiteral("a"), 1 }, QStringLiteral("Mixed"));
        QVERIFY(d.stringArrayForKey(QStringLiteral("Mixed")).isEmpty());
        QCOMPARE(d.arrayForKey(QStringLiteral("Mixed")).size(), 2);
    }

    void unsupportedValueIsRefused()
    {
        UserDefaults d(freshPath());
        QStringList lines;
        HXLogTestAccess::setObserver([&](const QString &line) { lines << line; });
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.setObject(QVariantList { QDateTime::currentDateTime() }, QStringLiteral("When"));
        HXLogTestAccess::setObserver(nullptr);
        QVERIFY(!UserDefaultsTestAccess::hasUserValue(&d, QStringLiteral("When")));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("WARNING: ")));
    }

    void changedIsEmittedOncePerRealChange()
    {
        UserDefaults d(freshPath());
        const QString key = QStringLiteral("AutoRefresh");
        d.registerDefaults({ { key, true } });
        QSignalSpy spy(&d, &UserDefaults::changed);
        struct Step
        {
            std::function<void()> run;
            int signals;
            const char *what;
        };
        const std::vector<Step> steps {
            { [&] { d.setBool(true, key); }, 0, "set to the registered value" },
            { [&] { QVERIFY(UserDefaultsTestAccess::hasUserValue(&d, key)); }, 0,
                "a value equal to the default is still stored" },
            { [&] { d.setBool(false, key); }, 1, "real change" },
            { [&] { d.setBool(false, key); }, 0, "same value again" },
            { [&] { d.setObject(0, key); }, 0, "0 reads as false on a Boolean key" },
            { [&] { d.removeObject(key); }, 1, "removal back to the registered true" },
            { [&] { d.removeObject(key); }, 0, "removing nothing" },
            { [&] { d.setBool(true, key); }, 0, "set equal to the default" },
            { [&] { d.removeObject(key); }, 0, "removal that keeps the effective value" },
            { [&] {
                 d.registerDefaults({ { key, false } });
             },
                1, "registration changes the effective value" },
            { [&] {
                 d.registerDefaults({ { key, false } });
             },
                0, "same registration" },
            { [&] { d.setObject(QVariant(), key); }, 0, "null value on a key without user value" },
            { [&] {
                 d.setObject(QVariantMap { { QStringLiteral("a"), 1 } }, QStringLiteral("M"));
             },
                1, "new map" },
            { [&] {
                 d.setObject(QVariantHash { { QStringLiteral("a"), 1 } }, QStringLiteral("M"));
             },
                0, "equal map" },
        };
        for (const Step &step : steps) {
            spy.clear();
            step.run();
            QVERIFY2(spy.count() == step.signals, step.what);
            for (const auto &args : std::as_const(spy))
                QVERIFY(args.at(0).toString() == key || args.at(0).toString() == QStringLiteral("M"));
        }
    }

    void revertToInitialValues()
    {
        UserDefaults d(freshPath());
        d.registerDefaults({ { QStringLiteral("A"), 1 }, { QStringLiteral("B"), 2 }, { QStringLiteral("C"), 3 } });
        d.setInitialValues({ { QStringLiteral("A"), 1 }, { QStringLiteral("B"), 20 } });
        QVERIFY(UserDefaultsTestAccess::hasInitialValue(&d, QStringLiteral("A")));
        QVERIFY(!UserDefaultsTestAccess::hasInitialValue(&d, QStringLiteral("C")));
        d.setInteger(10, QStringLiteral("A"));
        d.setInteger(30, QStringLiteral("C"));
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.revertToInitialValue(QStringLiteral("A"));
        QCOMPARE(d.integerForKey(QStringLiteral("A")), 1);
        QVERIFY(!UserDefaultsTestAccess::hasUserValue(&d, QStringLiteral("A")));
        d.revertToInitialValues();
        QCOMPARE(d.integerForKey(QStringLiteral("B")), 20);
        QCOMPARE(d.integerForKey(QStringLiteral("C")), 30); // no initial value: left alone
        QCOMPARE(spy.count(), 2);
    }

    void standardInstanceFollowsTheEnvironmentOfItsFirstUse()
    {
        QString firstPath;
        {
            TestEnvironment env;
            UserDefaultsTestAccess::resetStandard();
            firstPath = UserDefaults::standard()->filePath();
            QCOMPARE(firstPath, env.configHome() + QStringLiteral("/Halvexo/Halvexo.conf"));
            UserDefaults::standard()->setString(QStringLiteral("v"), QStringLiteral("Kept"));
            QVERIFY(QFile::exists(firstPath));
            UserDefaultsTestAccess::resetStandard();
            QCOMPARE(UserDefaults::standard()->stringForKey(QStringLiteral("Kept")), QStringLiteral("v"));
            QCOMPARE(UserDefaults::standard(), UserDefaults::standard());
        }
        TestEnvironment other;
        UserDefaultsTestAccess::resetStandard();
        QVERIFY(UserDefaults::standard()->filePath() != firstPath);
        QVERIFY(!UserDefaultsTestAccess::hasUserValue(UserDefaults::standard(), QStringLiteral("Kept")));
        UserDefaultsTestAccess::resetStandard();
    }
};

QTEST_GUILESS_MAIN(tst_UserDefaults)
#include "tst_UserDefaults.moc"
