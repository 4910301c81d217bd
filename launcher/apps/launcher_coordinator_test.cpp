/*
 * Drives a LauncherCoordinator through activating, quitting and revealing entries and through
 * collecting their inline arguments, then checks what it asks of its surroundings. One recording
 * object plays the palette and the feature runners and appends a line of text to a shared log, so
 * comparing the log checks both the calls and their order. The fixture joins it to a ranking
 * store, a running-apps monitor and an app launcher that work on a temporary home, a manual clock
 * and in-memory windows. The log keeps growing until it is cleared, so tests with several steps
 * clear it in between.
 */
#include "launcher/apps/launcher_coordinator.h"

#include "launcher/apps/app_launcher.h"
#include "launcher/command_info.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/memory/memory_application_windows.h"
#include "platform/web_link.h"
#include "testing/event_loop.h"
#include "testing/fake_xdg_open.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Implements every interface the coordinator reaches through LauncherFeatures and hands itself out
// for each, so calls to different features land in one ordered log. The two runCommand overloads
// differ only by parameter type: a CommandID logs "command ...", a string ID with arguments logs
// "custom ...".
class RecordingFeatures final : public LauncherFeatures, public LauncherPalette, public BuiltInCommandRunner,
                                public QuicklinkEntryRunner, public CustomCommandEntryRunner,
                                public SnippetEntryInserter {
public:
    std::vector<QString> log;
    std::optional<QString> previousApp;
    std::optional<LauncherPasteTarget> target;
    std::map<QString, QString> typed;
    bool hasQuicklinks = true;

    LauncherPalette* palette() override { return this; }
    BuiltInCommandRunner* builtInCommands() override { return this; }
    // A null runner stands for a process without quicklinks; the coordinator has to cope with it
    // when it collects inline arguments.
    QuicklinkEntryRunner* quicklinks() override { return hasQuicklinks ? this : nullptr; }
    CustomCommandEntryRunner* customCommands() override { return this; }
    SnippetEntryInserter* snippets() override { return this; }
    void openURL(const QUrl& url) override { log.push_back("open " + url.toString()); }
    void showFailure(const QString& message) override { log.push_back("failure " + message); }

    void hide(bool focusBack) override { log.push_back(focusBack ? "hide, focus back" : "hide"); }
    std::optional<QString> previousApplicationPath() const override { return previousApp; }
    std::optional<LauncherPasteTarget> pasteTarget() const override { return target; }
    const std::map<QString, QString>& commandArguments() const override { return typed; }

    void runCommand(CommandID command) override { log.push_back("command " + commandRawValue(command)); }

    // Logs the number of arguments rather than their values: "quicklink <id> 0" means the entry
    // was opened with none.
    void openQuicklink(const QString& id, bool, const LauncherArguments& arguments) override
    {
        log.push_back("quicklink " + id + " " + QString::number(arguments.size()));
    }
    // Ignores the typed values and gives a fixed answer, so a test that sees {"q", "x"} knows the
    // arguments came from this runner and not from the typed map.
    std::optional<LauncherArguments> arguments(const QString&, const std::map<QString, QString>&) const override
    {
        return LauncherArguments{{"q", "x"}};
    }

    void runCommand(const QString& id, const LauncherArguments&) override { log.push_back("custom " + id); }
    // Three matches the "$1" to "$3" keys that the inline argument test fills in.
    std::optional<int> argumentCount(const QString&) const override { return 3; }

    void insert(const QString& snippetID, const std::optional<LauncherPasteTarget>& pasteTarget) override
    {
        log.push_back("snippet " + snippetID + (pasteTarget ? " with target" : ""));
    }
};

class LauncherCoordinatorTest : public ::testing::Test {
protected:
    // The monitor's callback copies the identities each time it is called, so a test can assign
    // them after the fixture is built and still have them seen.
    LauncherCoordinatorTest()
        : ranking(QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock),
          monitor(windows, [this] { return std::make_shared<const std::vector<ApplicationIdentity>>(identities); }), launcher(windows, monitor, scheduler, clock),
          coordinator(ranking, launcher, features)
    {
    }

    // The path becomes the ID while the bundle ID is a separate string, which lets a test tell
    // which of the two the ranking files a visit under.
    AppEntry application(const QString& path, const QString& bundleID) const
    {
        AppEntry entry;
        entry.kind = AppEntry::Kind::application;
        entry.id = path;
        entry.url = QUrl::fromLocalFile(path);
        entry.bundleID = bundleID;
        entry.name = bundleID;
        return entry;
    }
    AppEntry entryOf(AppEntry::Kind kind, const QString& id) const
    {
        AppEntry entry;
        entry.kind = kind;
        entry.id = id;
        entry.name = id;
        return entry;
    }

    // Members are built in this order and destroyed in reverse. The scheduler needs the clock, the
    // ranking needs the home and clock, and the coordinator comes last because it refers to the
    // ranking, launcher and features.
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    LauncherRankingStore ranking;
    MemoryApplicationWindows windows;
    std::vector<ApplicationIdentity> identities;
    RunningAppsMonitor monitor;
    AppLauncher launcher;
    RecordingFeatures features;
    LauncherCoordinator coordinator;
};

