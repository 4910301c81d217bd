/*
 * Runs a real QuicklinkCoordinator over a store in a temporary folder and checks what it asks of
 * its surroundings. The recorder hands the coordinator its effects as lambdas that log requests
 * and answer at once from fields a test sets beforehand, so a test stores quicklinks, sets those
 * fields, calls the coordinator and reads the logs. Settings are lambdas over fixture fields too,
 * which lets a test flip one between two calls. File imports and exports end off the main thread,
 * so those tests wait on the event loop until a notice or message is logged. Where two processes
 * share a library, a second store over the same folder plays the other one.
 */
#include "quicklinks/quicklink_coordinator.h"

#include "palette/core/palette_state.h"
#include "quicklinks/quicklink_archive.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <sys/stat.h>
#include <thread>
#include <mutex>

namespace kv {
namespace {

// Records every effect the coordinator asks for and answers as the test sets it up.
struct Recorder {
    // One request to open something. The link is the text after its placeholders were filled, and
    // a bundleID without a value stands for the default application.
    struct Launch {
        QString link;
        std::optional<QString> bundleID;
        bool newWindow = false;
    };
    // The effects log show and hide requests without changing this flag or the fixture's
    // PaletteState. A test that needs the coordinator to see an open palette sets this flag and
    // the palette's mode itself.
    bool paletteVisible = false;
    std::vector<PaletteMode> shown;
    std::vector<bool> hidden;
    std::optional<InjectionTarget> target;
    // Text that comes with the captured context. It is separate from copiedSelection, which is the
    // answer to an explicit copy from the target window, so a test can let one source supply text
    // while the other has none.
    QString selection;
    std::optional<QString> copiedSelection;
    int selectionCopies = 0;
    bool trusted = true;
    std::vector<QUrl> deepLinks;
    std::vector<Launch> launches;
    // Stays set until a test replaces it, so later launches it applies to fail as well.
    std::optional<QuicklinkLaunchFailure> launchFailure;
    std::vector<QString> copied;
    std::vector<std::pair<QString, kit::DialogTone>> messages;
    std::vector<std::pair<QString, QString>> notices;
    std::vector<QString> confirmations;
    bool confirmAnswer = true;
    // The answer to a failure dialog that offers a way on. For a missing application, true means
    // opening with the default one.
    bool failureAnswer = false;
    std::vector<QString> failures;
    std::optional<QString> openFile;
    std::optional<QString> saveFile;
    std::vector<QString> suggestedNames;
    std::vector<QuicklinkCoordinator::SettingsAction> sent;
    // False makes sendToMainApp decline, and the coordinator then does the work itself. True plays
    // the settings process, whose deletions are passed to the main application.
    bool settingsProcess = false;

    // The lambdas capture this recorder by pointer, so it has to stay at the same address and
    // outlive the coordinator that receives them.
    QuicklinkCoordinator::Effects effects()
    {
        QuicklinkCoordinator::Effects e;
        e.isPaletteVisible = [this] { return paletteVisible; };
        e.showPalette = [this](PaletteMode mode) { shown.push_back(mode); };
        e.hidePalette = [this](bool focus) { hidden.push_back(focus); };
        // The current and the previous target give the same answer, so a test need not care which
        // of the two the coordinator asks for.
        e.currentTarget = [this] { return target; };
        e.previousTarget = [this] { return target; };
        // The context is fixed apart from the selection and the clips passed in: same instant,
        // UTC, en_US and a constant UUID, so expanded links do not depend on the machine. done
        // runs before this call returns.
        e.captureContext = [this](const std::optional<InjectionTarget>&, const std::vector<QString>& clips,
                                  std::function<void(SnippetTemplateEngine::ExpansionContext)> done) {
            SnippetTemplateEngine::ExpansionContext context;
            context.clipboardHistory = clips;
            context.selection = selection;
            context.now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
            context.timeZone = QTimeZone::utc();
            context.localeName = QStringLiteral("en_US");
            context.makeUUID = [] { return QStringLiteral("UUID"); };
            done(std::move(context));
        };
        e.copySelection = [this](const InjectionTarget&, std::function<void(std::optional<QString>)> done) {
            // Counted before the answer, so a copy that yields nothing still shows up as an
            // attempt.
            ++selectionCopies;
            done(copiedSelection);
        };
        e.isAccessibilityTrusted = [this] { return trusted; };
        e.handlesDeepLink = [](const QUrl& url) {
            return url.scheme().toLower() == QLatin1StringView("kestrova") && url.host().toLower() != QLatin1StringView("extensions");
        };
        e.openDeepLink = [this](const QUrl& url) { deepLinks.push_back(url); };
        e.launch = [this](const QString& link, const std::optional<QString>& bundle, bool newWindow, QuicklinkLauncher::Done done) {
            // Logged before success or failure is decided, so a refused launch counts too. One
            // refused launch followed by a retry with the default application adds two entries.
            launches.push_back({link, bundle, newWindow});
            // Only an application can be missing.
            if (launchFailure && (bundle || launchFailure->kind != QuicklinkLaunchFailure::Kind::missingApplication))
                done(std::unexpected(*launchFailure));
            else
                done({});
        };
        e.copyText = [this](const QString& text) {
            copied.push_back(text);
            return true;
        };
        e.reveal = [](const QString&) {};
        // An action is logged when it is accepted; with settingsProcess off, sent stays empty.
        e.sendToMainApp = [this](const QuicklinkCoordinator::SettingsAction& action) {
            if (!settingsProcess)
                return false;
            sent.push_back(action);
            return true;
        };
        e.confirm = [this](const QString& title, const QString&, const QString&, const QString&, kit::DialogTone,
                           kit::DialogAction::Role, std::function<void(bool)> answer) {
            // The title alone is kept, and the answer arrives before confirm returns, so a test
            // can check the outcome right after its call.
            confirmations.push_back(title);
            answer(confirmAnswer);
        };
        e.showMessage = [this](const QString& text, kit::DialogTone tone) { messages.emplace_back(text, tone); };
        e.showNotice = [this](const QString& title, const QString& message, const QString&, kit::DialogTone, std::function<void()> done) {
            notices.emplace_back(title, message);
            done();
        };
        e.reportFailure = [this](const QString&, const QString& message, const QString&, const QString&, std::function<void(bool)> answer) {
            failures.push_back(message);
            answer(failureAnswer);
        };
        // No application has a display name here, so the texts compared in tests carry the bundle
        // id, as in “gone-app isn’t installed any more.”
        e.applicationName = [](const QString&) { return std::optional<QString>(); };
        e.chooseOpenFile = [this](std::function<void(std::optional<QString>)> done) { done(openFile); };
        e.chooseSaveFile = [this](const QString& name, std::function<void(std::optional<QString>)> done) {
            // The suggested name is logged whether or not a path is chosen.
            suggestedNames.push_back(name);
            done(saveFile);
        };
        return e;
    }
};

// Members are destroyed in reverse order of declaration, and this class relies on it: the
// coordinator goes first, while the store, palette and recorder it works with still exist, and the
// folder goes last, after the store over it.
class QuicklinkCoordinatorTest : public ::testing::Test {
protected:
    QuicklinkCoordinatorTest()
    {
        // The store reads its folder before the coordinator gets it, as the second stores in the
        // tests below do before their first lookup.
        store.reload();
        // The settings are matched by position and all five return bool, so swapping two of them
        // would still compile and would quietly test the wrong setting.
        coordinator = std::make_unique<QuicklinkCoordinator>(
            store, palette,
            QuicklinkCoordinator::Settings{[this] { return enabled; }, [this] { return showInLauncher; }, [this] { return newWindow; },
                                           [this] { return passesSelection; }, [this] { return confirmsDelete; }},
            QuicklinkCoordinator::Catalogue{[this](const std::vector<Quicklink>& list) { listed = list; },
                                            [this](bool hidden, bool unlisted) { commands = {hidden, unlisted}; },
                                            [this](const std::set<QUuid>& ids, const std::set<QString>& entries) {
                                                // Traces add up over several deletions, while listed
                                                // and commands above are overwritten and show the
                                                // latest call.
                                                tracesIDs.insert(ids.begin(), ids.end());
                                                traces.insert(entries.begin(), entries.end());
                                            }},
            recorder.effects(), [] { return std::vector<QString>{QStringLiteral("clip")}; });
    }

