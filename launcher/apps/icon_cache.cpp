#include "launcher/apps/icon_cache.h"

#include "launcher/apps/icon_style.h"

#include "core/image_file_bounds.h"
#include "launcher/apps/desktop_entry.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/async.h"
#include "platform/fd_io.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <mutex>
#include <utility>

namespace kv {

// Everything the loads touch. The jobs on the pool and the preparing walk's thread share it with
// the cache, so one that outlives the cache (an icon on a file system that stopped answering,
// which the quit does not wait for past its bound) ends on this and frees it, never on
// memory already freed.
class IconCache::Store : public std::enable_shared_from_this<Store> {
public:
    Store(std::shared_ptr<const IconThemeResolver> resolver, SymbolDrawer drawSymbol)
        : m_resolver(std::move(resolver)), m_drawSymbol(std::move(drawSymbol))
    {
    }

    // Later jobs find the store closed and do nothing; waits for those running until `bound`.
    void close(QDeadlineTimer deadline);

    QString cacheKey(const EntryIcon& icon, const QUrl& fileURL) const;
    std::optional<QImage> lookup(const EntryIcon& icon, const QUrl& fileURL) const;
    void loadFileIcon(const EntryIcon& icon, const QUrl& fileURL, QObject* context, std::function<void(QImage)> done);
    QImage loadFileIconNow(const EntryIcon& icon, const QUrl& fileURL);
    bool isKnownWithoutIcon(const EntryIcon& icon, const QUrl& fileURL) const;
    void prepareFileIcons(std::vector<std::pair<EntryIcon, QUrl>> files, QObject* context, std::function<void()> done);
    QImage cachedImage(const QString& symbolName);
    QImage loadArtworkNow(const QString& path, double extent);
    void loadArtwork(const QString& path, double extent, QObject* context, std::function<void(QImage)> done);
    std::optional<QImage> lookupRow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale) const;
    std::optional<QImage> loadRowImageNow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale);
    void loadRowImage(const EntryIcon& icon, const QUrl& fileURL, double points, double scale, QObject* context,
                      std::function<void(std::optional<QImage>)> done);
    QImage loadTypeImageNow(const QString& type);
    void loadTypeImage(const QString& type, QObject* context, std::function<void(QImage)> done);
    std::optional<QImage> cachedFittedImage(const QByteArray& path) const;
    void loadFittedImage(const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)> done);
    std::optional<QImage> loadFittedImageNow(const QByteArray& path);
    void purgeFitted();
    // Whether the appearance changed; the caller then forgets every image.
    bool setDarkAppearance(bool dark);
    bool isDarkAppearance() const;
    void invalidate();
    void trim(qint64 mainBytes, qint64 rowBytes);
    qint64 totalCost() const;
    void setResolver(std::shared_ptr<const IconThemeResolver> resolver);
    std::shared_ptr<const IconThemeResolver> resolver() const;
    std::int64_t generation() const;

