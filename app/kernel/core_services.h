#pragma once
// What a feature module may use of the program: the preferences and settings, time, the places
// it writes, the palette and its screens, the message HUD and dialogs, the hot keys, the
// launcher's index and the desktop's launcher, and the text injector for the window in front.
// The kernel builds one in its constructor (makeCoreServices, from its parts and the narrow
// CoreServicesHost it answers) and it lives as long as the kernel; modules keep a reference.
// Everything here runs on the main thread.

#include "palette/core/palette_mode.h"
#include "palette/kit/dialog_request.h"
#include "platform/paths.h"
#include "platform/subscription.h"
#include "platform/window_system.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace kv {

class AliasStore;
class AppCore;
class AppIndex;
class AppLauncher;
class AppSettings;
class ApplicationWindows;
class ApplicationScanner;
class ClipboardStore;
class Clock;
class DeepLinkCoordinator;
class FeatureModule;
class FavoritesStore;
class HotKeyAction;
class IconCache;
class LauncherRankingStore;
class LauncherScreenParts;
class PaletteAssembly;
class PalettePanel;
class PaletteQuickLookController;
class PasteKeystroke;
class PaletteState;
class Pasteboard;
struct PasteboardRepresentation;
class RunningAppsMonitor;
class Scheduler;
class SecretStore;
class TextInjector;
class UserDefaults;
class VisibilityStore;
struct HotKeyServices;
struct AppCoreEnvironment;
struct DeepLinkInput;
enum class BusyReason;
struct FeatureTables;
struct InjectionTarget;
struct SettingsRequest;
namespace kit {
class KitEnvironment;
}

// One value a reaction follows: subscribes the given callback to its changes.
using TrackedValue = std::function<Subscription(std::function<void()>)>;
template <typename Property>
TrackedValue trackValue(Property& property)
{
    return [&property](std::function<void()> changed) {
        return property.observe([changed = std::move(changed)](const auto&) { changed(); });
    };
}

// What the kernel owns that a module uses as it is.
struct CoreParts {
    UserDefaults& defaults;
    AppSettings& settings;
    Scheduler& scheduler;
    Clock& clock;
    Paths paths;
    kit::KitEnvironment& kit;
    // This program's identity as desktop entries name it; none in tests that give it none.
    std::optional<QString> bundleIdentifier;
    HotKeyServices& hotKeys;
    AppIndex& appIndex;
    // The launcher's marks on its items: favourite slots, hidden items, aliases, learned ranking.
    FavoritesStore& favorites;
    VisibilityStore& visibility;
    AliasStore& aliases;
    LauncherRankingStore& launcherRanking;
    AppLauncher& appLauncher;
    RunningAppsMonitor& runningApps;
    // The application scan; a scan asked for while one runs joins it.
    ApplicationScanner& appScan;
    PaletteState& palette;
    ClipboardStore& clipboard;
    // The desktop's clipboard itself, for what goes there without entering the history.
    Pasteboard& pasteboard;
    TextInjector& textInjector;
    // Posts the paste keys to the window in front, or a stand-in that says pasting is not
    // possible here.
    PasteKeystroke& pasteKeystroke;
    // Other programs' windows through the window manager.
    ApplicationWindows& applicationWindows;
    // The platform backends and the places messages appear that the program handed the core
    // (app/kernel/app_core_environment.h), for the features that need one of their own.
    AppCoreEnvironment& environment;
};

struct CoreServices : CoreParts {
    // ---- The palette window: none of these makes it.
    std::function<bool()> hasPalette;
    std::function<bool()> isPaletteVisible;
    // Whether the palette shows the screen of `mode` now.
    std::function<bool(PaletteMode mode)> isPaletteShowing;
    // The palette's panel; none before the palette is made.
    std::function<PalettePanel*()> palettePanel;
    // Whether the shown palette lost the keyboard to a window it is still shown under: its own
    // command then shows it in front again as it is, query and all, rather than hiding it.
    std::function<bool()> paletteLostKeyboard;
    std::function<void()> bringPaletteBack;
    std::function<void(bool focusBack)> hidePalette;
    // Hides the palette window whether or not it shows now (its hide hooks run); nothing before
    // it is made.
    std::function<void(bool focusBack)> closePalette;
    // The palette's quick look; none before the palette is made.
    std::function<PaletteQuickLookController*()> paletteQuickLook;
    // The launcher's icon cache, whose fitted icons other screens' rows draw too; none before
    // the palette is made.
    std::function<IconCache*()> launcherIcons;
    // The palette stays up until a window of the program's own takes the keyboard from it, and
    // keeps what is typed meanwhile for that window (taken once; empty when nothing was typed).
    std::function<void()> handOffPalette;
    std::function<QString()> takeTypedAhead;
    // The window that was in front before the palette showed; none while it has not.
    std::function<std::optional<DesktopWindow>()> previousApp;
    // The window of the program's own that had the keyboard before the palette showed; none
    // while it has not, or before the palette is made.
    std::function<std::optional<quintptr>()> previousOwnWindow;
    // The same window as the program's own widget (under Wayland no id names it); none while the
    // palette came up over another program's, or once the window is deleted.
    std::function<QWidget*()> previousOwnWidget;
    // Shows the palette on a screen (made on first use).
    std::function<void(PaletteMode mode)> openPalette;
    // The same with the search field filled in (none: left as it was).
    std::function<void(PaletteMode mode, std::optional<QString> query)> openPaletteWithQuery;
    // Opens the launcher, with the search field filled in (none: left as it was); `resume`
    // brings back what it showed when it hid, as a shortcut's toggle does.
    std::function<void(std::optional<QString> query, bool resume)> openLauncher;
    // Moves the palette that shows to another screen.
    std::function<void(PaletteMode mode)> switchPaletteMode;
    // Draws the palette's rows again while it shows.
    std::function<void()> refreshPalette;
    // Paints the launcher's rows again as they are (something drawn in them moves) while the
    // palette shows; nothing is rebuilt.
    std::function<void()> repaintLauncherRows;
    // The window in front that takes injected text; none when it is the program's own.
    std::function<std::optional<InjectionTarget>()> currentInjectionTarget;

