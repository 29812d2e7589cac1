// The small utilities around host images: the image-name transformer, list helpers and
// resizing.

#include "model/ImageResize.h"
#include "model/ListUtilities.h"
#include "refdata/HXImageNameValueTransformer.h"

#include <QGuiApplication>
#include <QTest>

class tst_ImageUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imageNameTransformer_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("prefix") << QVariant(QStringLiteral("MCiMac")) << QVariant(QStringLiteral("iMac"));
        QTest::newRow("only MC") << QVariant(QStringLiteral("MCMC")) << QVariant(QStringLiteral(""));
        QTest::newRow("case-sensitive") << QVariant(QStringLiteral("Mac mc")) << QVariant(QStringLiteral("Mac mc"));
        QTest::newRow("number") << QVariant(42) << QVariant(42);
        QTest::newRow("none") << QVariant() << QVariant();
    }
    void imageNameTransformer()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        QCOMPARE(HXImageNameValueTransformer::transformedValue(value), expected);
    }

    void listHelpers()
    {
        QVERIFY(allElementsEqual({ "a", "a", "a" }));
        QVERIFY(!allElementsEqual({ "a", "b", "a" }));
        QVERIFY(allElementsEqual({}));
        QVERIFY(allElementsEqual({ "x" }));
        QCOMPARE(uniqued({ "local.", "x.", "local." }), (QStringList { "local.", "x." }));
        QCOMPARE(uniqued({}), QStringList());
    }

    // Resizing stretches the whole picture over the requested size.
    void resizedStretchesToTheSize()
    {
        QImage source(32, 16, QImage::Format_ARGB32);
        source.fill(Qt::red);
        const QImage resized = hxResizedImage(source, 17, 17);
        QCOMPARE(resized.size(), QSize(17, 17));
        for (const QPoint corner : { QPoint(0, 0), QPoint(16, 0), QPoint(0, 16), QPoint(16, 16) })
            QCOMPARE(resized.pixelColor(corner), QColor(Qt::red));

        const QImage fromIcon = hxResizedImage(QIcon(QPixmap::fromImage(source)), 17, 17);
        QCOMPARE(fromIcon.size(), QSize(17, 17));
        QCOMPARE(fromIcon.pixelColor(8, 0), QColor(Qt::red));
        QCOMPARE(fromIcon.pixelColor(8, 16), QColor(Qt::red));
    }
};

QTEST_MAIN(tst_ImageUtilities)
#include "tst_ImageUtilities.moc"
