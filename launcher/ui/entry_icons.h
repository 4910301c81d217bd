#pragma once
// Entry icons for the launcher's rows: what the icon cache already holds is drawn at once;
// otherwise the row shows a placeholder and one background load per icon is started, keyed by
// the entry, its icon value and the icon-style generation, so that a change of the icon theme
// reloads every icon once and a load finished for an older generation is dropped.

#include "launcher/app_entry.h"
#include "launcher/ui/launcher_screen_model.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kv::launcher_ui {

// What the loader needs of the icon cache.
struct IconSource {
    std::function<std::optional<QImage>(const EntryIcon&, const QUrl&)> peek;
    // Decodes off the main thread and answers on `context`'s thread (a null image: none).
    std::function<void(const EntryIcon&, const QUrl&, QObject* context, std::function<void(QImage)>)> load;
    std::function<std::int64_t()> generation;
    // Whether the source already knows there is no image for the icon: a load then neither
    // starts nor answers, and the row keeps its placeholder without a second paint.
    std::function<bool(const EntryIcon&, const QUrl&)> knownMissing;
    // A file's own icon fitted to a row's square, as lists of files show it: the one the cache
    // holds, and its load off the main thread, answered on `context`'s thread (none: no icon).
    std::function<std::optional<QImage>(const QByteArray& path)> peekFitted;
    std::function<void(const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)>)> loadFitted;
};

class EntryIconLoader;

// What a launcher row shows beside its entry, from the stores: the alias under the entry's
// item key (its bundle identifier, else its identifier), the key caps of the binding of the
// entry's own hot key action (none for applications without a bundle identifier, extension
// commands and meetings), whether it runs, and its icon through the loader.
struct RowDecorationSources {
    std::function<std::optional<QString>(const QString& itemKey)> alias;
    std::function<QStringList(const HotKeyAction&)> keyCaps;
    std::function<bool(const AppEntry&)> isRunning;
    std::function<std::optional<MeetingTimingLine>(const AppEntry&)> meetingTiming;
    std::function<std::optional<QColor>(const AppEntry&)> meetingBarColor;
    std::function<void(QPainter&, const QRectF& square, const QString& symbol, IconTint tint, bool dark)> paintTile;
    std::function<void(const QStringList& symbols, double square, double ratio)> prepareTiles;
    EntryIconLoader* icons = nullptr;
};

class EntryIconLoader final : public QObject {
public:
    explicit EntryIconLoader(IconSource source, QObject* parent = nullptr);

    // The key of one load: the entry, its icon value and the generation.
    static QString requestKey(const AppEntry& entry, std::int64_t generation);

    std::optional<QImage> cached(const AppEntry& entry) const;
    // Starts the load unless one for the same key is running or done; `loaded` runs once
    // when an image (or the lack of one) arrives for the current generation.
    void load(const AppEntry& entry, std::function<void()> loaded);
    // The same for the fitted icon of the file at `path`, keyed by the path and the generation;
    // `loaded` runs only when an image came.
    std::optional<QImage> cachedFile(const QByteArray& path) const;
    void loadFile(const QByteArray& path, std::function<void()> loaded);
    int loadsStarted() const { return m_started; }

private:
    IconSource m_source;
    std::set<QString> m_requested;
    std::map<QString, QImage> m_loaded;
    int m_started = 0;
};

struct LauncherListDecorations;
LauncherListDecorations rowDecorations(const RowDecorationSources& sources);

} // namespace kv::launcher_ui
