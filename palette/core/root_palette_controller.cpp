/*
 * Turns key presses, menu requests and changes of PaletteState into actions on the screen in
 * front. Query, mode and selection live in PaletteState; kept here are the keyboard focus, the
 * open menu, the highlighted compact command and the holds on typed keys. A press enters at
 * handleKey, passes the open menu, Escape, Backspace and the Ctrl chords, and ends in
 * handleRootKey with arrows, Return, Tab and row commands. What these write to the state comes
 * back through changed, which resets selection and menus, starts or ends searches through the
 * hooks, and asks the view to update. Hooks are optional and are tested before they are called.
 */
#include "palette/core/root_palette_controller.h"

#include "hotkeys/escape_key_behavior.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_screen_factory.h"
#include "palette/core/palette_window_controller.h"
#include "settings/app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kv {

// m_wasCompact starts from the coordinator's present form, so the first state change lays the
// panel out only if the form really differs. The subscription is made in the body, when the
// members its callback uses are initialised.
RootPaletteController::RootPaletteController(PaletteState& palette, AppSettings& settings, PaletteScreenFactory& screens,
                                             PaletteCoordinator& coordinator, PaletteWindowController& window,
                                             RootPaletteHooks hooks, const KeyboardLayout* layout)
    : m_palette(palette), m_settings(settings), m_screens(screens), m_coordinator(coordinator), m_window(window),
      m_hooks(std::move(hooks)), m_layout(layout), m_wasCompact(coordinator.isCompact()), m_keyHoldLimit(palette.scheduler())
{
    m_stateSubscription = m_palette.observeChanges([this](const PaletteState::Changes& c) { changed(c); });
}

RootPaletteController::~RootPaletteController() = default;

// Asks the factory anew at each call and hands ownership to the caller. A method that needs
// several answers keeps the result in a local; after a mode change that local still belongs to the
// mode it was made for.
std::unique_ptr<PaletteScreen> RootPaletteController::currentScreen() const
{
    return m_screens.makeScreen(m_palette.mode());
}

std::int64_t RootPaletteController::clampedSelection() const
{
    return clampedSelectionIndex(*currentScreen(), m_palette.selection());
}

bool RootPaletteController::isCompact() const
{
    return m_coordinator.isCompact();
}

// Runs the hook inside the caller, so members the view reads must be set before this is called.
void RootPaletteController::notifyView()
{
    if (m_hooks.viewChanged)
        m_hooks.viewChanged();
}

// Stores the request without telling the view. Callers either call notifyView afterwards or run
// inside changed, which ends with it.
void RootPaletteController::setScroll(ScrollIntent::Kind kind)
{
    m_scroll = ScrollIntent::make(kind);
}

void RootPaletteController::clearCompactSelection()
{
    m_compactSelection.reset();
}

// Taking the search focus drops the argument field, while giving it up leaves that field as it is.
// Both can therefore be without the keyboard, as when a form field of an extension has it.
void RootPaletteController::setSearchFocused(bool focused)
{
    m_searchFocused = focused;
    if (focused)
        m_argumentFocused.reset();
    m_palette.setIsEditingField(m_argumentFocused.has_value());
    notifyView();
}

// An empty value gives the keyboard back to the search field, so here exactly one of the two has
// it.
void RootPaletteController::setArgumentFocused(std::optional<QString> field)
{
    m_argumentFocused = std::move(field);
    // Read from the member, since the parameter was moved from on the line above.
    m_searchFocused = !m_argumentFocused;
    // Backspace in an argument field edits it instead of going back.
    m_palette.setIsEditingField(m_argumentFocused.has_value());
    notifyView();
}

// The row is taken unchecked; activateMenuRow tests range and selectability before anything runs.
void RootPaletteController::setMenuSelection(int row)
{
    m_menuSelection = row;
    notifyView();
}

// Observers ----------------------------------------------------------------------------------

void RootPaletteController::changed(const PaletteState::Changes& c)
{
    using P = PaletteState::Property;
    // One notification can carry several properties, and a later block overrides an earlier one.
    // With a focus request and a query rewrite together, the search focus is first set from the
    // screen and then turned on by the rewrite.
    if (c.contains(P::emojiCategoryFilter))
        resetSelection(false);
    // Another column count puts the same emoji on another grid row: index 10, counted from 0, is
    // on row 1 with 8 columns and on row 2 with 5. The view is asked to keep it in sight.
    if (c.contains(P::emojiGridColumnsOverride) && m_palette.mode() == PaletteMode::emoji)
        setScroll(ScrollIntent::Kind::follow);
    if (c.contains(P::focusToken)) {
        clearCompactSelection();
        m_searchFocused = !currentScreen()->hidesSearchField();
        // A focus request starts over: no argument field keeps the keyboard.
        m_argumentFocused.reset();
        m_palette.setIsEditingField(false);
    }
    if (c.contains(P::isVisible)) {
        clearCompactSelection();
        // Keys kept for a screen of a palette that went away belong to nobody.
        if (!m_palette.isVisible())
            endKeyHolds();
        else
            m_leadRowWaitedFor = false;
        // A menu left open here would still take the keys when the palette shows again.
        if (!m_palette.isVisible() && m_openMenu)
            closeMenus();
    }
    if (c.contains(P::isComposing) && m_palette.isComposing())
        clearCompactSelection();
    // --- extension forms: a form field that takes the keyboard keeps it from the search text ---
    if (c.contains(P::isEditingField) && m_palette.isEditingField() && m_palette.mode() == PaletteMode::extensionCommand
        && currentScreen()->hidesSearchField())
        m_searchFocused = false;
    // --- end extension forms ---
    if (c.contains(P::query))
        queryDidChange();
    // The one filter whose change honours a restored selection; without one it starts at the
    // screen's initial row like the others.
    if (c.contains(P::clipboardFilter))
        resetSelection(true);
    if (c.contains(P::fileSearchFilter)) {
        resetSelection(false);
        if (m_hooks.fileSearch)
            m_hooks.fileSearch(m_palette.query(), m_palette.fileSearchFilter());
    }
    if (c.contains(P::mode))
        modeDidChange();
    // Placed after the mode block: when a reset also changes the mode, this call comes later than
    // the one in modeDidChange and puts the initial row in place of a restored one.
    if (c.contains(P::resetToken)) {
        if (m_openMenu)
            closeMenus();
        resetSelection(false);
    }
    // Ctrl+. arrives by way of the state: onCommandShortcut bumps the token and the row command
    // runs here. Whether the row took it is not looked at.
    if (c.contains(P::pinChordToken))
        currentScreen()->rowCommand(PaletteChordCommand::commandPeriod, clampedSelection());
    // The menu closes because the keyboard goes to the search text. The caret moves a turn of the
    // event loop later, so that the field can take the rewritten query first.
    if (c.contains(P::queryRewriteToken)) {
        if (m_openMenu)
            closeMenus();
        m_searchFocused = true;
        if (m_hooks.moveCaretToEnd)
            defer([caret = m_hooks.moveCaretToEnd] { caret(); });
    }
    // onCommandShortcut sets the index and bumps the token in one batch, so the index read here is
    // the one that goes with this token.
    if (c.contains(P::favoriteSlotToken) && m_palette.favoriteSlotIndex())
        currentScreen()->rowCommand(FavoriteSlot{*m_palette.favoriteSlotIndex()}, clampedSelection());
    // Typing in a menu changes its rows, and the old row number could then mean another entry. The
    // highlight goes to the row the menu prefers, or to the first.
    if (c.contains(P::menuQuery) && m_openMenu) {
        if (const auto content = openMenuContent())
            m_menuSelection = content->preferredSelection.value_or(0);
    }
    // The compact form follows the query, the mode and the expand flag.
    const bool compact = isCompact();
    // Compared after the blocks above, since these may still change the query or the mode. The
    // panel is laid out once per change of form, and not before there is a panel.
    if (compact != m_wasCompact) {
        m_wasCompact = compact;
        clearCompactSelection();
        if (m_window.panel())
            m_window.layoutPanel(compact);
    }
    followSearchFieldHiding();
    // Only when asked: a later selection change must not pull the keyboard into a field.
    if (c.contains(P::pendingArgumentEntryID))
        focusPendingArgument();
    notifyView();
}

