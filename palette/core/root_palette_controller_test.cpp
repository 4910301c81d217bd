#include "palette/core/palette_test_support.h"

#include "platform/memory/memory_keyboard_layout.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace kv {
namespace {

PaletteKeyPress key(int code, std::uint64_t flags = 0, const char* text = "")
{
    return PaletteKeyPress{code, QString::fromUtf8(text), flags, false};
}

class RootPaletteControllerTest : public ::testing::Test {
protected:
    RootPaletteControllerTest()
    {
        hooks.askQuickAI = [this](const QString& q) { events.push_back(QStringLiteral("ai ") + q); };
        hooks.closeEditor = [this](PaletteMode m) { events.push_back(QStringLiteral("close ") + paletteModeId(m)); };
        hooks.extensionSearchText = [this](const QString& json) {
            events.push_back(QStringLiteral("ext ") + json);
            return true;
        };
        root = std::make_unique<RootPaletteController>(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window,
                                                       hooks, &layout);
        rig.activateOther(0x900);
        rig.coordinator.open(PaletteMode::launcher, false);
        root->viewShown();
    }
    testing::PaletteRig rig;
    MemoryKeyboardLayout layout;
    RootPaletteHooks hooks;
    std::vector<QString> events;
    std::unique_ptr<RootPaletteController> root;
    PaletteState& state = rig.state;
};

TEST_F(RootPaletteControllerTest, TheSearchFieldGoingAwayTakesItsTextAndTheKeyboard)
{
    rig.hidingModes = {PaletteMode::snippetEditor};
    state.setQuery(QStringLiteral("draft"));
    state.pushKeepingQuery(PaletteMode::snippetEditor);
    EXPECT_EQ(state.query(), QString());
    EXPECT_FALSE(root->searchFocused());
    state.setMode(PaletteMode::launcher);
    EXPECT_TRUE(root->searchFocused());

    // A view first shown on a screen without a field keeps the text it was shown with.
    state.setQuery(QStringLiteral("kept"));
    state.pushKeepingQuery(PaletteMode::snippetEditor);
    state.setQuery(QStringLiteral("kept"));
    RootPaletteController fresh(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, {}, &layout);
    fresh.viewShown();
    state.setSelection(1);
    EXPECT_EQ(state.query(), QStringLiteral("kept"));
}

TEST_F(RootPaletteControllerTest, TheBackButtonSaysGoBackWhileAScreenOrAnExtensionViewIsBelow)
{
    int depth = 1;
    RootPaletteHooks extensionHooks;
    extensionHooks.extensionNavigationDepth = [&] { return depth; };
    RootPaletteController controller(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, extensionHooks, &layout);
    state.setMode(PaletteMode::extensionCommand);
    EXPECT_FALSE(controller.canGoBack());
    depth = 2;
    EXPECT_TRUE(controller.canGoBack());
    state.setMode(PaletteMode::launcher);
    EXPECT_FALSE(controller.canGoBack()); // the depth counts only while the command shows
    state.push(PaletteMode::clipboard);
    EXPECT_TRUE(controller.canGoBack());
}

TEST_F(RootPaletteControllerTest, ArrowsMoveWithoutWrappingAndFollow)
{
    rig.rows = 3;
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kUp)));
    EXPECT_EQ(state.selection(), 0);
    root->handleKey(key(paletteKeys::kDown));
    root->handleKey(key(paletteKeys::kDown));
    const QUuid nonce = root->scroll().nonce;
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown)));
    EXPECT_EQ(state.selection(), 2);
    EXPECT_EQ(root->scroll().kind, ScrollIntent::Kind::follow);
    EXPECT_NE(root->scroll().nonce, nonce); // scrolled into view again although it stayed
}

TEST_F(RootPaletteControllerTest, ControlMotionKeysMoveLikeArrowsEvenUnderCyrillic)
{
    rig.rows = 3;
    // Key 45 is "n" on the ASCII layout whatever the active layout types there ("т").
    EXPECT_TRUE(root->handleKey(key(45, modflags::kControl, "\u0442")));
    EXPECT_EQ(state.selection(), 1);
    EXPECT_TRUE(root->handleKey(key(35, modflags::kControl, "p")));
    EXPECT_EQ(state.selection(), 0);
    // Other modifiers with it, or plain letters, are no motion keys.
    EXPECT_EQ(RootPaletteController::controlMotionArrow(key(45, modflags::kControl | modflags::kShift, "n"), &layout),
              std::nullopt);
    EXPECT_EQ(RootPaletteController::controlMotionArrow(key(45, 0, "n"), &layout), std::nullopt);
    EXPECT_EQ(RootPaletteController::controlMotionArrow(key(3, modflags::kControl, "f"), &layout), paletteKeys::kRight);
    EXPECT_EQ(RootPaletteController::controlMotionArrow(key(11, modflags::kControl, "b"), &layout), paletteKeys::kLeft);

    // In an open menu Control+N moves the highlight.
    root->openActions();
    ASSERT_TRUE(root->openMenu());
    const int highlighted = root->menuSelection();
    EXPECT_TRUE(root->handleKey(key(45, modflags::kControl, "n")));
    EXPECT_EQ(root->menuSelection(), highlighted + 1);
}

