/*
 * Builds launcher test data and an in-memory LauncherScreenFeatures. Catalogue answers sources()
 * from plain public containers, changes them when the screen asks for a favourite, a hide or a
 * forgotten ranking, and logs requests such as run, quit or copy as text in calls, so a test can
 * assert on either. The free functions make calculator results and entries to put in it. Setting
 * the containers directly does not move the revision; the overrides that change them do.
 */
#pragma once
// A small launcher catalogue behind the screen for tests, screenshots and the benchmark: entries
// of several kinds, favourites, hidden keys, running applications and argument declarations,
// with a revision that moves on every change, as the real stores do.

#include "launcher/ui/launcher_screen.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace kv::launcher_ui {

// The one answer fills both text fields of the value, which is why it is copied rather than moved.
inline calc::CalcResult calcValue(std::string expression, std::string answer, bool canChain,
                                  std::optional<std::string> sourceBadge = {}, std::optional<std::string> targetBadge = {})
{
    calc::CalcResult r;
    r.expression = std::move(expression);
    r.payload = calc::CalcResult::Value{answer, answer};
    r.canChain = canChain;
    r.sourceBadge = std::move(sourceBadge);
    r.targetBadge = std::move(targetBadge);
    return r;
}

// Carries a message in place of a value, so calcAnswerText gives an empty string for it.
inline calc::CalcResult calcError(std::string expression, std::string message)
{
    calc::CalcResult r;
    r.expression = std::move(expression);
    r.payload = calc::CalcResult::Error{std::move(message)};
    return r;
}

inline QString calcAnswerText(const calc::CalcResult& r)
{
    return r.value() ? QString::fromStdString(r.value()->display) : QString();
}

} // namespace kv::launcher_ui

namespace kv::launcher_ui::fixture {

// Applications alone get a URL: the id files becomes the local file
// /usr/share/applications/files.desktop. Other kinds keep the default url.
inline AppEntry entry(const QString& id, const QString& name, AppEntry::Kind kind,
                      std::optional<QString> bundleID = std::nullopt)
{
    AppEntry e;
    e.id = id;
    e.name = name;
    e.kind = kind;
    e.bundleID = std::move(bundleID);
    if (kind == AppEntry::Kind::application)
        e.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + id + QStringLiteral(".desktop"));
    return e;
}

// The constructor's lambdas capture this, so an instance has to stay where it was built: lambdas
// in a copy would still read and write the original's fields.
class Catalogue : public LauncherScreenFeatures {
public:
    std::vector<AppEntry> entries;
    // Holds item keys, as hidden does, and its order is the order of the favourite rows.
    QStringList favorites;
    std::set<QString> hidden;
    // Matched by entry id, like quicklinks and extensions, not by item key.
    std::set<QString> running;
    std::set<QUuid> unlistedQuicklinks;
    std::set<QString> rankingRecords;
    std::map<QString, QuicklinkArguments> quicklinks;
    std::map<QString, std::vector<ExtensionArgument>> extensions;
    std::vector<LauncherFileResult> files;
    std::vector<FallbackItem> fallbacks;
    std::optional<MeetingCard> meeting;
    std::function<std::optional<calc::CalcResult>(const QString&)> calculator;
    // revisions() reports this one number. A test that assigns the containers itself has to raise
    // it too if a reader is to notice the change.
    std::int64_t revision = 0;
    QStringList calls;
    bool composing = false;
    EntryActionLookups lookups;

    Catalogue()
    {
        lookups.hasRankingRecord = [this](const QString& key) { return rankingRecords.count(key) > 0; };
        lookups.deepLink = [](const AppEntry& e) -> std::optional<QString> {
            return QStringLiteral("kestrova://") + e.id;
        };
        lookups.perform = [this](EntryAction, const AppEntry& e, const QString&) { calls << "menu " + e.id; };
    }

