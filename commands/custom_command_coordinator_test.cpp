/*
 * Runs a real coordinator over a store and index in a temporary home, with a fake host in place of
 * the program, and checks what reaches the host, the store and the disk. Commands are executed by
 * /bin/sh, so they leave their traces as files in that home, as messages and dialogs, or as text
 * in the presenter's log. Runs begin from a queued call, so the tests wait with waitUntil, which
 * gives the event loop its turns, before they check a result. Dialog answers are set in the host
 * beforehand and given at once.
 */
#include "commands/custom_command_coordinator.h"

#include "commands/commands_test_support.h"
#include "core/window_on_its_way.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>

#include <QTranslator>

#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Records what the coordinator asks for and plays the user from scripted values. A test sets the
// switches and answers first, acts, and then reads the recorded calls.
class FakeHost final : public CustomCommandHost {
public:
    bool customCommandsEnabled() const override { return enabled; }
    bool customCommandsShowInLauncher() const override { return listed; }
    bool isPaletteVisible() const override { return paletteVisible; }
    void hidePalette(bool focusBack) override
    {
        paletteVisible = false;
        hiddenWithFocusBack = focusBack;
    }
    void openArguments(const CustomCommand& command, const std::map<QString, QString>& values) override
    {
        argumentsAsked.push_back({command.id, values});
    }
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        // Recorded before it is answered, so a dialog that is refused still counts as one that was
        // asked for.
        dialogs.push_back(request);
        // Stands for another dialog being open: the answer is the cancel index, and the scripted
        // answers are left for later dialogs.
        if (dialogOpen) {
            answer(request.cancelIndex);
            return;
        }
        // Takes the scripted answers in order. With none left the dialog is cancelled, so a test
        // that sets nothing never confirms by accident.
        answer(answers.empty() ? request.cancelIndex : answers.front());
        if (!answers.empty())
            answers.erase(answers.begin());
    }
    void showMessage(const QString& message, kit::DialogTone tone) override { messages.push_back({message, tone}); }
    void openCommandSettings() override { ++settingsOpened; }
    void showOutputWindow(CommandOutputPresenter&) override { ++windowsShown; }
    void forgetCommands(const std::set<QUuid>& ids, const std::set<QString>& keys) override { forgotten.push_back({ids, keys}); }
    // The list needs a visible palette while the editor goes by the screen alone, as the interface
    // describes them.
    bool isShowingListScreen() const override { return paletteVisible && screen == "list"; }
    bool isShowingEditorScreen() const override { return screen == "editor"; }
    void showListScreen(const std::optional<QString>& query) override
    {
        paletteVisible = true;
        screen = "list";
        listQueries.push_back(query);
    }
    void showEditorScreen() override
    {
        paletteVisible = true;
        screen = "editor";
    }
    void leaveEditorScreen() override { screen = "list"; }
    void chooseWorkingFolder(const QString& start, std::function<void(std::optional<QString>)> done) override
    {
        folderStarts.push_back(start);
        // Kept and not answered, so that a test can change the editor first and then give the
        // folder itself.
        pendingFolder = std::move(done);
    }
    bool deletesInMainProgram(const QUuid& id) override
    {
        // Reports the deletion as taken over and notes its id, but removes nothing. The command
        // must therefore still be in the store afterwards.
        if (settingsProcess)
            sentDeletes.push_back(id);
        return settingsProcess;
    }

    bool enabled = true;
    bool listed = true;
    bool paletteVisible = true;
    // Starts as true, so a later false proves that hidePalette was called with false.
    bool hiddenWithFocusBack = true;
    bool dialogOpen = false;
    std::vector<int> answers;
    std::vector<std::pair<QUuid, std::map<QString, QString>>> argumentsAsked;
    std::vector<kit::DialogRequest> dialogs;
    std::vector<std::pair<QString, kit::DialogTone>> messages;
    int settingsOpened = 0;
    int windowsShown = 0;
    std::vector<std::pair<std::set<QUuid>, std::set<QString>>> forgotten;
    QString screen;
    std::vector<std::optional<QString>> listQueries;
    std::vector<QString> folderStarts;
    std::function<void(std::optional<QString>)> pendingFolder;
    bool settingsProcess = false;
    std::vector<QUuid> sentDeletes;
};

