/*
 * Exercises the sync source that turns one computer's aliases and hot keys into sync items, keyed
 * by launcher entry, and writes arriving items back. The first two tests call the source directly
 * through a fixture of in-memory stores. The later ones join two such fixtures through engines
 * that share a MemoryCloud and a hand-moved clock, so the test decides when each computer syncs.
 * On the receiving side an upsert for an unknown entry is held back until the entry turns up. The
 * last two tests build the receiving source over an AppIndex instead of a plain set of rows.
 */
#include "launcher/entry_shortcut_sync_source.h"

#include "launcher/launcher_ranking_store.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/modifier_flags.h"
#include "sync/testing/memory_sync_computer.h"
#include "testing/manual_clock.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace modflags;

// Keys are entry IDs and values are encoded shortcuts. The deletions stay empty, so a batch made
// here tests arrival alone.
SyncChanges upserts(std::map<QString, QByteArray> items)
{
    SyncChanges changes;
    changes.upserts = std::move(items);
    return changes;
}

SyncChanges deletion(const QString& key)
{
    SyncChanges changes;
    changes.deletions = {key};
    return changes;
}

HotKeyBinding combo(int key, std::uint32_t mods)
{
    return HotKeyBinding::combo(KeyShortcut{key, mods});
}

// One computer's aliases, hot keys and launcher rows.
struct Shortcuts {
    // The members are built in this order and later ones take references to earlier ones: the
    // manager needs the centre and the monitor, and the source needs both stores. If they were
    // reordered, a constructor that uses its argument would meet an object not yet built.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    AliasStore aliases{defaults};
    MemoryHotKeyStorage hotKeyDefaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager hotKeys{hotKeyDefaults, center, monitor, scheduler};
    std::set<QString> rows;
    ObserverList<> rowsChanged;
    // The callbacks capture this, so a fixture has to stay where it was constructed.
    EntryShortcutSyncSource source{aliases, hotKeys, [this] { return rows; },
                                   [] { return SyncEntryKey{QStringLiteral("/home/ada/Snippets"), QStringLiteral("/home/ada")}; },
                                   [this](std::function<void()> callback) { return rowsChanged.add(std::move(callback)); }};

    // The row goes in before the notification, so an observer that reads the rows in its callback
    // already finds the new one.
    void addRow(const QString& entryID)
    {
        rows.insert(entryID);
        rowsChanged.notify();
    }
};

// A fixed ID, so that both fixtures of a two-computer test name the same entry.
const QUuid kLink = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

// Goes through HotKeyAction rather than spelling the ID out, so the tests follow whatever form the
// action gives it. The dereference relies on a quicklink action having an entry ID.
QString linkEntry()
{
    return *HotKeyAction::quicklink(kLink).entryID();
}

TEST(EntryShortcutSyncSource, OffersTheOwnEntriesWithAnAliasOrAHotKey)
{
    Shortcuts s;
    const QString ext = QStringLiteral("extension:github/search");
    s.aliases.setAlias(QStringLiteral("gh"), ext);
    s.aliases.setAlias(QStringLiteral("term"), QStringLiteral("file:///usr/share/applications/term.desktop"));
    s.hotKeys.setBinding(combo(12, kCarbonCommand | kCarbonShift), HotKeyAction::quicklink(kLink));
    s.hotKeys.setBinding(combo(13, kCarbonCommand | kCarbonShift), HotKeyAction::command(QStringLiteral("command:clipboard-history")));
    EXPECT_EQ(s.source.candidateEntryIDs(), (std::set<QString>{ext, linkEntry()})) << "applications and built-ins go with the settings";

    const auto versions = s.source.versions();
    ASSERT_EQ(versions.size(), 2u);
    const auto linkPayload = s.source.payload(linkEntry());
    // Stops the test when there is no payload, because the checks below dereference it.
    ASSERT_TRUE(linkPayload);
    EXPECT_TRUE(linkPayload->startsWith("{\"binding\":{")) << linkPayload->constData();
    // A version is the SHA-256 of the payload bytes in hex, so it changes exactly when the encoded
    // shortcut does. The encoding therefore has to be stable for equal content.
    EXPECT_EQ(versions.at(linkEntry()), QString::fromLatin1(QCryptographicHash::hash(*linkPayload, QCryptographicHash::Sha256).toHex()));
    // Without a hot key the binding field is left out altogether, not written as null.
    EXPECT_EQ(s.source.payload(ext), QByteArray(R"({"alias":"gh"})"));
    EXPECT_EQ(EntryShortcutSyncSource::Shortcut::decode(*linkPayload)->binding, combo(12, kCarbonCommand | kCarbonShift));

    // Removing the last of the two makes the item go (the ledger reads a deletion).
    s.aliases.setAlias(QString(), ext);
    // The null string cleared the alias, and this entry never had a hot key, so nothing is left to
    // offer.
    EXPECT_FALSE(s.source.versions().contains(ext));
    EXPECT_FALSE(s.source.payload(ext));
}

