/*
 * Runs a real ExtensionManager, in most tests with its coordinator, against recording fakes for
 * the palette, clipboard and desktop. A test writes small extensions into a temporary folder,
 * switches extensions on so that the manager reads them, then launches a command or calls a
 * manager method directly. Scripts, scans and keyring reads finish later, so a test runs the event
 * loop until a condition holds and then compares the manager's state with what the fakes recorded.
 * The schedule tests move a manual clock by hand instead of waiting for real time. Whatever the
 * manager refers to has to exist before it and outlive it, which settles the order of declarations
 * throughout.
 */
#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_launch.h"
#include "extensions/management/extension_manager.h"
#include "extensions/management/extension_test_fakes.h"
#include "extensions/management/menubar/extension_menu_bar_host.h"

#include "extensions/runtime/extension_storage.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/desktop_session.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

namespace kv::extensions {
namespace {

using testing::waitUntil;

// One installed extension, "fixture", under a real scheduler and clock. Its commands are each
// built to end in a particular way: a clean run, a missing or empty script, a missing preference,
// a rejected promise, a throwing view. Changing one of them touches several tests, because they
// also check the number and order of the launcher entries.
class ExtensionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager gets dir.path() as its application-support folder and looks for extensions
        // in "extensions" below it. All files have to be in place before extensions are switched
        // on, since that is when the folder is read.
        const QString folder = dir.path() + QStringLiteral("/extensions/fixture");
        QDir().mkpath(folder);
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        // "copy" and "copy2" have titles that differ only in letter case, to test the sort. The
        // subtitle of "copy2" equals the extension's title once its blanks are trimmed. "unbuilt"
        // gets no script at all, and "throws" is the one command with a view.
        manifest.write(R"({"name":"fixture","title":"Fixture","commands":[
            {"name":"copy","title":"Copy Text","mode":"no-view","arguments":[{"name":"text"},{"name":"marker"}]},
            {"name":"empty","title":"Empty","mode":"no-view"},
            {"name":"unbuilt","title":"Unbuilt","mode":"no-view"},
            {"name":"keyed","title":"Keyed","mode":"no-view","preferences":[{"name":"key","title":"API Key","required":true}]},
            {"name":"copy2","title":"copy text","mode":"no-view","subtitle":"  Fixture "},
            {"name":"broken","title":"Weather Feed","mode":"no-view"},
            {"name":"throws","title":"Throws","mode":"view"}]})");
        // Closing flushes QFile's buffer, so the scan finds the whole manifest on disk.
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/copy.js"), folder + QStringLiteral("/copy.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/throws.js"), folder + QStringLiteral("/throws.js")));
        // The script exists but holds no bytes. LaunchChecksEndInTheirStates expects it to be
        // treated just like a script that is not there.
        QFile empty(folder + QStringLiteral("/empty.js"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        // A working script, so that the unset required preference is the one thing that can stop
        // this command.
        QFile keyed(folder + QStringLiteral("/keyed.js"));
        ASSERT_TRUE(keyed.open(QIODevice::WriteOnly));
        keyed.write("module.exports = { default: async () => {} };");
        keyed.close();
        QFile broken(folder + QStringLiteral("/broken.js"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The function is async, so the error arrives as a rejected promise after the script has
        // started, not as a failure to load it.
        broken.write("module.exports = { default: async () => { throw new Error('The feed is down.'); } };");
        broken.close();

        // No desktop is given and the appearance is reported as light. The last two fields are
        // left out, so there is no factory for menu-bar items and no store of user defaults.
        manager = std::make_unique<ExtensionManager>(ExtensionManagerEnvironment{
            dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, [] { return false; }});
        // The coordinator needs the manager in its constructor and the manager needs the
        // coordinator for the palette, so the manager is built first and told of the coordinator
        // through start().
        coordinator = std::make_unique<ExtensionCoordinator>(*manager, palette);
        manager->start(&index, coordinator.get());
        // The list of extensions comes in after setEnabled() has returned. Without this wait
        // entry() would dereference an empty optional. A failed assertion here makes GoogleTest
        // skip the test body.
        bool enabled = false;
        manager->setEnabled(true, [&] { enabled = true; });
        ASSERT_TRUE(waitUntil([&] { return enabled; }));
    }
    void TearDown() override
    {
        // Ending a session takes turns of the event loop, so it is waited for here, while the
        // manager and the fakes it reports to still exist. It also works when no session is
        // running.
        bool ended = false;
        manager->endSession([&] { ended = true; });
        waitUntil([&] { return ended; });
    }
    // Gives the entry by its launcher id, for example "copy" becomes "extension:fixture/copy". The
    // command must be installed and extensions switched on, because the optional is dereferenced
    // unchecked.
    AppEntry entry(const char* command) { return *manager->launcherEntry(QStringLiteral("extension:fixture/") + QLatin1StringView(command)); }

    QTemporaryDir dir;
    RecordingClipboard clipboard;
    RecordingPalette palette;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    SystemClock clock;
    MemoryUserDefaults defaults;
    // The initialisers use dir, clock and defaults, and the index uses ranking and aliases.
    // Members are initialised in the order of declaration, so these have to stay below what they
    // use.
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    // Declared last and so destroyed first: the coordinator goes, then the manager it refers to,
    // then the index, scheduler and fakes the manager was given.
    std::unique_ptr<ExtensionManager> manager;
    std::unique_ptr<ExtensionCoordinator> coordinator;
};

// Covers the sort, the owner's name, the default icon and the two switches. Each switch is checked
// right after the call, without running the event loop, so the entries have to leave the index
// before the call returns.
TEST_F(ExtensionManagerTest, ListsCommandsInTheLauncherSortedWithSubtitlesAndFollowsTheSwitches)
{
    const auto& entries = index.entries(AppIndex::List::extensions);
    // One entry for each command of the manifest. A missing script or an unset preference stops a
    // command from running but does not keep it out of the list.
    ASSERT_EQ(entries.size(), 7u);
    // Equal titles but for letter case keep their manifest order.
    EXPECT_EQ(entries[0].id, QStringLiteral("extension:fixture/copy"));
    // Compared without case, "Copy Text" and "copy text" are equal and both come before "Empty",
    // "Keyed" and the rest, so the two take the first places.
    EXPECT_EQ(entries[1].id, QStringLiteral("extension:fixture/copy2"));
    EXPECT_FALSE(entries[1].subtitle); // repeats the extension's title
    EXPECT_EQ(entries[0].kind, AppEntry::Kind::extensionCommand);
    EXPECT_EQ(entries[0].ownerName, QStringLiteral("Fixture"));
    EXPECT_EQ(entries[0].iconOverride, EntryIcon::symbol(QStringLiteral("puzzlepiece.extension")));
    manager->setShowsInLauncher(false);
    EXPECT_TRUE(index.entries(AppIndex::List::extensions).empty());
    manager->setShowsInLauncher(true);
    // No callback is passed: switching off takes effect at once here. With extensions off
    // launcherEntry() finds nothing either, although the files are still installed.
    manager->setEnabled(false);
    EXPECT_TRUE(index.entries(AppIndex::List::extensions).empty());
    EXPECT_FALSE(manager->launcherEntry(QStringLiteral("extension:fixture/copy")));
}

TEST_F(ExtensionManagerTest, AnIconOverrideReplacesTheIconOfEveryCommand)
{
    // The override is stored under the extension's name, not a command's, which is why one call
    // changes the icon of all its commands. The refresh after it puts the new icons into the
    // index.
    manager->appearances().set(ExtensionAppearance{QStringLiteral("bolt.fill")}, QStringLiteral("fixture"));
    manager->refreshLauncherEntries();
    for (const AppEntry& entry : index.entries(AppIndex::List::extensions))
        EXPECT_EQ(entry.iconOverride, EntryIcon::tile(QStringLiteral("bolt.fill"), IconTint::green)) << entry.id.toStdString();
    // An empty optional removes the override, and after the next refresh the default symbol is
    // back.
    manager->appearances().set(std::nullopt, QStringLiteral("fixture"));
    manager->refreshLauncherEntries();
    EXPECT_EQ(entry("copy").iconOverride, EntryIcon::symbol(QStringLiteral("puzzlepiece.extension")));
}

// Follows one launch from the coordinator through the script's host calls to the end of its
// session. The text is looked for in three places: the HUD message, the clipboard and a file the
// script writes.
TEST_F(ExtensionManagerTest, NoViewCommandCopiesItsTextShowsTheHUDAndEndsIdle)
{
    const QString marker = dir.path() + QStringLiteral("/marker.txt");
    // The braces fill a LaunchRequest: the arguments, no fallback text, a launch by the user, an
    // empty context. The marker path tells the script where to leave its copy of the text.
    coordinator->launch(entry("copy"), {{{"text", "hello"}, {"marker", marker}}, std::nullopt, ExtensionLaunchType::UserInitiated, {}});
    EXPECT_EQ(palette.hides, 1); // the palette steps aside for a command without a view
    // The script starts in the runtime some time after launch() returns, hence the wait with a
    // long limit. The palette's hiding above is checked without one, as it happens within
    // launch().
    ASSERT_TRUE(waitUntil([&] { return !palette.messages.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(palette.messages[0].first, QStringLiteral("Copied hello"));
    EXPECT_EQ(palette.messages[0].second, kit::DialogTone::success);
    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0], std::pair(QStringLiteral("hello"), false));
    // The HUD message comes from the running script, so the end of the session is a separate,
    // later event. Both conditions are needed: the state must be idle and the session ID gone.
    ASSERT_TRUE(waitUntil([&] { return manager->state().kind == ExtensionSessionState::Kind::idle && !manager->sessionID(); },
                          std::chrono::seconds(30)));
    EXPECT_FALSE(manager->running());
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello"));
}

// The palette is put away for a command without a view, so its failure must reach the user some
// other way than the command screen.
TEST_F(ExtensionManagerTest, ANoViewCommandThatFailsSaysWhyInTheHUD)
{
    struct Case {
        const char* command;
        QString message;
    };
    // The two failures come from different stages: "broken" fails inside its script, "unbuilt"
    // before a script could start. Both must reach the user in the same form, the command's title
    // in quotes followed by the reason.
    for (const Case& c : {Case{"broken", QStringLiteral("“Weather Feed” failed: The feed is down.")},
                          Case{"unbuilt", QStringLiteral("“Unbuilt” failed: Unbuilt has no built bundle — reinstall the extension.")}}) {
        // Without this the second round's wait would be met at once by the first round's message.
        palette.messages.clear();
        coordinator->launch(entry(c.command), {});
        ASSERT_TRUE(waitUntil([&] { return !palette.messages.empty(); }, std::chrono::seconds(30))) << c.command << " failed silently";
        EXPECT_EQ(palette.messages[0], std::pair(c.message, kit::DialogTone::danger));
        // The HUD message does not replace the state: the manager stays in failed after telling
        // the user.
        EXPECT_EQ(manager->state().kind, ExtensionSessionState::Kind::failed);
    }
}

// A render that throws leaves React to commit an empty tree after the failure: the failure and its
// reason stay on the command screen.
TEST_F(ExtensionManagerTest, AViewThatThrowsKeepsItsFailureOverTheEmptyRenderAfterIt)
{
    // The session is started on the manager itself, so the coordinator's launch path with its
    // dialogs and hiding plays no part. The pointers lead into the manager's installed list and
    // hold as long as that list is not replaced.
    const auto found = manager->command(QStringLiteral("extension:fixture/throws"));
    manager->startSession(*found->first, *found->second, {});
    using Kind = ExtensionSessionState::Kind;
    // Waits for either outcome, so that a wrongly rendered state fails in the comparison below,
    // which prints what it got, rather than by running out of time.
    ASSERT_TRUE(waitUntil([&] { return manager->state().kind == Kind::failed || manager->state().kind == Kind::rendered; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(manager->state(), ExtensionSessionState::failed(QStringLiteral("Nothing to see")));
    ASSERT_TRUE(manager->sessionID());
    // Delivers one more empty tree by hand. It must carry the live session's ID: under another one
    // it would be dropped as a stale report, and the check would say nothing about failure winning
    // over a later render.
    manager->didRender(manager->runtime(), *manager->sessionID(), RenderTree{});
    EXPECT_EQ(manager->state(), ExtensionSessionState::failed(QStringLiteral("Nothing to see")));
    EXPECT_TRUE(palette.messages.empty()) << "a command with a view shows its failure on its own screen";
}

// Takes commands that cannot start and checks the state each leaves behind, first on the manager
// itself and then through the coordinator, which asks the user instead.
TEST_F(ExtensionManagerTest, LaunchChecksEndInTheirStates)
{
    using Kind = ExtensionSessionState::Kind;
    // Starts a command and waits for `done`, which also runs when the launch is refused. The state
    // can therefore be read as soon as this returns.
    auto start = [&](const char* command) {
        const auto found = manager->command(QStringLiteral("extension:fixture/") + QLatin1StringView(command));
        bool done = false;
        manager->startSession(*found->first, *found->second, {}, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(30))) << command;
    };
    start("unbuilt");
    EXPECT_EQ(manager->state(), ExtensionSessionState::failed(QStringLiteral("Unbuilt has no built bundle — reinstall the extension.")));
    // A failed start keeps the command as the running one, so its screen can still say which
    // command failed, while there is no session behind it.
    EXPECT_EQ(manager->running(), (ExtensionCommandRef{"fixture", "unbuilt"}));
    EXPECT_FALSE(manager->sessionID());
    start("empty");
    EXPECT_EQ(manager->state(), ExtensionSessionState::failed(QStringLiteral("Empty has no built bundle — reinstall the extension.")));
    start("keyed");
    EXPECT_EQ(manager->state().kind, Kind::needsPreferences);
    // The message names the preference by its title, "API Key", not by its key in the manifest,
    // "key".
    EXPECT_EQ(manager->state().message, QStringLiteral("This command needs its preferences set first: API Key."));
    // From the launcher, a missing preference asks instead of running; "Configure Extension"
    // opens the extension's settings.
    palette.dialogAnswer = 0;
    // The fake palette answers the dialog within the call, so dialog and opened settings can be
    // checked without waiting. The answer 0 picks the first action, and the settings are opened
    // for the extension's name.
    coordinator->launch(entry("keyed"), {});
    ASSERT_EQ(palette.dialogs.size(), 1u);
    EXPECT_EQ(palette.dialogs[0].title, QStringLiteral("Fixture"));
    EXPECT_EQ(palette.dialogs[0].actions[0].title, QStringLiteral("Configure Extension"));
    EXPECT_EQ(palette.settingsOpened, (std::vector<std::optional<QString>>{QStringLiteral("fixture")}));
    // Switched off, nothing starts.
    manager->setEnabled(false);
    // command() still finds the command while extensions are off, unlike launcherEntry(), and
    // `done` still runs. What changes is that the state ends as idle rather than failed.
    start("unbuilt");
    EXPECT_EQ(manager->state().kind, Kind::idle);
}

// Reports come from the runtime with a session ID and may arrive after their session has ended.
// One that does not carry the current ID must leave the state alone.
TEST_F(ExtensionManagerTest, ReportsOfAnotherSessionAreDropped)
{
    // No session is running, so "stale" matches nothing. Had the failure been accepted, the state
    // would not be idle at the end.
    manager->didFail(manager->runtime(), QStringLiteral("stale"), QStringLiteral("boom"));
    manager->didRender(manager->runtime(), QStringLiteral("stale"), RenderTree{});
    manager->didFinish(manager->runtime(), QStringLiteral("stale"));
    EXPECT_EQ(manager->state().kind, ExtensionSessionState::Kind::idle);
}

TEST_F(ExtensionManagerTest, ToastsGoToThePaletteWhileItShowsElseToTheHUD)
{
    ExtensionToast toast;
    toast.title = QStringLiteral("Saved");
    toast.style = ExtensionToast::Style::Animated;
    // IDs start at 1 and go up by one with each toast. The script uses the returned ID to change
    // or hide its toast later.
    EXPECT_EQ(manager->showToast(toast), 1);
    ASSERT_EQ(manager->toasts().size(), 1u);
    toast.title = QStringLiteral("Second");
    EXPECT_EQ(manager->showToast(toast), 2);
    // There is one toast at a time: the second replaces the first and keeps its own ID, 2, instead
    // of taking over the old one.
    ASSERT_EQ(manager->toasts().size(), 1u);
    EXPECT_EQ(manager->toasts()[0].id, 2);
    manager->updateToast(7, toast); // unknown: nothing
    manager->hideToast(2);
    EXPECT_TRUE(manager->toasts().empty());
    palette.visible = false;
    toast.message = QStringLiteral("3 files");
    // With the palette hidden the toast does not enter the list. It goes to the HUD as one line,
    // title and message joined by a dash.
    manager->showToast(toast);
    EXPECT_TRUE(manager->toasts().empty());
    ASSERT_EQ(palette.messages.size(), 1u);
    EXPECT_EQ(palette.messages[0].first, QStringLiteral("Second — 3 files"));
}

// No command is running in either half, so going back concerns the palette's own screens. With one
// screen below, the count drops from 1 to 0 and nothing is hidden. With none below, the palette is
// hidden once.
TEST_F(ExtensionManagerTest, GoingBackFromAFirstScreenReturnsWhereItCameFromOrHides)
{
    // Opened over the launcher: back to the launcher, the palette stays.
    palette.screensBelow = 1;
    // goBack() gets its answer through a callback, so its effect is waited for rather than checked
    // directly.
    coordinator->goBack();
    ASSERT_TRUE(waitUntil([&] { return palette.screensBelow == 0; }));
    EXPECT_EQ(palette.hides, 0);
    // Opened on its own: the palette goes.
    coordinator->goBack();
    ASSERT_TRUE(waitUntil([&] { return palette.hides == 1; }));
    EXPECT_EQ(manager->state().kind, ExtensionSessionState::Kind::idle);
}

TEST_F(ExtensionManagerTest, LinksFromOutsideAskFirstAndLinksOfExtensionsDoNot)
{
    // Decoded, the query holds the JSON object {"text":"from link"}. "FIXTURE" and "Copy" differ
    // in case from the installed names on purpose, since links are matched without regard to it.
    const auto route = ExtensionDeepLink::parse(QUrl(QStringLiteral(
        "kestrova://extensions/FIXTURE/Copy?arguments=%7B%22text%22%3A%22from%20link%22%7D")));
    ASSERT_TRUE(route);
    // parse() can return other kinds of link as well. std::get throws if this is not a command
    // link, which would fail the test here.
    const auto& link = std::get<ExtensionDeepLink>(*route);
    coordinator->handleDeepLink(link, ExtensionLinkSource::outside);
    EXPECT_EQ(palette.consentTitles, QStringList{QStringLiteral("Copy Text")});
    // There is no event to wait for when nothing should happen. The condition is never true, so
    // this serves the event loop for 200 ms, time in which a run started in spite of the refusal
    // could show itself.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(clipboard.copies.empty()); // refused: nothing ran
    // The same link, opened this time for a running extension. It runs without a question, and the
    // count of consent questions below stays at 1.
    ASSERT_TRUE(manager->openCommandLink(link));
    ASSERT_TRUE(waitUntil([&] { return !clipboard.copies.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(clipboard.copies[0].first, QStringLiteral("from link"));
    EXPECT_EQ(palette.consentTitles.size(), 1);
    // A link to nothing installed says so.
    coordinator->openURL(QUrl(QStringLiteral("raycast://extensions/nobody/nothing")), ExtensionLinkSource::outside);
    EXPECT_EQ(palette.messages.back().first, QStringLiteral("No installed extension provides 'nothing'"));
    // With extensions switched off on the palette's side, the user gets the message that says so,
    // before any question of consent.
    palette.enabled = false;
    coordinator->handleDeepLink(link, ExtensionLinkSource::outside);
    EXPECT_EQ(palette.messages.back().first, ExtensionCoordinator::disabledMessage());
}

TEST_F(ExtensionManagerTest, AMenuBarCommandsLinkToNothingShowsTheLauncherNotTheRunningCommand)
{
    // "unbuilt" serves well here: its launch fails at once, yet it stays the running command, so
    // the palette has a command screen to go back to.
    const auto found = manager->command(QStringLiteral("extension:fixture/unbuilt"));
    bool done = false;
    manager->startSession(*found->first, *found->second, {}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(manager->running());
    const QString nowhere = QStringLiteral("kestrova://extensions/nobody/nothing");
    // The palette's command goes back to its screen ...
    ASSERT_TRUE(manager->open(nowhere, std::nullopt));
    EXPECT_EQ(palette.commandScreens, 1);
    // ... a menu-bar command has none there: the launcher shows.
    ExtensionMenuBarHost host(*found->first, {QStringLiteral("fixture"), QStringLiteral("unbuilt")}, true, *manager);
    // The palette is hidden first so that its showing again is visible proof of the launcher
    // having come up. The count of command screens must stay at 1, the one from the call before.
    palette.visible = false;
    ASSERT_TRUE(host.open(nowhere, std::nullopt));
    EXPECT_EQ(palette.commandScreens, 1);
    EXPECT_TRUE(palette.visible);
}

TEST_F(ExtensionManagerTest, HostCallLaunchesAreChecked)
{
    // The error comes back in the return value, so the calling script can be told directly, and no
    // session is started.
    EXPECT_EQ(manager->launchCommand(QStringLiteral("nothing"), QStringLiteral("fixture"), {}, std::nullopt, false, {}).error(),
              QStringLiteral("No installed extension provides 'nothing'."));
    // "copy" is installed, but the call names no extension and none is running that could be
    // meant, so it is not found.
    EXPECT_EQ(manager->launchCommand(QStringLiteral("copy"), std::nullopt, {}, std::nullopt, false, {}).error(),
              QStringLiteral("No installed extension provides 'copy'."));
}

// A command whose password preference the keyring is slow to give: the launch waits for it off
// the main thread, the palette stays live and says it is waiting, and the command runs with the
// value once it comes. A password the settings store meanwhile waits its turn and reaches the
// next launch.
TEST(ExtensionKeyringLaunchTest, ALaunchWaitsForASlowKeyringWithoutHoldingTheMainThread)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/extensions/vault");
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The preference is called "text", which is what the copy script puts on the clipboard. The
    // clipboard therefore shows which password value a run was given.
    manifest.write(R"({"name":"vault","title":"Vault","commands":[
        {"name":"copy","title":"Copy Secret","mode":"no-view",
         "preferences":[{"name":"text","title":"Secret","type":"password","required":true}]}]})");
    manifest.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/copy.js"), folder + QStringLiteral("/copy.js")));
    // A view command of another extension: its screen shows at once, its session waits for the keyring.
    const QString safe = dir.path() + QStringLiteral("/extensions/safe");
    QDir().mkpath(safe);
    QFile safeManifest(safe + QStringLiteral("/package.json"));
    ASSERT_TRUE(safeManifest.open(QIODevice::WriteOnly));
    safeManifest.write(R"({"name":"safe","title":"Safe","commands":[
        {"name":"detail","title":"Show Secret","mode":"view",
         "preferences":[{"name":"text","title":"Secret","type":"password","required":true}]}]})");
    safeManifest.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/detail.js"), safe + QStringLiteral("/detail.js")));

    // The values live in `inner`. The manager sees it through HeldKeyring, which can keep a call
    // waiting, while the test reaches the same values directly and without delay.
    MemorySecretStore inner;
    QtScheduler scheduler;
    {
        // Stores the first password as an earlier run of the program would have done. The scope
        // ends this storage before the manager opens the same folder.
        ExtensionStorage earlier(dir.path() + QStringLiteral("/extension-data"), inner, scheduler);
        ASSERT_TRUE(earlier.setPreference(ExtensionPreferenceValue(QStringLiteral("first-secret")), QStringLiteral("text"),
                                          QStringLiteral("vault"), true));
    }
    testing::HeldKeyring secrets(inner, testing::HeldKeyring::Holds::everyCall);
    // Let through at first, so that setting up the manager is not held back. Each step below holds
    // the keyring just before the call it wants to see waiting.
    secrets.release();
    RecordingClipboard clipboard;
    RecordingPalette palette;
    SystemClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    ExtensionManager manager(ExtensionManagerEnvironment{dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, [] { return false; }});
    ExtensionCoordinator coordinator(manager, palette);
    manager.start(&index, &coordinator);
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(waitUntil([&] { return enabled; }));

    const AppEntry entry = *manager.launcherEntry(QStringLiteral("extension:vault/copy"));
    // Launches the command with the keyring held, checks what the user sees meanwhile, then
    // releases it and expects the given text on the clipboard.
    auto launchAndCopy = [&](const QString& expected) {
        const std::size_t copiesBefore = clipboard.copies.size();
        const int askedBefore = secrets.asked;
        // Held before the launch, so the launch's read is certain to meet a waiting keyring.
        secrets.hold();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        // A tick every 20 ms that fires only while the main thread runs its event loop. Five of
        // them mean about 100 ms of serving during the read. A launch that read the keyring on the
        // main thread would stop the ticks.
        ticker.start(20);
        coordinator.launch(entry, {});
        // The main thread goes on serving while the keyring keeps the read waiting.
        ASSERT_TRUE(waitUntil([&] { return secrets.isHolding() && ticks >= 5; }, std::chrono::seconds(30)));
        ASSERT_TRUE(waitUntil([&] { return !palette.messages.empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(palette.messages.back().first, QStringLiteral("Waiting for the keyring to answer…"));
        EXPECT_EQ(clipboard.copies.size(), copiesBefore);
        EXPECT_TRUE(palette.dialogs.empty()) << "the preference was taken as missing before the keyring answered";
        palette.messages.clear();
        secrets.release();
        ASSERT_TRUE(waitUntil([&] { return clipboard.copies.size() > copiesBefore; }, std::chrono::seconds(30)));
        EXPECT_EQ(clipboard.copies.back().first, expected);
        // The count must have grown during this launch, so the value came from the keyring and was
        // not left over from before.
        EXPECT_GT(int(secrets.asked), askedBefore);
        // Waits for the session to be gone, so that the next launch does not begin on top of this
        // one.
        ASSERT_TRUE(waitUntil([&] { return manager.state().kind == ExtensionSessionState::Kind::idle && !manager.sessionID(); },
                              std::chrono::seconds(30)));
    };
    launchAndCopy(QStringLiteral("first-secret"));

    // From here the palette has a command screen, as it does for a command with a view. The
    // waiting message must appear in that case too.
    palette.hasCommandScreen = true;
    palette.messages.clear();
    secrets.hold();
    coordinator.launch(*manager.launcherEntry(QStringLiteral("extension:safe/detail")), {});
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(palette.messages, [](const auto& m) { return m.first == QStringLiteral("Waiting for the keyring to answer…"); });
    }, std::chrono::seconds(30)));
    palette.messages.clear();
    secrets.release();
    palette.hasCommandScreen = false;
    // A new value from the settings: the caller has its answer later, and the launch after it has the new value.
    secrets.hold();
    // Two layers: the outer optional tells whether an answer has come, the inner expected whether
    // the value was stored. With the keyring held the outer one must still be empty after the call
    // has returned.
    std::optional<std::expected<void, QString>> stored;
    manager.storage().setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("second-secret")), QStringLiteral("text"),
                                          QStringLiteral("vault"), true, [&](std::expected<void, QString> done) { stored = done; });
    EXPECT_FALSE(stored.has_value());
    secrets.release();
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }));
    ASSERT_TRUE(stored->has_value()) << stored->error().toStdString();
    // Reads through a new storage over the same folder and the inner store. This shows what was
    // really kept, independent of the manager's storage and of the holding keyring.
    EXPECT_EQ(ExtensionStorage(dir.path() + QStringLiteral("/extension-data"), inner, scheduler)
                  .preferenceValue(QStringLiteral("text"), QStringLiteral("vault")),
              ExtensionPreferenceValue(QStringLiteral("second-secret")));
    coordinator.launch(entry, {});
    // The first launch copied once and the view command copies nothing, so a count of 2 means this
    // launch has run.
    ASSERT_TRUE(waitUntil([&] { return clipboard.copies.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(clipboard.copies.back().first, QStringLiteral("second-secret"));
    // Covers the whole test: set-up, three launches and the store of a new value all went to the
    // keyring from another thread.
    EXPECT_FALSE(secrets.askedOnMain);

    // The manager is a local here and no fixture ends its session, so the test does it while the
    // fakes still exist.
    bool ended = false;
    manager.endSession([&] { ended = true; });
    waitUntil([&] { return ended; });
}

// A keyring that refuses every read of the extensions' password values, as one does whose unlock
// prompt the user cancelled; it counts how often it was asked.
class RefusingPasswordKeyring final : public SecretStore {
public:
    // Refuses the extensions' password service alone and counts only refused reads. Other services
    // pass through. It returns an error and not an empty optional, because "no answer" and "no
    // value stored" lead the manager to different messages.
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        if (service != ExtensionStorage::passwordService() || !refuses)
            return m_inner.read(service, account);
        ++passwordReads;
        return std::unexpected(SecretStoreError{SecretStoreErrorKind::AccessDenied, QStringLiteral("Access to the keyring was denied.")});
    }
    // Writes pass through and are not counted, even while reads are refused.
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        return m_inner.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        return m_inner.remove(service, account);
    }
    // Both members are atomic because the manager reads the keyring off the main thread while the
    // test looks at the count and changes the switch on the main thread.
    std::atomic<int> passwordReads{0};
    // Off: unlocked, it gives what it holds.
    std::atomic<bool> refuses{true};

private:
    MemorySecretStore m_inner;
};

