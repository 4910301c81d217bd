/*
 * Answers the palette from one snapshot of the coordinator's rows, taken in the constructor for
 * the query of that moment. Labels, menu, Tab, chords and activation look a row up in the snapshot
 * by index through row(), then act through the coordinator or through callbacks in the services.
 * The snapshot is not refreshed, so a changed query or room list needs a new screen, as the row
 * callback in content() makes. Most callbacks are tested before use, but the coordinator one is
 * called untested and must be set.
 */
#include "windows/rooms/ui/rooms_screen.h"

#include "palette/core/palette_state.h"

#include <QCoreApplication>

namespace kv {

namespace {

// Looks the text up under a fixed context; without a translation Qt hands back the source text.
// Placeholders such as %1 survive, so callers apply arg() to the result, not before.
QString roomsScreenText(const char* text)
{
    return QCoreApplication::translate("RoomsScreen", text);
}

} // namespace

RoomsScreen::RoomsScreen(RoomsScreenServices services) : m_services(std::move(services))
{
    // Goes through m_services because the parameter has already been moved from.
    RoomCoordinator& coordinator = m_services.coordinator();
    m_rows = coordinator.rows(m_services.palette ? m_services.palette->query() : QString());
    m_current = coordinator.currentRoomID();
}

// The pointer leads into m_rows, so it lasts no longer than this screen. With two rows, 0 and 1
// give a row while -1 and 2 give null, which callers use as their range check.
const RoomRow* RoomsScreen::row(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_rows.size()))
        return nullptr;
    return &m_rows[std::size_t(index)];
}

// Edit and room rows must carry a room, since it is dereferenced here; a create row has only the
// typed name.
QString RoomsScreen::title(const RoomRow& row) const
{
    if (row.kind == RoomRow::Kind::create)
        return roomsScreenText("Create Room “%1”").arg(row.name);
    if (row.kind == RoomRow::Kind::edit)
        return roomsScreenText("Choose Windows for “%1”").arg(row.room->name);
    return row.room->name;
}

QString RoomsScreen::subtitle(const RoomRow& row) const
{
    // activate() makes the same openEditor test for a create row, so this promise and what Return
    // does there must change together.
    if (row.kind != RoomRow::Kind::room)
        return m_services.openEditor ? roomsScreenText("Pick the open windows that belong in it")
                                     : roomsScreenText("Made of the windows open now");
    return subtitleParts(row).join(QStringLiteral(" · "));
}

QString RoomsScreen::accessibilityValue(const RoomRow& row) const
{
    if (row.kind != RoomRow::Kind::room)
        return subtitle(row);
    // The two-argument arg() fills both places in one pass, so a "%2" inside an application's name
    // stays as it is.
    return roomsScreenText("%1, %2 layout").arg(subtitleParts(row).join(QStringLiteral(" · ")), layoutTitle(row));
}

QString RoomsScreen::layoutTitle(const RoomRow& row) const
{
    // With no displayKey service the room is asked for its layout without a display.
    return roomLayoutKindTitle(row.room->layoutKind(m_services.displayKey ? m_services.displayKey() : std::nullopt));
}

QStringList RoomsScreen::subtitleParts(const RoomRow& row) const
{
    QStringList parts;
    // m_current dates from the constructor; when it is unset no row is marked as current.
    if (m_current && *m_current == row.room->id)
        parts << roomsScreenText("Current");
    parts << row.room->windowSummary();
    QStringList apps;
    // Keeps the first appearance of each application: windows of XTerm, Gedit and XTerm give
    // "XTerm, Gedit".
    for (const RoomWindow& w : row.room->windows)
        if (!apps.contains(w.appName))
            apps << w.appName;
    // An empty entry would leave a dangling separator after the window summary.
    if (!apps.isEmpty())
        parts << apps.join(QStringLiteral(", "));
    return parts;
}

std::optional<QString> RoomsScreen::emptyText() const
{
    // A create row counts too, so the hint appears only when the coordinator gave no rows at all.
    if (!m_rows.empty())
        return std::nullopt;
    return roomsScreenText("Type a name to make your first room");
}

