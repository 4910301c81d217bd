/*
 * Looks a thumbnail up in the memory cache, or else decodes it from a small copy on disk or from
 * the image itself. `load` picks the file to read, and `decode` reads it and fills the cache. Both
 * key the cache by the image's own path, so an entry is found whichever file its pixels came from.
 */
#include "clipboard/ui/clipboard_thumbnail.h"

#include "clipboard/clipboard_derivatives.h"

#include <QFile>
#include <QThreadPool>

#include <cmath>

namespace kv::image_thumbnail {

files::ThumbnailCache& cache()
{
    static files::ThumbnailCache made(8 * 1024 * 1024, 8 * 1024 * 1024);
    return made;
}

std::optional<QImage> decode(const QString& url, const QString& source, double size)
{
    const auto key = files::ThumbnailCache::key(source, size);
    if (!key || size < 1)
        return std::nullopt;
    const int pixels = int(std::min(std::ceil(size), 16384.0));
    if (auto image = files::readScaledImage(url, pixels)) {
        cache().half(size).setObject(*key, *image);
        return image;
    }
    // Ends the recursion below: the second call passes the image as its own `url`, so it cannot
    // repeat and the image itself is never deleted.
    if (url == source)
        return std::nullopt;
    ImageDerivative::queue().start([url] { QFile::remove(url); });
    return decode(source, source, size);
}

std::optional<QImage> load(const QString& source, const std::optional<QString>& worker, double size,
                           const std::function<bool()>& cancelled)
{
    if (auto hit = cache().cached(source, size))
        return hit;
    QString url = source;
    if (worker && std::isfinite(size)) {
        const auto edge = qint64(std::ceil(size));
        if (const auto derivative = ImageDerivative::forImage(source, edge))
            if (ImageDerivative::makeThumbnail(*derivative, source, *worker, ImageDerivative::kWorkerTimeout, cancelled))
                url = derivative->path;
    }
    if (cancelled && cancelled())
        return std::nullopt;
    return decode(url, source, size);
}

} // namespace kv::image_thumbnail
