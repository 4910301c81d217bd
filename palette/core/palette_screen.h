#pragma once
// What every palette screen offers the palette. The root view builds the screen of the current
// mode (palette_screen_factory.h) and drives it only through this interface; every optional
// operation has the palette's default, so a simple screen implements its rows, the primary
// action's title, activation and its content.

#include "launcher/matching/fuzzy_match.h"
#include "palette/core/palette_menu.h"
#include "palette/core/palette_row_command.h"
#include "platform/subscription.h"

#include <QString>
#include <QUuid>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace kv {

// The scroll request every palette list follows; a fresh nonce makes equal kinds count again.
struct ScrollIntent {
    enum class Kind { top, follow, center };
    Kind kind = Kind::top;
    QUuid nonce = QUuid::createUuid();
    static ScrollIntent make(Kind kind) { return ScrollIntent{kind, QUuid::createUuid()}; }
    friend bool operator==(const ScrollIntent&, const ScrollIntent&) = default;
};

class PaletteScreen {
public:
    virtual ~PaletteScreen() = default;

    virtual std::int64_t rowCount() const = 0;
    virtual QString primaryActionTitle() const = 0;
    virtual bool hidesSearchField() const { return false; }
    virtual bool actsWithoutRows() const { return false; }
    // Its rows are still on their way (a search under way, a catalogue being read): a Return
    // typed before any row came waits for the first one.
    virtual bool rowsLoading() const { return false; }
    // A row that goes in front of the others is still on its way (the next meeting while the
    // calendar is first read): a Return waits for it rather than act on the row below it.
    virtual bool leadRowLoading() const { return false; }
    virtual std::int64_t initialSelection() const { return 0; }
    virtual bool canActivate(std::int64_t) const { return true; }
    virtual bool isPrimaryActionEnabled(std::int64_t) const { return true; }
    // Calls back when the footer's answers change without the palette's state changing (an
    // editor turning valid while its fields are typed in); the palette then redraws only the footer.
    [[nodiscard]] virtual Subscription observeFooter(std::function<void()>) const { return {}; }
    virtual bool hasActions(std::int64_t) const { return true; }
    virtual bool capturesArrowKeys(std::int64_t) const { return false; }
    virtual std::optional<std::int64_t> tabSelection(std::int64_t, bool /*backwards*/) const { return std::nullopt; }
    virtual bool handlesTab(std::int64_t, bool /*backwards*/) { return false; }
    // The row's menu model; filtered by the palette with makeActionMenu.
    virtual std::optional<PopoverMenuContent> actionMenuModel(std::int64_t) const { return std::nullopt; }
    // The row's menu drawn by the screen itself; none shows the palette's popover.
    virtual PaletteMenuPanelFactory actionMenuPanel(std::int64_t) const { return {}; }
    virtual void activate(std::int64_t index) = 0;
    virtual bool commandActivate(std::int64_t) { return false; }
    virtual bool commandControlActivate(std::int64_t) { return false; }
    virtual bool optionActivate(std::int64_t) { return false; }
    virtual bool rowCommand(const PaletteRowCommand&, std::int64_t) { return false; }
    virtual std::optional<std::int64_t> movedSelection(int /*step*/, bool /*horizontal*/, std::int64_t) const
    {
        return std::nullopt;
    }
    // Ctrl+Alt with Up or Down moves the row's item among the screen's own ordering (favourites,
    // pinned glyphs) by `step` places: none where the screen keeps no such order (the key then
    // moves the selection as usual), else whether something moved.
    virtual std::optional<bool> reorderRow(std::int64_t /*index*/, int /*step*/) { return std::nullopt; }
    virtual std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t, const std::optional<QString>& /*focus*/) const
    {
        return std::nullopt;
    }
    // The screen's own control at the trailing end of the header (a chooser's menu button): the
    // widget the screen made last time comes back as `kept`, to be updated and handed back, so a
    // button keeps its hover and its turning chevron across renders. None when there is none.
    virtual QWidget* headerControl(QWidget* /*parent*/, QWidget* /*kept*/) const { return nullptr; }
    // The screen's body, given the clamped selection and the current scroll request.
    virtual QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) = 0;
    // Ctrl+C while the search text has nothing selected: the text selected in the body (a
    // reply's) goes to the clipboard. False when the body has no selection; the search text then
    // copies as it always does.
    virtual bool copyBodySelection() { return false; }

    // The action menu of a row, filtered by the menu's typed text.
    std::optional<PaletteMenuContent> actionMenu(std::int64_t index, const std::optional<FuzzyMatch::Query>& query) const
    {
        auto menu = makeActionMenu(actionMenuModel(index), query);
        if (menu)
            menu->panel = actionMenuPanel(index);
        return menu;
    }
};

// The selection limited to the screen's rows; 0 without rows.
inline std::int64_t clampedSelectionIndex(const PaletteScreen& screen, std::int64_t selection)
{
    const auto count = screen.rowCount();
    if (count <= 0)
        return 0;
    return std::clamp<std::int64_t>(selection, 0, count - 1);
}

} // namespace kv
