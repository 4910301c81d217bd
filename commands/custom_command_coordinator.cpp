/*
 * Turns a request for a stored or typed command into a shell run and routes its outcome to the
 * output window, a short message or a dialog; it also handles launcher entries, the editor,
 * deletion and import. A stored command goes from runCommand through startRun and a queued
 * performRun to runWithOutput or runSilently, while typed text joins at runWithOutput. Both of
 * these need a shell path, so they park themselves in m_waitingForShell until the constructor's
 * lookup has answered. Stop handles stay in m_liveSessions and m_silentSessions until the final
 * event of the run erases them. Dialogs answer with an index into the request's actions.
 */
#include "commands/custom_command_coordinator.h"

#include "commands/raycast_script_scanner.h"
#include "core/window_on_its_way.h"
#include "launcher/app_entry.h"
#include "platform/async.h"
#include "launcher/app_index.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

namespace kv {

namespace {

// All texts share the translation context "CustomCommands", which the plural texts further down
// pass by hand. A text looked up under another context would miss its translation; without a
// translation the English source comes back.
QString coordinatorText(const char* text)
{
    return QCoreApplication::translate("CustomCommands", text);
}

} // namespace

// The store, index and host are held by reference, so they must outlive this object.
CustomCommandCoordinator::CustomCommandCoordinator(CustomCommandStore& store, AppIndex& appIndex, CustomCommandHost& host,
                                                   ShellEnvironment environment,
                                                   std::function<std::optional<QString>()> loginShell)
    : m_store(store), m_appIndex(appIndex), m_host(host), m_environment(std::move(environment))
{
    // With a shell given up front, loginShell is not called and runs start without waiting.
    if (!m_environment.shell.isEmpty())
        return;
    runOffMain(this, [loginShell = std::move(loginShell)] { return ShellEnvironment::userShell(loginShell()); },
               [this](const QString& shell) {
                   // The shell must be set before the waiting runs are called: each one enters
                   // runWithOutput or runSilently again, and with an empty shell it would only
                   // queue itself once more.
                   m_environment.shell = shell;
                   // The exchange empties the member first and the loop walks the list taken out
                   // of it, so a push to m_waitingForShell during a run cannot disturb the loop.
                   // Runs start in the order they were asked for.
                   for (auto& run : std::exchange(m_waitingForShell, {}))
                       run();
               });
}

CustomCommandCoordinator::~CustomCommandCoordinator() = default;

QString CustomCommandCoordinator::aliasHint()
{
    return coordinatorText("If this is a shell alias or function, turn on Load Shell Environment for this command.");
}

QString CustomCommandCoordinator::terminationSummary(const ShellCommandTermination& termination)
{
    // The switch has no default label, which lets a compiler warn when a kind is added without a
    // sentence. A value outside the three kinds falls through to a null string.
    switch (termination.kind) {
    case ShellCommandTermination::Kind::exited:
        if (termination.code == 0)
            return coordinatorText("Finished successfully.");
        // One sentence of the catalogue, so a language can put the status where it belongs.
        return coordinatorText("The command exited with status %1.").arg(termination.code);
    case ShellCommandTermination::Kind::launchFailed: return coordinatorText("The shell could not be started.");
    case ShellCommandTermination::Kind::stopped: return coordinatorText("Stopped");
    }
    return {};
}

// Builds the dialog text from up to four paragraphs with a blank line between them. For exit 127
// with "oops" on standard error and no shell environment loaded, that gives the status sentence,
// "oops" and the alias hint, in this order.
QString CustomCommandCoordinator::failureMessage(const CustomCommand& command, const ShellCommandResult& result)
{
    QStringList paragraphs{terminationSummary(result.termination)};
    if (result.termination.kind == ShellCommandTermination::Kind::launchFailed)
        paragraphs << result.termination.reason;
    if (result.standardError)
        paragraphs << *result.standardError;
    // Shells exit with 127 when they cannot find a command. An alias from the user's startup files
    // looks just like that when those files were not loaded, so the hint has no point once
    // loadsShellEnvironment is on.
    if (result.termination.isExit(127) && !command.loadsShellEnvironment)
        paragraphs << aliasHint();
    return paragraphs.join(QStringLiteral("\n\n"));
}

CommandOutputPresenter& CustomCommandCoordinator::outputPresenter()
{
    // Made on first use, so hasOutputPresenter stays false until something asks for the presenter.
    // Nothing replaces it afterwards, so the returned reference holds for as long as the
    // coordinator lives.
    if (!m_presenter) {
        QPointer<CustomCommandCoordinator> self(this);
        m_presenter = std::make_unique<CommandOutputPresenter>(
            [self](const QUuid& commandID) {
                if (self)
                    self->rerun(commandID);
            },
            [self](const QUuid& runID) {
                if (self)
                    self->stop(runID);
            },
            [self] {
                if (self)
                    self->openCommandSettings();
            });
    }
    return *m_presenter;
}

void CustomCommandCoordinator::runCommand(const QUuid& id, const std::map<QString, QString>& values)
{
    if (!m_host.customCommandsEnabled())
        return;
    // An id that the store does not know and a command that is switched off both end here without
    // a message.
    const CustomCommand* found = m_store.findCommand(id);
    if (!found || !found->isEnabled)
        return;
    // found points into the store, so the steps below work on a copy that a change to the store
    // cannot touch.
    const CustomCommand command = *found;
    // argumentValues gives nothing when a required argument has no value. If a command needs "$1"
    // and the caller passes only "$2", the palette opens to ask for it and nothing runs yet. The
    // values already given go along.
    if (auto arguments = command.argumentValues(values))
        startRun(command, std::move(*arguments));
    else
        m_host.openArguments(command, values);
}

void CustomCommandCoordinator::startRun(const CustomCommand& command, std::vector<QString> values)
{
    if (!m_host.customCommandsEnabled())
        return;
    // The palette goes away without giving the focus back, since a confirmation or the output
    // window may be about to take it.
    if (m_host.isPaletteVisible())
        m_host.hidePalette(false);
    // Returns at once; the confirmation and the run continue from the event loop.
    // Its confirmation or output window, if it has one, shows then: keys typed after a shortcut
    // wait until that turn has run.
    QPointer<CustomCommandCoordinator> self(this);
    // announce() is called while the lambda is being built, so the announcement is in place before
    // startRun returns. Made inside the queued call, it would come too late for keys typed right
    // after the shortcut. The command and its values are copied or moved in, because the caller's
    // references end before that turn.
    QMetaObject::invokeMethod(this, [self, command, values = std::move(values), onItsWay = WindowOnItsWay::announce()]() mutable {
        // The exchange hands the token over and leaves none in the lambda, so that from here on
        // the run alone decides how long the announcement lasts.
        if (self)
            self->performRun(command, std::move(values), std::exchange(onItsWay, nullptr));
        // Matters when the coordinator is gone and nobody took the token: the announcement then
        // ends in this turn.
        onItsWay.reset();
    }, Qt::QueuedConnection);
}

void CustomCommandCoordinator::performRun(const CustomCommand& command, std::vector<QString> values,
                                          std::shared_ptr<void> windowOnItsWay)
{
    // Without a confirmation the token travels on to the output window. A silent run has no window
    // to wait for, so the token is not passed to it and ends with this call.
    if (!command.requiresConfirmation) {
        if (command.showsOutput)
            runWithOutput(command, std::move(values), std::move(windowOnItsWay));
        else
            runSilently(command, std::move(values));
        return;
    }
    // The confirmation shows now, and the keys typed after the shortcut go to it.
    auto proceed = [this, command, values]() mutable {
        // command and values are the lambda's own copies, as the answer may come after performRun
        // has returned. The token is left out because its job ended when the confirmation showed.
        if (command.showsOutput)
            runWithOutput(command, std::move(values));
        else
            runSilently(command, std::move(values));
    };
    kit::DialogRequest request;
    request.title = command.name;
    // Shows the command's text as stored, so an argument appears as "$1" and not as the value the
    // user typed.
    request.message = coordinatorText("Are you sure you want to run this command?") + QStringLiteral("\n\n") + command.command;
    request.symbol = command.symbol();
    request.tone = kit::DialogTone::neutral;
    request.actions = {{coordinatorText("Run"), kit::DialogAction::Role::standard}, {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
    // Both indexes are positions in actions, and the callback below compares its answer with the
    // same positions. Reordering the buttons means changing all three places.
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    QPointer<CustomCommandCoordinator> self(this);
    // A dialog that could not be shown answers with the cancel index, here 1, so the command does
    // not run without a clear yes.
    m_host.presentDialog(std::move(request), [self, proceed](int answer) mutable {
        if (self && answer == 0)
            proceed();
    });
}

ShellCommandRequest CustomCommandCoordinator::requestFor(const CustomCommand& command, std::vector<QString> values) const
{
    // The values travel beside the command text and are not pasted into it; the text refers to
    // them by position, as in "$1". The braces fill the request's fields in order.
    return {command.command, std::move(values), command.loadsShellEnvironment, command.workingDirectory};
}

void CustomCommandCoordinator::runWithOutput(const CustomCommand& command, std::vector<QString> values,
                                             std::shared_ptr<void> windowOnItsWay)
{
    if (m_environment.shell.isEmpty()) {
        // The window shows once the account's shell is known: what the user types after the
        // shortcut waits for it until then.
        m_waitingForShell.push_back([this, command, values, windowOnItsWay]() mutable {
            runWithOutput(command, std::move(values), std::move(windowOnItsWay));
        });
        return;
    }
    CommandOutputPresenter& presenter = outputPresenter();
    CommandRun run;
    // Each start gets a fresh run id, while commandID stays the same across reruns. Output,
    // outcome and stop requests are matched by run id, so two runs of one command can be told
    // apart.
    run.id = QUuid::createUuid();
    run.commandID = command.id;
    run.name = command.name;
    run.commandText = command.command;
    run.symbol = command.symbol();
    run.startedAt = QDateTime::currentDateTime();
    // Kept aside because run is moved into the presenter below, while the callback and both
    // records of the stop handle still need its id.
    const QUuid runID = run.id;
    // Fixed at the start, so that editing the command during the run does not change which hint
    // this run gets.
    const bool hintsAlias = !command.loadsShellEnvironment;

    QPointer<CustomCommandCoordinator> self(this);
    const ShellCommandSession session = ShellCommandRunner::stream(
        requestFor(command, std::move(values)), m_environment, this,
        [self, runID, hintsAlias](const ShellCommandEvent& event) {
            if (!self)
                return;
            CommandOutputPresenter& output = self->outputPresenter();
            // Output events may come many times; whatever is not output is taken as the end of the
            // run.
            if (event.kind == ShellCommandEvent::Kind::output) {
                output.append(event.text, runID);
                return;
            }
            CommandOutcome outcome;
            outcome.summary = terminationSummary(event.termination);
            if (event.termination.isExit(127) && hintsAlias)
                outcome.hint = aliasHint();
            // Only an exit with status 0 counts as success, so a run that was stopped is marked as
            // not succeeded.
            outcome.succeeded = event.termination.isExit(0);
            outcome.finishedAt = QDateTime::currentDateTime();
            output.finish(runID, std::move(outcome));
            self->m_liveSessions.erase(runID);
            // An older run can end while a newer one is in the window. If First ends after Second
            // has started, m_liveRun holds Second's id and must stay, or the stop button would no
            // longer reach Second.
            if (self->m_liveRun && self->m_liveRun->id == runID)
                self->m_liveRun.reset();
        },
        ShellCommandRunner::outputWindowPacing);
    // The presenter gets the new run before the window is shown, so the window opens on this run
    // and not on the previous one.
    presenter.setRun(std::move(run));
    m_host.showOutputWindow(presenter);
    // Replaces the run that stop() can reach. An earlier run goes on in the background and keeps
    // its entry in m_liveSessions, where stopAll still finds it.
    m_liveRun = LiveRun{runID, session.stop};
    m_liveSessions[runID] = session.stop;
}

void CustomCommandCoordinator::runSilently(const CustomCommand& command, std::vector<QString> values)
{
    if (m_environment.shell.isEmpty()) {
        // The same wait as in runWithOutput, with no token because no window will follow.
        m_waitingForShell.push_back([this, command, values]() mutable { runSilently(command, std::move(values)); });
        return;
    }
    const QUuid runID = QUuid::createUuid();
    QPointer<CustomCommandCoordinator> self(this);
    const ShellCommandSession session = ShellCommandRunner::run(
        requestFor(command, std::move(values)), m_environment, this, [self, command, runID](const ShellCommandResult& result) {
            if (!self)
                return;
            // Erased for every kind of ending and before any report, so hasRunningCommands no
            // longer counts this run while its dialog is up.
            self->m_silentSessions.erase(runID);
            // Stopped only when the program quits: nothing to say then.
            if (result.termination.kind != ShellCommandTermination::Kind::stopped)
                self->reportSilentResult(command, result);
        });
    m_silentSessions[runID] = session.stop;
}

void CustomCommandCoordinator::reportSilentResult(const CustomCommand& command, const ShellCommandResult& result)
{
    if (result.termination.isExit(0)) {
        if (!command.showsConfirmation)
            return;
        // Output of "one", "done" and two blank lines gives the message "done"; a command that
        // prints nothing falls back to "Ran" and its name.
        const QString message =
            ShellCommandRunner::lastLine(result.standardOutput).value_or(coordinatorText("Ran %1").arg(command.name));
        m_host.showMessage(message, kit::DialogTone::success);
        return;
    }
    // The same test that adds the alias hint in failureMessage, so the hint and the button leading
    // to the setting appear together.
    const bool offersSettings = result.termination.isExit(127) && !command.loadsShellEnvironment;
    kit::DialogRequest request;
    request.title = coordinatorText("“%1” Failed").arg(command.name);
    request.message = failureMessage(command, result);
    request.symbol = command.symbol();
    request.tone = kit::DialogTone::danger;
    request.actions = {{coordinatorText("OK"), kit::DialogAction::Role::cancel}};
    if (offersSettings)
        request.actions.push_back({coordinatorText("Open Settings…"), kit::DialogAction::Role::standard});
    // OK stays at index 0 in both layouts and is the cancel action. Open Settings, when offered,
    // is appended at index 1 and becomes the default.
    request.defaultIndex = offersSettings ? 1 : 0;
    request.cancelIndex = 0;
    QPointer<CustomCommandCoordinator> self(this);
    m_host.presentDialog(std::move(request), [self, offersSettings](int answer) {
        if (self && offersSettings && answer == 1)
            self->openCommandSettings();
    });
}

void CustomCommandCoordinator::runShellCommand(const QString& text)
{
    // Typed commands are not held back by the custom commands switch; only blank text stops here.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_host.isPaletteVisible())
        m_host.hidePalette(false);
    // This command is never added to the store. It exists to carry the typed text through
    // runWithOutput, with the shell environment loaded so that the user's aliases work as they do
    // in a terminal.
    CustomCommand command;
    command.id = QUuid::createUuid();
    command.name = coordinatorText("Run Shell Command");
    command.command = trimmed;
    command.loadsShellEnvironment = true;
    command.showsOutput = true;
    // Remembers the text under the made-up id, since rerun gets only an id and the store cannot
    // resolve this one.
    m_lastShellCommand = LastShellCommand{command.id, trimmed};
    QPointer<CustomCommandCoordinator> self(this);
    QMetaObject::invokeMethod(this, [self, command] {
        if (self)
            self->runWithOutput(command, {});
    }, Qt::QueuedConnection);
}

void CustomCommandCoordinator::rerun(const QUuid& commandID)
{
    // Checked before the store, which does not know a typed command's id. Each rerun gives the
    // text a new id, so only the latest typed command can be repeated; an older id matches neither
    // and does nothing.
    if (m_lastShellCommand && m_lastShellCommand->id == commandID) {
        runShellCommand(m_lastShellCommand->text);
        return;
    }
    // Starts with no values, so a command with a required argument asks for it again.
    runCommand(commandID, {});
}

void CustomCommandCoordinator::stop(const QUuid& runID)
{
    // The request counts only for the run that is live now. An id left over from an earlier run is
    // ignored, even if that process is still going.
    if (m_liveRun && m_liveRun->id == runID && m_liveRun->stop)
        m_liveRun->stop();
}

void CustomCommandCoordinator::stopAll()
{
    // Waiting runs have no process yet, so dropping them is enough; left in the list, they would
    // start once the shell is known. The two maps are not cleared here: each entry goes when its
    // run reports its end, and until then hasRunningCommands stays true.
    m_waitingForShell.clear();
    for (const auto& [id, stopRun] : m_liveSessions)
        if (stopRun)
            stopRun();
    for (const auto& [id, stopRun] : m_silentSessions)
        if (stopRun)
            stopRun();
}

void CustomCommandCoordinator::applySettings()
{
    const bool enabled = m_host.customCommandsEnabled();
    const bool listed = m_host.customCommandsShowInLauncher();
    if (!enabled) {
        // Unsaved changes in the editor are dropped. The editor is closed first, and the palette
        // is then reset if it still shows one of this feature's screens.
        closeEditor();
        if (m_host.isShowingCommandScreen())
            m_host.resetPaletteToLauncher();
    }
    std::vector<AppEntry> entries;
    if (enabled && listed)
        for (const CustomCommand& command : m_store.commands())
            if (command.isEnabled && command.showsInRootSearch)
                entries.push_back(AppEntry::customCommandEntry(command.id, command.name, command.iconSymbol));
    AppIndex::sortByName(entries);
    // Also called with an empty list when the feature is off or unlisted, which is what removes
    // the entries published earlier.
    m_appIndex.setEntries(AppIndex::List::customCommands, std::move(entries));
    const std::set<CommandID> builtIns{CommandID::createCustomCommand, CommandID::searchCustomCommands};
    // The flag means shown, not hidden: passing false puts both built-in commands into the index's
    // hidden set, and the next call works the same way for the unlisted set.
    m_appIndex.setCommandsHidden(builtIns, enabled);
    m_appIndex.setCommandsUnlisted(builtIns, listed);
}

void CustomCommandCoordinator::openList(const QString& query)
{
    if (!m_host.customCommandsEnabled())
        return;
    // A query always brings up the list, even when it is already showing. Only a call without a
    // query, made while the list is on screen, works as a toggle and falls through to hiding it.
    if (!m_host.isShowingListScreen() || !query.isEmpty()) {
        m_host.showListScreen(query.isEmpty() ? std::nullopt : std::optional<QString>(query));
        return;
    }
    // Run again while on screen, the command puts the list away.
    m_host.hidePalette(true);
}

void CustomCommandCoordinator::openEditor(const std::optional<CustomCommand>& command)
{
    if (!m_host.customCommandsEnabled())
        return;
    // No command means a new one. The session is set before the screen is shown, so the screen
    // finds it there. A session already open is replaced together with its unsaved text.
    m_editor.set(std::make_shared<CustomCommandEditorSession>(command));
    m_host.showEditorScreen();
}

void CustomCommandCoordinator::saveEditor()
{
    // The local shared pointer keeps the session alive through closeEditor, which drops the one in
    // m_editor.
    const std::shared_ptr<CustomCommandEditorSession> session = m_editor.value();
    if (!m_host.customCommandsEnabled() || !session || !session->canSave())
        return;
    CustomCommand draft = session->draftCommand();
    std::expected<void, CustomCommandValidationError> saved;
    QString message;
    if (!session->original()) {
        saved = m_store.add(draft);
        message = coordinatorText("Command created");
    } else {
        // Looked up by id again at saving time, because the command may have been deleted or
        // switched off since the editor opened.
        const CustomCommand* stored = m_store.findCommand(session->id());
        if (!stored) {
            session->setErrorMessage(coordinatorText("This command was deleted. Copy your changes before closing."));
            return;
        }
        // Whether a command is on is the settings pane's to change, also during an edit.
        draft.isEnabled = stored->isEnabled;
        saved = m_store.update(draft);
        message = coordinatorText("Command saved");
    }
    // The store's refusal, such as a name already in use, is shown in the session. The editor
    // stays open, so nothing the user typed is lost.
    if (!saved) {
        session->setErrorMessage(validationMessage(saved.error()));
        return;
    }
    closeEditor();
    m_host.showMessage(message, kit::DialogTone::success);
}

void CustomCommandCoordinator::closeEditor()
{
    if (!m_host.isShowingEditorScreen())
        return;
    // The screen is left first, so that no editor is showing when m_editor turns null.
    m_host.leaveEditorScreen();
    m_editor.set(nullptr);
}

QString CustomCommandCoordinator::abbreviatedPath(const QString& path, const QString& home)
{
    // An empty home would make the prefix below a bare "/", and "/opt" would become "~/opt". A
    // home of "/" would turn the root folder into "~".
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the test so that only whole folder names match: with home "/home/me",
    // "/home/me/src" becomes "~/src" and "/home/me2" stays as it is.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString CustomCommandCoordinator::expandedPath(const QString& path, const QString& home)
{
    return ShellCommandRunner::expandLeadingTilde(path, home);
}

void CustomCommandCoordinator::chooseWorkingDirectory()
{
    const std::shared_ptr<CustomCommandEditorSession> session = m_editor.value();
    if (!session)
        return;
    const QString start = session->workingDirectory().isEmpty() ? QString()
                                                                : expandedPath(session->workingDirectory(), m_environment.home);
    QPointer<CustomCommandCoordinator> self(this);
    // Weak, so that an open folder dialog does not keep a closed session alive.
    std::weak_ptr<CustomCommandEditorSession> asked = session;
    m_host.chooseWorkingFolder(start, [self, asked](std::optional<QString> folder) {
        const auto still = asked.lock();
        // A folder chosen after the editor closed or moved to another session is not stored.
        if (!self || !folder || !still || self->m_editor.value() != still)
            return;
        still->setWorkingDirectory(abbreviatedPath(*folder, self->m_environment.home));
    });
}

void CustomCommandCoordinator::deleteCommand(const QUuid& id)
{
    const CustomCommand* command = m_store.findCommand(id);
    if (!command)
        return;
    // Comes before remove because command points into the store, and its entry key has to be read
    // while the command is still there.
    m_host.forgetCommands({id}, {command->entryKey()});
    m_store.remove(id);
}

void CustomCommandCoordinator::confirmDelete(const QUuid& id)
{
    const CustomCommand* command = m_store.findCommand(id);
    if (!command)
        return;
    kit::DialogRequest request;
    request.title = coordinatorText("Delete “") + command->name + coordinatorText("”?");
    request.message = coordinatorText("Its shortcut, favorite slot and learned ranking go with it.");
    request.symbol = command->symbol();
    request.tone = kit::DialogTone::danger;
    request.actions = {{coordinatorText("Delete"), kit::DialogAction::Role::destructive}, {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    QPointer<CustomCommandCoordinator> self(this);
    // Only the id is captured: the pointer into the store may no longer hold when the answer
    // comes, and deleteCommand looks the command up again.
    m_host.presentDialog(std::move(request), [self, id](int answer) {
        // The order of these tests matters. deletesInMainProgram may pass the deletion on as a
        // side effect, so it is asked only once the user has chosen Delete.
        if (!self || answer != 0 || self->m_host.deletesInMainProgram(id))
            return;
        self->deleteCommand(id);
    });
}

int CustomCommandCoordinator::replaceCommands(const std::vector<CustomCommand>& list)
{
    // Ids and keys are copied first, since a command that replaceAll drops can no longer be asked
    // for its key.
    std::map<QUuid, QString> before;
    for (const CustomCommand& command : m_store.commands())
        before.emplace(command.id, command.entryKey());
    const int count = m_store.replaceAll(list);
    std::set<QUuid> removed;
    std::set<QString> keys;
    // Compares by id, so a command that comes back under its old id keeps its shortcut and
    // ranking. With A and B before and B and C in the new list, only A is forgotten.
    for (const auto& [id, key] : before)
        if (!m_store.findCommand(id)) {
            removed.insert(id);
            keys.insert(key);
        }
    if (!removed.empty())
        m_host.forgetCommands(removed, keys);
    return count;
}

// A count is part of one sentence of the catalogue, with the plural forms of the program's
// language; without a translation loaded "%n" would read "1 commands", so one has its own.
QString CustomCommandCoordinator::importSummary(int added, int found)
{
    // With 3 of 5 added, the text reads "Imported 3 commands. Skipped 2 already in your library."
    // translate fills in %n, and arg then fills in %1.
    if (added < found) {
        const QString skipped = QString::number(found - added);
        if (added == 1)
            return coordinatorText("Imported 1 command. Skipped %1 already in your library.").arg(skipped);
        return QCoreApplication::translate("CustomCommands", "Imported %n commands. Skipped %1 already in your library.", nullptr, added)
            .arg(skipped);
    }
    if (added == 1)
        return coordinatorText("Imported 1 command.");
    return QCoreApplication::translate("CustomCommands", "Imported %n commands.", nullptr, added);
}

QString CustomCommandCoordinator::importQuestion(int found)
{
    if (found == 1)
        return coordinatorText("Import 1 script?");
    return QCoreApplication::translate("CustomCommands", "Import %n scripts?", nullptr, found);
}

void CustomCommandCoordinator::importScriptFolder()
{
    const auto folder = m_host.chooseImportFolder();
    if (!folder)
        return;
    // Copied here on the main thread, so the scan on the worker does not read the member.
    const QString home = m_environment.home;
    runOffMain(this, [folder = *folder, home] { return RaycastScriptScanner::scanFolder(folder, home); },
               [this](std::vector<CustomCommand> found) { importScripts(found); });
}

void CustomCommandCoordinator::importScripts(const std::vector<CustomCommand>& found)
{
    // Captures this without a guard, so a later callback may call it only after checking that the
    // coordinator still exists.
    auto result = [this](const QString& title, const QString& message, kit::DialogTone tone) {
        kit::DialogRequest request;
        request.title = title;
        request.message = message;
        request.symbol = QStringLiteral("terminal");
        request.tone = tone;
        request.actions = {{coordinatorText("OK"), kit::DialogAction::Role::cancel}};
        m_host.presentDialog(std::move(request), [](int) {});
    };
    if (found.empty()) {
        result(coordinatorText("Nothing to Import"), coordinatorText("No Raycast script commands were found in this folder."),
               kit::DialogTone::neutral);
        return;
    }
    kit::DialogRequest warning;
    warning.title = importQuestion(int(found.size()));
    warning.message = coordinatorText("Imported commands run these files with your user account. Only import scripts you trust.");
    warning.symbol = QStringLiteral("terminal");
    warning.tone = kit::DialogTone::danger;
    warning.actions = {{coordinatorText("Import"), kit::DialogAction::Role::standard},
                       {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
    warning.defaultIndex = 0;
    warning.cancelIndex = 1;
    QPointer<CustomCommandCoordinator> self(this);
    // found and result are captured by copy, as the answer may come after the caller's list is
    // gone.
    m_host.presentDialog(std::move(warning), [self, found, result](int answer) {
        if (!self || answer != 0)
            return;
        const int added = self->m_store.importCommands(found);
        // Zero added is not a failure: it means that the store already had all the scripts found.
        if (added > 0)
            result(coordinatorText("Scripts Imported"), importSummary(added, int(found.size())), kit::DialogTone::success);
        else
            result(coordinatorText("Nothing to Import"), coordinatorText("Every script in this folder is already in your library."),
                   kit::DialogTone::neutral);
    });
}

} // namespace kv
