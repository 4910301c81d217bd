#pragma once
// Action menus of a row and the argument fields beside the search field. Every screen's menu is
// filtered and ranked the same way by what is typed into the menu: items keep their order, only
// the preferred (highlighted) row moves to the best match.

#include "launcher/matching/fuzzy_match.h"
#include "palette/core/palette_key.h"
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
    std::vector<int> sourceRows;      // parallel to items: each kept item's place in the model
    std::optional<int> preferred;
};

// The menu's typed text, trimmed and folded; none when nothing is left (no filtering).
std::optional<FuzzyMatch::Query> prepareMenuQuery(const QString& menuQuery);

FilteredMenu filterMenuItems(const std::optional<FuzzyMatch::Query>& query, std::optional<QString> header,
                             std::vector<PopoverMenuItem> items);

// A menu that its screen draws itself in place of the palette's popover. The palette keeps the
// query, the selection and what activation does; the panel shows the kept rows and reports the
// typed text, pointer selection and activation back as row indices among the kept rows.
class PaletteMenuPanel {
public:
    struct Callbacks {
        std::function<void(const QString& query)> queryChanged;
        std::function<void(int row)> selectionChanged;
        std::function<void(int row)> activated;
        std::function<bool()> hoverArmed;
    };
    virtual ~PaletteMenuPanel() = default;
    // The panel's widget; owned by the parent it was made with.
    virtual QWidget* widget() = 0;
    // The field the menu's text is typed into; it has the keyboard while the panel shows.
    virtual QWidget* searchField() = 0;
    virtual void present(const FilteredMenu& menu, int selection) = 0;
    // A key pressed in the panel, before the palette's own handling; true when it was used.
    virtual bool handleKey(const PaletteKeyPress& press, QChar chord) = 0;
};
using PaletteMenuPanelFactory = std::function<PaletteMenuPanel*(QWidget* parent, PaletteMenuPanel::Callbacks callbacks)>;

struct PaletteMenuContent {
    int rowCount = 0;
    std::optional<int> preferredSelection;
    std::function<bool(int)> isSelectable;
    std::function<void(int)> activate;
    // What the menu shows: the header and the kept items, and where its search field sits.
    FilteredMenu menu;
    QString searchPlaceholder;
    kit::PopoverSearchPlacement searchPlacement = kit::PopoverSearchPlacement::bottom;
    // Room below the rows, in points at scale 1.
    double extraRowsHeight = 0;
    // Set when the screen draws this menu itself.
    PaletteMenuPanelFactory panel;
    // Where the menu hangs from the panel for a corner of the menu panel.
    static PopoverMenuAttachment attachmentFor(const MenuPanelCorner& corner);
};

// No model (no row, or a row without actions) gives no menu.
std::optional<PaletteMenuContent> makeActionMenu(std::optional<PopoverMenuContent> model,
                                                 const std::optional<FuzzyMatch::Query>& query);
// A choice menu (a filter, a scope, a model, an argument's or a field's options): the same rows,
// searched from a field at the top, "Search…".
std::optional<PaletteMenuContent> makeChoiceMenu(std::optional<PopoverMenuContent> model,
                                                 const std::optional<FuzzyMatch::Query>& query,
                                                 double extraRowsHeight = 0);

struct PaletteHeaderAccessory {
    enum class Placement { afterQuery, besideSearchField };
    double width = 0;
    std::vector<QString> fieldNames; // Tab order
    std::optional<QString> firstIncompleteField;
    std::function<std::optional<PopoverMenuContent>(const QString&)> optionsMenu;
    Placement placement = Placement::besideSearchField;
    std::function<QWidget*(QWidget* parent)> view;
    // Whom the fields belong to (an entry's identifier). Rows move under an index (a pin, a
    // deletion, a sync), so another owner at the same index gets fresh fields with its own
    // bindings instead of keeping the last owner's.
    QString viewIdentity;
};

// The field Tab (or Shift+Tab) moves to from `focused`; none gives focus back to the search
// field. A focused name that is not a field counts as none.
std::optional<QString> nextAccessoryField(const std::vector<QString>& fieldNames, const std::optional<QString>& focused,
                                          bool backwards);

} // namespace kv
