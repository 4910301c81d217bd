#pragma once
// The images the clipboard preview shows, decoded off the main thread (scaled to at most
// 1,600 pixels a side, orientation applied) and kept in a memory cache of 32 MiB. Asking for
// one that is not decoded yet starts its decoding and answers none; `loaded` runs on the main
// thread when it is ready, so the view can show it.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

class ClipboardImageCache {
public:
    explicit ClipboardImageCache(std::function<void()> loaded = {}) : m_loaded(std::move(loaded)) {}

    enum class State { ready, loading, unreadable };
    State state(const QString& path);
    // The decoded image, when ready.
    std::optional<QImage> image(const QString& path);

private:
    QCache<QString, QImage> m_images{32 * 1024}; // cost in KiB
    QSet<QString> m_loading;
    QSet<QString> m_unreadable;
    std::function<void()> m_loaded;
    QObject m_context;
};

} // namespace kv