// Gives the keyboard to the first unfilled argument of the selected row. The request is cleared
// only once a field was found; with no such field it stays set.
void RootPaletteController::focusPendingArgument()
{
    // Clearing the id below is itself a change of the property that leads here, and this test ends
    // that second pass.
    if (!m_palette.pendingArgumentEntryID())
        return;
    const auto accessory = currentScreen()->headerAccessory(clampedSelection(), m_argumentFocused);
    if (!accessory || !accessory->firstIncompleteField)
        return;
    setArgumentFocused(accessory->firstIncompleteField);
    m_palette.setPendingArgumentEntryID(std::nullopt);
}

// Moves the keyboard when a screen starts or stops hiding the search field. The compact bar counts
// as showing it, whatever the screen says.
void RootPaletteController::followSearchFieldHiding()
{
    // Only a change after the view first showed counts: the field it showed with is the start.
    if (!m_searchFieldHidden)
        return;
    const bool hidden = !isCompact() && currentScreen()->hidesSearchField();
    if (hidden == *m_searchFieldHidden)
        return;
    // Stored before the query is cleared, because that is a state change which can lead back here;
    // the comparison above then finds nothing new.
    m_searchFieldHidden = hidden;
    m_searchFocused = !hidden;
    // Text typed before an editor took the header would otherwise come back with the field.
    if (hidden && !m_palette.query().isEmpty())
        m_palette.setQuery(QString());
}

// Picks the row a list starts on. With restoring set and a remembered row in the state, that row
// is used and scrolled to; otherwise the screen names its initial row.
void RootPaletteController::resetSelection(bool restoring)
{
    const auto screen = currentScreen();
    std::int64_t target = 0;
    ScrollIntent::Kind kind = ScrollIntent::Kind::top;
    if (restoring && m_palette.restoredSelection()) {
        // Only a restored selection needs the rows: a screen may build them on first use.
        const auto count = screen->rowCount();
        // The list may have become shorter since the row was remembered: row 7 of a list now 3
        // long becomes 2. With no rows the upper bound is held at 0, which keeps the range valid
        // for std::clamp and gives 0.
        target = std::clamp<std::int64_t>(*m_palette.restoredSelection(), 0, std::max<std::int64_t>(count - 1, 0));
        kind = ScrollIntent::Kind::follow;
    } else {
        target = screen->initialSelection();
        // An initial row further down is brought to the centre, while row 0 shows the list from
        // its top.
        kind = target != 0 ? ScrollIntent::Kind::center : ScrollIntent::Kind::top;
    }
    m_palette.setSelection(target);
    setScroll(kind);
}

// Resets the selection and passes the query to the search of the mode in front. Modes without a
// case below get the selection reset alone. The early return keeps a search from starting with the
// text that still has several lines.
void RootPaletteController::queryDidChange()
{
    clearCompactSelection();
    // A pasted multi-line query is rewritten to one line; the rewrite comes back here.
    if (m_palette.flattenQueryLines())
        return;
    resetSelection(true);
    const QString& query = m_palette.query();
    switch (m_palette.mode()) {
    case PaletteMode::fileSearch:
        if (m_hooks.fileSearch)
            m_hooks.fileSearch(query, m_palette.fileSearchFilter());
        break;
    case PaletteMode::launcher:
        if (m_hooks.rootQuery)
            m_hooks.rootQuery(query);
        break;
    case PaletteMode::dictionary:
        if (m_hooks.dictionaryLookUp)
            m_hooks.dictionaryLookUp(query);
        break;
    case PaletteMode::menuSearch:
        if (m_hooks.menuSearch)
            m_hooks.menuSearch(query);
        break;
    case PaletteMode::switchWindows:
        if (m_hooks.windowSwitch)
            m_hooks.windowSwitch(query);
        break;
    case PaletteMode::extensionCommand: sendExtensionSearchText(); break;
    default: break;
    }
}

// The query travels as an array with one element: typing say "hi" sends ["say \"hi\""], and an
// empty query sends [""].
void RootPaletteController::sendExtensionSearchText()
{
    if (!m_hooks.extensionSearchText)
        return;
    // The arguments are JSON written by the JSON writer: a query with quotes or backslashes
    // reaches the extension as the text typed, never as code.
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{m_palette.query()}).toJson(QJsonDocument::Compact));
    // The text is fixed before the wait, so this call sends the query of this change even if more
    // has been typed by the time it runs.
    defer([send = m_hooks.extensionSearchText, json] { send(json); });
}

// Brings filters, menus, selection, focus and running sessions in line with the new mode. The end
// hooks are chosen by the new mode alone, without asking what was running: going from the launcher
// to the clipboard also calls endUninstall and resetDictionary. They have to cope with having
// nothing to end.
void RootPaletteController::modeDidChange()
{
    const PaletteMode mode = m_palette.mode();
    {
        // The braces end the batch before the lines below run, so the filters are back at their
        // defaults when the selection is reset and a search starts.
        PaletteState::Batch batch(m_palette);
        m_palette.setClipboardFilter(ClipboardFilter::all);
        m_palette.setFileSearchFilter(FileSearchFilter::all);
        m_palette.setEmojiCategoryFilter(EmojiCategoryFilter{});
        m_palette.setEmojiGridColumnsOverride(std::nullopt);
    }
    if (m_openMenu)
        closeMenus();
    // Comes after the filters, whose changes can reset the selection without restoring it; this
    // later call decides the row.
    resetSelection(true);
    m_searchFocused = !currentScreen()->hidesSearchField();
    if (mode != PaletteMode::uninstall && m_hooks.endUninstall)
        m_hooks.endUninstall();
    // File search and the launcher start with the query as it stands, which may have been carried
    // over from the screen before.
    if (mode == PaletteMode::fileSearch) {
        if (m_hooks.fileSearch)
            m_hooks.fileSearch(m_palette.query(), m_palette.fileSearchFilter());
    } else if (mode == PaletteMode::launcher) {
        if (m_hooks.rootQuery)
            m_hooks.rootQuery(m_palette.query());
    } else if (m_hooks.cancelFileSearch) {
        m_hooks.cancelFileSearch();
    }
    if (mode == PaletteMode::dictionary) {
        if (m_hooks.dictionaryLookUp)
            m_hooks.dictionaryLookUp(m_palette.query());
    } else if (m_hooks.resetDictionary) {
        m_hooks.resetDictionary();
    }
    // Each session ends when its own screen is left, also for the other one of the two.
    if (m_hooks.endMenuSearch || m_hooks.endWindowSwitch) {
        if (mode != PaletteMode::menuSearch && m_hooks.endMenuSearch)
            m_hooks.endMenuSearch();
        if (mode != PaletteMode::switchWindows && m_hooks.endWindowSwitch)
            m_hooks.endWindowSwitch();
    } else if (mode != PaletteMode::menuSearch && mode != PaletteMode::switchWindows && m_hooks.endMenuSearchAndWindowSwitch) {
        // This hook ends both sessions together, so it must stay silent while moving between menu
        // search and the window switcher.
        m_hooks.endMenuSearchAndWindowSwitch();
    }
    if (mode != PaletteMode::meetingDetails && m_hooks.dropMeetingDetails)
        m_hooks.dropMeetingDetails();
    // The two room screens share what is cleaned up here, so going from one to the other leaves it
    // in place.
    if (mode != PaletteMode::rooms && mode != PaletteMode::roomWindows && m_hooks.cleanUpRooms)
        m_hooks.cleanUpRooms();
    // Ended a turn of the event loop later, outside this state change.
    if (mode != PaletteMode::extensionCommand && m_hooks.endExtensionCommand)
        defer([end = m_hooks.endExtensionCommand] { end(); });
}