TEST_F(RootPaletteControllerTest, HoverArmsOnlyAfterThePointerLeavesWhereTheLastKeyWas)
{
    root->keyOrWheelAt(QPointF(100, 100));
    root->pointerMovedTo(QPointF(102, 102)); // 2.8 points
    EXPECT_FALSE(state.hoverHighlightArmed());
    root->pointerMovedTo(QPointF(103, 100));
    EXPECT_FALSE(state.hoverHighlightArmed()); // exactly 3 is not more than 3
    root->pointerMovedTo(QPointF(100, 96));
    EXPECT_TRUE(state.hoverHighlightArmed());
    const QUuid token = state.hoverDisarmToken();
    root->keyOrWheelAt(QPointF(100, 96));
    EXPECT_FALSE(state.hoverHighlightArmed());
    EXPECT_NE(state.hoverDisarmToken(), token);
    EXPECT_EQ(state.hoverAnchor(), QPointF(100, 96));
}

TEST_F(RootPaletteControllerTest, CommandPTogglesTheScreensChooser)
{
    using K = RootPaletteController::HeaderMenuKind;
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(false, PaletteMode::clipboard, false), K::clipboardFilter);
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(false, PaletteMode::ai, false), K::aiModel);
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(false, PaletteMode::extensionCommand, true), K::extensionAccessory);
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(false, PaletteMode::extensionCommand, false), K::none);
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(true, PaletteMode::launcher, true), K::none);
    EXPECT_EQ(RootPaletteController::headerMenuKindFor(false, PaletteMode::snippets, true), K::none);

    const auto commandP = key(35, modflags::kCommand, "p");
    EXPECT_FALSE(root->commandP(commandP)); // the launcher has no chooser

    rig.coordinator.open(PaletteMode::clipboard, false);
    state.setClipboardFilter(ClipboardFilter::image);
    EXPECT_TRUE(root->handleKey(commandP));
    ASSERT_TRUE(root->openMenu());
    EXPECT_EQ(root->openMenu()->kind, OpenMenu::Kind::clipboardFilter);
    EXPECT_EQ(root->menuSelection(), 2); // the current filter is highlighted
    EXPECT_TRUE(state.menuOpen());
    EXPECT_TRUE(root->handleKey(key(35, modflags::kCommand | modflags::kShift, "P"))); // inside: closes
    EXPECT_FALSE(root->openMenu());
    EXPECT_FALSE(state.menuOpen());

    // A chooser that cannot open now still takes the key.
    std::optional<int> dictionaryRow;
    hooks.headerMenuRow = [&](OpenMenu::Kind) { return dictionaryRow; };
    root = std::make_unique<RootPaletteController>(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window,
                                                   hooks, &layout);
    rig.coordinator.open(PaletteMode::dictionary, false);
    EXPECT_TRUE(root->handleKey(commandP));
    EXPECT_FALSE(root->openMenu());
    dictionaryRow = 1;
    EXPECT_TRUE(root->handleKey(commandP));
    ASSERT_TRUE(root->openMenu());
    EXPECT_EQ(root->menuSelection(), 1);
}

TEST_F(RootPaletteControllerTest, PushPopAndRestoreKeepTheRememberedRow)
{
    rig.rows = 10;
    state.setQuery(QStringLiteral("te"));
    state.setSelection(6);
    rig.coordinator.open(PaletteMode::clipboard, false);
    EXPECT_EQ(state.selection(), 0);
    EXPECT_EQ(root->scroll().kind, ScrollIntent::Kind::top);
    rig.rows = 4; // the launcher list is shorter when we come back
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDelete))); // bare Backspace in an empty query
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QStringLiteral("te"));
    // Popping with keepSelection false: the screen's initial row, scrolled to the top.
    EXPECT_EQ(state.selection(), 0);

    state.setSelection(3);
    rig.coordinator.open(PaletteMode::clipboard, false);
    root->backAction();
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    state.setRestoredSelection(9);
    root->resetSelection(true);
    EXPECT_EQ(state.selection(), 3); // clamped to the last row
    EXPECT_EQ(root->scroll().kind, ScrollIntent::Kind::follow);
}

