#pragma once
// The emoji screen's body: titled sections of square glyph cells, the selection and the cell
// under the pointer, or the loading and no-results text. It paints, scrolls to keep the
// selected row in view, and reports clicks, double clicks and right clicks as row indices.

#include "emoji/emoji_grid_sections.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/ui/painted_list_accessibility.h"

#include <QFont>
#include <QImage>
#include <QUuid>
#include <QAbstractScrollArea>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <vector>

namespace kv {
namespace kit {
class KitEnvironment;
}

// The selected cell's glow: the glyph drawn at the cell's size and grown 1.6 times about its
// centre, blurred by max(16, 0.28 × side), its colours twice as saturated, at 0.76 opacity, in
// an image of the cell's size (`ratio` device pixels per point).
QImage emojiCellGlow(const QString& glyph, const QFont& font, const QColor& color, double side, qreal ratio);

// Assistive technology reads each section header as a heading (its title and count) and each
// cell by the emoji's name, the selected one selected, as the palette's keys move it. A scroll
// area without native bars: the kit's edge fade dissolves its edges and the thin scroll bar
// (made by the screen) follows the offset.
class EmojiGridView final : public QAbstractScrollArea, public kit::PaintedListRows {
    // The palette finds the grid it shows by its type (`kit::shownPaintedList`).
    Q_OBJECT
public:
    EmojiGridView(kit::KitEnvironment& kit, QWidget* parent = nullptr);
    // Lets the images the grids keep between renders go (glyphs and cell fills), for when no
    // grid is shown.
    static void releaseKeptImages();

    // `scrollOffset` outlives the view (the palette makes a new one for each render).
    void setContent(std::vector<EmojiGridSection> sections, std::int64_t selection, EmojiSkinTone tone, int columns,
                    QString emptyText, const ScrollIntent& scroll, double* scrollOffset);

    std::function<void(std::int64_t)> onSelect;
    std::function<void()> onActivate;
    std::function<void(std::int64_t)> onActions;
    // Whether the palette shows the cell under the pointer now (not after a key or the wheel
    // until the pointer really moves); armed when not given.
    std::function<bool()> hoverArmed;
    // The palette's hover-disarm token: a new one takes the highlight away.
    void setHoverDisarmToken(const QUuid& token);

    int accessibleRowCount() const override;
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_emptyText; }

    // Laid-out items with their tops, in content coordinates.
    struct Placed {
        EmojiGridItem item;
        double top = 0;
        double height = 0;
    };
    const std::vector<Placed>& placedItems() const { return m_placed; }
    double contentHeight() const { return m_contentHeight; }
    // How far a cell's hover highlight shows now, 0 to 1.
    double hoverAmount(std::int64_t row) const;
    static constexpr double hoverFadeSeconds = 0.12;
    double offset() const;
    std::optional<std::int64_t> rowAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutItems();
    void followSelection();
    void setOffset(double offset);
    // The bar's range and value from the content height and the offset.
    void syncScrollBar();
    double scale() const;

    kit::KitEnvironment& m_kit;
    std::vector<EmojiGridSection> m_sections;
    std::int64_t m_selection = 0;
    EmojiSkinTone m_tone = EmojiSkinTone::none;
    int m_columns = 8;
    QString m_emptyText;
    ScrollIntent m_scroll;
    double* m_offset = nullptr;
    double m_ownOffset = 0;
    std::vector<Placed> m_placed;
    double m_contentHeight = 0;
    std::optional<std::int64_t> m_hovered;
    // The cell the pointer left, fading out from how far it had faded in; both ease over 0.12 s.
    std::optional<std::int64_t> m_fadingOut;
    double m_fadeOutFrom = 0;
    double m_hoverProgress = 1;
    QVariantAnimation m_hoverFade;
    void setHovered(std::optional<std::int64_t> row);
    // The selected cell's glow, kept while the selection shows the same glyph.
    // Where each item's accessible rows begin, built when first asked after a layout.
    mutable std::vector<int> m_accessibleStarts;
    QUuid m_disarmToken;
    bool m_syncingBar = false;
    QString m_glowKey;
    QImage m_glow;
};

} // namespace kv
