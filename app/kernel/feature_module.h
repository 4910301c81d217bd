#pragma once
// The plug a feature fills to take part in the running program. The kernel (AppCore) owns the
// stores and the order: it runs a module's start steps at their places in the start order, asks
// it for its screens when the palette is made, looks commands, command links and hot-key items
// up in the tables the modules filled, tells it when the palette shows and hides, asks it what
// keeps the user busy, and destroys it at its place in the shutdown. A module reaches the rest
// of the program only through the CoreServices it is given and the stores its entry in
// app/feature_list.cpp hands it. Main thread only.

#include "core/deep_link_input.h"
#include "app/kernel/entry_link_input.h"
#include "hotkeys/hot_key_action.h"
#include "palette/core/palette_mode.h"
#include "settings/values/launcher_settings_types.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace kv {

struct DeepLinkServices;
class FrequentEmojiStore;
class PaletteAssembly;
class PinnedEmojiStore;
class RoomStore;
struct CustomCommand;
struct PaletteSessions;
struct Quicklink;
struct Room;
struct RootPaletteHooks;
struct WindowLayout;

// What keeps the user busy, most pressing first; a quit or an update waits while one holds.
enum class BusyReason { textDelivery, extensionRunning, uninstalling, recordingShortcut, dialog, paletteVisible, commandRunning };

// One named step; the names are what the start-order test reads.
struct FeatureStep {
    std::string_view name;
    std::function<void()> run;
};

// The items of one hot-key kind (a quicklink, a snippet, …): each entry left empty answers as
// an item no feature takes (it does not run, has no name, takes no input).
struct HotKeyKindRunner {
    // Whether an item of this kind runs now (its feature on, the item still there and enabled).
    std::function<bool(const HotKeyAction&)> allows;
    // The item's name as menus and the deep-link confirmation show it; none when it is gone.
    std::function<std::optional<QString>(const HotKeyAction&)> displayName;
    // Runs the item with the input of its link or a fallback row's text; false when the input is
    // of no use to it (it then runs as its shortcut runs it).
    std::function<bool(const HotKeyAction&, const DeepLinkInput&)> performWithInput;
};

// The tables the kernel consults where it once switched over a feature's enum; the enums stay,
// as they are stored vocabulary. A key a module does not fill is answered by the kernel itself.
struct FeatureTables {
    // Built-in commands: what running one does.
    std::map<CommandID, std::function<void()>> commands;
    // A command's link without input, where it means other than the command's shortcut.
    std::map<CommandID, std::function<void()>> linkCommands;
    // A command link's plan, by the step it asks for.
    std::map<CommandLinkPlan::Step, std::function<void(const CommandLinkPlan&)>> commandLinks;
    // A command link's text, by the command that opens with it (after the palette hid for a
    // link that puts its text into a window's draft).
    std::map<CommandID, std::function<void(const QString& text)>> linkTexts;
    // A command link that opens a screen, by the screen's palette mode, where the feature opens
    // it itself (or says why it cannot).
    std::map<PaletteMode, std::function<void(const CommandLinkPlan&)>> screenLinks;
    // Built-in commands whose row, and fallback row, hand over the launcher's typed text.
    std::map<CommandID, std::function<void(const QString& query)>> commandsWithQuery;
    std::map<HotKeyAction::Kind, HotKeyKindRunner> hotKeyKinds;
    // An editor screen's Ctrl+Return and Escape, by the palette mode showing it.
    std::map<PaletteMode, std::function<void()>> saveEditor;
    std::map<PaletteMode, std::function<void()>> closeEditor;
    // The program was started again while it runs: an open window of a feature's comes forward
    // (true when one did, and the palette then stays as it is), by the name the kernel's order
    // of those windows gives it.
    std::map<std::string_view, std::function<bool()>> bringWindowForward;
    // What shortcuts, links and the core's services hand to one feature; empty while no module
    // takes them.
    // A built-in command's shortcut runs it; an application's (or settings pane's) shortcut
    // shows, hides or starts it.
    std::function<void(CommandID)> runCommand;
    std::function<void(const QString& bundleID)> toggleApplication;
    // A chat link opens that chat.
    std::function<void(const QUuid& id)> openChat;
    // Through the clipboard history's coordinator (the copy does not paste; the palette stays).
    std::function<void(const QString& text)> copyText;
    std::function<void(const QString& text, bool keepPaletteOpen)> pasteText;
    // The PRIMARY selection of the process `pid` when it owns it; none otherwise.
    std::function<void(std::int64_t pid, std::function<void(std::optional<QString>)> answer)> readPrimarySelectionOf;
    // The selected text of the window in front; none when nothing is selected.
    std::function<void(std::function<void(std::optional<QString>)> answer)> readSelectedText;
    // A first start in a program without a first-run flow: what the flow would have set up (the
    // launcher's shortcut it suggests).
    std::function<void()> firstStartWithoutFlow;
    // The rooms' store once rooms started, for the settings file; none before.
    std::function<RoomStore*()> roomStore;
    // The support window, shown when asked for and by the support reminder.
    std::function<void()> showSupportWindow;