    // Writes straight to the store, past the coordinator, so setting up a test leaves the
    // recorder's logs empty. The returned copy carries the id that later calls need.
    Quicklink add(const QString& name, const QString& link, std::optional<QString> bundle = std::nullopt)
    {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = name;
        q.link = link;
        q.openWithBundleID = bundle;
        q.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(store.persist(q));
        return q;
    }

    // The file is read off the main thread; its notice comes once the library took what it held.
    void importAndWait()
    {
        // Waiting for growth rather than for a non-empty list lets a test import several times
        // without clearing earlier notices.
        const std::size_t before = recorder.notices.size();
        coordinator->importFromFile();
        EXPECT_TRUE(testing::waitUntil([&] { return recorder.notices.size() > before; }));
    }

    QTemporaryDir folder;
    // “/home/ada” is the home that “~” in a link stands for, so texts that name a folder are the
    // same on every machine. The store's clock is a constant as well.
    QuicklinkStore store{{folder.path(), QStringLiteral("/home/ada"), [] { return QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC); }}};
    // Clock, scheduler and palette each take the one declared before, so their order cannot
    // change.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    Recorder recorder;
    // Read by the settings lambdas whenever the coordinator asks, so a change counts from the next
    // call on. The values here are the starting point of each test, as a new fixture is built for
    // each.
    bool enabled = true, showInLauncher = true, newWindow = false, passesSelection = false, confirmsDelete = true;
    std::vector<Quicklink> listed;
    std::pair<bool, bool> commands;
    std::set<QUuid> tracesIDs;
    std::set<QString> traces;
    // Built in the constructor body, since its arguments capture the members above, and declared
    // last so that it is destroyed before them.
    std::unique_ptr<QuicklinkCoordinator> coordinator;
};

TEST_F(QuicklinkCoordinatorTest, EncodesArgumentsForAddressesButNotForPaths)
{
    const auto web = add(QStringLiteral("Search"), QStringLiteral("https://example.com/?q={argument}"));
    const auto file = add(QStringLiteral("Notes"), QStringLiteral("~/Notes/{argument}.md"));
    newWindow = true;
    // A placeholder without a name of its own takes its value under the key “Argument”.
    coordinator->openQuicklink(web.id, false, {{QStringLiteral("Argument"), QStringLiteral("a b&c")}});
    coordinator->openQuicklink(file.id, false, {{QStringLiteral("Argument"), QStringLiteral("a b&c")}});
    ASSERT_EQ(recorder.launches.size(), 2u);
    // Left as it is, the “&” would start a second query parameter and cut the value to “a b”. In
    // the path below the same characters are an ordinary file name, where escapes would name
    // another file.
    EXPECT_EQ(recorder.launches[0].link, QStringLiteral("https://example.com/?q=a%20b%26c"));
    EXPECT_TRUE(recorder.launches[0].newWindow);
    EXPECT_EQ(recorder.launches[1].link, QStringLiteral("~/Notes/a b&c.md"));
}

// What is filled into a file link stays in the folder the link names before it: ".." that climbs
// out, or a NUL that would cut the path short, opens nothing and says why; a sub-folder, or an
// absolute path (which only lands below the folder), opens as typed.
TEST_F(QuicklinkCoordinatorTest, TextFilledIntoAFileLinkStaysInItsFolder)
{
    const auto notes = add(QStringLiteral("Notes"), QStringLiteral("~/Notes/{argument}.md"));
    const auto share = add(QStringLiteral("Share"), QStringLiteral("file:///srv/share/{argument}"));
    const auto picked = add(QStringLiteral("Picked"), QStringLiteral("/srv/{selection}"));
    // This link has a “..” of its own behind the placeholder. That one belongs to the quicklink
    // and stays allowed; it is the filled-in text that must not climb.
    const auto own = add(QStringLiteral("Own"), QStringLiteral("~/a/{argument}/../b.md"));
    const QString arg = QStringLiteral("Argument");
    struct Case {
        Quicklink quicklink;
        QString value;
        std::optional<QString> opened; // none: refused
    };
    const std::vector<Case> cases{
        {notes, QStringLiteral("../../.ssh/id_rsa"), std::nullopt},
        {notes, QStringLiteral("work/../../../etc/passwd"), std::nullopt},
        {notes, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), std::nullopt},
        {share, QStringLiteral(".."), std::nullopt},
        {notes, QStringLiteral("work/todo"), QStringLiteral("~/Notes/work/todo.md")},
        {notes, QStringLiteral("/etc/passwd"), QStringLiteral("~/Notes//etc/passwd.md")},
        {notes, QStringLiteral("a..b"), QStringLiteral("~/Notes/a..b.md")},
        {share, QStringLiteral("x y"), QStringLiteral("file:///srv/share/x%20y")},
        {own, QStringLiteral("x"), QStringLiteral("~/a/x/../b.md")},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all cases, so the logs are emptied to make the counts below
        // belong to this case.
        recorder.launches.clear();
        recorder.notices.clear();
        coordinator->openQuicklink(c.quicklink.id, false, {{arg, c.value}});
        if (c.opened) {
            // A fatal check, because the next line reads the first entry and the vector could be
            // empty. The value is printed to tell which case failed.
            ASSERT_EQ(recorder.launches.size(), 1u) << c.value.toStdString();
            EXPECT_EQ(recorder.launches[0].link, *c.opened);
            EXPECT_TRUE(recorder.notices.empty());
        } else {
            EXPECT_TRUE(recorder.launches.empty()) << c.value.toStdString();
            ASSERT_EQ(recorder.notices.size(), 1u) << c.value.toStdString();
            EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Couldn’t Open ") + c.quicklink.name);
        }
    }
    recorder.notices.clear();
    coordinator->openQuicklink(notes.id, false, {{arg, QStringLiteral("../x")}});
    ASSERT_EQ(recorder.notices.size(), 1u);
    // The text names the folder with “~” written out, as /home/ada/Notes.
    EXPECT_EQ(recorder.notices[0].second,
              QStringLiteral("The text filled into this quicklink leads outside “/home/ada/Notes”, so nothing was opened."));

