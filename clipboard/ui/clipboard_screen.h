#pragma once
// The palette screen of the clipboard history: the entries of the current query and type filter
// (from the store), what Return and its chords do, the action menu and the row commands. It
// keeps nothing between renders; the palette builds a fresh one each time it asks.

#include "clipboard/clipboard_item.h"
#include "clipboard/ui/clipboard_info.h"
#include "palette/core/palette_screen.h"
#include "palette/core/palette_state.h"

#include <QPointer>

#include <functional>

namespace kv {

class AppSettings;
class ClipboardContentView;
class ClipboardCoordinator;
class ClipboardImageCache;
class ClipboardStore;
class PaletteState;
class Scheduler;
namespace kit {
class KitEnvironment;
}

struct ClipboardScreenContext {
    ClipboardStore& store;
    ClipboardCoordinator& coordinator;
    PaletteState& palette;
    const AppSettings& settings;
    kit::KitEnvironment& kit;
    ClipboardImageCache& images;
    std::function<void()> openActions;
    // The installed application a source identifier names, with its icon when the launcher's
    // icon cache holds it; none when it is not installed. Never reads the disk.
    std::function<std::optional<ClipboardSourceApp>(const QString& sourceID)> sourceApp;
    // The type filter's menu below the header button: whether it shows; open or close it.
    std::function<bool()> isFilterMenuOpen;
    std::function<void()> toggleFilterMenu;
    // The desktop's wish for less motion: the pinned rows' chords then fade in without sliding.
    std::function<bool()> reduceMotion;
    // The body shown last: the next render updates it, so a press, a drag and the pointer's
    // hover carry on across renders.
    QPointer<ClipboardContentView> view;
    // Runs the list's thin scroll bar; none: the list scrolls without one.
    Scheduler* scheduler = nullptr;
};

class ClipboardScreen final : public PaletteScreen {
public:
    explicit ClipboardScreen(ClipboardScreenContext& context);

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    std::int64_t initialSelection() const override;
    bool canActivate(std::int64_t index) const override { return entryAt(index).has_value(); }
    bool hasActions(std::int64_t index) const override { return entryAt(index).has_value(); }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool commandControlActivate(std::int64_t index) override;
    bool optionActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    // Ctrl+C with the search text unselected: the text selected in the preview (the copied text
    // or a colour's text under its swatch).
    bool copyBodySelection() override;
    // The type filter's button at the end of the header.
    QWidget* headerControl(QWidget* parent, QWidget* kept) const override;

    const std::vector<ClipboardItem>& rows() const { return m_rows; }
    // What the content says when it has no rows: a search that found nothing says so; else
    // the filter's empty state.
    QString emptyText() const;
    // A new entry at the top of the history (a copy, a paste): with a blank query the selection
    // moves to it; with a search typed it stays.
    static void followNewest(ClipboardScreenContext& context, const std::optional<QUuid>& before, const std::optional<QUuid>& after);
    // The header's type filter menu: one item per filter, the active one first highlighted.
    static PopoverMenuContent filterMenu(PaletteState& palette);
    // The menu header of an entry: a text's words joined by single spaces, cut after 40
    // characters; "Image"; a file's name.
    static QString menuHeader(const ClipboardItem& entry);
    // One line for the list.
    static QString rowTitle(const ClipboardItem& entry);
    // What an action is called, naming the window a paste goes to when there is one.
    static QString actionTitle(ClipboardDefaultAction action, const std::optional<PasteTarget>& target);
    // The symbol a row shows until (or instead of) its thumbnail.
    static QString rowSymbol(const ClipboardItem& entry);
    // Whether the entry's stored image or file can be shown in the preview window.
    static bool canQuickLook(const ClipboardItem& entry);

private:
    std::optional<ClipboardItem> entryAt(std::int64_t index) const;
    bool run(ClipboardChord chord, const ClipboardItem& entry);
    void togglePin(const ClipboardItem& entry);

    ClipboardScreenContext& m_context;
    std::vector<ClipboardItem> m_rows;
};

} // namespace kv
