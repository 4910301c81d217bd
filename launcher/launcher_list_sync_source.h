#pragma once
// Carries the favourites and the fallbacks' order and switched-off set between the user's
// computers: two items, "favorites" and "fallbacks". Favourite files travel relative to the
// home folder ("file:~/…") and snippets relative to the snippets folder, so the same favourite
// resolves on every computer. Main thread only.

#include "sync/sync_source.h"

#include <QString>

#include <functional>

namespace kv {

class FavoritesStore;
class FallbackStore;

struct LauncherSyncEntryKeys {
    QString snippetFolder;
    QString homeDirectory;
};

class LauncherListSyncSource final : public SyncSource {
public:
    LauncherListSyncSource(FavoritesStore& favorites, FallbackStore& fallbacks,
                           std::function<LauncherSyncEntryKeys()> entryKeys);

    SyncSourceID id() const override { return SyncSourceID::launcherLists; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    // SHA-256 of each payload, as 64 lower-case hexadecimal characters.
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    std::set<QString> apply(const SyncChanges& changes) override;

    static QString portableKey(const QString& key, const LauncherSyncEntryKeys& keys);
    // Nothing when a received key would leave its folder ("..", ".", empty or NUL components).
    static std::optional<QString> localKey(const QString& key, const LauncherSyncEntryKeys& keys);

private:
    FavoritesStore& m_favorites;
    FallbackStore& m_fallbacks;
    std::function<LauncherSyncEntryKeys()> m_entryKeys;
};

} // namespace kv