TEST(RootPaletteBackspace, OnQuickAIItTakesBackAttachmentsOneAPressThenGoesBack)
{
    testing::PaletteRig rig;
    int attachments = 2;
    RootPaletteHooks hooks;
    hooks.removeLastQuickAIAttachment = [&] { return attachments > 0 && attachments-- > 0; };
    RootPaletteController root(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, hooks);
    rig.coordinator.open(PaletteMode::launcher, false);
    root.viewShown();
    rig.coordinator.open(PaletteMode::ai, false);
    ASSERT_EQ(rig.state.mode(), PaletteMode::ai);
    const auto backspace = PaletteKeyPress{paletteKeys::kDelete, QString(), 0, false};

    rig.state.setQuery(QStringLiteral(" "));
    EXPECT_FALSE(root.handleKey(backspace)); // the field deletes the space
    EXPECT_EQ(attachments, 2);
    rig.state.setQuery(QString());
    rig.state.setIsComposing(true); // the input method's marked text takes it
    EXPECT_FALSE(root.handleKey(backspace));
    EXPECT_EQ(attachments, 2);
    rig.state.setIsComposing(false);
    EXPECT_TRUE(root.handleKey(backspace));
    EXPECT_TRUE(root.handleKey(backspace));
    EXPECT_EQ(attachments, 0);
    EXPECT_EQ(rig.state.mode(), PaletteMode::ai);
    EXPECT_TRUE(root.handleKey(backspace));
    EXPECT_EQ(rig.state.mode(), PaletteMode::launcher);
}

// A list whose first three rows are favourites that Ctrl+Alt+Up and Down reorder.
class FavouritesScreen final : public testing::RowsScreen {
public:
    FavouritesScreen(std::int64_t rows, testing::ScreenLog& log, std::vector<int>& moves)
        : RowsScreen(rows, log), m_moves(moves)
    {
    }
    std::optional<bool> reorderRow(std::int64_t index, int step) override
    {
        if (index >= 3 || index + step < 0 || index + step >= 3)
            return false;
        m_moves.push_back(int(index) * 10 + step);
        return true;
    }

private:
    std::vector<int>& m_moves;
};

TEST_F(RootPaletteControllerTest, CtrlAltArrowsReorderWhereTheScreenOrdersItsRows)
{
    std::vector<int> moves;
    rig.screens.registerScreen(PaletteMode::launcher,
                               [&] { return std::make_unique<FavouritesScreen>(rig.rows, rig.log, moves); });
    const std::uint64_t ctrlAlt = modflags::kCommand | modflags::kOption;
    state.setSelection(1);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown, ctrlAlt)));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kUp, ctrlAlt)));
    EXPECT_EQ(moves, (std::vector<int>{11, 9}));
    EXPECT_EQ(state.selection(), 1); // the screen moves its selection with the item, not the palette

    // Consumed even where nothing can move: the selection does not step instead.
    state.setSelection(0);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kUp, ctrlAlt)));
    state.setSelection(5);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown, ctrlAlt)));
    EXPECT_EQ(state.selection(), 5);
    EXPECT_EQ(moves.size(), 2u);

    // A move closes the menu built for the row; Ctrl+Down alone is no reorder.
    state.setSelection(0);
    root->openActions();
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown, ctrlAlt)));
    EXPECT_FALSE(root->openMenu());
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown, modflags::kCommand)));
    EXPECT_EQ(moves.size(), 3u);

    // A screen without its own order takes the keys as plain arrows.
    rig.coordinator.open(PaletteMode::snippets, false);
    state.setSelection(2);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown, ctrlAlt)));
    EXPECT_EQ(state.selection(), 3);
    EXPECT_EQ(moves.size(), 3u);
}

TEST_F(RootPaletteControllerTest, EscapeFollowsTheSetting)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterNinety);
    state.push(PaletteMode::snippets);
    state.setQuery(QStringLiteral("x"));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_EQ(state.query(), QString()); // first the query
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_EQ(state.mode(), PaletteMode::launcher); // then back
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_FALSE(rig.panel->visible); // then hide, handing focus back
    EXPECT_EQ(rig.windows.activations.back(), 0x900u);

    rig.settings.escapeKeyBehavior.set(EscapeKeyBehavior::closeAndPopToRoot);
    rig.coordinator.open(PaletteMode::launcher, false);
    rig.coordinator.open(PaletteMode::snippets, false);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_TRUE(rig.window.isPoppedToRoot());
}

TEST_F(RootPaletteControllerTest, EscapeCollapsesAnExpandedCompactLauncher)
{
    rig.settings.compactMode.set(true);
    state.setQuery(QStringLiteral("abc"));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_EQ(state.query(), QString());
    EXPECT_TRUE(rig.panel->visible);
    EXPECT_TRUE(rig.coordinator.isCompact());
    EXPECT_EQ(rig.panel->rect.height(), 64); // laid out again in the compact form
}