private:
    // Whether the cache is still there, and how many jobs are using the store now.
    struct JobGate {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        std::atomic<bool> open{true};
    };
    // `work` wrapped to run only while the cache is there, holding the store meanwhile; once the
    // cache is gone the wrapper gives an empty value.
    template <class Work>
    auto gated(Work work)
    {
        return [self = shared_from_this(), work = std::move(work)]() mutable -> decltype(work()) {
            {
                std::lock_guard lock(self->m_gate.mutex);
                if (!self->m_gate.open)
                    return {};
                ++self->m_gate.running;
            }
            struct Leave {
                JobGate& gate;
                ~Leave()
                {
                    std::lock_guard lock(gate.mutex);
                    if (--gate.running == 0)
                        gate.idle.notify_all();
                }
            } leave{self->m_gate};
            return work();
        };
    }
    bool closing() const { return !m_gate.open; }
    JobGate m_gate;
    std::shared_ptr<const IconThemeResolver> m_resolver;
    SymbolDrawer m_drawSymbol;
    bool m_dark = false;
    mutable std::mutex m_mutex;
    std::int64_t m_generation = 0;
    QCache<QString, QImage> m_main{int(kMainCostLimit)};
    struct RowImage {
        double points = 0, scale = 0;
        QImage image;
    };
    QCache<QString, RowImage> m_rows{int(kRowCostLimit)};
    QImage fileIcon(const QString& path);
    // The same for a path that is not UTF-8, which no text names: read by its bytes.
    QImage fileIconOfBytes(const QByteArray& path);
    // The Icon name a desktop file gave (empty: none, or not a desktop entry), under its stamp
    // and path: it changes with the file, not with the theme.
    static QString nameKey(const EntryIcon& icon, const QUrl& fileURL);
    std::optional<QString> desktopIconName(const EntryIcon& icon, const QUrl& fileURL);
    std::optional<QString> resolveIconName(const QString& name) const;
    // Desktop files that name the same icon show one bitmap, kept under the icon file's key, so
    // that a row painted for the first time finds the icon another row decoded. Empty while the
    // desktop file's Icon name or its theme lookup is not known yet; from memory only.
    QString sharedRowKey(const EntryIcon& icon, const QUrl& fileURL) const;
    QHash<QString, QString> m_iconNames;
    // The fitted images have their own lock and generation: a purge must not wait for, nor
    // be undone by, a load that is storing.
    mutable std::mutex m_fittedMutex;
    std::int64_t m_fittedGeneration = 0;
    QCache<QString, QImage> m_fitted{int(kRowCostLimit)};
};

IconCache::IconCache(std::shared_ptr<const IconThemeResolver> resolver, SymbolDrawer drawSymbol)
    : m_store(std::make_shared<Store>(std::move(resolver), std::move(drawSymbol)))
{
}

IconCache::~IconCache()
{
    // The program may quit while a preparation walks thousands of desktop files (it stops at the
    // next file) or while a load reads from a file system that no longer answers (it may never
    // return): the wait is bounded as the quit's other waits are, and shares their span; a job
    // still running afterwards keeps the store until it ends.
    m_store->close(quitWaitDeadline(std::chrono::seconds(2)));
}

void IconCache::Store::close(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_gate.mutex);
    m_gate.open = false;
    m_gate.idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_gate.running == 0; });
}

std::int64_t IconCache::Store::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

QString IconCache::Store::cacheKey(const EntryIcon& icon, const QUrl& fileURL) const
{
    QString key = QString::number(generation()) + u':';
    switch (icon.kind) {
    case EntryIcon::Case::file:
        return key + QStringLiteral("file:") + QString::number(icon.stamp) + u':' + fileURL.toLocalFile();
    case EntryIcon::Case::symbol:
    case EntryIcon::Case::tile:
        return key + (isDarkAppearance() ? QStringLiteral("symbol:dark:") : QStringLiteral("symbol:light:")) + icon.name;
    case EntryIcon::Case::artwork:
        return key + QStringLiteral("artwork:") + QString::number(icon.extent, 'g', 17) + u':' + icon.name;
    case EntryIcon::Case::contentType:
        return key + QStringLiteral("type:") + icon.name;
    }
    return key;
}

std::optional<QImage> IconCache::Store::lookup(const EntryIcon& icon, const QUrl& fileURL) const
{
    const QString key = cacheKey(icon, fileURL);
    std::lock_guard lock(m_mutex);
    if (const QImage* image = m_main.object(key))
        return *image;
    return std::nullopt;
}

std::pair<QImage, qint64> IconCache::makeImage(const QImage& image, const QRectF& rect)
{
    if (image.isNull())
        return {image, kUndrawnCost};
    QImage canvas(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    painter.end();
    return {canvas, qint64(canvas.bytesPerLine()) * canvas.height()};
}

std::optional<double> IconCache::visibleExtent(const QImage& source)
{
    // Measured on the standard square, so the share is of the square whatever the source size.
    QImage image(kPixels, kPixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, kPixels, kPixels), source);
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            // Faint edge pixels of anti-aliasing or shadows do not count.
            if (qAlpha(line[x]) > 15) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return std::nullopt;
    const double span = std::max(right - left + 1, bottom - top + 1);
    return span / std::max(image.width(), image.height());
}

