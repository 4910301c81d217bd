#pragma once
// Action menus of a row and the argument fields beside the search field. Every screen's menu is
// filtered and ranked the same way by what is typed into the menu: items keep their order, only
// the preferred (highlighted) row moves to the best match.

#include "launcher/matching/fuzzy_match.h"
#include "palette/core/palette_placement.h"
#include "palette/kit/popover_menu.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kv {

using kit::PopoverMenuAttachment;
using kit::PopoverMenuContent;
using kit::PopoverMenuItem;

struct FilteredMenu {
    std::optional<QString> header;
    std::vector<PopoverMenuItem> items;
    std::vector<std::int64_t> scores; // parallel to items; empty without a query
    std::optional<int> preferred;
};

// The menu's typed text, trimmed and folded; none when nothing is left (no filtering).
std::optional<FuzzyMatch::Query> prepareMenuQuery(const QString& menuQuery);

FilteredMenu filterMenuItems(const std::optional<FuzzyMatch::Query>& query, std::optional<QString> header,
                             std::vector<PopoverMenuItem> items);

struct PaletteMenuContent {
    int rowCount = 0;
    std::optional<int> preferredSelection;
    std::function<bool(int)> isSelectable;
    std::function<void(int)> activate;
    // What the menu shows: the header and the kept items, with the search field at the bottom.
    FilteredMenu menu;
    QString searchPlaceholder;
    // Where the menu hangs from the panel for a corner of the menu panel.
    static PopoverMenuAttachment attachmentFor(const MenuPanelCorner& corner);
};

// No model (no row, or a row without actions) gives no menu.
std::optional<PaletteMenuContent> makeActionMenu(std::optional<PopoverMenuContent> model,
                                                 const std::optional<FuzzyMatch::Query>& query);

struct PaletteHeaderAccessory {
    enum class Placement { afterQuery, besideSearchField };
    double width = 0;
    std::vector<QString> fieldNames; // Tab order
    std::optional<QString> firstIncompleteField;
    std::function<std::optional<PopoverMenuContent>(const QString&)> optionsMenu;
    Placement placement = Placement::besideSearchField;
    std::function<QWidget*(QWidget* parent)> view;
};

// The field Tab (or Shift+Tab) moves to from `focused`; none gives focus back to the search
// field. A focused name that is not a field counts as none.
std::optional<QString> nextAccessoryField(const std::vector<QString>& fieldNames, const std::optional<QString>& focused,
                                          bool backwards);

} // namespace kv
