#pragma once
// What the program hands the core: the platform backends it picked at start and the places
// messages and dialogs appear. The core keeps it for its life; modules read it through
// CoreServices::environment. Main thread, unless a member says otherwise.

#include "palette/kit/dialog_request.h"
#include "platform/launch_output.h"
#include "platform/paths.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kv {

class AccessibleText;
class ApplicationWindows;
class Clock;
class FloatingWindowState;
class HyperKeymap;
class KeySynthesizer;
class KeywordKeySource;
class LoginItem;
class Pasteboard;
class PasteboardAccess;
class PasteKeystroke;
class PermissionProbes;
class QuicklinkLibraryOpening;
class ReduceMotionPreference;
class Scheduler;
class SecretStore;
class SessionStateSource;
class SettingsProcessLauncher;
class ToolkitInput;
class UserDefaults;
class UserIdle;
class WindowFrames;
class WindowSystem;
struct ApplicationScanInput;
struct HotKeyBackends;
namespace kit {
class KitEnvironment;
}

class StartupNotification;
class BusApplicationActivator;

struct AppCoreEnvironment {
    UserDefaults& defaults;
    LoginItem& loginItem;
    Scheduler& scheduler;
    Clock& clock;
    HotKeyBackends& hotKeyBackends;
    WindowSystem& windows;
    ApplicationWindows& applicationWindows;
    kit::KitEnvironment& kit;
    Paths paths;
    FloatingWindowState* floating = nullptr;
    // The quicklinks library the process began to open at its start, if it did.
    QuicklinkLibraryOpening* quicklinkLibrary = nullptr;
    // How applications start as the desktop's launchers start them: startup notification, the
    // bus for DBusActivatable entries, and where their output goes. None of them in tests.
    std::shared_ptr<StartupNotification> startupNotification;
    std::shared_ptr<BusApplicationActivator> busActivator;
    LaunchOutputPlaces launchOutput;
    // Other programs' windows for the window commands; none without an X11 desktop.
    WindowFrames* windowFrames = nullptr;
    // Windows the switcher can list and focus where nothing can move them (a compositor's
    // toplevel list); the switcher uses `windowFrames` when there are those.
    WindowFrames* switcherWindows = nullptr;
    std::optional<QString> bundleIdentifier = QStringLiteral("com.lornquist.kestrova");
    // What the application scan reads; this process's environment when empty.
    std::function<ApplicationScanInput()> scanInput;
    std::function<void(const QString& message, kit::DialogTone tone)> showMessage;
    // Shows a view of a feature's own in the message HUD's place (it owns the view then).
    std::function<void(QWidget* view)> presentHUD;
    // Set where every new window of ours takes the keyboard from the program the user types in
    // (GNOME on Wayland): the passing windows (the room and volume HUDs, the dictation panel)
    // say what they show through `showMessage`, or through `show` here, the desktop's
    // notifications, which take no keyboard. `show` puts up a notice of its own, apart from the
    // messages, that lasts until `dismiss` or its next `show`; its Cancel button runs `onCancel`,
    // and `undelivered` runs where no notification server took it.
    struct KeyboardFreeNotice {
        std::function<void(const QString& text, std::function<void()> onCancel, std::function<void()> undelivered)> show;
        std::function<void()> dismiss;
    };
    std::function<std::unique_ptr<KeyboardFreeNotice>()> keyboardFreeNotice;
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> presentDialog;
    // Takes the dialog on screen away as its cancel action would; empty where nothing can.
    std::function<void()> dismissDialog;
    // Links of the extension schemes; empty until the extension runtime takes them.
    std::function<void(const QUrl&)> openExtensionLink;
    // Installs a staged update at quit and says when it is done; empty until updates exist.
    std::function<void(std::function<void()> finished)> finishUpdate;
    // Starts the first-run flow; empty while the program has none.
    std::function<void()> startOnboarding;
    // Starts the settings process; this program in the settings role when none is given.
    SettingsProcessLauncher* settingsLauncher = nullptr;
    // Quits and starts the program again once this process has ended; empty where it cannot.
    // False when what starts it again could not be started: then nothing quits.
    std::function<bool()> relaunch;
    // Quits the program in order, as its Quit menu item does; empty in tests that have no loop.
    std::function<void()> quit;
    // AI providers: the keyring for keys, request headers and agent environments. Without one,
    // every secret operation fails with its sentence; nothing is kept elsewhere.
    SecretStore* secrets = nullptr;
    // Clipboard history: the desktop's clipboard and the paste keystroke; in-memory stand-ins
    // (which say that pasting is not possible) when not given.
    Pasteboard* pasteboard = nullptr;
    PasteKeystroke* pasteKeystroke = nullptr;
    // Lets the toolkit handle the keys already sent to the palette before a toggle from outside
    // hides it; without it, the toggle acts at once.
    ToolkitInput* toolkitInput = nullptr;
    // Time since the user's last input; text recognition waits for an idle user. Without it,
    // recognition runs whenever there is work.
    UserIdle* userIdle = nullptr;

    // --- Snippets: typed-keyword observation, synthetic keys and the clipboard they borrow.
    // Absent ones are replaced by backends that refuse with a sentence (no X11 session).
    KeywordKeySource* keywordKeys = nullptr;
    KeySynthesizer* keySynthesizer = nullptr;
    PasteboardAccess* snippetPasteboard = nullptr;
    AccessibleText* accessibleText = nullptr;
    // The program's own process, whose windows never take injected text.
    std::int64_t ownPid = 0;
    // Reads the PRIMARY selection (what is selected right now); may wait on its owner, so it is
    // called off the main thread. Empty without an X11 desktop.
    std::function<std::optional<QString>()> primarySelection;
    // The process whose window owns the PRIMARY selection; called off the main thread.
    std::function<std::optional<std::int64_t>()> primarySelectionOwnerPid;
    // --- Hyper key: the X server's keymap and raw keys; none without an X11 desktop.
    HyperKeymap* hyperKeymap = nullptr;
    // Sleep, screen lock and session switches, during which the hyper key stands down; a switch
    // away also stops modifier-only shortcuts.
    SessionStateSource* sessionState = nullptr;
    // --- Onboarding: the input-control probe and why it fails, and the desktop's wish for less
    // motion. Absent ones count as granted and as motion allowed.
    PermissionProbes* permissions = nullptr;
    std::function<QString()> keysUnavailableReason;
    // --- Clipboard: why the history cannot see other programs' copies (a Wayland compositor
    // without clipboard control); none where it can.
    std::optional<QString> clipboardLimitation;
    ReduceMotionPreference* reduceMotion = nullptr;
    // --- end onboarding
    // --- Quick actions: the progress message with its Cancel button, taken down at once.
    std::function<void(const QString& message, std::function<void()> onCancel)> showProgress;
    std::function<void()> dismissProgress;
    // --- end quick actions
    // --- Dictation: whether the X server reports a held key without repeated presses (hold to
    // talk needs it); none: it does.
    std::function<bool()> detectableAutoRepeat;
};

} // namespace kv
