#include "files/ui/thumbnail_cache.h"

#include "platform/fd_io.h"

#include "files/ui/file_preview_kind.h"

#include <QFile>
#include <QImageReader>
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
    // named like an image never holds the reader.
    QFile file;
    if (!openRegularFile(file, path))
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
    std::optional<QImage> image;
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