    // ---- What the launcher, rooms, snippets and the window modules reach beyond their own stores.
    // Opens a link or a file with an application, or the desktop's choice (CoreServices::openLink).
    std::function<void(const QString& link, const std::optional<QString>& bundleID,
                       std::function<void(std::optional<QString> failure)> done)>
        openLink;
};

// What features add to a backup: the stores they keep themselves, and the lists restored
// through them (which also forget the shortcuts, favourites and the like of the items a restore
// drops); each restore returns the number of items held afterwards. A part no feature fills is
// left out of the backup, or restores nothing.
struct BackupParts {
    PinnedEmojiStore* pinnedEmoji = nullptr;
    FrequentEmojiStore* frequentEmoji = nullptr;
    std::function<int(const std::vector<CustomCommand>&)> restoreCustomCommands;
    std::function<int(const std::vector<Quicklink>&)> restoreQuicklinks;
    std::function<int(const std::vector<WindowLayout>&)> restoreWindowLayouts;
    const RoomStore* rooms = nullptr;
    std::function<int(const std::vector<Room>&)> restoreRooms;
};

class FeatureModule {
public:
    virtual ~FeatureModule() = default;

    // The feature's name, as the start steps name it.
    virtual std::string_view name() const = 0;
    // The start steps, each run where the kernel's start order names it.
    virtual std::vector<FeatureStep> startSteps() { return {}; }
    // The shutdown steps, each run where the kernel's shutdown order names it; they run within
    // the quit's deadline, so none waits.
    virtual std::vector<FeatureStep> shutdownSteps() { return {}; }
    // What the module lets go of as the core is torn down, before the modules themselves go:
    // each step runs where the kernel's teardown order names it (what holds another feature's
    // parts or the core's stores goes before them).
    virtual std::vector<FeatureStep> teardownSteps() { return {}; }
    // The palette screens, registered once as the palette is made.
    virtual void registerScreens(PaletteAssembly&) {}
    // Adds to the palette's sessions (the searches its screens run as the query changes) as the
    // palette is made.
    virtual void addPaletteSessions(PaletteSessions&) {}
    // Adds to the palette's hooks as the palette is made; a hook already set is chained, not
    // replaced.
    virtual void addPaletteHooks(RootPaletteHooks&) {}
    // Called once, before the start, with the tables to fill.
    virtual void fillTables(FeatureTables&) {}
    // Fills the hooks of the links the feature answers (a note, a meeting, a window size, …),
    // once, as the deep-link coordinator is made; a link whose hook no module fills says it is
    // turned off.
    virtual void addDeepLinks(DeepLinkServices&) {}
    // Installs the reactions to later changes of the feature's settings, once at the end of the
    // start (the values in force at launch are the start steps' to apply).
    virtual void followSettings() {}
    // The quit's part that ends asynchronously, after the shutdown steps: each module's runs in
    // the list's order, and `done` (called once, on the main thread) hands on to the next.
    virtual void finishQuit(std::function<void()> done) { done(); }
    // Adds the feature's parts to a backup; asked anew for each backup taken or restored, as
    // some parts exist only once the feature has started.
    virtual void addBackupParts(BackupParts&) {}
    // The palette is about to show the screen of `mode` (it opens on it or switches to it).
    virtual void paletteScreenOpening(PaletteMode) {}
    virtual void paletteDidShow() {}
    virtual void paletteDidHide() {}
    // The application scan delivered (each scan, in the list's order), and the start's first
    // scan did, once, after every module heard of that scan.
    virtual void applicationsScanned() {}
    virtual void firstScanDelivered() {}
    // A link from another program of this program's own scheme is about to open.
    virtual void linkArriving(const QUrl&) {}
    // The window of the feature's that a start shows instead of the palette (the first-run
    // window), whose first frame the start waits for; none when it shows none.
    virtual QWidget* startWindow() const { return nullptr; }
    // What of this feature keeps the user busy now; never creates a coordinator to answer.
    virtual std::optional<BusyReason> busyReason() const { return std::nullopt; }
    // A URL from another program, offered before this program's own links are looked at (a
    // redirect the feature waits for may come in any scheme); true when the feature took it.
    virtual bool takeURLBeforeLinks(const QUrl&) { return false; }
    // The same for a URL none of this program's own links took.
    virtual bool takeURLAfterLinks(const QUrl&) { return false; }
};

} // namespace kv