TEST_F(RootPaletteControllerTest, CommandEscapeReturnsToRootSearchFromAnyScreen)
{
    rig.coordinator.open(PaletteMode::snippets, false);
    state.push(PaletteMode::emoji);
    state.setQuery(QStringLiteral("smile"));
    // With a menu open the chord is the menu's Escape: its text first, then the menu itself,
    // and the screen under it stays.
    root->openActions();
    state.setMenuQuery(QStringLiteral("co"));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape, modflags::kCommand)));
    EXPECT_TRUE(root->openMenu());
    EXPECT_EQ(state.menuQuery(), QString());
    root->commandEscape(); // as the desktop-wide chord delivers it
    EXPECT_FALSE(root->openMenu());
    EXPECT_EQ(state.mode(), PaletteMode::emoji);
    EXPECT_EQ(state.query(), QStringLiteral("smile"));

    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape, modflags::kCommand)));
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QString());
    EXPECT_TRUE(state.backStack().empty());
    EXPECT_FALSE(root->openMenu());
    EXPECT_TRUE(root->searchFocused());
    EXPECT_TRUE(rig.panel->visible); // it stays open, unlike Escape

    // Only Ctrl alone makes the chord.
    EXPECT_FALSE(RootPaletteController::isCommandEscape(key(paletteKeys::kEscape, modflags::kCommand | modflags::kShift)));
    EXPECT_FALSE(RootPaletteController::isCommandEscape(key(paletteKeys::kEscape)));
    EXPECT_FALSE(RootPaletteController::isCommandEscape(key(paletteKeys::kTab, modflags::kCommand)));
}

TEST_F(RootPaletteControllerTest, TabToAScreenThatIsNotThereSaysSoAndStays)
{
    std::vector<PaletteMode> refused;
    hooks.askQuickAI = nullptr;
    hooks.refusesMode = [&refused](PaletteMode mode) {
        refused.push_back(mode);
        return true;
    };
    root = std::make_unique<RootPaletteController>(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window,
                                                   hooks, &layout);
    rig.settings.aiEnabled.set(false);
    rig.settings.clipboardEnabled.set(true);
    state.setQuery(QStringLiteral("how"));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kTab)));
    rig.settings.aiEnabled.set(true);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kTab)));
    EXPECT_EQ(refused, (std::vector<PaletteMode>{PaletteMode::clipboard, PaletteMode::ai}));
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QStringLiteral("how"));
}

TEST(CompactFreeWidth, TheHeaderKeepsWhatTheButtonsLeave)
{
    EXPECT_EQ(compactFreeWidth(4, 1.0), 494);
    EXPECT_EQ(compactFreeWidth(0, 1.0), 750);
    EXPECT_EQ(compactFreeWidth(3, 1.25), 692);
    EXPECT_EQ(compactFreeWidth(12, 1.0), 0); // none left, never below
}

TEST_F(RootPaletteControllerTest, TabCycle)
{
    using T = RootPaletteController::TabResult;
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::launcher, true, false), T::askQuickAI);
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::launcher, false, true), T::carryQueryToClipboard);
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::launcher, false, false), T::launcherRoot);
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::ai, false, true), T::openClipboard);
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::ai, true, false), T::launcherRoot);
    EXPECT_EQ(RootPaletteController::tabActionFor(PaletteMode::emoji, true, true), T::launcherRoot);

    rig.settings.aiEnabled.set(true);
    state.setQuery(QStringLiteral("how"));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kTab)));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("ai how")}));

    rig.settings.aiEnabled.set(false);
    rig.settings.clipboardEnabled.set(true);
    root->handleKey(key(paletteKeys::kTab));
    EXPECT_EQ(state.mode(), PaletteMode::clipboard);
    EXPECT_EQ(state.query(), QStringLiteral("how"));
    EXPECT_TRUE(state.pop(false));
    EXPECT_EQ(state.query(), QStringLiteral("how"));

    // From another screen back to the root: the text stays, focus is asked for, stale
    // arguments go and the back stack is emptied.
    rig.coordinator.open(PaletteMode::emoji, false);
    state.setQuery(QStringLiteral("smile"));
    state.setCommandArgument(QStringLiteral("k"), QStringLiteral("v"));
    const QUuid focus = state.focusToken();
    root->handleKey(key(paletteKeys::kTab));
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QStringLiteral("smile"));
    EXPECT_NE(state.focusToken(), focus);
    EXPECT_TRUE(state.commandArguments().empty());
    EXPECT_TRUE(state.backStack().empty());

    state.setIsComposing(true);
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kTab)));
}

TEST_F(RootPaletteControllerTest, TabWalksTheArgumentFields)
{
    PaletteHeaderAccessory accessory;
    accessory.fieldNames = {QStringLiteral("a"), QStringLiteral("b")};
    rig.screens.registerScreen(PaletteMode::launcher, [this, accessory] {
        auto screen = std::make_unique<testing::RowsScreen>(3, rig.log);
        screen->accessory = accessory;
        return screen;
    });
    root->handleKey(key(paletteKeys::kTab, modflags::kShift));
    EXPECT_EQ(root->argumentFocused(), QStringLiteral("b"));
    EXPECT_FALSE(root->searchFocused());
    root->handleKey(key(paletteKeys::kTab));
    EXPECT_FALSE(root->argumentFocused());
    EXPECT_TRUE(root->searchFocused());
}