namespace {

Q_LOGGING_CATEGORY(lcIconFiles, "com.kestrova.icons")

// Once per file: the rows ask for a refused icon each time they are drawn.
void warnOfRefusedIconFile(const QString& path)
{
    static std::mutex mutex;
    static QSet<QString> told;
    {
        const std::lock_guard lock(mutex);
        if (told.size() > 1000 || told.contains(path))
            return;
        told.insert(path);
    }
    qCWarning(lcIconFiles).noquote() << "the icon file" << path
                                     << "is not shown: it is larger than an icon can be, or its text (an SVG's, inflated for SVGZ) is";
}

} // namespace

QImage IconCache::decodeIconFile(const QString& path, int pixels)
{
    // A pipe would hold the decoder until someone writes to it, a device may never end; a theme's
    // or an application's icon file of many megabytes (or one that inflates to them) is no icon.
    QFile file(path); // the name's suffix is the readers' first guess of the format
    if (!openRegularFile(file, path))
        return {};
    if (file.size() > kMaxIconFileBytes || !imageHeaderFits(file, kMaxIconHeaderBytes)) {
        warnOfRefusedIconFile(path);
        return {};
    }
    const auto read = [&](QImageReader& reader) -> QImage {
        // Icons are small; refuse anything that claims to be huge.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > 4096 || size.height() > 4096))
            return {};
        if (path.endsWith(QLatin1String(".svg")) || path.endsWith(QLatin1String(".svgz")))
            reader.setScaledSize(QSize(pixels, pixels));
        return reader.read();
    };
    // Before its own decoder Qt asks every image plugin whether it reads the format, which loads
    // all of them and their libraries on the first icon (3 ms of a worker, most of a theme's
    // icons being PNG). A file named for a built-in format goes straight to that decoder; one
    // whose contents are not what its name says still gets the probing reader.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"png" || suffix == u"xpm") {
        QImageReader reader(&file, suffix.toLatin1());
        reader.setAutoDetectImageFormat(false);
        if (QImage image = read(reader); !image.isNull())
            return image;
        if (!file.seek(0))
            return {};
    }
    QImageReader reader(&file);
    return read(reader);
}

QImage IconCache::Store::loadFileIconNow(const EntryIcon& icon, const QUrl& fileURL)
{
    const QString key = cacheKey(icon, fileURL);
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* image = m_main.object(key))
            return *image;
    }
    const QString path = fileURL.toLocalFile();
    QString iconFile;
    if (path.endsWith(QLatin1String(".desktop"))) {
        if (const auto name = desktopIconName(icon, fileURL))
            iconFile = resolveIconName(*name).value_or(QString());
    } else {
        iconFile = path;
    }
    if (iconFile.isEmpty())
        return {};
    const QImage decoded = decodeIconFile(iconFile, kPixels);
    if (decoded.isNull())
        return {};
    const auto [image, cost] = makeImage(decoded, QRectF(0, 0, kPixels, kPixels));
    std::lock_guard lock(m_mutex);
    // A load that started before an invalidation must not bring back an old image.
    if (key.startsWith(QString::number(m_generation) + u':'))
        m_main.insert(key, new QImage(image), int(std::min<qint64>(cost, kMainCostLimit)));
    return image;
}

QString IconCache::Store::nameKey(const EntryIcon& icon, const QUrl& fileURL)
{
    return QString::number(icon.stamp) + u':' + fileURL.toLocalFile();
}

std::optional<QString> IconCache::Store::desktopIconName(const EntryIcon& icon, const QUrl& fileURL)
{
    const QString key = nameKey(icon, fileURL);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_iconNames.constFind(key); it != m_iconNames.constEnd())
            return *it;
    }
    QString name;
    QFile file(fileURL.toLocalFile());
    if (!file.exists())
        return std::nullopt; // nothing is remembered of a file that is not there
    if (const auto text = readDesktopFile(file.fileName()))
        if (const auto entry = DesktopEntry::parse(*text))
            name = entry->string(QStringLiteral("Icon")).value_or(QString()).trimmed();
    std::lock_guard lock(m_mutex);
    m_iconNames.insert(key, name);
    return name;
}

std::optional<QString> IconCache::Store::resolveIconName(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    const auto themes = resolver();
    if (auto file = themes->lookup(name, kPoints, kScale))
        return file;
    return themes->lookup(name, kPixels, 1);
}

