#pragma once
// Thumbnails of clipboard images for rows and previews. An image the clipboard history stores
// gets a small copy made once by the worker (see ImageDerivative) and decoded from then on;
// any other image is decoded whole, scaled to the size asked for. Decoded thumbnails stay in a
// memory cache of 8 MiB for row sizes (up to 128 pixels) and 8 MiB for larger ones.
//
// `load` and `decode` read the disk and may wait for the worker: call them off the main thread.

#include "files/ui/thumbnail_cache.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace kv::image_thumbnail {

files::ThumbnailCache& cache();

// `worker`: the Inkgleaner program, given only for images the clipboard history stores.
// None when the image cannot be read or `cancelled` answered true meanwhile.
std::optional<QImage> load(const QString& source, const std::optional<QString>& worker, double size,
                           const std::function<bool()>& cancelled = {});

// Decodes `url` (the image or a copy of it) at `size` and caches it under `source`; a copy that
// does not decode is deleted and the image itself decoded instead.
std::optional<QImage> decode(const QString& url, const QString& source, double size);

} // namespace kv::image_thumbnail