QString RoomsScreen::primaryActionTitle() const
{
    // Without a palette the first row counts as selected. A selection outside the rows gives null
    // and falls through to "Enter Room".
    const RoomRow* selected = row(m_services.palette ? m_services.palette->selection() : 0);
    if (selected && selected->kind == RoomRow::Kind::edit)
        return roomsScreenText("Choose Windows");
    return selected && selected->kind == RoomRow::Kind::create ? roomsScreenText("Create Room") : roomsScreenText("Enter Room");
}

bool RoomsScreen::hasActions(std::int64_t index) const
{
    const RoomRow* r = row(index);
    // The same condition as in actionMenuModel(), so a row that claims actions also gets a menu.
    return r && r->kind == RoomRow::Kind::room;
}

std::optional<PopoverMenuContent> RoomsScreen::actionMenuModel(std::int64_t index) const
{
    const RoomRow* r = row(index);
    if (!r || r->kind != RoomRow::Kind::room)
        return std::nullopt;
    PopoverMenuContent menu;
    menu.header = r->room->name;
    // Room and services are copied because the menu's actions can run after this screen, and the
    // row r points to, are gone.
    const Room room = *r->room;
    const RoomsScreenServices services = m_services;
    // Captures by reference, which holds because it is called only before this method returns; the
    // actions handed to it own their captures. Shortcuts are read as UTF-8 since "↵" and "⇥" lie
    // outside Latin-1.
    auto add = [&](const char* title, const char* symbol, const char* shortcut, bool startsSection, bool destructive,
                   std::function<void()> action) {
        kit::PopoverMenuItem item;
        item.title = roomsScreenText(title);
        item.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        item.shortcut = QString::fromUtf8(shortcut);
        item.startsSection = startsSection;
        item.isDestructive = destructive;
        item.action = std::move(action);
        menu.items.push_back(std::move(item));
    };
    add("Enter Room", "door.left.hand.open", "↵", false, false, [services, room] { services.coordinator().enter(room.id); });
    add("Next Layout", "rectangle.3.group", "⇥", false, false, [services, room] {
        if (services.cycleLayout)
            services.cycleLayout(room, false);
    });
    add("Remember Arrangement", "rectangle.dashed.badge.record", "", true, false,
        [services, room] { services.coordinator().rememberArrangement(room); });
    // With the picker the menu has five items and this one is at index 3; without it there are
    // four.
    if (services.openEditor)
        add("Choose Windows…", "macwindow.badge.plus", "", false, false, [services, room] { services.openEditor(room, room.name); });
    // The shortcut is only a label here; rowCommand() answers the chord. The action asks through
    // confirmDelete and deletes nothing itself.
    add("Delete Room", "trash", "Super+X", true, true, [services, room] {
        if (services.confirmDelete)
            services.confirmDelete(room);
    });
    return menu;
}

bool RoomsScreen::handlesTab(std::int64_t index, bool backwards)
{
    // Tab steps a room's layout here and means nothing else: on another row it is swallowed,
    // never handed to the palette (which would take the typed name off to the launcher).
    const RoomRow* r = row(index);
    if (r && r->kind == RoomRow::Kind::room && m_services.cycleLayout)
        m_services.cycleLayout(*r->room, backwards);
    return true;
}

// True means the command was dealt with here, false leaves it to the caller. Commands that are not
// chords are left at once.
bool RoomsScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    if (*chord == PaletteChordCommand::commandN) {
        // Spaces around the name are dropped, so "  Co " becomes "Co" and a query of spaces counts
        // as no name.
        const QString name = m_services.palette ? m_services.palette->query().trimmed() : QString();
        if (name.isEmpty()) {
            if (m_services.showMessage)
                m_services.showMessage(roomsScreenText("Type a name for the room first"));
            return true;
        }
        if (m_services.openEditor)
            m_services.openEditor(std::nullopt, name);
        return true;
    }
    if (*chord == PaletteChordCommand::controlX) {
        const RoomRow* r = row(index);
        // Create and edit rows have no stored room of their own to delete, so the chord is passed
        // back.
        if (!r || r->kind != RoomRow::Kind::room)
            return false;
        if (m_services.confirmDelete)
            m_services.confirmDelete(*r->room);
        return true;
    }
    return false;
}

