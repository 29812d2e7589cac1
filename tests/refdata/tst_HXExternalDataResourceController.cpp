#include "HXExternalDataResourceControllerTestAccess.h"
#include "HXLogTestAccess.h"
#include "PlistText.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <utility>

using Controller = HXExternalDataResourceController;

namespace {

// A resource folder holding copies of the shipped tables, less or plus what a case needs.
class ResourceFolder
{
public:
    explicit ResourceFolder(const QStringList &shipped = {})
    {
        for (const QString &name : shipped)
            QFile::copy(Controller::defaultResourceDirectory() + QLatin1Char('/') + name, path(name));
    }
    QString dir() const { return m_dir.path(); }
    QString path(const QString &file) const { return m_dir.filePath(file); }
    void write(const QString &file, const QByteArray &bytes) const
    {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

QVariantMap portList(std::initializer_list<std::pair<const char *, QVariant>> pairs)
{
    QVariantMap map;
    for (const auto &[port, name] : pairs)
        map.insert(QString::fromLatin1(port), name);
    return map;
}

} // namespace

class tst_HXExternalDataResourceController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_env.isValid()); }
    void init()
    {
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }
    // Every case takes the log lines it expects; any other line fails it.
    void cleanup()
    {
        HXLogTestAccess::setObserver(nullptr);
        QCOMPARE(m_log, QStringList());
        m_log.clear();
    }

    // --- the shipped tables --------------------------------------------------------------

    void sharedInstanceIsMadeOnce()
    {
        Controller *shared = Controller::sharedInstance();
        QCOMPARE(Controller::sharedInstance(), shared);
        QVERIFY(shared->MACVendorDictionary().has_value());
        QVERIFY(shared->MACVendorDictionary()->size() > 30000);
    }

    void shippedVendorPrefixes_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("Cisco") << "00:00:0C:12:34:56"
                               << "Cisco Systems, Inc";
        QTest::newRow("Apple") << "00:1B:63:00:00:01"
                               << "Apple, Inc.";
        QTest::newRow("VMware") << "00:0c:29:ab:cd:ef"
                                << "VMware, Inc.";
        QTest::newRow("Raspberry Pi") << "b827.eb01.0203"
                                      << "Raspberry Pi Foundation";
        QTest::newRow("Raspberry Pi Trading") << "DC-A6-32-01-02-03"
                                              << "Raspberry Pi Trading Ltd";
        QTest::newRow("VirtualBox") << "080027aabbcc"
                                    << "PCS Systemtechnik GmbH";
        QTest::newRow("locally administered") << "02:00:00:00:00:01"
                                              << "";
        QTest::newRow("not a MAC") << "198.18.0.1"
                                   << "";
    }
    void shippedVendorPrefixes()
    {
        QFETCH(QString, mac);
        QFETCH(QString, vendor);
        QCOMPARE(HXExternalDataResourceControllerTestAccess::vendorForMAC(Controller::sharedInstance(), mac), vendor);
    }

    void shippedServices_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("scheme");
        // The services the application opens are named by their URL schemes.
        const std::pair<int, const char *> rows[] = { { 21, "ftp" }, { 22, "ssh" }, { 23, "telnet" }, { 25, "smtp" },
            { 53, "domain" }, { 80, "http" }, { 443, "https" }, { 445, "smb" }, { 548, "afp" }, { 631, "ipp" },
            { 1723, "pptp" }, { 3389, "rdp" }, { 5900, "vnc" }, { 8080, "http-alt" } };
        for (const auto &[port, scheme] : rows)
            QTest::addRow("%d", port) << port << QString::fromLatin1(scheme);
    }
    void shippedServices()
    {
        QFETCH(int, port);
        QFETCH(QString, scheme);
        Controller controller(Controller::defaultResourceDirectory());
        const auto entry = controller.serviceEntryForPort(port);
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("scheme")).toString(), scheme);
        QVERIFY(!entry->value(QStringLiteral("comment")).toString().isEmpty());
    }

    void everyShippedServiceHasSchemeAndComment()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const auto table = controller.servicesDictionary();
        QVERIFY(table && table->size() > 100);
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            bool ok = false;
            const int port = it.key().toInt(&ok);
            QVERIFY2(ok && port > 0 && port < 65536 && QString::number(port) == it.key(), qPrintable(it.key()));
            const QString scheme = it->value(QStringLiteral("scheme")).toString();
            QVERIFY2(!scheme.isEmpty() && scheme == scheme.toLower(), qPrintable(it.key()));
            QVERIFY2(!it->value(QStringLiteral("comment")).toString().isEmpty(), qPrintable(it.key()));
        }
    }

    void shippedModels()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const auto &models = controller.modelIDURLsDictionary();
        QVERIFY(models && models->size() > 150);
        QVERIFY(!models->contains(QStringLiteral("Copyright")));
        const QStringList architectures { QStringLiteral("i386"), QStringLiteral("x86_64"), QStringLiteral("arm64") };
        for (auto it = models->cbegin(); it != models->cend(); ++it) {
            for (const char *key : { "model", "architecture", "processor", "description", "imagePath" })
                QVERIFY2(!it->value(QLatin1String(key)).isEmpty(), qPrintable(it.key() + QLatin1Char(' ') + key));
            QVERIFY2(architectures.contains(it->value(QStringLiteral("architecture"))), qPrintable(it.key()));
        }

        const auto mbp = HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(
            &controller, QStringLiteral("MacBookPro18,3"));
        QVERIFY(mbp);
        QCOMPARE(mbp->value(QStringLiteral("model")), QStringLiteral("MacBook Pro (14-inch, 2021)"));
        QCOMPARE(mbp->value(QStringLiteral("processor")), QStringLiteral("Apple M1 Pro"));
        QCOMPARE(mbp->value(QStringLiteral("architecture")), QStringLiteral("arm64"));
        QCOMPARE(
            HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(&controller, QStringLiteral("MacPro6,1"))
                ->value(QStringLiteral("imagePath")),
            QStringLiteral("com.apple.macpro-cylinder"));
        QCOMPARE(
            HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(&controller, QStringLiteral("iMac4,1"))
                ->value(QStringLiteral("architecture")),
            QStringLiteral("i386"));
        QVERIFY(!HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(
            &controller, QStringLiteral("NoSuchMac1,1")));
    }

    void shippedInternalNamesMapToKnownModels()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const auto &names = controller.internalNameToModelIDDictionary();
        QVERIFY(names && !names->isEmpty());
        for (auto it = names->cbegin(); it != names->cend(); ++it)
            QVERIFY2(controller.modelIDURLsDictionary()->contains(it.value()), qPrintable(it.key()));
        QCOMPARE(controller.modelIDForInternalName(QStringLiteral("J314sAP")), QStringLiteral("MacBookPro18,3"));
        QCOMPARE(controller.modelIDForInternalName(QStringLiteral("iMac21,1")), QStringLiteral("iMac21,1"));
        QCOMPARE(
            HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(&controller, QStringLiteral("J274AP"))
                ->value(QStringLiteral("model")),
            QStringLiteral("Mac mini (M1, 2020)"));
    }

    void shippedServiceTypeNames_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("full type") << "_http._tcp."
                                   << "Web Server (HTTP)";
        QTest::newRow("first label") << "_ssh"
                                     << "Secure Shell (SSH)";
        QTest::newRow("key") << "afpovertcp"
                             << "Apple File Sharing (AFP)";
        QTest::newRow("udp") << "_sleep-proxy._udp."
                             << "Bonjour Sleep Proxy";
        QTest::newRow("screen sharing") << "_rfb._tcp"
                                        << "Screen Sharing (VNC)";
        QTest::newRow("unknown") << "_nosuchservice._tcp."
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("underscore only") << "_._tcp."
                                         << "";
    }
    void shippedServiceTypeNames()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QCOMPARE(Controller::sharedInstance()->mdnsServiceName(type), name);
    }

    void shippedImageLists()
    {
        Controller controller(Controller::defaultResourceDirectory());
        QStringList names;
        for (const HostImage &entry :
            HXExternalDataResourceControllerTestAccess::hostImageCatalogueEntries(&controller)) {
            QVERIFY2(!entry.keywords.isEmpty(), qPrintable(entry.name));
            names << entry.name;
        }
        for (const char *name : { "Generic TV", "Generic Ink Printer", "Generic Gateway", "Santa" })
            QVERIFY2(names.contains(QLatin1String(name)), name);
        QCOMPARE(names.removeDuplicates(), 0);

        const auto &extra = controller.extraIconFileNames();
        QVERIFY(extra);
        for (const char *name : { "com.apple.iphone.png", "com.apple.ipad.png", "com.apple.ipod-touch.png" })
            QVERIFY2(extra->contains(QLatin1String(name)), name);
    }

    // --- MAC notations --------------------------------------------------------------------

    void ouiForMAC_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("oui");
        const QString oui = QStringLiteral("00:1A:2B");
        QTest::newRow("colons") << "00:1A:2B:3C:4D:5E" << oui;
        QTest::newRow("colons lower") << "00:1a:2b:3c:4d:5e" << oui;
        QTest::newRow("dashes") << "00-1A-2B-3C-4D-5E" << oui;
        QTest::newRow("dotted") << "001a.2b3c.4d5e" << oui;
        QTest::newRow("bare") << "001A2B3C4D5E" << oui;
        QTest::newRow("one-digit groups") << "0:1a:2b:3c:4d:5e" << oui;
        QTest::newRow("prefix only") << "00:1a:2b" << oui;
        QTest::newRow("bare prefix") << "001a2b" << oui;
        QTest::newRow("blanks around") << " 00:1A:2B:3C:4D:5E\n" << oui;
        QTest::newRow("EUI-64") << "00:1a:2b:ff:fe:3c:4d:5e" << oui;
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("two groups") << "00:1A"
                                    << "";
        QTest::newRow("mixed separators") << "00:1A-2B:3C:4D:5E"
                                          << "";
        QTest::newRow("empty group") << "00::1A:2B:3C:4D"
                                     << "";
        QTest::newRow("three-digit group") << "001:1A:2B:3C:4D:5E"
                                           << "";
        QTest::newRow("not hex") << "zz:1A:2B:3C:4D:5E"
                                 << "";
        QTest::newRow("IPv4 address") << "198.18.0.1"
                                      << "";
        QTest::newRow("bare odd length") << "001A2B3"
                                         << "";
        QTest::newRow("bare not hex") << "001A2B3C4D5G"
                                      << "";
        QTest::newRow("dotted short group") << "01a.2b3c.4d5e"
                                            << "";
        QTest::newRow("too many groups") << "00:1A:2B:3C:4D:5E:6F:70:81"
                                         << "";
    }
    void ouiForMAC()
    {
        QFETCH(QString, mac);
        QFETCH(QString, oui);
        QCOMPARE(Controller::ouiForMAC(mac), oui);
    }

    // --- missing and unreadable resources -------------------------------------------------

    void missingVendorTableIsLoggedAtCreation()
    {
        ResourceFolder folder;
        Controller controller(folder.dir());
        QCOMPARE(takeLog(), QStringList { QStringLiteral("WARNING: #iuahduzw8") });
        QVERIFY(!controller.MACVendorDictionary());
        QCOMPARE(
            HXExternalDataResourceControllerTestAccess::vendorForMAC(&controller, u"00:1B:63:00:00:01"), QString());
    }

    void malformedVendorTableIsAbsentWithoutLog()
    {
        ResourceFolder folder;
        folder.write(QStringLiteral("OUI.bin"), "HXOUI\0\0\1 truncated");
        Controller controller(folder.dir());
        QVERIFY(!controller.MACVendorDictionary());
    }

    void vendorTableIsReadableFromOtherThreads()
    {
        Controller *shared = Controller::sharedInstance();
        QList<QThread *> threads;
        QAtomicInt found = 0;
        for (int i = 0; i < 4; ++i) {
            threads << QThread::create([&] {
                for (int n = 0; n < 2000; ++n) {
                    if (shared->MACVendorDictionary()->value(u"00:1B:63") == QLatin1String("Apple, Inc."))
                        found.fetchAndAddRelaxed(1);
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(hx::test::waitMs(30000)));
            delete thread;
        }
        QCOMPARE(found.loadRelaxed(), 8000);
    }

    void missingServicesIsLoggedOnEveryRead()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        UserDefaults defaults(folder.path(QStringLiteral("defaults.conf")));
        defaults.setObject(portList({ { "22", "ssh" } }), QStringLiteral("PortList"));
        Controller controller(folder.dir(), &defaults);
        const QString warning = QStringLiteral("WARNING: #wzfguqze");
        QVERIFY(!controller.servicesDictionary());
        QVERIFY(!controller.servicesDictionary());
        QVERIFY(!controller.serviceEntryForPort(22));
        QCOMPARE(takeLog(), (QStringList { warning, warning, warning }));
    }

    void unreadableServicesIsTriedAgainWithoutLog()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        folder.write(QStringLiteral("Services.plist"), "not a property list");
        Controller controller(folder.dir());
        QVERIFY(!controller.servicesDictionary());
        folder.write(QStringLiteral("Services.plist"), plist("<array/>"));
        QVERIFY(!controller.servicesDictionary());
        folder.write(QStringLiteral("Services.plist"),
            plist("<dict><key>22</key><dict><key>scheme</key><string>ssh</string></dict></dict>"));
        QVERIFY(controller.servicesDictionary());
    }

    void portListIsMergedIntoServices()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        folder.write(QStringLiteral("Services.plist"), plist(R"(<dict>
            <key>22</key><dict><key>scheme</key><string>ssh</string><key>comment</key><string>Secure Shell</string>
                             <key>extra</key><integer>7</integer></dict>
            <key>80</key><dict><key>scheme</key><string>http</string><key>comment</key><string>Web</string></dict>
            <key>99</key><string>not an entry</string>
            </dict>)"));
        UserDefaults defaults(folder.path(QStringLiteral("defaults.conf")));
        const QString key = QStringLiteral("PortList");
        defaults.setObject(portList({ { "22", "secure-shell" }, { "8080", "web" }, { "81", 81 } }), key);
        Controller controller(folder.dir(), &defaults);

        auto table = controller.servicesDictionary();
        QVERIFY(table);
        QCOMPARE(table->value(QStringLiteral("22")),
            (QVariantMap { { QStringLiteral("scheme"), QStringLiteral("secure-shell") },
                { QStringLiteral("comment"), QStringLiteral("Secure Shell") }, { QStringLiteral("extra"), 7 } }));
        QCOMPARE(table->value(QStringLiteral("8080")),
            (QVariantMap { { QStringLiteral("scheme"), QStringLiteral("web") } }));
        QCOMPARE(table->value(QStringLiteral("80")).value(QStringLiteral("scheme")).toString(), QStringLiteral("http"));
        QVERIFY(!table->contains(QStringLiteral("81"))); // PortList names are texts
        QVERIFY(!table->contains(QStringLiteral("99"))); // values other than dictionaries are no entries

        // Held until a reset: a changed PortList shows only after the table is discarded.
        defaults.setObject(portList({ { "80", "www" } }), key);
        QCOMPARE(controller.serviceEntryForPort(22)->value(QStringLiteral("scheme")).toString(),
            QStringLiteral("secure-shell"));

        controller.setServicesDictionary(std::nullopt);
        table = controller.servicesDictionary();
        QCOMPARE(table->value(QStringLiteral("22")).value(QStringLiteral("scheme")).toString(), QStringLiteral("ssh"));
        QVERIFY(!table->contains(QStringLiteral("8080")));
        QCOMPARE(table->value(QStringLiteral("80")),
            (QVariantMap { { QStringLiteral("scheme"), QStringLiteral("www") },
                { QStringLiteral("comment"), QStringLiteral("Web") } }));
    }

    void portListOfTheStandardDefaults()
    {
        UserDefaultsTestAccess::resetStandard();
        Controller controller(Controller::defaultResourceDirectory());
        QCOMPARE(controller.serviceEntryForPort(137)->value(QStringLiteral("scheme")).toString(),
            QStringLiteral("netbios-ns"));
        UserDefaults::standard()->setObject(portList({ { "137", "smb" } }), QStringLiteral("PortList"));
        controller.setServicesDictionary(std::nullopt);
        QCOMPARE(
            controller.serviceEntryForPort(137)->value(QStringLiteral("scheme")).toString(), QStringLiteral("smb"));
        UserDefaults::standard()->removeObject(QStringLiteral("PortList"));
    }

    void missingLazyTablesAreLoggedOnceAndNotRetried()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        Controller controller(folder.dir());

        QVERIFY(!controller.modelIDURLsDictionary());
        QVERIFY(!controller.internalNameToModelIDDictionary());
        QVERIFY(!controller.extraIconFileNames());
        QCOMPARE(takeLog(),
            (QStringList { QStringLiteral("WARNING: #f6zdzzfu"), QStringLiteral("WARNING: #rgf!76fU"),
                QStringLiteral("WARNING: #me7h873h") }));

        // The files appearing later change nothing: the failed load is kept, without a log line.
        for (const char *name : { "ModelIDInfo.plist", "InternalNameToModelID.plist", "ExtraIconList.plist" })
            QFile::copy(Controller::defaultResourceDirectory() + QLatin1Char('/') + QLatin1String(name),
                folder.path(QLatin1String(name)));
        QVERIFY(!controller.modelIDURLsDictionary());
        QVERIFY(!controller.internalNameToModelIDDictionary());
        QVERIFY(!controller.extraIconFileNames());
        QVERIFY(!HXExternalDataResourceControllerTestAccess::modelIDInfoForModelID(
            &controller, QStringLiteral("MacBookPro18,3")));
        QCOMPARE(controller.modelIDForInternalName(QStringLiteral("J314sAP")), QStringLiteral("J314sAP"));

        QVERIFY(controller.mdnsSServiceNamesDictionary().isEmpty());
        QCOMPARE(controller.mdnsServiceName(u"_http._tcp."), QString());
        QCOMPARE(takeLog(), QStringList { QStringLiteral("WARNING: Couldn't read the DNS-SD service names.") });
    }

    void unreadableLazyTablesAreAbsentWithoutLog()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        folder.write(QStringLiteral("ModelIDInfo.plist"), plist("<array><string>x</string></array>"));
        folder.write(QStringLiteral("InternalNameToModelID.plist"), "garbage");
        Controller controller(folder.dir());
        QVERIFY(!controller.modelIDURLsDictionary());
        QVERIFY(!controller.internalNameToModelIDDictionary());
    }

    void modelTableDropsCopyrightAndNonTextEntries()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        folder.write(QStringLiteral("ModelIDInfo.plist"), plist(R"(<dict>
            <key>Copyright</key><dict><key>model</key><string>looks like a model</string></dict>
            <key>Mac1,1</key><dict><key>model</key><string>One</string><key>imagePath</key><string>one</string></dict>
            <key>Mac2,1</key><dict><key>model</key><string>Two</string><key>year</key><integer>2</integer></dict>
            <key>Mac3,1</key><string>not a dictionary</string>
            </dict>)"));
        Controller controller(folder.dir());
        const auto &models = controller.modelIDURLsDictionary();
        QVERIFY(models);
        QCOMPARE(models->keys(), QList<QString> { QStringLiteral("Mac1,1") });
        QCOMPARE(models->value(QStringLiteral("Mac1,1")).value(QStringLiteral("imagePath")), QStringLiteral("one"));
    }

    void undecodableImagesGiveAnEmptyList()
    {
        ResourceFolder folder({ QStringLiteral("OUI.bin") });
        folder.write(QStringLiteral("Images.plist"),
            plist("<array><dict><key>name</key><string>Router</string></dict></array>"));
        Controller controller(folder.dir());
        QVERIFY(HXExternalDataResourceControllerTestAccess::hostImageCatalogueEntries(&controller).isEmpty());
        QCOMPARE(takeLog(),
            QStringList { QStringLiteral("ERROR: #28UEF entry 0: \"keywords\" is missing or not an array") });
    }

    // --- custom icons folder --------------------------------------------------------------

    void customIconsFolderIsMadeWhenMissing()
    {
        QDir(m_env.appDataDir()).removeRecursively();
        QVERIFY(QDir().mkpath(m_env.appDataDir()));
        Controller controller(Controller::defaultResourceDirectory());
        const QString expected = m_env.appDataDir() + QStringLiteral("/Custom_Icons");
        QCOMPARE(controller.applicationCustomIconsDirectory(), QUrl::fromLocalFile(expected));
        QVERIFY(QFileInfo(expected).isDir());
        // An existing folder is kept as it is.
        QFile marker(expected + QStringLiteral("/Printer.tiff"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        Controller second(Controller::defaultResourceDirectory());
        QCOMPARE(second.applicationCustomIconsDirectory(), QUrl::fromLocalFile(expected));
        QVERIFY(marker.exists());
    }

    void customIconsFolderWithoutDataFolder()
    {
        QDir(m_env.appDataDir()).removeRecursively();
        Controller controller(Controller::defaultResourceDirectory());
        const QUrl url = controller.applicationCustomIconsDirectory();
        QCOMPARE(takeLog(), QStringList { QStringLiteral("No such file or directory") });
        QCOMPARE(url, QUrl::fromLocalFile(m_env.appDataDir() + QStringLiteral("/Custom_Icons")));
        QVERIFY(!QFileInfo::exists(m_env.appDataDir()));
        // Made once: the next read gives the same URL without trying again.
        QCOMPARE(controller.applicationCustomIconsDirectory(), url);
    }

private:
    QStringList takeLog() { return std::exchange(m_log, {}); }

    TestEnvironment m_env;
    QStringList m_log;
};

QTEST_GUILESS_MAIN(tst_HXExternalDataResourceController)
#include "tst_HXExternalDataResourceController.moc"
