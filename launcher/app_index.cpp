/*
 * Joins the entry lists of all features and the built-in commands into one searchable catalogue,
 * then ranks it for a typed query or arranges it for an empty one. Setters store a list or a
 * command set and mark the catalogue for rebuilding; rank(), search() and results() call
 * ensureBuilt() before they read it. Each rebuild that changes the catalogue raises
 * m_entriesRevision, on which the memos and the signal cache depend. Ranking works on positions in
 * m_searchEntries, with m_signalCache holding one element per position, so prepareSignals() has to
 * run before anything is ordered by position.
 */
#include "launcher/app_index.h"

#include "core/signposts.h"

#include "launcher/command_info.h"
#include "launcher/favorites_store.h"
#include "launcher/matching/name_order.h"
#include "launcher/matching/text_folding.h"
#include "launcher/visibility_store.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kv {
namespace {

using Kind = AppEntry::Kind;
using LauncherOrder::Signals;

constexpr int kMaxSuggestions = 5;
// Recent installs take at most two of the five suggestion places, which leaves at least three for
// entries in use and for the fill.
constexpr int kMaxRecent = 2;
constexpr double kRecentInstallSeconds = 300;

// Extra terms for single entries, chosen by identifier. signals() and prepareSignals() both copy
// them into the ranking signals, so a change here reaches both ways of ordering.
QStringList boostedTerms(const AppEntry& entry)
{
    if (entry.id == QLatin1String("command:ai-chat"))
        return {QStringLiteral("ai")};
    if (entry.id == QLatin1String("command:ai-chat-window"))
        return {QStringLiteral("chat")};
    return {};
}

// An entry without a primary installation stands for itself. A further copy of an application
// carries the identifier of another entry here, and search() follows it to that entry.
bool isPrimary(const AppEntry& entry) { return !entry.primaryInstallationID || *entry.primaryInstallationID == entry.id; }

} // namespace

AppIndex::AppIndex(LauncherRankingStore& ranking, AliasStore& aliases, std::function<QStringList()> systemLanguages)
    : m_ranking(ranking), m_aliases(aliases), m_systemLanguages(std::move(systemLanguages))
{
    // The built-in commands are searchable from the start, also when no scan ever finds an
    // application (an empty scan changes no list and so would never build them).
    m_rebuildPending = true;
}

void AppIndex::sortByName(std::vector<AppEntry>& entries)
{
    const NameOrder::CaseInsensitiveCollator collator;
    std::stable_sort(entries.begin(), entries.end(), [&](const AppEntry& a, const AppEntry& b) {
        // Names that compare equal without regard to case, such as "Mail" and "mail", fall back to
        // the identifier, so the order doesn't depend on how the list came in.
        const int c = collator.compare(a.name, b.name);
        return c != 0 ? c < 0 : a.id < b.id;
    });
}

void AppIndex::setEntries(List list, std::vector<AppEntry> entries)
{
    auto& stored = m_lists[static_cast<int>(list)];
    // The first list builds the search entries even when it is empty: the built-in commands
    // are listed on a desktop without applications too.
    if (stored == entries && m_searchEntriesBuilt)
        return;
    // Has to be worked out before the move below, after which `entries` no longer holds the new
    // list. It is false when the first list to arrive equals the stored one: that call still asks
    // for a rebuild but tells no observer.
    const bool changed = stored != entries;
    stored = std::move(entries);
    m_rebuildPending = true;
    if (changed)
        m_entriesObservers.notify(list);
}

const std::vector<AppEntry>& AppIndex::entries(List list) const { return m_lists[static_cast<int>(list)]; }

// `featureEnabled` works in reverse on the set: true takes the commands out of the hidden ones,
// false puts them in. Commands not named in the call keep their state. The edit is made on a copy,
// so a call that changes nothing causes neither a rebuild nor a notification.
void AppIndex::setCommandsHidden(const std::set<CommandID>& commands, bool featureEnabled)
{
    std::set<CommandID> next = m_hiddenCommands;
    for (CommandID c : commands) {
        if (featureEnabled)
            next.erase(c);
        else
            next.insert(c);
    }
    if (next == m_hiddenCommands)
        return;
    // The new set and the rebuild mark are in place before observers run, so an observer that asks
    // for results at once gets them from the new state.
    m_hiddenCommands = std::move(next);
    m_rebuildPending = true;
    m_hiddenCommandsObservers.notify(m_hiddenCommands);
}