    // The selected text is held to the same folder.
    recorder.launches.clear();
    recorder.notices.clear();
    // This text arrives with the captured context. No target is set, so no copy from a window is
    // involved.
    recorder.selection = QStringLiteral("../etc/shadow");
    coordinator->openQuicklink(picked.id, false, {});
    EXPECT_TRUE(recorder.launches.empty());
    EXPECT_EQ(recorder.notices.size(), 1u);
}

TEST_F(QuicklinkCoordinatorTest, MissingArgumentsAskOnTheQuicklinksScreenAndKeepTheDefaultChoice)
{
    const auto q = add(QStringLiteral("Search"), QStringLiteral("https://example.com/?q={argument}"), QStringLiteral("firefox"));
    // The second argument asks for the default application instead of firefox. The argument has no
    // value yet, so the quicklinks screen is shown and that choice is kept with the coordinator
    // for the call that follows.
    coordinator->openQuicklink(q.id, true, {});
    EXPECT_TRUE(recorder.launches.empty());
    EXPECT_EQ(recorder.shown, std::vector<PaletteMode>{PaletteMode::quicklinks});
    EXPECT_EQ(palette.pendingArgumentEntryID(), q.entryID());
    EXPECT_EQ(coordinator->pendingDefaultAppOverride(), q.id);

    // Called with false this time, as when the form is submitted. The kept choice still applies,
    // so the launch carries no bundle id, and it is used up afterwards.
    coordinator->openQuicklink(q.id, false, {{QStringLiteral("Argument"), QStringLiteral("x")}});
    ASSERT_EQ(recorder.launches.size(), 1u);
    EXPECT_EQ(recorder.launches[0].bundleID, std::nullopt) << "the default-application choice carried over";
    EXPECT_EQ(coordinator->pendingDefaultAppOverride(), std::nullopt);
}

