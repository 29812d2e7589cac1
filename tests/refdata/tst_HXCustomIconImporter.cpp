#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "platform/HXLog.h"
#include "refdata/HXCustomIconFile.h"
#include "refdata/HXCustomIconImporter.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <tiffio.h>

namespace {

struct TiffPage
{
    QSize size;
    int compression = 0;
    int samples = 0;
};

// The pages of a TIFF file as libtiff reads them.
QList<TiffPage> tiffPages(const QString &path)
{
    QList<TiffPage> pages;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        uint16_t compression = 0, samples = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        pages << TiffPage { QSize(int(w), int(h)), compression, samples };
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

QString writeSource(const QTemporaryDir &dir, const QString &name, QSize size = QSize(300, 300))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(0x3d, 0x8b, 0xd9));
    painter.setPen(Qt::NoPen);
    painter.drawRect(image.rect());
    painter.end();
    const QString path = dir.filePath(name);
    if (!image.save(path))
        return {};
    return path;
}

} // namespace

class tst_HXCustomIconImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        QVERIFY(m_sources.isValid());
        QVERIFY(QDir().mkpath(m_env.appDataDir()));
    }
    void init()
    {
        m_log.clear();
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
        m_folder = m_env.appDataDir() + QStringLiteral("/Custom_Icons");
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
    }
    void cleanup() { HXLogTestAccess::setObserver(nullptr); }

    // Five JPEG-compressed RGBA images, largest first, read back by libtiff itself.
    void writesFiveSizes()
    {
        const QString source = writeSource(m_sources, QStringLiteral("Printer.png"));
        const auto result = HXCustomIconImporter(m_folder).importFiles({ source });
        QVERIFY2(result.refusals.isEmpty(), qPrintable(result.refusals.join(u'\n')));
        QCOMPARE(result.writtenFiles, QStringList { "Printer.tiff" });
        QVERIFY(result.refusals.isEmpty());
        const QList<TiffPage> pages = tiffPages(m_folder + QStringLiteral("/Printer.tiff"));
        QCOMPARE(pages.size(), 5);
        const QList<int> sides { 512, 256, 128, 32, 16 };
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(pages.at(i).size, QSize(sides.at(i), sides.at(i)));
            QCOMPARE(pages.at(i).compression, COMPRESSION_JPEG);
            QCOMPARE(pages.at(i).samples, 4);
        }
        // The pixels survive the round trip (within JPEG's loss).
        const QImage small = HXCustomIconFile::readImage(m_folder + QStringLiteral("/Printer.tiff"), 3);
        QCOMPARE(small.size(), QSize(32, 32));
        const QColor centre = small.pixelColor(16, 16);
        QVERIFY2(qAbs(centre.red() - 0x3d) < 12 && qAbs(centre.blue() - 0xd9) < 12 && centre.alpha() > 240,
            qPrintable(centre.name(QColor::HexArgb)));
    }

    // A taken name gets a counter appended to what was tried before; nothing is replaced.
    void takenNamesGetCounters()
    {
        const QString source = writeSource(m_sources, QStringLiteral("Printer.png"));
        const HXCustomIconImporter importer(m_folder);
        QStringList written;
        for (int i = 0; i < 4; ++i)
            written << importer.importFiles({ source }).writtenFiles;
        QCOMPARE(written, (QStringList { "Printer.tiff", "Printer 2.tiff", "Printer 2 3.tiff", "Printer 2 3 4.tiff" }));

        bool exists = false;
        QString error;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QByteArray before = [&] {
            QFile f(m_folder + QStringLiteral("/Printer.tiff"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!HXCustomIconFile::writeImages(m_folder + QStringLiteral("/Printer.tiff"), { image }, 80, &error, &exists));
        QVERIFY(exists);
        QFile after(m_folder + QStringLiteral("/Printer.tiff"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // Unreadable sources are skipped, logged and explained; the others are imported.
    void unreadableSourcesAreRefused()
    {
        const QString first = writeSource(m_sources, QStringLiteral("one.png"));
        const QString damaged = m_sources.filePath(QStringLiteral("damaged.png"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\nbroken");
        file.close();
        const QString third = writeSource(m_sources, QStringLiteral("my.logo.png"));
        const auto result = HXCustomIconImporter(m_folder).importFiles({ first, damaged, third });
        QCOMPARE(result.writtenFiles, (QStringList { "one.tiff", "my.logo.tiff" }));
        QCOMPARE(result.refusals.size(), 1);
        QVERIFY2(result.refusals.first().startsWith(QStringLiteral("\"damaged.png\" is not an image")),
            qPrintable(result.refusals.first()));
        QCOMPARE(m_log, QStringList { QStringLiteral("WARNING: #3E3ffd - Could not create image from URL: ")
                            + QUrl::fromLocalFile(damaged).toString() });

        HXExternalDataResourceController controller(HXExternalDataResourceController::defaultResourceDirectory());
        const auto custom = controller.customHostImagesArray();
        QVERIFY(custom);
        QCOMPARE(custom->size(), 2);
        QCOMPARE(custom->first()->fileName(), QStringLiteral("my.logo"));
        QCOMPARE(custom->first()->name(), QStringLiteral("mylogo"));
        QVERIFY(!custom->first()->image().isNull());
    }

    // A wide picture keeps its proportions, centred on a transparent square.
    void widePicturesAreLetterboxed()
    {
        const QString source = writeSource(m_sources, QStringLiteral("wide.png"), QSize(300, 150));
        QCOMPARE(HXCustomIconImporter(m_folder).importFiles({ source }).writtenFiles, QStringList { "wide.tiff" });
        const QImage large = HXCustomIconFile::readImage(m_folder + QStringLiteral("/wide.tiff"), 0);
        QCOMPARE(large.size(), QSize(512, 512));
        QVERIFY(qAlpha(large.pixel(256, 100)) < 16);  // above the picture
        QVERIFY(qAlpha(large.pixel(256, 256)) > 240); // the picture
        QVERIFY(qAlpha(large.pixel(256, 420)) < 16);  // below it
        QVERIFY(qAlpha(large.pixel(5, 256)) > 240);   // full width
    }

    // Several images in one file: the widest, the first of equally wide ones, is used.
    void largestImageOfAFile()
    {
        const QString path = m_sources.filePath(QStringLiteral("sizes.tiff"));
        QImage small(16, 16, QImage::Format_ARGB32), wide(64, 32, QImage::Format_ARGB32),
            alsoWide(64, 64, QImage::Format_ARGB32);
        small.fill(Qt::red);
        wide.fill(Qt::green);
        alsoWide.fill(Qt::blue);
        QVERIFY(HXCustomIconFile::writeImages(path, { small, wide, alsoWide }, 90));
        const QImage picked = HXCustomIconImporter::largestImage(path);
        QCOMPARE(picked.size(), QSize(64, 32));

        // A drawing is rendered at the largest icon size, not blown up from its own size.
        const QString drawing = m_sources.filePath(QStringLiteral("drawing.svg"));
        QFile svg(drawing);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"8\"><rect width=\"16\" height=\"8\"/></svg>");
        svg.close();
        QCOMPARE(HXCustomIconImporter::largestImage(drawing).size(), QSize(512, 256));
    }

private:
    TestEnvironment m_env;
    QTemporaryDir m_sources;
    QString m_folder;
    QStringList m_log;
};

QTEST_MAIN(tst_HXCustomIconImporter)
#include "tst_HXCustomIconImporter.moc"
