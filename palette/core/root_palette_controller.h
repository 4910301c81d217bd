#pragma once
// The logic of the root palette view: the view state around the current screen (search focus,
// the focused argument field, the open menu and its highlighted row, the scroll request, the
// compact-bar pick), the chain of observers that keeps it in step with the palette state, and
// the key handlers (arrows, Return, Escape, Tab, Ctrl+K, row chords) that the window's key
// routing reaches after its own handlers. Widgets only paint what this holds and forward keys.
// Main thread only.

#include "palette/core/palette_key.h"
#include "palette/core/palette_menu.h"
#include "palette/core/palette_mode.h"
#include "palette/core/palette_placement.h"
#include "palette/core/palette_screen.h"
#include "palette/core/palette_state.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"

#include <QString>

#include <chrono>
#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppSettings;
class KeyboardLayout;
class PaletteCoordinator;
class PaletteScreenFactory;
class PaletteWindowController;

// Which palette menu is open.
struct OpenMenu {
    enum class Kind {
        inputOptions,
        actions,
        extensionAccessory,
        argumentOptions,
        app,
        clipboardFilter,
        fileSearchFilter,
        emojiCategory,
        dictionaryScope,
        aiModel,
        aiReasoning,
        aiAttachments,
    };
    Kind kind = Kind::actions;
    std::optional<MenuPanelCorner> corner; // inputOptions only
    friend bool operator==(const OpenMenu&, const OpenMenu&) = default;
};

// What the root view hands to the features behind the screens; each may be left empty.
struct RootPaletteHooks {
    std::function<void(const QString& query, FileSearchFilter filter)> fileSearch;
    std::function<void()> cancelFileSearch;
    std::function<void(const QString& query)> rootQuery; // file results in the launcher
    std::function<void(const QString& query)> dictionaryLookUp;
    std::function<void()> resetDictionary;
    std::function<void(const QString& query)> menuSearch;
    std::function<void(const QString& query)> windowSwitch;
    std::function<void()> endMenuSearchAndWindowSwitch;
    // Each alone, for a mode change that leaves one of the two screens and enters the other.
    std::function<void()> endMenuSearch;
    std::function<void()> endWindowSwitch;
    std::function<void()> endUninstall;
    std::function<void()> dropMeetingDetails;
    std::function<void()> cleanUpRooms;
    // The running extension command: its search handler gets the JSON text of a one-element
    // array holding the query; false when it has no handler or no session.
    std::function<bool(const QString& jsonArguments)> extensionSearchText;
    std::function<void()> endExtensionCommand;
    // Goes back one view in the running command (or out of it); `settled` runs once the screen
    // shown after it is there.
    std::function<void(std::function<void()> settled)> extensionGoBack;
    // How many views deep the running extension command is (1 at its first view).
    std::function<int()> extensionNavigationDepth;
    // A key press with modifiers while the command shows: the selected row's action that
    // declares it runs (given the press and its chord character); true when one did.
    std::function<bool(const PaletteKeyPress& press, QChar chordCharacter)> extensionShortcut;
    // The running command's own placeholder for the search field, if it names one.
    std::function<std::optional<QString>()> extensionPlaceholder;
    std::function<void(const QString& query)> askQuickAI;
    // Ctrl+V: true when the clipboard's files (or image) were taken for the mode's chat; false
    // leaves the paste to the search field.
    std::function<bool(PaletteMode mode)> pasteAttachments;
    // Takes the last pending attachment off the Quick AI chat; false when it had none.
    std::function<bool()> removeLastQuickAIAttachment;
    // Closes (Escape, back) or saves (Ctrl+Return) the item editor of an editor mode.
    std::function<void(PaletteMode editor)> closeEditor;
    std::function<void(PaletteMode editor)> saveEditor;
    // Runs a picked compact-bar command.
    std::function<void(const QString& command)> runCompactCommand;
    std::function<std::vector<QString>()> visibleCompactCommands;
    // Says why the screen of a mode cannot open (its feature is not part of the program);
    // true when it did, and the key that asked for it then does nothing more.
    std::function<bool(PaletteMode mode)> refusesMode;
    // Menus other than the action menu (filters, app, AI), by kind.
    std::function<std::optional<PopoverMenuContent>(OpenMenu::Kind)> menuModel;
    // Those of them that their owner draws itself, by kind; none shows the popover.
    std::function<PaletteMenuPanelFactory(OpenMenu::Kind)> menuPanel;
    // The row a header chooser highlights when it opens, for the choosers whose rows belong to
    // their features (emoji category, dictionary scope, AI model and reasoning, the extension's
    // dropdown); none when the chooser cannot open now (no thesaurus, no dropdown items).
    std::function<std::optional<int>(OpenMenu::Kind)> headerMenuRow;
    // The caret goes to the end of the search text (after a program rewrote it).
    std::function<void()> moveCaretToEnd;
    // The view state changed (repaint).
    std::function<void()> viewChanged;
    // Ctrl+, opens the settings window.
    std::function<void()> openSettings;
};

