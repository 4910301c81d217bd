#pragma once
// The palette screen of the event editor (mode `eventEditor`): a title, a start and a duration in
// place of the search field and the rows. Return or Ctrl+Return creates the event, Escape leaves,
// Tab and Shift+Tab go round the fields. The form is rebuilt from the coordinator's session
// whenever the palette renders, so it keeps nothing of its own.

#include "calendar/calendar_coordinator.h"
#include "palette/core/palette_screen.h"

#include <functional>

namespace kv {
namespace kit {
class KitEnvironment;
}

struct EventEditorScreenContext {
    std::function<CalendarCoordinator&()> coordinator;
    kit::KitEnvironment& kit;
    // The chevrons turn at once when true.
    std::function<bool()> reduceMotion;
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
