/*
 * Exercises the settings model through what a user would see: the texts, the row states and the
 * searches sent. The helpers build extensions, import candidates and store listings from a few
 * words, and StoreRig wires a library and a store service to fakes. Time in the store tests moves
 * when a test advances the manual scheduler, and the store's and main app's answers come when a
 * test calls the callback the fake kept, so each state in between can be checked. The icon test
 * differs: it fetches from a real loopback server and waits on the event loop.
 */
#include "extensions/settings/extension_settings_model.h"

#include "extensions/install/extension_install_test_support.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/loopback_http_server.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

// Builds an extension in memory; the directory is just text and is not created. A command's name
// is its title in lower case, so "Show Time" is named "show time".
InstalledExtension extension(const QString& name, const QString& title, const QStringList& commandTitles = {})
{
    InstalledExtension e;
    e.manifest.name = name;
    e.manifest.title = title;
    for (const QString& commandTitle : commandTitles)
        e.manifest.commands.push_back(ExtensionCommand{commandTitle.toLower(), commandTitle});
    e.directory = "/ext/" + name;
    return e;
}

// The title is the name in upper case and the commands are titled C0, C1 and so on. None of those
// holds a "b", so the panel test's filter "b" can match one candidate alone.
RaycastImportCandidate candidate(const QString& name, bool installed, int commands = 1)
{
    QStringList titles;
    for (int i = 0; i < commands; ++i)
        titles << QString("C%1").arg(i);
    return {extension(name, name.toUpper(), titles), installed};
}