    // Copies a text to the clipboard as the clipboard history copies (no paste, the palette stays).
    std::function<void(const QString& text)> copyText;
    // Pastes a text into the window in front through the clipboard history's paster; the
    // palette hides first unless `keepPaletteOpen`.
    std::function<void(const QString& text, bool keepPaletteOpen)> pasteText;
    // Opens the settings window on a pane.
    std::function<void(const SettingsRequest& request)> showSettings;
    // Whether `pid` is the settings process this program started.
    std::function<bool(std::int64_t pid)> isSettingsProcess;

    // ---- The start and later changes.
    // Whether the quit has begun; what ends now is not the user's doing.
    std::function<bool()> isShuttingDown;
    // Runs `step` once the palette's first frame is drawn when the start shows the palette,
    // else at once.
    std::function<void(std::function<void()> step)> afterFirstFrame;
    // Runs `apply` in a main-thread task after any tracked value changed, while the core
    // exists; a burst of changes costs one reaction. Installing applies nothing.
    std::function<void(std::vector<TrackedValue> tracked, std::function<void()> apply)> observe;
    // Starts the program again once this process has quit (a new language, an update in
    // place); asking again, or where the program cannot start itself, does nothing.
    std::function<void()> requestRelaunch;
    std::function<bool()> relaunchRequested;
    // What keeps the user busy now (a dialog, a recording, text on its way), most pressing
    // first; none when nothing does.
    std::function<std::optional<BusyReason>()> busyReason;
    // Shows the support window through the core's way in (`AppCore::showSupportWindow`, which
    // tests replace); nothing while the program has none.
    std::function<void()> showSupportWindow;

    // ---- The message HUD and the core's dialogs; one dialog shows at a time, a request made
    // while another shows answers at once as cancelled.
    std::function<void(const QString& message, kit::DialogTone tone)> showMessage;
    // A dialog of the feature's own making.
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> presentDialog;
    // A question of the screen the palette may show, such as the consent its chat's tools ask
    // for: `ofShownScreen`, asked as it comes, tells whether that screen is the one up. It then
    // shows at once over the palette, though the user is typing there; other dialogs that come
    // while they type wait for the palette to go.
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer, std::function<bool()> ofShownScreen)>
        presentScreenDialog;
    std::function<bool()> isShowingDialog;
    // The user chose a command to run: the dialogs it brings show over the palette.
    std::function<void()> commandGiven;
    std::function<void(const QString& message)> showFailure;
    std::function<void(const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                       kit::DialogTone tone, kit::DialogAction::Role confirmRole, std::function<void(bool)> answer)>
        confirm;
    std::function<void(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone,
                       std::function<void()> dismissed)>
        showNotice;
    std::function<void(const QString& title, const QString& message, const QString& symbol, const QString& retryTitle,
                       std::function<void(bool)> answer)>
        reportFailure;
    std::function<void(const QString& title, const QString& message, std::function<void(bool move)> answer)> confirmMoveToTrash;
    std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)> showTrashNotice;

    // ---- Links of this program's own scheme.
    std::function<bool(const QUrl&)> handlesDeepLink;
    std::function<void(const QUrl&)> openDeepLink;

    // A removed item's shortcuts, favourite slots, hidden marks, aliases and learned ranking go
    // with it.
    std::function<void(const std::vector<HotKeyAction>& actions, const std::set<QString>& entryIDs)> forgetLauncherItems;

    // ---- What the modules of the chat, clipboard, sync, commands, extensions and quick actions
    // reach of the kernel.
    // The palette, made on first use: its coordinator, its window and the root view's logic.
    std::function<PaletteAssembly&()> paletteAssembly;
    // What the modules added to the kernel's tables; filled once every module is built.
    std::function<const FeatureTables&()> featureTables;
    // Ends the program in order, as the Quit item does.
    std::function<void()> quit;
    // Whether the program has a support window to show now.
    std::function<bool()> hasSupportWindow;
    // The keyring; a stand-in that refuses every operation with its sentence where the program
    // has none.
    std::function<SecretStore&()> secretStore;
    // Takes the dialog on screen away, answered with its cancel action.
    std::function<void()> dismissDialog;
    // The selected text of the window in front, through the clipboard history's reader; none
    // when nothing is selected or the clipboard module has gone.
    std::function<void(std::function<void(std::optional<QString>)> answer)> readSelectedText;
    // A link from another program that runs something the link coordinator does not carry out
    // itself: asks with all its input shown, unless the user always allows `key`; `run` runs
    // once allowed.
    std::function<void(const QString& title, const QString& key, const DeepLinkInput& input, std::function<void()> run)>
        askBeforeRunningLink;

    // ---- What the launcher, rooms, snippets and the window modules reach beyond their own stores.
    // Opens a link or a file with the application `bundleID` (none: the one the desktop picks),
    // as a quicklink opens, and waits for the desktop's answer: `done` gets nothing when it was
    // opened, else the sentence that says why not.
    std::function<void(const QString& link, const std::optional<QString>& bundleID,
                       std::function<void(std::optional<QString> failure)> done)>
        openLink;
};

