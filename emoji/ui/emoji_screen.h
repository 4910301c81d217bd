#pragma once
// The palette screen of the emoji mode: the grid of the query and category filter, what Return
// and its chords do, pins, pinned moves, zoom and the action menu. It keeps nothing between
// renders; the palette builds a fresh one each time it asks, from the palette state and the
// emoji stores.

#include "emoji/emoji_grid_sections.h"
#include "palette/core/palette_screen.h"

#include <QStringList>

#include <functional>

namespace kv {

class Scheduler;

class EmojiCoordinator;
class EmojiIndex;
class FrequentEmojiStore;
class PaletteState;
class PinnedEmojiStore;
namespace kit {
class KitEnvironment;
}

struct EmojiScreenContext {
    EmojiIndex& index;
    FrequentEmojiStore& frequent;
    PinnedEmojiStore& pinned;
    PaletteState& palette;
    kit::KitEnvironment& kit;
    std::function<EmojiCoordinator&()> coordinator;
    std::function<EmojiSkinTone()> tone;
    std::function<EmojiGridColumns()> defaultColumns;
    std::function<void()> openActions;
    // Told when a pin is refused (the list is full).
    std::function<void(const QString&)> showMessage;
    // How far the grid is scrolled, kept across the palette's renders.
    double scrollOffset = 0;
    // The header's category filter menu: whether it is open, and opening or closing it.
    std::function<bool()> isFilterMenuOpen;
    std::function<void()> toggleFilterMenu;
    // Drives the grid's thin scroll bar; none shows no bar.
    Scheduler* scheduler = nullptr;
};

class EmojiScreen final : public PaletteScreen {
public:
    explicit EmojiScreen(EmojiScreenContext& context);

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    // The catalogue is still being read.
    bool rowsLoading() const override;
    QString primaryActionTitle() const override;
    bool canActivate(std::int64_t index) const override { return entryAt(index) != nullptr; }
    bool hasActions(std::int64_t index) const override { return entryAt(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool optionActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    std::optional<std::int64_t> movedSelection(int step, bool horizontal, std::int64_t current) const override;
    std::optional<bool> reorderRow(std::int64_t index, int step) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    // The category filter's button at the header's end.
    QWidget* headerControl(QWidget* parent, QWidget* kept) const override;

    const std::vector<EmojiGridSection>& sections() const { return m_sections; }
    EmojiGridColumns effectiveColumns() const;
    QStringList visiblePins() const;
    QStringList frequentGlyphs() const;

    void togglePin(const QString& glyph);
    bool movePinned(const QString& glyph, int offset);
    void applyZoom(EmojiGridZoom zoom);
    void frequentGlyphsChanged(const QStringList& before, const QStringList& after);

    // The header's category filter menu.
    static PopoverMenuContent filterMenu(PaletteState& palette);
    // "grinning face" → "Grinning Face".
    static QString capitalizedWords(const QString& name);

private:
    const EmojiEntry* entryAt(std::int64_t index) const;
    bool queryIsBlank() const;
    void setSelection(std::int64_t selection);

    EmojiScreenContext& m_context;
    std::vector<EmojiGridSection> m_sections;
    std::vector<const EmojiEntry*> m_rows;
};

} // namespace kv
