/*
 * Shows the session's filtered items in the palette and activates the chosen one. Rows are
 * addressed by their index in that filtered list, headers not counted, and item() checks the index
 * for both content() and activate(). Each call of content() shows the session's empty text if
 * there is one; otherwise it fills the list already in the parent, or a new one, with fresh input
 * and callbacks.
 */
#include "windows/menusearch/ui/menu_search_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>

namespace kv {

const MenuItemRecord* MenuSearchScreen::item(std::int64_t index) const
{
    const auto& filtered = m_services.session->filtered();
    if (index < 0 || index >= std::int64_t(filtered.size()))
        return nullptr;
    return &filtered[std::size_t(index)];
}

QString MenuSearchScreen::primaryActionTitle() const
{
    return QCoreApplication::translate("MenuSearchScreen", "Activate Menu Item");
}

void MenuSearchScreen::activate(std::int64_t index)
{
    // An index out of range does nothing. The coordinator gets a copy, independent of the
    // session's list.
    if (const MenuItemRecord* found = item(index))
        m_services.coordinator().activate(MenuItemRecord(*found));
}

MenuSearchListView::Input MenuSearchScreen::listInput(const MenuSearchSession& session, std::optional<int> selectedID)
{
    MenuSearchListView::Input input;
    input.items = session.filtered();
    input.targetName = session.target().name;
    input.iconName = session.target().iconName;
    // A query of spaces alone does not count as searching, so the menu grouping stays.
    input.searching = !session.query().trimmed().isEmpty();
    input.selectedID = selectedID;
    return input;
}

QWidget* MenuSearchScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    if (const auto empty = m_services.session->emptyText()) {
        auto* view = new WindowRowsView(*m_services.environment, parent);
        WindowRowsView::Input input;
        input.emptyText = *empty;
        view->show(std::move(input), scroll, {});
        return view;
    }
    const MenuItemRecord* selected = item(selection);
    MenuSearchListView* view = kit::shownPaintedList<MenuSearchListView>(parent);
    if (!view) {
        view = new MenuSearchListView(*m_services.environment, parent);
        // Added only along with a new list, so later renders do not stack up bars.
        if (m_services.scheduler)
            new kit::ThinScrollbar(view, *m_services.environment, *m_services.scheduler);
    }
    MenuSearchListView::Callbacks callbacks;
    // The services are captured by value, so the stored callback does not refer to this screen.
    callbacks.activate = [services = m_services](const MenuItemRecord& item) { services.coordinator().activate(MenuItemRecord(item)); };
    callbacks.hoverArmed = [palette = m_services.palette] { return palette && palette->hoverHighlightArmed(); };
    view->show(listInput(*m_services.session, selected ? std::optional(selected->id) : std::nullopt), scroll, std::move(callbacks));
    return view;
}

} // namespace kv
