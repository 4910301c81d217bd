#include "clipboard/ui/clipboard_image_cache.h"

#include "platform/async.h"

#include <QFileInfo>
#include <QImageReader>

namespace kv {

ClipboardImageCache::State ClipboardImageCache::state(const QString& path)
{
    if (m_images.contains(path))
        return State::ready;
    if (m_unreadable.contains(path))
        return State::unreadable;
    if (!m_loading.contains(path)) {
        m_loading.insert(path);
        runOffMain(
            &m_context,
            [path] {
                // Regular files only: a FIFO left in the image's place would block the reader.
                if (!QFileInfo(path).isFile())
                    return QImage();
                QImageReader reader(path);
                reader.setAutoTransform(true);
                const QSize size = reader.size();
                if (size.isValid() && (size.width() > 1600 || size.height() > 1600))
                    reader.setScaledSize(size.scaled(1600, 1600, Qt::KeepAspectRatio));
                return reader.read();
            },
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

} // namespace kv
