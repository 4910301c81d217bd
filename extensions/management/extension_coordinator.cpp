/*
 * Turns launcher entries, shortcuts and links into command sessions, and shows the messages and
 * dialogs that go with them on the palette. The ways in meet in launchResolved(): a view command
 * gets its screen and session, another foreground command first goes through
 * launchWithPreferencesRead(), after a keyring read if one is needed. Callbacks that may come late
 * hold m_self, a shared cell with this object's address that the destructor nulls, and test it
 * before they touch the coordinator. The yes-or-no questions go through present(), which refuses
 * when a dialog is already up.
 */
#include "extensions/management/extension_coordinator.h"

#include "core/localized_text.h"
#include "core/window_on_its_way.h"
#include "extensions/management/extension_launch.h"
#include "extensions/runtime/extension_storage.h"
#include "launcher/app_entry.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <chrono>

namespace kv::extensions {

namespace {

// Name lookup inside this namespace finds this one before kv::tr, so a caller that wants the other
// has to write kv::tr in full, as handleDeepLink() does.
QString tr(const char* text)
{
    return QCoreApplication::translate("Extensions", text);
}

// A keyring that answers within this is not worth a word.
constexpr std::chrono::milliseconds kKeyringWaitNoticeDelay{400};

} // namespace

ExtensionCoordinator::ExtensionCoordinator(ExtensionManager& manager, ExtensionPalette& palette)
    : m_manager(manager)
    , m_palette(palette)
    , m_self(std::make_shared<ExtensionCoordinator*>(this))
    , m_failures(manager.observeState([this](const ExtensionSessionState& state) { reportNoViewFailure(state); }))
{
}

// A command without a view runs with the palette put away, so a failure has no screen to land
// on: without a word here, a command that threw would look as if it had done its work.
void ExtensionCoordinator::reportNoViewFailure(const ExtensionSessionState& state)
{
    if (state.kind != ExtensionSessionState::Kind::failed)
        return;
    // Nothing may be running, or the extension or command may be gone. Each lookup passes null on,
    // so the single test of the command below covers all of these.
    const auto& running = m_manager.running();
    const auto* extension = running ? m_manager.installedExtension(running->extensionName) : nullptr;
    const auto* command = extension ? extension->command(running->commandName) : nullptr;
    if (!command || command->mode != ExtensionCommandMode::NoView)
        return;
    // Takes the first line that is not empty: "\nTypeError: x\n at f" gives "TypeError: x". A line
    // of blanks counts as not empty, trims to nothing and gets the general wording below.
    QString reason = state.message.section(u'\n', 0, 0, QString::SectionSkipEmpty).trimmed();
    if (reason.isEmpty())
        reason = tr("The extension gave no reason.");
    // Both values go into one arg() call: in chained calls, a "%2" inside the command's title
    // would be replaced by the reason.
    m_palette.showMessage(tr("“%1” failed: %2").arg(command->title, reason), kit::DialogTone::danger);
}

// Pending callbacks keep the cell alive past this object and find null in it. They are not
// cancelled, so an answer owed to somebody else, such as the one goBack() promises, can still be
// given.
ExtensionCoordinator::~ExtensionCoordinator()
{
    *m_self = nullptr;
}

QString ExtensionCoordinator::disabledMessage()
{
    return tr("Extensions are disabled — enable them in Settings");
}

// An entry whose command is no longer there is dropped without a word.
void ExtensionCoordinator::launch(const AppEntry& entry, ExtensionManager::LaunchRequest request)
{
    const auto found = m_manager.command(entry.id);
    if (!found)
        return;
    launchResolved(*found->first, *found->second, std::move(request));
}

// The two references are good for this call only. Whatever waits for the keyring carries names
// instead and looks the command up again.
void ExtensionCoordinator::launchResolved(const InstalledExtension& extension, const ExtensionCommand& command,
                                          ExtensionManager::LaunchRequest request)
{
    const bool background = request.launchType == ExtensionLaunchType::Background;
    if (command.mode == ExtensionCommandMode::View) {
        // The screen comes before the session, so a refusal here ends the launch with nothing
        // started. An empty fallback text is passed on as none.
        if (!m_palette.showCommandScreen(request.fallbackText && !request.fallbackText->isEmpty() ? request.fallbackText
                                                                                                    : std::nullopt)) {
            // The command screen belongs to a part of the program that is not there yet.
            m_palette.showMessage(tr("%1 needs the extension command screen, which isn't available yet").arg(command.title),
                                  kit::DialogTone::danger);
            return;
        }
        // The screen's session starts once the keyring has given the password values: asked
        // for now, the read it joins says, if it takes its time, what the empty screen waits for.
        if (readsKeyring(extension, command))
            noticeKeyringWait(extension.manifest.name, command.name);
    } else if (!background) {
        const ExtensionCommandRef ref{extension.manifest.name, command.name};
        // With no password to read there is nothing to wait for, and the launch goes on within
        // this call.
        if (!readsKeyring(extension, command))
            return launchWithPreferencesRead(ref, std::move(request));
        // The check for missing preferences needs the password values from the keyring, which
        // may take its time: the palette stays live meanwhile and says what it waits for.
        auto self = m_self;
        // Given without a screen command, so it speaks of the wait only; what a refusal means for
        // the launch is left to launchWithPreferencesRead().
        noticeKeyringWait(ref.extensionName);
        // Its preferences form shows once the keyring has answered: keys typed after a shortcut wait.
        m_manager.storage().readSecretPreferences(
            ref.extensionName, [self, ref, request, onItsWay = WindowOnItsWay::announce()]() mutable {
                if (*self)
                    (*self)->launchWithPreferencesRead(ref, std::move(request));
                // Let go after the launch step, so that a form it opens is up by then, and outside
                // the test, so that it also goes when the coordinator is gone.
                onItsWay.reset();
            });
        return;
    }
    // Reached by a view command and by a background run of any other kind. The latter starts with
    // no check of its preferences and no word on the palette from here.
    m_manager.startSession(extension, command, std::move(request));
}

// Starts the read, or joins one under way, and gives up to two messages: one if the answer is
// slow, and, when a screen command is named, one if the keyring refused and the command runs all
// the same.
void ExtensionCoordinator::noticeKeyringWait(const QString& extensionName, const QString& screenCommand)
{
    auto self = m_self;
    // Shared by the answer and the timer, as either may come first and both may outlive this call.
    auto answered = std::make_shared<bool>(false);
    // A command screen opens whatever the keyring answers: where it refused, the screen's
    // command runs without the passwords (or says why it cannot run), and the palette says so.
    const auto told = [self, answered, screen = ExtensionCommandRef{extensionName, screenCommand}] {
        *answered = true;
        if (!*self || screen.commandName.isEmpty())
            return;
        ExtensionCoordinator& coordinator = **self;
        // Looked up by entry ID, as the command may have gone during the wait. With preferences
        // still missing nothing is said, since the notice is about a command that runs without its
        // passwords.
        const auto found = coordinator.m_manager.command(screen.entryID());
        if (!found || !missingPreferences(coordinator.m_manager.storage(), *found->first, *found->second).empty())
            return;
        if (const auto notice = keyringRefusedLaunchNotice(coordinator.m_manager.storage(), *found->first, *found->second))
            coordinator.m_palette.showMessage(*notice, kit::DialogTone::neutral);
    };
    // True is taken to mean that there is no wait, so no timer is started.
    if (m_manager.storage().readSecretPreferences(extensionName, told))
        return;
    // An answer after 150 ms sets the flag and the timer stays silent; with one after 900 ms the
    // message is up from 400 ms on.
    QTimer::singleShot(kKeyringWaitNoticeDelay, [self, answered] {
        if (*self && !*answered)
            (*self)->m_palette.showMessage(tr("Waiting for the keyring to answer…"), kit::DialogTone::neutral);
    });
}

// The order of the tests decides what the user sees: switched off or gone ends silently, a keyring
// refusal gives its reason, missing preferences bring up the question, and only then does the
// command run.
void ExtensionCoordinator::launchWithPreferencesRead(const ExtensionCommandRef& ref, ExtensionManager::LaunchRequest request)
{
    // Looked up again: the extension may have gone or changed while the keyring answered.
    if (!m_manager.isEnabled())
        return;
    const auto found = m_manager.command(ref.entryID());
    if (!found)
        return;
    const InstalledExtension& extension = *found->first;
    const ExtensionCommand& command = *found->second;
    const auto missing = missingPreferences(m_manager.storage(), extension, command);
    // Asked before the form is offered, so that a user whose keyring refused reads that reason and
    // is not sent to fill in preferences.
    if (const auto refused = keyringRefusedLaunchError(m_manager.storage(), extension, missing)) {
        m_palette.showMessage(*refused, kit::DialogTone::danger);
        return;
    }
    if (!missing.empty()) {
        // Only the name is kept for the answer. The dialog may stay up long enough for the
        // extension to be removed or replaced, so the callback finds it again and checks the
        // switch again.
        const QString name = extension.manifest.name;
        auto self = m_self;
        promptForPreferences(extension, missing, [self, name](bool configure) {
            if (!*self || !configure)
                return;
            ExtensionCoordinator& coordinator = **self;
            if (!coordinator.m_manager.isEnabled())
                return;
            if (const auto* installed = coordinator.m_manager.installedExtension(name))
                coordinator.openPreferences(*installed);
        });
        return;
    }
    // Worked out before startSession() runs and shown once the palette has been put away and the
    // session started.
    const auto notice = keyringRefusedLaunchNotice(m_manager.storage(), extension, command);
    m_palette.hide(false);
    m_manager.startSession(extension, command, std::move(request));
    if (notice)
        m_palette.showMessage(*notice, kit::DialogTone::neutral);
}

// A shortcut pressed with extensions off, or for an entry that is gone, does nothing and shows
// nothing.
void ExtensionCoordinator::runHotKey(const QString& entryID)
{
    if (!m_palette.extensionsEnabled())
        return;
    const auto entry = m_manager.launcherEntry(entryID);
    if (!entry)
        return;
    // A second press on the command already on screen puts the palette away. Both tests are
    // needed: a command can run with no screen up, and the screen can belong to another command.
    if (m_palette.isShowingCommandScreen() && m_manager.running() == ExtensionCommandRef::fromEntryID(entryID)) {
        m_palette.hide(true);
        return;
    }
    launch(*entry, {});
}

// Unlike a shortcut, a link that leads nowhere is answered with a message. A link from an
// extension runs at once; any other waits for the user's consent.
void ExtensionCoordinator::handleDeepLink(const ExtensionDeepLink& link, ExtensionLinkSource source)
{
    if (!m_palette.extensionsEnabled()) {
        m_palette.showMessage(disabledMessage(), kit::DialogTone::danger);
        return;
    }
    const auto found = m_manager.resolveCommandLink(link.ownerOrAuthor, link.extensionName, link.commandName);
    if (!found) {
        m_palette.showMessage(kv::tr("No installed extension provides '%1'").arg(link.commandName), kit::DialogTone::danger);
        return;
    }
    ExtensionManager::LaunchRequest request{link.arguments, link.fallbackText, link.launchType, link.launchContext};
    if (source == ExtensionLinkSource::extension) {
        launchResolved(*found->first, *found->second, std::move(request));
        return;
    }
    // A link from another program runs a command, perhaps with input the user never typed:
    // the user is asked first, as for every other link that runs something.
    const QString name = found->first->manifest.name;
    const QString commandName = found->second->name;
    const QString entryID = ExtensionCommandRef{name, commandName}.entryID();
    auto self = m_self;
    // The callback holds names and a copy of the request, no pointers into the manager. It is
    // mutable so that the request can be moved on, which makes it good for one run.
    m_palette.askLinkConsent(found->second->title, entryID, link, [self, name, commandName, request]() mutable {
        if (!*self)
            return;
        ExtensionCoordinator& coordinator = **self;
        // The extension may have gone, or extensions been switched off, while the question was up.
        if (!coordinator.m_palette.extensionsEnabled())
            return;
        const auto* extension = coordinator.m_manager.installedExtension(name);
        const auto* command = extension ? extension->command(commandName) : nullptr;
        if (command)
            coordinator.launchResolved(*extension, *command, std::move(request));
    });
}

// The store page opens even with extensions off; the message follows it, to say why what is
// installed there won't run yet.
void ExtensionCoordinator::openStoreInstall(const ExtensionDeepLink::StoreInstall& install)
{
    m_palette.hide(false);
    m_palette.openStoreInstall(install.handle, install.name);
    if (!m_palette.extensionsEnabled())
        m_palette.showMessage(disabledMessage(), kit::DialogTone::danger);
}

// A URL that does not parse still brings up the launcher. Whatever is not a store install is taken
// for a command link, so a third kind of route needs its own branch here: std::get throws on it.
void ExtensionCoordinator::openURL(const QUrl& url, ExtensionLinkSource source)
{
    const auto route = ExtensionDeepLink::parse(url);
    if (!route) {
        m_palette.showLauncher();
        return;
    }
    if (const auto* install = std::get_if<ExtensionDeepLink::StoreInstall>(&*route))
        openStoreInstall(*install);
    else
        handleDeepLink(std::get<ExtensionDeepLink>(*route), source);
}

void ExtensionCoordinator::openPreferences(const InstalledExtension& extension)
{
    // The palette is not hidden first: it keeps the keyboard until the settings window has it,
    // and what is typed meanwhile goes to the extension's first field.
    m_palette.openExtensionSettings(extension.manifest.name);
}

void ExtensionCoordinator::applyEnabledSetting(bool enabled)
{
    m_manager.setEnabled(enabled);
}

void ExtensionCoordinator::forgetCommands(const std::vector<QString>& entryIDs)
{
    if (!entryIDs.empty())
        m_palette.forgetCommands(entryIDs);
}

// No arguments is answered as nullopt, never as an empty list, so a caller needs one test only.
// The kind is checked first, before the ID is looked up as a command's.
std::optional<std::vector<ExtensionCommandArgument>> ExtensionCoordinator::inlineArguments(const AppEntry& entry) const
{
    if (entry.kind != AppEntry::Kind::extensionCommand)
        return std::nullopt;
    const auto found = m_manager.command(entry.id);
    if (!found || found->second->arguments.empty())
        return std::nullopt;
    return found->second->arguments;
}

// On a command's second screen one call pops it and answers true; the next finds nothing to pop,
// ends the session and answers false. The callback may be empty; if given, it is called once on
// either path, even when the coordinator has gone meanwhile.
void ExtensionCoordinator::goBack(std::function<void(bool popped)> done)
{
    auto self = m_self;
    m_manager.popNavigation([self, done = std::move(done)](bool popped) {
        if (!*self || popped) {
            if (done)
                done(popped);
            return;
        }
        // The command's first screen goes back to where it was opened from; opened on its own
        // (a shortcut, a link), the palette goes with it.
        (*self)->m_manager.endSession([self, done] {
            if (*self && !(*self)->m_palette.popScreen())
                (*self)->m_palette.hide(true);
            if (done)
                done(false);
        });
    });
}

void ExtensionCoordinator::closeToRoot()
{
    auto self = m_self;
    // The palette is reset from the callback, once the session has ended, not alongside it.
    m_manager.endSession([self] {
        if (*self)
            (*self)->m_palette.resetToLauncher();
    });
}

// Requests passed here must have the accepting action first and the cancelling one second, as the
// indexes are fixed below and only index 0 counts as yes. With a dialog already up the answer is
// false and comes before this call returns.
void ExtensionCoordinator::present(kit::DialogRequest request, std::function<void(bool)> answer)
{
    if (m_palette.isShowingDialog()) {
        answer(false);
        return;
    }
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    m_palette.present(std::move(request), [answer = std::move(answer)](int index) { answer(index == 0); });
}

// Goes to the palette directly, as present() knows only yes and no. Cancel follows the
// applications: with three of them, 0 to 2 are choices and 3 is Cancel, so 3, like a negative
// index, answers none.
void ExtensionCoordinator::chooseApplication(const QString& fileName, const QStringList& applications,
                                             std::function<void(std::optional<int>)> answer)
{
    if (m_palette.isShowingDialog() || applications.isEmpty()) {
        answer(std::nullopt);
        return;
    }
    kit::DialogRequest request;
    request.title = tr("Open With");
    request.message = fileName;
    request.symbol = QStringLiteral("questionmark.circle");
    for (const QString& application : applications)
        request.actions.push_back({application, kit::DialogAction::Role::standard});
    request.actions.push_back({tr("Cancel"), kit::DialogAction::Role::cancel});
    request.defaultIndex = 0;
    request.cancelIndex = int(applications.size());
    const int count = int(applications.size());
    m_palette.present(std::move(request), [count, answer = std::move(answer)](int index) {
        answer(index >= 0 && index < count ? std::optional(index) : std::nullopt);
    });
}

// A destructive alert changes symbol, tone and the primary action's role together. That action
// remains the default, since present() sets it for every request.
void ExtensionCoordinator::confirm(const ExtensionAlert& alert, std::function<void(bool)> answer)
{
    kit::DialogRequest request;
    request.title = alert.title;
    request.message = alert.message;
    request.symbol = alert.isDestructive ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("questionmark.circle");
    request.tone = alert.isDestructive ? kit::DialogTone::danger : kit::DialogTone::neutral;
    request.actions = {{alert.primaryTitle, alert.isDestructive ? kit::DialogAction::Role::destructive : kit::DialogAction::Role::standard},
                       {alert.dismissTitle, kit::DialogAction::Role::cancel}};
    present(std::move(request), std::move(answer));
}

void ExtensionCoordinator::promptForPreferences(const InstalledExtension& extension,
                                                const std::vector<ExtensionPreferenceDeclaration>& missing,
                                                std::function<void(bool)> answer)
{
    kit::DialogRequest request;
    request.title = extension.manifest.title;
    // Borrows the wording of the launch error, so the question names the same missing preferences
    // as that error would.
    request.message = ExtensionLaunchError::missingPreferences(missing).description();
    request.symbol = QStringLiteral("puzzlepiece.extension");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{tr("Configure Extension"), kit::DialogAction::Role::standard}, {tr("Cancel"), kit::DialogAction::Role::cancel}};
    present(std::move(request), std::move(answer));
}