// The keyring refuses the password values: each launch asks it once, a command whose password
// is optional runs without it and says so, and one whose password is required says it cannot
// run and how to go on, rather than asking for preferences the user has set.
TEST(ExtensionKeyringLaunchTest, ALaunchAsksARefusingKeyringOnceAndSaysWhatItRanWithout)
{
    QTemporaryDir dir;
    // Two extensions that differ in name and in whether the password is required. "loose" can run
    // without it, "vault" cannot.
    for (const auto& [name, required] : {std::pair{"vault", true}, std::pair{"loose", false}}) {
        const QString folder = dir.path() + QStringLiteral("/extensions/") + QLatin1StringView(name);
        QDir().mkpath(folder);
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        // %1 is filled in twice and %2 once. For "loose" this gives the title "loose title" and
        // "required":false.
        manifest.write(QStringLiteral(R"({"name":"%1","title":"%1 title","commands":[
            {"name":"copy","title":"Copy Secret","mode":"no-view",
             "preferences":[{"name":"text","title":"Secret","type":"password","required":%2}]}]})")
                           .arg(QLatin1StringView(name), required ? QStringLiteral("true") : QStringLiteral("false"))
                           .toUtf8());
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/copy.js"), folder + QStringLiteral("/copy.js")));
    }
    // No password is stored in this test. The read fails before it reaches the inner store, so the
    // manager cannot tell whether there is a value and must not treat it as unset.
    RefusingPasswordKeyring secrets;
    QtScheduler scheduler;
    RecordingClipboard clipboard;
    RecordingPalette palette;
    SystemClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    ExtensionManager manager(ExtensionManagerEnvironment{dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, [] { return false; }});
    ExtensionCoordinator coordinator(manager, palette);
    manager.start(&index, &coordinator);
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(waitUntil([&] { return enabled; }));
    const auto idle = [&] { return manager.state().kind == ExtensionSessionState::Kind::idle && !manager.sessionID(); };

    // Two launches in a row show that a refusal is not remembered: each must ask the keyring
    // again, and exactly once. After round 0 there is one copy, after round 1 there are two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int askedBefore = secrets.passwordReads;
        palette.messages.clear();
        coordinator.launch(*manager.launcherEntry(QStringLiteral("extension:loose/copy")), {});
        ASSERT_TRUE(waitUntil([&] { return clipboard.copies.size() == std::size_t(round + 1); }, std::chrono::seconds(30)));
        // The text the script falls back to when it is given none, which shows that it ran without
        // the password.
        EXPECT_EQ(clipboard.copies.back().first, QStringLiteral("Copied by the fixture"));
        ASSERT_TRUE(waitUntil(idle, std::chrono::seconds(30)));
        EXPECT_EQ(secrets.passwordReads - askedBefore, 1);
        // Looks through all messages, since the script's own HUD message about the copy is
        // recorded in the same list. The notice must also name the program in which the keyring
        // can be unlocked.
        const bool told = std::ranges::any_of(palette.messages, [](const auto& message) {
            return message.first.contains(QStringLiteral("runs without its passwords")) && message.first.contains(keyringManagerName());
        });
        EXPECT_TRUE(told);
    }

    const int askedBefore = secrets.passwordReads;
    palette.messages.clear();
    coordinator.launch(*manager.launcherEntry(QStringLiteral("extension:vault/copy")), {});
    // Waits for a message in the danger tone, because a message of another tone may come before
    // the one that reports the failure.
    ASSERT_TRUE(waitUntil([&] { return !palette.messages.empty() && palette.messages.back().second == kit::DialogTone::danger; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(palette.messages.back().first, QStringLiteral("vault title can't run without its password, which the keyring did not "
                                                            "give. Unlock the keyring in %1, then run the command again.")
                                                 .arg(keyringManagerName()));
    EXPECT_TRUE(palette.dialogs.empty()) << "asked for preferences the keyring holds";
    EXPECT_EQ(secrets.passwordReads - askedBefore, 1);
    // Still the two copies of "loose": the script of "vault" was not run.
    EXPECT_EQ(clipboard.copies.size(), 2u);

    bool ended = false;
    manager.endSession([&] { ended = true; });
    waitUntil([&] { return ended; });
}

// A view command's screen opens while the keyring is asked again after an earlier refusal: the
// session takes that new answer (the user unlocking at the prompt) rather than the refusal of
// the launch before, which would fail it while the prompt is still up.
TEST(ExtensionKeyringLaunchTest, AViewCommandAfterARefusalRunsWithTheKeyringsNewAnswer)
{
    QTemporaryDir dir;
    const QString safe = dir.path() + QStringLiteral("/extensions/safe");
    QDir().mkpath(safe);
    QFile manifest(safe + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name":"safe","title":"Safe","commands":[
        {"name":"detail","title":"Show Secret","mode":"view",
         "preferences":[{"name":"text","title":"Secret","type":"password","required":true}]}]})");
    manifest.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/detail.js"), safe + QStringLiteral("/detail.js")));

    RefusingPasswordKeyring locked;
    QtScheduler scheduler;
    // The keyring gives its values while the secret is stored, and refuses from the moment the
    // manager is built. The secret is thus there all along and only its reading fails.
    locked.refuses = false;
    {
        ExtensionStorage earlier(dir.path() + QStringLiteral("/extension-data"), locked, scheduler);
        ASSERT_TRUE(earlier.setPreference(ExtensionPreferenceValue(QStringLiteral("the-secret")), QStringLiteral("text"),
                                          QStringLiteral("safe"), true));
    }
    locked.refuses = true;
    testing::HeldKeyring secrets(locked, testing::HeldKeyring::Holds::everyRead);
    secrets.release();
    RecordingClipboard clipboard;
    RecordingPalette palette;
    palette.hasCommandScreen = true;
    SystemClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    ExtensionManager manager(ExtensionManagerEnvironment{dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, [] { return false; }});
    ExtensionCoordinator coordinator(manager, palette);
    manager.start(&index, &coordinator);
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(waitUntil([&] { return enabled; }));
    const AppEntry entry = *manager.launcherEntry(QStringLiteral("extension:safe/detail"));
    // The wait accepts either end, and the expectation after it says which one is right. A wrong
    // end then fails with the state's message instead of a timeout.
    const auto settled = [&] {
        const auto kind = manager.state().kind;
        return kind == ExtensionSessionState::Kind::failed || kind == ExtensionSessionState::Kind::rendered;
    };

    // The first launch leaves both a failed state and a refused read behind, the two things the
    // second launch must not take over.
    coordinator.launch(entry, {});
    ASSERT_TRUE(waitUntil(settled, std::chrono::seconds(30)));
    EXPECT_EQ(manager.state().kind, ExtensionSessionState::Kind::failed);
    EXPECT_TRUE(manager.state().message.contains(QStringLiteral("can't run without its password"))) << manager.state().message.toStdString();

    // The next launch's prompt is up (the read held), and the user unlocks the keyring there.
    locked.refuses = false;
    // Held before the second launch, so that the state can be examined while its read is still
    // open.
    secrets.hold();
    coordinator.launch(entry, {});
    ASSERT_TRUE(waitUntil([&] { return secrets.isHolding(); }, std::chrono::seconds(30)));
    // The failed state of the first launch must be gone by now. This also makes the next wait
    // meaningful: `settled` can turn true only through the new session.
    EXPECT_NE(manager.state().kind, ExtensionSessionState::Kind::failed) << "failed on the earlier launch's refusal";
    secrets.release();
    ASSERT_TRUE(waitUntil(settled, std::chrono::seconds(30)));
    EXPECT_EQ(manager.state().kind, ExtensionSessionState::Kind::rendered) << manager.state().message.toStdString();

    bool ended = false;
    manager.endSession([&] { ended = true; });
    waitUntil([&] { return ended; });
}