bool IconCache::Store::isKnownWithoutIcon(const EntryIcon& icon, const QUrl& fileURL) const
{
    if (icon.kind != EntryIcon::Case::file || !fileURL.toLocalFile().endsWith(QLatin1String(".desktop")))
        return false;
    QString name;
    std::shared_ptr<const IconThemeResolver> themes;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_iconNames.constFind(nameKey(icon, fileURL));
        if (it == m_iconNames.constEnd())
            return false;
        name = *it;
        themes = m_resolver;
    }
    if (name.isEmpty())
        return true;
    const auto atScale = themes->remembered(name, kPoints, kScale);
    const auto atPixels = themes->remembered(name, kPixels, 1);
    return atScale && !*atScale && atPixels && !*atPixels;
}

void IconCache::Store::prepareFileIcons(std::vector<std::pair<EntryIcon, QUrl>> files, QObject* context, std::function<void()> done)
{
    // A walk over thousands of desktop files and theme folders takes seconds on a loaded
    // machine. On the shared pool two of them hold every thread a two-core machine has, and Qt's
    // painter waits on that pool to fill a large window, so the palette stopped drawing, and a
    // quit asked meanwhile waited, until a walk ended: it has a thread of its own.
    runOnOwnThread(context,
                   gated([this, files = std::move(files)] {
                       resolver()->revalidate();
                       QSet<QString> listed;
                       for (const auto& [icon, url] : files)
                           if (icon.kind == EntryIcon::Case::file && url.toLocalFile().endsWith(QLatin1String(".desktop"))) {
                               if (closing())
                                   return false;
                               listed.insert(nameKey(icon, url));
                               if (const auto name = desktopIconName(icon, url))
                                   (void)resolveIconName(*name);
                           }
                       // Files changed or gone leave their old names behind: only the listed stay.
                       std::lock_guard lock(m_mutex);
                       m_iconNames.removeIf([&listed](const auto& item) { return !listed.contains(item.key()); });
                       return true;
                   }),
                   [done = std::move(done)](bool) {
                       if (done)
                           done();
                   });
}

void IconCache::Store::loadFileIcon(const EntryIcon& icon, const QUrl& fileURL, QObject* context, std::function<void(QImage)> done)
{
    if (auto cached = lookup(icon, fileURL)) {
        done(*cached);
        return;
    }
    runOffMain(context, gated([this, icon, fileURL] { return loadFileIconNow(icon, fileURL); }),
               [done = std::move(done)](QImage image) { done(std::move(image)); });
}

bool IconCache::Store::isDarkAppearance() const
{
    std::lock_guard lock(m_mutex);
    return m_dark;
}

bool IconCache::Store::setDarkAppearance(bool dark)
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_dark, dark) != dark;
}

QImage IconCache::Store::cachedImage(const QString& symbolName)
{
    const EntryIcon icon = EntryIcon::symbol(symbolName);
    const QString key = cacheKey(icon, {});
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* image = m_main.object(key))
            return *image;
    }
    const bool dark = key.contains(QLatin1String(":symbol:dark:"));
    const int tone = dark ? 255 : 0;
    // Drawn in points on the 48-point square at twice the density.
    QImage canvas(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kScale, kScale);
        constexpr double kInset = 0.1953125 * kPoints / 2;
        const QRectF tile(kInset, kInset, kPoints - 2 * kInset, kPoints - 2 * kInset);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(tone, tone, tone, qRound(0.09 * 255)));
        painter.drawPath(kit::roundedRectPath(tile, 0.26 * tile.width()));
        if (m_drawSymbol) {
            QString name = symbolName;
            if (dark && name == u"face.smiling")
                name = QStringLiteral("face.smiling.inverse");
            else if (dark && name == u"face.smiling.inverse")
                name = QStringLiteral("face.smiling");
            constexpr double kSymbol = 21;
            const QRectF box((kPoints - kSymbol) / 2, (kPoints - kSymbol) / 2, kSymbol, kSymbol);
            m_drawSymbol(painter, name, box, QColor(tone, tone, tone, qRound(0.85 * 255)));
        }
    }
    const qint64 cost = qint64(canvas.bytesPerLine()) * canvas.height();
    std::lock_guard lock(m_mutex);
    if (key.startsWith(QString::number(m_generation) + u':'))
        m_main.insert(key, new QImage(canvas), int(cost));
    return canvas;
}