// Gives each test its own home, stores, host and coordinator, so nothing carries over from one
// test to the next.
class Coordinator : public ::testing::Test {
protected:
    Coordinator()
    {
        ShellEnvironment environment;
        // With the shell already set, the coordinator skips the login shell lookup and runs start
        // without waiting.
        environment.shell = QStringLiteral("/bin/sh");
        environment.home = home.path();
        environment.scriptFolder = home.path() + QStringLiteral("/run");
        coordinator = std::make_unique<CustomCommandCoordinator>(store, index, host, environment);
    }

    // Returns the command as the store holds it. Later changes to this copy have no effect until
    // setCommand writes them back.
    CustomCommand add(const QString& name, const QString& text, bool showsOutput = false)
    {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.command = text;
        c.showsOutput = showsOutput;
        EXPECT_TRUE(store.add(c));
        return *store.findCommand(c.id);
    }

    void setCommand(const CustomCommand& c) { ASSERT_TRUE(store.update(c)); }

    testing::TemporaryHome home;
    // Built from the path of home, so it has to be declared after it; the two references below
    // point into it in turn.
    testing::CommandStores stores{home.paths().applicationSupport()};
    AppIndex& index = stores.index;
    CustomCommandStore& store = stores.store;
    FakeHost host;
    // Declared last and therefore destroyed first, since the coordinator holds references to the
    // store, the index and the host.
    std::unique_ptr<CustomCommandCoordinator> coordinator;
};

TEST_F(Coordinator, SilentRunsReportTheirOutcome)
{
    CustomCommand quiet = add(QStringLiteral("Quiet"), QStringLiteral("touch \"$HOME/ran\""));
    coordinator->runCommand(quiet.id, {});
    // The palette is hidden within runCommand itself, so this can be checked before the event loop
    // has had a turn.
    EXPECT_FALSE(host.paletteVisible);
    EXPECT_FALSE(host.hiddenWithFocusBack);
    // Waits for both, because the file appears while the shell may still be running. Only after
    // the run has been reported does an empty message list prove that it stayed silent.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + "/ran") && !coordinator->hasRunningCommands(); }, 20s));
    EXPECT_TRUE(host.messages.empty());

    quiet.showsConfirmation = true;
    // The output ends in two blank lines, and the message must be the last line with text in it.
    quiet.command = QStringLiteral("echo one; echo done; echo; echo");
    setCommand(quiet);
    coordinator->runCommand(quiet.id, {});
    ASSERT_TRUE(waitUntil([&] { return !host.messages.empty(); }, 20s));
    EXPECT_EQ(host.messages.back(), std::pair(QStringLiteral("done"), kit::DialogTone::success));

    // Prints nothing, so the message falls back to the command's name.
    quiet.command = QStringLiteral("true");
    setCommand(quiet);
    coordinator->runCommand(quiet.id, {});
    ASSERT_TRUE(waitUntil([&] { return host.messages.size() == 2; }, 20s));
    EXPECT_EQ(host.messages.back().first, "Ran Quiet");
}