// Starts keeping typed keys back until the hold is released, and returns the number to release it
// with. Holds may overlap: with 1 and 2 taken, releasing 1 changes nothing for the view, and the
// keys go on when 2 is released.
RootPaletteController::KeyHold RootPaletteController::holdKeys()
{
    const KeyHold hold = ++m_lastKeyHold;
    // The limit is armed for the first hold and not renewed by later ones, so overlapping holds
    // cannot push it further away.
    if (m_keyHolds.empty())
        m_keyHoldLimit.arm(kKeyHoldLimit, [this] { keyHoldLimitPassed(); });
    m_keyHolds.push_back(hold);
    return hold;
}

// A hold that has already ended is ignored, so an answer that comes after the limit or after the
// palette hid does nothing.
void RootPaletteController::releaseKeys(KeyHold hold)
{
    const auto found = std::find(m_keyHolds.begin(), m_keyHolds.end(), hold);
    if (found == m_keyHolds.end())
        return;
    m_keyHolds.erase(found);
    if (!m_keyHolds.empty())
        return;
    m_keyHoldLimit.cancel();
    // The window hands the kept keys on when it next brings its views in step.
    notifyView();
}

void RootPaletteController::keyHoldLimitPassed()
{
    // A Return that waited only for the row in front (the next meeting, while a slow calendar
    // service is first read) acts on the rows that are there, rather than do nothing; until the
    // palette shows again, no Return waits for that row.
    if (m_heldReturn && m_palette.mode() == m_heldReturn->mode) {
        const auto screen = currentScreen();
        if (screen->leadRowLoading() && screen->rowCount() > 0) {
            // Set before the action, or performPrimaryAction would find the lead row still loading
            // and wait again. The held Return is dropped first for the same reason: it must not
            // count as still waiting.
            m_leadRowWaitedFor = true;
            m_heldReturn.reset();
            performPrimaryAction();
        }
    }
    // With no rows yet, or another mode in front, the waiting Return is dropped here together with
    // the holds.
    endKeyHolds();
}

void RootPaletteController::endKeyHolds()
{
    // A Return that waited under one of them goes with them, rather than keep the next one
    // from waiting.
    m_heldReturn.reset();
    if (m_keyHolds.empty())
        return;
    // m_lastKeyHold keeps counting, so the late release of a hold dropped here cannot hit a newer
    // one.
    m_keyHolds.clear();
    m_keyHoldLimit.cancel();
    notifyView();
}

// Asks the extension to go back and keeps typed keys until it reports that it has. The hold is
// taken at once, not in the deferred call, so keys typed before that call are kept too. An
// extension that does not answer is covered by the hold limit.
void RootPaletteController::extensionGoBack()
{
    if (!m_hooks.extensionGoBack)
        return;
    // What is typed after Back belongs to the screen it leads to, which the command brings
    // back in its own time.
    const KeyHold hold = holdKeys();
    auto alive = std::weak_ptr<char>(m_lifetime);
    // The inner callback checks the lifetime again: the answer can come long after defer made its
    // own check, when the controller may be gone.
    defer([this, alive, hold, back = m_hooks.extensionGoBack] {
        back([this, alive, hold] {
            if (alive.lock())
                releaseKeys(hold);
        });
    });
}

// Runs the call when control is back in the event loop. The weak pointer expires with the
// controller, so a call that captures this needs no check of its own as long as it finishes within
// that turn.
void RootPaletteController::defer(std::function<void()> call)
{
    QTimer::singleShot(0, [call = std::move(call), alive = std::weak_ptr<char>(m_lifetime)] {
        if (alive.lock())
            call();
    });
}

// Puts focus and selection at their start for the current screen. The first call also records
// whether the search field is hidden; before that followSearchFieldHiding does nothing.
void RootPaletteController::viewShown()
{
    m_searchFocused = !currentScreen()->hidesSearchField();
    if (!m_searchFieldHidden)
        m_searchFieldHidden = !isCompact() && currentScreen()->hidesSearchField();
    resetSelection(false);
    notifyView();
}

// Menus --------------------------------------------------------------------------------------

std::optional<PaletteMenuContent> RootPaletteController::openMenuContent() const
{
    // Built anew at each call from the selection, the focused argument and the menu's search text.
    // A row number is good only while these stay the same. An empty result means there is nothing
    // to show, even though m_openMenu may be set.
    if (!m_openMenu)
        return std::nullopt;
    const auto query = prepareMenuQuery(m_palette.menuQuery());
    if (m_openMenu->kind == OpenMenu::Kind::actions)
        return currentScreen()->actionMenu(clampedSelection(), query);
    if (m_openMenu->kind == OpenMenu::Kind::argumentOptions) {
        // The choices of the argument field that has the keyboard (a click on a choice field
        // focuses it before asking for its list).
        if (!m_argumentFocused)
            return std::nullopt;
        const auto accessory = currentScreen()->headerAccessory(clampedSelection(), m_argumentFocused);
        if (!accessory || !accessory->optionsMenu)
            return std::nullopt;
        return makeChoiceMenu(accessory->optionsMenu(*m_argumentFocused), query);
    }
    if (!m_hooks.menuModel)
        return std::nullopt;
    using K = OpenMenu::Kind;
    const K kind = m_openMenu->kind;
    // The app menu and an extension's own dropdown are searched like an action menu; the
    // palette's choice menus from a field at their top.
    auto model = m_hooks.menuModel(kind);
    auto menu = kind == K::app || kind == K::extensionAccessory
        ? makeActionMenu(std::move(model), query)
        : makeChoiceMenu(std::move(model), query, kind == K::inputOptions ? 20 : 0);
    // Reached by menus whose model comes from the hook; the action menu and the argument choices
    // have returned above.
    if (menu && m_hooks.menuPanel)
        menu->panel = m_hooks.menuPanel(m_openMenu->kind);
    return menu;
}

// Opens a menu with the first selectable row highlighted, so a heading in row 0 puts the highlight
// on row 1. m_openMenu is set first because openMenuContent reads it. If no row can be selected
// the highlight stays at 0, and Return there does nothing.
void RootPaletteController::openMenu(OpenMenu menu)
{
    m_openMenu = menu;
    m_palette.setMenuQuery(QString());
    m_palette.setMenuOpen(true);
    // Set after the search text is cleared, since that change can move the highlight to the menu's
    // preferred row.
    m_menuSelection = 0;
    if (const auto content = openMenuContent()) {
        for (int i = 0; i < content->rowCount; ++i) {
            if (content->isSelectable(i)) {
                m_menuSelection = i;
                break;
            }
        }
    }
    m_palette.bumpMenuPresentationToken();
    notifyView();
}

// Opens a menu on a given row, usually the current choice; a negative row becomes 0. The search
// text is cleared before the row is set, as that change can move the highlight of a menu already
// open.
void RootPaletteController::openMenuAt(OpenMenu menu, int row)
{
    m_palette.setMenuQuery(QString());
    m_menuSelection = std::max(0, row);
    m_palette.bumpMenuPresentationToken();
    m_openMenu = menu;
    m_palette.setMenuOpen(true);
    notifyView();
}