class RootPaletteController {
public:
    RootPaletteController(PaletteState& palette, AppSettings& settings, PaletteScreenFactory& screens,
                          PaletteCoordinator& coordinator, PaletteWindowController& window, RootPaletteHooks hooks = {},
                          const KeyboardLayout* layout = nullptr);
    ~RootPaletteController();

    // The search field's placeholder a running extension command names.
    // Whether going back stays in the palette: a screen below, or a view below in the running
    // extension command.
    bool canGoBack() const
    {
        return !m_palette.backStack().empty()
               || (m_palette.mode() == PaletteMode::extensionCommand && m_hooks.extensionNavigationDepth
                   && m_hooks.extensionNavigationDepth() > 1);
    }
    std::optional<QString> extensionPlaceholder() const
    {
        return m_hooks.extensionPlaceholder ? m_hooks.extensionPlaceholder() : std::nullopt;
    }
    // The screen of the current mode, built afresh.
    std::unique_ptr<PaletteScreen> currentScreen() const;
    std::int64_t clampedSelection() const;

    // View state.
    bool searchFocused() const { return m_searchFocused; }
    const std::optional<QString>& argumentFocused() const { return m_argumentFocused; }
    const std::optional<OpenMenu>& openMenu() const { return m_openMenu; }
    int menuSelection() const { return m_menuSelection; }
    const ScrollIntent& scroll() const { return m_scroll; }
    const std::optional<QString>& compactSelection() const { return m_compactSelection; }
    // The open menu's rows, filtered by the menu's typed text.
    std::optional<PaletteMenuContent> openMenuContent() const;

    void setSearchFocused(bool focused);
    void setArgumentFocused(std::optional<QString> field);
    void setMenuSelection(int row);

    // The view appeared (first screen's selection and focus).
    void viewShown();
    void openMenu(OpenMenu menu);
    // Opens a menu with a given row highlighted.
    void openMenuAt(OpenMenu menu, int row);
    void closeMenus();
    void openActions();
    void activateMenuRow(int row);

    // Key handling. The panel's own handlers first (bare Backspace and Escape, Ctrl chords),
    // then the root view's chain; false lets the key reach the focused field.
    bool handleKey(const PaletteKeyPress& press);
    bool onBareBackspace();
    bool onEscape();
    bool onCommandShortcut(const PaletteKeyPress& press);
    bool handleRootKey(const PaletteKeyPress& press);
    // The pointer, in the coordinates the window controller keeps the hover anchor in: a key
    // press or wheel turn remembers where it was and stops hover highlighting; moving more than
    // 3 points away from there lets rows highlight under it again.
    void keyOrWheelAt(QPointF pointer);
    void pointerMovedTo(QPointF pointer);
    // Left or Right with the caret at the start or end of the focused text (search or argument
    // field): walks between the search text and the argument fields; true consumes the arrow.
    bool headerFieldBoundaryArrow(bool trailing);
    // Control+N, P, F and B: the arrow key each stands for.
    static std::optional<int> controlMotionArrow(const PaletteKeyPress& press, const KeyboardLayout* layout);
    const KeyboardLayout* keyboardLayout() const { return m_layout; }
    // The compact bar stands in for the launcher list.
    bool isCompactBar() const { return isCompact(); }
    // The commands of the compact bar, without those hidden from the launcher.
    std::vector<QString> visibleCompactCommands() const;
    // Runs a command of the bar, only while the bar shows in the visible palette and only when
    // the command is still one of its visible commands (a stale button runs nothing).
    void runCompactCommand(const QString& command);

    // The header choosers: which one Ctrl+P toggles, and toggling one from its button or
    // Ctrl+P (an open chooser closes).
    enum class HeaderMenuKind {
        extensionAccessory,
        clipboardFilter,
        fileSearchFilter,
        emojiCategory,
        dictionaryScope,
        aiModel,
        none
    };
    static HeaderMenuKind headerMenuKindFor(bool compact, PaletteMode mode, bool extensionHasDropdown);
    bool commandP(const PaletteKeyPress& press);
    void toggleHeaderMenu(OpenMenu::Kind kind);

    // Ctrl+Escape while the palette has the keyboard: back to the launcher's root search, from
    // any screen. While a menu is open it is the menu's Escape (clears its text, else closes it).
    static bool isCommandEscape(const PaletteKeyPress& press);
    void commandEscape();

    // The palette's Tab action and the header's back button.
    void tabAction();
    void backAction();
    enum class TabResult { askQuickAI, carryQueryToClipboard, openClipboard, launcherRoot };
    static TabResult tabActionFor(PaletteMode mode, bool aiEnabled, bool clipboardEnabled);

