#pragma once
// The aliases and hot keys of the user's own launcher entries (quicklinks, custom quick
// actions, shortcuts, snippets, extension commands) as sync items: one per entry, keyed by its
// portable entry id, carrying the alias and the hot key. A shortcut whose entry is not on this
// computer yet waits (answered as not applied) until it is; a hot key already used here by
// something else is not taken, and this computer keeps its own. Main thread.

#include "hotkeys/hot_key_manager.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/launcher_list_sync_source.h"
#include "sync/sync_source.h"

#include <memory>

namespace kv {

class EntryShortcutSyncSource final : public SyncSource {
public:
    struct Shortcut {
        std::optional<QString> alias;
        std::optional<HotKeyBinding> binding;
        QByteArray encoded() const;
        static std::optional<Shortcut> decode(const QByteArray& bytes);
    };

    // `rows`: the ids of the launcher entries present now; `entryKeys`: this computer's folders
    // for portable keys.
    EntryShortcutSyncSource(AliasStore& aliases, HotKeyManager& hotKeys, std::function<std::set<QString>()> rows,
                            std::function<SyncEntryKey()> entryKeys,
                            std::function<Subscription(std::function<void()>)> observeRows = {});
    // Over the launcher catalogue: the rows are the entries of the user's own lists there, and a
    // change of one of those lists (a quicklink that arrived, an extension installed) makes the
    // source read again, so a shortcut that waits for its entry applies as soon as it appears.
    // `storedRows` and `observeStored` add the items the stores hold that the catalogue does not
    // list (a quicklink left out of the root search, snippets hidden from the launcher): their
    // hot keys work all the same, so their shortcuts must not wait for ever.
    static std::unique_ptr<EntryShortcutSyncSource> overCatalogue(AliasStore& aliases, HotKeyManager& hotKeys, AppIndex& catalogue,
                                                                  std::function<SyncEntryKey()> entryKeys,
                                                                  std::function<std::set<QString>()> storedRows = {},
                                                                  std::function<Subscription(std::function<void()>)> observeStored = {});

    SyncSourceID id() const override { return SyncSourceID::launcherShortcuts; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    // Answers the keys whose entry is not here yet.
    std::set<QString> apply(const SyncChanges& changes) override;

    std::set<QString> candidateEntryIDs() const;
    std::optional<Shortcut> shortcut(const QString& entryID) const;

private:
    std::optional<HotKeyAction> action(const QString& entryID) const;

    AliasStore& m_aliases;
    HotKeyManager& m_hotKeys;
    std::function<std::set<QString>()> m_rows;
    std::function<SyncEntryKey()> m_entryKeys;
    std::function<Subscription(std::function<void()>)> m_observeRows;
};

} // namespace kv