// Names the menu that Ctrl+P opens from the header of a mode. The compact bar has none, and the
// dropdown flag counts in extension mode alone.
RootPaletteController::HeaderMenuKind RootPaletteController::headerMenuKindFor(bool compact, PaletteMode mode,
                                                                               bool extensionHasDropdown)
{
    if (compact)
        return HeaderMenuKind::none;
    switch (mode) {
    case PaletteMode::clipboard: return HeaderMenuKind::clipboardFilter;
    case PaletteMode::ai: return HeaderMenuKind::aiModel;
    case PaletteMode::emoji: return HeaderMenuKind::emojiCategory;
    case PaletteMode::fileSearch: return HeaderMenuKind::fileSearchFilter;
    case PaletteMode::dictionary: return HeaderMenuKind::dictionaryScope;
    case PaletteMode::extensionCommand:
        return extensionHasDropdown ? HeaderMenuKind::extensionAccessory : HeaderMenuKind::none;
    default: return HeaderMenuKind::none;
    }
}

bool RootPaletteController::commandP(const PaletteKeyPress& press)
{
    if (!press.command() || paletteChordCharacter(press, m_layout) != u'p')
        return false;
    // Inside an open menu Ctrl+Super+P is the highlight's motion key, not the chooser.
    if (m_openMenu && press.control())
        return false;
    // The hook gives the current row of the extension's dropdown, and having a row at all is taken
    // as having a dropdown. It is not asked in other modes.
    const bool dropdown = m_palette.mode() == PaletteMode::extensionCommand && m_hooks.headerMenuRow &&
                          m_hooks.headerMenuRow(OpenMenu::Kind::extensionAccessory).has_value();
    using K = OpenMenu::Kind;
    switch (headerMenuKindFor(isCompact(), m_palette.mode(), dropdown)) {
    case HeaderMenuKind::none: return false;
    case HeaderMenuKind::extensionAccessory: toggleHeaderMenu(K::extensionAccessory); break;
    case HeaderMenuKind::clipboardFilter: toggleHeaderMenu(K::clipboardFilter); break;
    case HeaderMenuKind::fileSearchFilter: toggleHeaderMenu(K::fileSearchFilter); break;
    case HeaderMenuKind::emojiCategory: toggleHeaderMenu(K::emojiCategory); break;
    case HeaderMenuKind::dictionaryScope: toggleHeaderMenu(K::dictionaryScope); break;
    case HeaderMenuKind::aiModel: toggleHeaderMenu(K::aiModel); break;
    }
    // The press counts as handled even when toggleHeaderMenu found no row and opened nothing.
    return true;
}

// Opens a header menu on its current choice, or closes it if that same menu is open. Another open
// menu is replaced.
void RootPaletteController::toggleHeaderMenu(OpenMenu::Kind kind)
{
    if (m_openMenu && m_openMenu->kind == kind) {
        closeMenus();
        return;
    }
    std::optional<int> row;
    switch (kind) {
    // The filter's enum value serves as the row number, so the menu's rows must stand in the order
    // of the enum for the current filter to be highlighted.
    case OpenMenu::Kind::clipboardFilter: row = int(m_palette.clipboardFilter()); break;
    case OpenMenu::Kind::fileSearchFilter: row = int(m_palette.fileSearchFilter()); break;
    // With the hook its answer decides, and an empty one opens no menu. Without it, the three
    // kinds named here open at row 0 and the others stay closed.
    default:
        if (m_hooks.headerMenuRow)
            row = m_hooks.headerMenuRow(kind);
        else if (kind == OpenMenu::Kind::emojiCategory || kind == OpenMenu::Kind::aiModel ||
                 kind == OpenMenu::Kind::aiReasoning)
            row = 0;
        break;
    }
    if (!row)
        return;
    openMenuAt(OpenMenu{kind, std::nullopt}, *row);
}

void RootPaletteController::openActions()
{
    openMenu(OpenMenu{OpenMenu::Kind::actions, std::nullopt});
}

// Does nothing when neither this controller nor the state has a menu open. m_openMenu is reset
// before the search text is cleared, so that this change no longer moves a highlight in changed.
void RootPaletteController::closeMenus()
{
    if (!m_openMenu && !m_palette.menuOpen())
        return;
    m_openMenu.reset();
    m_palette.setMenuOpen(false);
    m_palette.setMenuQuery(QString());
    notifyView();
}

// The content is fetched before the menu closes, because afterwards there would be none. The
// action runs last, so a menu or screen it opens is not closed again by closeMenus.
void RootPaletteController::activateMenuRow(int row)
{
    const auto content = openMenuContent();
    if (!content || row < 0 || row >= content->rowCount || !content->isSelectable(row))
        return;
    closeMenus();
    content->activate(row);
}

// Works in two steps: the first Escape clears the menu's search text, and the next one closes the
// menu.
void RootPaletteController::escapeInMenu()
{
    if (!m_palette.menuQuery().isEmpty())
        m_palette.setMenuQuery(QString());
    else
        closeMenus();
}

// Keys ---------------------------------------------------------------------------------------

std::optional<int> RootPaletteController::controlMotionArrow(const PaletteKeyPress& press, const KeyboardLayout* layout)
{
    // Control must be the sole modifier: Control+N becomes Down and Control+B Left, while
    // Control+Shift+N is no motion. handleKey then starts over with the bare arrow, whose empty
    // flags cannot match here again.
    if ((press.flags & modflags::kDeviceIndependentMask) != modflags::kControl)
        return std::nullopt;
    const QChar key = paletteChordCharacter(press, layout);
    if (key == u'n')
        return paletteKeys::kDown;
    if (key == u'p')
        return paletteKeys::kUp;
    if (key == u'f')
        return paletteKeys::kRight;
    if (key == u'b')
        return paletteKeys::kLeft;
    return std::nullopt;
}

// Keeps rows that scroll under a resting pointer from being highlighted. The pointer's place
// becomes the anchor from which pointerMovedTo measures.
void RootPaletteController::keyOrWheelAt(QPointF pointer)
{
    m_palette.setHoverAnchor(pointer);
    m_palette.disarmHover();
}

void RootPaletteController::pointerMovedTo(QPointF pointer)
{
    if (m_palette.hoverHighlightArmed())
        return;
    const QPointF delta = pointer - m_palette.hoverAnchor();
    // Small jitter does not count: a move by (2, 2) is about 2.8 and leaves hovering off, while
    // (3, 1) is about 3.2 and turns it on.
    if (std::hypot(delta.x(), delta.y()) > 3)
        m_palette.setHoverHighlightArmed(true);
}