TEST_F(QuicklinkCoordinatorTest, SelectedTextIsCopiedFromTheTargetOrReportedMissing)
{
    const auto q = add(QStringLiteral("Define"), QStringLiteral("https://example.com/{selection}"));
    // recorder.selection is empty, so the context brings no text and the coordinator has to copy
    // from this target.
    recorder.target = InjectionTarget::external(DesktopWindow{});
    recorder.copiedSelection = QStringLiteral("word one");
    coordinator->openQuicklink(q.id, false, {});
    EXPECT_EQ(recorder.selectionCopies, 1);
    ASSERT_EQ(recorder.launches.size(), 1u);
    EXPECT_EQ(recorder.launches[0].link, QStringLiteral("https://example.com/word%20one"));

    recorder.copiedSelection.reset();
    coordinator->openQuicklink(q.id, false, {});
    // One copy for each of the two opens. When the copy yields nothing the coordinator reports it
    // and stops, rather than filling in an empty text or trying again.
    EXPECT_EQ(recorder.selectionCopies, 2) << "a second pass never copies again";
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].first, QStringLiteral("Couldn’t get the selected text"));

    // With neither a target nor the permission, no copy is attempted: the count stays at 2 and the
    // message points to the setting instead.
    recorder.target.reset();
    recorder.trusted = false;
    coordinator->openQuicklink(q.id, false, {});
    EXPECT_EQ(recorder.selectionCopies, 2);
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Allow Kestrova to use Accessibility in Settings"));
}

TEST_F(QuicklinkCoordinatorTest, OwnLinksGoToTheRouterAndFailuresAreShown)
{
    const auto own = add(QStringLiteral("Own"), QStringLiteral("kestrova://commands/clipboard"));
    const auto extension = add(QStringLiteral("Ext"), QStringLiteral("kestrova://extensions/x"));
    coordinator->openQuicklink(own.id, false, {});
    coordinator->openQuicklink(extension.id, false, {});
    EXPECT_EQ(recorder.deepLinks, std::vector<QUrl>{QUrl(QStringLiteral("kestrova://commands/clipboard"))});
    // The single launch is the extension link; the other link was taken by the router and never
    // reached launch.
    ASSERT_EQ(recorder.launches.size(), 1u);

    const auto app = add(QStringLiteral("App"), QStringLiteral("https://example.com"), QStringLiteral("gone-app"));
    // The recorder applies this failure when a bundle id is given. The launch with gone-app fails,
    // the dialog answers true, and the retry without an application succeeds: 1 earlier launch
    // plus 2 makes 3.
    recorder.launchFailure = QuicklinkLaunchFailure{QuicklinkLaunchFailure::Kind::missingApplication, QStringLiteral("gone-app"), {}};
    recorder.failureAnswer = true;
    coordinator->openQuicklink(app.id, false, {});
    EXPECT_EQ(recorder.failures, std::vector<QString>{QStringLiteral("gone-app isn’t installed any more.")});
    ASSERT_EQ(recorder.launches.size(), 3u);
    EXPECT_EQ(recorder.launches[2].bundleID, std::nullopt) << "“Open with Default” opens without the application";

    // A missing file fails with or without an application. The first link still goes to the router
    // and is not affected, so the last notice is about “Ext”.
    recorder.launchFailure = QuicklinkLaunchFailure{QuicklinkLaunchFailure::Kind::missingFile, QStringLiteral("/x"), {}};
    coordinator->openQuicklink(own.id, false, {});
    coordinator->openQuicklink(extension.id, false, {});
    ASSERT_FALSE(recorder.notices.empty());
    EXPECT_EQ(recorder.notices.back(), std::make_pair(QStringLiteral("Couldn’t Open Ext"), QStringLiteral("Nothing exists at /x any more.")));
}

TEST_F(QuicklinkCoordinatorTest, AShortcutOpensWithTheSelectionOrClosesItsOwnPrompt)
{
    const auto search = add(QStringLiteral("Search"), QStringLiteral("https://example.com/?q={argument}"));
    const auto pick = add(QStringLiteral("Pick"), QStringLiteral("https://example.com/{argument options=\"a, b\"}"));

    // Pressed again while its own row is selected on the quicklinks screen: the palette goes.
    recorder.paletteVisible = true;
    // The palette is put on the screen directly, because the showPalette effect merely logs the
    // request.
    palette.reset(PaletteMode::quicklinks);
    // The selection is an index into the rows in the order search returns them, so the row is
    // looked up rather than assumed from the order of adding.
    const auto rows = store.search(QString());
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Quicklink& q) { return q.id == search.id; });
    palette.setSelection(row - rows.begin());
    coordinator->openFromHotKey(search.id);
    EXPECT_EQ(recorder.hidden, std::vector<bool>{true});
    EXPECT_TRUE(recorder.launches.empty());
    // Another row selected: it opens (here it asks for its argument).
    palette.setSelection(rows.size() - 1 - (row - rows.begin()));
    // With two rows, size - 1 - row turns 0 into 1 and 1 into 0, so the other quicklink is
    // selected now. The palette is still visible, which shows that visibility alone does not make
    // the shortcut close it.
    coordinator->openFromHotKey(search.id);
    EXPECT_EQ(palette.pendingArgumentEntryID(), search.entryID());
    recorder.paletteVisible = false;

    // The selected text fills a free-text first argument, trimmed; never a list of choices.
    passesSelection = true;
    recorder.target = InjectionTarget::external(DesktopWindow{});
    recorder.copiedSelection = QStringLiteral("  two words\n");
    coordinator->openFromHotKey(search.id);
    ASSERT_EQ(recorder.launches.size(), 1u);
    // The blanks and the line break around the copied text are gone, while the space inside is
    // kept and encoded as %20.
    EXPECT_EQ(recorder.launches[0].link, QStringLiteral("https://example.com/?q=two%20words"));
    EXPECT_EQ(recorder.selectionCopies, 1);
    // “b” is one of the two options, so a coordinator that matched the selection against the
    // choices would open here.
    recorder.selection = QStringLiteral("b");
    coordinator->openFromHotKey(pick.id);
    EXPECT_EQ(recorder.launches.size(), 1u) << "the choice is asked for, not taken from the selection";
    EXPECT_EQ(palette.pendingArgumentEntryID(), pick.entryID());
}

