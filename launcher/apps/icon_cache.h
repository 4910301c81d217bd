#pragma once
// Ready-to-draw icons for launcher rows: every icon is redrawn into one 48-point square at
// twice the pixel density and kept in caches limited by their bitmaps' total size. Lookups are
// synchronous and never load; loads decode off the main thread and answer on it.

#include "launcher/apps/icon_style.h"
#include "launcher/apps/icon_theme.h"
#include "launcher/entry_icon.h"

#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace kv {

class IconCache {
public:
    static constexpr int kPoints = 48;
    static constexpr int kScale = 2;
    static constexpr int kPixels = kPoints * kScale;
    static constexpr qint64 kMainCostLimit = 32 * 1024 * 1024;
    static constexpr qint64 kRowCostLimit = 8 * 1024 * 1024;
    // The cost of an image that could not be redrawn and is kept as it came.
    static constexpr qint64 kUndrawnCost = 9216;
    // The largest icon file decoded, and the most of it read before its pixels (an SVG's text):
    // themes' icons are a few kilobytes, the most detailed a few hundred.
    static constexpr qint64 kMaxIconFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxIconHeaderBytes = 8 * 1024 * 1024;

    // Draws a named symbol into a rectangle in one colour; false when the name is unknown.
    // The program passes the palette kit's symbol table; without one tiles stay bare.
    using SymbolDrawer = std::function<bool(QPainter&, const QString& name, const QRectF& rect, const QColor& color)>;

    explicit IconCache(std::shared_ptr<const IconThemeResolver> resolver, SymbolDrawer drawSymbol = {});
    // Waits, within a bound, for the loads and preparations running; those that start later
    // find the cache gone and do nothing, and one still running past the bound ends on what it
    // shares with the cache, which goes with it.
    ~IconCache();
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    QString cacheKey(const EntryIcon& icon, const QUrl& fileURL) const;
    std::optional<QImage> lookup(const EntryIcon& icon, const QUrl& fileURL) const;
    // Loads a file icon (an application's desktop file names its Icon; another file shows its
    // own image when it is one) off the main thread; `done` runs on `context`'s thread with the
    // image, or a null image when there is none.
    void loadFileIcon(const EntryIcon& icon, const QUrl& fileURL, QObject* context, std::function<void(QImage)> done);
    // The synchronous load behind loadFileIcon, for worker threads.
    QImage loadFileIconNow(const EntryIcon& icon, const QUrl& fileURL);
    // Whether an earlier load or preparation found that this desktop file names no icon the
    // themes have, so that its row keeps the placeholder without asking again. Never touches
    // the disk; any thread.
    bool isKnownWithoutIcon(const EntryIcon& icon, const QUrl& fileURL) const;
    // Off the main thread: checks the theme folders for changes, then reads the Icon name of
    // each desktop file not read yet and looks it up in the themes, decoding nothing, so that
    // the first show of a row knows at once whether it has an icon and what file that is. `done`
    // runs on `context`'s thread.
    void prepareFileIcons(std::vector<std::pair<EntryIcon, QUrl>> files, QObject* context, std::function<void()> done = {});

    // Draws `image` into `rect` of a transparent kPixels square; the bitmap and its cost.
    static std::pair<QImage, qint64> makeImage(const QImage& image, const QRectF& rect);
    // The share of the square that the image's visible pixels span, or none when it is empty.
    static std::optional<double> visibleExtent(const QImage& image);
    // The decoded file at `path`, at `pixels` for vector images.
    static QImage decodeIconFile(const QString& path, int pixels);

    // The symbol tile of a name, drawn and stored on a miss: a faint rounded square with the
    // symbol in grey, dark or light with the appearance. Never fails: an unknown name gives
    // the bare tile. Any thread.
    QImage cachedImage(const QString& symbolName);
    // An image file scaled so that its visible content spans `extent` of the square; an
    // unreadable file gives the question-mark tile (not stored under the artwork's key).
    QImage loadArtworkNow(const QString& path, double extent);
    void loadArtwork(const QString& path, double extent, QObject* context, std::function<void(QImage)> done);

    // File icons scaled down to one row size (ceil(points × scale) pixels, the standard square
    // when that is 96 or more), one size per file key: another size replaces the entry.
    std::optional<QImage> lookupRow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale) const;
    // Nothing when no file exists at the URL's path.
    std::optional<QImage> loadRowImageNow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale);
    void loadRowImage(const EntryIcon& icon, const QUrl& fileURL, double points, double scale, QObject* context,
                      std::function<void(std::optional<QImage>)> done);

    // The icon of a media type ("text/plain", "image/png"), or of a generic file when the
    // type is unknown or its theme has no icon for it.
    QImage loadTypeImageNow(const QString& type);
    void loadTypeImage(const QString& type, QObject* context, std::function<void(QImage)> done);

    // A file's icon scaled so that its visible content fills 83 % of the square, for lists of
    // files; kept until purgeFitted. A load that ends after a purge returns its image without
    // storing it.
    std::optional<QImage> cachedFittedImage(const QString& path) const;
    void loadFittedImage(const QString& path, QObject* context, std::function<void(std::optional<QImage>)> done);
    std::optional<QImage> loadFittedImageNow(const QString& path);
    // The same for a path given as the file system names it, byte for byte: a name that is not
    // UTF-8 has no text that reaches it.
    std::optional<QImage> cachedFittedImage(const QByteArray& path) const;
    void loadFittedImage(const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)> done);
    std::optional<QImage> loadFittedImageNow(const QByteArray& path);
    void purgeFitted();

    // The application's appearance; a change forgets every image. Main thread.
    void setDarkAppearance(bool dark);
    bool isDarkAppearance() const;

    // Forgets every image (the theme or the appearance changed); the style's generation rises.
    void invalidate();
    // For while no list shows: keeps the most recently used images up to these totals (the
    // next show's first rows and tiles are still there) and lets the rest go.
    void trim(qint64 mainBytes, qint64 rowBytes);
    qint64 totalCost() const;
    // Another icon theme: later loads use it, and every image is forgotten.
    void setResolver(std::shared_ptr<const IconThemeResolver> resolver);
    std::shared_ptr<const IconThemeResolver> resolver() const;
    std::int64_t generation() const;
    // What every view drawing these icons follows: it rises whenever they are forgotten.
    IconStyleSignal& style() { return m_style; }
    const IconStyleSignal& style() const { return m_style; }

private:
    // What the loads use, shared with the jobs that run them (see the source).
    class Store;
    std::shared_ptr<Store> m_store;
    IconStyleSignal m_style;
};

} // namespace kv