// Returns true when the press is used up; false leaves it to the field that has the keyboard. The
// order decides who wins: open menu, Escape and Backspace, the extension's shortcuts, the header
// menu, Ctrl chords, and last the keys of the list.
bool RootPaletteController::handleKey(const PaletteKeyPress& press)
{
    if (m_openMenu) {
        // In an open menu Control+N and Control+P step the highlight whatever else is held: they
        // win over the Ctrl chords of the rows.
        if (press.control()) {
            const QChar key = paletteChordCharacter(press, m_layout);
            if (key == u'n' || key == u'p') {
                m_palette.disarmHover();
                moveMenuSelection(key == u'n' ? +1 : -1);
                return true;
            }
        }
        // Only a bare Up or Down steps the highlight; held with Shift, Alt or Control it is an
        // ordinary key for the menu's search text. Ctrl+Alt with an arrow still moves a favourite.
        if ((press.is(paletteKeys::kUp) || press.is(paletteKeys::kDown)) && !press.noModifiers()
            && !(press.command() && press.option()))
            return false;
    }
    // Control+N and Control+P move the selection exactly like Down and Up, in the palette, in
    // its menus and in every screen.
    if (const auto arrow = controlMotionArrow(press, m_layout))
        return handleKey(PaletteKeyPress{*arrow, QString(), 0, press.isRepeat});
    if (press.command())
        m_palette.commandChorded();
    // Every key press disarms hover highlighting until the pointer moves again.
    m_palette.disarmHover();
    if (m_openMenu) {
        // While a menu is open its own keys come first; the rest go to the palette. Escape
        // belongs to the menu whatever is held: Ctrl+Escape there closes the menu instead of
        // throwing away the screen under it.
        if (press.is(paletteKeys::kEscape)) {
            escapeInMenu();
            return true;
        }
    } else if (isCommandEscape(press)) {
        commandEscape();
        return true;
    } else if (press.noModifiers() && press.is(paletteKeys::kEscape)) {
        // Takes the press in editors alone; elsewhere Escape goes on down to handleEscape.
        if (onEscape())
            return true;
    } else if (press.noModifiers() && press.is(paletteKeys::kDelete) && !m_palette.isComposing()) {
        // While an input method composes, Backspace edits its marked text.
        if (onBareBackspace())
            return true;
    }
    // --- extensions: an action shortcut of the running command comes before the palette's chords ---
    // Not while a menu is open (its own rows take their shortcuts first), and once per press:
    // holding the chord down must not run the action again and again.
    if (m_palette.mode() == PaletteMode::extensionCommand && !press.noModifiers() && !press.isRepeat && !m_openMenu
        && !m_palette.menuOpen() && m_hooks.extensionShortcut
        && m_hooks.extensionShortcut(press, paletteChordCharacter(press, m_layout)))
        return true;
    // --- end extensions ---
    if (commandP(press))
        return true;
    if (press.command() && onCommandShortcut(press))
        return true;
    return handleRootKey(press);
}

// Backspace goes back only when it has nothing to delete; with text in the query or a field being
// edited it returns false and the field gets the key.
bool RootPaletteController::onBareBackspace()
{
    if (!m_palette.query().isEmpty() || m_palette.isEditingField())
        return false;
    if (m_palette.mode() == PaletteMode::extensionCommand) {
        extensionGoBack();
        return true;
    }
    // On the Quick AI screen Backspace first takes back the files attached last, one a press.
    if (m_palette.mode() == PaletteMode::ai && m_hooks.removeLastQuickAIAttachment &&
        m_hooks.removeLastQuickAIAttachment())
        return true;
    // With nothing on the back stack, a mode other than the launcher is reset to it. In the
    // launcher itself the press is left unused.
    if (m_palette.pop(false))
        return true;
    if (m_palette.mode() != PaletteMode::launcher) {
        m_palette.reset(PaletteMode::launcher);
        return true;
    }
    return false;
}

// True means the editor took the press, also when no hook is set to close it. While an input
// method composes, Escape is left to it.
bool RootPaletteController::onEscape()
{
    if (!isEditor(m_palette.mode()) || m_palette.isComposing())
        return false;
    if (m_hooks.closeEditor)
        m_hooks.closeEditor(m_palette.mode());
    return true;
}

// Handles chords that belong to the palette rather than to a row. handleKey calls it for presses
// with Ctrl held; false sends the press on to handleRootKey.
bool RootPaletteController::onCommandShortcut(const PaletteKeyPress& press)
{
    const std::uint64_t mods = press.flags & modflags::kDeviceIndependentMask;
    const bool commandOnly = mods == modflags::kCommand;
    const PaletteMode mode = m_palette.mode();
    if (isEditor(mode) && press.isReturn() && commandOnly && !m_palette.isComposing()) {
        if (m_hooks.saveEditor)
            m_hooks.saveEditor(mode);
        return true;
    }
    const QChar key = paletteChordCharacter(press, m_layout);
    // Shift is not excluded, as many keyboard layouts need it to type a plus.
    if (mode == PaletteMode::emoji && !press.isRepeat && !press.control() && !press.option()) {
        std::optional<EmojiGridZoom> zoom;
        if (key == u'0')
            zoom = EmojiGridZoom::actualSize;
        else if (key == u'=' || key == u'+')
            zoom = EmojiGridZoom::zoomIn;
        else if (key == u'-')
            zoom = EmojiGridZoom::zoomOut;
        if (zoom) {
            m_palette.requestEmojiGridZoom(*zoom);
            return true;
        }
    }
    // From here on a chord needs Ctrl as its sole modifier and a first press, so holding Ctrl+W
    // down hides the palette once.
    if (press.isRepeat || !commandOnly || key.isNull())
        return false;
    // If the hook finds nothing to attach and answers false, the press goes on and can still paste
    // text.
    if (key == u'v' && m_hooks.pasteAttachments && m_hooks.pasteAttachments(mode))
        return true;
    if ((mode == PaletteMode::launcher || mode == PaletteMode::clipboard) && press.keyCode) {
        if (const auto slot = favoriteSlotForKeyCode(*press.keyCode)) {
            // Batched so that index and token arrive in changed together. The press counts as
            // handled whether or not a favourite sits in that slot.
            PaletteState::Batch batch(m_palette);
            m_palette.setFavoriteSlotIndex(*slot);
            m_palette.bumpFavoriteSlotToken();
            return true;
        }
    }
    if (key == u'.') {
        m_palette.bumpPinChordToken();
        return true;
    }
    if (key == u',' && m_hooks.openSettings) {
        // Hidden before the settings open: hiding gives the keyboard back to the window used
        // before, which done afterwards could take it from the settings window.
        hidePalette();
        m_hooks.openSettings();
        return true;
    }
    if (key == u'w') {
        hidePalette();
        return true;
    }
    return false;
}

bool RootPaletteController::handleRootKey(const PaletteKeyPress& press)
{
    if (press.is(paletteKeys::kDown))
        return handleDownArrow(press);
    if (press.is(paletteKeys::kUp))
        return handleUpArrow(press);
    if (press.is(paletteKeys::kLeft))
        return handleLeftRight(press, -1);
    if (press.is(paletteKeys::kRight))
        return handleLeftRight(press, +1);
    // A held Return or Tab acts once, since its repeats are reported as not handled.
    if (press.isReturn())
        return !press.isRepeat && handleReturn(press);
    if (press.is(paletteKeys::kEscape))
        return handleEscape();
    if (press.is(paletteKeys::kTab))
        return !press.isRepeat && handleTab(press);
    if (handleCommandK(press))
        return true;
    return handleRowCommand(press);
}

// Moves the selection by one row and brings the keyboard back from an argument field. It returns
// false when the screen wants the arrows itself, and true even when the list is empty or the end
// is reached.
bool RootPaletteController::moveSelection(int step)
{
    const auto screen = currentScreen();
    const auto index = clampedSelectionIndex(*screen, m_palette.selection());
    if (screen->capturesArrowKeys(index))
        return false;
    if (m_argumentFocused)
        setSearchFocused(true);
    if (const auto moved = screen->movedSelection(step, false, index)) {
        m_palette.setSelection(*moved);
        setScroll(ScrollIntent::Kind::follow);
    } else if (screen->rowCount() > 0) {
        // For screens without a rule of their own the step stops at both ends: in a list of 3,
        // Down on row 2 stays on 2 and Up on row 0 stays on 0.
        m_palette.setSelection(std::clamp<std::int64_t>(index + step, 0, screen->rowCount() - 1));
        setScroll(ScrollIntent::Kind::follow);
    }
    notifyView();
    return true;
}

// Skips rows that cannot be selected: with row 1 a heading, Down goes from 0 to 2. If no
// selectable row follows in that direction the highlight stays, as it does not wrap round.
void RootPaletteController::moveMenuSelection(int step)
{
    const auto content = openMenuContent();
    if (!content)
        return;
    for (int i = m_menuSelection + step; i >= 0 && i < content->rowCount; i += step) {
        if (content->isSelectable(i)) {
            m_menuSelection = i;
            notifyView();
            return;
        }
    }
}

