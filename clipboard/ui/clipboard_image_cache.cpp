/*
 * Answers requests for decoded images and entry facts from what is already held and starts the
 * missing work in the background. An image request checks the cache, then the sets of keys that
 * failed or are being loaded, and only then hands a job to the pool of two threads; facts go
 * through runOffMain instead. A job posts its outcome back through m_context, where the key leaves
 * its loading set and m_loaded lets the view ask again. The sets are thus changed outside the
 * pool's threads and carry no lock.
 */
#include "clipboard/ui/clipboard_image_cache.h"

#include "clipboard/ui/clipboard_thumbnail.h"
#include "files/ui/thumbnail_cache.h"
#include "core/image_file_bounds.h"
#include "platform/async.h"
#include "platform/fd_io.h"

#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace kv {

ClipboardImageCache::ClipboardImageCache(std::function<void()> loaded, QString worker)
    : m_loaded(std::move(loaded)), m_worker(std::move(worker)), m_thumbnailPool(std::make_unique<QThreadPool>())
{
    // Loads may wait for the thumbnail worker: they get threads of their own, not the shared ones.
    m_thumbnailPool->setMaxThreadCount(2);
}

ClipboardImageCache::~ClipboardImageCache()
{
    // A worker still making a copy for a row is ended; nothing reports back.
    m_cancelled->store(true);
    // The flag comes first, so that running jobs see stop() turn true; then the queued jobs are
    // dropped, and only those already running are waited for.
    m_thumbnailPool->clear();
    m_thumbnailPool->waitForDone();
}

ClipboardImageCache::State ClipboardImageCache::state(const QString& path, bool stored)
{
    if (image_thumbnail::cache().cached(path, kPreviewPixels))
        return State::ready;
    if (m_tooLarge.contains(path))
        return State::tooLarge;
    if (m_unreadable.contains(path))
        return State::unreadable;
    if (!m_loading.contains(path)) {
        // Marked before the job is queued: asks made while it runs find the path here and start no
        // second one.
        m_loading.insert(path);
        std::optional<QString> worker;
        if (stored && !m_worker.isEmpty())
            worker = m_worker;
        // A stored image is shown from its 1080-pixel copy (made once by the worker), so a large
        // screenshot is not decoded whole at each look.
        QPointer<QObject> guard(&m_context);
        m_thumbnailPool->start([this, guard, path, worker, cancelled = m_cancelled] {
            const auto stop = [cancelled] { return cancelled->load(); };
            const bool made = image_thumbnail::load(path, worker, kPreviewPixels, stop).has_value();
            const bool tooLarge = !made && isTooLargeToShow(path);
            if (stop() || !guard)
                return;
            // m_context is the receiver, so this part runs on its thread and not on the pool's.
            // The flag and the guard are read again, as either may have changed while the call was
            // queued.
            QMetaObject::invokeMethod(guard.data(), [this, guard, path, made, tooLarge, cancelled] {
                if (!guard || cancelled->load())
                    return;
                m_loading.remove(path);
                if (tooLarge)
                    m_tooLarge.insert(path);
                else if (!made)
                    m_unreadable.insert(path);
                if (m_loaded)
                    m_loaded();
            });
        });
    }
    return State::loading;
}

bool ClipboardImageCache::isTooLargeToShow(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    // More ahead of the pixels than a preview decodes within is too large as well, and is not
    // handed to the reader, which would hold it all to tell the size.
    if (!imageHeaderFits(file, files::kThumbnailHeaderLimit))
        return true;
    const QSize size = QImageReader(&file).size();
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // A pixel counts as four bytes, in 64-bit arithmetic. A limit of 256 gives 268435456 bytes:
    // 8192 by 8192 needs exactly that and is not too large, 8193 by 8192 is. A limit of 0 means
    // none in Qt, and a size the reader cannot tell is not reported as too large.
    return size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit;
}

std::optional<QImage> ClipboardImageCache::image(const QString& path, bool stored)
{
    if (state(path, stored) != State::ready)
        return std::nullopt;
    return image_thumbnail::cache().cached(path, kPreviewPixels);
}

void ClipboardImageCache::forgetPreviews()
{
    image_thumbnail::cache().previews.clear();
    files::ThumbnailCache::shared().previews.clear();
    // A preview that failed may read after the entry's file came back.
    m_unreadable.clear();
    m_tooLarge.clear();
}

std::optional<QImage> ClipboardImageCache::thumbnail(const QString& path, ThumbnailSource source, double pixels)
{
    const bool isFile = source == ThumbnailSource::file;
    files::ThumbnailCache& cache = isFile ? files::ThumbnailCache::shared() : image_thumbnail::cache();
    if (auto hit = cache.cached(path, pixels))
        return hit;
    // The same path may be asked for at 64 and at 900, or as a file and as an image; source and
    // size in the key keep their loading and failure marks apart.
    const QString key = QString::number(int(source)) + u':' + QString::number(pixels) + u':' + path;
    if (m_thumbnailsLoading.contains(key) || m_thumbnailsFailed.contains(key))
        return std::nullopt;
    m_thumbnailsLoading.insert(key);
    std::optional<QString> worker;
    if (source == ThumbnailSource::storedImage && !m_worker.isEmpty())
        worker = m_worker;
    QPointer<QObject> guard(&m_context);
    m_thumbnailPool->start([this, guard, path, key, isFile, worker, pixels, cancelled = m_cancelled] {
        const auto stop = [cancelled] { return cancelled->load(); };
        const bool made = isFile ? files::ThumbnailCache::shared().thumbnail(path, pixels).has_value()
                                 : image_thumbnail::load(path, worker, pixels, stop).has_value();
        if (stop() || !guard)
            return;
        QMetaObject::invokeMethod(guard.data(), [this, guard, key, made, cancelled] {
            if (!guard || cancelled->load())
                return;
            m_thumbnailsLoading.remove(key);
            if (!made)
                m_thumbnailsFailed.insert(key);
            if (m_loaded)
                m_loaded();
        });
    });
    return std::nullopt;
}

std::optional<ClipboardInfoDetails> ClipboardImageCache::details(const ClipboardItem& entry)
{
    if (const auto found = m_facts.constFind(entry.id); found != m_facts.cend() && found->entry == entry)
        return found->details;
    // At 64 entries all facts go at once, those still being worked out too; their results are then
    // dropped below, unless the same entry was asked about again.
    if (m_facts.size() >= 64)
        m_facts.clear();
    // The empty record goes in before the work starts, so a second ask for the same entry returns
    // none from the lookup above and starts nothing.
    m_facts.insert(entry.id, Facts{entry, std::nullopt});
    runOffMain(
        &m_context, [entry] { return computeClipboardInfoDetails(entry); },
        [this, entry](ClipboardInfoDetails details) {
            // If the entry changed under the same id, its record was replaced, and a late result
            // for the older one fails the comparison instead of overwriting the newer facts.
            const auto found = m_facts.find(entry.id);
            if (found == m_facts.end() || !(found->entry == entry))
                return;
            found->details = std::move(details);
            if (m_loaded)
                m_loaded();
        });
    return std::nullopt;
}

void ClipboardImageCache::waitForThumbnails()
{
    m_thumbnailPool->waitForDone();
}

} // namespace kv
