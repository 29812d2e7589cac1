#include "refdata/HXCustomIconImporter.h"

#include "model/Localization.h"
#include "platform/HXLog.h"
#include "refdata/HXCustomIconFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

namespace {

constexpr int JpegQuality = 80;
constexpr int MaximumNameAttempts = 1000;

} // namespace

const QList<int> &HXCustomIconImporter::iconSizes()
{
    static const QList<int> sizes { 512, 256, 128, 32, 16 };
    return sizes;
}

QStringList HXCustomIconImporter::acceptedFilePatterns()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return patterns;
}

HXCustomIconImporter::HXCustomIconImporter(const QString &customIconsFolder)
    : m_folder(customIconsFolder)
{
}

QImage HXCustomIconImporter::largestImage(const QString &path, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A drawing is rendered at the largest icon size rather than at its nominal size.
    if (const QByteArray format = reader.format(); format == "svg" || format == "svgz") {
        const QSize nominal = reader.size();
        if (nominal.isValid() && !nominal.isEmpty())
            reader.setScaledSize(nominal.scaled(iconSizes().first(), iconSizes().first(), Qt::KeepAspectRatio));
    }
    QImage largest;
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        const QImage image = reader.read();
        if (image.isNull()) {
            if (i == 0 && error)
                *error = reader.errorString();
            if (i == 0)
                return {};
            break;
        }
        if (image.width() > largest.width())
            largest = image;
    }
    if (largest.isNull() && error && error->isEmpty())
        *error = QStringLiteral("no image");
    return largest;
}

QImage HXCustomIconImporter::resizedIconImage(const QImage &source, int width, int height)
{
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return result;
    const QSize drawn = source.size().scaled(width, height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.drawImage(QPoint((width - drawn.width()) / 2, (height - drawn.height()) / 2), scaled);
    return result;
}

std::optional<QString> HXCustomIconImporter::importFile(const QString &path, QString *refusal) const
{
    const QFileInfo source(path);
    QString error;
    const QImage large = largestImage(path, &error);
    if (large.isNull()) {
        hxLog(QStringLiteral("WARNING: #3E3ffd - Could not create image from URL: ") + QUrl::fromLocalFile(path).toString());
        *refusal = hxFormat(hxLocalized("\"%@\" is not an image that can be read (%@)."), { source.fileName(), error });
        return std::nullopt;
    }

    // 512 and 256 from the largest picture, the small ones from the 256 image.
    QList<QImage> images;
    images << resizedIconImage(large, 512, 512);
    images << resizedIconImage(large, 256, 256);
    for (int side : { 128, 32, 16 })
        images << resizedIconImage(images.at(1), side, side);

    const qsizetype dot = source.fileName().lastIndexOf(QLatin1Char('.'));
    QString baseName = dot > 0 ? source.fileName().left(dot) : source.fileName();
    if (baseName.startsWith(QLatin1Char('.')))
        baseName.remove(0, 1); // no hidden files in the folder
    if (baseName.isEmpty())
        baseName = QStringLiteral("Icon");

    // Each taken name gets the next counter appended to what was tried before:
    // "Printer", "Printer 2", "Printer 2 3".
    for (int counter = 2; counter < MaximumNameAttempts + 2; ++counter) {
        const QString fileName = baseName + QStringLiteral(".tiff");
        bool exists = false;
        if (HXCustomIconFile::writeImages(m_folder + QLatin1Char('/') + fileName, images, JpegQuality, &error, &exists))
            return fileName;
        if (!exists)
            break;
        baseName += QLatin1Char(' ') + QString::number(counter);
    }
    hxLog(QStringLiteral("WARNING: Couldn't save custom icon."));
    *refusal = hxFormat(hxLocalized("\"%@\" could not be saved as a custom icon (%@)."), { source.fileName(), error });
    return std::nullopt;
}

HXCustomIconImporter::Result HXCustomIconImporter::importFiles(const QStringList &paths) const
{
    Result result;
    for (const QString &path : paths) {
        QString refusal;
        if (const std::optional<QString> written = importFile(path, &refusal))
            result.writtenFiles << *written;
        else
            result.refusals << refusal;
    }
    return result;
}