QImage IconCache::Store::loadArtworkNow(const QString& path, double extent)
{
    const QString key = cacheKey(EntryIcon::artwork(path, extent), {});
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* image = m_main.object(key))
            return *image;
    }
    const QImage decoded = decodeIconFile(path, kPixels);
    if (decoded.isNull())
        return cachedImage(QStringLiteral("questionmark.square.dashed"));
    const double visible = visibleExtent(decoded).value_or(0.83);
    const double side = extent * kPoints / visible;
    const double offset = (kPoints - side) / 2;
    const auto [image, cost] = makeImage(decoded, QRectF(offset * kScale, offset * kScale, side * kScale, side * kScale));
    std::lock_guard lock(m_mutex);
    if (key.startsWith(QString::number(m_generation) + u':'))
        m_main.insert(key, new QImage(image), int(std::min<qint64>(cost, kMainCostLimit)));
    return image;
}

void IconCache::Store::loadArtwork(const QString& path, double extent, QObject* context, std::function<void(QImage)> done)
{
    if (auto cached = lookup(EntryIcon::artwork(path, extent), {})) {
        done(*cached);
        return;
    }
    runOffMain(context, gated([this, path, extent] { return loadArtworkNow(path, extent); }),
               [done = std::move(done)](QImage image) { done(std::move(image)); });
}

QString IconCache::Store::sharedRowKey(const EntryIcon& icon, const QUrl& fileURL) const
{
    if (icon.kind != EntryIcon::Case::file || !fileURL.toLocalFile().endsWith(QLatin1String(".desktop")))
        return {};
    QString name;
    std::shared_ptr<const IconThemeResolver> themes;
    std::int64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_iconNames.constFind(nameKey(icon, fileURL));
        if (it == m_iconNames.constEnd() || it->isEmpty())
            return {};
        name = *it;
        themes = m_resolver;
        generation = m_generation;
    }
    // The order resolveIconName looks in, so that the key names the file a load would decode.
    std::optional<QString> file;
    if (const auto atScale = themes->remembered(name, kPoints, kScale); !atScale)
        return {};
    else if (*atScale)
        file = *atScale;
    else if (const auto atPixels = themes->remembered(name, kPixels, 1); atPixels && *atPixels)
        file = *atPixels;
    if (!file)
        return {};
    return QString::number(generation) + QStringLiteral(":iconfile:") + *file;
}

std::optional<QImage> IconCache::Store::lookupRow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale) const
{
    const QString key = cacheKey(icon, fileURL);
    const QString shared = sharedRowKey(icon, fileURL);
    std::lock_guard lock(m_mutex);
    for (const QString& k : {shared, key})
        if (!k.isEmpty())
            if (const RowImage* row = m_rows.object(k); row && row->points == points && row->scale == scale)
                return row->image;
    return std::nullopt;
}

std::optional<QImage> IconCache::Store::loadRowImageNow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale)
{
    if (auto cached = lookupRow(icon, fileURL, points, scale))
        return cached;
    const QString key = cacheKey(icon, fileURL);
    if (!QFileInfo::exists(fileURL.toLocalFile()))
        return std::nullopt;
    QImage image = loadFileIconNow(icon, fileURL);
    if (image.isNull())
        return std::nullopt;
    const int pixels = int(std::ceil(scale * points));
    if (pixels > 0 && pixels < kPixels)
        image = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const qint64 cost = qint64(image.bytesPerLine()) * image.height();
    // The load looked the icon up, so its file is known now unless the themes changed meanwhile.
    const QString shared = sharedRowKey(icon, fileURL);
    std::lock_guard lock(m_mutex);
    if (key.startsWith(QString::number(m_generation) + u':'))
        m_rows.insert(shared.isEmpty() ? key : shared, new RowImage{points, scale, image},
                      int(std::min<qint64>(cost, kRowCostLimit)));
    return image;
}