TEST_F(QuicklinkCoordinatorTest, RunPutsTheTextIntoTheReceivingArgument)
{
    const auto q = add(QStringLiteral("Two"), QStringLiteral("https://e.com/{argument name=\"A\" default=\"a\"}/{argument name=\"B\"}"));
    coordinator->run(q.id, QStringLiteral("x"));
    ASSERT_EQ(recorder.launches.size(), 1u);
    EXPECT_EQ(recorder.launches[0].link, QStringLiteral("https://e.com/a/x"));
}

TEST_F(QuicklinkCoordinatorTest, DisabledQuicklinksOpenAndCopyNothing)
{
    const auto q = add(QStringLiteral("Docs"), QStringLiteral("https://docs.rs/{argument}"));
    // The link is copied as it is stored, with its placeholder unfilled, and no argument is asked
    // for.
    coordinator->copyLink(q.id);
    EXPECT_EQ(recorder.copied, std::vector<QString>{QStringLiteral("https://docs.rs/{argument}")});
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Link copied"));
    // applySettings is not called: opening and copying look at the setting themselves, so a
    // command that is still listed somewhere does nothing.
    enabled = false;
    coordinator->openQuicklink(q.id, false, {{QStringLiteral("Argument"), QStringLiteral("x")}});
    coordinator->copyLink(q.id);
    EXPECT_TRUE(recorder.launches.empty());
    EXPECT_EQ(recorder.copied.size(), 1u);
}

TEST_F(QuicklinkCoordinatorTest, ApplySettingsListsAndHidesTheCommands)
{
    add(QStringLiteral("Docs"), QStringLiteral("https://docs.rs"));
    showInLauncher = false;
    coordinator->applySettings();
    EXPECT_TRUE(listed.empty());
    // The pair is hidden, unlisted. With the launcher setting off the commands are kept but not
    // listed, and the list of quicklinks is published empty.
    EXPECT_EQ(commands, std::make_pair(false, true));
    showInLauncher = true;
    coordinator->applySettings();
    EXPECT_EQ(listed.size(), 1u);
    enabled = false;
    coordinator->applySettings();
    // Switching the feature off hides the commands altogether. They are then not marked unlisted,
    // since showInLauncher is on again.
    EXPECT_EQ(commands, std::make_pair(true, false));
}

TEST_F(QuicklinkCoordinatorTest, EditorCreatesSavesAndReportsErrors)
{
    coordinator->openEditor(std::nullopt);
    // Puts the palette on the form that openEditor asked for, as the effect does not do so.
    palette.reset(PaletteMode::quicklinkEditor);
    auto session = coordinator->editor().value();
    ASSERT_TRUE(session);
    session->setName(QStringLiteral("Probe"));
    session->setLink(QStringLiteral("word"));
    coordinator->saveEditor();
    // Texts are compared to the letter, the kind of apostrophe included: this sentence has a
    // straight one, while others in these tests have a curly one. A refused save leaves the
    // session in place with its error.
    EXPECT_EQ(session->errorMessage(), QStringLiteral("This doesn't look like a URL, file path, or deeplink."));
    // An address with a port-less IP host and an open placeholder is accepted. Saving then ends
    // the session, so the editor's value becomes null.
    session->setLink(QStringLiteral("http://127.0.0.1/q?x={argument}"));
    coordinator->saveEditor();
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    EXPECT_EQ(recorder.messages.back(), std::make_pair(QStringLiteral("Quicklink created"), kit::DialogTone::success));
    ASSERT_EQ(store.list().size(), 1u);

    // An edit of a quicklink deleted meanwhile keeps the editor open with the sentence.
    coordinator->openEditor(store.list().front());
    palette.reset(PaletteMode::quicklinkEditor);
    // Removed behind the open form, directly in the store. Saving must neither bring the quicklink
    // back nor throw away what was typed.
    ASSERT_TRUE(store.remove(store.list().front().id));
    coordinator->saveEditor();
    EXPECT_EQ(coordinator->editor().value()->errorMessage(),
              QStringLiteral("This quicklink was deleted. Copy your changes before closing."));
}

// While its form shows the palette knows a field is being edited; closing the palette drops the
// session and its edits, and the next show does not open on an empty form.
TEST_F(QuicklinkCoordinatorTest, TheEditorFormHoldsItsSessionOnlyWhileItShows)
{
    palette.setIsVisible(true);
    coordinator->openEditor(std::nullopt);
    palette.switchTo(PaletteMode::quicklinkEditor);
    const auto session = coordinator->editor().value();
    ASSERT_TRUE(session);
    EXPECT_TRUE(palette.isEditingField());
    session->setName(QStringLiteral("Unsaved"));
    palette.setIsVisible(false);
    // The session is gone as soon as the palette hides, with no turn of the event loop in between.
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    EXPECT_FALSE(palette.isEditingField());
    // The mode has to move off the form as well, or the next show would present a form without a
    // session.
    EXPECT_NE(palette.mode(), PaletteMode::quicklinkEditor);
    EXPECT_TRUE(store.list().empty());

    // A newer session is left alone when the older form goes.
    palette.setIsVisible(true);
    coordinator->openEditor(std::nullopt);
    palette.switchTo(PaletteMode::quicklinkEditor);
    const auto first = coordinator->editor().value();
    // Opened again while the first form is still up. Ending the older session must not clear the
    // newer one or the editing flag that now belongs to it.
    coordinator->openEditor(std::nullopt);
    const auto second = coordinator->editor().value();
    EXPECT_NE(first, second);
    EXPECT_EQ(coordinator->editor().value(), second);
    EXPECT_TRUE(palette.isEditingField());
}

