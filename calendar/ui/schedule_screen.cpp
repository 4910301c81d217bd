/*
 * Works out which meetings the palette lists, what a key or click does to a row, and which widget
 * paints them. No list is kept here: rows() filters the store's events by the clock and the query
 * at each call, and meeting() looks an index up in that fresh result, so an index counts only for
 * the list as it is at that moment. The state lies in the shared context, which must outlive the
 * screens and lists built on it. content() hands the same rows to the painted list and ties its
 * clicks back to a screen.
 */
#include "calendar/ui/schedule_screen.h"

#include "palette/kit/ui/thin_scrollbar.h"

#include "calendar/ui/schedule_list_view.h"
#include "palette/core/palette_state.h"

#include <QCoreApplication>

namespace kv {
namespace {

QString scheduleText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

} // namespace

// The actions hold their own copy of the meeting, so a reload of the store does not take it from
// an open menu, but only a reference to the coordinator, which must outlive the menu.
std::vector<kit::PopoverMenuItem> meetingMenuItems(const MeetingEvent& meeting, CalendarCoordinator& coordinator,
                                                   std::function<void(const MeetingEvent&)> showDetails)
{
    std::vector<kit::PopoverMenuItem> items;
    if (meeting.link) {
        kit::PopoverMenuItem join;
        join.title = scheduleText("Join Meeting");
        join.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("video.fill"));
        join.shortcut = QStringLiteral("↵");
        join.action = [&coordinator, meeting] { coordinator.join(meeting, false); };
        items.push_back(std::move(join));
        kit::PopoverMenuItem copy;
        copy.title = scheduleText("Copy Meeting Link");
        copy.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("link"));
        copy.shortcut = QStringLiteral("Ctrl+↵");
        copy.action = [&coordinator, meeting] { coordinator.copyLink(meeting); };
        items.push_back(std::move(copy));
    }
    kit::PopoverMenuItem open;
    open.title = scheduleText("Open in Calendar");
    open.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("calendar"));
    // With a link Return belongs to joining, so this entry shows Ctrl+O; without one it is the
    // menu's first entry and takes Return itself.
    open.shortcut = meeting.link ? QStringLiteral("Ctrl+O") : QStringLiteral("↵");
    open.startsSection = true;
    open.action = [&coordinator, meeting] {
        coordinator.dismissPaletteForAction();
        coordinator.openInCalendar(meeting);
    };
    items.push_back(std::move(open));
    if (showDetails) {
        kit::PopoverMenuItem details;
        details.title = scheduleText("Show Details");
        details.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("info.circle"));
        details.shortcut = QStringLiteral("Ctrl+I");
        // The function is moved into the action, so `showDetails` must not be used after this
        // line.
        details.action = [showDetails = std::move(showDetails), meeting] { showDetails(meeting); };
        items.push_back(std::move(details));
    }
    return items;
}

std::vector<MeetingEvent> ScheduleScreen::rows() const
{
    CalendarCoordinator& coordinator = m_context.coordinator();
    const QDateTime now = coordinator.clock().now();
    std::vector<MeetingEvent> active = filterActiveMeetingEvents(coordinator.store().events(), now);
    // Blanks around the query do not count: "  family " finds what "family" finds, and blanks
    // alone list every active meeting.
    const QString query = m_context.palette.query().trimmed();
    if (query.isEmpty())
        return active;
    std::vector<MeetingEvent> matching;
    for (MeetingEvent& e : active)
        if (e.title.contains(query, Qt::CaseInsensitive) || e.calendarName.contains(query, Qt::CaseInsensitive))
            matching.push_back(std::move(e));
    return matching;
}

// A negative index, one past the end or any index into an empty list gives nothing, which the
// callers below take as "no meeting at that row" and leave the key or click without effect.
std::optional<MeetingEvent> ScheduleScreen::meeting(std::int64_t index) const
{
    const auto list = rows();
    if (index < 0 || index >= std::int64_t(list.size()))
        return std::nullopt;
    return list[std::size_t(index)];
}

QString ScheduleScreen::emptyText() const
{
    CalendarCoordinator& coordinator = m_context.coordinator();
    // Tested before the query, so without any calendar a typed query still gets the more basic
    // reason. Until the store has loaded once, having no calendars proves nothing and the other
    // sentences apply.
    if (coordinator.store().calendars().empty() && coordinator.store().hasLoaded())
        return scheduleText("No calendars yet");
    if (!m_context.palette.query().trimmed().isEmpty())
        return scheduleText("No matching meetings");
    return spanEmptyText(coordinator.store().span());
}

