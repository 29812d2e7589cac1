#include "refdata/HXCustomIconFile.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <tiffio.h>
#include <unistd.h>

namespace {

// libtiff reports through process-wide handlers; the last message of this thread is kept
// for the caller's error text instead of being printed.
thread_local QString t_lastTiffMessage;

void tiffMessage(const char *module, const char *format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    t_lastTiffMessage = module ? QString::fromUtf8(module) + QStringLiteral(": ") + QString::fromUtf8(buffer)
                               : QString::fromUtf8(buffer);
}

void tiffWarning(const char *, const char *, va_list) { }

void installTiffHandlers()
{
    static const bool done = [] {
        TIFFSetErrorHandler(tiffMessage);
        TIFFSetWarningHandler(tiffWarning);
        return true;
    }();
    Q_UNUSED(done);
}

struct TiffCloser
{
    void operator()(TIFF *tiff) const
    {
        if (tiff)
            TIFFClose(tiff);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString tiffFailure(const QString &what)
{
    return t_lastTiffMessage.isEmpty() ? what : what + QStringLiteral(" (") + t_lastTiffMessage + QLatin1Char(')');
}

TiffHandle openForReading(const QString &path, QString *error)
{
    installTiffHandlers();
    t_lastTiffMessage.clear();
    TiffHandle tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tiff)
        fail(error, tiffFailure(QStringLiteral("not a readable TIFF file")));
    return tiff;
}

// Images are checked against this before anything is allocated for them.
constexpr uint32_t MaximumSide = 4096;

// Decodes the image at a TIFF's current directory.
QImage decodeCurrent(TIFF *tiff, QString *error)
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || width > MaximumSide || height > MaximumSide) {
        fail(error, QStringLiteral("an image has no usable size"));
        return {};
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        fail(error, QString::fromUtf8(message));
        return {};
    }
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull()) {
        fail(error, QStringLiteral("out of memory"));
        return {};
    }
    // libtiff gives ABGR words (R in the low byte); top row first.
    QList<uint32_t> raster(qsizetype(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        fail(error, tiffFailure(QStringLiteral("an image cannot be decoded")));
        return {};
    }
    for (uint32_t y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        const uint32_t *source = raster.constData() + qsizetype(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = source[x];
            line[x] = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool writeOne(TIFF *tiff, const QImage &source, int jpegQuality, QString *error)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const auto width = uint32_t(image.width());
    const auto height = uint32_t(image.height());
    const uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, jpegQuality);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::min<uint32_t>(height, 64));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0f);
    for (uint32_t y = 0; y < height; ++y) {
        // libtiff does not write through the buffer, but takes it as non-const.
        auto *line = const_cast<uchar *>(image.constScanLine(int(y)));
        if (TIFFWriteScanline(tiff, line, y, 0) < 0)
            return fail(error, tiffFailure(QStringLiteral("an image cannot be written")));
    }
    if (!TIFFWriteDirectory(tiff))
        return fail(error, tiffFailure(QStringLiteral("an image cannot be written")));
    return true;
}

// The icon engine over one file: the sizes are known from the start, each image is decoded
// once, when it is first needed.
class TiffIconEngine : public QIconEngine
{
public:
    TiffIconEngine(const QString &path, const QList<QSize> &sizes)
        : m_path(path)
        , m_sizes(sizes)
    {
    }

    QIconEngine *clone() const override { return new TiffIconEngine(*this); }
    QString key() const override { return QStringLiteral("HXCustomIconFile"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int index = bestIndex(size);
        if (index < 0)
            return {};
        return m_sizes.at(index).scaled(size, Qt::KeepAspectRatio).boundedTo(m_sizes.at(index).expandedTo(size));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        const QSize pixels = size * scale;
        const QImage source = decoded(bestIndex(pixels));
        if (source.isNull() || pixels.isEmpty())
            return {};
        QImage scaled = source.size() == pixels
            ? source
            : source.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(std::move(scaled));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
        if (pixmap.isNull())
            return;
        const QSize drawn = pixmap.deviceIndependentSize().toSize();
        const QRect target(rect.x() + (rect.width() - drawn.width()) / 2,
            rect.y() + (rect.height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter->drawPixmap(target, pixmap);
    }

private:
    // The smallest image at least as wide as `size`, else the widest.
    int bestIndex(const QSize &size) const
    {
        int best = -1;
        int widest = -1;
        for (int i = 0; i < m_sizes.size(); ++i) {
            const QSize s = m_sizes.at(i);
            if (widest < 0 || s.width() > m_sizes.at(widest).width())
                widest = i;
            if (s.width() >= size.width() && (best < 0 || s.width() < m_sizes.at(best).width()))
                best = i;
        }
        return best >= 0 ? best : widest;
    }

    QImage decoded(int index)
    {
        if (index < 0)
            return {};
        if (const auto it = m_images.constFind(index); it != m_images.cend())
            return *it;
        const QImage image = HXCustomIconFile::readImage(m_path, index);
        m_images.insert(index, image); // a failure is kept as a null image: not read again
        return image;
    }

    QString m_path;
    QList<QSize> m_sizes;
    QHash<int, QImage> m_images;
};

} // namespace

namespace HXCustomIconFile {

std::optional<QList<QSize>> imageSizes(const QString &path, QString *error)
{
    const TiffHandle tiff = openForReading(path, error);
    if (!tiff)
        return std::nullopt;
    QList<QSize> sizes;
    do {
        uint32_t width = 0, height = 0;
        if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)
            || width == 0 || height == 0 || width > MaximumSide || height > MaximumSide) {
            fail(error, QStringLiteral("an image has no usable size"));
            return std::nullopt;
        }
        sizes.append(QSize(int(width), int(height)));
    } while (sizes.size() < 64 && TIFFReadDirectory(tiff.get()));
    return sizes;
}

QImage readImage(const QString &path, int index, QString *error)
{
    const TiffHandle tiff = openForReading(path, error);
    if (!tiff)
        return {};
    if (index < 0 || !TIFFSetDirectory(tiff.get(), tdir_t(index))) {
        fail(error, QStringLiteral("the file has no image %1").arg(index));
        return {};
    }
    return decodeCurrent(tiff.get(), error);
}

bool writeImages(const QString &path, const QList<QImage> &images, int jpegQuality, QString *error, bool *exists)
{
    installTiffHandlers();
    t_lastTiffMessage.clear();
    if (exists)
        *exists = false;
    if (images.isEmpty())
        return fail(error, QStringLiteral("no images"));
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL: a file of that name, made meanwhile by anyone, is never overwritten.
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST && exists)
            *exists = true;
        return fail(error, errno == EEXIST ? QStringLiteral("exists") : qt_error_string(errno));
    }
    TIFF *tiff = TIFFFdOpen(fd, encoded.constData(), "w");
    if (!tiff) {
        ::close(fd);
        ::unlink(encoded.constData());
        return fail(error, tiffFailure(QStringLiteral("cannot start the file")));
    }
    bool ok = true;
    for (const QImage &image : images) {
        if (image.isNull()) {
            ok = fail(error, QStringLiteral("a null image"));
            break;
        }
        if (!writeOne(tiff, image, jpegQuality, error)) {
            ok = false;
            break;
        }
    }
    TIFFClose(tiff); // closes fd as well
    if (!ok)
        ::unlink(encoded.constData());
    return ok;
}

QIcon icon(const QString &path, QString *error)
{
    const std::optional<QList<QSize>> sizes = imageSizes(path, error);
    if (!sizes)
        return {};
    return QIcon(new TiffIconEngine(path, *sizes));
}

} // namespace HXCustomIconFile
