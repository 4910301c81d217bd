#pragma once
// The launcher catalogue: every feature pushes its entries in, the index assembles the list
// the root search ranks, ranks a query against it (with a one-slot memo keyed by the query and
// the revisions of every store the answer depends on) and builds the launcher's results:
// the visible ranking for a query, or favourites, meetings, suggestions and the rest by past
// use for an empty field. Main thread only.

#include "launcher/alias_store.h"
#include "launcher/app_entry.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/memo.h"
#include "platform/observable.h"
#include "launcher/matching/launcher_order.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class FavoritesStore;
class VisibilityStore;

// What the index needs of the hot key manager.
class HotKeyBindingLookup {
public:
    virtual ~HotKeyBindingLookup() = default;
    virtual std::int64_t revision() const = 0;
    virtual bool hasBinding(const HotKeyAction& action) const = 0;
};

// The two settings the index reads; without them, medium sensitivity and suggestions on.
struct LauncherSearchSettings {
    std::function<SearchSensitivity()> sensitivity;
    std::function<bool()> showsSuggestions;
};

class AppIndex {
public:
    struct Results {
        std::vector<AppEntry> entries;
        int favoriteCount = 0;
        int meetingCount = 0;
        int suggestionCount = 0;
        int matchCount = 0;
    };

    enum class List {
        discovered, customCommands, windowCommands, customWindowSizes, windowLayouts, rooms,
        quicklinks, appleShortcuts, customQuickActions, extensions, meetings, snippets, systemActions
    };

    // Shared so that a memo hit, or a long list of kind matches, is never copied entry by entry.
    using ResultsPtr = std::shared_ptr<const Results>;

    static constexpr qsizetype kResultsLimit = 200;

    AppIndex(LauncherRankingStore& ranking, AliasStore& aliases, std::function<QStringList()> systemLanguages = {});

    void setSettings(LauncherSearchSettings settings) { m_settings = std::move(settings); }

    // Stores a feature's entries (already built and in the feature's order) and rebuilds when
    // they differ from the stored ones.
    void setEntries(List list, std::vector<AppEntry> entries);
    const std::vector<AppEntry>& entries(List list) const;
    // Told after a feature's list really changed (an entry came, went or changed).
    [[nodiscard]] Subscription observeEntries(std::function<void(const List&)> observer) { return m_entriesObservers.add(std::move(observer)); }
    void setCommandsHidden(const std::set<CommandID>& commands, bool featureEnabled);
    // Commands whose feature is off: their shortcuts do not fire, and those of a feature stay
    // listed as switched off (their row offers to switch the feature on).
    const std::set<CommandID>& hiddenCommands() const { return m_hiddenCommands; }
    // The row of an entry whose feature is off: it says so and what Return does.
    static AppEntry switchedOffEntry(AppEntry entry);
    static QString switchedOffSubtitle();
    // The built-in commands' rows, as listed and as a switched-off feature lists them, with their
    // search profiles: made once, by whichever thread asks first (after the language is chosen),
    // so that the program can have a worker make them before the palette's first list reads them.
    static void prepareCommandRows();
    // Told after the set of hidden commands really changed.
    [[nodiscard]] Subscription observeHiddenCommands(std::function<void(const std::set<CommandID>&)> observer)
    {
        return m_hiddenCommandsObservers.add(std::move(observer));
    }
    const std::set<CommandID>& unlistedCommands() const { return m_unlistedCommands; }
    // Told after the set of unlisted commands really changed.
    [[nodiscard]] Subscription observeUnlistedCommands(std::function<void(const std::set<CommandID>&)> observer)
    {
        return m_unlistedCommandsObservers.add(std::move(observer));
    }
    void setCommandsUnlisted(const std::set<CommandID>& commands, bool shownInLauncher);
    void setCommandSets(const std::set<CommandID>& hidden, const std::set<CommandID>& unlisted);
    void rebuildSearchEntries();

    const std::vector<AppEntry>& searchEntries() const
    {
        ensureBuilt();
        return m_searchEntries;
    }
    const std::vector<AppEntry>& apps() const
    {
        ensureBuilt();
        return m_apps;
    }
    std::int64_t entriesRevision() const
    {
        ensureBuilt();
        return m_entriesRevision;
    }

    // True when neither the scan nor `workspaceKnows` has an application with the identifier.
    bool isApplicationMissing(const QString& bundleID, const std::function<bool(const QString&)>& workspaceKnows) const;