TEST_F(RootPaletteControllerTest, APendingEntryFocusesItsFirstEmptyField)
{
    PaletteHeaderAccessory accessory;
    accessory.fieldNames = {QStringLiteral("a"), QStringLiteral("b")};
    rig.screens.registerScreen(PaletteMode::clipboard, [this, accessory] {
        auto screen = std::make_unique<testing::RowsScreen>(3, rig.log);
        screen->accessory = accessory;
        return screen;
    });
    accessory.firstIncompleteField = QStringLiteral("b");
    rig.screens.registerScreen(PaletteMode::emoji, [this, accessory] {
        auto screen = std::make_unique<testing::RowsScreen>(3, rig.log);
        screen->accessory = accessory;
        return screen;
    });

    // Every field filled: nothing to focus, and the request waits.
    rig.coordinator.open(PaletteMode::clipboard, false);
    state.setPendingArgumentEntryID(QStringLiteral("entry"));
    EXPECT_TRUE(root->searchFocused());
    EXPECT_EQ(state.pendingArgumentEntryID(), QStringLiteral("entry"));

    rig.coordinator.open(PaletteMode::emoji, false);
    state.setPendingArgumentEntryID(QStringLiteral("entry"));
    EXPECT_EQ(root->argumentFocused(), QStringLiteral("b"));
    EXPECT_FALSE(root->searchFocused());
    EXPECT_FALSE(state.pendingArgumentEntryID());
}

TEST_F(RootPaletteControllerTest, CommandKOpensAndClosesTheMenuAndReturnActivatesItsRow)
{
    const auto cmdK = key(40, modflags::kCommand, "k");
    EXPECT_TRUE(root->handleKey(cmdK));
    ASSERT_TRUE(root->openMenu());
    EXPECT_TRUE(state.menuOpen());
    EXPECT_TRUE(root->handleKey(cmdK));
    EXPECT_FALSE(root->openMenu());

    root->handleKey(cmdK);
    state.setMenuQuery(QStringLiteral("path"));
    EXPECT_EQ(root->menuSelection(), 0);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_TRUE(root->openMenu()); // the first Escape clears the menu's text
    root->handleKey(key(paletteKeys::kDown));
    // BackSpace and Delete go on to the menu's search text and run no row command.
    const auto calls = rig.log.calls.size();
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kDelete)));
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kForwardDelete)));
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kDelete, modflags::kCommand)));
    // Left and Right move the caret of the menu's search text.
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kLeft)));
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kRight)));
    EXPECT_EQ(rig.log.calls.size(), calls);
    EXPECT_TRUE(root->openMenu());
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
    EXPECT_FALSE(root->openMenu());
    EXPECT_EQ(rig.log.calls.back(), QStringLiteral("menu Copy Path"));

    rig.rows = 0; // nothing to act on: consumed, no menu
    EXPECT_TRUE(root->handleKey(cmdK));
    EXPECT_FALSE(root->openMenu());
}

// The app menu is searched like an action menu, from a field at its bottom; the palette's choice
// menus (a filter, an argument's or an editor field's options) from a field at their top, and an
// editor field's options keep room below their rows.
TEST_F(RootPaletteControllerTest, ChoiceMenusAreSearchedFromTheTop)
{
    RootPaletteHooks withMenus = hooks;
    withMenus.menuModel = [](OpenMenu::Kind) {
        PopoverMenuContent menu;
        for (const char* title : {"All", "Some"}) {
            PopoverMenuItem item;
            item.title = QString::fromLatin1(title);
            item.action = [] {};
            menu.items.push_back(item);
        }
        return std::optional<PopoverMenuContent>(menu);
    };
    RootPaletteController menus(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, withMenus, &layout);
    using K = OpenMenu::Kind;
    struct Case {
        K kind;
        const char* placeholder;
        kit::PopoverSearchPlacement placement;
        double extraRows;
    };
    for (const Case& c : {Case{K::app, "Search for actions…", kit::PopoverSearchPlacement::bottom, 0},
                          Case{K::clipboardFilter, "Search…", kit::PopoverSearchPlacement::top, 0},
                          Case{K::emojiCategory, "Search…", kit::PopoverSearchPlacement::top, 0},
                          Case{K::aiModel, "Search…", kit::PopoverSearchPlacement::top, 0},
                          Case{K::inputOptions, "Search…", kit::PopoverSearchPlacement::top, 20}}) {
        menus.openMenu(OpenMenu{c.kind, std::nullopt});
        const auto content = menus.openMenuContent();
        ASSERT_TRUE(content.has_value()) << int(c.kind);
        EXPECT_EQ(content->searchPlaceholder, QString::fromUtf8(c.placeholder)) << int(c.kind);
        EXPECT_EQ(content->searchPlacement, c.placement) << int(c.kind);
        EXPECT_EQ(content->extraRowsHeight, c.extraRows) << int(c.kind);
        menus.closeMenus();
    }
}

