#pragma once
// What the core's own stores and services are built from: the folders the settings name, the
// update feed, the uninstaller's search path, the application scan's input, what the clipboard
// manager, the text injector and the notes store ask of the program, and the stand-ins for the
// backends the program did not hand over. The features whose stores these are read the same values through here, so
// the two never disagree. Main thread only.

#include "platform/app_in_front_focus.h"
#include "calculator/date_recognisers.h"
#include "clipboard/clipboard_manager.h"
#include "launcher/apps/application_scan.h"
#include "platform/paths.h"
#include "snippets/injection/injection_target.h"
#include "snippets/injection/text_injector.h"
#include "notes/notes_repository.h"
#include "snippets/snippet_repository.h"
#include "uninstall/uninstall_session.h"
#include "updates/update_check_store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kv {

class AppSettings;
class Clock;
class InjectableTextView;
class KeySynthesizer;
class KeywordKeySource;
class MemoryPasteKeystroke;
class MemoryPasteboard;
class PasteKeystroke;
class Pasteboard;
class RunningAppsMonitor;
class SecretStore;
class UserDefaults;
struct AppCoreEnvironment;
struct FeatureTables;

// What the application scan reads: the environment's folders and languages, then the folders
// the user added, in their names' languages.
ApplicationScanInput launcherScanInput(const AppCoreEnvironment& environment, const AppSettings& settings);
// The desktop-entry locales of the user's languages, most preferred first.
QStringList userDesktopEntryLocales();

// The snippets repository of the folder the settings name (the default folder when none is set).
SnippetRepository snippetsRepositoryFor(const AppSettings& settings, const Paths& paths);

// The keys typed in other programs' windows, and the typing into them, as the program handed
// them; where it handed none, a stand-in kept in `standIn` refuses with the reason (no X11
// session).
KeywordKeySource& keywordKeysOrStandIn(KeywordKeySource* given, std::unique_ptr<KeywordKeySource>& standIn);
KeySynthesizer& keySynthesizerOrStandIn(KeySynthesizer* given, std::unique_ptr<KeySynthesizer>& standIn);

// The desktop's clipboard and the paste keystroke as the program handed them, else the
// in-memory stand-ins (whose keystroke says that pasting is not possible).
Pasteboard& pasteboardOrStandIn(Pasteboard* given, MemoryPasteboard& standIn);
PasteKeystroke& pasteKeystrokeOrStandIn(PasteKeystroke* given, MemoryPasteKeystroke& standIn);

// The keyring as the program handed it, else a stand-in kept in `standIn` that refuses every
// operation with its sentence.
SecretStore& secretStoreOrStandIn(SecretStore* given, std::shared_ptr<SecretStore>& standIn);
// The same for work that may outlast the core (a pool job that reads the agents' variables as
// the quit tears the core down): the function shares the keyring it returns where a shared
// pointer owns it, or owns its stand-in, so that it answers after the core has gone.
std::function<SecretStore&()> secretStoreForWork(SecretStore* given);

// The calculator's dates: now from the core's clock, the user's calendar as it is when asked.
calc::CalcDateEnvironment calcDateEnvironment(const Clock& clock);

// What the clipboard manager asks of the desktop: the applications whose copies are not kept,
// the application whose window is active, the folders whose files are never recorded, and
// whether the clipboard holds the snippets' borrowed contents.
ClipboardManager::Environment clipboardManagerEnvironment(const AppCoreEnvironment& environment, const AppSettings& settings,
                                                          RunningAppsMonitor& runningApps);

// Where keys reach the app in front without a known window (GNOME on Wayland), what tells that
// app from ours and the desktop's own on the accessibility bus.
AppInFrontFocus appInFrontFocus(const AppCoreEnvironment& environment, std::function<bool(std::int64_t pid)> isSettingsProcess);

// What the text injector types and pastes through. `tables` may be filled later (the modules'
// primary-selection reader): it is read at each call.
TextInjector::Services textInjectorServices(const AppCoreEnvironment& environment, const AppSettings& settings,
                                            KeySynthesizer& keys, ClipboardManager& clipboard, const FeatureTables& tables,
                                            std::function<bool(std::int64_t pid)> isSettingsProcess);

// Where the notes keep the name of the open note: the preferences' "notesActiveFileName".
std::function<std::optional<QString>()> notesActiveFileReader(const UserDefaults& defaults);
std::function<void(const std::optional<QString>&)> notesActiveFileWriter(UserDefaults& defaults);

// This program's process, as its windows name it.
std::int64_t ownProcessID(const AppCoreEnvironment& environment);

// The editor of the program's own in `focus` that takes injected text (the note editor, the
// chat composer); none for any other field of ours.
std::shared_ptr<InjectableTextView> ownTextEditor(QWidget* focus);
// Where typed and inserted text goes now: another program's active window, or the editor of
// ours that has the keyboard (none for any other field of ours, or the settings process).
std::optional<InjectionTarget> currentInjectionTarget(const AppCoreEnvironment& environment,
                                                     const std::function<bool(std::int64_t pid)>& isSettingsProcess);

// The notes repository of the folder the settings name (the default folder when none is set).
NotesRepository notesRepositoryFor(const AppSettings& settings, const Paths& paths);

// The uninstaller's run: what it needs of the program (this program's identity, the search path).
uninstall::UninstallSession::Environment uninstallSessionEnvironment(const AppCoreEnvironment& environment);

// Updates: where the release list is read (a feed the preferences name, else the installed
// program's), and the channel this installation follows (none for a build tree or a package).
// The release list's address: the preference "updateFeedURL", else the installation's own; empty
// when neither names one.
QUrl updateFeedAddress(const UserDefaults& defaults);
// Whether the preference "updateFeedURL" names the address, over the installation's own.
bool updateFeedAddressChosen(const UserDefaults& defaults);
updates::UpdateCheckStore::Fetch updateReleaseFetch(UserDefaults& defaults);
std::optional<QString> updateChannelIdentifier();

} // namespace kv