    void resetSelection(bool restoring);
    void performPrimaryAction();

    // Keys typed while the screen they belong to is still on its way (the view a command
    // pushes, the one going back leads to) wait for it: while any hold is on, the window keeps
    // the keys and gives them, in order, to the screen shown once the last one ends. A hold
    // ends when its owner ends it, when the palette hides, or after kKeyHoldLimit at the latest,
    // so that a command that never answers does not keep the keyboard.
    static constexpr auto kKeyHoldLimit = std::chrono::seconds(5);
    using KeyHold = std::uint64_t;
    KeyHold holdKeys();
    void releaseKeys(KeyHold hold);
    bool keysHeld() const { return !m_keyHolds.empty(); }
    // The screen's rows may have changed (the view brought itself up to date): a Return that
    // waits for a loading screen's first row acts on it now, and is dropped once the screen
    // has stopped loading without one. It waits under a key hold, so the keys typed after it
    // follow it, and no longer than the hold's limit.
    void rowsChanged();

private:
    void changed(const PaletteState::Changes& changes);
    void queryDidChange();
    void followSearchFieldHiding();
    // An entry that was opened with required values missing gets its first empty field focused.
    void focusPendingArgument();
    void modeDidChange();
    void sendExtensionSearchText();
    void clearCompactSelection();
    void notifyView();
    void setScroll(ScrollIntent::Kind kind);
    bool isCompact() const;

    // Ctrl+Alt+Up or Down on a screen that orders its rows itself: handled whether or not the
    // row could move; none elsewhere.
    std::optional<bool> reorderRow(const PaletteKeyPress& press, int step);
    bool handleDownArrow(const PaletteKeyPress& press);
    bool handleUpArrow(const PaletteKeyPress& press);
    bool handleLeftRight(const PaletteKeyPress& press, int step);
    bool handleReturn(const PaletteKeyPress& press);
    bool handleEscape();
    bool handleTab(const PaletteKeyPress& press);
    void tabStep(bool backwards);
    bool handleCommandK(const PaletteKeyPress& press);
    bool handleRowCommand(const PaletteKeyPress& press);
    bool moveSelection(int step);
    void moveMenuSelection(int step);
    bool stepCompactSelection(const PaletteKeyPress& press, int step);
    bool stepHorizontally(const PaletteKeyPress& press, int step);
    void escapeInMenu();
    void hidePalette();

    PaletteState& m_palette;
    AppSettings& m_settings;
    PaletteScreenFactory& m_screens;
    PaletteCoordinator& m_coordinator;
    PaletteWindowController& m_window;
    RootPaletteHooks m_hooks;
    // Runs `call` from the event loop unless the controller has gone by then: the hooks capture
    // their owner, which goes with it.
    void defer(std::function<void()> call);
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
    const KeyboardLayout* m_layout;

    bool m_searchFocused = true;
    std::optional<QString> m_argumentFocused;
    std::optional<OpenMenu> m_openMenu;
    int m_menuSelection = 0;
    ScrollIntent m_scroll;
    std::optional<QString> m_compactSelection;
    bool m_wasCompact = false;
    // Whether the header shows no search field; unknown until the view first shows.
    std::optional<bool> m_searchFieldHidden;
    std::vector<KeyHold> m_keyHolds;
    KeyHold m_lastKeyHold = 0;
    ScheduledTask m_keyHoldLimit;
    void endKeyHolds();
    void keyHoldLimitPassed();
    // The Return that waits for the first row of its screen, with the hold that keeps the keys
    // typed after it.
    struct HeldReturn {
        KeyHold hold = 0;
        PaletteMode mode = PaletteMode::launcher;
    };
    std::optional<HeldReturn> m_heldReturn;
    // A Return waited the whole limit for the row in front during this showing of the palette.
    bool m_leadRowWaitedFor = false;
    // Goes back in the running extension command, holding the keys until its screen is there.
    void extensionGoBack();
    Subscription m_stateSubscription;
};

} // namespace kv

namespace kv {

// The corner a menu hangs from, and its width at an interface scale (none: the menu's own
// default width).
MenuPanelCorner menuCorner(const OpenMenu& menu);
std::optional<double> menuWidth(const OpenMenu& menu, double scale);

} // namespace kv

namespace kv {

// The width the compact bar leaves to the search header at an interface scale, with
// `commands` buttons visible (none left below zero).
double compactFreeWidth(int commands, double scale);

// The back button's tooltip: going back when there is somewhere to go back to, else closing.
QString backButtonHelp(bool canGoBack);
// Whether the header shows the Quick AI hint (the Tab action asks Quick AI and no argument
// fields take the place).
bool showsQuickAIHint(PaletteMode mode, bool aiEnabled, bool clipboardEnabled, bool compact, bool accessoryHasFields);

} // namespace kv