// In an open menu only a bare Up or Down steps the highlight, while Ctrl+N and Ctrl+P step it
// whatever else is held.
TEST_F(RootPaletteControllerTest, OpenMenuArrowsAndControlMotion)
{
    EXPECT_TRUE(root->handleKey(key(40, modflags::kCommand, "k")));
    ASSERT_TRUE(root->openMenu());
    const int first = root->menuSelection();
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kDown, modflags::kShift)));
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kDown, modflags::kOption)));
    EXPECT_EQ(root->menuSelection(), first) << "a modified arrow is the search text's";
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kDown)));
    const int second = root->menuSelection();
    EXPECT_GT(second, first);
    EXPECT_TRUE(root->handleKey(key(45, modflags::kControl | modflags::kCommand, "n")));
    EXPECT_GT(root->menuSelection(), second);
    EXPECT_TRUE(root->handleKey(key(35, modflags::kControl | modflags::kShift, "p")));
    EXPECT_EQ(root->menuSelection(), second);
    EXPECT_TRUE(root->openMenu());
}

// Leaving the window switcher for the menu search ends the window switch and keeps the menu
// search; any other screen ends both.
TEST_F(RootPaletteControllerTest, EachSessionEndsWhenItsOwnScreenIsLeft)
{
    std::vector<QString> ended;
    RootPaletteHooks withSessions = hooks;
    withSessions.endMenuSearch = [&] { ended.push_back(QStringLiteral("menu search")); };
    withSessions.endWindowSwitch = [&] { ended.push_back(QStringLiteral("window switch")); };
    RootPaletteController sessions(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, withSessions, &layout);
    state.reset(PaletteMode::switchWindows);
    EXPECT_EQ(ended, std::vector<QString>{QStringLiteral("menu search")});
    ended.clear();
    state.reset(PaletteMode::menuSearch);
    EXPECT_EQ(ended, std::vector<QString>{QStringLiteral("window switch")});
    ended.clear();
    state.reset(PaletteMode::launcher);
    EXPECT_EQ(ended, (std::vector<QString>{QStringLiteral("menu search"), QStringLiteral("window switch")}));
}

TEST_F(RootPaletteControllerTest, ReturnAndChordsReachTheScreen)
{
    state.setSelection(2);
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn, modflags::kCommand)));
    EXPECT_TRUE(root->handleKey(key(7, modflags::kControl, "x"))); // Super+X deletes the row
    EXPECT_TRUE(root->handleKey(key(20, modflags::kCommand, "3"))); // Ctrl+3: favourite slot 2
    EXPECT_TRUE(root->handleKey(key(47, modflags::kCommand, "."))); // the pin chord
    EXPECT_EQ(rig.log.calls, (std::vector<QString>{"activate 2", "commandActivate 2", "chord 1 2", "slot 2 2", "chord 25 2"}));
    EXPECT_FALSE(root->handleKey(key(20, modflags::kCommand | modflags::kShift, "#")));
    EXPECT_FALSE(root->handleKey(key(8, modflags::kCommand, "c"))); // copy in the field
}

// An extension's action shortcut is asked once per press, for chords only, and never while a
// menu of the palette is open.
TEST_F(RootPaletteControllerTest, ExtensionShortcutsAreAskedOncePerChordWhileNoMenuIsOpen)
{
    std::vector<QChar> asked;
    RootPaletteHooks extensionHooks;
    extensionHooks.extensionShortcut = [&](const PaletteKeyPress&, QChar chord) {
        asked.push_back(chord);
        return true;
    };
    RootPaletteController controller(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, extensionHooks, &layout);
    state.setMode(PaletteMode::extensionCommand);
    EXPECT_TRUE(controller.handleKey(key(40, modflags::kCommand, "k")));
    EXPECT_EQ(asked, std::vector<QChar>{u'k'});

    PaletteKeyPress held = key(40, modflags::kCommand, "k");
    held.isRepeat = true;
    controller.handleKey(held);
    controller.handleKey(key(40, 0, "k"));
    EXPECT_EQ(asked.size(), 1u) << "a repeat or a bare key reached the extension";
    controller.closeMenus();

    controller.openActions();
    ASSERT_TRUE(controller.openMenu());
    controller.handleKey(key(14, modflags::kCommand, "e"));
    controller.closeMenus();
    state.setMenuOpen(true); // a searchable menu the controller does not own
    controller.handleKey(key(14, modflags::kCommand, "e"));
    EXPECT_EQ(asked.size(), 1u) << "a chord reached the extension while a menu was open";
    state.setMenuOpen(false);
    EXPECT_TRUE(controller.handleKey(key(14, modflags::kCommand, "e")));
    EXPECT_EQ(asked, (std::vector<QChar>{u'k', u'e'}));
}