// An unlisted command loses its row altogether, whereas a hidden one that a feature owns keeps a
// row marked as turned off. rebuildSearchEntries() tests this set first, so it wins for a command
// in both.
void AppIndex::setCommandsUnlisted(const std::set<CommandID>& commands, bool shownInLauncher)
{
    std::set<CommandID> next = m_unlistedCommands;
    for (CommandID c : commands) {
        if (shownInLauncher)
            next.erase(c);
        else
            next.insert(c);
    }
    if (next == m_unlistedCommands)
        return;
    m_unlistedCommands = std::move(next);
    m_rebuildPending = true;
    m_unlistedCommandsObservers.notify(m_unlistedCommands);
}

// Replaces both sets outright, where the two setters above add and remove single commands. Both
// are stored before the first observer runs, so none sees a new hidden set beside an old unlisted
// one.
void AppIndex::setCommandSets(const std::set<CommandID>& hidden, const std::set<CommandID>& unlisted)
{
    if (hidden == m_hiddenCommands && unlisted == m_unlistedCommands)
        return;
    // Compared before the assignments below, after which both tests would find no difference.
    const bool hiddenChanged = hidden != m_hiddenCommands;
    const bool unlistedChanged = unlisted != m_unlistedCommands;
    m_hiddenCommands = hidden;
    m_unlistedCommands = unlisted;
    m_rebuildPending = true;
    if (hiddenChanged)
        m_hiddenCommandsObservers.notify(m_hiddenCommands);
    if (unlistedChanged)
        m_unlistedCommandsObservers.notify(m_unlistedCommands);
}

namespace {

// Built-in rows with their search profiles, kept for the life of the process so that a rebuild
// just copies them.
struct CommandRows {
    std::vector<AppEntry> listed;
    // The row of the same place in `listed` as a switched-off feature lists it, made only for the
    // commands a feature owns (the others are never switched off).
    std::vector<AppEntry> switchedOff;
    AppEntry extensionSettings;
};

// Their profiles take a millisecond or two to make, and they never change in a process: the
// language is chosen before any is made, and a new one starts the program again.
const CommandRows& commandRows()
{
    // A function-local static is initialised once, even when several threads get here together;
    // later callers wait for it or find it done.
    static const CommandRows rows = [] {
        CommandRows made;
        made.listed = AppEntry::withSearchProfiles(AppEntry::allCommandEntries());
        std::vector<AppEntry> owned;
        std::vector<std::size_t> places;
        // `owned` is packed while `switchedOff` has gaps, and `places` links the two: with owned
        // commands at 0 and 3, places is {0, 3} and owned[1] goes to switchedOff[3].
        for (std::size_t i = 0; i < made.listed.size(); ++i) {
            if (made.listed[i].settingsOwner) {
                owned.push_back(AppIndex::switchedOffEntry(made.listed[i]));
                places.push_back(i);
            }
        }
        owned = AppEntry::withSearchProfiles(std::move(owned));
        // Places of commands without an owner keep a default entry. rebuildSearchEntries() skips
        // such commands when they are hidden, so it never copies one of these blanks.
        made.switchedOff.resize(made.listed.size());
        for (std::size_t k = 0; k < places.size(); ++k)
            made.switchedOff[places[k]] = std::move(owned[k]);
        made.extensionSettings = AppEntry::withSearchProfiles({AppEntry::extensionSettingsEntry()}).front();
        return made;
    }();
    return rows;
}

} // namespace

// Lets a caller pay for building the rows at a time of its choosing instead of during the first
// rebuild.
void AppIndex::prepareCommandRows() { (void)commandRows(); }