// A chosen application reaches the command with the name and ID its desktop entry gives it; a
// file that is no application keeps its file name and no ID.
TEST(ExtensionLaunchContextTest, ApplicationPreferencesCarryTheDesktopNameAndID)
{
    // Builds the launch context directly from a storage and a parsed manifest, without manager or
    // runtime, and reads back the JSON meant for the script.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    ExtensionStorage storage(dir.path() + QStringLiteral("/extension-data"), secrets, scheduler);
    // The ID is the desktop file's name without its suffix, "org.example.Edit", while the name
    // comes from the Name key inside it. "tool.sh" has no such entry and is called "tool".
    const QString desktop = dir.path() + QStringLiteral("/org.example.Edit.desktop");
    const QString tool = dir.path() + QStringLiteral("/tool.sh");
    for (const auto& [path, text] : {std::pair{desktop, "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=edit\n"},
                                     std::pair{tool, "#!/bin/sh\n"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The preferences belong to the extension and not to its command. The command's context has to
    // contain them all the same.
    const auto manifest = ExtensionManifest::parse(QJsonDocument::fromJson(R"({"name":"apps","title":"Apps","preferences":[
        {"name":"editor","title":"Editor","type":"appPicker"},{"name":"tool","title":"Tool","type":"appPicker"}],
        "commands":[{"name":"go","title":"Go","mode":"no-view"}]})").object());
    ASSERT_TRUE(manifest);
    const InstalledExtension extension{*manifest, dir.path(), std::nullopt};
    ASSERT_TRUE(storage.setPreference(ExtensionApplicationValue{desktop}, QStringLiteral("editor"), QStringLiteral("apps"), false));
    ASSERT_TRUE(storage.setPreference(ExtensionApplicationValue{tool}, QStringLiteral("tool"), QStringLiteral("apps"), false));
    const auto launch = commandLaunchContext(storage, extension, *extension.command(QStringLiteral("go")), dir.path(), {},
                                             ExtensionLaunchType::UserInitiated, {}, false);
    const QJsonObject preferences = QJsonDocument::fromJson(launch.json().toUtf8()).object().value("preferences").toObject();
    EXPECT_EQ(preferences.value("editor").toObject().value("name").toString(), "Example Editor");
    EXPECT_EQ(preferences.value("editor").toObject().value("bundleId").toString(), "org.example.Edit");
    EXPECT_EQ(preferences.value("tool").toObject().value("name").toString(), "tool");
    // The key must be present with a null value. For a missing key QJsonObject gives an undefined
    // value, for which isNull() is false.
    EXPECT_TRUE(preferences.value("tool").toObject().value("bundleId").isNull());
}

TEST(ExtensionConfirmationTest, DialogsFollowTheAlertAndRefuseWhileAnotherShows)
{
    // Built without a runtime: only the dialog side is used.
    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    ExtensionManager manager({dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}});
    RecordingPalette palette;
    ExtensionCoordinator coordinator(manager, palette);
    // The fields in order: title, no message, the confirming button, the declining button, and the
    // mark for a destructive action. The last one is what gives the dialog its danger tone and the
    // first button its destructive role.
    ExtensionAlert alert{QStringLiteral("Delete?"), std::nullopt, QStringLiteral("Delete"), QStringLiteral("Keep"), true};
    std::optional<bool> answer;
    // The fake palette answers with the action at this index, and 0 is the confirming one. It
    // answers within confirm(), so nothing is waited for.
    palette.dialogAnswer = 0;
    coordinator.confirm(alert, [&](bool yes) { answer = yes; });
    ASSERT_EQ(palette.dialogs.size(), 1u);
    EXPECT_EQ(palette.dialogs[0].symbol, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(palette.dialogs[0].tone, kit::DialogTone::danger);
    EXPECT_EQ(palette.dialogs[0].actions[0].role, kit::DialogAction::Role::destructive);
    EXPECT_EQ(palette.dialogs[0].actions[1].title, QStringLiteral("Keep"));
    EXPECT_EQ(answer, true);
    // Answered with no while no further dialog is shown: the count stays at 1. `answer` was true
    // before, so false proves that the callback ran.
    coordinator.confirmCleanUp(0, 5000, [&](bool yes) { answer = yes; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(palette.dialogs.size(), 1u);

    // The uninstall question says where the removal reaches: this computer, or with extensions
    // in sync, the user's other computers too.
    InstalledExtension extension;
    extension.manifest.title = QStringLiteral("Notes");
    for (const bool synced : {false, true}) {
        // The two endings exclude each other, so exactly one of the expectations below compares
        // true with true in each round.
        palette.synced = synced;
        coordinator.confirmUninstall(extension, [](bool) {});
        EXPECT_EQ(palette.dialogs.back().title, QStringLiteral("Uninstall Notes?"));
        EXPECT_EQ(palette.dialogs.back().message->endsWith(QStringLiteral("on this computer and your other computers.")), synced);
        EXPECT_EQ(palette.dialogs.back().message->endsWith(QStringLiteral("Its commands leave the launcher.")), !synced);
    }
}

TEST(ExtensionLinkResolutionTest, PrefersOwnerAndNameThenNameThenTheFirstWhoseLastPieceFits)
{
    QTemporaryDir dir;
    // Folder names and manifest names differ on purpose: "alice-notes" holds "alice/notes". Links
    // are resolved by the name in the manifest, and the expected values below are those names.
    const auto install = [&](const char* folder, const char* manifest) {
        QDir().mkpath(dir.path() + QStringLiteral("/extensions/") + QLatin1StringView(folder));
        QFile file(dir.path() + QStringLiteral("/extensions/") + QLatin1StringView(folder) + QStringLiteral("/package.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(manifest);
    };
    install("notes", R"({"name":"notes","title":"A","commands":[{"name":"search","title":"S"},{"name":"other","title":"O"}]})");
    install("alice-notes", R"({"name":"alice/notes","title":"B","commands":[{"name":"search","title":"S"}]})");
    install("bob-notes", R"({"name":"bob/notes","title":"C","commands":[{"name":"search","title":"S"},{"name":"extra","title":"E"}]})");
    install("x-Tools", R"({"name":"x/Tools","title":"D","commands":[{"name":"run","title":"R"}]})");
    install("y-tools", R"({"name":"y/tools","title":"E","commands":[{"name":"run","title":"R"}]})");
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    // start() is not called: reading the folder and resolving links need neither an index nor a
    // coordinator.
    ExtensionManager manager({dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}});
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(waitUntil([&] { return enabled; }));
    // Each row is a link and the extension it must lead to. For example bob, notes, extra gives
    // "bob/notes", although the plain "notes" exists too: owner and name together come first, and
    // "notes" has no command "extra".
    const struct {
        const char* owner; // nullptr: none
        const char* extension;
        const char* command;
        const char* expected; // the installed extension, nullptr: none
    } cases[] = {
        {"alice", "notes", "search", "alice/notes"},
        {"ALICE", "Notes", "SEARCH", "alice/notes"}, // compared without case
        {nullptr, "notes", "search", "notes"},
        {"", "notes", "search", "notes"},
        {"carol", "notes", "search", "notes"},       // no carol/notes: the name alone
        {"bob", "notes", "extra", "bob/notes"},
        {"alice", "notes", "extra", nullptr},        // the chosen one lacks it; no other is tried
        {"z", "tools", "run", "x/Tools"},            // no exact name: the first whose last piece fits
        {nullptr, "missing", "search", nullptr},
    };
    for (const auto& c : cases) {
        // A null owner becomes an empty optional, whereas "" is passed on as an empty text. The
        // table has a row for both, and they must resolve alike.
        const auto found = manager.resolveCommandLink(c.owner ? std::optional(QString::fromLatin1(c.owner)) : std::nullopt,
                                                      QString::fromLatin1(c.extension), QString::fromLatin1(c.command));
        EXPECT_EQ(found ? std::optional(found->first->manifest.name) : std::nullopt,
                  c.expected ? std::optional(QString::fromLatin1(c.expected)) : std::nullopt)
            << (c.owner ? c.owner : "-") << " " << c.extension << " " << c.command;
        if (found) {
            EXPECT_EQ(found->second->name.toLower(), QString::fromLatin1(c.command).toLower());
        }
    }
}

TEST(ExtensionOpenWithTest, OneApplicationOpensAtOnceSeveralAreOfferedUpToFourAndCancel)
{
    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    RecordingDesktop desktop;
    ExtensionManager manager({dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), &desktop, {}, {}});
    RecordingPalette palette;
    ExtensionCoordinator coordinator(manager, palette);
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), SystemClock::instance()};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    // Needed although extensions stay switched off: openWith() reaches the palette's dialog
    // through the coordinator given here.
    manager.start(&index, &coordinator);
    const QString file = QStringLiteral("/home/u/notes.txt");
    int done = 0;

    desktop.applications = {{QStringLiteral("Text Editor"), QStringLiteral("/apps/editor.desktop")}};
    manager.openWith(file, [&] { ++done; });
    EXPECT_TRUE(palette.dialogs.empty());
    ASSERT_EQ(desktop.opened.size(), 1u);
    // With a single application the file is opened without naming one, and no question is asked.
    EXPECT_EQ(desktop.opened[0], std::pair(file, std::optional<QString>()));

    // Adds App 2 to App 6, which makes six applications with the editor. Four are offered, so App
    // 5 and App 6 are left out, and Cancel follows as the fifth action.
    for (int i = 2; i <= 6; ++i)
        desktop.applications.push_back({QStringLiteral("App %1").arg(i), QStringLiteral("/apps/%1.desktop").arg(i)});
    // Index 2 is the third action after "Text Editor" and "App 2", so the file must be opened with
    // /apps/3.desktop.
    palette.dialogAnswer = 2;
    manager.openWith(file, [&] { ++done; });
    ASSERT_EQ(palette.dialogs.size(), 1u);
    // Refers into the palette's list of dialogs, so it is read before the next openWith() can add
    // another and move them.
    const kit::DialogRequest& asked = palette.dialogs[0];
    EXPECT_EQ(asked.title, QStringLiteral("Open With"));
    EXPECT_EQ(asked.message, QStringLiteral("notes.txt"));
    QStringList titles;
    for (const auto& action : asked.actions)
        titles << action.title;
    EXPECT_EQ(titles, (QStringList{"Text Editor", "App 2", "App 3", "App 4", "Cancel"}));
    EXPECT_EQ(asked.resolvedCancelIndex(), 4);
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[1], std::pair(file, std::optional<QString>(QStringLiteral("/apps/3.desktop"))));

    palette.dialogAnswer = 4; // Cancel
    manager.openWith(file, [&] { ++done; });
    EXPECT_EQ(desktop.opened.size(), 2u);
    // `done` ran for all three calls, the cancelled one included, so a script waiting for the
    // answer is not left hanging.
    EXPECT_EQ(done, 3);
}

// Checks the due time as a plain calculation. An interval of 600 seconds doubles with every
// failure in a row: seven give 600 × 128 = 76800, nine would give 307200 and are cut to a day,
// 86400.
TEST(ExtensionBackgroundScheduleTest, BackOffAndJitter)
{
    const WallTime last = WallTime{} + std::chrono::hours(1000);
    // Returns the seconds from the last run to the next due time. The key is the same each time,
    // so the jitter is too and cancels out when two results are subtracted.
    auto dueAfter = [&](double interval, std::int64_t failures) {
        ExtensionCommandMetadata record;
        record.lastRun = last;
        record.consecutiveFailures = failures;
        return std::chrono::duration<double>(ExtensionManager::nextDueTime(QStringLiteral("extension:a/b"), interval, record, last) - last).count();
    };
    // For this interval the jitter lies between 0 and 59 seconds and depends on the key alone. It
    // is added after the cut to a day, so a result may exceed 86400.
    const double jitter = double(ExtensionManager::djb2("extension:a/b") % 60);
    // For empty input the hash is its starting value.
    EXPECT_EQ(ExtensionManager::djb2(""), 5381u);
    EXPECT_DOUBLE_EQ(dueAfter(600, 0), 600 + jitter);
    EXPECT_DOUBLE_EQ(dueAfter(600, 1) - dueAfter(600, 0), 600);
    EXPECT_DOUBLE_EQ(dueAfter(600, 7), 76800 + jitter);
    EXPECT_DOUBLE_EQ(dueAfter(600, 9), 86400 + jitter);
    EXPECT_DOUBLE_EQ(dueAfter(5, 0), 5); // a jitter range below 1 adds nothing
    // A command without a last run is due at once: the result is the time passed in as now, with
    // no interval and no jitter.
    ExtensionCommandMetadata never;
    EXPECT_EQ(ExtensionManager::nextDueTime(QStringLiteral("k"), 60, never, last), last);
}

// Uses a manual clock and scheduler, so intervals and timeouts pass only through advance(). The
// scripts themselves run in the real runtime, which is why their results still have to be waited
// for.
class ExtensionBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = dir.path() + QStringLiteral("/extensions/fixture");
        QDir().mkpath(folder);
        write(folder + "/package.json", R"({"name":"fixture","commands":[
            {"name":"tick","title":"Tick","mode":"no-view","interval":"1m"},
            {"name":"broken","title":"Broken","mode":"no-view","interval":"5m"},
            {"name":"hang","title":"Hang","mode":"no-view","interval":"10m"}]})");
        write(folder + "/tick.js", "module.exports = { default: async () => {} };");
        // The message begins with a line break, followed by two lines of text. The launcher has to
        // skip the empty start and show "Refresh broke".
        write(folder + "/broken.js", "module.exports = { default: async () => { throw new Error('\\nRefresh broke\\nat line 3'); } };");
        // A promise that is never settled, so nothing but the time limit can end this run.
        write(folder + "/hang.js", "module.exports = { default: () => new Promise(() => {}) };");
        manager = std::make_unique<ExtensionManager>(ExtensionManagerEnvironment{dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, {}});
        // No coordinator is attached: background runs have to work without the palette side.
        manager->start(&index, nullptr);
        bool enabled = false;
        manager->setEnabled(true, [&] { enabled = true; });
        ASSERT_TRUE(waitUntil([&] { return enabled; }));
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ExtensionCommandMetadata record(const char* command) { return manager->commandMetadata().metadata("fixture", command); }
    // Waits until a run is recorded and its session released. Both matter, as there is one
    // background run at a time and the next step may start another.
    bool settled(const char* command, std::int64_t runs)
    {
        return waitUntil([&] { return record(command).lastRun && !manager->backgroundSessionID() && runsOf(command) >= runs; },
                         std::chrono::seconds(30));
    }
    // After a failure this is the number of failures in a row, after a success it is 1 however
    // many runs there were. Waiting for more than one run therefore works only for a command that
    // keeps failing.
    std::int64_t runsOf(const char* command) { return record(command).lastError ? record(command).consecutiveFailures : (record(command).lastRun ? 1 : 0); }

    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    std::unique_ptr<ExtensionManager> manager;
};

