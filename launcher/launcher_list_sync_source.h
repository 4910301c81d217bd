#pragma once
// Carries the favourites and the fallbacks' order and switched-off set between the user's
// computers: two items, "favorites" and "fallbacks". Favourite files travel relative to the
// home folder ("file:~/…") and snippets relative to the snippets folder, so the same favourite
// resolves on every computer. Main thread only.

#include "sync/sync_entry_key.h"
#include "sync/sync_source.h"

#include <QString>

#include <functional>

namespace kv {

class FavoritesStore;
class FallbackStore;

class LauncherListSyncSource final : public SyncSource {
public:
    LauncherListSyncSource(FavoritesStore& favorites, FallbackStore& fallbacks,
                           std::function<SyncEntryKey()> entryKeys);

    SyncSourceID id() const override { return SyncSourceID::launcherLists; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    // SHA-256 of each payload, as 64 lower-case hexadecimal characters.
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    std::set<QString> apply(const SyncChanges& changes) override;

private:
    FavoritesStore& m_favorites;
    FallbackStore& m_fallbacks;
    std::function<SyncEntryKey()> m_entryKeys;
};

} // namespace kv