// Filters the built-in commands by the two command sets, appends the feature lists in a fixed
// order and swaps the result in if it differs from the present catalogue.
void AppIndex::rebuildSearchEntries()
{
    m_rebuildPending = false;
    m_searchEntriesBuilt = true;
    std::vector<AppEntry> builtInCommands;
    std::vector<AppEntry> builtInQuickActions;
    const CommandRows& rows = commandRows();
    for (std::size_t i = 0; i < rows.listed.size(); ++i) {
        const AppEntry& entry = rows.listed[i];
        // Without a command identifier neither set can apply, and the row is listed as it is.
        const auto command = entry.commandID();
        if (command && m_unlistedCommands.count(*command))
            continue;
        auto& list = entry.kind == Kind::quickAction ? builtInQuickActions : builtInCommands;
        if (command && m_hiddenCommands.count(*command)) {
            // A command whose feature is switched off stays findable, so that a user who types its
            // name learns it exists and can switch it on from its row. Commands that belong to no
            // feature (hidden for other reasons) leave the list.
            if (!entry.settingsOwner)
                continue;
            list.push_back(rows.switchedOff[i]);
            continue;
        }
        list.push_back(entry);
    }

    // Added outside the loop, so neither the hidden nor the unlisted set can take this row away.
    builtInCommands.push_back(rows.extensionSettings);

    std::vector<AppEntry> second;
    // The order of these calls is the order of the browse list, because orderByUse() sorts just
    // within a run of neighbours of one kind. Lists that share a kind therefore stand side by
    // side: custom window sizes are window commands too and follow them directly, and custom quick
    // actions follow the built-in ones. Moving one away would split its kind into two separately
    // sorted runs.
    auto append = [&second](const std::vector<AppEntry>& list) { second.insert(second.end(), list.begin(), list.end()); };
    append(entries(List::extensions));
    append(entries(List::quicklinks));
    append(entries(List::appleShortcuts));
    append(entries(List::snippets));
    append(entries(List::systemActions));
    append(entries(List::windowLayouts));
    append(entries(List::rooms));
    append(entries(List::windowCommands));
    append(entries(List::customWindowSizes));
    append(entries(List::customCommands));
    // Profiles are made before the built-in rows join, since those bring theirs from
    // commandRows().
    second = AppEntry::withSearchProfiles(std::move(second));
    append(builtInQuickActions);
    append(AppEntry::withSearchProfiles(entries(List::customQuickActions)));
    append(builtInCommands);

    // Entries are large: the lists are sized once rather than grown (and moved) step by step.
    std::vector<AppEntry> meetings = AppEntry::withSearchProfiles(entries(List::meetings));
    // These are copied with whatever profile they carry, unlike the other feature lists, so their
    // `search` has to be filled before they reach setEntries().
    const auto& discovered = entries(List::discovered);
    std::vector<AppEntry> result;
    result.reserve(meetings.size() + discovered.size() + second.size());
    result.insert(result.end(), std::make_move_iterator(meetings.begin()), std::make_move_iterator(meetings.end()));
    result.insert(result.end(), discovered.begin(), discovered.end());
    result.insert(result.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));

    // Leaving the revision alone here keeps memoised results and prepared signals usable after a
    // rebuild that came to the same catalogue.
    if (result == m_searchEntries)
        return;
    m_searchEntries = std::move(result);
    // The primary entries alone, through which search() replaces further copies of an application.
    m_apps.clear();
    m_apps.reserve(std::size_t(std::count_if(m_searchEntries.begin(), m_searchEntries.end(), isPrimary)));
    for (const AppEntry& entry : m_searchEntries) {
        if (isPrimary(entry))
            m_apps.push_back(entry);
    }
    // Raised once both lists are complete, since keys made from this number stand for their
    // content.
    ++m_entriesRevision;
}

// Takes a copy and changes nothing but the subtitle. The status mark keeps the words of that
// subtitle out of the search, so typing "turned off" doesn't bring up every such row. The profile
// is left as it was; commandRows() makes a new one afterwards.
AppEntry AppIndex::switchedOffEntry(AppEntry entry)
{
    entry.subtitle = switchedOffSubtitle();
    entry.subtitleIsStatus = true;
    return entry;
}

QString AppIndex::switchedOffSubtitle()
{
    return QCoreApplication::translate("Launcher", "Turned off · Return turns it on");
}

// Looks through the discovered applications first and asks `workspaceKnows` just when none has the
// bundle identifier. Without that callback, an application not in the list counts as missing.
bool AppIndex::isApplicationMissing(const QString& bundleID, const std::function<bool(const QString&)>& workspaceKnows) const
{
    for (const AppEntry& entry : entries(List::discovered)) {
        if (entry.kind == Kind::application && entry.bundleID == bundleID)
            return false;
    }
    return !(workspaceKnows && workspaceKnows(bundleID));
}

SearchSensitivity AppIndex::sensitivity() const
{
    return m_settings.sensitivity ? m_settings.sensitivity() : SearchSensitivity::medium;
}

