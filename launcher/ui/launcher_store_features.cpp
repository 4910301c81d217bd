/*
 * Gathers what one query needs into a single LauncherScreenSources: the index's results plus
 * whatever the optional feature functions supply. An entry taking arguments replaces the index,
 * web address and file lookups while its name is still the query. The revision list lets a caller
 * see that stores or the minute have changed and ask for sources again.
 */
#include "launcher/ui/launcher_store_features.h"

#include <chrono>

namespace kv::launcher_ui {

LauncherStoreFeatures::LauncherStoreFeatures(Stores stores, Features features)
    : m_stores(std::move(stores)), m_features(std::move(features))
{
}

LauncherScreenSources LauncherStoreFeatures::sources(const QString& query, const std::optional<QString>& argumentEntryID)
{
    LauncherScreenSources s;
    s.query = query;
    // The name must equal the query exactly; one edited character drops the entry and brings the
    // normal lookups back.
    if (argumentEntryID && m_features.argumentEntry)
        if (auto entry = m_features.argumentEntry(*argumentEntryID); entry && entry->name == query)
            s.argumentEntry = std::move(entry);
    if (!s.argumentEntry) {
        const auto results = m_stores.index.results(query, m_stores.visibility, m_stores.favorites, m_stores.hotKeys);
        s.entries = results->entries;
        s.favoriteCount = results->favoriteCount;
        s.meetingCount = results->meetingCount;
        s.suggestionCount = results->suggestionCount;
        s.matchCount = results->matchCount;
        if (m_features.webAddress)
            if (auto entry = AppEntry::openInBrowserEntry(query, m_features.webAddress);
                entry && m_stores.visibility.isVisible(*entry))
                s.webAddressEntry = std::move(entry);
        if (m_features.files)
            s.files = m_features.files(query);
    }
    s.calculate = m_features.calculate;
    s.parseColor = m_features.parseColor;
    if (m_features.fallbacks)
        s.fallbacks = m_features.fallbacks(query);
    if (m_features.fallbackSectionTitle)
        s.fallbackSectionTitle = m_features.fallbackSectionTitle(query);
    // A query of spaces alone counts as empty here.
    if (query.trimmed().isEmpty() && m_features.favoriteFiles)
        s.favoriteFiles = m_features.favoriteFiles(m_stores.favorites.favoriteFiles(m_stores.homePath));
    // Captures the store rather than this object, so the function stays usable as long as the
    // store lives.
    auto* favorites = &m_stores.favorites;
    s.pin = [favorites](const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) {
        return favorites->entries(entries, files);
    };
    if (m_features.meeting)
        s.meeting = m_features.meeting();
    return s;
}

std::vector<std::int64_t> LauncherStoreFeatures::revisions() const
{
    // Whole minutes since the epoch: the value holds from 10:00:00 to 10:00:59 and changes at
    // 10:01:00, so time-dependent rows get refreshed.
    const auto minute =
        std::chrono::duration_cast<std::chrono::minutes>(m_stores.clock.now().time_since_epoch()).count();
    // Absent sources give 0 rather than being left out, so each position keeps its meaning between
    // calls.
    return {m_stores.index.entriesRevision(),
            m_stores.ranking.revision(),
            m_stores.aliases.revision(),
            m_stores.visibility.revision(),
            m_stores.favorites.revision(),
            m_stores.hotKeys ? m_stores.hotKeys->revision() : 0,
            m_features.extraRevision ? m_features.extraRevision() : 0,
            static_cast<std::int64_t>(minute)};
}

void LauncherStoreFeatures::runEntry(const AppEntry& e, const QString& q)
{
    if (m_features.runEntry)
        m_features.runEntry(e, q);
}

EntryActionLookups& LauncherStoreFeatures::entryLookups()
{
    // Rebuilt on each call, then the ranking lookup is replaced with this store's. The returned
    // reference is to a member that the next call overwrites.
    m_lookups = m_features.actions ? m_features.actions->entryLookups() : EntryActionLookups{};
    auto* ranking = &m_stores.ranking;
    m_lookups.hasRankingRecord = [ranking](const QString& key) { return ranking->hasRecord(key); };
    return m_lookups;
}

} // namespace kv::launcher_ui