TEST_F(RootPaletteControllerTest, EditorsKeepReturnAndCloseOnEscape)
{
    state.push(PaletteMode::snippetEditor);
    EXPECT_FALSE(root->handleKey(key(paletteKeys::kReturn)));
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape)));
    EXPECT_EQ(events.back(), QStringLiteral("close snippetEditor"));
    state.setIsComposing(true);
    EXPECT_FALSE(root->onEscape());
}

TEST_F(RootPaletteControllerTest, ExtensionSearchTextIsWrittenAsJson)
{
    rig.coordinator.open(PaletteMode::extensionCommand, false);
    const QString tricky = QStringLiteral("a\"]); x(\"\\");
    state.setQuery(tricky);
    QCoreApplication::processEvents();
    ASSERT_FALSE(events.empty());
    const QString json = events.back().mid(4);
    const QJsonArray decoded = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded.at(0).toString(), tricky);
}

// Escape, Backspace in an empty field and the back button go back in an extension command in the
// command's own time: the keys typed meanwhile are held until the screen it leads to is there,
// until the palette hides, or until the limit when the command never answers.
TEST_F(RootPaletteControllerTest, GoingBackInAnExtensionHoldsTheKeysUntilItsScreenIsThere)
{
    std::vector<std::function<void()>> settled;
    hooks.extensionGoBack = [&](std::function<void()> done) { settled.push_back(std::move(done)); };
    root = std::make_unique<RootPaletteController>(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, hooks,
                                                   &layout);
    rig.coordinator.open(PaletteMode::extensionCommand, false);
    using Back = std::function<void()>;
    const std::vector<std::pair<const char*, Back>> ways{
        {"escape", [&] { EXPECT_TRUE(root->handleKey(key(paletteKeys::kEscape))); }},
        {"backspace", [&] { EXPECT_TRUE(root->handleKey(key(paletteKeys::kDelete))); }},
        {"back button", [&] { root->backAction(); }},
    };
    for (const auto& [name, goBack] : ways) {
        settled.clear();
        goBack();
        EXPECT_TRUE(root->keysHeld()) << name;
        QCoreApplication::processEvents();
        ASSERT_EQ(settled.size(), 1u) << name;
        EXPECT_TRUE(root->keysHeld()) << name;
        settled.front()();
        EXPECT_FALSE(root->keysHeld()) << name;
    }

    // A command that never answers keeps the keys no longer than the limit.
    root->backAction();
    QCoreApplication::processEvents();
    rig.scheduler.advance(RootPaletteController::kKeyHoldLimit - std::chrono::milliseconds(1));
    EXPECT_TRUE(root->keysHeld());
    rig.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(root->keysHeld());

    // Hiding the palette ends every hold; a late answer changes nothing.
    settled.clear();
    root->backAction();
    const auto other = root->holdKeys();
    QCoreApplication::processEvents();
    rig.window.hide(false);
    EXPECT_FALSE(root->keysHeld());
    rig.coordinator.open(PaletteMode::extensionCommand, false);
    ASSERT_EQ(settled.size(), 1u);
    settled.front()();
    root->releaseKeys(other);
    EXPECT_FALSE(root->keysHeld());
}

// A screen whose rows are still on their way, as a search under way shows.
class LoadingScreen final : public PaletteScreen {
public:
    struct Rows {
        std::int64_t count = 0;
        bool loading = true;
        bool leadLoading = false;
        std::vector<std::int64_t> activated;
    };
    explicit LoadingScreen(Rows& rows) : m_rows(rows) {}
    std::int64_t rowCount() const override { return m_rows.count; }
    bool rowsLoading() const override { return m_rows.loading; }
    bool leadRowLoading() const override { return m_rows.leadLoading; }
    QString primaryActionTitle() const override { return QStringLiteral("Open"); }
    void activate(std::int64_t index) override { m_rows.activated.push_back(index); }
    QWidget* content(QWidget*, std::int64_t, const ScrollIntent&) override { return nullptr; }

private:
    Rows& m_rows;
};

