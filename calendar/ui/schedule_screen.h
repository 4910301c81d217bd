#pragma once
// The palette's schedule: the active meetings of the loaded span (filtered by the query against
// title and calendar name), grouped under day headers. Return joins the selected meeting (or
// opens it in the calendar without a link), Ctrl+Return copies its link, the action menu holds
// the meeting's actions. Without meetings it says why: no calendar files yet, nothing matching,
// or nothing scheduled in the span. A calendar file that could not be used whole is named above
// the meetings (or under the empty state).

#include "calendar/calendar_coordinator.h"
#include "palette/core/palette_screen.h"

#include <functional>

namespace kv {

class PaletteState;
class Scheduler;
namespace kit {
class KitEnvironment;
}

struct ScheduleScreenContext {
    std::function<CalendarCoordinator&()> coordinator;
    PaletteState& palette;
    kit::KitEnvironment& kit;
    std::function<void()> openActions;
    // Where calendar files go, for the empty state when there is none.
    QString calendarFolder;
    // Loads the meeting's details and shows them in the palette.
    std::function<void(const MeetingEvent&)> showDetails;
    // Moves the list's thin scroll bar; without it the list has none.
    Scheduler* scheduler = nullptr;
};

// The meeting's action menu, shared by the launcher's card and entries, the schedule and the
// meeting's details; "Show Details" is offered when `showDetails` is given.
std::vector<kit::PopoverMenuItem> meetingMenuItems(const MeetingEvent& meeting, CalendarCoordinator& coordinator,
                                                   std::function<void(const MeetingEvent&)> showDetails = {});

class ScheduleScreen final : public PaletteScreen {
public:
    explicit ScheduleScreen(ScheduleScreenContext& context) : m_context(context) {}

    std::vector<MeetingEvent> rows() const;
    std::optional<MeetingEvent> meeting(std::int64_t index) const;
    QString emptyText() const;
    QString emptyDetail() const;
    // What the last reload could not use of the calendar files (too large, cut short, broken).
    const std::vector<QString>& notices() const;

    std::int64_t rowCount() const override { return std::int64_t(rows().size()); }
    QString primaryActionTitle() const override;
    bool hasActions(std::int64_t index) const override { return meeting(index).has_value(); }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    ScheduleScreenContext& m_context;
};

} // namespace kv