QString ScheduleScreen::emptyDetail() const
{
    CalendarCoordinator& coordinator = m_context.coordinator();
    if (coordinator.store().calendars().empty() && coordinator.store().hasLoaded()) {
        const QString put = scheduleText("Put .ics calendar files in %1").arg(m_context.calendarFolder);
        return notices().empty() ? put : QStringList(notices().begin(), notices().end()).join(u'\n') + u'\n' + put;
    }
    return QStringList(notices().begin(), notices().end()).join(u'\n');
}

const std::vector<QString>& ScheduleScreen::notices() const
{
    return m_context.coordinator().store().problems();
}

QString ScheduleScreen::primaryActionTitle() const
{
    const auto selected = meeting(m_context.palette.selection());
    return selected && selected->link ? scheduleText("Join Meeting") : scheduleText("Open in Calendar");
}

std::optional<PopoverMenuContent> ScheduleScreen::actionMenuModel(std::int64_t index) const
{
    const auto selected = meeting(index);
    if (!selected)
        return std::nullopt;
    PopoverMenuContent menu;
    menu.header = selected->title;
    menu.items = meetingMenuItems(*selected, m_context.coordinator(), m_context.showDetails);
    return menu;
}

void ScheduleScreen::activate(std::int64_t index)
{
    const auto selected = meeting(index);
    if (!selected)
        return;
    CalendarCoordinator& coordinator = m_context.coordinator();
    // The store is asked again by id, so joining uses its present record; if it no longer has the
    // meeting, nothing happens.
    if (const auto fresh = coordinator.store().meeting(selected->id))
        coordinator.join(*fresh, false);
}

bool ScheduleScreen::commandActivate(std::int64_t index)
{
    const auto selected = meeting(index);
    if (!selected || !selected->link)
        return false;
    m_context.coordinator().copyLink(*selected);
    return true;
}

bool ScheduleScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    const auto selected = chord ? meeting(index) : std::nullopt;
    if (!selected)
        return false;
    if (*chord == PaletteChordCommand::commandO) {
        CalendarCoordinator& coordinator = m_context.coordinator();
        coordinator.dismissPaletteForAction();
        coordinator.openInCalendar(*selected);
        return true;
    }
    if (*chord != PaletteChordCommand::commandI || !m_context.showDetails)
        return false;
    m_context.showDetails(*selected);
    return true;
}

QWidget* ScheduleScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    // The list shown now takes the new content, so it keeps the place it was scrolled to and
    // assistive technology sees one list whose selection moves.
    ScheduleListView* view = nullptr;
    if (parent)
        for (ScheduleListView* shown : parent->findChildren<ScheduleListView*>(Qt::FindDirectChildrenOnly))
            if (!shown->isHidden() && shown->objectName() == QLatin1String("schedule-list"))
                view = shown;
    if (!view) {
        view = new ScheduleListView(m_context.kit, parent);
        // Attached only when the list is created; doing so for a reused list would add another bar
        // at each render.
        if (m_context.scheduler)
            new kit::ThinScrollbar(view, m_context.kit, *m_context.scheduler);
    }
    view->setNotices(notices());
    const auto list = rows();
    if (list.empty()) {
        view->setEmpty(emptyText(), emptyDetail());
        return view;
    }
    // The selection is passed on as an id, so it names a meeting and not a place; an index out of
    // range selects nothing.
    const auto selected = selection >= 0 && selection < std::int64_t(list.size()) ? std::optional(list[std::size_t(selection)].id)
                                                                                     : std::nullopt;
    view->setContent(list, selected, m_context.coordinator().clock().now(), scroll);
    // The callbacks hold the context and not this screen, because the list can outlive the screen
    // that filled it. A click builds a short-lived screen over the same context.
    ScheduleScreenContext* context = &m_context;
    view->hoverArmed = [context] { return context->palette.hoverHighlightArmed(); };
    view->onActivate = [context](int index) { ScheduleScreen(*context).activate(index); };
    view->onActions = [context](int index) {
        // openActions takes no row, so the clicked one must be selected before the call.
        context->palette.setSelection(index);
        if (context->openActions)
            context->openActions();
    };
    return view;
}

} // namespace kv