bool AppIndex::showsSuggestions() const
{
    return m_settings.showsSuggestions ? m_settings.showsSuggestions() : true;
}

// Holds the inputs of a ranking that can change: query, limit, catalogue, learned use, aliases and
// sensitivity. A new input to rank() has to be added here, or the memo would answer with an order
// made before it changed. The clock is not part of this key; results() adds the minute to its own.
AppIndex::MatchKey AppIndex::matchKey(const QString& trimmed, qsizetype limit) const
{
    return MatchKey{trimmed, limit, m_entriesRevision, m_ranking.revision(), m_aliases.revision(), sensitivity()};
}

// itemKey() prefers the bundle identifier, so two installed copies of one application share an
// alias, as they share their learned use.
std::optional<SearchText> AppIndex::aliasText(const AppEntry& entry) const
{
    const auto alias = m_aliases.alias(entry.itemKey());
    if (!alias)
        return std::nullopt;
    return SearchText::plain(*alias);
}

// Builds the signals of one entry afresh, for lists that aren't addressed by catalogue position.
// Unlike prepareSignals() it sets no title collation key.
Signals AppIndex::signals(const AppEntry& entry, const LauncherRankingStore::Snapshot& snapshot) const
{
    Signals s;
    s.alias = aliasText(entry);
    s.usage = snapshot.usage(entry.itemKey());
    s.priority = kindDescriptor(entry.kind).rankPriority;
    s.title = entry.name;
    s.boostedTerms = boostedTerms(entry);
    return s;
}

// Refreshes the cache in three steps, from rare to frequent: titles, aliases and masks when the
// catalogue or an alias changed, the links to use records when the records changed too, and the
// decayed use on every call. Typing another letter thus costs just the last step.
void AppIndex::prepareSignals(const LauncherRankingStore::Snapshot& snapshot)
{
    SignalCache& cache = m_signalCache;
    const bool entriesChanged = cache.entriesRevision != m_entriesRevision || cache.aliasRevision != m_aliases.revision();
    if (entriesChanged) {
        cache.signals.clear();
        cache.masks.clear();
        cache.signals.reserve(m_searchEntries.size());
        cache.masks.reserve(m_searchEntries.size());
        for (const AppEntry& entry : m_searchEntries) {
            Signals s;
            s.alias = aliasText(entry);
            s.priority = kindDescriptor(entry.kind).rankPriority;
            s.title = entry.name;
            s.titleKey = LauncherOrder::titleCollationKey(entry.name);
            s.boostedTerms = boostedTerms(entry);
            // The mask is made from the signals as well as the profile, so it has to be taken
            // before `s` is moved away.
            cache.masks.push_back(LauncherOrder::entryMask(entry.search, s));
            cache.signals.push_back(std::move(s));
        }
        cache.entriesRevision = m_entriesRevision;
        cache.aliasRevision = m_aliases.revision();
    }
    if (entriesChanged || cache.visits != snapshot.visits) {
        cache.visits = snapshot.visits;
        // Gives every entry a place even when no use is recorded, so the loop below can index
        // visitOf by the same position as the signals.
        cache.visitOf.assign(m_searchEntries.size(), nullptr);
        if (cache.visits && !cache.visits->empty()) {
            for (size_t i = 0; i < m_searchEntries.size(); ++i)
                cache.visitOf[i] = snapshot.find(m_searchEntries[i].itemKey());
        }
    }
    // Only entries with a record of use decay with the clock; the rest read as frecency 1.
    for (size_t i = 0; i < cache.signals.size(); ++i) {
        // An entry whose record has gone still holds the use worked out earlier; the second branch
        // puts it back to the default and leaves entries that already have it untouched.
        if (cache.visitOf[i])
            cache.signals[i].usage = LauncherRankingStore::Snapshot::usageOf(cache.visitOf[i], snapshot.now);
        else if (cache.signals[i].usage.frecency != 1.0 || !cache.signals[i].usage.searchTerms.isEmpty())
            cache.signals[i].usage = {};
    }
}