// Moves the highlight along the commands of the compact bar. Position 0 stands for no highlight
// and position n for entry n - 1. With three commands, Right from nothing picks entry 0, Left from
// there clears the highlight, and Right on the last one stays.
bool RootPaletteController::stepCompactSelection(const PaletteKeyPress& press, int step)
{
    if (!isCompact() || !m_palette.query().isEmpty() || m_palette.isComposing() || m_openMenu ||
        m_palette.isControlListOpen() || !press.noModifiers())
        return false;
    const std::vector<QString> list = m_hooks.visibleCompactCommands ? m_hooks.visibleCompactCommands() : std::vector<QString>{};
    qsizetype position = 0;
    // The highlight is kept by name, not by number, so it survives a reordered list. A command
    // that is no longer listed counts as no highlight.
    if (m_compactSelection) {
        const auto it = std::find(list.begin(), list.end(), *m_compactSelection);
        position = it == list.end() ? 0 : (it - list.begin()) + 1;
    }
    const auto target = std::clamp<qsizetype>(position + step, 0, qsizetype(list.size()));
    m_compactSelection = target == 0 ? std::nullopt : std::optional(list[std::size_t(target - 1)]);
    notifyView();
    return true;
}

// The screen decides whether it has rows side by side. Without a move the result is false, and the
// arrow can move the caret in the search text.
bool RootPaletteController::stepHorizontally(const PaletteKeyPress& press, int step)
{
    if (!press.noModifiers())
        return false;
    const auto screen = currentScreen();
    const auto moved = screen->movedSelection(step, true, clampedSelectionIndex(*screen, m_palette.selection()));
    if (!moved)
        return false;
    m_palette.setSelection(*moved);
    setScroll(ScrollIntent::Kind::follow);
    notifyView();
    return true;
}

// An empty result means the press is no reordering, and the caller treats it as a plain arrow. A
// row that could be moved but stands at its limit still uses up the press.
std::optional<bool> RootPaletteController::reorderRow(const PaletteKeyPress& press, int step)
{
    if (!press.command() || !press.option() || isCompact())
        return std::nullopt;
    const auto screen = currentScreen();
    const auto moved = screen->reorderRow(clampedSelectionIndex(*screen, m_palette.selection()), step);
    if (!moved)
        return std::nullopt;
    // The menu was built for the row where it stood.
    if (*moved && m_openMenu)
        closeMenus();
    notifyView();
    return true;
}

// In the compact bar Down runs the highlighted command, or with none highlighted unfolds the
// palette on its first row. Composing is tested after the menu, so an open menu gets the arrow
// first.
bool RootPaletteController::handleDownArrow(const PaletteKeyPress& press)
{
    if (const auto reordered = reorderRow(press, +1))
        return *reordered;
    if (m_palette.isControlListOpen())
        return false;
    if (m_openMenu) {
        moveMenuSelection(+1);
        return true;
    }
    if (m_palette.isComposing())
        return false;
    if (isCompact()) {
        if (m_compactSelection) {
            runCompactCommand(*m_compactSelection);
        } else {
            // One batch, so that the list unfolds with row 0 already selected.
            PaletteState::Batch batch(m_palette);
            m_palette.setSelection(0);
            m_palette.setForceExpanded(true);
        }
        return true;
    }
    return moveSelection(+1);
}

bool RootPaletteController::handleUpArrow(const PaletteKeyPress& press)
{
    if (const auto reordered = reorderRow(press, -1))
        return *reordered;
    if (m_palette.isControlListOpen() || isCompact())
        return false;
    if (m_openMenu) {
        moveMenuSelection(-1);
        return true;
    }
    if (m_palette.isComposing())
        return false;
    return moveSelection(-1);
}

bool RootPaletteController::handleLeftRight(const PaletteKeyPress& press, int step)
{
    if (m_palette.isControlListOpen())
        return false;
    // With a menu open the keyboard is in the menu's search text, whose caret they move.
    if (m_openMenu)
        return false;
    if (m_palette.isComposing())
        return false;
    if (stepCompactSelection(press, step))
        return true;
    return stepHorizontally(press, step);
}

// Does what Return means for the selected row. An unfilled argument comes first and gets the
// keyboard; then a list still loading makes the Return wait; otherwise the row is activated if it
// can be.
void RootPaletteController::performPrimaryAction()
{
    if (isCompact())
        return;
    const auto screen = currentScreen();
    const auto index = clampedSelectionIndex(*screen, m_palette.selection());
    if (const auto accessory = screen->headerAccessory(index, m_argumentFocused); accessory && accessory->firstIncompleteField) {
        setArgumentFocused(accessory->firstIncompleteField);
        return;
    }
    // A Return can wait for the lead row even though other rows are there. A second Return while
    // one is waiting takes no further hold, and with an empty list that is not loading the press
    // has no effect.
    const bool lead = !m_leadRowWaitedFor && screen->leadRowLoading();
    if (lead || (screen->rowCount() == 0 && !screen->actsWithoutRows())) {
        // Typed before the rows came: it acts on the first one once it is there.
        if ((lead || screen->rowsLoading()) && !m_heldReturn)
            m_heldReturn = HeldReturn{holdKeys(), m_palette.mode()};
        return;
    }
    if (!screen->canActivate(index))
        return;
    screen->activate(index);
}

// Finishes a Return that came before its rows, which performPrimaryAction stored. While the rows
// it needs are still loading it stays stored for the next call.
void RootPaletteController::rowsChanged()
{
    if (!m_heldReturn)
        return;
    // A copy, because the member is reset below while its hold and mode are still needed.
    const HeldReturn held = *m_heldReturn;
    // Its hold ended (the palette hid, the limit passed) or another screen is in front.
    const bool holding = std::find(m_keyHolds.begin(), m_keyHolds.end(), held.hold) != m_keyHolds.end();
    if (!holding || m_palette.mode() != held.mode) {
        m_heldReturn.reset();
        releaseKeys(held.hold);
        return;
    }
    const auto screen = currentScreen();
    if ((!m_leadRowWaitedFor && screen->leadRowLoading()) || (screen->rowCount() == 0 && screen->rowsLoading()))
        return;
    // Reset before the deferred call, so that another change of rows meanwhile cannot queue the
    // action twice. The hold itself stays until that call has run; mode and hold are tested again
    // there, since the palette may have hidden or moved on.
    m_heldReturn.reset();
    // Not inside the view's own update: the row's action may change the screen.
    const bool rowsCame = screen->rowCount() > 0;
    defer([this, hold = held.hold, mode = held.mode, rowsCame] {
        if (rowsCame && m_palette.mode() == mode && std::find(m_keyHolds.begin(), m_keyHolds.end(), hold) != m_keyHolds.end())
            performPrimaryAction();
        // Released after the action, so that keys typed while waiting go to the screen it leads
        // to. The release also happens when nothing was run.
        releaseKeys(hold);
    });
}

