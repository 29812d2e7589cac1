// The host image catalogue of HXExternalDataResourceController and the device-to-image
// transformer it resolves keys with.

#include "FakeClock.h"
#include "HXExternalDataResourceControllerTestAccess.h"
#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "refdata/HXCustomIconFile.h"
#include "refdata/HXDeviceToImageValueTransformer.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using Controller = HXExternalDataResourceController;

namespace {

void touch(const QString &path, const QByteArray &bytes = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList keys(const std::optional<HXHostImageList> &images)
{
    QStringList out;
    for (const auto &image : images.value_or(HXHostImageList()))
        out << image->key();
    return out;
}

void writeIcon(const QString &path)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(HXCustomIconFile::writeImages(path, { image }, 80));
}

} // namespace

class tst_HostImageCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        QVERIFY(QDir().mkpath(m_env.appDataDir()));
    }
    void init()
    {
        m_log.clear();
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
        UserDefaultsTestAccess::resetStandard();
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Tester"));
        QDir(m_env.appDataDir() + QStringLiteral("/Custom_Icons")).removeRecursively();
    }
    void cleanup() { HXLogTestAccess::setObserver(nullptr); }

    void systemFolderFilters_data()
    {
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("without mobile devices") << false
                                                << QStringList { "GenericFileServerIcon", "com.apple.iPhone",
                                                       "com.apple.imac", "public.generic-pc" };
        // Mobile names sorted in; a name in both folders is listed twice.
        QTest::newRow("with mobile devices")
            << true
            << QStringList { "GenericFileServerIcon", "com.apple.iPhone", "com.apple.imac", "com.apple.ipad",
                   "com.apple.iphone", "public.generic-pc", "public.generic-pc" };
    }
    void systemFolderFilters()
    {
        QFETCH(bool, mobile);
        QFETCH(QStringList, expected);
        QTemporaryDir system, devices;
        for (const char *name : { "com.apple.imac.svg", "com.apple.iphone.svg", "GenericFileServerIcon.svg",
                 "public.generic-pc.svg", "com.apple.iPhone.svg", "com.apple.notes.txt", "AlertIcon.svg" })
            touch(system.filePath(QLatin1String(name)));
        for (const char *name : { "com.apple.iphone.svg", "com.apple.ipad.svg", "public.generic-pc.svg", "Other.svg" })
            touch(devices.filePath(QLatin1String(name)));
        UserDefaults::standard()->setBool(mobile, QStringLiteral("ShowMobileDeviceIcons"));
        Controller controller(Controller::defaultResourceDirectory());
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(
            &controller, system.path(), devices.path());
        QCOMPARE(keys(controller.systemHostImagesArray()), expected);
        QCOMPARE(controller.systemHostImagesArray()->first()->type(), HXHostImageType::System);
        QVERIFY(m_log.isEmpty());
    }

    void missingSystemFolders_data()
    {
        QTest::addColumn<bool>("systemExists");
        QTest::addColumn<QString>("line");
        QTest::newRow("system") << false << "ERROR: #nud92; Couldn't find System Images.";
        QTest::newRow("mobile") << true << "ERROR: #93fju; Couldn't find mobile System Images.";
    }
    void missingSystemFolders()
    {
        QFETCH(bool, systemExists);
        QFETCH(QString, line);
        QTemporaryDir system;
        touch(system.filePath(QStringLiteral("com.apple.imac.svg")));
        Controller controller(Controller::defaultResourceDirectory());
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(&controller,
            systemExists ? system.path() : system.filePath(QStringLiteral("gone")),
            system.filePath(QStringLiteral("gone")));
        QCOMPARE(controller.systemHostImagesArray(), std::nullopt);
        QCOMPARE(controller.systemHostImagesArray(), std::nullopt); // kept: no second log line
        QCOMPARE(m_log, QStringList { line });
    }

    void seasonalEntry_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("shown");
        QTest::newRow("27 April") << QDate(2026, 4, 27) << false;
        QTest::newRow("28 April") << QDate(2026, 4, 28) << true;
        QTest::newRow("29 April") << QDate(2027, 4, 29) << true;
        QTest::newRow("30 April") << QDate(2026, 4, 30) << false;
        QTest::newRow("24 December") << QDate(2026, 12, 24) << false;
        QTest::newRow("28 December") << QDate(2026, 12, 28) << false;
    }
    void seasonalEntry()
    {
        QFETCH(QDate, today);
        QFETCH(bool, shown);
        QCOMPARE(Controller::showsSeasonalImages(today), shown);
        FakeClock clock(QDateTime(today, QTime(12, 0)));
        Controller controller(Controller::defaultResourceDirectory());
        const QStringList names = keys(controller.blackAndWhiteHostImagesArray());
        QCOMPARE(names.contains(QStringLiteral("Santa")), shown);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        QVERIFY(m_log.isEmpty());
    }

    void noSeasonalEntryToRemove()
    {
        QTemporaryDir resources;
        touch(resources.filePath(QStringLiteral("Images.plist")),
            "<plist><array><dict><key>name</key><string>b</string><key>keywords</key><array/></dict>"
            "<dict><key>name</key><string>B</string><key>keywords</key><array/></dict>"
            "<dict><key>name</key><string>a</string><key>keywords</key><array/></dict></array></plist>");
        FakeClock clock(QDateTime(QDate(2026, 12, 24), QTime(12, 0)));
        Controller controller(resources.path());
        QCOMPARE(keys(controller.blackAndWhiteHostImagesArray()), (QStringList { "B", "a", "b" }));
        QCOMPARE(m_log.filter(QStringLiteral("#24gr873u")), QStringList { "WARNING: #24gr873u" });

        // Undecodable: an empty list, no seasonal warning.
        QTemporaryDir broken;
        touch(broken.filePath(QStringLiteral("Images.plist")), "<plist><dict/></plist>");
        m_log.clear();
        Controller second(broken.path());
        QVERIFY(second.blackAndWhiteHostImagesArray()->isEmpty());
        QCOMPARE(m_log.filter(QStringLiteral("#28UEF")).size(), 1);
        QVERIFY(m_log.filter(QStringLiteral("#24gr873u")).isEmpty());
    }

    void extraImagesComeFromTheirList()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const QStringList extra = keys(controller.extraHostImagesArray());
        QVERIFY(extra.contains(QStringLiteral("com.apple.iphone")));
        QVERIFY(extra.contains(QStringLiteral("com.apple.airport-express")));
        QCOMPARE(controller.extraHostImagesArray()->first()->type(), HXHostImageType::Extra);

        QTemporaryDir empty;
        Controller none(empty.path());
        QCOMPARE(none.extraHostImagesArray(), std::nullopt);
        QVERIFY(m_log.contains(QStringLiteral("WARNING: #me7h873h")));
    }

    // Readable TIFF files only; a damaged one is left out with a log line. The list is kept
    // until discarded.
    void customImagesOfTheFolder()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const QString folder = controller.applicationCustomIconsDirectory().toLocalFile();
        QVERIFY(QFileInfo(folder).isDir());
        writeIcon(folder + QStringLiteral("/Printer.tiff"));
        touch(folder + QStringLiteral("/notes.txt"), "notes");
        touch(folder + QStringLiteral("/Broken.tiff"), "II*\0garbage");
        QCOMPARE(keys(controller.customHostImagesArray()), QStringList { "Printer" });
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.first().startsWith(QStringLiteral("WARNING: Skipped custom icon \"Broken.tiff\": ")),
            qPrintable(m_log.first()));

        writeIcon(folder + QStringLiteral("/Camera.tiff"));
        QCOMPARE(keys(controller.customHostImagesArray()), QStringList { "Printer" });
        controller.discardCustomHostImagesArray();
        QCOMPARE(keys(controller.customHostImagesArray()), (QStringList { "Camera", "Printer" }));
        QCOMPARE(controller.customHostImagesArray()->first()->type(), HXHostImageType::Custom);
        QCOMPARE(HXExternalDataResourceControllerTestAccess::allHostImages(&controller).last()->key(),
            QStringLiteral("Printer"));
        QCOMPARE(HXExternalDataResourceControllerTestAccess::allHostImages(&controller).first()->type(),
            HXHostImageType::BlackWhite);

        // A folder that cannot be listed: nothing, tried again on the next read.
        QVERIFY(QDir(folder).removeRecursively());
        controller.discardCustomHostImagesArray();
        QCOMPARE(controller.customHostImagesArray(), std::nullopt);
        QVERIFY(m_log.contains(QStringLiteral("ERROR: #c3z8z; Couldn't find Custom Images.")));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(controller.customHostImagesArray(), HXHostImageList());
    }

    // Application image, system folder, mobile folder, custom folder, else the generic
    // computer with a warning.
    void transformerLooksInOrder()
    {
        QTemporaryDir system, devices;
        touch(system.filePath(QStringLiteral("public.generic-pc.svg")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>");
        touch(devices.filePath(QStringLiteral("com.apple.phone.svg")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>");
        Controller controller(Controller::defaultResourceDirectory());
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(
            &controller, system.path(), devices.path());
        writeIcon(controller.applicationCustomIconsDirectory().toLocalFile() + QStringLiteral("/Mine.tiff"));
        const HXDeviceToImageValueTransformer transformer(&controller);

        QVERIFY(!transformer.transformedValue(QStringLiteral("Generic TV")).isNull());
        QCOMPARE(transformer.transformedValue(QStringLiteral("com.apple.phone")).availableSizes(), QList<QSize>());
        QCOMPARE(transformer.transformedValue(QStringLiteral("Mine")).availableSizes(), QList<QSize> { QSize(32, 32) });
        QVERIFY(m_log.isEmpty());

        const QIcon generic = transformer.transformedValue(QStringLiteral("Unknown"));
        QVERIFY(!generic.isNull());
        QCOMPARE(m_log, QStringList { "WARNING: äd4uJNE§n - Unknown" });
        m_log.clear();
        QVERIFY(!transformer.transformedValue(42).isNull());
        QCOMPARE(m_log, QStringList { "WARNING: ädrgggE§n" });

        // A key that would leave the folders is not looked up there.
        touch(m_env.appDataDir() + QStringLiteral("/Outside.tiff"));
        m_log.clear();
        transformer.transformedValue(QStringLiteral("../Outside"));
        QCOMPARE(m_log, QStringList { "WARNING: äd4uJNE§n - ../Outside" });

        // No generic image either.
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(&controller, QString(), QString());
        m_log.clear();
        QVERIFY(transformer.transformedValue(QStringLiteral("Unknown")).isNull());
        QCOMPARE(m_log, (QStringList { "WARNING: äd4uJNE§n - Unknown", "ERROR: ffffeTZU2§n" }));
    }

    void cachedImagesAreKept()
    {
        Controller controller(Controller::defaultResourceDirectory());
        const QString path = controller.applicationCustomIconsDirectory().toLocalFile() + QStringLiteral("/Kept.tiff");
        writeIcon(path);
        const QIcon first = controller.cachedHostImage(QStringLiteral("Kept"));
        QVERIFY(QFile::remove(path)); // the transformer would not find it again
        QCOMPARE(controller.cachedHostImage(QStringLiteral("Kept")).cacheKey(), first.cacheKey());
        QVERIFY(m_log.isEmpty());

        // Nothing found and no generic image: nothing kept, asked again every time.
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(&controller, QString(), QString());
        QVERIFY(controller.cachedHostImage(QStringLiteral("Nowhere")).isNull());
        QVERIFY(controller.cachedHostImage(QStringLiteral("Nowhere")).isNull());
        QCOMPARE(m_log.filter(QStringLiteral("ffffeTZU2")).size(), 2);
    }

private:
    TestEnvironment m_env;
    QStringList m_log;
};

QTEST_MAIN(tst_HostImageCatalogue)
#include "tst_HostImageCatalogue.moc"
