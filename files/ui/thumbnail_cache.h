#pragma once
// The process-wide memory cache of file thumbnails, in two halves (row icons up to 128 points
// and larger previews, each bounded by the bytes of its images), and the loader that fills it.
// Images are read scaled to what is asked for, never enlarged, with their EXIF orientation,
// and refused when their declared size would need more memory than a preview may take; the
// first page of a PDF comes from the renderer the program installs. A thumbnail the desktop's
// file manager left in the freedesktop thumbnail cache (~/.cache/thumbnails) is read instead
// of the file when it is current and large enough. Nothing is written to disk.
//
// Threads: the cache may be used from any thread; `thumbnail` reads the disk and decodes, so it
// belongs off the main thread.

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv::files {

class ThumbnailCache {
public:
    class Cache {
    public:
        explicit Cache(qsizetype costLimit) : m_cache(costLimit) {}
        std::optional<QImage> object(const QString& key) const;
        void setObject(const QString& key, const QImage& image);
        qsizetype totalCost() const;
        qsizetype costLimit() const { return m_cache.maxCost(); }
        void clear();

    private:
        mutable QMutex m_mutex;
        mutable QCache<QString, QImage> m_cache;
    };

    ThumbnailCache(qsizetype rowsLimit, qsizetype previewsLimit) : rows(rowsLimit), previews(previewsLimit) {}

    static ThumbnailCache& shared();
    // The path, "#", and the side with its fraction dropped; none for a side that is not finite
    // or not within the range of a whole number.
    static std::optional<QString> key(const QString& path, double maxPixel);
    static qsizetype cost(const QImage& image) { return image.bytesPerLine() * image.height(); }

    Cache& half(double maxPixel) { return maxPixel <= 128 ? rows : previews; }
    std::optional<QImage> cached(const QString& path, double maxPixel);
    // A thumbnail that fits a square of `maxPixel` points at scale 2; none for a missing file or
    // one that cannot be read as an image (the caller shows the type's icon instead).
    std::optional<QImage> thumbnail(const QString& path, double maxPixel);

    // Draws up to `maxPages` pages of a PDF, each fitted to a square of `maxPixels`; empty when
    // it cannot. Installed by the program, so that the PDF library stays out of what the start
    // loads; none until then.
    using PdfRenderer = std::function<std::vector<QImage>(const QString& path, int maxPixels, int maxPages)>;
    static void setPdfRenderer(PdfRenderer renderer);
    static PdfRenderer pdfRenderer();

    Cache rows;
    Cache previews;
};

// Images whose decoded size would pass this many bytes are not read.
inline constexpr qint64 kThumbnailDecodeLimit = 256LL * 1024 * 1024;
// The most of a picture's file its decoder reads before the pixels: an SVG's text, a PNG's
// chunks ahead of its image data.
inline constexpr qint64 kThumbnailHeaderLimit = 32LL * 1024 * 1024;

// Reads an image file scaled to fit `maxPixels` (never enlarged), with its EXIF orientation;
// none for anything that is not a readable regular image file, or one that is too large.
std::optional<QImage> readScaledImage(const QString& path, int maxPixels);

// The freedesktop thumbnail cache's image of the file at `path` (modified at `modified`, in
// seconds since the epoch) that is at least `maxPixels` on its flavour's side, scaled to fit
// them; none when there is none, it is of another version or file, or it cannot be read.
std::optional<QImage> freedesktopThumbnail(const QString& path, qint64 modified, int maxPixels);

} // namespace kv::files
