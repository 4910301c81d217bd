#pragma once
// The window switcher's palette screen: its rows are the session's shown windows, Return
// switches to the selected one, the action menu offers the four window actions, and the
// palette's minimise, hide and quit chords reach the coordinator. WindowRowsView paints the
// rows (icon, title, application name) or the empty state.

#include "palette/core/palette_screen.h"
#include "windows/ui/window_rows_view.h"
#include "windows/switcher/window_switch_coordinator.h"

namespace kv {

class PaletteState;
class Scheduler;
namespace kit {
class KitEnvironment;
}

struct WindowSwitchScreenServices {
    WindowSwitchSession* session = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    // Runs the palette's thin scroll bar; without it the list has none.
    Scheduler* scheduler = nullptr;
    std::function<WindowSwitchCoordinator&()> coordinator;
};

class WindowSwitchScreen final : public PaletteScreen {
public:
    explicit WindowSwitchScreen(WindowSwitchScreenServices services) : m_services(std::move(services)) {}

    const WindowSwitchEntry* entry(std::int64_t index) const;
    // "No open windows" without windows, "No windows found" when the query matched none;
    // none while there are rows.
    std::optional<QString> emptyText() const;
    static QString subtitle(const WindowSwitchEntry& entry);

    std::int64_t rowCount() const override { return std::int64_t(m_services.session->filtered().size()); }
    QString primaryActionTitle() const override;
    bool hasActions(std::int64_t index) const override { return entry(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

    static WindowRowsView::Input listInput(const std::vector<WindowSwitchEntry>& entries, std::optional<QString> emptyText,
                                           std::optional<QString> selectedID);

private:
    WindowSwitchScreenServices m_services;
};

} // namespace kv
