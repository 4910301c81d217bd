#pragma once
// The palette's details of one meeting: its title, day, time and calendar, where it takes place,
// who is invited with their answers, and its description. The screen keeps nothing itself: every
// answer is read from the store's details and events when asked, so it follows the store's
// reloads and turns into "This meeting is no longer available" when the meeting goes. Return
// joins (or opens the event in the calendar without a link), Ctrl+Return copies the link, Ctrl+O
// hides the palette and opens the event in the calendar; the action menu is the meeting's own.

#include "calendar/calendar_coordinator.h"
#include "palette/core/palette_screen.h"

#include <QScrollArea>

#include <functional>

namespace kv {

class Scheduler;
namespace kit {
class KitEnvironment;
}

struct MeetingDetailsScreenContext {
    std::function<CalendarCoordinator&()> coordinator;
    kit::KitEnvironment& kit;
    // Drives the thin scroll bar; none draws no bar.
    Scheduler* scheduler = nullptr;
};

class MeetingDetailsScreen final : public PaletteScreen {
public:
    explicit MeetingDetailsScreen(MeetingDetailsScreenContext& context) : m_context(context) {}

    // The event the store's details belong to; none when there are no details or the event left.
    std::optional<MeetingEvent> meeting() const;

    std::int64_t rowCount() const override { return meeting() ? 1 : 0; }
    QString primaryActionTitle() const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    MeetingDetailsScreenContext& m_context;
};

// The scrolling body of the screen. Its texts can be selected with the pointer and copied.
// A new look or interface size while it shows builds the body again in it.
class MeetingDetailsView final : public QScrollArea {
public:
    MeetingDetailsView(kit::KitEnvironment& kit, const MeetingEvent& meeting, const MeetingDetails& details, QWidget* parent = nullptr);

    // The answer's symbol and label as the attendee rows show them.
    static QString responseSymbol(MeetingDetails::Attendee::Response response);
    static QString responseLabel(MeetingDetails::Attendee::Response response);
    // "Wed, Dec 17 · 10:00 – 10:30 · Work"
    static QString subtitleText(const MeetingEvent& meeting, const QLocale& locale);

private:
    void build();

    kit::KitEnvironment& m_kit;
    MeetingEvent m_meeting;
    MeetingDetails m_details;
};

} // namespace kv
