#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QTest>

// Every key of the table with its type, as a check on spellings and types independent of the
// table's own source.
namespace {
const char *const kBooleansTrue[] = { "IncludeCashedHosts", "LookForDNSNames", "LookForMDNSName", "LookForIPv6",
    "LookForOpenPorts", "AutoRefresh", "UseAutomaticName", "UseAutomaticImage", "ShowMobileDeviceIcons",
    "GrowlShowOnlineBeforeOfflineDevices", "GrowlShowOnlineBeforeUncertainDevices",
    "GrowlShowOfflineBeforeOnlineDevices", "GrowlShowOfflineBeforeUncertainDevices", "MailUseSSL", "EnableStatusMenu",
    "LookForUpdates", "HostListSortAscending", "TableColumnDNSName", "TableColumnmDNSName", "TableColumnNetBIOSName",
    "TableColumnVendor", "TableColumnIdentifier", "TableColumnType", "TableColumnLastActivity",
    "TableColumnFirstActivity", "TableColumnMonitor", "TableColumnComment", "TableColumnIPv6", "TableColumnFavorite",
    "HostDetailViewVendor", "HostDetailViewServices", "HostDetailViewLastActivity" };
const char *const kBooleansFalse[] = { "LookForNetBIOSName", "ShowShortMDNSName", "UseShapesToIndicateStatus",
    "LargeIconSize", "GrowlShowUncertainBeforeOnlineDevices", "GrowlShowUncertainBeforeOfflineDevices",
    "DontShowNotificationsGatewayOffline", "KeepNotificationsInCenter", "StandardRulesHaveBeenSet", "hasAdded260Rules",
    "hasAdded270Rules", "LoginEnabled", "HideAtLaunch", "HideDockIcon", "DownloadBetaVersions", "UserHasClickedReview",
    "sidebarCollapsed", "hostDetailsCollapsed", "statusbarCollapsed", "HideInterfaceList", "IsShowingScansLog",
    "IsShowingHostNotes", "IsShowingHostLog", "SuppressBigScanAlert", "SuppressOpenManyPortsAlert", "TableColumnStatus",
    "TableColumnImage", "TableColumnName", "TableColumnMAC", "TableColumnPing", "TableColumnOpenPorts",
    "TableColumnScan", "HostDetailViewIP", "HostDetailViewMAC", "HostDetailViewResponseTime",
    "didFixHostsInAllHostsBug", "didFixDuplicateRulesBug", "didFixDuplicateNetworkBug", "fixTypeLocalisation",
    "didFixNetworksWithSwitchedBroadcstAndSubnetIP", "didUpdateStatusUnknown", "didFixDuplicateHostsBug",
    "didFixDuplicatePortsBug", "didFixUnwantedNetworksBug" };
const std::pair<const char *, int> kIntegers[] = { { "PingTimeout", 1700 }, { "MonitorIntervalKey", 120 },
    { "MacAddressSyntax", 1 }, { "MailPort", 465 }, { "MainWindowWidth", 1200 }, { "MainWindowHeight", 700 },
    { "SidebarWidth", 240 }, { "selectedInspectorTab", 0 }, { "SelectedInfosSettingsTab", 0 },
    { "SelectedNetworkToolTab", 0 }, { "SelectedTracerouteViewOption", 1 }, { "StatusDescriptionTextSelection", 1 } };
const std::pair<const char *, const char *> kTexts[]
    = { { "FirstServiceForName", "DNS" }, { "SecondServiceForName", "mDNS" }, { "FTPDefaultApplication", "" },
          { "SSHDefaultApplication", "" }, { "TelnetDefaultApplication", "" }, { "HTTPDefaultApplication", "" },
          { "HTTPSDefaultApplication", "" }, { "SMBDefaultApplication", "" }, { "AFPDefaultApplication", "" },
          { "RDPDefaultApplication", "" }, { "VNCDefaultApplication", "" }, { "MailServer", "" }, { "MailUser", "" },
          { "CrashEmailAddress", "" }, { "ShareExportFormat", "TXT" }, { "PDFLastRowPropertyKey", "name" },
          { "HostListSortKey", "ip" }, { "SelectedBonjourDomain", "local." } };
// Plus: MainWindowX, MainWindowY, ServicesTableViewHeight (reals), CrashUserName (text),
// PortList (dictionary), CustomMDNSDomain (list of texts).
constexpr int kOthers = 6;
} // namespace