// The texts around a status or a name are whole sentences of the catalogue, so a language
// can place the number or the name where its grammar wants it.
TEST_F(Coordinator, TextsAroundANumberOrANameAreWholeSentences)
{
    // Moves the number or the name to another place in the sentence. This works only if the code
    // asks for the whole sentence with its %1 and not for pieces joined around the value.
    class Reordering final : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QLatin1String(context) != QLatin1String("CustomCommands"))
                return {};
            const QLatin1String text(source);
            if (text == QLatin1String("The command exited with status %1."))
                return QStringLiteral("Status %1 beendete den Befehl.");
            if (text == QLatin1String("Ran %1"))
                return QStringLiteral("%1 lief");
            if (text == QLatin1String("“%1” Failed"))
                return QStringLiteral("Fehler in „%1“");
            // A null result tells Qt that this translator has no text for the source, so other
            // texts stay in English.
            return {};
        }
        // No translation file is loaded here, so the base class would report the translator as
        // empty.
        bool isEmpty() const override { return false; }
    } reordering;
    QCoreApplication::installTranslator(&reordering);
    EXPECT_EQ(CustomCommandCoordinator::terminationSummary(ShellCommandTermination::exited(3)), "Status 3 beendete den Befehl.");
    CustomCommand quiet = add(QStringLiteral("Quiet"), QStringLiteral("true"));
    quiet.showsConfirmation = true;
    setCommand(quiet);
    coordinator->runCommand(quiet.id, {});
    // The results of both waits are kept and asserted only after the translator has been removed,
    // because a failing ASSERT returns at once and would skip the removal.
    const bool said = waitUntil([&] { return !host.messages.empty(); }, 20s);
    const CustomCommand failing = add(QStringLiteral("Failing"), QStringLiteral("exit 4"));
    coordinator->runCommand(failing.id, {});
    const bool asked = waitUntil([&] { return !host.dialogs.empty(); }, 20s);
    QCoreApplication::removeTranslator(&reordering);
    ASSERT_TRUE(said && asked);
    EXPECT_EQ(host.messages.back().first, "Quiet lief");
    EXPECT_EQ(host.dialogs.back().title, "Fehler in „Failing“");
}

TEST_F(Coordinator, AFailedSilentRunOffersSettingsForAMissingCommand)
{
    // Sets the status itself, which makes the 127 certain and puts a known line on standard error.
    const CustomCommand missing = add(QStringLiteral("Missing"), QStringLiteral("echo oops >&2; exit 127"));
    // Index 1 is Open Settings, the second action of the dialog.
    host.answers = {1};
    coordinator->runCommand(missing.id, {});
    ASSERT_TRUE(waitUntil([&] { return !host.dialogs.empty(); }, 20s));
    const kit::DialogRequest& dialog = host.dialogs.back();
    EXPECT_EQ(dialog.title, "“Missing” Failed");
    // All three paragraphs in their order: status, standard error and alias hint.
    EXPECT_EQ(*dialog.message, "The command exited with status 127.\n\noops\n\n"
                               "If this is a shell alias or function, turn on Load Shell Environment for this command.");
    ASSERT_EQ(dialog.actions.size(), 2u);
    EXPECT_EQ(dialog.actions[1].title, "Open Settings…");
    EXPECT_EQ(dialog.defaultIndex, 1);
    EXPECT_EQ(host.settingsOpened, 1);

    CustomCommand loaded = missing;
    loaded.loadsShellEnvironment = true;
    // A folder that does not exist makes the launch itself fail. There is then no exit status, so
    // the dialog has the reason as its second paragraph, no hint, and OK as its only button.
    loaded.workingDirectory = QStringLiteral("~/gone");
    setCommand(loaded);
    // The one scripted answer is used up, so this dialog is cancelled and the settings are not
    // opened again.
    coordinator->runCommand(loaded.id, {});
    ASSERT_TRUE(waitUntil([&] { return host.dialogs.size() == 2; }, 20s));
    EXPECT_EQ(*host.dialogs.back().message, "The shell could not be started.\n\nThe folder “~/gone” no longer exists.");
    EXPECT_EQ(host.dialogs.back().actions.size(), 1u);
}