void ExtensionCoordinator::confirmEnable(std::function<void(bool)> answer)
{
    kit::DialogRequest request;
    request.title = tr("Enable extensions?");
    request.message = tr("Extensions are third-party JavaScript, run on this computer. A running command holds a JavaScript "
                         "engine in memory until you leave it — expect Kestrova to use noticeably more RAM while one is open.");
    request.symbol = QStringLiteral("puzzlepiece.extension");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{tr("Enable"), kit::DialogAction::Role::standard}, {tr("Cancel"), kit::DialogAction::Role::cancel}};
    present(std::move(request), std::move(answer));
}

// Only asks; the removal is up to whoever gets the answer. The sync setting is read as the dialog
// is built and changes its words, nothing else.
void ExtensionCoordinator::confirmUninstall(const InstalledExtension& extension, std::function<void(bool)> answer)
{
    kit::DialogRequest request;
    request.title = tr("Uninstall %1?").arg(extension.manifest.title);
    // With extensions in sync, the uninstall travels to the user's other computers as well.
    request.message = m_palette.syncsExtensions()
                          ? tr("Removes the extension and everything it stored — its preferences, its cache and its own files — on "
                               "this computer and your other computers.")
                          : tr("Removes the extension and everything it stored — its preferences, its cache and its own files. "
                               "Its commands leave the launcher.");
    request.symbol = QStringLiteral("trash");
    request.tone = kit::DialogTone::danger;
    request.actions = {{tr("Uninstall"), kit::DialogAction::Role::destructive}, {tr("Cancel"), kit::DialogAction::Role::cancel}};
    present(std::move(request), std::move(answer));
}

void ExtensionCoordinator::confirmCleanUp(qint64 items, qint64 bytes, std::function<void(bool)> answer)
{
    // Nothing to remove is answered as a no without a dialog. The test is on items, not bytes, so
    // empty leftovers are still offered.
    if (items == 0) {
        answer(false);
        return;
    }
    kit::DialogRequest request;
    // One decimal and steps of 1000: 1500000 bytes read as 1.5 MB, with the decimal sign of the
    // user's locale.
    request.title = tr("Clean up %1?").arg(QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));
    request.message = tr("Removes build files left by an interrupted install, and the storage of extensions that are no longer "
                         "installed. Installed extensions are untouched.");
    request.symbol = QStringLiteral("trash");
    request.tone = kit::DialogTone::danger;
    request.actions = {{tr("Clean Up"), kit::DialogAction::Role::destructive}, {tr("Cancel"), kit::DialogAction::Role::cancel}};
    present(std::move(request), std::move(answer));
}

} // namespace kv::extensions