TEST_F(LauncherCoordinatorTest, ApplicationsStartFromTheirOwnDesktopFileAndShareOneRecord)
{
    // The first entry runs touch on this path, so the file appearing proves that the program
    // really ran.
    const QString marker = home.path() + "/started";
    const QString first = home.writeFile("a/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=touch "
                                                                 + marker.toUtf8() + "\n");
    // Same bundle ID from another folder, but with a program that creates no marker. Only the
    // first entry's own Exec line can therefore make the marker appear.
    const QString second = home.writeFile("b/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=false\n");

    coordinator.activate(application(first, "editor"), QString("edi"), {});
    coordinator.activate(application(second, "editor"), std::nullopt, {});

    // Both visits are filed under the bundle ID, not under either path. The second activation had
    // no query, so "edi" stays the only search term.
    ASSERT_TRUE(ranking.hasRecord("editor"));
    EXPECT_FALSE(ranking.hasRecord(first));
    EXPECT_EQ(ranking.visits().at("editor").searchTerms, QStringList{"edi"});
    // The program runs as its own process, so its effect has to be waited for.
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(10)));
    EXPECT_EQ(features.log, (std::vector<QString>{"hide", "hide"}));

    // The palette is hidden before the launch is tried, so a program that can't be found is
    // reported after "hide".
    const QString missing = home.writeFile("c/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=no-such-program-x\n");
    features.log.clear();
    coordinator.activate(application(missing, "gone"), std::nullopt, {});
    EXPECT_EQ(features.log, (std::vector<QString>{"hide", "failure " + appLaunchErrorMessage(AppLaunchError::programMissing)}));
}

TEST_F(LauncherCoordinatorTest, DispatchByKindAndVisits)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An empty terms field means the search terms are not checked, which suits the cases that
    // leave no record. An empty list instead demands a record without terms.
    struct Case {
        AppEntry entry;
        std::optional<QString> query;
        std::vector<QString> log;
        bool recorded;
        std::optional<QStringList> terms;
    };
    // This command carries its target in the URL, and the coordinator opens that URL instead of
    // passing a command to the runner.
    AppEntry browser = entryOf(AppEntry::Kind::command, "command:open-in-browser");
    browser.url = QUrl("https://example.org/");
    const std::vector<Case> cases{
        {browser, QString("example.org"), {"hide", "open https://example.org/"}, false, {}},
        {entryOf(AppEntry::Kind::command, "command:run-shell-command"), QString("ls"), {"command command:run-shell-command"}, false, {}},
        {entryOf(AppEntry::Kind::command, "command:no-such"), std::nullopt, {}, true, QStringList{}},
        {entryOf(AppEntry::Kind::quickAction, "command:translate"), std::nullopt, {"command command:translate"}, true, QStringList{}},
        // A query that only names the kind is not a search term.
        {entryOf(AppEntry::Kind::quicklink, "quicklink:" + uuid), QString("Quicklinks"), {"quicklink " + uuid + " 0"}, true, QStringList{}},
        {entryOf(AppEntry::Kind::quicklink, "quicklink:not-a-uuid"), QString("docs"), {}, true, QStringList{"docs"}},
        {entryOf(AppEntry::Kind::customCommand, "custom-command:" + uuid), std::nullopt, {"custom " + uuid}, true, QStringList{}},
        {entryOf(AppEntry::Kind::snippet, "snippet:/notes/sig.md"), std::nullopt, {"hide", "snippet /notes/sig.md"}, true, QStringList{}},
        // Features this process does not have say so.
        {entryOf(AppEntry::Kind::windowRoom, "window-room:" + uuid), std::nullopt,
         {"failure window-room:" + uuid + " isn't available yet"}, true, QStringList{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.id.toStdString());
        features.log.clear();
        // Starts each case without a record, so that a visit found afterwards was made by this
        // activation.
        ranking.forget(c.entry.id);
        coordinator.activate(c.entry, c.query, {});
        EXPECT_EQ(features.log, c.log);
        EXPECT_EQ(ranking.hasRecord(c.entry.id), c.recorded);
        // A failed EXPECT doesn't end the test, so the record is looked for again before at(),
        // which would throw on a missing key.
        if (c.terms && ranking.hasRecord(c.entry.id)) {
            EXPECT_EQ(ranking.visits().at(c.entry.id).searchTerms, *c.terms);
        }
    }

    // With a paste target known, the same snippet path has to pass it on. The "snippet:" prefix is
    // gone by then: "snippet:x" arrives as "x".
    features.target = LauncherPasteTarget{LauncherPasteTarget::Kind::external, 0, 42, "mail"};
    features.log.clear();
    coordinator.activate(entryOf(AppEntry::Kind::snippet, "snippet:x"), std::nullopt, {});
    EXPECT_EQ(features.log, (std::vector<QString>{"hide", "snippet x with target"}));
}