class tst_RegisteredDefaults : public QObject
{
    Q_OBJECT

private:
    QVariantMap table() { return RegisteredDefaults::table(QSizeF(1920, 1080), QStringLiteral("Ada Example")); }

private Q_SLOTS:
    void everyKeyHasItsTypeAndDefault()
    {
        const QVariantMap t = table();
        QCOMPARE(t.size(), 112);
        int listed = kOthers;
        auto check = [&](const char *key, const QVariant &expected) {
            const QVariant v = t.value(QString::fromLatin1(key));
            QVERIFY2(v.metaType() == expected.metaType() && v == expected, key);
            ++listed;
        };
        for (const char *key : kBooleansTrue)
            check(key, QVariant(true));
        for (const char *key : kBooleansFalse)
            check(key, QVariant(false));
        for (const auto &[key, n] : kIntegers)
            check(key, QVariant(n));
        for (const auto &[key, text] : kTexts)
            check(key, QVariant(QString::fromUtf8(text)));
        QCOMPARE(listed, 112);

        QCOMPARE(t.value(QStringLiteral("ServicesTableViewHeight")), QVariant(171.0));
        QCOMPARE(t.value(QStringLiteral("ServicesTableViewHeight")).metaType().id(), int(QMetaType::Double));
        QCOMPARE(t.value(QStringLiteral("CrashUserName")), QVariant(QStringLiteral("Ada Example")));
        QCOMPARE(t.value(QStringLiteral("CustomMDNSDomain")), QVariant(QStringList()));

        const QVariantMap ports = t.value(QStringLiteral("PortList")).toMap();
        const QVariantMap expectedPorts { { "20", "ftp" }, { "21", "ftp" }, { "22", "ssh" }, { "23", "telnet" },
            { "25", "smtp" }, { "80", "http" }, { "137", "smb" }, { "138", "smb" }, { "139", "smb" },
            { "443", "https" }, { "445", "smb" }, { "548", "afp" }, { "1723", "pptp" }, { "3389", "rdp" },
            { "5900", "vnc" } };
        QCOMPARE(ports, expectedPorts);
    }

    // Every numeric setting is read within a range that holds its default; no other has one.
    void everyNumericKeyHasARangeHoldingItsDefault()
    {
        const QVariantMap t = table();
        const auto ranges = RegisteredDefaults::ranges();
        int numeric = 0;
        for (auto it = t.cbegin(); it != t.cend(); ++it) {
            const int type = it.value().metaType().id();
            if (type != QMetaType::Int && type != QMetaType::Double)
                continue;
            ++numeric;
            QVERIFY2(ranges.contains(it.key()), qPrintable(it.key()));
            const auto [minimum, maximum] = ranges.value(it.key());
            QVERIFY2(minimum <= it.value().toDouble() && it.value().toDouble() <= maximum, qPrintable(it.key()));
        }
        QCOMPARE(ranges.size(), numeric);
    }

    void mainWindowIsCentredOnTheMainScreen_data()
    {
        QTest::addColumn<QSizeF>("screen");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("1920x1080") << QSizeF(1920, 1080) << 360.0 << 190.0;
        QTest::newRow("odd") << QSizeF(1281, 801) << 40.5 << 50.5;
        QTest::newRow("narrower than the window") << QSizeF(1024, 600) << -88.0 << -50.0;
    }
    void mainWindowIsCentredOnTheMainScreen()
    {
        QFETCH(QSizeF, screen);
        const QVariantMap t = RegisteredDefaults::table(screen, QString());
        const QVariant x = t.value(QStringLiteral("MainWindowX"));
        QCOMPARE(x.metaType().id(), int(QMetaType::Double));
        QTEST(x.toDouble(), "x");
        QTEST(t.value(QStringLiteral("MainWindowY")).toDouble(), "y");
    }

    void stateAndStoreFlagsHaveNoInitialValue()
    {
        TestEnvironment env;
        UserDefaults defaults(UserDefaults::defaultFilePath());
        RegisteredDefaults::install(&defaults, QSizeF(1920, 1080), QStringLiteral("Ada Example"));
        const QStringList leftOut = RegisteredDefaults::keysLeftOutOfInitialValues();
        QCOMPARE(leftOut.size(), 15);
        QCOMPARE(UserDefaultsTestAccess::registeredDefaults(&defaults).size(), 112);
        QCOMPARE(defaults.initialValues().size(), 97);
        for (const QString &key : leftOut) {
            QVERIFY2(!UserDefaultsTestAccess::hasInitialValue(&defaults, key), qPrintable(key));
            QVERIFY2(defaults.objectForKey(key).isValid(), qPrintable(key));
        }
        QVERIFY(UserDefaultsTestAccess::hasInitialValue(&defaults, QStringLiteral("PingTimeout")));
        // A fresh user reads every default; the user's own value wins afterwards.
        QCOMPARE(defaults.integerForKey(QStringLiteral("PingTimeout")), 1700);
        defaults.setInteger(800, QStringLiteral("PingTimeout"));
        QCOMPARE(defaults.integerForKey(QStringLiteral("PingTimeout")), 800);
        QVERIFY(UserDefaultsTestAccess::userKeys(&defaults) == QStringList { QStringLiteral("PingTimeout") });
    }

    void userFullNameIsKnown()
    {
        QVERIFY(!RegisteredDefaults::currentUserFullName().isEmpty());
        QCOMPARE(
            RegisteredDefaults::defaultApplicationKey(QStringLiteral("SSH")), QStringLiteral("SSHDefaultApplication"));
    }
};

QTEST_GUILESS_MAIN(tst_RegisteredDefaults)
#include "tst_RegisteredDefaults.moc"