    // Both filters apply to the empty query and to a search alike.
    bool visible(const AppEntry& e) const { return !hidden.count(e.itemKey()) && !unlisted(e); }
    bool unlisted(const AppEntry& e) const
    {
        // Ids that yield no UUID after the prefix count as listed.
        const auto id = uuidAfter(e.id, QStringLiteral("quicklink:"));
        return id && unlistedQuicklinks.count(*id);
    }

    LauncherScreenSources sources(const QString& query, const std::optional<QString>&) override
    {
        LauncherScreenSources s;
        s.query = query;
        // A query of blanks is handled as empty, though the query passed on keeps its blanks.
        const QString trimmed = query.trimmed();
        if (trimmed.isEmpty()) {
            // Walks the keys on the outside so that the rows take the favourites' order: with
            // favourites b, a and entries a, b, c the result is b, a, c. A key with no visible
            // entry adds no row.
            for (const auto& key : favorites)
                for (const auto& e : entries)
                    if (e.itemKey() == key && visible(e))
                        s.entries.push_back(e);
            // Counted before the others are appended and after hidden ones are left out: 2 in that
            // example, or 1 once b is hidden.
            s.favoriteCount = static_cast<int>(s.entries.size());
            // Skips favourites so that an entry is not listed a second time.
            for (const auto& e : entries)
                if (!favorites.contains(e.itemKey()) && visible(e))
                    s.entries.push_back(e);
            s.meeting = meeting;
        } else {
            // A plain case-insensitive substring match in entry order, so alp finds Alpha; no
            // ranking is applied.
            for (const auto& e : entries)
                if (visible(e) && e.name.contains(trimmed, Qt::CaseInsensitive))
                    s.entries.push_back(e);
            s.matchCount = static_cast<int>(s.entries.size());
            s.files = files;
            s.fallbacks = fallbacks;
            s.fallbackSectionTitle = QStringLiteral("Use “") + trimmed + QStringLiteral("” with…");
        }
        s.calculate = calculator;
        return s;
    }
    std::vector<std::int64_t> revisions() const override { return {revision}; }

    QStringList confirmations;
    bool hasFavoriteKey(const QString& key) const override { return favorites.contains(key); }
    // Adding puts the key last, so switching a favourite off and on again moves it to the end.
    void toggleFavorite(const QString& key) override
    {
        if (favorites.contains(key))
            favorites.removeAll(key);
        else
            favorites << key;
        ++revision;
    }
    void showConfirmation(const QString& text) override { confirmations << text; }
    void exchangeFavorites(const QString& a, const QString& b) override
    {
        // indexOf gives -1 for a key that is not a favourite; the order then stays, though the
        // revision still rises.
        const auto i = favorites.indexOf(a), j = favorites.indexOf(b);
        if (i >= 0 && j >= 0)
            favorites.swapItemsAt(i, j);
        ++revision;
    }
    void hideItem(const QString& key) override
    {
        hidden.insert(key);
        ++revision;
    }
    void hideQuicklinkFromRoot(const QUuid& id) override
    {
        unlistedQuicklinks.insert(id);
        ++revision;
    }
    void hideCustomCommandFromRoot(const QUuid&) override { ++revision; }
    void forgetRanking(const QString& key) override
    {
        rankingRecords.erase(key);
        calls << "forget " + key;
        ++revision;
    }
    bool editEntry(const AppEntry& e) override
    {
        calls << "edit " + e.id;
        return true;
    }
    bool copyQuicklinkLink(const AppEntry& e) override
    {
        calls << "copyLink " + e.id;
        return true;
    }
    void openMeetingInCalendar(const MeetingCard& m) override { calls << "calendar " + m.eventID; }
    void showMeetingDetails(const MeetingCard& m) override { calls << "details " + m.eventID; }
    bool isRunning(const AppEntry& e) const override { return running.count(e.id) > 0; }
    // Logs the request and leaves running as it was, so isRunning gives the same answer
    // afterwards.
    void quit(const AppEntry& e, bool force) override { calls << (force ? "forceQuit " : "quit ") + e.id; }
    void restart(const AppEntry& e) override { calls << "restart " + e.id; }
    std::optional<QuicklinkArguments> quicklinkArguments(const AppEntry& e) const override
    {
        const auto found = quicklinks.find(e.id);
        if (found == quicklinks.end())
            return std::nullopt;
        return found->second;
    }
    // No value means that no arguments are declared for the entry, which differs from a present
    // but empty list.
    std::optional<std::vector<ExtensionArgument>> extensionArguments(const AppEntry& e) const override
    {
        const auto found = extensions.find(e.id);
        if (found == extensions.end())
            return std::nullopt;
        return found->second;
    }

