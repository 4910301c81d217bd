/*
 * Pins down what other code reads from catalogue rows: raw kind names, identifiers, deep links,
 * icons, bindable actions, search texts and the kinds a query names. Rows come mostly from the
 * AppEntry builders; where a rule hangs on one or two fields, a test starts from a bare AppEntry
 * and sets just those. Most expected values are written out as literals, so a change to a builder
 * or a table shows up here, while the profile test builds its expectation from searchFields().
 */
#include "launcher/app_entry.h"
#include "launcher/command_info.h"
#include "launcher/matching/launcher_order.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = AppEntry::Kind;

TEST(AppEntry, KindRawValuesAreExact)
{
    EXPECT_EQ(kindFromRawValue("application"), Kind::application);
    EXPECT_EQ(kindFromRawValue("extensionCommand"), Kind::extensionCommand);
    // Lookup goes by exact spelling and case, so neither a capital letter nor a shortened name
    // finds a kind.
    EXPECT_FALSE(kindFromRawValue("Application"));
    EXPECT_FALSE(kindFromRawValue("app"));
    EXPECT_EQ(kindRawValue(Kind::windowRoom), "windowRoom");
    EXPECT_EQ(kindDescriptor(Kind::systemSettings).openVerb, std::string("Open Desktop Setting"));
    EXPECT_EQ(kindDescriptor(Kind::windowCommand).sectionTitle, std::string("Window Management"));
    EXPECT_EQ(kindDescriptor(Kind::application).rankPriority, 4);
}

TEST(AppEntry, IdentifiersAndDeepLinks)
{
    const QUuid uuid("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}");
    // One UUID serves the first three rows: lower case in the identifier, upper case in the link,
    // while a textual identifier such as lock-screen is the same in both. The kind can't be read
    // from the prefix alone: command:summarize is a quickAction, and a window-size row is a
    // windowCommand.
    const struct {
        AppEntry entry;
        const char* id;
        const char* url;
        Kind kind;
    } cases[] = {
        {AppEntry::customCommandEntry(uuid, "Deploy", std::nullopt), "custom-command:6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b",
         "kestrova://custom-command/6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", Kind::customCommand},
        {AppEntry::customWindowSizeEntry(uuid, "Half"), "window-size:6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b",
         "kestrova://window-size/6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", Kind::windowCommand},
        {AppEntry::roomEntry(uuid, "Work"), "window-room:6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b",
         "kestrova://window-room/6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", Kind::windowRoom},
        {AppEntry::systemActionEntry("lock-screen", "Sperren", "Lock Screen"), "system-action:lock-screen",
         "kestrova://system-action/lock-screen", Kind::systemAction},
        {AppEntry::commandEntry(CommandID::quit), "command:quit", "kestrova://command/quit", Kind::command},
        {AppEntry::commandEntry(CommandID::summarize), "command:summarize", "kestrova://command/summarize", Kind::quickAction},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.id, c.id);
        EXPECT_EQ(c.entry.url.toString(), c.url);
        EXPECT_EQ(c.entry.kind, c.kind);
    }
    // Row 3 has a name that differs from its English one, so the English name becomes an alternate
    // title; row 1 has a single name and gets none.
    EXPECT_EQ(cases[3].entry.alternateTitles, QStringList{"Lock Screen"});
    EXPECT_TRUE(cases[1].entry.alternateTitles.isEmpty());
    EXPECT_EQ(AppEntry::commandEntry(CommandID::summarize).settingsOwner, SettingsTab::quickActions);
    EXPECT_FALSE(AppEntry::commandEntry(CommandID::quit).settingsOwner);
}

