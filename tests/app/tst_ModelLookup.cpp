// The model lookup commands of the host menu, pressed in the real application: links opened
// in the model lookup application, its download alert, and the web site's search. The
// "applications" are private desktop files whose program records the URL it was given.

#include "AppHarness.h"
#include "HXExternalDataResourceControllerTestAccess.h"
#include "HostCommandsTestAccess.h"
#include "PlatformTestAccess.h"
#include "SignalRecorder.h"
#include "app/commands/HostCommands.h"
#include "app/commands/ModelLookupCommands.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "platform/UrlHandlers.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QMenu>
#include <QTest>

namespace {
const QString kSearch = QStringLiteral("https://lookup.example/search?q=");
const QString kDownload = QStringLiteral("https://lookup.example/download");
} // namespace

class tst_ModelLookup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_share;
    QByteArray m_savedDataDirs;
    std::unique_ptr<AppHarness> h;

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    void writeApp(const QByteArray &id, const QByteArray &scheme)
    {
        QVERIFY(writeFile(m_share.filePath(QStringLiteral("applications/") + QString::fromLatin1(id) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/sh " + m_share.filePath("record.sh").toUtf8()
                + " " + id + " %u\nMimeType=x-scheme-handler/" + scheme + ";\n"));
    }
    // The URLs an application was given so far, in order.
    QStringList opened(const QString &app) const
    {
        QFile f(m_share.filePath(QStringLiteral("opened-") + app));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // What an application was given once `count` URLs have been recorded, and a marker URL
    // opened after the command too. Programs started one after another may record in any
    // order: the count is the state waited for; the marker only lets a stray opening (where
    // none is expected) show.
    QStringList openedAfterMarker(const QString &app, qsizetype count)
    {
        const QString marker = QStringLiteral("https://lookup.example/marker");
        UrlHandlers::openUrl(marker);
        QStringList urls;
        bool markerSeen = false;
        waitUntil(
            [&] {
                markerSeen = opened(QStringLiteral("browser")).contains(marker);
                urls = opened(app);
                urls.removeAll(marker);
                return markerSeen && urls.size() >= count;
            },
            60000);
        if (!markerSeen)
            urls << QStringLiteral("no marker");
        return urls;
    }

    // Two scans: one that can be scanned now, and one bound to a network that is not the
    // current one. Hosts by name with their model identifiers.
    void seed()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *online = context.insert<Scan>();
            online->setType(ScanType::Custom);
            online->setName(QStringLiteral("Online"));
            online->setIPFrom(QStringLiteral("127.0.0.1"));
            online->setIPTo(QStringLiteral("127.0.0.9"));
            auto *elsewhere = context.insert<Scan>();
            elsewhere->setType(ScanType::Custom);
            elsewhere->setName(QStringLiteral("Elsewhere"));
            elsewhere->setIPFrom(QStringLiteral("198.18.7.1"));
            elsewhere->setIPTo(QStringLiteral("198.18.7.9"));
            auto *away = context.insert<Network>();
            away->setMacAddress(QStringLiteral("02:00:5e:00:00:01"));
            elsewhere->addNetwork(away);
            const struct
            {
                Scan *scan;
                const char *ip;
                const char *name;
                const char *modelID;
            } hosts[] = {
                { online, "127.0.0.1", "mini", "Macmini9,1" },
                { online, "127.0.0.2", "air", "MacBookAir10,1" },
                { online, "127.0.0.3", "imac", "iMac21,1" },
                { online, "127.0.0.4", "printer", nullptr },
                { elsewhere, "198.18.7.1", "router", nullptr },
                { elsewhere, "198.18.7.2", "pro", "Mac Pro" },
            };
            for (const auto &entry : hosts) {
                auto *host = context.insert<Device>();
                host->setIp(QString::fromLatin1(entry.ip));
                host->setName(QString::fromLatin1(entry.name));
                if (entry.modelID)
                    host->setModelID(QString::fromLatin1(entry.modelID));
                host->setScan(entry.scan);
            }
            QVERIFY(context.save());
        });
    }

    // Selects the named hosts of a scan in the host list, as a user does.
    HostCommands *select(const QString &scanName, const QStringList &names)
    {
        AppDelegate *d = h->delegate.get();
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == scanName)
                d->scansTreeController()->selectScan(scan);
        QCoreApplication::processEvents();
        HXArrayController *list = d->hostsArrayController();
        list->setSortDescriptors({ { QStringLiteral("ip"), true, SortDescriptor::Default } });
        QList<ManagedObject *> chosen;
        for (ManagedObject *object : list->arrangedObjects())
            if (names.contains(static_cast<Device *>(object)->name()))
                chosen << object;
        list->setSelectedObjects(chosen);
        Q_EMIT d->hostCommands()->hostMenu()->aboutToShow();
        return d->hostCommands();
    }

    void endApplication()
    {
        AppHarness::closeMainWindow();
        h.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads the application folders once: everything is in place before its first use.
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", m_share.path().toLocal8Bit());
        QVERIFY(writeFile(m_share.filePath(QStringLiteral("record.sh")),
            "printf '%s\\n' \"$2\" >> \"$(dirname \"$0\")/opened-$1\"\n"));
        writeApp("lookup", "hxmodel");
        writeApp("browser", "https");
        QVERIFY(writeFile(m_share.filePath(QStringLiteral("applications/mimeinfo.cache")),
            "[MIME Cache]\nx-scheme-handler/hxmodel=lookup.desktop;\nx-scheme-handler/https=browser.desktop;\n"));

        HXExternalDataResourceController::ModelIDInfoDictionary table;
        table.insert(QStringLiteral("Macmini9,1"),
            { { QStringLiteral("model"), QStringLiteral("Mac mini (M1, 2020)") },
                { ModelLookupCommands::linkEntryKey, QStringLiteral("hxmodel://model/Macmini9,1") } });
        table.insert(QStringLiteral("MacBookAir10,1"), { { QStringLiteral("model"), QStringLiteral("MacBook Air") } });
        table.insert(
            QStringLiteral("iMac21,1"), { { ModelLookupCommands::linkEntryKey, QStringLiteral("not a link") } });
        HXExternalDataResourceControllerTestAccess::setModelIDURLsDictionary(
            HXExternalDataResourceController::sharedInstance(), table);
    }
    void cleanupTestCase()
    {
        endApplication();
        qputenv("XDG_DATA_DIRS", m_savedDataDirs);
    }

    // Every case starts from the same store and changes no host: one start of the application
    // serves them all, with the settings, alerts, log and records set back before each.
    void init()
    {
        if (!h) {
            h = std::make_unique<AppHarness>();
            h->resetAccount();
            seed();
            QVERIFY(h->openMainWindow());
        }
        h->alerts.clear();
        h->answers.clear();
        h->log.clear();
        UserDefaults *defaults = h->delegate->defaults();
        defaults->setString(QStringLiteral("lookup.desktop"), ModelLookupCommands::applicationIDKey);
        defaults->setString(QStringLiteral("Lookup"), ModelLookupCommands::applicationNameKey);
        defaults->setString(kDownload, ModelLookupCommands::applicationWebPageKey);
        defaults->setString(kSearch, ModelLookupCommands::searchAddressKey);
        QFile::remove(m_share.filePath(QStringLiteral("opened-lookup")));
        QFile::remove(m_share.filePath(QStringLiteral("opened-browser")));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            endApplication();
    }

    // With a host that can be scanned the lookups need a model identifier; hosts that cannot
    // be scanned now keep them.
    void itemsFollowTheModelIdentifiers_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("scannable, with a model") << "Online" << QStringList { "printer", "air" } << true;
        QTest::newRow("scannable, without") << "Online" << QStringList { "printer" } << false;
        QTest::newRow("not scannable, without") << "Elsewhere" << QStringList { "router" } << true;
        QTest::newRow("nothing selected") << "Online" << QStringList {} << false;
    }
    void itemsFollowTheModelIdentifiers()
    {
        QFETCH(QString, scan);
        QFETCH(QStringList, hosts);
        HostCommands *commands = select(scan, hosts);
        for (int tag : { HostCommands::ModelLookupApplication, HostCommands::ModelLookupWebsite })
            QTEST(commands->itemWithTag(tag)->isEnabled(), "enabled");
        QCOMPARE(commands->itemWithTag(HostCommands::ModelLookupApplication)->objectName(),
            QStringLiteral("openInModelLookupApplication"));
    }

    // Installed: each host's link opens once; a model without a link adds nothing, a malformed
    // link is logged; no alert.
    void installedApplicationOpensTheLinks()
    {
        select(QStringLiteral("Online"), { "mini", "air", "imac", "printer" })
            ->itemWithTag(HostCommands::ModelLookupApplication)
            ->trigger();
        QCOMPARE(openedAfterMarker(QStringLiteral("lookup"), 1), QStringList { "hxmodel://model/Macmini9,1" });
        QCOMPARE(h->logged(QStringLiteral("WARNING: #3Jhr530=dM")), 1);
        QVERIFY(h->alerts.isEmpty());
    }

    // Not installed: one alert whatever the number of hosts; "Free Download" opens the page,
    // "Cancel" nothing.
    void missingApplicationOffersTheDownload_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("browser");
        QTest::newRow("Cancel") << 1 << QStringList {};
        QTest::newRow("Free Download") << 0 << QStringList { kDownload };
    }
    void missingApplicationOffersTheDownload()
    {
        QFETCH(int, answer);
        h->delegate->defaults()->setString(QStringLiteral("absent.desktop"), ModelLookupCommands::applicationIDKey);
        h->answers = { answer };
        select(QStringLiteral("Online"), { "mini", "air" })
            ->itemWithTag(HostCommands::ModelLookupApplication)
            ->trigger();
        QCOMPARE(h->alerts.size(), 1);
        const AlertRequest &alert = h->alerts.first();
        QCOMPARE(alert.style, AlertRequest::Informational);
        QCOMPARE(alert.message, QStringLiteral("Lookup is not installed on this computer."));
        QVERIFY(alert.informativeText.startsWith(QStringLiteral("Lookup is a free application")));
        QCOMPARE(alert.buttons, (QStringList { "Free Download", "Cancel" }));
        QFETCH(QStringList, browser);
        QCOMPARE(openedAfterMarker(QStringLiteral("browser"), browser.size()), browser);
        QVERIFY(opened(QStringLiteral("lookup")).isEmpty());
    }

    // The search address followed by each model identifier and ";"; one that makes no URL
    // is logged and nothing opens.
    void websiteSearch_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("browser");
        QTest::addColumn<int>("errors");
        QTest::newRow("two models, in host order") << "Online" << QStringList { "air", "printer", "mini" }
                                                   << QStringList { kSearch + "Macmini9,1;MacBookAir10,1;" } << 0;
        QTest::newRow("no model") << "Elsewhere" << QStringList { "router" } << QStringList { kSearch } << 0;
        QTest::newRow("model with a space") << "Elsewhere" << QStringList { "pro" } << QStringList {} << 1;
    }
    void websiteSearch()
    {
        QFETCH(QString, scan);
        QFETCH(QStringList, hosts);
        select(scan, hosts)->itemWithTag(HostCommands::ModelLookupWebsite)->trigger();
        QFETCH(QStringList, browser);
        QCOMPARE(openedAfterMarker(QStringLiteral("browser"), browser.size()), browser);
        QTEST(h->logged(QStringLiteral("ERROR: #e3ijnU§")), "errors");
    }

    // Without hosts the search only beeps (the menu disables its item then; the command
    // itself refuses too).
    void websiteSearchWithoutHostsBeeps()
    {
        HostCommands *commands = select(QStringLiteral("Online"), {});
        const int beeps = AlertSoundTestAccess::beepCount();
        HostCommandsTestAccess::modelLookup(commands)->searchModelLookupWebsite(commands->hosts());
        QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);
        QVERIFY(openedAfterMarker(QStringLiteral("browser"), 0).isEmpty());
    }
};

QTEST_MAIN(tst_ModelLookup)
#include "tst_ModelLookup.moc"