TEST_F(Coordinator, ConfirmationArgumentsAndSwitches)
{
    CustomCommand guarded = add(QStringLiteral("Guarded"), QStringLiteral("touch \"$HOME/$1\""));
    guarded.requiresConfirmation = true;
    guarded.arguments = {{QStringLiteral("file"), false}};
    setCommand(guarded);

    // A required argument missing: the palette asks for it.
    coordinator->runCommand(guarded.id, {{"$2", "x"}});
    // No wait is needed: runCommand asks for arguments directly, without going through the event
    // loop.
    ASSERT_EQ(host.argumentsAsked.size(), 1u);
    EXPECT_EQ(host.argumentsAsked[0].first, guarded.id);

    // Declined, or refused because another dialog is open: nothing runs.
    host.answers = {1};
    coordinator->runCommand(guarded.id, {{"$1", "declined"}});
    host.dialogOpen = true;
    coordinator->runCommand(guarded.id, {{"$1", "refused"}});
    // Both runs are queued, so their dialogs appear only while this waits. The count of 2 shows
    // that each run asked before doing anything.
    ASSERT_TRUE(waitUntil([&] { return host.dialogs.size() == 2; }));
    EXPECT_EQ(host.dialogs[0].title, "Guarded");
    // The message holds the stored text with "$1" in it, not the value that was passed.
    EXPECT_EQ(*host.dialogs[0].message, "Are you sure you want to run this command?\n\ntouch \"$HOME/$1\"");
    host.dialogOpen = false;
    host.answers = {0};
    coordinator->runCommand(guarded.id, {{"$1", "confirmed"}});
    // The file's name comes from the value given for "$1", so its existence also shows that the
    // argument reached the shell.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + "/confirmed"); }, 20s));
    waitUntil([&] { return !coordinator->hasRunningCommands(); }, 20s);
    EXPECT_FALSE(QFile::exists(home.path() + "/declined"));
    EXPECT_FALSE(QFile::exists(home.path() + "/refused"));

    // Switched off, or the command disabled: nothing happens; typed commands still run.
    host.enabled = false;
    // Remembered so that the check after the typed command can show that the switched-off command
    // did not even ask.
    const auto dialogs = host.dialogs.size();
    coordinator->runCommand(guarded.id, {{"$1", "off"}});
    // Blank after trimming, so it starts nothing and the run found below can only be the echo.
    coordinator->runShellCommand(QStringLiteral("   "));
    coordinator->runShellCommand(QStringLiteral("echo typed"));
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasOutputPresenter() && coordinator->outputPresenter().run()
                                       && coordinator->outputPresenter().run()->outcome; }, 20s));
    EXPECT_EQ(host.dialogs.size(), dialogs);
    EXPECT_EQ(coordinator->outputPresenter().run()->name, "Run Shell Command");
    // echo ends its line with a newline alone, but the streamed log has a carriage return before
    // it, so both belong in the expected text.
    EXPECT_EQ(coordinator->outputPresenter().run()->log, "typed\r\n");
}

TEST_F(Coordinator, WindowedRunsShowTheNewestAndStopOnlyIt)
{
    const CustomCommand first = add(QStringLiteral("First"), QStringLiteral("echo first; sleep 600"), true);
    const CustomCommand second = add(QStringLiteral("Second"), QStringLiteral("echo second; sleep 600"), true);
    coordinator->runCommand(first.id, {});
    // The run is in the presenter before its first output, so the wait is for the text in the log,
    // which proves that the process has started.
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasOutputPresenter() && coordinator->outputPresenter().run()
                                       && coordinator->outputPresenter().run()->log.contains("first"); }, 20s));
    // Saved now, because the presenter shows the second run's id as soon as that one starts.
    const QUuid firstRun = coordinator->outputPresenter().run()->id;
    coordinator->runCommand(second.id, {});
    CommandOutputPresenter& presenter = coordinator->outputPresenter();
    ASSERT_TRUE(waitUntil([&] { return presenter.run()->log.contains("second"); }, 20s));
    EXPECT_EQ(host.windowsShown, 2);
    coordinator->stop(firstRun); // no longer the live run: nothing
    // Goes from the presenter through its callback to the coordinator's stop, with the id of the
    // run on show. That is the second run, so the request is carried out.
    presenter.requestStop();
    ASSERT_TRUE(waitUntil([&] { return presenter.run()->outcome.has_value(); }, 20s));
    EXPECT_EQ(presenter.run()->outcome->summary, "Stopped");
    EXPECT_FALSE(presenter.run()->outcome->succeeded);
    EXPECT_TRUE(coordinator->hasRunningCommands()); // the first one still runs
    // The first run can no longer be reached through the window, but its stop handle is still in
    // the list of live sessions.
    coordinator->stopAll();
    ASSERT_TRUE(waitUntil([&] { return !coordinator->hasRunningCommands(); }, 20s));
    // The first run ends last, and its final event must not take the window away from the second.
    EXPECT_EQ(presenter.run()->commandID, second.id);
}

