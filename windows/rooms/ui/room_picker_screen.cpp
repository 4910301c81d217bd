/*
 * Joins the palette, the room coordinator and the painted list into the picker's screen. The
 * constructor fetches the rows for the current query once, and every index passed in later refers
 * to those rows. Return, the menu and clicks all end in toggle(), which changes the session's
 * picks, while content() fills a list with the rows and picks of the moment.
 */
#include "windows/rooms/ui/room_picker_screen.h"

#include "palette/core/palette_state.h"
#include "windows/rooms/ui/room_picker_list.h"

#include <QCoreApplication>

namespace kv {

namespace {

QString pickerScreenText(const char* text)
{
    return QCoreApplication::translate("RoomPickerScreen", text);
}

void toggle(RoomCoordinator& coordinator, const RoomPickerRow& row)
{
    // The pick changes first, so that the preview is made from the new picks.
    coordinator.session().toggle(row.pick());
    coordinator.refreshPickPreview();
}

} // namespace

// The coordinator function must be set, as it is called right here; without a palette the query
// counts as empty.
RoomPickerScreen::RoomPickerScreen(RoomPickerScreenServices services) : m_services(std::move(services))
{
    m_rows = m_services.coordinator().pickerRows(m_services.palette ? m_services.palette->query() : QString());
}

std::optional<QString> RoomPickerScreen::emptyText() const
{
    if (!m_rows.empty())
        return std::nullopt;
    // Asked before the query, so a search typed while the windows are still being read does not
    // claim that nothing was found.
    if (!m_services.coordinator().session().isLoaded())
        return pickerScreenText("Reading windows…");
    if (!m_services.palette || m_services.palette->query().isEmpty())
        return pickerScreenText("No open windows — type an app's name to add it");
    return pickerScreenText("No windows or apps found");
}

QString RoomPickerScreen::primaryActionTitle() const
{
    const QString name = m_services.coordinator().session().roomName();
    // Without a palette the first row counts as selected. An index outside the rows gives the
    // "Add" wording.
    const std::int64_t index = m_services.palette ? m_services.palette->selection() : 0;
    const bool picked = index >= 0 && index < rowCount()
                        && RoomPickerText::place(m_rows[std::size_t(index)], m_services.coordinator().session().picked());
    return (picked ? pickerScreenText("Remove from “%1”") : pickerScreenText("Add to “%1”")).arg(name);
}

std::optional<PopoverMenuContent> RoomPickerScreen::actionMenuModel(std::int64_t index) const
{
    PopoverMenuContent menu;
    menu.header = m_services.coordinator().session().roomName();
    const RoomPickerScreenServices services = m_services;
    kit::PopoverMenuItem add;
    add.title = primaryActionTitle();
    add.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("checkmark.circle"));
    add.shortcut = QStringLiteral("↵");
    // The action owns a copy of the services and builds a new screen, so it does not depend on
    // this one still existing. The index is then applied to freshly fetched rows, and activate()
    // ignores it if they have become fewer.
    add.action = [services, index] { RoomPickerScreen(services).activate(index); };
    menu.items.push_back(std::move(add));
    kit::PopoverMenuItem save;
    save.title = pickerScreenText("Save Room");
    save.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("door.left.hand.open"));
    save.shortcut = QStringLiteral("Ctrl+↵");
    save.action = [services] { services.coordinator().saveRoomFromPicker(); };
    menu.items.push_back(std::move(save));
    return menu;
}

void RoomPickerScreen::activate(std::int64_t index)
{
    if (index < 0 || index >= rowCount())
        return;
    toggle(m_services.coordinator(), m_rows[std::size_t(index)]);
}

bool RoomPickerScreen::commandActivate(std::int64_t)
{
    // The key counts as handled whether or not the room could be saved.
    m_services.coordinator().saveRoomFromPicker();
    return true;
}

QWidget* RoomPickerScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    RoomPickerList::Input input;
    input.emptyText = emptyText();
    input.rows = m_rows;
    input.picked = m_services.coordinator().session().picked();
    // A selection outside the rows leaves the identifier unset: no row is filled and the list goes
    // to the top.
    if (selection >= 0 && selection < rowCount())
        input.selectedID = m_rows[std::size_t(selection)].id();
    // A list already shown in the parent is used again; it remembers the revision it was last
    // shown for, which takeRevision() below relies on.
    RoomPickerList* view = kit::shownPaintedList<RoomPickerList>(parent);
    if (!view)
        view = new RoomPickerList(*m_services.environment, parent);
    RoomPickerList::Callbacks callbacks;
    // The services are captured by value because the list can outlive this screen object; the
    // palette they point to must outlive the list.
    callbacks.activate = [services = m_services](const RoomPickerRow& row) { toggle(services.coordinator(), row); };
    callbacks.hoverArmed = [palette = m_services.palette] { return palette && palette->hoverHighlightArmed(); };
    callbacks.iconOf = m_services.iconOf;
    view->show(std::move(input), scroll, std::move(callbacks));
    // Shown for the first time, or with a fresh sweep: the desktop shows these picks (and no
    // longer a room previewed on the rooms screen before).
    if (view->takeRevision(m_services.coordinator().session().revision()))
        m_services.coordinator().refreshPickPreview();
    return view;
}

} // namespace kv
