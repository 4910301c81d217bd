#pragma once
// The palette screen of the event editor (mode `eventEditor`): a title, a start and a duration in
// place of the search field and the rows. Return or Ctrl+Return creates the event, Escape leaves,
// Tab and Shift+Tab go round the fields. The form is rebuilt from the coordinator's session
// whenever the palette renders, so it keeps nothing of its own.

#include "calendar/calendar_coordinator.h"
#include "calendar/event_editor.h"
#include "palette/core/palette_screen.h"

#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kv {
namespace kit {
class ChevronTurn;
class KitEnvironment;
}

// The turn of the Start and Duration chevrons and the frame each control last opened its menu
// from: they outlive the forms the palette builds, so a turn under way goes on.
struct EventEditorChevrons {
    EventEditorChevrons();
    ~EventEditorChevrons();
    kit::ChevronTurn& turn(EventEditorSession::Field field);
    std::map<EventEditorSession::Field, std::optional<QRectF>> menuFrames;
    std::map<EventEditorSession::Field, bool> shownOpen;

private:
    std::map<EventEditorSession::Field, std::unique_ptr<kit::ChevronTurn>> m_turns;
};

struct EventEditorScreenContext {
    std::function<CalendarCoordinator&()> coordinator;
    kit::KitEnvironment& kit;
    // The chevrons turn at once when true.
    std::function<bool()> reduceMotion;
    // Opens the palette's input menu below `control` (palette window coordinates), the item at
    // `index` preselected. Without it (no palette around the form) the choices open in a menu of
    // the toolkit's own.
    std::function<void(PopoverMenuContent content, QRectF control, int index)> openInputMenu;
    // The control the palette's input menu hangs below now (trailing-aligned); none while no
    // menu is open.
    std::function<std::optional<QRectF>()> openMenuFrame;
    std::shared_ptr<EventEditorChevrons> chevrons = std::make_shared<EventEditorChevrons>();
};

class EventEditorScreen final : public PaletteScreen {
public:
    explicit EventEditorScreen(EventEditorScreenContext& context) : m_context(context) {}

    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override;
    bool hidesSearchField() const override { return true; }
    bool actsWithoutRows() const override { return true; }
    bool hasActions(std::int64_t) const override { return false; }
    // Up and Down belong to the form: the palette has no rows to move between here.
    bool capturesArrowKeys(std::int64_t) const override { return true; }
    bool canActivate(std::int64_t) const override;
    bool isPrimaryActionEnabled(std::int64_t) const override;
    Subscription observeFooter(std::function<void()> callback) const override;
    bool handlesTab(std::int64_t, bool backwards) override;
    void activate(std::int64_t) override;
    bool commandActivate(std::int64_t) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    EventEditorScreenContext& m_context;
};

} // namespace kv
