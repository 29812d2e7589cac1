#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// Makes custom host icons from image files: each readable file becomes "<name>.tiff" in the
// custom icons folder, holding the picture at 512, 256, 128, 32 and 16 pixels, JPEG-compressed
// at quality 80. A name that is taken gets " 2", " 3", ... appended; an existing file is never
// replaced.
class HXCustomIconImporter
{
public:
    struct Result
    {
        QStringList writtenFiles; // file names, in the order of the sources
        QStringList refusals;     // one readable sentence per source that was not imported
    };

    // The sizes of the written images, largest first.
    static const QList<int> &iconSizes();
    // File-name patterns of every image format Qt can read here ("*.png", ...).
    static QStringList acceptedFilePatterns();

    explicit HXCustomIconImporter(const QString &customIconsFolder);

    Result importFiles(const QStringList &paths) const;

    // `source` scaled to fit width x height, keeping its aspect ratio, centred on a
    // transparent square.
    static QImage resizedIconImage(const QImage &source, int width, int height);
    // The widest image of a file (the first of several equally wide ones), or a null image.
    static QImage largestImage(const QString &path, QString *error = nullptr);

private:
    std::optional<QString> importFile(const QString &path, QString *refusal) const;

    QString m_folder;
};