// Sorts by use within each run of neighbours of the same kind and keeps the runs where they are:
// kinds A, A, B, A make three runs, and the last A never joins the first two. Meetings keep the
// order they came in.
std::vector<AppEntry> AppIndex::orderByUse(const std::vector<AppEntry>& list, const LauncherRankingStore::Snapshot& snapshot) const
{
    std::vector<AppEntry> result;
    result.reserve(list.size());
    size_t start = 0;
    while (start < list.size()) {
        size_t end = start + 1;
        while (end < list.size() && list[end].kind == list[start].kind)
            ++end;
        if (list[start].kind == Kind::meeting) {
            result.insert(result.end(), list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            std::vector<Signals> runSignals;
            std::vector<qsizetype> indexes;
            for (size_t i = start; i < end; ++i) {
                runSignals.push_back(signals(list[i], snapshot));
                // Counted from the start of the run, because runSignals holds this run alone: with
                // start 4, entry 6 has index 2 and is found again as list[4 + 2].
                indexes.push_back(static_cast<qsizetype>(i - start));
            }
            for (qsizetype i : LauncherOrder::orderSuggestions(indexes, [&](qsizetype at) -> const Signals& {
                     return runSignals[static_cast<size_t>(at)];
                 })) {
                result.push_back(list[start + static_cast<size_t>(i)]);
            }
        }
        start = end;
    }
    return result;
}

// The same ordering for positions in m_searchEntries. It reads the signals straight from
// m_signalCache, so prepareSignals() must have run for the present catalogue.
std::vector<size_t> AppIndex::orderByUse(const std::vector<size_t>& positions) const
{
    std::vector<size_t> result;
    result.reserve(positions.size());
    size_t start = 0;
    while (start < positions.size()) {
        const Kind kind = m_searchEntries[positions[start]].kind;
        size_t end = start + 1;
        while (end < positions.size() && m_searchEntries[positions[end]].kind == kind)
            ++end;
        if (kind == Kind::meeting) {
            result.insert(result.end(), positions.begin() + static_cast<std::ptrdiff_t>(start),
                          positions.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            // These stay positions in the whole catalogue, as m_signalCache is indexed by them, so
            // nothing is subtracted or added back.
            std::vector<qsizetype> run(positions.begin() + static_cast<std::ptrdiff_t>(start),
                                       positions.begin() + static_cast<std::ptrdiff_t>(end));
            for (qsizetype at : LauncherOrder::orderSuggestions(run, [this](qsizetype i) -> const Signals& {
                     return m_signalCache.signals[static_cast<size_t>(i)];
                 })) {
                result.push_back(static_cast<size_t>(at));
            }
        }
        start = end;
    }
    return result;
}

// Finds the entries of the named kinds that the text search has not found already. The comparison
// is by identifier rather than position, so a second entry with the identifier of a match is left
// out too.
std::vector<size_t> AppIndex::kindMatches(const std::set<Kind>& kinds, const std::vector<size_t>& matched) const
{
    if (kinds.empty())
        return {};
    QSet<QString> ids;
    for (size_t i : matched)
        ids.insert(m_searchEntries[i].id);
    std::vector<size_t> found;
    for (size_t i = 0; i < m_searchEntries.size(); ++i) {
        if (kinds.count(m_searchEntries[i].kind) && !ids.contains(m_searchEntries[i].id))
            found.push_back(i);
    }
    return orderByUse(found);
}

// Answers an empty query with the whole catalogue in stored order. Otherwise it lists a kind that
// the query names in full, or searches the text and puts the entries of partly named kinds behind
// the matches.
AppIndex::ResultsPtr AppIndex::rank(const QString& query, qsizetype limit)
{
    ensureBuilt();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        // The catalogue is shared by all callers with an empty query and depends on the entries
        // alone, so it has its own revision instead of a place in the memo. `limit` plays no part
        // here.
        if (!m_catalogue || m_catalogueRevision != m_entriesRevision) {
            m_catalogue = std::make_shared<const Results>(Results{m_searchEntries, 0, 0, 0, 0});
            m_catalogueRevision = m_entriesRevision;
        }
        return m_catalogue;
    }
    const MatchKey key = matchKey(trimmed, limit);
    if (const ResultsPtr* memo = m_matchMemo.lookup(key))
        return *memo;

    auto results = std::make_shared<Results>();
    const auto collapsed = LauncherOrder::collapsedQuery(trimmed);
    // One snapshot for the whole ranking, so every entry decays to the same instant.
    prepareSignals(m_ranking.snapshot());
    std::vector<size_t> positions;
    const auto kind = KindNames::byName(collapsed.key);
    if (kind) {
        std::vector<size_t> listed;
        for (size_t i = 0; i < m_searchEntries.size(); ++i) {
            const AppEntry& entry = m_searchEntries[i];
            // Folds a title in the same way as the query's key, so differences in case or in runs
            // of spaces don't count.
            const auto named = [&](const QString& title) { return foldForSearch(collapsedWhitespace(title)) == collapsed.key; };
            // An entry called by the kind's name (in any of its titles) is listed with the kind, so
            // that the way to a kind's settings shows while none of its entries exists.
            if (entry.kind == *kind || named(entry.name) || std::any_of(entry.alternateTitles.begin(), entry.alternateTitles.end(), named))
                listed.push_back(i);
        }
        // A listing by kind is not cut to `limit`, and matchCount is not set for it.
        positions = orderByUse(listed);
    }
    // A kind with nothing in it yet (no snippets, no quicklinks) would answer its name with an
    // empty list, while the commands that make its first item match the very word typed.
    if (!kind || positions.empty()) {
        const auto indexes = Signposts::measure("AppIndex.rank", [&] {
            return LauncherOrder::order(
                static_cast<qsizetype>(m_searchEntries.size()),
                [this](qsizetype i) -> const SearchProfile& { return m_searchEntries[static_cast<size_t>(i)].search; },
                LauncherOrder::query(trimmed), sensitivity(), limit,
                [this](qsizetype i) -> const Signals& { return m_signalCache.signals[static_cast<size_t>(i)]; },
                &m_signalCache.masks);
        });
        positions.assign(indexes.begin(), indexes.end());
        // Taken before the rows found by kind go behind the matches, so it marks where the matches
        // end: 3 matches followed by 5 rows of a named kind give 3, not 8. `limit` was passed to
        // the text search alone and doesn't shorten those extra rows.
        results->matchCount = static_cast<int>(positions.size());
        const auto extra = kindMatches(KindNames::namedBy(collapsed.key, collapsed.query), positions);
        positions.insert(positions.end(), extra.begin(), extra.end());
    }
    // Rows are identified by entry identifier, so an entry never shows twice.
    QSet<QString> seen;
    results->entries.reserve(positions.size());
    for (size_t i : positions) {
        const AppEntry& entry = m_searchEntries[i];
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        results->entries.push_back(entry);
    }
    m_matchMemo.store(key, results);
    return results;
}

// Gives the ranking with each application shown once: a further copy is replaced by its primary
// installation, at the place of whichever ranked higher.
std::vector<AppEntry> AppIndex::search(const QString& query, qsizetype limit)
{
    ensureBuilt();
    // A copy, because the ranked results are shared with the memo and constant.
    std::vector<AppEntry> ranked = rank(query, limit)->entries;
    const bool hasSecondary = std::any_of(ranked.begin(), ranked.end(), [](const AppEntry& e) { return !isPrimary(e); });
    if (!hasSecondary)
        return ranked;
    // The pointers lead into m_apps, which nothing in this function changes after ensureBuilt().
    QHash<QString, const AppEntry*> apps;
    for (const AppEntry& entry : m_apps)
        apps.insert(entry.id, &entry);
    std::vector<AppEntry> result;
    QSet<QString> seen;
    for (const AppEntry& entry : ranked) {
        const AppEntry* chosen = &entry;
        if (entry.primaryInstallationID) {
            // When the primary is not in the catalogue, the copy that matched stays, so the
            // application isn't lost from the results.
            if (const auto it = apps.constFind(*entry.primaryInstallationID); it != apps.constEnd())
                chosen = *it;
        }
        // Compares the replacement, not the match: if a copy of A ranks first and A itself third,
        // A is shown first and the third place is dropped.
        if (seen.contains(chosen->id))
            continue;
        seen.insert(chosen->id);
        result.push_back(*chosen);
    }
    return result;
}

AppIndex::Traits AppIndex::suggestionTraits(const AppEntry& entry, const LauncherRankingStore::Snapshot& snapshot,
                                            const HotKeyBindingLookup* hotKeys) const
{
    Traits traits;
    traits.signals = signals(entry, snapshot);
    traits.installedAt = entry.installedAt;
    // Extension commands are looked up by their identifier directly, without going through
    // hotKeyAction().
    const auto action = entry.kind == Kind::extensionCommand ? std::optional(HotKeyAction::extensionCommand(entry.id))
                                                             : entry.hotKeyAction();
    traits.hasHotKey = hotKeys && action && hotKeys->hasBinding(*action);
    // Entries that are no built-in command keep an empty priority, which bars them from the fill
    // in pickSuggestions().
    if (const auto command = entry.commandID())
        traits.priority = commandSuggestionPriority(*command);
    return traits;
}

// Fills the places in three rounds: new installs not yet used, then entries in use, then built-in
// commands by their fixed priority. Each round leaves out what an earlier one picked.
std::vector<AppEntry> AppIndex::pickSuggestions(const std::vector<AppEntry>& candidates, double now,
                                                const std::function<Traits(const AppEntry&)>& traitsOf)
{
    // Worked out once and kept parallel to `candidates`. signalsAt() hands out references into
    // this vector, so it must not grow after this loop.
    std::vector<Traits> traits;
    traits.reserve(candidates.size());
    for (const AppEntry& entry : candidates)
        traits.push_back(traitsOf(entry));
    auto signalsAt = [&](qsizetype i) -> const Signals& { return traits[static_cast<size_t>(i)].signals; };

    std::vector<qsizetype> recent;
    for (size_t i = 0; i < traits.size(); ++i) {
        const Traits& t = traits[i];
        // A frecency of 1 is the value of an entry without recorded use, so an application leaves
        // this round once use lifts it above that. The time limit is exclusive: 299 seconds after
        // installation still counts, 300 doesn't.
        if (t.signals.usage.frecency <= 1.0 && t.installedAt && now - toReferenceSeconds(*t.installedAt) < kRecentInstallSeconds)
            recent.push_back(static_cast<qsizetype>(i));
    }
    recent = LauncherOrder::orderSuggestions(recent, signalsAt);
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);

    std::vector<qsizetype> frequent;
    for (size_t i = 0; i < traits.size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        // Entries with a hot key are passed over here and in the fill, while a new install may
        // have one.
        if (std::find(recent.begin(), recent.end(), at) == recent.end() && traits[i].signals.usage.frecency > 1.0 && !traits[i].hasHotKey)
            frequent.push_back(at);
    }
    std::vector<qsizetype> picked = recent;
    for (qsizetype i : LauncherOrder::orderSuggestions(frequent, signalsAt))
        picked.push_back(i);

    if (picked.size() < kMaxSuggestions) {
        std::vector<qsizetype> fill;
        for (size_t i = 0; i < traits.size(); ++i) {
            const auto at = static_cast<qsizetype>(i);
            const Traits& t = traits[i];
            // An entry with an alias doesn't serve as a filler either; it can still be picked for
            // its use in the round before.
            if (std::find(picked.begin(), picked.end(), at) == picked.end() && !t.signals.alias && !t.hasHotKey && t.priority)
                fill.push_back(at);
        }
        // Higher priority first; the stable sort keeps equal priorities in the order of the
        // candidates.
        std::stable_sort(fill.begin(), fill.end(), [&](qsizetype a, qsizetype b) {
            return *traits[static_cast<size_t>(a)].priority > *traits[static_cast<size_t>(b)].priority;
        });
        picked.insert(picked.end(), fill.begin(), fill.end());
    }
    std::vector<AppEntry> result;
    // `picked` can be longer than the places there are, since entries in use aren't limited
    // before: 2 new installs and 6 entries in use make 8, of which the first 5 stay.
    for (size_t i = 0; i < picked.size() && i < kMaxSuggestions; ++i)
        result.push_back(candidates[static_cast<size_t>(picked[i])]);
    return result;
}