TEST_F(ExtensionBackgroundTest, RunsDueCommandsRecordsOutcomesAndTimesOut)
{
    EXPECT_FALSE(manager->isBackgroundLoopRunning()); // nothing switched on
    // Switching on the first command starts the loop, which then waits five seconds before its
    // first pass.
    manager->setBackgroundEnabled(true, "fixture", "tick");
    ASSERT_TRUE(manager->isBackgroundLoopRunning());
    scheduler.advance(std::chrono::seconds(4));
    EXPECT_FALSE(record("tick").lastRun);
    scheduler.advance(std::chrono::seconds(1)); // the first pass, five seconds after the start
    ASSERT_TRUE(settled("tick", 1));
    // Exact equality is possible because the manual clock stands still while the script runs.
    EXPECT_EQ(record("tick").lastRun, clock.now());
    EXPECT_FALSE(record("tick").lastError);

    // A failure keeps the script's message; the launcher shows its first line.
    manager->setBackgroundEnabled(true, "fixture", "broken");
    // The clock is now at ten seconds. "tick" ran at five with an interval of a minute, so it is
    // not due before 65 and this pass concerns "broken" alone.
    scheduler.advance(std::chrono::seconds(5));
    ASSERT_TRUE(settled("broken", 1));
    EXPECT_EQ(record("broken").consecutiveFailures, 1);
    EXPECT_TRUE(record("broken").lastError->contains(QStringLiteral("Refresh broke")));
    const auto entry = manager->launcherEntry(QStringLiteral("extension:fixture/broken"));
    ASSERT_TRUE(entry && entry->backgroundRefresh);
    EXPECT_EQ(entry->backgroundRefresh->state, ExtensionRefreshState::State::failed);
    EXPECT_TRUE(entry->backgroundRefresh->message.contains(QStringLiteral("Refresh broke")));
    EXPECT_FALSE(entry->backgroundRefresh->message.contains(u'\n'));

    // A run that never ends is given two minutes at most.
    manager->setBackgroundEnabled(true, "fixture", "hang");
    scheduler.advance(std::chrono::seconds(5));
    // The clock may go on only once the script is under way. The time limit is then measured
    // across the next two steps: 119 seconds change nothing, and the 120th ends the run.
    ASSERT_TRUE(waitUntil([&] { return manager->backgroundSessionID().has_value(); }, std::chrono::seconds(30)));
    scheduler.advance(std::chrono::seconds(119));
    EXPECT_FALSE(record("hang").lastRun);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settled("hang", 1));
    EXPECT_EQ(record("hang").lastError, QStringLiteral("Timed out."));

    // Switched off: its failure goes, and without enabled commands the loop ends.
    for (const char* command : {"tick", "broken", "hang"})
        manager->setBackgroundEnabled(false, "fixture", command);
    // Switching a command off clears its recorded error, and its launcher entry goes from failed
    // back to idle.
    EXPECT_FALSE(record("hang").lastError);
    EXPECT_EQ(manager->launcherEntry(QStringLiteral("extension:fixture/hang"))->backgroundRefresh->state,
              ExtensionRefreshState::State::idle);
    EXPECT_FALSE(manager->isBackgroundLoopRunning());
}

} // namespace
} // namespace kv::extensions