// Return alone goes to the open menu, then to the compact bar. With Ctrl or Alt held it goes to
// the selected row even while a menu is open.
bool RootPaletteController::handleReturn(const PaletteKeyPress& press)
{
    if (m_openMenu && !press.command() && !press.option()) {
        activateMenuRow(m_menuSelection);
        return true;
    }
    if (isCompact() && !press.command() && !press.option()) {
        if (m_palette.isComposing() || m_palette.isControlListOpen())
            return false;
        if (m_compactSelection)
            runCompactCommand(*m_compactSelection);
        return true;
    }
    // In an editor Return belongs to the text; Ctrl+Return was already taken for saving in
    // onCommandShortcut.
    if (isEditor(m_palette.mode()))
        return false;
    const auto screen = currentScreen();
    const auto index = clampedSelectionIndex(*screen, m_palette.selection());
    if (press.command()) {
        // The more special variants are tried first and fall back to the plain one:
        // Ctrl+Shift+Return on a row that does not take it ends as Ctrl+Return.
        bool handled = false;
        if (press.control())
            handled = screen->commandControlActivate(index);
        if (!handled && press.shift())
            handled = screen->rowCommand(PaletteChordCommand::commandShiftReturn, index);
        return handled || screen->commandActivate(index);
    }
    if (press.option())
        return screen->optionActivate(index);
    if (m_palette.isComposing())
        return false;
    // If neither case holds, the keyboard is in some other field, and false leaves Return to it.
    if (m_searchFocused || (screen->hidesSearchField() && screen->rowCount() == 0)) {
        performPrimaryAction();
        return true;
    }
    return false;
}

// Ends menu search and the window switch before the window hides and hands the keyboard back.
void RootPaletteController::hidePalette()
{
    if (m_hooks.endMenuSearchAndWindowSwitch)
        m_hooks.endMenuSearchAndWindowSwitch();
    m_window.hide(true);
}

// Undoes one thing per press, in the order of the branches. In an unfolded launcher with "mail"
// typed and compact mode on, the first Escape clears the text and folds the palette, and the next
// one closes it.
bool RootPaletteController::handleEscape()
{
    if (m_palette.isControlListOpen())
        return false;
    if (m_palette.isComposing() && !m_openMenu)
        return false;
    const auto behavior = m_settings.escapeKeyBehavior.value();
    const bool shouldCollapse =
        m_settings.compactMode.value() && m_palette.mode() == PaletteMode::launcher && !isCompact();
    if (m_openMenu) {
        escapeInMenu();
    } else if (m_argumentFocused) {
        setSearchFocused(true);
    } else if (shouldCollapse) {
        PaletteState::Batch batch(m_palette);
        m_palette.setQuery(QString());
        m_palette.setForceExpanded(false);
        clearCompactSelection();
    } else if (!m_palette.query().isEmpty()) {
        m_palette.setQuery(QString());
    } else if (behavior == EscapeKeyBehavior::closeAndPopToRoot) {
        // Stands before the extension and back stack branches, so with this setting Escape closes
        // from a nested screen too. The screen is reset after hiding, so the change is not seen.
        hidePalette();
        m_window.popToRoot();
    } else if (m_palette.mode() == PaletteMode::extensionCommand) {
        extensionGoBack();
    } else if (!m_palette.backStack().empty()) {
        backAction();
    } else {
        hidePalette();
    }
    return true;
}

std::vector<QString> RootPaletteController::visibleCompactCommands() const
{
    return m_hooks.visibleCompactCommands ? m_hooks.visibleCompactCommands() : std::vector<QString>{};
}

// Checks again that the command is still listed and the palette still shows in compact form,
// because the name may have been remembered before either changed.
void RootPaletteController::runCompactCommand(const QString& command)
{
    if (!isCompact() || !m_palette.isVisible() || !m_hooks.runCompactCommand)
        return;
    const auto visible = visibleCompactCommands();
    if (std::find(visible.begin(), visible.end(), command) == visible.end())
        return;
    m_hooks.runCompactCommand(command);
}

// Ctrl must be the sole modifier, so Ctrl+Shift+Escape does not count.
bool RootPaletteController::isCommandEscape(const PaletteKeyPress& press)
{
    return press.is(paletteKeys::kEscape) && (press.flags & modflags::kDeviceIndependentMask) == modflags::kCommand;
}

// Leaves whatever screen is in front and starts over in the launcher with the keyboard in the
// search field. While an input method composes nothing is changed.
void RootPaletteController::commandEscape()
{
    if (m_palette.isComposing())
        return;
    // An open menu has the keyboard, not the palette: the chord is its Escape.
    if (m_openMenu) {
        escapeInMenu();
        notifyView();
        return;
    }
    m_argumentFocused.reset();
    // Called here because modeDidChange does not cancel the file search on the way to the
    // launcher.
    if (m_hooks.cancelFileSearch)
        m_hooks.cancelFileSearch();
    m_palette.reset(PaletteMode::launcher);
    setSearchFocused(true);
    notifyView();
}

// Says where Tab leads once the screen and its argument fields have no use for it. With AI and
// clipboard both on it goes round: launcher, Quick AI, clipboard, launcher. With AI off, the
// launcher leads to the clipboard and takes the query along.
RootPaletteController::TabResult RootPaletteController::tabActionFor(PaletteMode mode, bool aiEnabled,
                                                                      bool clipboardEnabled)
{
    if (mode == PaletteMode::launcher) {
        if (aiEnabled)
            return TabResult::askQuickAI;
        return clipboardEnabled ? TabResult::carryQueryToClipboard : TabResult::launcherRoot;
    }
    if (mode == PaletteMode::ai)
        return clipboardEnabled ? TabResult::openClipboard : TabResult::launcherRoot;
    return TabResult::launcherRoot;
}

// Carries out what tabActionFor decided. A true answer from refusesMode stops the switch, and
// without that hook nothing is refused.
void RootPaletteController::tabAction()
{
    switch (tabActionFor(m_palette.mode(), m_settings.aiEnabled.value(), m_settings.clipboardEnabled.value())) {
    case TabResult::askQuickAI:
        // With no way to ask, refusesMode is called for its effect alone and its answer is not
        // used.
        if (m_hooks.askQuickAI)
            m_hooks.askQuickAI(m_palette.query());
        else if (m_hooks.refusesMode)
            m_hooks.refusesMode(PaletteMode::ai);
        break;
    case TabResult::carryQueryToClipboard:
        if (!m_hooks.refusesMode || !m_hooks.refusesMode(PaletteMode::clipboard))
            m_palette.pushKeepingQuery(PaletteMode::clipboard);
        break;
    case TabResult::openClipboard:
        if (!m_hooks.refusesMode || !m_hooks.refusesMode(PaletteMode::clipboard))
            m_palette.push(PaletteMode::clipboard);
        break;
    case TabResult::launcherRoot: {
        // Entered like any other mode switch (focus requested, stale arguments dropped); only
        // the typed text carries over.
        PaletteState::Batch batch(m_palette);
        // Copied because it has to outlast switchTo, after which it is put back.
        const QString query = m_palette.query();
        m_palette.switchTo(PaletteMode::launcher);
        m_palette.setQuery(query);
        // Without this, going back from the launcher would return to the screen Tab has just left.
        m_palette.clearBackStack();
        break;
    }
    }
}

// Offers Tab in turn to the screen, to its rows and to the argument fields before it changes the
// mode. The direction matters in the first three; Shift+Tab that gets as far as the mode switch
// does the same as Tab.
void RootPaletteController::tabStep(bool backwards)
{
    const auto screen = currentScreen();
    const auto index = clampedSelectionIndex(*screen, m_palette.selection());
    if (screen->handlesTab(index, backwards))
        return;
    if (const auto row = screen->tabSelection(index, backwards)) {
        m_palette.setSelection(*row);
        setScroll(ScrollIntent::Kind::follow);
        notifyView();
        return;
    }
    if (!isCompact()) {
        if (const auto accessory = screen->headerAccessory(index, m_argumentFocused);
            accessory && !accessory->fieldNames.empty()) {
            setArgumentFocused(nextAccessoryField(accessory->fieldNames, m_argumentFocused, backwards));
            return;
        }
    }
    tabAction();
}