// A listing's icon is fetched off the main thread and answered on it; an address that is not
// the web's, or a failed fetch, answers nothing.
TEST(ExtensionSettingsModelTest, StoreIconsAreFetchedOverTheWebOnly)
{
    testing::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.answers["/icons/clock.png"] = {200, QByteArray("\x89PNG-bytes")};
    MemoryUserDefaults defaults;
    QObject context;
    const StoreSearchService service = storeSearchService(defaults, &context);
    // The optional tells an empty answer from no answer yet. If the wait runs out, the text "no
    // answer" is returned, which is not empty and so cannot pass the isEmpty checks below.
    const auto fetch = [&](const QUrl& url) {
        std::optional<QByteArray> answer;
        service.icon(url, [&](QByteArray bytes) { answer = bytes; });
        EXPECT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        return answer.value_or(QByteArray("no answer"));
    };
    EXPECT_EQ(fetch(server.base().resolved(QUrl("/icons/clock.png"))), QByteArray("\x89PNG-bytes"));
    EXPECT_EQ(server.userAgents.back(), QStringLiteral("Kestrova"));
    EXPECT_TRUE(fetch(server.base().resolved(QUrl("/icons/missing.png"))).isEmpty());
    // The local file exists and holds bytes, so an empty answer for its address cannot be put down
    // to a missing or empty file.
    QTemporaryDir dir;
    QFile local(dir.filePath("icon.png"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("local bytes");
    local.close();
    // Counted after the two web fetches, so an equal count afterwards shows that the file address
    // caused no request to the server either.
    const auto before = server.requests.size();
    EXPECT_TRUE(fetch(QUrl::fromLocalFile(local.fileName())).isEmpty()) << "a file address is not read";
    EXPECT_EQ(server.requests.size(), before);
}

// The sort key skips a leading emoji but the output keeps it: "🚀 Rocket" sorts under R, after
// Banana. Four titles give three names and 4 - 3 = 1 more; a list of three or fewer has no tail.
TEST(ExtensionSettingsModelTest, TitleListSortsFromTheFirstLetterAndCountsTheRest)
{
    const struct {
        QStringList titles;
        QString list;
    } cases[] = {
        {{"🚀 Rocket", "apple", "Banana"}, "apple, Banana, 🚀 Rocket"},
        {{"Delta", "alpha", "📦 Charlie", "Bravo"}, "alpha, Bravo, 📦 Charlie and 1 more"},
        {{"e", "d", "c", "b", "a"}, "a, b, c and 2 more"},
        {{"Solo"}, "Solo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extensionTitleList(c.titles), c.list);
    // The map's values are listed, not its keys, hence the capital in Zeta, and a full stop closes
    // the line.
    EXPECT_EQ(updatesSubtitle({{"zeta", "Zeta"}, {"alpha", "alpha"}}), "alpha, Zeta.");
}

// Case is ignored, so "time" finds "Show Time". The filter is used exactly as typed: "World Clock"
// ends at the k, so "clock " with its space finds nothing.
TEST(ExtensionSettingsModelTest, FilterMatchesTitlesAndCommandTitlesOnly)
{
    const std::vector<InstalledExtension> installed{extension("clock", "World Clock", {"Show Time"}),
                                                    extension("notes", "Notes", {"New Note"})};
    EXPECT_EQ(filteredExtensions(installed, "").size(), 2u);
    ASSERT_EQ(filteredExtensions(installed, "time").size(), 1u); // a command's title only
    EXPECT_EQ(filteredExtensions(installed, "time")[0].manifest.name, "clock");
    EXPECT_TRUE(filteredExtensions(installed, "clock ").empty()); // not trimmed
    EXPECT_TRUE(filteredExtensions(installed, "notes/").empty());
}

// One state is filled step by step to show which text wins: progress comes before the pending
// list, and the pending list before the plain texts about the source folder.
TEST(ExtensionSettingsModelTest, ImportRowTexts)
{
    ImportRowState state;
    EXPECT_EQ(importStatusText(state, std::nullopt), "Checking for a Raycast install…");
    EXPECT_EQ(importStatusText(state, false), "No Raycast install found in ~/.config.");
    EXPECT_EQ(importStatusText(state, true), "Copies what Raycast has already built.");
    // The pending titles go through the same shortening as extensionTitleList: sorted past the
    // emoji, three shown, one counted.
    for (const char* title : {"Delta", "alpha", "📦 Charlie", "Bravo"})
        state.pending.push_back({extension(title, title), false});
    EXPECT_EQ(importStatusText(state, true), "4 not here yet — alpha, Bravo, 📦 Charlie and 1 more.");
    // The four pending candidates are still in the state here, so this also proves that progress
    // hides them.
    state.progress = std::pair{2, 5};
    EXPECT_EQ(importStatusText(state, true), "Importing 2 of 5…");
    EXPECT_EQ(importStatusText(state, std::nullopt), "Importing 2 of 5…"); // a recheck hides no progress

    // The outcome holds the failures first and an overall error second. Two failures out of 5
    // leave 3 imported, and the failures are joined into the error line.
    const auto partly = importOutcomeTexts(5, {{"a: broken", "b: gone"}, std::nullopt});
    EXPECT_EQ(partly.summary, "Imported 3; 2 failed.");
    EXPECT_EQ(partly.error, "Couldn't import a: broken, b: gone.");
    EXPECT_EQ(importOutcomeTexts(5, {}).summary, "Imported 5 extensions.");
    EXPECT_EQ(importOutcomeTexts(5, {}).error, std::nullopt);
    // A lost link is no success: its error shows, and no count.
    const auto lost = importOutcomeTexts(5, {{}, QString("Lost the connection to Kestrova.")});
    EXPECT_EQ(lost.summary, std::nullopt);
    EXPECT_EQ(lost.error, "Lost the connection to Kestrova.");
}

TEST(ExtensionSettingsModelTest, ImportSourceNeedsAVisibleEntry)
{
    testing::TemporaryHome home;
    const QString root = home.paths().home() + "/.config/raycast-x/extensions";
    EXPECT_FALSE(hasImportSource(home.paths().home()));
    // mkpath also creates the parent folders, so from here on the extensions folder exists with
    // nothing but a hidden entry. The check before it covered a missing folder.
    QDir().mkpath(root + "/.hidden");
    EXPECT_FALSE(hasImportSource(home.paths().home()));
    QDir().mkpath(root + "/built");
    EXPECT_TRUE(hasImportSource(home.paths().home()));
}

TEST(ExtensionSettingsModelTest, ImportPanelTicksNewBuildsOnceAndFiltersFromSeven)
{
    // Five candidates, of which b and d are not installed. Those two are what seed() ticks and
    // what the subtitle counts; five is also below the threshold of seven for showing the filter.
    ImportPanelModel panel({candidate("a", true, 3), candidate("b", false, 3), candidate("c", true), candidate("d", false),
                            candidate("e", true)});
    panel.seed();
    EXPECT_EQ(panel.subtitle(), "The 2 you don't have yet are already ticked. Ticking one you have updates it.");
    EXPECT_TRUE(panel.isChosen("b") && panel.isChosen("d") && !panel.isChosen("a"));
    EXPECT_EQ(panel.importTitle(), "Import (2)");
    EXPECT_EQ(panel.toggleAllTitle(), "Select All");
    EXPECT_EQ(ImportPanelModel::detailLine(panel.candidates()[0]), "3 commands · installed — tick to update");
    EXPECT_EQ(ImportPanelModel::detailLine(panel.candidates()[1]), "3 commands");
    EXPECT_FALSE(panel.showsFilter());

    // Ticks survive a second appearance and a filter that hides them.
    panel.setChosen("d", false);
    // Seeding again must leave the ticks alone, otherwise d, which the user has just cleared,
    // would come back each time the panel appears.
    panel.seed();
    EXPECT_FALSE(panel.isChosen("d"));
    panel.setFilter("b");
    ASSERT_EQ(panel.visible().size(), 1u);
    // The filter "b" hides this candidate, yet it can be ticked and still counts among the chosen.
    // Filtering changes what is listed, not what will be imported.
    panel.setChosen("a", true);
    EXPECT_EQ(panel.chosenExtensions().size(), 2u); // a (hidden) and b, in list order
    EXPECT_EQ(panel.chosenExtensions()[0].manifest.name, "a");
    // The filter is still "b" with one row visible, but all five get ticked: the toggle works on
    // the whole list. With everything chosen the next toggle clears it, and the import title then
    // drops its count.
    panel.toggleAll();
    EXPECT_EQ(panel.chosenCount(), 5);
    EXPECT_EQ(panel.toggleAllTitle(), "Deselect All");
    panel.toggleAll();
    EXPECT_EQ(panel.importTitle(), "Import");

    std::vector<RaycastImportCandidate> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(candidate(QString("x%1").arg(i), true));
    // Six candidates stay just under the threshold and the seventh reaches it, which pins the
    // comparison as "at least seven".
    EXPECT_FALSE(ImportPanelModel(six).showsFilter());
    six.push_back(candidate("x6", true));
    ImportPanelModel seven(six);
    EXPECT_TRUE(seven.showsFilter());
    // All seven are installed, so there is nothing new to tick and the subtitle takes its other
    // wording.
    seven.seed();
    EXPECT_EQ(seven.subtitle(), "Everything Raycast has built is already here. Import one again to update it.");
    EXPECT_EQ(seven.chosenCount(), 0);
    EXPECT_EQ(ImportPanelModel({}).subtitle(), "No built extensions found in ~/.config/raycast/extensions.");
}

// Member order matters: the scheduler is built from the clock, and the library from the main app,
// the home, the secrets and the scheduler, so these must be declared first. The service's lambdas
// hold this rig's address, so a rig has to stay where it was made.
struct StoreRig {
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemorySecretStore secrets;
    // Stands in for the main app by keeping the callbacks of each request. A test plays the
    // install by calling first for progress and second for the result; the index in calls is the
    // order of the requests.
    struct MainApp final : ExtensionMainApp {
        std::vector<std::pair<Progress, std::function<void(ExtensionCallResult)>>> calls;
        std::function<void()> request(const ExtensionCall&, Progress p, std::function<void(ExtensionCallResult)> d) override
        {
            calls.emplace_back(std::move(p), std::move(d));
            return [] {};
        }
        void perform(const SettingsAction&) override {}
        MainAppStatus::Extensions status() const override { return {}; }
        Subscription observeStatus(std::function<void()>) override { return {}; }
    } mainApp;
    ExtensionLibrary library{mainApp, {home.paths().home(), home.paths().applicationSupport(), home.path()}, secrets, scheduler};
    QStringList searches;
    std::function<void(StoreResult<std::vector<ExtensionListing>>)> answer;
    // The search keeps the latest callback for the test to answer later, which leaves time to look
    // at the searching state. The icon function stays empty, as no test on this rig fetches one.
    StoreSearchService service{
        [this](const QString& query, auto done) {
            searches << query;
            answer = done;
            return std::function<void()>([] {});
        },
        [this](const QString& handle, const QString& name, auto done) {
            searches << handle + "/" + name;
            // The lookup answers "not found" before it returns, so the model must cope with done
            // running before it has been handed the cancel function.
            done(std::optional<ExtensionListing>());
            return std::function<void()>([] {});
        }};
};

// The .test address is never fetched here, because the fake main app merely records the install.
ExtensionListing listing(const QString& id, const QString& name)
{
    ExtensionListing l;
    l.id = id;
    l.name = name;
    l.title = name;
    l.downloadURL = QUrl("https://store.test/" + name);
    return l;
}

TEST(ExtensionSettingsModelTest, StoreSearchWaitsForAPauseInTyping)
{
    StoreRig rig;
    StorePanelModel panel(rig.library, rig.service, rig.scheduler, std::nullopt);
    using Content = StorePanelModel::Content;
    // Blank text counts as no query: the prompt stays, and a full second, well past the 350 ms
    // pause, sends nothing.
    panel.setQuery("   ");
    EXPECT_EQ(panel.content(), Content::prompt);
    rig.scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(rig.searches.isEmpty());

    panel.setQuery(" c");
    // 200 ms is short of the pause, so the next letter restarts it. After a further 349 ms the
    // first letter is 549 ms old and still nothing has been sent; the last 1 ms completes 350 ms
    // since the second letter.
    rig.scheduler.advance(std::chrono::milliseconds(200));
    panel.setQuery(" cl ");
    rig.scheduler.advance(std::chrono::milliseconds(349));
    EXPECT_TRUE(rig.searches.isEmpty());
    rig.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.searches, QStringList{"cl"}); // one search, both letters, trimmed
    EXPECT_EQ(panel.content(), Content::progress);
    EXPECT_EQ(panel.progressText(), "Searching…");
    // A search that succeeds with no listings gives a message, not an empty list.
    rig.answer(std::vector<ExtensionListing>{});
    EXPECT_EQ(panel.content(), Content::message);
    EXPECT_EQ(panel.messageText(), "Nothing matches “ cl ”."); // as typed

    // Typing and clearing within the pause sends nothing.
    panel.setQuery("x");
    // Clearing the field must also drop the search already scheduled for "x". The count of
    // searches stays at the one from before.
    panel.setQuery("");
    rig.scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(rig.searches.size(), 1);
    EXPECT_EQ(panel.content(), Content::prompt);

    // Earlier results stay while a new search runs; a failure replaces them with its text.
    panel.setQuery("clock");
    rig.scheduler.advance(StorePanelModel::kDebounce);
    rig.answer(std::vector<ExtensionListing>{listing("1", "clock")});
    panel.setQuery("clocks");
    rig.scheduler.advance(StorePanelModel::kDebounce);
    // The search for "clocks" has been sent but not answered, so the list still shows the result
    // for "clock" instead of the progress text.
    EXPECT_EQ(panel.content(), Content::list);
    rig.answer(std::unexpected(ExtensionStoreError::failed("Download failed: HTTP 500")));
    EXPECT_EQ(panel.content(), Content::message);
    EXPECT_EQ(panel.messageText(), "Download failed: HTTP 500");
}

// Follows one listing through failure, retry and success. The fake's first request belongs to the
// failed try and its second to the retry.
TEST(ExtensionSettingsModelTest, StoreRowsFollowTheirInstall)
{
    StoreRig rig;
    StorePanelModel panel(rig.library, rig.service, rig.scheduler, std::nullopt);
    using Kind = StorePanelModel::RowState::Kind;
    const ExtensionListing clock = listing("1", "clock");
    EXPECT_EQ(panel.state(clock).kind, Kind::idle);
    panel.install(clock);
    EXPECT_EQ(panel.state(clock), (StorePanelModel::RowState{Kind::installing, "Downloading…"}));
    // A progress event replaces the "Downloading…" text while the row stays in its installing
    // state.
    rig.mainApp.calls[0].first(ExtensionCallEvent{ExtensionInstallProgress{ExtensionInstallProgress::Kind::installing, {}}});
    EXPECT_EQ(panel.state(clock).text, "Installing…");
    rig.mainApp.calls[0].second({{}, QString("The archive is damaged."), {}});
    // The row is polled while the event loop runs, since the outcome need not show at the moment
    // the call is answered.
    ASSERT_TRUE(testing::waitUntil([&] { return panel.state(clock).kind == Kind::failed; }));
    EXPECT_EQ(panel.state(clock).text, "The archive is damaged.");

    // Retry clears the failure at once; success shows Installed, even once the library has it.
    panel.install(clock);
    EXPECT_EQ(panel.state(clock), (StorePanelModel::RowState{Kind::installing, "Downloading…"}));
    // The built extension has to be on disk before success is reported, as the library is expected
    // to list it afterwards.
    test_support::builtExtension(rig.library.extensionsFolder() + "/clock", "clock");
    rig.mainApp.calls[1].second({});
    ASSERT_TRUE(testing::waitUntil([&] { return panel.state(clock).kind == Kind::installed; }));
    EXPECT_EQ(rig.library.installed().size(), 1u);
    // A second panel on the same library did not do the install itself, so it shows the row as
    // already installed. The difference lies in the panel's own record, not in the library.
    StorePanelModel reopened(rig.library, rig.service, rig.scheduler, std::nullopt);
    EXPECT_EQ(reopened.state(clock).kind, Kind::alreadyInstalled);
}

TEST(ExtensionSettingsModelTest, StoreInstallModeLooksUpOnce)
{
    StoreRig rig;
    StorePanelModel panel(rig.library, rig.service, rig.scheduler, StoreInstallRequest{"ann", "clock"});
    // Progress shows even before appeared() starts the lookup, so the panel does not flash a
    // prompt first.
    EXPECT_EQ(panel.content(), StorePanelModel::Content::progress);
    EXPECT_EQ(panel.progressText(), "Looking up extension…");
    // The rig answers at once with no listing, which is why the message can be checked without
    // waiting.
    panel.appeared();
    EXPECT_EQ(rig.searches, QStringList{"ann/clock"});
    EXPECT_EQ(panel.content(), StorePanelModel::Content::message);
    EXPECT_EQ(panel.messageText(), "“ann/clock” is unavailable in the Raycast Store.");
}

// The flag in a hint marks the warning: false for a usable owner/repo, true for three parts. Blank
// text gives no hint at all.
TEST(ExtensionSettingsModelTest, RepositoryFieldsAndSearchPaths)
{
    EXPECT_EQ(repositoryHint(""), std::nullopt);
    EXPECT_EQ(repositoryHint("  \t"), std::nullopt);
    EXPECT_EQ(repositoryHint("owner/repo"), (std::pair<QString, bool>{"Builds owner/repo on its default branch.", false}));
    EXPECT_EQ(repositoryHint("owner/repo/x"), (std::pair<QString, bool>{"That doesn't look like a GitHub repository.", true}));
    // Split at the colons this gives " /a ", "", " /b c\t" and "". The pieces are trimmed and the
    // empty ones dropped, while the space inside "/b c" is kept.
    EXPECT_EQ(parseSearchPaths(" /a :: /b c\t:"), (QStringList{"/a", "/b c"}));
    EXPECT_TRUE(parseSearchPaths(": : \t:").isEmpty());

    testing::TemporaryHome home;
    const QString tools = home.path() + "/tools";
    // The tools folder does not exist yet, and neither does the home passed in, so a real home
    // folder cannot affect the result.
    EXPECT_EQ(packageManagerResolutionText(ExtensionPackageManager::yarn, {tools}, home.path() + "/nohome"),
              "Yarn isn't installed on this computer.");
    test_support::writeFile(tools + "/pnpm", "#!/bin/sh\n");
    // The search looks for a program that can be run, so the file gets its owner's execute
    // permission.
    QFile::setPermissions(tools + "/pnpm", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(packageManagerResolutionText(ExtensionPackageManager::automatic, {tools}, home.path() + "/nohome"),
              "Found pnpm at " + tools + "/pnpm.");
}

} // namespace
} // namespace kv::extensions