// The other process (here a second store over the same file) renamed and pinned a quicklink a
// moment ago, and this one has not heard of it yet: switching it off, pinning it or hiding it from
// the root search here changes that one field and keeps the other process's edit.
TEST_F(QuicklinkCoordinatorTest, AOneFieldChangeKeepsWhatTheOtherProcessJustWrote)
{
    const auto q = add(QStringLiteral("Docs"), QStringLiteral("https://docs.rs"));
    QuicklinkStore other{{folder.path(), QStringLiteral("/home/ada"), [] { return QDateTime::fromSecsSinceEpoch(1'800'000'100, Qt::UTC); }}};
    other.reload();
    // A copy is changed and written through the other store. The fixture's store is deliberately
    // not reloaded, so it still holds the old name and link.
    Quicklink renamed = *other.findQuicklink(q.id);
    renamed.name = QStringLiteral("Rust docs");
    renamed.link = QStringLiteral("https://doc.rust-lang.org");
    ASSERT_TRUE(other.update(renamed));

    // Each of these three calls starts from a stale copy. Writing that whole copy back would
    // restore “Docs” and the old link, so each change has to be applied to the row as it is stored
    // now.
    coordinator->setEnabled(q.id, false);
    coordinator->setShowsInRootSearch(q.id, false);
    coordinator->togglePin(q.id);
    other.reload();
    const auto stored = other.findQuicklink(q.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("Rust docs"));
    EXPECT_EQ(stored->link, QStringLiteral("https://doc.rust-lang.org"));
    EXPECT_FALSE(stored->isEnabled);
    EXPECT_FALSE(stored->showsInRootSearch);
    EXPECT_TRUE(stored->isPinned());
    // The whole record is compared, so the coordinator's store must have picked up the foreign
    // edit along with its own changes.
    EXPECT_EQ(store.findQuicklink(q.id), stored) << "this process shows what is stored";
}

TEST_F(QuicklinkCoordinatorTest, DeletingAsksUnlessTurnedOffAndRemovesTraces)
{
    const auto a = add(QStringLiteral("A"), QStringLiteral("https://a.com"));
    const auto b = add(QStringLiteral("B"), QStringLiteral("https://b.com"));
    confirmsDelete = false;
    // The setting is off and the second argument is false, so the quicklink goes without a
    // question, and its traces are cleaned up in the same call.
    coordinator->remove(a.id, false);
    EXPECT_TRUE(recorder.confirmations.empty());
    EXPECT_FALSE(store.findQuicklink(a.id));
    EXPECT_TRUE(traces.contains(a.entryID()));

    recorder.settingsProcess = true;
    // confirmsDelete is still off, yet this call, with true as its second argument, asks. After
    // the yes, the deletion is sent on instead of being carried out here.
    coordinator->remove(b.id, true);
    EXPECT_EQ(recorder.confirmations, std::vector<QString>{QStringLiteral("Delete “B”?")});
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_TRUE(store.findQuicklink(b.id)) << "the main application deletes it";
}

TEST_F(QuicklinkCoordinatorTest, ImportCountsAddedAndSkippedAndRefusesAFileWithABadElement)
{
    add(QStringLiteral("Docs"), QStringLiteral("https://docs.rs"));
    const QString path = folder.filePath(QStringLiteral("in.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // “Bad” has no link at all, which makes the whole file count as a foreign one. “Word” has a
    // link of the wrong kind, which the second half of the test shows to be a mere skip.
    file.write(R"([{"name":"docs","link":"https://other.rs"},{"name":"New","link":"https://new.com"},{"name":"Bad"},
                   {"name":"Word","link":"word"},{"name":"Same link","link":"https://docs.rs"}])");
    file.close();
    recorder.openFile = path;
    importAndWait();
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Import Failed"));
    EXPECT_EQ(recorder.notices[0].second, QStringLiteral("This file isn't a Kestrova quicklinks export."));
    EXPECT_EQ(store.list().size(), 1u) << "nothing of a refused file is written";
    recorder.notices.clear();

    // Truncated, as the new text is shorter and the end of the old one would otherwise remain
    // behind it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"([{"name":"docs","link":"https://other.rs"},{"name":"New","link":"https://new.com"},
                   {"name":"Word","link":"word"},{"name":"Same link","link":"https://docs.rs"}])");
    file.close();
    importAndWait();
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Quicklinks Imported"));
    EXPECT_EQ(recorder.notices[0].second, QStringLiteral("Imported 1 quicklink. Skipped 3 already in your library."));
    EXPECT_EQ(store.list().size(), 2u);

    // The same file again: “New” is in the library by now, so nothing is left to add. The earlier
    // notice was not cleared, hence index 1 below.
    importAndWait();
    EXPECT_EQ(recorder.notices[1].first, QStringLiteral("Nothing to Import"));

    recorder.saveFile = folder.filePath(QStringLiteral("out.json"));
    // Taken before the export starts, so that the wait below cannot be met by an older message.
    const std::size_t messagesBefore = recorder.messages.size();
    coordinator->exportToFile();
    // Can be checked at once, because the name is offered in the file dialog before any writing
    // begins.
    EXPECT_TRUE(recorder.suggestedNames.front().startsWith(QStringLiteral("Kestrova-Quicklinks-")));
    // The file is written off the main thread; the message comes once it is on disk.
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages.size() > messagesBefore; }));
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Exported 2 Quicklinks"));
    QFile written(*recorder.saveFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("https://new.com"));
}