TEST(AppEntry, DefaultIcons)
{
    const QUuid uuid = QUuid::createUuid();
    EXPECT_EQ(AppEntry::customCommandEntry(uuid, "x", std::nullopt).symbol(), EntryIcon::tile("terminal", IconTint::graphite));
    EXPECT_EQ(AppEntry::customCommandEntry(uuid, "x", QString("bolt")).symbol(), EntryIcon::tile("bolt", IconTint::graphite));
    EXPECT_EQ(AppEntry::customWindowSizeEntry(uuid, "x").symbol(), EntryIcon::tile("macwindow.and.cursorarrow", IconTint::mint));
    AppEntry unknown = AppEntry::commandEntry(CommandID::quit);
    // Kind and name stay those of the quit command, so the fallback icon shows that a command's
    // symbol is looked up by its identifier.
    unknown.id = "command:nothing";
    EXPECT_EQ(unknown.symbol(), EntryIcon::symbol("questionmark"));
    EXPECT_EQ(AppEntry::commandEntry(CommandID::quit).symbol(), EntryIcon::tile("power", IconTint::red));
    AppEntry app;
    app.kind = Kind::application;
    app.iconStamp = 7;
    EXPECT_EQ(app.symbol(), EntryIcon::file(7));
    AppEntry stamped = app;
    // The stamp takes part in equality, so a list in which just an icon changed differs from the
    // stored one and AppIndex::setEntries takes it over.
    stamped.iconStamp = 8;
    EXPECT_NE(app, stamped);
    EXPECT_NE(EntryIcon::tile("a", IconTint::red).identity(), EntryIcon::tile("a", IconTint::blue).identity());
}

TEST(AppEntry, HotKeyActions)
{
    EXPECT_EQ(AppEntry::commandEntry(CommandID::settings).hotKeyAction(), HotKeyAction::command("command:settings"));
    EXPECT_FALSE(AppEntry::commandEntry(CommandID::quit).hotKeyAction());
    AppEntry app;
    app.kind = Kind::application;
    // An application is bound by its bundle identifier, so without one there is nothing to bind.
    EXPECT_FALSE(app.hotKeyAction());
    app.bundleID = "org.app";
    EXPECT_EQ(app.hotKeyAction(), HotKeyAction::app("org.app"));
    AppEntry meeting;
    meeting.kind = Kind::meeting;
    meeting.id = "meeting:1";
    EXPECT_FALSE(meeting.hotKeyAction());
}

TEST(AppEntry, AlternateTitlesIgnoreCaseAndAccents)
{
    AppEntry entry = AppEntry::roomEntry(QUuid::createUuid(), "Café Work");
    // A new title is compared with the name as well as with the alternates already held, ignoring
    // case and accents; an empty one is dropped.
    entry.addAlternateTitle("café work");
    entry.addAlternateTitle("");
    EXPECT_TRUE(entry.alternateTitles.isEmpty());
    entry.addAlternateTitle("Résumé");
    // RESUME and Résumé count as the same title, so the spelling added first stays.
    entry.addAlternateTitle("RESUME");
    EXPECT_EQ(entry.alternateTitles, QStringList{"Résumé"});
}

TEST(AppEntry, OwnerNameIsSearchable)
{
    AppEntry extension;
    extension.kind = Kind::extensionCommand;
    extension.name = "Search Issues";
    extension.ownerName = "GitHub";
    extension.keywords = {"bugs"};
    // With no subtitle of its own the entry is searched by its owner's name in that place; once a
    // subtitle is set, the owner moves behind the keywords and stays searchable.
    EXPECT_EQ(extension.searchFields().subtitle, QString("GitHub"));
    EXPECT_EQ(extension.searchFields().keywords, QStringList{"bugs"});
    extension.subtitle = "Open";
    EXPECT_EQ(extension.searchFields().keywords, (QStringList{"bugs", "GitHub"}));
}

// Profiles made again from texts met before are the profiles those texts make, whichever entry
// met them first: texts that only split differently between title, alternate titles, subtitle
// and keywords, or an empty subtitle against none, each get their own.
TEST(AppEntry, SearchProfilesMadeAgainAreTheTextsOwn)
{
    // The fields are assigned directly rather than through addAlternateTitle, so that no text is
    // dropped on the way.
    auto made = [](const QString& name, QStringList alternates, std::optional<QString> subtitle, QStringList keywords) {
        AppEntry entry = AppEntry::roomEntry(QUuid::createUuid(), name);
        entry.alternateTitles = std::move(alternates);
        entry.subtitle = std::move(subtitle);
        entry.keywords = std::move(keywords);
        return entry;
    };
    // The first three all read "Abc" when their texts are joined, so profiles remembered under
    // joined texts would be mixed up. QString() is a subtitle that exists but is empty, as against
    // std::nullopt for none.
    const std::vector<AppEntry> entries = {
        made("Ab", {"c"}, std::nullopt, {}), made("A", {"bc"}, std::nullopt, {}), made("A", {"b", "c"}, std::nullopt, {}),
        made("A", {}, QString("bc"), {}),    made("A", {}, QString(), {}),       made("A", {}, std::nullopt, {}),
        made("A", {}, std::nullopt, {"bc"}),
    };
    // `entries` is const and goes in by value, so the second round starts again from empty
    // profiles, but with texts the first round has already met.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto profiled = AppEntry::withSearchProfiles(entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto fields = entries[i].searchFields();
            EXPECT_EQ(profiled[i].search, SearchProfile(fields.title, fields.alternateTitles, fields.subtitle, fields.keywords)) << i;
        }
    }
}

