#pragma once
// The palette screen of the custom command editor (mode `customCommandEditor`): the form of the
// coordinator's current session in place of the search field and rows. Ctrl+Return saves,
// Escape leaves without asking, Tab and Shift+Tab go round the session's focus order. The form
// edits the session only; saving, leaving and the folder chooser are the coordinator's.

#include "commands/custom_command_editor_session.h"
#include "palette/core/palette_screen.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace kv {
class CustomCommandCoordinator;
class Scheduler;
namespace kit {
class ChevronTurn;
class KitEnvironment;
}

// The icon button's chevron turn, kept across the forms the palette builds on each refresh so a
// turn under way goes on in the next form.
struct CustomCommandIconChevron {
    CustomCommandIconChevron();
    ~CustomCommandIconChevron();
    kit::ChevronTurn& turn() { return *m_turn; }
    bool shownOpen = false;
    std::optional<QRectF> menuFrame; // the button's frame when it last opened its menu

private:
    std::unique_ptr<kit::ChevronTurn> m_turn;
};

struct CustomCommandEditorServices {
    std::function<CustomCommandCoordinator&()> coordinator;
    kit::KitEnvironment* environment = nullptr;
    // Opens the palette's input menu below `control` (palette window coordinates), the item at
    // `index` preselected.
    std::function<void(PopoverMenuContent content, QRectF control, int index)> openInputMenu;
    // The control the palette's input menu hangs below now (palette window coordinates), none
    // while no menu is open: the icon button's chevron is turned while it is the icon button.
    std::function<std::optional<QRectF>()> openMenuFrame;
    std::shared_ptr<CustomCommandIconChevron> iconChevron;
    // Times the icon button's tooltip; without one the button has the desktop's tooltip.
    Scheduler* scheduler = nullptr;
};

class CustomCommandEditorScreen final : public PaletteScreen {
public:
    explicit CustomCommandEditorScreen(CustomCommandEditorServices services);

    // The 32 symbols the icon menu offers, in menu order.
    static const std::vector<QString>& commandIconSymbols();
    // "Automatic" and the 32 symbols; picking one sets the session's icon. The second value is
    // the item to preselect.
    static std::pair<PopoverMenuContent, int> iconMenu(const std::shared_ptr<CustomCommandEditorSession>& session);

    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override;
    bool hidesSearchField() const override { return true; }
    bool actsWithoutRows() const override { return true; }
    bool hasActions(std::int64_t) const override { return false; }
    // Up and Down belong to the form: the palette has no rows to move between here.
    bool capturesArrowKeys(std::int64_t) const override { return true; }
    bool canActivate(std::int64_t) const override;
    bool isPrimaryActionEnabled(std::int64_t) const override;
    bool handlesTab(std::int64_t, bool backwards) override;
    void activate(std::int64_t) override;
    bool commandActivate(std::int64_t) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    CustomCommandEditorServices m_services;
};

} // namespace kv