void IconCache::Store::loadRowImage(const EntryIcon& icon, const QUrl& fileURL, double points, double scale, QObject* context,
                             std::function<void(std::optional<QImage>)> done)
{
    if (auto cached = lookupRow(icon, fileURL, points, scale)) {
        done(std::move(cached));
        return;
    }
    runOffMain(context, gated([this, icon, fileURL, points, scale] { return loadRowImageNow(icon, fileURL, points, scale); }),
               [done = std::move(done)](std::optional<QImage> image) { done(std::move(image)); });
}

QImage IconCache::Store::loadTypeImageNow(const QString& type)
{
    const QString key = cacheKey(EntryIcon::contentType(type), {});
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* image = m_main.object(key))
            return *image;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    // The type's own names first; without a type database, the names the icon naming rules
    // give a type ("text/plain" → "text-plain", then "text-x-generic").
    QStringList names;
    if (mime.isValid())
        names << mime.iconName() << mime.genericIconName();
    QString own = type;
    names << own.replace(u'/', u'-') << type.section(u'/', 0, 0) + QStringLiteral("-x-generic")
          << QStringLiteral("application-octet-stream") << QStringLiteral("text-x-generic");
    const auto themes = resolver();
    QString file;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        if (const auto found = themes->lookup(name, kPoints, kScale)) {
            file = *found;
            break;
        }
    }
    const QImage decoded = file.isEmpty() ? QImage() : decodeIconFile(file, kPixels);
    if (decoded.isNull())
        return cachedImage(QStringLiteral("doc"));
    const auto [image, cost] = makeImage(decoded, QRectF(0, 0, kPixels, kPixels));
    std::lock_guard lock(m_mutex);
    if (key.startsWith(QString::number(m_generation) + u':'))
        m_main.insert(key, new QImage(image), int(std::min<qint64>(cost, kMainCostLimit)));
    return image;
}

void IconCache::Store::loadTypeImage(const QString& type, QObject* context, std::function<void(QImage)> done)
{
    if (auto cached = lookup(EntryIcon::contentType(type), {})) {
        done(*cached);
        return;
    }
    runOffMain(context, gated([this, type] { return loadTypeImageNow(type); }),
               [done = std::move(done)](QImage image) { done(std::move(image)); });
}

QImage IconCache::Store::fileIcon(const QString& path)
{
    // An application's desktop file shows the application's icon; an image shows itself;
    // anything else the icon of its type.
    if (path.endsWith(QLatin1String(".desktop")))
        return loadFileIconNow(EntryIcon::file(0), QUrl::fromLocalFile(path));
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    if (mime.name().startsWith(QLatin1String("image/")))
        if (QImage own = decodeIconFile(path, kPixels); !own.isNull())
            return own;
    return loadTypeImageNow(mime.name());
}

