#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

// The TIFF files of the custom host icons, read and written with libtiff: one image per
// directory, largest first, RGBA, JPEG-compressed. libtiff's own messages go to no console;
// a failure is reported through `error`. Safe to use from any thread, one file per call.
namespace HXCustomIconFile {

// The sizes of the images of a TIFF file, in file order; none (with `error`) when the file
// is not a readable TIFF.
std::optional<QList<QSize>> imageSizes(const QString &path, QString *error = nullptr);

// Image `index` of a TIFF file, as ARGB32 premultiplied; a null image (with `error`) when it
// cannot be read.
QImage readImage(const QString &path, int index, QString *error = nullptr);

// Writes `images` as the directories of a new TIFF file with JPEG compression at the given
// quality (0-100). The file must not exist yet: an existing file is never replaced (error
// "exists", `*exists` set). A failed write leaves no file behind.
bool writeImages(const QString &path, const QList<QImage> &images, int jpegQuality, QString *error = nullptr,
    bool *exists = nullptr);

// An icon over a TIFF file that reads the file's directory when made and decodes each image
// only when a size is first drawn; null when the file is not a readable TIFF.
QIcon icon(const QString &path, QString *error = nullptr);

} // namespace HXCustomIconFile