TEST_F(LauncherCoordinatorTest, QuitGivesFocusBackOnlyToAnotherApplication)
{
    const QString path = home.writeFile("apps/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    // The entry's ID is the canonical path, while previousApp below gets the path as written. The
    // two must count as one application even where the temporary folder is reached through a
    // symbolic link.
    const AppEntry viewer = application(QFileInfo(path).canonicalFilePath(), "viewer");
    identities = {{viewer.id, "viewer", {}, "viewer", {}}};

    // Not running: the palette stays.
    coordinator.quitApplication(viewer, false);
    EXPECT_TRUE(features.log.empty());

    // A window that carries the identity's "viewer" string makes the application count as running.
    // Its handle, 7, is what must turn up among the closed windows.
    windows.windows = {{7, 0, "viewer", "Viewer", false}};
    // The application being quit is also the one used before the palette, so there is nothing to
    // give focus back to and the log shows a plain "hide".
    features.previousApp = path;
    coordinator.quitApplication(viewer, false);
    EXPECT_EQ(features.log, (std::vector<QString>{"hide"}));
    EXPECT_EQ(windows.closed, (std::vector<quintptr>{7}));

    features.log.clear();
    // Now another application was in use before, so hiding the palette returns the focus to it.
    features.previousApp = home.path() + "/apps/other.desktop";
    coordinator.quitApplication(viewer, true);
    EXPECT_EQ(features.log, (std::vector<QString>{"hide, focus back"}));

    features.log.clear();
    // Only applications can be quit; for a command not even the palette is hidden.
    coordinator.quitApplication(entryOf(AppEntry::Kind::command, "command:about"), false);
    EXPECT_TRUE(features.log.empty());
}

TEST_F(LauncherCoordinatorTest, RevealingSomethingWithoutAFileSaysSo)
{
    AppEntry command = entryOf(AppEntry::Kind::command, "command:about");
    // This URL doesn't name a local file, so there is nothing to show and the failure follows the
    // "hide".
    command.url = QUrl("kestrova://command/about");
    coordinator.reveal(command);
    EXPECT_EQ(features.log, (std::vector<QString>{"hide", "failure " + LauncherCoordinator::revealFailureMessage()}));
}

// Without a file manager on the session bus (openbox, sway) "Show in File Manager" opens the
// entry's folder through xdg-open; where nothing is set to open folders either, it says how to
// set one, never only that it failed.
TEST_F(LauncherCoordinatorTest, RevealingWithoutAFileManagerOnTheBusOpensTheFolderOrSaysHowToSetOne)
{
    const QString entry = home.writeFile("apps/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
    // The status is what the fake opener is set up with: 0 expects no more than the hide, 3 also
    // expects the sentence about setting a file manager.
    const struct {
        int status;
        std::vector<QString> log;
    } cases[] = {
        {0, {"hide"}},
        {3, {"hide", "failure " + noFileManagerSentence()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        testing::FakeXdgOpen opener(c.status);
        features.log.clear();
        coordinator.reveal(application(entry, "editor"));
        // For status 0 the log may have its one line before the opener has run, so both conditions
        // are needed. ASSERT stops here because the comparisons below would mean little after a
        // timeout.
        ASSERT_TRUE(testing::waitUntil([&] { return !opener.opened().isEmpty() && features.log.size() == c.log.size(); }, std::chrono::seconds(60)))
            << features.log.size();
        // xdg-open is done once the failure is told; where it succeeded nothing more comes.
        EXPECT_EQ(features.log, c.log);
        // The folder that holds the entry is opened, not the desktop file itself.
        EXPECT_EQ(opener.opened(), QStringList {QFileInfo(entry).absolutePath()});
    }
}

TEST_F(LauncherCoordinatorTest, InlineArgumentsSkipEmptyValues)
{
    // The entry's ID holds the UUID in upper case while the typed values are keyed in lower case,
    // so the lookup only succeeds if the coordinator normalises the ID first.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString key = "custom-command:" + uuid.toLower();
    features.typed = {{LauncherCoordinator::argumentKey(key, "$1"), "one"},
                      {LauncherCoordinator::argumentKey(key, "$2"), ""},
                      {LauncherCoordinator::argumentKey(key, "$3"), "three"}};
    // The empty "$2" is left out and "$3" keeps its own name instead of moving up to "$2".
    EXPECT_EQ(coordinator.inlineArguments(entryOf(AppEntry::Kind::customCommand, "custom-command:" + uuid)),
              (LauncherArguments{{"$1", "one"}, {"$3", "three"}}));
    EXPECT_EQ(coordinator.inlineArguments(entryOf(AppEntry::Kind::quicklink, "quicklink:" + uuid.toLower())),
              (LauncherArguments{{"q", "x"}}));
    // Without a quicklink runner nobody can name the arguments, so the result is empty. The same
    // holds for a system action, which takes none.
    features.hasQuicklinks = false;
    EXPECT_TRUE(coordinator.inlineArguments(entryOf(AppEntry::Kind::quicklink, "quicklink:" + uuid.toLower())).empty());
    EXPECT_TRUE(coordinator.inlineArguments(entryOf(AppEntry::Kind::systemAction, "system-action:lock-screen")).empty());
}

} // namespace
} // namespace kv