QImage IconCache::Store::fileIconOfBytes(const QByteArray& path)
{
    // The name's text (its stray bytes as U+FFFD) still tells the type by its extension; the
    // contents come through a descriptor opened by the bytes.
    const QString name = QFile::decodeName(path);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return loadTypeImageNow(QStringLiteral("inode/directory"));
    QMimeDatabase types;
    if (!S_ISREG(info.st_mode))
        return loadTypeImageNow(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return loadTypeImageNow(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return loadTypeImageNow(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
    }
    // An application's desktop file shows the application's icon here too, read by the bytes.
    if (name.endsWith(QLatin1String(".desktop"))) {
        file.close();
        QString iconName;
        if (const auto text = readRegularFile(path.constData(), kMaximumDesktopFileBytes))
            if (const auto entry = DesktopEntry::parse(*text))
                iconName = entry->string(QStringLiteral("Icon")).value_or(QString()).trimmed();
        const auto iconFile = resolveIconName(iconName);
        const QImage decoded = iconFile ? decodeIconFile(*iconFile, kPixels) : QImage();
        return decoded.isNull() ? QImage() : makeImage(decoded, QRectF(0, 0, kPixels, kPixels)).first;
    }
    const QMimeType mime = types.mimeTypeForFileNameAndData(name, &file);
    // Within the bounds of an icon file read by its name.
    const bool image = mime.name().startsWith(QLatin1String("image/"));
    if (image && (file.size() > kMaxIconFileBytes || !imageHeaderFits(file, kMaxIconHeaderBytes))) {
        warnOfRefusedIconFile(name);
        return loadTypeImageNow(mime.name());
    }
    if (image && file.seek(0)) {
        QImageReader reader(&file);
        const QSize size = reader.size();
        if (!size.isValid() || (size.width() <= 4096 && size.height() <= 4096)) {
            if (mime.name() == QLatin1String("image/svg+xml"))
                reader.setScaledSize(QSize(kPixels, kPixels));
            if (QImage own = reader.read(); !own.isNull())
                return own;
        }
    }
    return loadTypeImageNow(mime.name());
}

namespace {
// A path that is not UTF-8 gets a key of its own bytes, apart from every text path's.
QString fittedIconKey(const QByteArray& path)
{
    const QString text = QFile::decodeName(path);
    if (QFile::encodeName(text) == path)
        return QStringLiteral("fit:") + text;
    return QStringLiteral("fit-bytes:") + QString::fromLatin1(path);
}
} // namespace

std::optional<QImage> IconCache::Store::cachedFittedImage(const QByteArray& path) const
{
    std::lock_guard lock(m_fittedMutex);
    if (const QImage* image = m_fitted.object(fittedIconKey(path)))
        return *image;
    return std::nullopt;
}

std::optional<QImage> IconCache::Store::loadFittedImageNow(const QByteArray& path)
{
    if (auto cached = cachedFittedImage(path))
        return cached;
    std::int64_t generation = 0;
    {
        std::lock_guard lock(m_fittedMutex);
        generation = m_fittedGeneration;
    }
    const QString text = QFile::decodeName(path);
    const bool named = QFile::encodeName(text) == path;
    if (named && !QFileInfo::exists(text))
        return std::nullopt;
    const QImage icon = named ? fileIcon(text) : fileIconOfBytes(path);
    if (icon.isNull())
        return std::nullopt;
    const auto visible = visibleExtent(icon);
    const double side = visible ? 0.83 * kPoints / *visible : kPoints;
    const double offset = (kPoints - side) / 2;
    const auto [image, cost] = makeImage(icon, QRectF(offset * kScale, offset * kScale, side * kScale, side * kScale));
    std::lock_guard lock(m_fittedMutex);
    if (generation == m_fittedGeneration)
        m_fitted.insert(fittedIconKey(path), new QImage(image), int(std::min<qint64>(cost, kRowCostLimit)));
    return image;
}

void IconCache::Store::loadFittedImage(const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)> done)
{
    if (auto cached = cachedFittedImage(path)) {
        done(std::move(cached));
        return;
    }
    runOffMain(context, gated([this, path] { return loadFittedImageNow(path); }),
               [done = std::move(done)](std::optional<QImage> image) { done(std::move(image)); });
}

void IconCache::Store::purgeFitted()
{
    std::lock_guard lock(m_fittedMutex);
    ++m_fittedGeneration;
    m_fitted.clear();
}

std::shared_ptr<const IconThemeResolver> IconCache::Store::resolver() const
{
    std::lock_guard lock(m_mutex);
    return m_resolver;
}

void IconCache::Store::setResolver(std::shared_ptr<const IconThemeResolver> resolver)
{
    {
        std::lock_guard lock(m_mutex);
        m_resolver = std::move(resolver);
    }
}

void IconCache::Store::trim(qint64 mainBytes, qint64 rowBytes)
{
    {
        std::lock_guard lock(m_mutex);
        // Lowering the limit drops the least recently used images; the limit then comes back.
        m_main.setMaxCost(std::min(mainBytes, kMainCostLimit));
        m_main.setMaxCost(kMainCostLimit);
        m_rows.setMaxCost(std::min(rowBytes, kRowCostLimit));
        m_rows.setMaxCost(kRowCostLimit);
    }
    purgeFitted();
}

qint64 IconCache::Store::totalCost() const
{
    std::lock_guard lock(m_mutex);
    std::lock_guard fittedLock(m_fittedMutex);
    return m_main.totalCost() + m_rows.totalCost() + m_fitted.totalCost();
}

void IconCache::Store::invalidate()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_main.clear();
        m_rows.clear();
    }
    purgeFitted();
}

QString IconCache::cacheKey(const EntryIcon& icon, const QUrl& fileURL) const { return m_store->cacheKey(icon, fileURL); }