    ResultsPtr rank(const QString& query, qsizetype limit);
    std::vector<AppEntry> search(const QString& query, qsizetype limit);
    ResultsPtr results(const QString& query, const VisibilityStore& visibility, const FavoritesStore& favorites,
                    const HotKeyBindingLookup* hotKeys);

    LauncherOrder::Signals signals(const AppEntry& entry, const LauncherRankingStore::Snapshot& snapshot) const;
    std::vector<AppEntry> orderByUse(const std::vector<AppEntry>& entries, const LauncherRankingStore::Snapshot& snapshot) const;

    struct Traits {
        LauncherOrder::Signals signals;
        std::optional<WallTime> installedAt;
        bool hasHotKey = false;
        std::optional<int> priority;
    };
    Traits suggestionTraits(const AppEntry& entry, const LauncherRankingStore::Snapshot& snapshot,
                            const HotKeyBindingLookup* hotKeys) const;
    static std::vector<AppEntry> pickSuggestions(const std::vector<AppEntry>& candidates, double now,
                                                 const std::function<Traits(const AppEntry&)>& traits);

    // Sorting helper for features: by name (localized, case-insensitive), then identifier.
    static void sortByName(std::vector<AppEntry>& entries);

private:
    struct MatchKey {
        QString query;
        qsizetype limit;
        std::int64_t entriesRevision, rankingRevision, aliasRevision;
        SearchSensitivity sensitivity;
        bool operator==(const MatchKey&) const = default;
    };
    struct ResultsKey {
        MatchKey match;
        std::int64_t visibilityRevision, favoritesRevision, hotKeysRevision;
        bool showsSuggestions;
        std::int64_t minute;
        bool operator==(const ResultsKey&) const = default;
    };
    // Signals of every search entry that do not depend on the clock, rebuilt when the
    // entries, the aliases or the ranking table change; ranking fills in the usage.
    struct SignalCache {
        std::int64_t entriesRevision = -1;
        std::int64_t aliasRevision = -1;
        std::shared_ptr<const LauncherVisits> visits;
        std::vector<LauncherOrder::Signals> signals;
        std::vector<LauncherOrder::EntryMask> masks;
        std::vector<const LauncherVisit*> visitOf;
    };

    SearchSensitivity sensitivity() const;
    bool showsSuggestions() const;
    MatchKey matchKey(const QString& trimmed, qsizetype limit) const;
    // Search-entry positions of the kinds' entries not already matched, ordered by use.
    std::vector<size_t> kindMatches(const std::set<AppEntry::Kind>& kinds, const std::vector<size_t>& matched) const;
    // Positions into the search entries in the order of past use (the signals must be prepared).
    std::vector<size_t> orderByUse(const std::vector<size_t>& positions) const;
    void prepareSignals(const LauncherRankingStore::Snapshot& snapshot);
    std::optional<SearchText> aliasText(const AppEntry& entry) const;

    LauncherRankingStore& m_ranking;
    AliasStore& m_aliases;
    std::function<QStringList()> m_systemLanguages;
    LauncherSearchSettings m_settings;

    std::vector<AppEntry> m_lists[13];
    bool m_searchEntriesBuilt = false;
    std::set<CommandID> m_hiddenCommands;
    ObserverList<std::set<CommandID>> m_hiddenCommandsObservers;
    ObserverList<std::set<CommandID>> m_unlistedCommandsObservers;
    ObserverList<List> m_entriesObservers;
    std::set<CommandID> m_unlistedCommands;
    // The features hand over their lists and hidden commands one by one as the program starts
    // (a dozen changes before the palette first asks): the search entries are built when next
    // read, once, not at every change.
    void ensureBuilt() const
    {
        if (m_rebuildPending)
            const_cast<AppIndex*>(this)->rebuildSearchEntries();
    }
    bool m_rebuildPending = false;
    std::vector<AppEntry> m_searchEntries;
    std::vector<AppEntry> m_apps;
    std::int64_t m_entriesRevision = 0;
    Memo<MatchKey, ResultsPtr> m_matchMemo;
    Memo<ResultsKey, ResultsPtr> m_resultsMemo;
    ResultsPtr m_catalogue;
    std::int64_t m_catalogueRevision = -1;
    SignalCache m_signalCache;
};

} // namespace kv