// Adds visibility, favourites and suggestions to what rank() finds. A typed query keeps the ranked
// order without the hidden rows; an empty one is arranged in four groups.
AppIndex::ResultsPtr AppIndex::results(const QString& query, const VisibilityStore& visibility, const FavoritesStore& favorites,
                                    const HotKeyBindingLookup* hotKeys)
{
    ensureBuilt();
    const QString trimmed = query.trimmed();
    const bool suggestionsOn = showsSuggestions();
    const auto snapshot = m_ranking.snapshot();
    // Decayed use and the time limit for new installs depend on the clock, so without this a list
    // for an empty query could stay the same for as long as nothing else changed. The division is
    // cut to a whole number: sums of 60 to 119 seconds share key 1, and 120 starts key 2.
    const auto minute = static_cast<std::int64_t>((snapshot.now + static_cast<double>(kReferenceDateOffset.count())) / 60.0);
    const ResultsKey key{matchKey(trimmed, kResultsLimit), visibility.revision(), favorites.revision(),
                         hotKeys ? hotKeys->revision() : 0, suggestionsOn, minute};
    if (const ResultsPtr* memo = m_resultsMemo.lookup(key))
        return *memo;

    // The pointer is held for the whole function, as `ranked` refers into the object it keeps
    // alive.
    const ResultsPtr rankedPtr = rank(trimmed, kResultsLimit);
    const Results& ranked = *rankedPtr;
    auto resultPtr = std::make_shared<Results>();
    Results& result = *resultPtr;
    if (!trimmed.isEmpty()) {
        for (size_t i = 0; i < ranked.entries.size(); ++i) {
            const AppEntry& entry = ranked.entries[i];
            if (!visibility.isVisible(entry))
                continue;
            result.entries.push_back(entry);
            // `i` counts hidden rows too, so it compares with the ranked matchCount: with 4 rows,
            // 3 of them matches and the second hidden, 3 rows remain and the new count is 2.
            if (static_cast<int>(i) < ranked.matchCount)
                ++result.matchCount;
        }
        m_resultsMemo.store(key, resultPtr);
        return resultPtr;
    }

    std::vector<AppEntry> visible;
    for (const AppEntry& entry : ranked.entries) {
        if (visibility.isVisible(entry))
            visible.push_back(entry);
    }
    // Favourites and suggestions are drawn from primary entries alone; further copies of an
    // application can still show among the remaining rows, which are taken from the whole
    // catalogue.
    std::vector<AppEntry> primaries;
    for (const AppEntry& entry : visible) {
        if (isPrimary(entry))
            primaries.push_back(entry);
    }
    const auto [favourites, rest] = favorites.partition(primaries);
    std::vector<AppEntry> suggestions;
    if (suggestionsOn) {
        std::vector<AppEntry> candidates;
        for (const AppEntry& entry : rest) {
            // Entries passed over here are barred from the suggestions but not from the list:
            // meetings get a group of their own, the others turn up among the remaining rows.
            if (entry.kind == Kind::meeting || entry.settingsOwner == SettingsTab::ai)
                continue;
            if (entry.bundleID && entry.bundleID->startsWith(QLatin1String(kBundleIdentifier)))
                continue;
            candidates.push_back(entry);
        }
        suggestions = pickSuggestions(candidates, snapshot.now,
                                      [&](const AppEntry& e) { return suggestionTraits(e, snapshot, hotKeys); });
    }
    QSet<QString> shown;
    for (const AppEntry& e : favourites)
        shown.insert(e.id);
    for (const AppEntry& e : suggestions)
        shown.insert(e.id);
    // The browse list is the whole catalogue, so the rest is ordered by position with the
    // prepared signals of this snapshot.
    prepareSignals(snapshot);
    // For an empty query rank() returns before it prepares signals, so the ordering of these
    // positions rests on the call just above.
    std::vector<size_t> others;
    for (size_t i = 0; i < m_searchEntries.size(); ++i) {
        const AppEntry& entry = m_searchEntries[i];
        if (visibility.isVisible(entry) && !shown.contains(entry.id))
            others.push_back(i);
    }
    // Meetings are taken out of the ordered rows because they go before the suggestions; both
    // groups keep the order orderByUse() gave them.
    std::vector<AppEntry> meetings, remaining;
    for (size_t i : orderByUse(others))
        (m_searchEntries[i].kind == Kind::meeting ? meetings : remaining).push_back(m_searchEntries[i]);

    // The counts tell a reader where each group ends, so they have to follow this order: 2
    // favourites, 1 meeting and 5 suggestions put the first remaining row at index 8.
    result.entries = favourites;
    result.entries.insert(result.entries.end(), meetings.begin(), meetings.end());
    result.entries.insert(result.entries.end(), suggestions.begin(), suggestions.end());
    result.entries.insert(result.entries.end(), remaining.begin(), remaining.end());
    result.favoriteCount = static_cast<int>(favourites.size());
    result.meetingCount = static_cast<int>(meetings.size());
    result.suggestionCount = static_cast<int>(suggestions.size());
    m_resultsMemo.store(key, resultPtr);
    return resultPtr;
}

} // namespace kv
