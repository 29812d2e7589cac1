#include "HXLogTestAccess.h"
#include "SetupSkip.h"
#include "TestEnvironment.h"
#include "model/ImageResources.h"
#include "model/entities/ScanType.h"
#include "platform/HXLog.h"
#include "ui/widgets/ValueTransformers.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLocale>
#include <QTest>

class tst_ValueTransformers : public QObject
{
    Q_OBJECT

    TestEnvironment env;
    QStringList logged;

    static QRgb centrePixel(const QIcon &icon)
    {
        const QImage image = icon.pixmap(QSize(16, 16), 1.0).toImage();
        return image.isNull() ? 0 : image.pixel(8, 8);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        HXLogTestAccess::setObserver([this](const QString &line) { logged << line; });
    }
    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }
    void init() { logged.clear(); }

    void responseTime_data()
    {
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("expected"); // null: nil
        QTest::newRow("zero") << QVariant(0) << "n/a";
        QTest::newRow("negative") << QVariant(-1.0) << "n/a";
        QTest::newRow("tiny below float precision") << QVariant(1e-50) << "n/a";
        QTest::newRow("fraction rounds up") << QVariant(0.3) << "1 ms";
        QTest::newRow("12.4") << QVariant(12.4) << "13 ms";
        QTest::newRow("whole") << QVariant(qlonglong(20)) << "20 ms";
        QTest::newRow("grouping") << QVariant(1234.2) << "1,235 ms";
        QTest::newRow("float") << QVariant(2.5f) << "3 ms";
        QTest::newRow("text") << QVariant(QStringLiteral("12")) << QString();
        QTest::newRow("nil") << QVariant() << QString();
        QTest::newRow("infinite") << QVariant(qInf()) << QString();
    }
    void responseTime()
    {
        QFETCH(QVariant, input);
        QFETCH(QString, expected);
        const QVariant out = HXHostResponseTimeTransformer().transformedValue(input);
        QCOMPARE(out.isValid(), !expected.isNull());
        QCOMPARE(out.toString(), expected);
    }

    void boolToString_data()
    {
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1") << QVariant(1) << "Yes";
        QTest::newRow("0") << QVariant(0) << "No";
        QTest::newRow("true") << QVariant(true) << "Yes";
        QTest::newRow("false") << QVariant(false) << "No";
        QTest::newRow("0.5") << QVariant(0.5) << "Yes";
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << QString();
        QTest::newRow("nil") << QVariant() << QString();
    }
    void boolToString()
    {
        QFETCH(QVariant, input);
        QFETCH(QString, expected);
        const QVariant out = HXBoolToStringValueTransformer().transformedValue(input);
        QCOMPARE(out.isValid(), !expected.isNull());
        QCOMPARE(out.toString(), expected);
    }

    void scanCustomType_data()
    {
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("Custom") << QVariant::fromValue(ScanType::Custom) << QVariant(true);
        QTest::newRow("NetworkScan") << QVariant::fromValue(ScanType::NetworkScan) << QVariant(false);
        QTest::newRow("Folder") << QVariant::fromValue(ScanType::Folder) << QVariant(false);
        QTest::newRow("number 5") << QVariant(5) << QVariant();
        QTest::newRow("nil") << QVariant() << QVariant();
    }
    void scanCustomType()
    {
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        QCOMPARE(HXScanCustomTypeToBoolTransformer().transformedValue(input), expected);
    }

    void constantsAndTexts()
    {
        for (const QVariant &v : { QVariant(), QVariant(1), QVariant(QStringLiteral("x")), QVariant(true) })
            QCOMPARE(HXIsNotMultiple().transformedValue(v), QVariant(false));

        using D = HXEmptyIPOrDomainStringToDescriptionValueTransformer;
        QCOMPARE(D::description(QVariant()), QStringLiteral("Send via public IP or domain"));
        QCOMPARE(D::description(QStringLiteral("host.example.org")), QStringLiteral("Send via host.example.org"));
        QCOMPARE(D::description(QString(QStringLiteral(""))), QStringLiteral("Send via "));
        QCOMPARE(D::description(7), QStringLiteral("Send via public IP or domain"));
    }

    void attributedText()
    {
        NSStringToNSAttributedStringTransformer t;
        QVERIFY(t.allowsReverseTransformation());
        const QVariant there = t.transformedValue(QStringLiteral("abc"));
        QCOMPARE(there.value<HXAttributedText>().text, QStringLiteral("abc"));
        QCOMPARE(there.value<HXAttributedText>().font.pointSize(), 10);
        QCOMPARE(there.value<HXAttributedText>().font.styleHint(), QFont::TypeWriter);
        QCOMPARE(t.reverseTransformedValue(there), QVariant(QStringLiteral("abc")));
        QVERIFY(!t.transformedValue(QVariant()).isValid());
        QVERIFY(!t.reverseTransformedValue(QVariant()).isValid());
    }

    void statusImageAndColours()
    {
        using S = BoolToStatusImageTransformer;
        QVERIFY(S::boolValue(true) && S::boolValue(1) && S::boolValue(QStringLiteral("YES")));
        QVERIFY(!S::boolValue(false) && !S::boolValue(0) && !S::boolValue(QVariant()) && !S::boolValue(QStringLiteral("no")));
        QCOMPARE(S().transformedValue(QVariant()).metaType(), QMetaType::fromType<QIcon>());

        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
        palette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
        QCOMPARE(HXNilToColorValueTransformer::color(true, palette), QColor(Qt::gray));
        QCOMPARE(HXNilToColorValueTransformer::color(false, palette), QColor(Qt::black));
        QCOMPARE(HXNilToColorValueTransformer().transformedValue(QVariant()).value<QColor>(),
            QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }

    void registryFindsEveryClassByName()
    {
        const QStringList names { "BoolToStatusImageTransformer", "NSStringToNSAttributedStringTransformer",
            "HXNilToColorValueTransformer", "HXDeviceToImageValueTransformer",
            "HXEmptyIPOrDomainStringToDescriptionValueTransformer", "HXBoolToStringValueTransformer", "HXIsNotMultiple",
            "HXHostResponseTimeTransformer", "HXScanCustomTypeToBoolTransformer" };
        for (const QString &name : names)
            QVERIFY2(HXValueTransformer::valueTransformerForName(name), qPrintable(name));
        QVERIFY(!HXValueTransformer::valueTransformerForName(QStringLiteral("NSNegateBoolean")));
        QCOMPARE(HXValueTransformer::valueTransformerForName(QStringLiteral("HXHostResponseTimeTransformer"))
                     ->transformedValue(12.4)
                     .toString(),
            QStringLiteral("13 ms"));
    }

    void deviceImage_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QString>("expectedSource"); // "app", "custom" or "generic"
        QTest::addColumn<QString>("expectedLog");
        QTest::newRow("application image") << QVariant(QStringLiteral("hx-test-host")) << "app" << QString();
        QTest::newRow("custom icon") << QVariant(QStringLiteral("My Router")) << "custom" << QString();
        QTest::newRow("unknown name") << QVariant(QStringLiteral("no-such-image")) << "generic"
                                      << "WARNING: äd4uJNE§n - no-such-image";
        QTest::newRow("path outside the folder") << QVariant(QStringLiteral("../outside")) << "generic"
                                                 << "WARNING: äd4uJNE§n - ../outside";
        QTest::newRow("hidden file") << QVariant(QStringLiteral(".hidden")) << "generic"
                                     << "WARNING: äd4uJNE§n - .hidden";
        QTest::newRow("not a text") << QVariant(42) << "generic" << "WARNING: ädrgggE§n";
        QTest::newRow("nil") << QVariant() << "generic" << "WARNING: ädrgggE§n";
    }
    void deviceImage()
    {
        QFETCH(QVariant, key);
        QFETCH(QString, expectedSource);
        QFETCH(QString, expectedLog);
        if (!QImageWriter::supportedImageFormats().contains("tiff"))
            HX_SKIP_WITHOUT_SETUP("Qt's TIFF image plugin is not installed");

        const QString folder = env.appDataDir() + QStringLiteral("/Custom_Icons");
        QVERIFY(QDir().mkpath(folder));
        QImage blue(32, 32, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QVERIFY(QImageWriter(folder + QStringLiteral("/My Router.tiff"), "tiff").write(blue));
        QVERIFY(QImageWriter(env.appDataDir() + QStringLiteral("/outside.tiff"), "tiff").write(blue));
        QVERIFY(QImageWriter(folder + QStringLiteral("/.hidden.tiff"), "tiff").write(blue));

        int folderAsked = 0;
        DeviceImageTransformer t([&] {
            ++folderAsked;
            return folder;
        });
        const QIcon icon = t.image(key);
        const QIcon generic = DeviceImageTransformer::genericImage();
        QStringList expectedLines;
        if (!expectedLog.isEmpty())
            expectedLines << expectedLog;
        if (expectedSource == QLatin1String("generic") && generic.isNull())
            expectedLines << QStringLiteral("ERROR: ffffeTZU2§n");
        QCOMPARE(logged, expectedLines);

        if (expectedSource == QLatin1String("app")) {
            QCOMPARE(centrePixel(icon), qRgb(255, 0, 0));
            QCOMPARE(folderAsked, 0); // no file system look-up for an application image
        } else if (expectedSource == QLatin1String("custom")) {
            QCOMPARE(centrePixel(icon), qRgb(0, 0, 255));
        } else {
            QCOMPARE(icon.isNull(), generic.isNull());
            QCOMPARE(centrePixel(icon), centrePixel(generic));
            QVERIFY(icon.isNull() || centrePixel(icon) != qRgb(0, 0, 255));
        }
        // Through the QVariant interface: nil exactly when no image.
        logged.clear();
        QCOMPARE(t.transformedValue(key).isValid(), !icon.isNull());
    }
};

QTEST_MAIN(tst_ValueTransformers)
#include "tst_ValueTransformers.moc"