// A file larger than any quicklinks export is refused with its size limit before it is read (a
// sparse file here), and nothing of it reaches the library.
TEST_F(QuicklinkCoordinatorTest, AnImportRefusesAFileLargerThanAnyExportUnread)
{
    const QString path = folder.filePath(QStringLiteral("huge.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is a usable export in itself, so its size is the reason for the refusal.
    file.write(R"({"version":1,"quicklinks":[{"name":"New","link":"https://new.com"}]})");
    // One byte past the limit, the smallest size that must be refused. Growing the file this way
    // avoids writing all those bytes.
    ASSERT_TRUE(file.resize(QuicklinkArchive::kImportFileLimit + 1));
    file.close();
    recorder.openFile = path;
    importAndWait();
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0],
              std::make_pair(QStringLiteral("Import Failed"),
                             QStringLiteral("This file is larger than %1, more than any quicklinks export, so it wasn't opened.")
                                 .arg(QLocale().formattedDataSize(QuicklinkArchive::kImportFileLimit))));
    EXPECT_TRUE(store.list().empty());
}

// A count and its noun agree: one quicklink is "1 quicklink", in the question and the answers.
TEST_F(QuicklinkCoordinatorTest, CountsInImportAndExportTextsAgreeWithTheirNumber)
{
    Quicklink one;
    one.id = QUuid::createUuid();
    one.name = QStringLiteral("One");
    one.link = QStringLiteral("https://one.example");
    // An import from a link asks first and reports through a message rather than a notice. It
    // needs no wait, since the data is already in memory.
    coordinator->importFromLink({one});
    ASSERT_EQ(recorder.confirmations.size(), 1u);
    EXPECT_EQ(recorder.confirmations.back(), QStringLiteral("Add 1 quicklink from a link?"));
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Imported 1 quicklink."));

    // Copies of the first one, so id, name and link are all replaced; a repeated name or link
    // would be skipped and spoil the count.
    Quicklink two = one, three = one;
    two.id = QUuid::createUuid();
    two.name = QStringLiteral("Two");
    two.link = QStringLiteral("https://two.example");
    three.id = QUuid::createUuid();
    three.name = QStringLiteral("Three");
    three.link = QStringLiteral("https://three.example");
    coordinator->importFromLink({two, three});
    EXPECT_EQ(recorder.confirmations.back(), QStringLiteral("Add 2 quicklinks from a link?"));
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Imported 2 quicklinks."));

    recorder.saveFile = folder.filePath(QStringLiteral("out.json"));
    const std::size_t before = recorder.messages.size();
    coordinator->exportToFile();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages.size() > before; }));
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Exported 3 Quicklinks"));
    // An import gives each quicklink an id of its own.
    for (const Quicklink& stored : std::vector<Quicklink>(store.list()))
        if (stored.name != QStringLiteral("One"))
            coordinator->performDelete(stored.id);
    // The loop above walks a copy of the list, because performDelete changes the one it would
    // otherwise be iterating over. It picks by name, as the ids set earlier are not the stored
    // ones.
    ASSERT_EQ(store.list().size(), 1u);
    coordinator->exportToFile();
    // The message after “before” belongs to the first export, so this waits for one more. It
    // relies on performDelete adding no message, which would end the wait too early.
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages.size() > before + 1; }));
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Exported 1 Quicklink"));
}

// The chosen file is read off the main thread: while every thread of the pool is busy (as
// behind a slow network drive), the import returns, and the file, which comes into being only
// after that, is what it reads once a thread is free.
TEST_F(QuicklinkCoordinatorTest, AnImportReadsItsFileWithoutHoldingTheMainThread)
{
    const QString path = folder.filePath(QStringLiteral("slow.json"));
    recorder.openFile = path;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    int holding = 0;
    // One blocking task for each thread the pool may have, so that none is left to take the
    // import.
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            // The one condition variable serves both directions: a task announces that it holds
            // its thread, then waits to be let go. That is why notify_all is used, as a single
            // wake-up could reach the wrong waiter.
            std::unique_lock lock(mutex);
            ++holding;
            released.notify_all();
            released.wait(lock, [&] { return free; });
        });
    const auto release = [&] {
        {
            // The flag is set under the mutex, so a task that has just found it false cannot miss
            // the notification before it starts waiting.
            const std::lock_guard lock(mutex);
            free = true;
        }
        released.notify_all();
    };
    {
        std::unique_lock lock(mutex);
        // The import must not start until all threads are held, or it could find a free one and
        // look for the file before it exists.
        ASSERT_TRUE(released.wait_for(lock, std::chrono::seconds(60), [&] { return holding == threads; }));
    }
    coordinator->importFromFile();
    QFile file(path);
    // The result is kept and checked after release(), since a fatal assertion here would leave the
    // test with the pool still blocked.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(R"([{"name":"Slow","link":"https://slow.example"}])") > 0;
    file.close();
    release();
    ASSERT_TRUE(written);
    EXPECT_TRUE(testing::waitUntil([&] { return !recorder.notices.empty(); }));
    // The tasks refer to local variables of this test, so they have to be finished before it
    // returns.
    pool->waitForDone();
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Quicklinks Imported")) << "the file was read before the import returned";
}

// A pipe (or a device) chosen as the file is refused at once, saying why: one nobody writes to
// would hold a pool thread for good, and the quit with it.
TEST_F(QuicklinkCoordinatorTest, AnImportOfAPipeIsRefusedWithoutWaitingForAWriter)
{
    const QString path = folder.filePath(QStringLiteral("pipe.json"));
    // mkfifo takes a path in bytes, so the name is converted the way Qt encodes file names for the
    // system.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    recorder.openFile = path;
    coordinator->importFromFile();
    // Waits by hand instead of through importAndWait, because a timeout needs the clean-up below
    // before the test may fail.
    const bool told = testing::waitUntil([&] { return !recorder.notices.empty(); }, std::chrono::seconds(30));
    if (!told) {
        // Lets the reader that waits for a writer go, so that the test ends.
        QFile writer(path);
        // Opening the write end lets a blocked open for reading return, and closing it gives that
        // reader the end of the file.
        if (writer.open(QIODevice::WriteOnly))
            writer.close();
    }
    ASSERT_TRUE(told) << "the import waited for a writer of the pipe";
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Import Failed"));
    EXPECT_EQ(recorder.notices[0].second, QStringLiteral("This is a pipe or a device, not a file, so it wasn't opened."));
}