// Lets an arrow leave the text field it is in: Right leads to the next field like Tab, Left to the
// one before like Shift+Tab. In the compact bar it steps along the commands instead, with a bare
// arrow made up for the check on modifiers.
bool RootPaletteController::headerFieldBoundaryArrow(bool trailing)
{
    if (isCompact())
        return stepCompactSelection(PaletteKeyPress{trailing ? paletteKeys::kRight : paletteKeys::kLeft, QString(), 0, false},
                                    trailing ? +1 : -1);
    if (m_openMenu || m_palette.isControlListOpen())
        return false;
    const auto screen = currentScreen();
    const auto accessory = screen->headerAccessory(clampedSelectionIndex(*screen, m_palette.selection()), m_argumentFocused);
    if (!accessory || accessory->fieldNames.empty())
        return false;
    // From the search text only Right leads into the fields; Left stays at the text's start.
    if (!trailing && !m_argumentFocused)
        return false;
    tabStep(!trailing);
    return true;
}

// With a menu or control list open, Tab is used up without effect, so the keyboard does not wander
// off to a field behind it.
bool RootPaletteController::handleTab(const PaletteKeyPress& press)
{
    if (m_palette.isControlListOpen() || m_openMenu)
        return true;
    if (m_palette.isComposing())
        return false;
    tabStep(press.shift());
    return true;
}

// Opens or closes the action menu of the selected row; another open menu gives way to it. Ctrl+K
// is used up even where there is nothing to show, so it does not reach the search field.
bool RootPaletteController::handleCommandK(const PaletteKeyPress& press)
{
    if (!press.command() || paletteChordCharacter(press, m_layout) != u'k')
        return false;
    if (m_palette.isControlListOpen() || isCompact())
        return true;
    const auto screen = currentScreen();
    if (screen->rowCount() == 0 && !screen->actsWithoutRows())
        return true;
    const auto index = clampedSelectionIndex(*screen, m_palette.selection());
    if (!screen->canActivate(index) || !screen->hasActions(index))
        return true;
    if (m_openMenu && m_openMenu->kind == OpenMenu::Kind::actions)
        closeMenus();
    else
        openActions();
    return true;
}

// Translates the press into a row command and lets the screen judge it. False means that no
// command matches, that it is barred here, or that the row did not take it.
bool RootPaletteController::handleRowCommand(const PaletteKeyPress& press)
{
    using C = PaletteChordCommand;
    const bool isDelete = press.is(paletteKeys::kDelete) || press.is(paletteKeys::kForwardDelete);
    // With a menu open, BackSpace and Delete edit the menu's search text, never the row.
    if (isDelete && m_openMenu)
        return false;
    const auto command = rowCommandForKey(press, m_layout);
    if (!command)
        return false;
    // Refused in the compact bar before the screen is asked. A chord missing from this list, such
    // as commandN, still reaches the screen there.
    static constexpr C kNotInCompactBar[] = {C::commandShiftC, C::commandOptionC, C::commandControlC, C::commandShiftT,
                                             C::commandShiftV, C::commandY,       C::commandO,        C::commandI,
                                             C::commandShiftF, C::commandShiftH,  C::controlShiftQ,   C::controlOptionShiftQ,
                                             C::controlShiftM, C::controlShiftH,  C::commandR,        C::commandE,
                                             C::commandD,      C::commandF};
    if (isCompact() && std::ranges::find(kNotInCompactBar, *command) != std::end(kNotInCompactBar))
        return false;
    const auto screen = currentScreen();
    if (!screen->rowCommand(*command, clampedSelectionIndex(*screen, m_palette.selection())))
        return false;
    // The menu closes after the screen has taken one of these. Others, such as commandR, leave it
    // open.
    static constexpr C kClosesMenu[] = {C::controlX,       C::controlShiftX,     C::commandShiftC, C::commandOptionC,
                                        C::commandControlC, C::commandShiftT,    C::commandShiftReturn, C::commandY,
                                        C::commandO,       C::commandI,          C::commandShiftF, C::commandShiftH,
                                        C::controlShiftM,  C::commandN,          C::commandE,      C::commandD,
                                        C::commandF,       C::commandOptionComma};
    if (m_openMenu && std::ranges::find(kClosesMenu, *command) != std::end(kClosesMenu))
        closeMenus();
    return true;
}

// Goes back one screen. Editors and extensions are left through their hooks, not by popping the
// stack here; with nothing left to pop the palette hides.
void RootPaletteController::backAction()
{
    const PaletteMode mode = m_palette.mode();
    if (isEditor(mode)) {
        if (m_hooks.closeEditor)
            m_hooks.closeEditor(mode);
        return;
    }
    if (mode == PaletteMode::extensionCommand) {
        extensionGoBack();
        return;
    }
    if (!m_palette.pop(false))
        hidePalette();
}

} // namespace kv

namespace kv {

// An inputOptions menu opens where its control asked for it, or below the header if no place was
// given. The corner is not read for other kinds.
MenuPanelCorner menuCorner(const OpenMenu& menu)
{
    using K = OpenMenu::Kind;
    switch (menu.kind) {
    case K::inputOptions: return menu.corner.value_or(MenuPanelCorner{MenuPanelCorner::Kind::belowHeaderTrailing});
    case K::actions: return {MenuPanelCorner::Kind::bottomTrailing};
    case K::app: return {MenuPanelCorner::Kind::bottomLeading};
    default: return {MenuPanelCorner::Kind::belowHeaderTrailing};
    }
}

// An empty result sets no width for the action and app menus.
std::optional<double> menuWidth(const OpenMenu& menu, double scale)
{
    using K = OpenMenu::Kind;
    switch (menu.kind) {
    case K::actions:
    case K::app: return std::nullopt;
    case K::argumentOptions:
    case K::aiModel:
    case K::aiReasoning:
    case K::aiAttachments: return scaledLength(276, scale);
    case K::emojiCategory: return scaledLength(220, scale);
    case K::inputOptions: {
        // The menu is at least as wide as the control it hangs from: with a base of 200, a control
        // 260 wide gives 260 and one 120 wide gives 200. The control's width is used as it is,
        // without scaling.
        const double base = scaledLength(200, scale);
        if (menu.corner && menu.corner->kind == MenuPanelCorner::Kind::belowControl)
            return std::max(base, menu.corner->control.width());
        return base;
    }
    default: return scaledLength(200, scale);
    }
}

} // namespace kv

#include "core/localized_text.h"

namespace kv {

QString backButtonHelp(bool canGoBack)
{
    return canGoBack ? tr("Esc to go back or Ctrl Esc to go to root search")
                     : tr("Esc to close or Ctrl Esc to go to root search");
}

// Uses the same decision as tabAction, so the hint and the key agree. Argument fields rule it out
// because tabStep gives Tab to them first.
bool showsQuickAIHint(PaletteMode mode, bool aiEnabled, bool clipboardEnabled, bool compact, bool accessoryHasFields)
{
    return !compact && !accessoryHasFields &&
           RootPaletteController::tabActionFor(mode, aiEnabled, clipboardEnabled) ==
               RootPaletteController::TabResult::askQuickAI;
}

// Width the compact bar has left beside its commands, held at 0 when they need more than there is:
// 12 commands at scale 1 give 750 - 768, hence 0.
double compactFreeWidth(int commands, double scale)
{
    const auto r = [](double v) { return std::round(v); }; // halves away from zero
    // Away from scale 1 the parts are rounded one by one, not the sum. At 1.25 the bar is 938 and
    // a command takes 45 + 39 - 2 = 82, so 3 commands leave 692. At scale 1 the same parts make 36
    // + 30 - 2 = 64.
    const double width = scale == 1.0 ? 750.0 - 64.0 * commands
                                      : r(750 * scale) - commands * (r(36 * scale) + 3 * r(10 * scale) - 2 * r(scale));
    return std::max(0.0, width);
}

} // namespace kv
