#include "clipboard/ui/clipboard_image_cache.h"

#include "clipboard/ui/clipboard_thumbnail.h"
#include "files/ui/thumbnail_cache.h"
#include "platform/async.h"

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
    m_thumbnailPool->clear();
    m_thumbnailPool->waitForDone();
}

ClipboardImageCache::State ClipboardImageCache::state(const QString& path)
{
    if (m_images.contains(path))
        return State::ready;
    if (m_unreadable.contains(path))
        return State::unreadable;
    if (!m_loading.contains(path)) {
        m_loading.insert(path);
        runOffMain(
            &m_context, [path] { return files::readScaledImage(path, 1600).value_or(QImage()); },
            [this, path](QImage image) {
                m_loading.remove(path);
                if (image.isNull())
                    m_unreadable.insert(path);
                else {
                    const int cost = int(std::max<qsizetype>(1, image.sizeInBytes() / 1024));
                    m_images.insert(path, new QImage(std::move(image)), cost);
                }
                if (m_loaded)
                    m_loaded();
            });
    }
    return State::loading;
}

std::optional<QImage> ClipboardImageCache::image(const QString& path)
{
    if (state(path) != State::ready)
        return std::nullopt;
    return *m_images.object(path);
}

std::optional<QImage> ClipboardImageCache::rowThumbnail(const QString& path, ThumbnailSource source)
{
    const bool isFile = source == ThumbnailSource::file;
    files::ThumbnailCache& cache = isFile ? files::ThumbnailCache::shared() : image_thumbnail::cache();
    if (auto hit = cache.cached(path, kRowThumbnailPixels))
        return hit;
    const QString key = QString::number(int(source)) + u':' + path;
    if (m_thumbnailsLoading.contains(key) || m_thumbnailsFailed.contains(key))
        return std::nullopt;
    m_thumbnailsLoading.insert(key);
    std::optional<QString> worker;
    if (source == ThumbnailSource::storedImage && !m_worker.isEmpty())
        worker = m_worker;
    QPointer<QObject> guard(&m_context);
    m_thumbnailPool->start([this, guard, path, key, isFile, worker, cancelled = m_cancelled] {
        const auto stop = [cancelled] { return cancelled->load(); };
        const bool made = isFile ? files::ThumbnailCache::shared().thumbnail(path, kRowThumbnailPixels).has_value()
                                 : image_thumbnail::load(path, worker, kRowThumbnailPixels, stop).has_value();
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

void ClipboardImageCache::waitForThumbnails()
{
    m_thumbnailPool->waitForDone();
}

} // namespace kv