// A quicklink the other process stored a moment ago is in the library for an import here, even
// before word of it came over the link: neither an import nor the editor adds it a second time.
TEST_F(QuicklinkCoordinatorTest, ImportsAndNewQuicklinksSeeWhatTheOtherProcessJustStored)
{
    QuicklinkStore other{{folder.path(), QStringLiteral("/home/ada"), [] { return QDateTime::fromSecsSinceEpoch(1'800'000'100, Qt::UTC); }}};
    other.reload();
    Quicklink docs;
    docs.id = QUuid::createUuid();
    docs.name = QStringLiteral("Docs");
    docs.link = QStringLiteral("https://docs.rs");
    // Stored through the other store alone; the fixture's store has not been reloaded and does not
    // know of it.
    ASSERT_TRUE(other.persist(docs));

    const QString path = folder.filePath(QStringLiteral("in.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first entry collides by name, in another case and with a different link, and the second
    // by link under a different name, so each rule is tested on its own.
    file.write(R"([{"name":"docs","link":"https://elsewhere.rs"},{"name":"Mirror","link":"https://docs.rs"}])");
    file.close();
    recorder.openFile = path;
    importAndWait();
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].first, QStringLiteral("Nothing to Import"));

    coordinator->importFromLink({docs});
    EXPECT_EQ(recorder.messages.back().first, QStringLiteral("Nothing to Import"));

    // The same holds for a new quicklink saved in the editor.
    Quicklink more;
    more.id = QUuid::createUuid();
    more.name = QStringLiteral("More");
    more.link = QStringLiteral("https://more.rs");
    // Stored after both imports, so nothing they may have refreshed in the fixture's store can
    // include it.
    ASSERT_TRUE(other.persist(more));
    coordinator->openEditor(std::nullopt);
    palette.reset(PaletteMode::quicklinkEditor);
    const auto session = coordinator->editor().value();
    ASSERT_TRUE(session);
    // The name differs from “More” in case alone and the link is new, so the refusal rests on the
    // name.
    session->setName(QStringLiteral("MORE"));
    session->setLink(QStringLiteral("https://another.rs"));
    coordinator->saveEditor();
    EXPECT_EQ(session->errorMessage(), QStringLiteral("A quicklink with this name already exists."));
    other.reload();
    // Two are “Docs” and “More”: the link import and the editor wrote nothing.
    EXPECT_EQ(other.list().size(), 2u);
}

// A library that cannot take the write is a failed import, never "already in your library".
TEST_F(QuicklinkCoordinatorTest, AnImportTheLibraryCannotWriteIsReportedAsFailed)
{
    // Stored before the trigger exists, so the library has one readable entry that must survive
    // the failed imports.
    add(QStringLiteral("Docs"), QStringLiteral("https://docs.rs"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.databasePath().toUtf8().constData(), &db), SQLITE_OK);
    // The trigger is part of the database's schema, so it also holds for the store's own
    // connection after this one is closed. Reading goes on as before, while an insert is aborted,
    // which imitates a library that can be read but takes no new rows.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON quicklinks BEGIN SELECT RAISE(ABORT, 'full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const QString path = folder.filePath(QStringLiteral("in.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version":1,"quicklinks":[{"name":"New","link":"https://new.com"}]})");
    file.close();
    recorder.openFile = path;
    importAndWait();
    ASSERT_EQ(recorder.notices.size(), 1u);
    // The entry is new and its link is valid, so reporting it as skipped would hide the failure.
    // The database's own sentence is expected instead.
    EXPECT_EQ(recorder.notices[0],
              std::make_pair(QStringLiteral("Import Failed"),
                             QStringLiteral("The quicklinks database could not be opened, so changes can't be saved.")));

    Quicklink incoming;
    incoming.id = QUuid::createUuid();
    incoming.name = QStringLiteral("Linked");
    incoming.link = QStringLiteral("https://linked.com");
    // The same failure on the way in from a link, where it appears as a message in the danger tone
    // rather than as a notice.
    coordinator->importFromLink({incoming});
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back(),
              std::make_pair(QStringLiteral("The quicklinks database could not be opened, so changes can't be saved."),
                             kit::DialogTone::danger));
    EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(QuicklinkCoordinatorTest, RestoreReplacesTheLibraryAndCleansTheRemoved)
{
    const auto kept = add(QStringLiteral("Kept"), QStringLiteral("https://k.com"));
    const auto dropped = add(QStringLiteral("Dropped"), QStringLiteral("https://d.com"));
    // Same id as “Kept” under another name, so the backup names one quicklink twice.
    Quicklink twice = kept;
    twice.name = QStringLiteral("Kept again");
    // The first of the two entries with this id wins and the second is dropped, hence a count of 1
    // and a list that holds “Kept” unchanged.
    EXPECT_EQ(coordinator->restoreBackup({kept, twice}), 1);
    EXPECT_EQ(store.list(), std::vector<Quicklink>{kept});
    // Traces go for the quicklink that the backup lacks. The one that stays keeps its own, even
    // though the library was replaced as a whole.
    EXPECT_EQ(tracesIDs, std::set<QUuid>{dropped.id});
}

} // namespace
} // namespace kv
