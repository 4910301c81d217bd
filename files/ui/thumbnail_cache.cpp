#include "files/ui/thumbnail_cache.h"

#include "core/image_file_bounds.h"
#include "platform/fd_io.h"

#include "files/ui/file_preview_kind.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QUrl>
#include <QMutexLocker>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {

namespace {

QMutex& rendererMutex()
{
    static QMutex mutex;
    return mutex;
}

ThumbnailCache::PdfRenderer& installedRenderer()
{
    static ThumbnailCache::PdfRenderer renderer;
    return renderer;
}

} // namespace

std::optional<QImage> ThumbnailCache::Cache::object(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    if (const QImage* image = m_cache.object(key))
        return *image;
    return std::nullopt;
}

void ThumbnailCache::Cache::setObject(const QString& key, const QImage& image)
{
    QMutexLocker lock(&m_mutex);
    m_cache.insert(key, new QImage(image), std::max<qsizetype>(1, ThumbnailCache::cost(image)));
}

qsizetype ThumbnailCache::Cache::totalCost() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.totalCost();
}

void ThumbnailCache::Cache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

ThumbnailCache& ThumbnailCache::shared()
{
    static ThumbnailCache cache(8 * 1024 * 1024, 32 * 1024 * 1024);
    return cache;
}

std::optional<QString> ThumbnailCache::key(const QString& path, double maxPixel)
{
    if (!std::isfinite(maxPixel))
        return std::nullopt;
    const double whole = std::trunc(maxPixel);
    if (whole < double(std::numeric_limits<qint64>::min()) || whole >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return path + u'#' + QString::number(static_cast<qint64>(whole));
}

std::optional<QImage> ThumbnailCache::cached(const QString& path, double maxPixel)
{
    const auto k = key(path, maxPixel);
    return k ? half(maxPixel).object(*k) : std::nullopt;
}

void ThumbnailCache::setPdfRenderer(PdfRenderer renderer)
{
    QMutexLocker lock(&rendererMutex());
    installedRenderer() = std::move(renderer);
}

ThumbnailCache::PdfRenderer ThumbnailCache::pdfRenderer()
{
    QMutexLocker lock(&rendererMutex());
    return installedRenderer();
}

std::optional<QImage> readScaledImage(const QString& path, int maxPixels)
{
    if (maxPixels <= 0)
        return std::nullopt;
    // Opened without blocking and read only when it is a regular file: a FIFO or a device
    // named like an image never holds the reader. What the decoder takes in before the pixels
    // (a PNG's text, an SVG's whole text) is bounded too: the size checks below come after it.
    QFile file;
    if (!openImageFileForDecoding(file, path, std::numeric_limits<qint64>::max(), kThumbnailHeaderLimit))
        return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const bool transposed = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = transposed ? size.transposed() : size;
    QSize target = upright;
    if (upright.width() > maxPixels || upright.height() > maxPixels)
        target = upright.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio);
    target = target.expandedTo(QSize(1, 1));
    // Formats that cannot decode scaled decode whole first: refuse what would not fit.
    const bool scales = reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize decoded = scales ? target : size;
    if (qint64(decoded.width()) * decoded.height() * 4 > kThumbnailDecodeLimit)
        return std::nullopt;
    if (qint64(size.width()) * size.height() * 4 > kThumbnailDecodeLimit * 16)
        return std::nullopt; // a declared size no real picture has
    reader.setScaledSize(transposed ? target.transposed() : target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

// The text chunks before a PNG's image data. Qt's reader folds each "key: value"
// at its first colon, which would cut the thumbnail cache's "Thumb::URI" to "Thumb".
QHash<QByteArray, QByteArray> pngTextChunks(const QString& path)
{
    QHash<QByteArray, QByteArray> text;
    QFile file;
    if (!openRegularFile(file, path) || file.size() > 8 * 1024 * 1024)
        return text;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return text;
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            break;
        const quint32 length = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16)
                               | (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND" || length > 64 * 1024)
            break;
        const QByteArray data = file.read(length);
        if (data.size() != qsizetype(length) || file.read(4).size() != 4) // the chunk's checksum
            break;
        const qsizetype split = data.indexOf('\0');
        if (split <= 0)
            continue;
        if (type == "tEXt") {
            text.insert(data.left(split), data.mid(split + 1));
        } else if (type == "zTXt" && data.size() > split + 2 && data.at(split + 1) == 0) {
            // Deflated; qUncompress wants the size first, and takes a generous one as a bound.
            const QByteArray inflated = qUncompress(QByteArray("\0\1\0\0", 4) + data.mid(split + 2));
            if (!inflated.isEmpty())
                text.insert(data.left(split), inflated);
        } else if (type == "iTXt" && data.size() > split + 2 && data.at(split + 1) == 0) {
            // Uncompressed international text: the language and the translated key come first.
            const qsizetype language = data.indexOf('\0', split + 3);
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated > 0)
                text.insert(data.left(split), data.mid(translated + 1));
        }
    }
    return text;
}

} // namespace

std::optional<QImage> freedesktopThumbnail(const QString& path, qint64 modified, int maxPixels)
{
    if (maxPixels <= 0)
        return std::nullopt;
    QString root = qEnvironmentVariable("XDG_CACHE_HOME");
    if (root.isEmpty())
        root = qEnvironmentVariable("HOME") + QStringLiteral("/.cache");
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    struct Flavour {
        const char* folder;
        int side;
    };
    // The smallest that is not enlarged to fill the square; a smaller one would look blurred.
    static constexpr Flavour kFlavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    for (const Flavour& flavour : kFlavours) {
        if (flavour.side < maxPixels)
            continue;
        const QString file = root + QStringLiteral("/thumbnails/") + QLatin1String(flavour.folder) + u'/' + name;
        const auto text = pngTextChunks(file);
        // A thumbnail is for the file as it was: one of an older version, or of another file
        // whose name hashed alike, is passed over.
        bool ok = false;
        const qint64 stamp = text.value("Thumb::MTime").toLongLong(&ok);
        if (!ok || stamp != modified || text.value("Thumb::URI") != uri)
            continue;
        if (auto image = readScaledImage(file, maxPixels))
            return image;
    }
    return std::nullopt;
}

std::optional<QImage> ThumbnailCache::thumbnail(const QString& path, double maxPixel)
{
    const auto k = key(path, maxPixel);
    if (!k)
        return std::nullopt;
    Cache& cache = half(maxPixel);
    if (auto hit = cache.object(*k))
        return hit;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const int pixels = static_cast<int>(std::min(2.0 * maxPixel, 16384.0));
    // What the desktop's file manager already drew costs one small read.
    std::optional<QImage> image = S_ISREG(info.st_mode) ? freedesktopThumbnail(path, info.st_mtime, pixels) : std::nullopt;
    if (image) {
        cache.setObject(*k, *image);
        return image;
    }
    switch (classifyFile(path, S_ISDIR(info.st_mode))) {
    case FileKind::folder: break;
    case FileKind::pdf: {
        const PdfRenderer renderer = pdfRenderer();
        if (renderer && S_ISREG(info.st_mode)) {
            auto pages = renderer(path, pixels, 1);
            if (!pages.empty() && !pages.front().isNull())
                image = std::move(pages.front());
        }
        break;
    }
    default:
        // Pictures are known by their first bytes as well as by their names.
        image = readScaledImage(path, pixels);
        break;
    }
    if (!image)
        return std::nullopt;
    cache.setObject(*k, *image);
    return image;
}

} // namespace kv::files