// What the kernel answers to the parts built beside it (these services, the hot keys' and the
// deep links' wiring), for as long as it exists.
class CoreServicesHost {
public:
    // A handle that lets a callback find out whether the kernel still exists (it holds null
    // once the kernel's teardown has reached its callbacks).
    virtual std::weak_ptr<AppCore*> weakHandle() const = 0;
    // The feature modules in the list's order; none once they have gone in the teardown.
    virtual const std::vector<std::unique_ptr<FeatureModule>>& features() const = 0;
    // The palette, and the launcher screen's parts made with it; none before it is made.
    virtual PaletteAssembly* madePalette() const = 0;
    virtual LauncherScreenParts* launcherParts() const = 0;
    // What the palette keeps typed ahead is the settings window's, on its way.
    virtual bool settingsAwaitsTypedAhead() const = 0;
    // The palette stays up for a window of this process that is about to take the keyboard.
    virtual void handOffPaletteToOwnWindow() = 0;
    // The palette, made on first use.
    virtual PaletteAssembly& paletteAssembly() = 0;
    virtual void openLauncher(std::optional<QString> query, bool resume) = 0;
    virtual void togglePalette() = 0;
    // The user chose a command to run (a row, a shortcut): the questions and notices it brings
    // answer them, and show over the palette.
    virtual void commandGiven() = 0;
    // Whether a shortcut's item runs now, and its name as menus show it.
    virtual bool allowsHotKeyAction(const HotKeyAction& action) const = 0;
    virtual std::optional<QString> hotKeyDisplayName(const HotKeyAction& action) const = 0;
    // What the modules added to the kernel's tables.
    virtual const FeatureTables& featureTables() const = 0;
    // The services built here, as the kernel keeps them.
    virtual CoreServices& services() = 0;
    virtual void showSettings(const SettingsRequest& request) = 0;
    virtual bool isSettingsProcess(std::int64_t pid) const = 0;
    virtual bool isShuttingDown() const = 0;
    virtual void afterFirstFrame(std::function<void()> step) = 0;
    virtual void observeValues(std::vector<TrackedValue> tracked, std::function<void()> apply) = 0;
    // The message HUD, and the one dialog on screen at a time.
    virtual void showMessage(const QString& message, kit::DialogTone tone) = 0;
    virtual void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) = 0;
    virtual void presentScreenDialog(kit::DialogRequest request, std::function<void(int)> answer,
                                     std::function<bool()> ofShownScreen) = 0;
    virtual bool isShowingDialog() const = 0;
    virtual DeepLinkCoordinator& deepLinkCoordinator() = 0;

protected:
    ~CoreServicesHost() = default;
};

// The services over the kernel's parts; each call goes to `host` at the time it is made.
CoreServices makeCoreServices(CoreServicesHost& host, CoreParts parts);

// Puts `text` on the clipboard as an ordinary copy (the history records it), through the
// program's own clipboard where it has one: that takes the copy after the palette has hidden,
// where a Wayland desktop (GNOME's) takes none from Qt's clipboard once the program's windows
// have let the keyboard go. A copy the clipboard refused is said; whether it took the copy.
// A screen's own command run while the palette shows that screen: when the palette lost the
// keyboard to a window it is still shown under, it comes back in front as it is and this says
// true; else false, and the command does what it does with the keyboard in the palette (hides it).
bool bringPaletteBackIfLostKeyboard(CoreServices& core);
bool copyPlainText(CoreServices& core, const QString& text);
// The same copy, for callers that tell the outcome themselves: whether the clipboard took it.
bool writePlainText(CoreServices& core, const QString& text);
// Any representations, the same way: whether the clipboard took them.
bool writeClipboard(CoreServices& core, std::vector<PasteboardRepresentation> representations);

} // namespace kv
