#pragma once
// The images the clipboard screen shows, both through the thumbnail loader off the main thread:
// previews at 900 pixels a side and row thumbnails at 64 (from small copies made once for images
// the history stores, the others decoded whole and scaled). Asking for one that is not ready starts it and answers none; `loaded` runs
// on the main thread when it is ready, so the view can show it. Only regular files are read:
// a FIFO or a device in an image's place reads as unreadable, without waiting.

#include "clipboard/ui/clipboard_info.h"

#include <QCache>
#include <QHash>
#include <QUuid>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace kv {

class ClipboardImageCache {
public:
    explicit ClipboardImageCache(std::function<void()> loaded = {}, QString worker = {});
    ~ClipboardImageCache();

    // `tooLarge`: the file is there, but its picture has more pixels than may be decoded, or
    // more ahead of them (a PNG's text chunks) than a preview reads.
    enum class State { ready, loading, unreadable, tooLarge };
    // Whether the image file at `path` is there with a picture too large to decode.
    static bool isTooLargeToShow(const QString& path);
    // `stored`: the history owns the file, so a small copy may be made and shown.
    State state(const QString& path, bool stored);
    // The decoded image, when ready.
    std::optional<QImage> image(const QString& path, bool stored);
    static constexpr double kPreviewPixels = 900;
    // The palette hid: previews are dropped (rows stay, they are small and shown again first).
    void forgetPreviews();

    // Row thumbnails: of an image entry (with `storedImage` when the history owns the file, so
    // that a small copy may be made) or of a file entry.
    enum class ThumbnailSource { image, storedImage, file };
    static constexpr double kRowThumbnailPixels = 64;
    std::optional<QImage> rowThumbnail(const QString& path, ThumbnailSource source)
    {
        return thumbnail(path, source, kRowThumbnailPixels);
    }
    // A file entry's large thumbnail in the preview (a PDF's page, a video's frame).
    std::optional<QImage> filePreview(const QString& path) { return thumbnail(path, ThumbnailSource::file, kPreviewPixels); }
    // Blocks until no thumbnail is being loaded (tests and screenshots).
    void waitForThumbnails();

    // The preview's facts about an entry, worked out off the main thread; none until ready.
    std::optional<ClipboardInfoDetails> details(const ClipboardItem& entry);

private:
    std::optional<QImage> thumbnail(const QString& path, ThumbnailSource source, double pixels);

    QSet<QString> m_loading;
    QSet<QString> m_unreadable;
    QSet<QString> m_tooLarge;
    QSet<QString> m_thumbnailsLoading;
    QSet<QString> m_thumbnailsFailed;
    struct Facts {
        ClipboardItem entry;
        std::optional<ClipboardInfoDetails> details;
    };
    // The last entries asked about; a changed entry (an edited text) is worked out again.
    QHash<QUuid, Facts> m_facts;
    std::function<void()> m_loaded;
    QString m_worker;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    std::unique_ptr<QThreadPool> m_thumbnailPool;
    QObject m_context;
};

} // namespace kv
