/*
 * Keeps one load per icon in flight and hands the launcher's rows their icons and other
 * decorations. A row asks for a cached image first and calls the matching load when there is none;
 * the load's callback lets it paint again. Entry icons that arrive are kept in m_loaded, while
 * file icons stay in the source's cache alone. m_requested is shared by both kinds and holds the
 * keys not to be asked for again.
 */
#include "launcher/ui/entry_icons.h"

#include "launcher/ui/launcher_list_view.h"

namespace kv::launcher_ui {

EntryIconLoader::EntryIconLoader(IconSource source, QObject* parent) : QObject(parent), m_source(std::move(source)) {}

QString EntryIconLoader::requestKey(const AppEntry& entry, std::int64_t generation)
{
    // The generation is part of the key, so a new one makes earlier requests and images miss
    // without clearing anything.
    return entry.id + QLatin1Char('|') + entry.shownIcon().identity() + QLatin1Char('|') + QString::number(generation);
}

std::optional<QImage> EntryIconLoader::cached(const AppEntry& entry) const
{
    const EntryIcon icon = entry.shownIcon();
    if (icon.kind == EntryIcon::Case::tile)
        return std::nullopt; // drawn as a tile, never loaded
    // The source's cache is asked first, and a null image counts as a miss, so the loader's own
    // copy is tried next.
    if (m_source.peek)
        if (auto image = m_source.peek(icon, entry.url); image && !image->isNull())
            return image;
    const auto generation = m_source.generation ? m_source.generation() : 0;
    const auto found = m_loaded.find(requestKey(entry, generation));
    // A load that brought no image is stored as a null one and must not be drawn.
    if (found != m_loaded.end() && !found->second.isNull())
        return found->second;
    return std::nullopt;
}

void EntryIconLoader::load(const AppEntry& entry, std::function<void()> loaded)
{
    const EntryIcon icon = entry.shownIcon();
    if (icon.kind == EntryIcon::Case::tile || !m_source.load)
        return;
    const auto generation = m_source.generation ? m_source.generation() : 0;
    const QString key = requestKey(entry, generation);
    // Asked again at every paint, so a row whose icon appears (the theme folders changed) loads it.
    if (m_requested.contains(key) || (m_source.knownMissing && m_source.knownMissing(icon, entry.url)))
        return;
    // Recorded before the source is called, so a repaint in the meantime starts nothing. The key
    // stays after the answer, which keeps an entry without an image from being asked for at each
    // paint.
    m_requested.insert(key);
    ++m_started;
    QPointer<EntryIconLoader> self(this);
    m_source.load(icon, entry.url, this, [self, key, generation, loaded = std::move(loaded)](QImage image) {
        // The answer may come after the loader is gone; the QPointer is null then.
        if (!self)
            return;
        const auto now = self->m_source.generation ? self->m_source.generation() : 0;
        if (now != generation)
            return; // the theme changed meanwhile; the next paint asks again
        // Stored before the callback, so a paint it triggers finds the image.
        self->m_loaded[key] = std::move(image);
        if (loaded)
            loaded();
    });
}

std::optional<QImage> EntryIconLoader::cachedFile(const QByteArray& path) const
{
    if (!m_source.peekFitted)
        return std::nullopt;
    if (auto image = m_source.peekFitted(path); image && !image->isNull())
        return image;
    return std::nullopt;
}

void EntryIconLoader::loadFile(const QByteArray& path, std::function<void()> loaded)
{
    if (!m_source.loadFitted)
        return;
    const auto generation = m_source.generation ? m_source.generation() : 0;
    // Percent encoding turns any path bytes into plain ASCII, so the Latin-1 conversion loses
    // nothing, and a '|' in a file name becomes %7C and cannot pass for the separator. The prefix
    // sets these keys apart from the entry keys in the same set.
    const QString key = QStringLiteral("file|") + QString::fromLatin1(path.toPercentEncoding("/")) + QLatin1Char('|') + QString::number(generation);
    // The insert both tests and records the key in one step.
    if (!m_requested.insert(key).second)
        return;
    ++m_started;
    QPointer<EntryIconLoader> self(this);
    m_source.loadFitted(path, this, [self, key, generation, loaded = std::move(loaded)](std::optional<QImage> image) {
        // A file without an icon keeps its placeholder and is not asked for again.
        if (!self || !image || image->isNull())
            return;
        // The image lives in the cache, which lets its file icons go while no list shows them:
        // a row that finds it gone asks again.
        self->m_requested.erase(key);
        const auto now = self->m_source.generation ? self->m_source.generation() : 0;
        if (now == generation && loaded)
            loaded();
    });
}

LauncherListDecorations rowDecorations(const RowDecorationSources& sources)
{
    LauncherListDecorations d;
    if (sources.alias) {
        // Copied, because the decorations may outlive the sources they were built from.
        auto alias = sources.alias;
        d.alias = [alias](const AppEntry& entry) { return alias(entry.itemKey()); };
    }
    if (sources.keyCaps) {
        auto keyCaps = sources.keyCaps;
        d.keyCaps = [keyCaps](const AppEntry& entry) {
            const auto action = entry.hotKeyAction();
            return action ? keyCaps(*action) : QStringList{};
        };
    }
    // These are handed on as they are, so a source left empty gives an empty decoration.
    d.isRunning = sources.isRunning;
    d.meetingTiming = sources.meetingTiming;
    d.meetingBarColor = sources.meetingBarColor;
    d.paintTile = sources.paintTile;
    d.prepareTiles = sources.prepareTiles;
    if (auto* icons = sources.icons) {
        // The rows may outlive the loader. Once it is gone they get no icon, and a load request
        // does nothing.
        QPointer<EntryIconLoader> loader(icons);
        d.icon = [loader](const AppEntry& entry) { return loader ? loader->cached(entry) : std::nullopt; };
        d.loadIcon = [loader](const AppEntry& entry, std::function<void()> loaded) {
            if (loader)
                loader->load(entry, std::move(loaded));
        };
        d.fileIcon = [loader](const QByteArray& path) { return loader ? loader->cachedFile(path) : std::nullopt; };
        d.loadFileIcon = [loader](const QByteArray& path, std::function<void()> loaded) {
            if (loader)
                loader->loadFile(path, std::move(loaded));
        };
    }
    return d;
}

} // namespace kv::launcher_ui