TEST(BuiltInCommands, ListsAndOwners)
{
    const auto& all = AppEntry::allCommandEntries();
    // This number moves with every command added to or taken from the list.
    EXPECT_EQ(all.size(), 46u);
    for (const AppEntry& e : all) {
        EXPECT_NE(e.id, "command:open-in-browser");
        EXPECT_NE(e.id, "command:run-shell-command");
        // The English title; the settings are also plainly "Settings".
        EXPECT_EQ(e.alternateTitles.size(), e.id == "command:settings" ? 2 : 1) << e.id.toStdString();
    }
    EXPECT_EQ(all.front().name, "About Kestrova");
    EXPECT_FALSE(AppEntry::cachedCommandEntry(CommandID::runShellCommand));
    EXPECT_TRUE(AppEntry::featureCommandEntries(SettingsTab::dictation).empty());
    EXPECT_EQ(AppEntry::featureCommandEntries(SettingsTab::calendar).size(), 5u);

    // The reader of addresses is passed in and its answer decides: the URL it returns becomes the
    // row's url, and no answer means no row.
    const auto web = AppEntry::openInBrowserEntry("example.com", [](const QString& text) -> std::optional<QUrl> {
        return text.contains('.') ? std::optional<QUrl>(QUrl("https://" + text)) : std::nullopt;
    });
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url.toString(), "https://example.com");
    EXPECT_EQ(web->subtitle, QString("URL"));
    EXPECT_FALSE(AppEntry::openInBrowserEntry("hello", [](const QString&) { return std::optional<QUrl>(); }));
}

TEST(BuiltInCommands, CompactBarListsAndRawValues)
{
    EXPECT_FALSE(commandFromRawValue("command:Quit"));
    EXPECT_EQ(commandFromRawValue("command:quit"), CommandID::quit);
    // An empty list is valid and gives an empty vector; nullopt means the list was refused as a
    // whole, here for a command that isn't allowed, a repeated one, an unknown one and for five
    // entries.
    EXPECT_EQ(commandIDsFrom({}), std::vector<CommandID>{});
    EXPECT_FALSE(commandIDsFrom({"command:quit"}));
    EXPECT_FALSE(commandIDsFrom({"command:search-emoji", "command:search-emoji"}));
    EXPECT_FALSE(commandIDsFrom({"command:search-emoji", "command:nope"}));
    EXPECT_FALSE(commandIDsFrom({"command:clipboard-history", "command:search-emoji", "command:search-files",
                                 "command:search-quicklinks", "command:search-snippets"}));
    EXPECT_FALSE(commandCanHaveHotKey(CommandID::quit));
    EXPECT_TRUE(commandCanHaveHotKey(CommandID::settings));
}

TEST(KindNames, NamedByQueries)
{
    // Collapses the query as AppIndex::rank does, so that namedBy gets its key and query in the
    // same form as there.
    auto named = [](const QString& typed) {
        const auto collapsed = LauncherOrder::collapsedQuery(typed);
        return KindNames::namedBy(collapsed.key, collapsed.query);
    };
    using S = std::set<Kind>;
    EXPECT_EQ(named("Commands"), S{Kind::command});
    EXPECT_EQ(named("command"), S{Kind::command});
    EXPECT_EQ(named("window  management"), S{Kind::windowCommand});
    EXPECT_EQ(named("window layouts"), S{Kind::windowLayout});
    // Three letters at the start of a word are enough to name kinds, two are not, and "mand" finds
    // nothing because it stands inside a word.
    EXPECT_EQ(named("win"), (S{Kind::windowCommand, Kind::windowLayout}));
    EXPECT_EQ(named("wi"), S{});
    EXPECT_EQ(named("action"), (S{Kind::quickAction, Kind::systemAction}));
    EXPECT_EQ(named("mand"), S{});
    EXPECT_EQ(named("Apple"), S{Kind::appleShortcut});
}

} // namespace
} // namespace kv