TEST_F(Coordinator, QuittingStopsSilentRunsWithoutAWord)
{
    // The shell ignores SIGTERM, so only the SIGKILL after the grace period ends it. The file is
    // made after the trap is set, so once it exists the signal is sure to be ignored.
    const CustomCommand stubborn = add(QStringLiteral("Stubborn"), QStringLiteral("trap '' TERM; touch \"$HOME/began\"; sleep 600"));
    coordinator->runCommand(stubborn.id, {});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + "/began"); }, 20s));
    EXPECT_TRUE(coordinator->hasRunningCommands());
    coordinator->stopAll();
    // The 20 seconds have to cover the grace period, as the run counts as going until its end is
    // reported.
    ASSERT_TRUE(waitUntil([&] { return !coordinator->hasRunningCommands(); }, 20s));
    // A stopped run would otherwise look like a failure and open a dialog, which nobody could
    // answer while the program quits.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.dialogs.empty());
}

// The account's shell comes from a password database that may hang on the network: the
// coordinator is made without waiting for it, and a command asked for meanwhile runs, in that
// shell, once it answers.
TEST_F(Coordinator, ARunAskedForBeforeTheAccountsShellAnswersWaitsForIt)
{
    // Holds the shell lookup back until the test sets the value, so the time in which the shell is
    // unknown lasts exactly as long as the test needs.
    auto answer = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = answer->get_future().share();
    ShellEnvironment environment;
    environment.shell.clear();
    environment.home = home.path();
    environment.scriptFolder = home.path() + QStringLiteral("/run");
    auto waiting = std::make_unique<CustomCommandCoordinator>(store, index, host, environment, [answered] {
        answered.wait();
        return std::optional<QString>(QStringLiteral("/bin/sh"));
    });
    const CustomCommand quiet = add(QStringLiteral("Quiet"), QStringLiteral("touch \"$HOME/ran\""));
    // Started before the announcer below is installed, so this run is not part of the count.
    waiting->runCommand(quiet.id, {});
    // Run from a shortcut, a command with an output window keeps the keys typed after the
    // shortcut waiting for that window while the shell is still unknown.
    const CustomCommand shown = add(QStringLiteral("Shown"), QStringLiteral("true"), true);
    int windowsOnTheirWay = 0;
    int windowsAtDrop = -1;
    // The token owns nothing; its deleter runs when the last copy is dropped. It lowers the count
    // and notes how many windows had been shown by then.
    WindowOnItsWay::Announcer previous = WindowOnItsWay::setAnnouncer([&]() -> std::shared_ptr<void> {
        ++windowsOnTheirWay;
        return std::shared_ptr<void>(&windowsOnTheirWay, [&](void*) {
            --windowsOnTheirWay;
            windowsAtDrop = host.windowsShown;
        });
    });
    waiting->runCommand(shown.id, {});
    // Can be put back at once, because runCommand has already asked for the announcement before
    // returning.
    WindowOnItsWay::setAnnouncer(std::move(previous));
    // Expected to time out. The 300 ms let the queued calls run, so both commands have reached the
    // point where they wait for the shell.
    EXPECT_FALSE(waitUntil([&] { return QFile::exists(home.path() + "/ran"); }, 300ms));
    // Nothing has been started yet, so this is true only because waiting runs are counted too.
    EXPECT_TRUE(waiting->hasRunningCommands());
    EXPECT_EQ(windowsOnTheirWay, 1) << "the keys went on before the output window came";
    answer->set_value();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + "/ran") && !waiting->hasRunningCommands(); }, 20s));
    EXPECT_EQ(waiting->shellEnvironment().shell, QStringLiteral("/bin/sh"));
    EXPECT_EQ(windowsOnTheirWay, 0);
    // Would be 0 if the token had been dropped before the window, and still -1 if it had not been
    // dropped at all.
    EXPECT_EQ(windowsAtDrop, 1) << "the announcement went before its window showed";
}

