#include "HXExternalDataResourceControllerTestAccess.h"
#include "TestEnvironment.h"
#include "refdata/HXCustomIconFile.h"
#include "refdata/HXExternalDataResourceController.h"
#include "refdata/HXHostImage.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>

using Type = HXHostImageType;

class tst_HXHostImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_env.isValid()); }

    void typeFromRawValue_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("type"); // -1: none
        QTest::newRow("0") << 0 << int(Type::BlackWhite);
        QTest::newRow("1") << 1 << int(Type::System);
        QTest::newRow("2") << 2 << int(Type::Extra);
        QTest::newRow("3") << 3 << int(Type::Custom);
        QTest::newRow("4") << 4 << -1;
        QTest::newRow("-1") << -1 << -1;
    }
    void typeFromRawValue()
    {
        QFETCH(int, raw);
        QFETCH(int, type);
        const std::optional<Type> made = hostImageTypeFromRawValue(raw);
        QCOMPARE(made ? int(*made) : -1, type);
        if (made)
            QVERIFY(!hostImageTypeTitle(*made).isEmpty());
    }

    void fileNameDropsTheLastExtension_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("icns") << "com.apple.imac.icns"
                              << "com.apple.imac";
        QTest::newRow("counter") << "Printer 2.tiff"
                                 << "Printer 2";
        QTest::newRow("dots are extensions") << "com.apple.imac"
                                             << "com.apple";
        QTest::newRow("no extension") << "Router"
                                      << "Router";
        QTest::newRow("only the last") << "a.tiff.b.tiff"
                                       << "a.tiff.b";
        QTest::newRow("doubled extension") << "photo.tiff.tiff"
                                           << "photo.tiff";
        QTest::newRow("trailing dot") << "name."
                                      << "name.";
    }
    void fileNameDropsTheLastExtension()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QCOMPARE(HXHostImage::withFileName(given, Type::Custom)->fileName(), stored);
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        const int system = int(Type::System);
        QTest::newRow("air") << "com.apple.macbookair" << system << "MacBook air";
        QTest::newRow("unibody") << "com.apple.imac-unibody-27-no-optical" << system << "iMac  Unibody 27nooptical";
        QTest::newRow("generic pc") << "public.generic-pc" << system << "Generic PC ";
        QTest::newRow("g4") << "com.apple.powermac-g4" << system << "PowerMac G4 ";
        QTest::newRow("imac") << "com.apple.imac" << system << "iMac ";
        QTest::newRow("pro before book") << "com.apple.macbookpro-15-retina-display" << system
                                         << "MacBook Pro 15 Retinadisplay";
        QTest::newRow("capitals spaced") << "AlertCautionIcon" << system << "Alert Caution Icon";
        QTest::newRow("capital after i") << "GenericiPhoneIcon" << system << "GenericiPhone Icon";
        QTest::newRow("extra keeps text") << "com.apple.powermac-g4" << int(Type::Extra) << "powermacg4";
        QTest::newRow("custom") << "My.Icon" << int(Type::Custom) << "MyIcon";
        QTest::newRow("custom with dots") << "my.logo" << int(Type::Custom) << "mylogo";
    }
    void displayNames()
    {
        QFETCH(QString, fileName);
        QFETCH(int, type);
        QFETCH(QString, name);
        // The file name as it is stored (the setter would drop an extension).
        QCOMPARE(HXHostImage::displayNameForFileName(fileName, Type(type)), name);
    }

    void namesAreDerivedOnce()
    {
        const auto image = HXHostImage::withFileName(QStringLiteral("com.apple.imac.svg"), Type::System);
        QCOMPARE(image->name(), QStringLiteral("iMac "));
        image->setFileName(QStringLiteral("Printer.tiff"));
        QCOMPARE(image->fileName(), QStringLiteral("Printer"));
        QCOMPARE(image->name(), QStringLiteral("iMac "));

        // An empty system name is no name.
        QCOMPARE(HXHostImage::withFileName(QStringLiteral("com.apple..svg"), Type::System)->name(), std::nullopt);

        const auto entry = HXHostImage::withEntry({ QStringLiteral("Generic TV"), { QStringLiteral("tv") } });
        QCOMPARE(entry->fileName(), QStringLiteral("Generic TV"));
        QCOMPARE(entry->name(), QStringLiteral("Generic TV"));
        QCOMPARE(entry->type(), Type::BlackWhite);
        QVERIFY(!entry->image().isNull());
    }

    // The description tells whether the image loads; a missing file is looked for again.
    void descriptionOfACustomImage()
    {
        HXExternalDataResourceController controller(HXExternalDataResourceController::defaultResourceDirectory());
        HXExternalDataResourceControllerTestAccess::setSystemIconDirectories(
            &controller, QString(), QString()); // no generic fallback image
        QVERIFY(QDir().mkpath(m_env.appDataDir()));
        const QString folder = controller.applicationCustomIconsDirectory().toLocalFile();
        const auto image = HXHostImage::withFileName(QStringLiteral("Printer.tiff"), Type::Custom, &controller);
        QCOMPARE(image->description(), QStringLiteral("name: Optional(\"Printer\"); fileName: Optional(\"Printer\"); hasImage: false"));
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(HXCustomIconFile::writeImages(folder + QStringLiteral("/Printer.tiff"), { red }, 80));
        QVERIFY(image->description().endsWith(QStringLiteral("; hasImage: true")));
    }

private:
    TestEnvironment m_env;
};

QTEST_MAIN(tst_HXHostImage)
#include "tst_HXHostImage.moc"