    // Row actions.
    void runEntry(const AppEntry& e, const QString& q) override { calls << "run " + e.id + " " + q; }
    void copyAnswer(const calc::CalcResult& c) override { calls << "copyAnswer " + calcAnswerText(c); }
    void copyCalculation(const calc::CalcResult& c) override { calls << "copyCalculation " + calcAnswerText(c); }
    void putAnswerInSearch(const calc::CalcResult& c) override { calls << "putAnswer " + calcAnswerText(c); }
    bool isComposing() const override { return composing; }
    void joinMeeting(const MeetingCard& m) override { calls << "join " + m.eventID; }
    void copyMeetingLink(const MeetingCard& m) override { calls << "copyMeetingLink " + m.eventID; }
    void copyColorText(const QString& text) override { calls << "copyColor " + text; }
    void openFile(const LauncherFileResult& f) override { calls << "open " + f.id; }
    void revealFile(const LauncherFileResult& f) override { calls << "revealFile " + f.id; }
    void revealEntry(const AppEntry& e) override { calls << "reveal " + e.id; }
    void runFallback(const FallbackItem& f, const QString& q) override { calls << "fallback " + f.entry.id + " " + q; }
    void configureFallbacks() override { calls << "configureFallbacks"; }
    // Goes through lookups, so a test that replaces that function changes this answer too.
    std::optional<QString> deepLink(const AppEntry& e) const override { return lookups.deepLink(e); }
    void copyDeepLink(const QString& link) override { calls << "copyDeepLink " + link; }
    kit::PopoverMenuContent calcMenu(const calc::CalcResult&) override { return {std::nullopt, {{.title = "Copy Answer"}}}; }
    std::vector<kit::PopoverMenuItem> meetingMenu(const MeetingCard&) override { return {{.title = "Join Meeting"}}; }
    kit::PopoverMenuContent colorMenu(const calc::ColorValue&) override { return {std::nullopt, {{.title = "Copy Color as…"}}}; }
    std::vector<kit::PopoverMenuItem> fileMenu(const LauncherFileResult&, const FavoriteContext& favorite) override
    {
        return {{.title = favorite.isFavorite ? "Remove from Favorites" : "Add to Favorites"}};
    }
    EntryActionLookups& entryLookups() override { return lookups; }
};

// A catalogue of `count` entries of mixed kinds, as a real desktop might list.
inline std::vector<AppEntry> mixedEntries(int count)
{
    using K = AppEntry::Kind;
    static const QStringList words{QStringLiteral("Files"),   QStringLiteral("Terminal"), QStringLiteral("Firefox"),
                                   QStringLiteral("Calendar"), QStringLiteral("Settings"), QStringLiteral("Music"),
                                   QStringLiteral("Photos"),  QStringLiteral("Notes"),    QStringLiteral("Mail"),
                                   QStringLiteral("Weather")};
    static const K kinds[] = {K::application, K::command, K::systemAction, K::quicklink, K::snippet, K::windowCommand};
    std::vector<AppEntry> out;
    // count must not be negative: the cast would make it a huge size and reserve would throw.
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Kinds repeat every 6 entries and words every 10, so the pairs repeat after 30; entry 7
        // is a command named Notes 7. The number keeps ids and names distinct.
        const K kind = kinds[i % 6];
        const QString name = words[i % words.size()] + QStringLiteral(" ") + QString::number(i);
        out.push_back(entry(kindRawValue(kind) + QStringLiteral(":") + QString::number(i), name, kind));
    }
    return out;
}

} // namespace kv::launcher_ui::fixture
