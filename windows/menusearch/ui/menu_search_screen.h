#pragma once
// The menu-search palette screen: the session's items grouped by menu (MenuSearchListView),
// Return presses the selected one; the empty states say why nothing is listed.

#include "palette/core/palette_screen.h"
#include "windows/menusearch/menu_search.h"
#include "windows/menusearch/ui/menu_search_list.h"
#include "windows/ui/window_rows_view.h"

namespace kv {

class PaletteState;
class Scheduler;

struct MenuSearchScreenServices {
    MenuSearchSession* session = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    // Drives the list's thin scroll bar; none shows no bar.
    Scheduler* scheduler = nullptr;
    std::function<MenuSearchCoordinator&()> coordinator;
};

class MenuSearchScreen final : public PaletteScreen {
public:
    explicit MenuSearchScreen(MenuSearchScreenServices services) : m_services(std::move(services)) {}

    const MenuItemRecord* item(std::int64_t index) const;
    static MenuSearchListView::Input listInput(const MenuSearchSession& session, std::optional<int> selectedID);

    std::int64_t rowCount() const override { return std::int64_t(m_services.session->filtered().size()); }
    bool rowsLoading() const override { return m_services.session->state() == MenuSearchSession::State::reading; }
    QString primaryActionTitle() const override;
    bool hasActions(std::int64_t) const override { return false; }
    void activate(std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    MenuSearchScreenServices m_services;
};

} // namespace kv