std::optional<QImage> IconCache::lookup(const EntryIcon& icon, const QUrl& fileURL) const
{
    return m_store->lookup(icon, fileURL);
}

void IconCache::loadFileIcon(const EntryIcon& icon, const QUrl& fileURL, QObject* context, std::function<void(QImage)> done)
{
    m_store->loadFileIcon(icon, fileURL, context, std::move(done));
}

QImage IconCache::loadFileIconNow(const EntryIcon& icon, const QUrl& fileURL) { return m_store->loadFileIconNow(icon, fileURL); }

bool IconCache::isKnownWithoutIcon(const EntryIcon& icon, const QUrl& fileURL) const
{
    return m_store->isKnownWithoutIcon(icon, fileURL);
}

void IconCache::prepareFileIcons(std::vector<std::pair<EntryIcon, QUrl>> files, QObject* context, std::function<void()> done)
{
    m_store->prepareFileIcons(std::move(files), context, std::move(done));
}

QImage IconCache::cachedImage(const QString& symbolName) { return m_store->cachedImage(symbolName); }

QImage IconCache::loadArtworkNow(const QString& path, double extent) { return m_store->loadArtworkNow(path, extent); }

void IconCache::loadArtwork(const QString& path, double extent, QObject* context, std::function<void(QImage)> done)
{
    m_store->loadArtwork(path, extent, context, std::move(done));
}

std::optional<QImage> IconCache::lookupRow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale) const
{
    return m_store->lookupRow(icon, fileURL, points, scale);
}

std::optional<QImage> IconCache::loadRowImageNow(const EntryIcon& icon, const QUrl& fileURL, double points, double scale)
{
    return m_store->loadRowImageNow(icon, fileURL, points, scale);
}

void IconCache::loadRowImage(const EntryIcon& icon, const QUrl& fileURL, double points, double scale, QObject* context,
                             std::function<void(std::optional<QImage>)> done)
{
    m_store->loadRowImage(icon, fileURL, points, scale, context, std::move(done));
}

QImage IconCache::loadTypeImageNow(const QString& type) { return m_store->loadTypeImageNow(type); }

void IconCache::loadTypeImage(const QString& type, QObject* context, std::function<void(QImage)> done)
{
    m_store->loadTypeImage(type, context, std::move(done));
}

std::optional<QImage> IconCache::cachedFittedImage(const QString& path) const
{
    return m_store->cachedFittedImage(QFile::encodeName(path));
}

void IconCache::loadFittedImage(const QString& path, QObject* context, std::function<void(std::optional<QImage>)> done)
{
    m_store->loadFittedImage(QFile::encodeName(path), context, std::move(done));
}

std::optional<QImage> IconCache::loadFittedImageNow(const QString& path) { return m_store->loadFittedImageNow(QFile::encodeName(path)); }

std::optional<QImage> IconCache::cachedFittedImage(const QByteArray& path) const { return m_store->cachedFittedImage(path); }

void IconCache::loadFittedImage(const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)> done)
{
    m_store->loadFittedImage(path, context, std::move(done));
}

std::optional<QImage> IconCache::loadFittedImageNow(const QByteArray& path) { return m_store->loadFittedImageNow(path); }

void IconCache::purgeFitted() { m_store->purgeFitted(); }

void IconCache::setDarkAppearance(bool dark)
{
    if (m_store->setDarkAppearance(dark))
        invalidate();
}

bool IconCache::isDarkAppearance() const { return m_store->isDarkAppearance(); }

void IconCache::invalidate()
{
    m_store->invalidate();
    // Every icon view reloads; the system theme is read again.
    m_style.bump();
}

void IconCache::trim(qint64 mainBytes, qint64 rowBytes) { m_store->trim(mainBytes, rowBytes); }

qint64 IconCache::totalCost() const { return m_store->totalCost(); }

void IconCache::setResolver(std::shared_ptr<const IconThemeResolver> resolver)
{
    m_store->setResolver(std::move(resolver));
    invalidate();
}

std::shared_ptr<const IconThemeResolver> IconCache::resolver() const { return m_store->resolver(); }

std::int64_t IconCache::generation() const { return m_store->generation(); }

} // namespace kv