TEST_F(Coordinator, OutcomeOfAMissingCommandCarriesTheHint)
{
    const CustomCommand missing = add(QStringLiteral("Missing"), QStringLiteral("exit 127"), true);
    coordinator->runCommand(missing.id, {});
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasOutputPresenter() && coordinator->outputPresenter().run()
                                       && coordinator->outputPresenter().run()->outcome; }, 20s));
    const CommandOutcome& outcome = *coordinator->outputPresenter().run()->outcome;
    EXPECT_EQ(outcome.summary, "The command exited with status 127.");
    // In the output window the hint is a field of its own, whereas a silent run has it as a
    // paragraph of the dialog's message.
    EXPECT_EQ(outcome.hint, CustomCommandCoordinator::aliasHint());
}

TEST_F(Coordinator, EntriesFollowTheSettingsAndDeletionForgetsEverything)
{
    const CustomCommand shown = add(QStringLiteral("Shown"), QStringLiteral("true"));
    CustomCommand unlisted = add(QStringLiteral("Unlisted"), QStringLiteral("true"));
    // Stays enabled and can still be run, but must not appear among the launcher's entries.
    unlisted.showsInRootSearch = false;
    setCommand(unlisted);
    coordinator->applySettings();
    ASSERT_EQ(index.entries(AppIndex::List::customCommands).size(), 1u);
    EXPECT_EQ(index.entries(AppIndex::List::customCommands)[0].id, shown.entryKey());
    EXPECT_FALSE(index.unlistedCommands().contains(CommandID::searchCustomCommands));

    host.listed = false;
    coordinator->applySettings();
    // Unlisting alone empties the entries while the feature itself stays on.
    EXPECT_TRUE(index.entries(AppIndex::List::customCommands).empty());
    EXPECT_TRUE(index.unlistedCommands().contains(CommandID::createCustomCommand));
    host.enabled = false;
    coordinator->applySettings();
    EXPECT_TRUE(index.hiddenCommands().contains(CommandID::searchCustomCommands));

    host.answers = {0};
    // The feature is switched off at this point, and deleting works all the same.
    coordinator->confirmDelete(shown.id);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].title, "Delete “Shown”?");
    // The dialog is answered inside confirmDelete, so the command is already gone when the call
    // returns.
    EXPECT_FALSE(store.findCommand(shown.id));
    ASSERT_EQ(host.forgotten.size(), 1u);
    EXPECT_EQ(host.forgotten[0].second, std::set<QString>{shown.entryKey()});

    // A restore that lacks a command forgets what belonged to it.
    EXPECT_EQ(coordinator->replaceCommands({}), 0);
    ASSERT_EQ(host.forgotten.size(), 2u);
    EXPECT_EQ(host.forgotten[1].first, std::set<QUuid>{unlisted.id});
}

