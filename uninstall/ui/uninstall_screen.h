#pragma once
// The palette screen of an uninstaller run: the files found, filtered by the search text,
// checked and unchecked, acted on one by one through the action menu, and moved to the Trash
// with Return. Rows, menus and keys are plain logic here; UninstallListView paints them.

#include "palette/core/palette_screen.h"
#include "uninstall/uninstall_coordinator.h"

#include <QPointer>

#include <functional>

namespace kv {
class IconCache;
class PaletteState;
}
namespace kv::kit {
class KitEnvironment;
}

namespace kv::uninstall {

class UninstallListView;

struct UninstallScreenServices {
    UninstallSession* session = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    std::function<UninstallCoordinator&()> coordinator;
    std::function<void()> openActions;
    // The launcher's icon cache, for the rows' file icons; none draws each file type's icon.
    std::function<IconCache*()> icons;
    // The list shown last, which the next render updates in place: a size that arrives or a
    // tick keeps where the list was scrolled to and what the pointer is over.
    QPointer<UninstallListView>* view = nullptr;
};

class UninstallScreen final : public PaletteScreen {
public:
    explicit UninstallScreen(UninstallScreenServices services);

    // The candidates shown: all of the plan, or those whose name or place holds the query.
    const std::vector<UninstallCandidate>& rows() const { return m_rows; }
    const UninstallCandidate* candidate(std::int64_t index) const;
    // "2 of 3 files selected · 1.2 MB".
    QString summary() const;
    // The sentence shown instead of the list; none while there are rows or nothing to say.
    std::optional<QString> emptyText() const;

    std::int64_t rowCount() const override { return static_cast<std::int64_t>(m_rows.size()); }
    bool rowsLoading() const override;
    QString primaryActionTitle() const override;
    bool hasActions(std::int64_t index) const override { return candidate(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    // Ctrl+Alt+C copies the row's path.
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    UninstallScreenServices m_services;
    std::vector<UninstallCandidate> m_rows;
};

} // namespace kv::uninstall
