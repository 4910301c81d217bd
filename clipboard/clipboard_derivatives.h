#pragma once
// Small copies of the images the clipboard history stores, made once by the Inkgleaner worker so
// that rows and previews need not decode a full-size image each time. They lie in the hidden
// folder ".thumbnails" beside the images, named after the image's full file name, "-", the
// longer side (256 or 1080) and ".png", and go when their image goes.
//
// All work on these files (making, deleting, pruning) runs one job at a time on the derivative
// queue, so at most one worker process runs and a request for a copy being made waits for it.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QThreadPool;

namespace kv {

struct ImageDerivative {
    QString path;
    qint64 edge = 0;

    static constexpr qint64 kSmallEdge = 256;
    static constexpr qint64 kLargeEdge = 1080;
    static constexpr std::chrono::seconds kWorkerTimeout{10};

    // Up to 256 pixels the 256 copy, up to 1080 the 1080 one, none above.
    static std::optional<ImageDerivative> forImage(const QString& imagePath, qint64 edge);
    static std::array<ImageDerivative, 2> all(const QString& imagePath);

    // Later, on the derivative queue; errors are ignored.
    static void removeAll(const QString& imagePath);
    // Later, on the derivative queue: copies whose image is no longer in `imagesDir`. Names
    // without "-" are not ours and stay.
    static void removeOrphans(const QString& imagesDir);
    // The same, now, on the calling thread.
    static void removeOrphansNow(const QString& imagesDir);

    // Whether the copy exists, making it first when it does not: the worker runs only for an
    // image larger than the copy's side, at most `timeout`, and is ended when `cancelled`
    // answers true. Blocks the calling thread (never the main one) while the queue works.
    static bool makeThumbnail(const ImageDerivative& derivative, const QString& imagePath, const QString& worker,
                              std::chrono::milliseconds timeout, const std::function<bool()>& cancelled = {});
    // The blocking half, run on the derivative queue.
    static bool makeCopy(const ImageDerivative& derivative, const QString& imagePath, const QString& worker,
                         std::chrono::milliseconds timeout, const std::function<bool()>& cancelled);

    static QThreadPool& queue();
};

// The most of a stored image a decoder takes in ahead of its pixels (a PNG's text chunks, an
// SVG's text): what previews decode within, so telling the size costs no more than they do.
inline constexpr qint64 kStoredImageHeaderBytes = 32LL * 1024 * 1024;

// The stored width and height of an image file (before any orientation), read without
// blocking on anything that is not a regular file; none when it cannot be read, or when more
// than kStoredImageHeaderBytes come ahead of its pixels.
std::optional<QSize> imagePixelDimensions(const QString& path);

} // namespace kv
