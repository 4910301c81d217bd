/*
 * Maps the palette's row numbers onto the session's filtered list, and from there to painted rows,
 * a menu or a call on the coordinator. Row lookups go through entry(), which reads the list afresh
 * and checks the range, so a stale index ends in no menu, no action or no selection. Closures that
 * outlive a call hold copies of the entry or of the services, because both the list and this
 * screen may have changed or gone by the time they run.
 */
#include "windows/switcher/ui/window_switch_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>

namespace kv {

namespace {

// Text without a translation comes back unchanged. The source is read as UTF-8, which the dot in "
// · Minimized" needs.
QString switchText(const char* text)
{
    return QCoreApplication::translate("WindowSwitchScreen", text);
}

} // namespace

// With three rows, 0 to 2 give an entry while -1 and 3 give null. The pointer leads into the
// session's own list and is good only until that list changes, so callers that act on an entry
// copy it first.
const WindowSwitchEntry* WindowSwitchScreen::entry(std::int64_t index) const
{
    const auto& filtered = m_services.session->filtered();
    if (index < 0 || index >= std::int64_t(filtered.size()))
        return nullptr;
    return &filtered[std::size_t(index)];
}

std::optional<QString> WindowSwitchScreen::emptyText() const
{
    if (!m_services.session->filtered().empty())
        return std::nullopt;
    return m_services.session->snapshot().empty() ? switchText("No open windows") : switchText("No windows found");
}

QString WindowSwitchScreen::subtitle(const WindowSwitchEntry& entry)
{
    return entry.isMinimized ? entry.appName + switchText(" · Minimized") : entry.appName;
}

QString WindowSwitchScreen::primaryActionTitle() const { return switchText("Switch to Window"); }

std::optional<PopoverMenuContent> WindowSwitchScreen::actionMenuModel(std::int64_t index) const
{
    const WindowSwitchEntry* e = entry(index);
    if (!e)
        return std::nullopt;
    PopoverMenuContent menu;
    menu.header = e->displayTitle();
    // This copies the function that finds the coordinator, so the lookup happens when an item is
    // chosen, not when the menu is built.
    auto coordinator = m_services.coordinator;
    // The list may be filtered or loaded again while the menu is open; the copy keeps the actions
    // on the window the menu was opened for.
    const WindowSwitchEntry captured = *e;
    auto add = [&](const char* title, const char* symbol, const char* shortcut, bool startsSection,
                   void (WindowSwitchCoordinator::*action)(const WindowSwitchEntry&)) {
        kit::PopoverMenuItem item;
        item.title = switchText(title);
        item.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        item.shortcut = QString::fromUtf8(shortcut);
        item.startsSection = startsSection;
        item.action = [coordinator, captured, action] { (coordinator().*action)(captured); };
        menu.items.push_back(std::move(item));
    };
    add("Switch to Window", "macwindow", "↵", false, &WindowSwitchCoordinator::switchTo);
    // A minimized window gets three items instead of four, so the positions after the first shift
    // up by one.
    if (!e->isMinimized)
        add("Minimize Window", "minus.rectangle", "Super+Shift+M", false, &WindowSwitchCoordinator::minimize);
    add("Hide Application", "eye.slash", "Super+Shift+H", true, &WindowSwitchCoordinator::hideApplication);
    add("Quit Application", "power", "Super+Shift+Q", false, &WindowSwitchCoordinator::quitApplication);
    return menu;
}

void WindowSwitchScreen::activate(std::int64_t index)
{
    // The temporary copy lasts for the whole call, even if the session's list is replaced during
    // the switch.
    if (const WindowSwitchEntry* e = entry(index))
        m_services.coordinator().switchTo(WindowSwitchEntry(*e));
}

// True means that the chord was taken, whatever came of the action. Another kind of command,
// another chord or a row out of range gives false.
bool WindowSwitchScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    const WindowSwitchEntry* e = entry(index);
    if (!chord || !e)
        return false;
    const WindowSwitchEntry captured = *e;
    switch (*chord) {
    case PaletteChordCommand::controlShiftQ: m_services.coordinator().quitApplication(captured); return true;
    case PaletteChordCommand::controlShiftM: m_services.coordinator().minimize(captured); return true;
    case PaletteChordCommand::controlShiftH: m_services.coordinator().hideApplication(captured); return true;
    default: return false;
    }
}

// Static and fed by its arguments alone, so rows can be built without a session. The selection
// travels as an id, not as a row number.
WindowRowsView::Input WindowSwitchScreen::listInput(const std::vector<WindowSwitchEntry>& entries,
                                                    std::optional<QString> emptyText, std::optional<QString> selectedID)
{
    WindowRowsView::Input input;
    input.emptyText = std::move(emptyText);
    for (const WindowSwitchEntry& e : entries)
        input.rows.push_back({e.id(), e.displayTitle(), subtitle(e), e.iconName, QStringLiteral("macwindow"), e.isMinimized});
    input.selectedID = std::move(selectedID);
    return input;
}

// The first call creates the view in the parent; later ones find it through shownIn() and refresh
// it, so the scroll bar is also made just once per view.
QWidget* WindowSwitchScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    const WindowSwitchEntry* selected = entry(selection);
    WindowRowsView* view = WindowRowsView::shownIn(parent);
    if (!view) {
        view = new WindowRowsView(*m_services.environment, parent);
        if (m_services.scheduler)
            new kit::ThinScrollbar(view, *m_services.environment, *m_services.scheduler);
    }
    WindowRowsView::Callbacks callbacks;
    // The services are captured by value because the view outlives this call and possibly this
    // screen. The id is looked up at the time of the click, and one that has since been filtered
    // out does nothing.
    callbacks.activate = [services = m_services](const QString& id) {
        for (const WindowSwitchEntry& e : services.session->filtered())
            if (e.id() == id)
                return services.coordinator().switchTo(WindowSwitchEntry(e));
    };
    callbacks.hoverArmed = [palette = m_services.palette] { return palette && palette->hoverHighlightArmed(); };
    // A selection beyond the list is passed on as no selected id.
    view->show(listInput(m_services.session->filtered(), emptyText(), selected ? std::optional(selected->id()) : std::nullopt),
               scroll, std::move(callbacks));
    return view;
}

} // namespace kv
