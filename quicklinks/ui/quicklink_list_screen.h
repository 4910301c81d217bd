#pragma once
// The palette screen of the quicklinks (mode `quicklinks`): the enabled quicklinks whose name
// holds the query, the selected one's argument fields beside the search field, and its
// actions (open, open with the default application, copy, edit, create, duplicate, pin,
// reveal, delete). The rows and menus are plain logic here; quicklink_list_view.h paints them.

#include "palette/core/palette_screen.h"
#include "quicklinks/quicklink.h"
#include "quicklinks/ui/quicklink_list_view.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv {
class PaletteState;
class QuicklinkCoordinator;
class QuicklinkStore;
class Scheduler;
namespace kit {
class KitEnvironment;
}

struct QuicklinkListServices {
    QuicklinkStore* store = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    // Times the list's thin scroll bar; without it the list shows none.
    Scheduler* scheduler = nullptr;
    std::function<QuicklinkCoordinator&()> coordinator;
    std::function<void()> openActions;
    std::function<void(const QString& argument)> openArgumentOptions;
    std::function<void(std::optional<QString>)> setArgumentFocus;
    // The key caps of a quicklink's global shortcut, and an application's name.
    std::function<QStringList(const QUuid&)> shortcutKeyCaps;
    std::function<std::optional<QString>(const QString& bundleID)> applicationName;
};

class QuicklinkListScreen final : public PaletteScreen {
public:
    explicit QuicklinkListScreen(QuicklinkListServices services);

    const std::vector<Quicklink>& rows() const { return m_rows; }
    // The sentence shown without rows.
    QString emptyText() const;

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    // The row of the quicklink whose arguments the open flow is asking for, else the first.
    std::int64_t initialSelection() const override;
    bool canActivate(std::int64_t index) const override { return row(index) != nullptr; }
    bool hasActions(std::int64_t index) const override { return row(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index, const std::optional<QString>& focus) const override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    const Quicklink* row(std::int64_t index) const;
    std::vector<QuicklinkListItem> items() const;
    void open(const Quicklink& quicklink, bool forcingDefaultApp);

    QuicklinkListServices m_services;
    std::vector<Quicklink> m_rows;
};

} // namespace kv