TEST_F(Coordinator, TheListToggleAndTheEditorSaveWhatWasTyped)
{
    coordinator->openList(QString());
    EXPECT_EQ(host.screen, "list");
    coordinator->openList(QStringLiteral("dep"));
    // The list is already on screen, but a query shows it again with that query instead of hiding
    // it.
    EXPECT_EQ(host.listQueries.back(), QStringLiteral("dep"));
    coordinator->openList(QString()); // on screen already: put away
    EXPECT_FALSE(host.paletteVisible);

    // A new command: blank fields save nothing and say nothing.
    coordinator->openEditor(std::nullopt);
    ASSERT_TRUE(coordinator->editor().value());
    auto session = coordinator->editor().value();
    // Spaces alone do not count as a name, so the session cannot be saved and the same session is
    // used again below.
    session->setName(QStringLiteral("  "));
    session->setShellCommand(QStringLiteral("echo hi"));
    coordinator->saveEditor();
    EXPECT_TRUE(store.commands().empty());
    EXPECT_TRUE(host.messages.empty());
    session->setName(QStringLiteral("Greet"));
    session->setWorkingDirectory(QStringLiteral("~/work"));
    coordinator->saveEditor();
    ASSERT_EQ(store.commands().size(), 1u);
    // The new command is stored under the id that the session already had.
    EXPECT_EQ(store.commands()[0].id, session->id());
    EXPECT_EQ(host.messages.back(), std::pair(QStringLiteral("Command created"), kit::DialogTone::success));
    EXPECT_FALSE(coordinator->editor().value());
    EXPECT_EQ(host.screen, "list");

    // A clash of names stays in the editor with the store's sentence.
    coordinator->openEditor(std::nullopt);
    // Differs from the stored "Greet" only in case, which is enough for the store to refuse it.
    coordinator->editor().value()->setName(QStringLiteral("greet"));
    coordinator->editor().value()->setShellCommand(QStringLiteral("true"));
    coordinator->saveEditor();
    EXPECT_EQ(coordinator->editor().value()->errorMessage(), QStringLiteral("A custom command with this name already exists."));
    EXPECT_EQ(host.screen, "editor");

    // An edit keeps the enabled state the settings pane set meanwhile.
    const CustomCommand greet = store.commands()[0];
    coordinator->openEditor(greet);
    // Switches the command off after the editor took its copy, in which it is still on. Saving has
    // to keep the store's value for this one field and the editor's for the rest.
    store.setEnabled(false, greet.id);
    coordinator->editor().value()->setShellCommand(QStringLiteral("echo hello"));
    coordinator->saveEditor();
    EXPECT_EQ(store.findCommand(greet.id)->command, "echo hello");
    EXPECT_FALSE(store.findCommand(greet.id)->isEnabled);
    EXPECT_EQ(host.messages.back().first, "Command saved");

    // The command deleted during the edit: nothing is written and the editor says why.
    coordinator->openEditor(*store.findCommand(greet.id));
    // The session keeps its copy of the command, so saving is still attempted and must not bring
    // the deleted command back.
    coordinator->deleteCommand(greet.id);
    coordinator->editor().value()->setName(QStringLiteral("Back"));
    coordinator->saveEditor();
    EXPECT_TRUE(store.commands().empty());
    EXPECT_EQ(coordinator->editor().value()->errorMessage(),
              QStringLiteral("This command was deleted. Copy your changes before closing."));

    // Switching the feature off closes the editor unsaved.
    host.enabled = false;
    coordinator->applySettings();
    EXPECT_FALSE(coordinator->editor().value());
    EXPECT_NE(host.screen, "editor");
}

TEST_F(Coordinator, AChosenFolderReachesOnlyTheSessionThatAskedForIt)
{
    coordinator->openEditor(std::nullopt);
    auto first = coordinator->editor().value();
    first->setWorkingDirectory(QStringLiteral("~/src"));
    coordinator->chooseWorkingDirectory();
    // The dialog needs a real path to start in, so the "~" is expanded before the host is asked.
    EXPECT_EQ(host.folderStarts.back(), home.path() + "/src");
    // Plays the user choosing a folder. The full path comes back and is stored in its short form
    // with "~".
    host.pendingFolder(home.path() + QStringLiteral("/projects/app"));
    EXPECT_EQ(first->workingDirectory(), "~/projects/app");

    coordinator->chooseWorkingDirectory();
    coordinator->openEditor(std::nullopt); // replaced before the answer
    // The session that asked is still alive, as the test holds it, but it is no longer the one in
    // the editor. The late answer must change neither the old session nor the new one.
    host.pendingFolder(QStringLiteral("/opt"));
    EXPECT_EQ(first->workingDirectory(), "~/projects/app");
    EXPECT_TRUE(coordinator->editor().value()->workingDirectory().isEmpty());
}

TEST_F(Coordinator, TheSettingsProcessLeavesTheDeleteToTheMainProgram)
{
    const CustomCommand command = add(QStringLiteral("Kept"), QStringLiteral("true"));
    host.settingsProcess = true;
    host.answers = {0};
    coordinator->confirmDelete(command.id);
    EXPECT_EQ(host.sentDeletes, std::vector<QUuid>{command.id});
    // Only the id is passed on. The store and everything tied to the command stay untouched in
    // this process.
    EXPECT_TRUE(store.findCommand(command.id));
    EXPECT_TRUE(host.forgotten.empty());
}

} // namespace
} // namespace kv