// The blocks build on each other: the quicklink first gains key 12, the extension then fails to
// get the same key, and the quicklink finally gives it up. Moving a block changes what the later
// ones should find.
TEST(EntryShortcutSyncSource, ApplyWaitsForTheEntryAndKeepsThisComputersClashingHotKey)
{
    Shortcuts s;
    const QString ext = QStringLiteral("extension:github/search");
    const auto wanted = combo(12, kCarbonCommand | kCarbonShift);
    EntryShortcutSyncSource::Shortcut incoming{QStringLiteral("docs"), wanted};

    // The quicklink has not arrived yet: the shortcut waits and nothing changes.
    EXPECT_EQ(s.source.apply(upserts({{linkEntry(), incoming.encoded()}})), std::set<QString>{linkEntry()});
    EXPECT_FALSE(s.aliases.alias(linkEntry()));
    s.addRow(linkEntry());
    // The batch is passed a second time because the set returned by apply() tells the caller which
    // items are still waiting. An empty set means that nothing has to be offered again.
    EXPECT_TRUE(s.source.apply(upserts({{linkEntry(), incoming.encoded()}})).empty());
    EXPECT_EQ(s.aliases.alias(linkEntry()), QStringLiteral("docs"));
    EXPECT_EQ(s.hotKeys.binding(HotKeyAction::quicklink(kLink)), wanted);

    // The same hot key arriving for another entry clashes here: its alias is taken, not the key.
    s.addRow(ext);
    // The clash counts as settled: the result is empty, so the entry is not reported as waiting
    // although its hot key was left out.
    EXPECT_TRUE(s.source.apply(upserts({{ext, EntryShortcutSyncSource::Shortcut{QStringLiteral("gh"), wanted}.encoded()}})).empty());
    EXPECT_EQ(s.aliases.alias(ext), QStringLiteral("gh"));
    EXPECT_FALSE(s.hotKeys.binding(HotKeyAction::extensionCommand(ext)));
    EXPECT_EQ(s.hotKeys.binding(HotKeyAction::quicklink(kLink)), wanted);

    // An alias without a hot key takes the local hot key away; an undecodable payload is dropped.
    EXPECT_TRUE(s.source.apply(upserts({{linkEntry(), EntryShortcutSyncSource::Shortcut{QStringLiteral("d"), std::nullopt}.encoded()},
                                        {ext, "{\"binding\":3}"}}))
                    .empty());
    // An arriving shortcut replaces both halves and is not merged with the local one, which is why
    // the missing binding clears key 12.
    EXPECT_FALSE(s.hotKeys.binding(HotKeyAction::quicklink(kLink)));
    EXPECT_EQ(s.aliases.alias(linkEntry()), QStringLiteral("d"));

    // A deletion takes both, even for an entry that is not here.
    const QString gone = QStringLiteral("extension:gone/cmd");
    s.aliases.setAlias(QStringLiteral("g"), gone);
    s.hotKeys.setBinding(combo(14, kCarbonCommand | kCarbonShift), HotKeyAction::extensionCommand(gone));
    EXPECT_TRUE(s.source.apply(deletion(gone)).empty());
    EXPECT_FALSE(s.aliases.alias(gone));
    EXPECT_FALSE(s.hotKeys.binding(HotKeyAction::extensionCommand(gone)));
}

// Only shortcuts travel through these two engines, so the quicklink's row is added by hand on
// either side.
TEST(EntryShortcutSyncSource, AWaitingShortcutArrivesOnceItsEntryDoes)
{
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer a(cloud, clock), b(cloud, clock);
    Shortcuts here, there;
    a.engine.addSource(here.source);
    b.engine.addSource(there.source);
    here.addRow(linkEntry());
    here.aliases.setAlias(QStringLiteral("docs"), linkEntry());
    // The sending computer goes first, so the cloud already holds the shortcut when the other one
    // reads it.
    a.sync();
    b.sync();
    EXPECT_FALSE(there.aliases.alias(linkEntry())) << "the quicklink is not on B yet";
    there.addRow(linkEntry());
    // This moves the clock shared by the two engines. Each Shortcuts fixture has a clock of its
    // own, which stays put.
    clock.advanceBy(std::chrono::seconds(5));
    b.sync();
    EXPECT_EQ(there.aliases.alias(linkEntry()), QStringLiteral("docs"));
}