void RoomsScreen::activate(std::int64_t index)
{
    const RoomRow* r = row(index);
    if (!r)
        return;
    RoomCoordinator& coordinator = m_services.coordinator();
    if (r->kind == RoomRow::Kind::room)
        return coordinator.enter(r->room->id);
    // A room's windows are chosen in the window picker.
    if (r->kind == RoomRow::Kind::edit)
        return m_services.openEditor ? m_services.openEditor(*r->room, r->room->name) : void();
    // The picker takes over from here, so nothing is created or entered by this call.
    if (m_services.openEditor)
        return m_services.openEditor(std::nullopt, r->name);
    // Creation can fail, for example when no windows are open; the error is then shown and no room
    // is entered.
    const auto created = coordinator.createFromOpenWindows(r->name);
    if (!created) {
        if (m_services.showFailure)
            m_services.showFailure(created.error());
        return;
    }
    coordinator.enter(created->id);
}

QWidget* RoomsScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    WindowRowsView::Input input;
    input.emptyText = emptyText();
    // Rows are pushed in the order of m_rows, which the later loop relies on when it pairs
    // input.rows[i] with m_rows[i].
    for (const RoomRow& r : m_rows)
        input.rows.push_back({r.id(), title(r), subtitle(r), QString(),
                              r.kind == RoomRow::Kind::create ? QStringLiteral("rectangle.stack.fill.badge.plus")
                              : r.kind == RoomRow::Kind::edit ? QStringLiteral("macwindow.badge.plus")
                                                              : QStringLiteral("door.left.hand.open"),
                              false, accessibilityValue(r)});
    // Every row's symbol sits on the rooms' mint tile, as the launcher shows a room.
    for (WindowRowsView::Row& shown : input.rows)
        shown.tile = IconTint::mint;
    // A room's layout sits at its row's end; Tab steps it, which the selected row's key cap says.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == RoomRow::Kind::room) {
            input.rows[i].trailing = layoutTitle(m_rows[i]);
            input.rows[i].trailingTabKey = true;
        }
    if (const RoomRow* selected = row(selection))
        input.selectedID = selected->id();
    // The selected room is previewed on the desktop once the windows have been read.
    RoomCoordinator& coordinator = m_services.coordinator();
    coordinator.loadSessionIfNeeded();
    const RoomRow* selected = row(selection);
    // Called on each render, with nullopt when the selection is not a room, so the coordinator
    // also learns that there is nothing to preview.
    coordinator.preview(selected && selected->kind == RoomRow::Kind::room ? selected->room : std::nullopt);
    // A view already in the parent is reused, so it survives from one render to the next. A new
    // one belongs to the parent, or to the caller when parent is null.
    WindowRowsView* view = WindowRowsView::shownIn(parent);
    if (!view)
        view = new WindowRowsView(*m_services.environment, parent);
    WindowRowsView::Callbacks callbacks;
    // Holds the services rather than this screen, which may be gone by the time a row is clicked.
    // The row is found again by id in a fresh snapshot, since its index may have shifted; an id
    // that has vanished does nothing.
    callbacks.activate = [services = m_services](const QString& id) {
        RoomsScreen fresh(services);
        for (std::size_t i = 0; i < fresh.rows().size(); ++i)
            if (fresh.rows()[i].id() == id)
                return fresh.activate(std::int64_t(i));
    };
    callbacks.hoverArmed = [palette = m_services.palette] { return palette && palette->hoverHighlightArmed(); };
    view->show(std::move(input), scroll, std::move(callbacks));
    return view;
}

} // namespace kv