// A Return typed before a loading screen's rows came acts on the first row once they come,
// with the keys typed after it held meanwhile; it is dropped when the screen stops loading
// without a row, when the palette hides, and at the hold's limit.
TEST_F(RootPaletteControllerTest, AReturnTypedBeforeTheRowsComeActsOnTheFirstOne)
{
    LoadingScreen::Rows rows;
    rig.screens.registerScreen(PaletteMode::fileSearch, [&] { return std::make_unique<LoadingScreen>(rows); });
    rig.coordinator.open(PaletteMode::fileSearch, false);
    root->viewShown();
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<std::int64_t> activated;
    } cases[] = {
        {"rows come", [&] {
             rows.count = 3;
             rows.loading = false;
         }, {0}},
        {"no row comes", [&] { rows.loading = false; }, {}},
        {"the palette hides", [&] {
             rig.window.hide(false);
             rig.coordinator.open(PaletteMode::fileSearch, false);
             rows.count = 3;
             rows.loading = false;
         }, {}},
        {"the limit passes", [&] {
             rig.scheduler.advance(RootPaletteController::kKeyHoldLimit);
             rows.count = 3;
             rows.loading = false;
         }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows = {};
        EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
        root->rowsChanged();
        QCoreApplication::processEvents();
        EXPECT_TRUE(rows.activated.empty());
        EXPECT_TRUE(root->keysHeld()) << "the keys typed after the Return wait with it";
        c.meanwhile();
        root->rowsChanged();
        QCoreApplication::processEvents();
        EXPECT_EQ(rows.activated, c.activated);
        EXPECT_FALSE(root->keysHeld());
    }

    // Nothing waits where nothing loads.
    rows = {};
    rows.loading = false;
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
    EXPECT_FALSE(root->keysHeld());
}

// Rows are there but the one that goes in front of them is still coming (the next meeting on
// the calendar's first read): a Return waits and acts on the row in front once it came, not on
// the row that was first while it waited; past the hold's limit it acts on the rows there, and a
// Return after it no longer waits.
TEST_F(RootPaletteControllerTest, AReturnTypedBeforeTheLeadRowComesActsOnIt)
{
    LoadingScreen::Rows rows;
    rig.screens.registerScreen(PaletteMode::fileSearch, [&] { return std::make_unique<LoadingScreen>(rows); });
    rig.coordinator.open(PaletteMode::fileSearch, false);
    root->viewShown();
    for (const bool limitPasses : {false, true}) {
        SCOPED_TRACE(limitPasses ? "the limit passes" : "the lead comes");
        rows = {.count = 2, .loading = false, .leadLoading = true};
        EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
        root->rowsChanged();
        QCoreApplication::processEvents();
        EXPECT_TRUE(rows.activated.empty()) << "the Return ran the row below the lead";
        EXPECT_TRUE(root->keysHeld());
        if (limitPasses) {
            rig.scheduler.advance(RootPaletteController::kKeyHoldLimit);
            QCoreApplication::processEvents();
            EXPECT_EQ(rows.activated, std::vector<std::int64_t>{0}) << "the Return did nothing once the wait was over";
            EXPECT_FALSE(root->keysHeld());
            EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
            EXPECT_EQ(rows.activated, (std::vector<std::int64_t>{0, 0})) << "a Return after the wait waited again";
            EXPECT_FALSE(root->keysHeld());
            continue;
        }
        rows.count = 3;
        rows.leadLoading = false;
        root->rowsChanged();
        QCoreApplication::processEvents();
        EXPECT_EQ(rows.activated, std::vector<std::int64_t>{0});
        EXPECT_FALSE(root->keysHeld());
    }
}

// A Return that waited when the palette hid is gone with it: one typed on the palette shown
// again waits for the rows of its own, even before the view has brought itself up to date.
TEST_F(RootPaletteControllerTest, AReturnTypedAfterThePaletteCameBackWaitsForItsRows)
{
    LoadingScreen::Rows rows;
    rig.screens.registerScreen(PaletteMode::fileSearch, [&] { return std::make_unique<LoadingScreen>(rows); });
    rig.coordinator.open(PaletteMode::fileSearch, false);
    root->viewShown();
    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
    ASSERT_TRUE(root->keysHeld());
    rig.window.hide(false);
    EXPECT_FALSE(root->keysHeld());
    rig.coordinator.open(PaletteMode::fileSearch, false);
    root->viewShown();

    EXPECT_TRUE(root->handleKey(key(paletteKeys::kReturn)));
    EXPECT_TRUE(root->keysHeld());
    rows.count = 2;
    rows.loading = false;
    root->rowsChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.activated, std::vector<std::int64_t>{0});
    EXPECT_FALSE(root->keysHeld());
}

TEST_F(RootPaletteControllerTest, PastedLinesBecomeOneLine)
{
    std::vector<QString> routed;
    hooks.rootQuery = [&](const QString& q) { routed.push_back(q); };
    root = std::make_unique<RootPaletteController>(rig.state, rig.settings, rig.screens, rig.coordinator, rig.window, hooks,
                                                   &layout);
    state.setQuery(QStringLiteral("two\nwords"));
    EXPECT_EQ(state.query(), QStringLiteral("two words"));
    EXPECT_EQ(routed, (std::vector<QString>{QStringLiteral("two words")}));
}

} // namespace
} // namespace kv