// Over the real catalogue: the shortcut of a quicklink that has not arrived waits, and the
// quicklink's entry appearing in the launcher makes the source read again (other lists do not).
TEST(EntryShortcutSyncSource, OverTheCatalogueAnEntryThatAppearsReleasesItsShortcut)
{
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer a(cloud, clock), b(cloud, clock);
    Shortcuts here, there;
    // Declared before the store that is given a path inside it, so the folder is removed only
    // after the store is gone.
    QTemporaryDir rankingDir;
    LauncherRankingStore ranking{rankingDir.filePath(QStringLiteral("launcher-ranking.json")), clock};
    AppIndex catalogue{ranking, there.aliases};
    // Engine b gets this source in place of there.source, but it works on the same aliases and hot
    // keys, so the checks can still read them through the fixture.
    auto source = EntryShortcutSyncSource::overCatalogue(there.aliases, there.hotKeys, catalogue, [] {
        return SyncEntryKey{QStringLiteral("/home/ada/Snippets"), QStringLiteral("/home/ada")};
    });
    int told = 0;
    const Subscription watching = source->observeChanges([&] { ++told; });
    a.engine.addSource(here.source);
    b.engine.addSource(*source);
    here.addRow(linkEntry());
    here.aliases.setAlias(QStringLiteral("docs"), linkEntry());
    a.sync();
    b.sync();
    EXPECT_FALSE(there.aliases.alias(linkEntry()));

    AppEntry app;
    app.id = QStringLiteral("file:///usr/share/applications/editor.desktop");
    app.name = QStringLiteral("Editor");
    app.kind = AppEntry::Kind::application;
    // Restarts the count, so that anything reported during the first round of syncs does not blur
    // the next check.
    told = 0;
    catalogue.setEntries(AppIndex::List::discovered, {app});
    EXPECT_EQ(told, 0) << "an application is never an entry a shortcut waits for";

    AppEntry link;
    link.id = linkEntry();
    link.name = QStringLiteral("Docs");
    link.kind = AppEntry::Kind::quicklink;
    catalogue.setEntries(AppIndex::List::quicklinks, {link});
    // How often one arrival is reported is left open, so the next check compares with a snapshot
    // instead of a fixed number.
    EXPECT_GE(told, 1);
    const int afterArrival = told;
    catalogue.setEntries(AppIndex::List::quicklinks, {link});
    EXPECT_EQ(told, afterArrival) << "the same list again changes nothing";

    clock.advanceBy(std::chrono::seconds(5));
    b.sync();
    EXPECT_EQ(there.aliases.alias(linkEntry()), QStringLiteral("docs"));
}

// A quicklink the store holds but the launcher does not list (left out of the root search)
// takes its shortcut: its hot key works all the same.
TEST(EntryShortcutSyncSource, OverTheCatalogueAStoredItemTheLauncherDoesNotListTakesItsShortcut)
{
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer a(cloud, clock), b(cloud, clock);
    Shortcuts here, there;
    QTemporaryDir rankingDir;
    LauncherRankingStore ranking{rankingDir.filePath(QStringLiteral("launcher-ranking.json")), clock};
    AppIndex catalogue{ranking, there.aliases};
    // Feeds the last argument of overCatalogue(). The catalogue gets no entries in this test, so
    // the quicklink can be recognised only through this set, and one round of syncs is enough.
    std::set<QString> stored{linkEntry()};
    auto source = EntryShortcutSyncSource::overCatalogue(
        there.aliases, there.hotKeys, catalogue, [] { return SyncEntryKey{QStringLiteral("/home/ada/Snippets"), QStringLiteral("/home/ada")}; },
        [&stored] { return stored; });
    a.engine.addSource(here.source);
    b.engine.addSource(*source);
    here.addRow(linkEntry());
    here.aliases.setAlias(QStringLiteral("docs"), linkEntry());
    a.sync();
    b.sync();
    EXPECT_EQ(there.aliases.alias(linkEntry()), QStringLiteral("docs"));
}

} // namespace
} // namespace kv
