#pragma once
// The launcher's painted list: section headers, the lead card, entry, file and fallback rows,
// or the empty-results view. Rows are laid out once per new input (the query's rows, a store
// revision); a selection change only repaints the old and the new row and scrolls by the
// selection-following rules. Only rows inside the viewport are painted. Clicks activate on
// release, a press that travels more than the drag distance drags the row out as a file URL,
// and a right click only opens the row's actions.

#include "launcher/ui/launcher_list_rows.h"
#include "launcher/ui/launcher_screen_model.h"
#include "launcher/ui/row_press.h"
#include "launcher/ui/selection_following.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/painted_list_accessibility.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QGradient>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv {
class Scheduler;
class SlotChordTransition;
}
namespace kv::kit {
class KitEnvironment;
class ThinScrollbar;
}

namespace kv::launcher_ui {

class LeadCardViews;

// What a row shows beside its entry, read when the row is painted.
// A tile icon as the rows draw it: the tinted rounded square and its white symbol.
void paintEntryTile(QPainter& painter, const QRectF& square, const QString& symbol, IconTint tint, bool dark);

struct LauncherListDecorations {
    std::function<std::optional<QString>(const AppEntry&)> alias;
    std::function<QStringList(const AppEntry&)> keyCaps;
    std::function<bool(const AppEntry&)> isRunning;
    // A cached icon, or none; `load` asks for it off the main thread and calls back once.
    std::function<std::optional<QImage>(const AppEntry&)> icon;
    std::function<void(const AppEntry&, std::function<void()> loaded)> loadIcon;
    // A file row's own icon, fitted to its square: the cached one, or none; `loadFileIcon` asks
    // for it off the main thread and calls back once it came.
    std::function<std::optional<QImage>(const QByteArray& path)> fileIcon;
    std::function<void(const QByteArray& path, std::function<void()> loaded)> loadFileIcon;
    // Draws a symbol tile in the user's icon style; the list's own colourful tile without it.
    std::function<void(QPainter&, const QRectF& square, const QString& symbol, IconTint tint, bool dark)> paintTile;
    // Told the symbols of the tiles a new list shows first, the side of their squares and the
    // window's pixel ratio, before their paint: `paintTile` can have their pictures made on
    // another thread meanwhile.
    std::function<void(const QStringList& symbols, double square, double ratio)> prepareTiles;
    std::function<bool()> commandHeld;
    // The desktop's wish for less motion: the slot chord then fades in without sliding.
    std::function<bool()> reduceMotion;
    // Hover highlighting shows only while the palette has armed it.
    std::function<bool()> hoverArmed;
    std::function<std::optional<MeetingTimingLine>(const AppEntry&)> meetingTiming;
    // The calendar bar of a meeting entry: none while its event is not in the calendar (no
    // bar), an invalid colour for an event whose calendar has none (the bar's room, unpainted).
    std::function<std::optional<QColor>(const AppEntry&)> meetingBarColor;
};

struct LauncherListCallbacks {
    std::function<void()> activateCard;
    std::function<void()> cardActions;
    std::function<void(const AppEntry&)> activate;
    std::function<void(const AppEntry&)> actions;
    std::function<void(int)> activateFavorite;
    std::function<void(int)> favoriteActions;
    std::function<void(int)> activateFile;
    std::function<void(int)> fileActions;
    std::function<void(int)> activateFallback;
    std::function<void(int)> fallbackActions;
    std::function<void()> configureFallbacks;
    std::function<void()> dropped;
};

// How an entry row marks the state of its command's background refresh.
struct BackgroundRefreshLook {
    QString symbol;
    kit::DynamicColor color;
};
BackgroundRefreshLook backgroundRefreshLook(ExtensionRefreshState::State state);

// Heights of the row kinds at an interface scale (rows are laid out from these alone).
struct LauncherRowMetrics {
    double scale = 1.0;
    double rowHeight() const;
    double headerHeight(bool isFirst) const;
    double cardHeight(LeadCardKind kind) const;
    double paddingTop() const;
    double paddingBottom() const;
    double paddingSide() const;
};

class LauncherListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    explicit LauncherListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    ~LauncherListView() override;

    void setDecorations(LauncherListDecorations decorations) { m_decorations = std::move(decorations); }
    const LauncherListDecorations& decorations() const { return m_decorations; }
    void setCallbacks(LauncherListCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    // Draws the calculator and colour cards; without it they show only their place.
    void setLeadCardViews(LeadCardViews* views) { m_cards = views; }
    // The kit's thin scroll bar in place of the native one, and both edges dissolving while
    // rows hide beyond them. Once; later calls do nothing.
    void installScrollDecorations(Scheduler& scheduler);
    kit::ThinScrollbar* scrollbar() const { return m_scrollbar; }

    // New rows when `model` differs from the one shown; otherwise only the highlight and the
    // scroll request are applied.
    void show(std::shared_ptr<const LauncherScreenModel> model, std::optional<QString> selectedRowID,
              bool cardSelected, const ScrollIntent& scroll);

    const std::vector<LauncherListRow>& rows() const { return m_rows; }
    bool showsEmptyResults() const { return m_empty; }
    int layoutCount() const { return m_layouts; }
    // The row's rectangle in content coordinates, none when it is not listed.
    std::optional<QRectF> rowRect(const QString& id) const;
    double scrollOffset() const;
    double contentHeight() const { return m_contentHeight; }
    // Rows painted by the last paint (for the repaint cost).
    int paintedRows() const { return m_paintedRows; }
    // Reads `commandHeld` again: the slot rows' chords ease in or the labels snap back.
    void followCommandHeld();
    SlotChordTransition& slotChord() { return *m_slotChord; }
    // How the last painted slot row drew its trailing edge: the chord's and the label's opacity.
    struct PaintedSlot {
        double chord = 0;
        double label = 1;
    };
    std::optional<PaintedSlot> paintedSlot() const { return m_paintedSlot; }
    // The help shown under the pointer at `viewportPos`: the card's controls and the fallback
    // header's gear; none elsewhere.
    std::optional<QString> toolTipAt(QPointF viewportPos) const;

    // The rows as assistive technology reads them: headers as headings, the lead card as one
    // element (the meeting card: its title, time range and countdown), the other rows by name.
    int accessibleRowCount() const override { return static_cast<int>(m_rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;
    QStringList accessibleRowActions(int index) const override;
    void performAccessibleRowAction(int index, const QString& action) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    void prepareFirstTiles();
    void updateScrollRange();
    int rowAt(double contentY) const;
    void applyRequests(const std::vector<ScrollRequest>& requests);
    void reportSelectionFrame();
    void repaintRow(int index);
    void activateRow(int index);
    void actionsForRow(int index);
    bool canDrag(int index) const;
    QRectF gearRect(int index) const;
    void startDrag(int index);
    // The rows that cross `area` (viewport coordinates), painted in the viewport's coordinates.
    void paintRows(QPainter& painter, const QRect& area);
    // Where the edges fade (none until the scroll decorations are installed).
    QGradientStops edgeStops() const;
    void paintRow(QPainter& painter, const LauncherListRow& row, const QRectF& rect, bool selected, bool hovered);
    void paintCard(QPainter& painter, const QRectF& rect, bool selected, bool hovered);
    void paintEntry(QPainter& painter, const AppEntry& entry, const QRectF& rect, bool selected, bool hovered,
                    std::optional<QChar> slot, bool running);
    void paintFile(QPainter& painter, const LauncherListRow& row, const QRectF& rect, bool selected, bool hovered);
    void paintHeader(QPainter& painter, const LauncherListRow& row, const QRectF& rect);
    // The trailing label, or the slot's chord over it while Ctrl is held; returns its left edge.
    double paintTrailing(QPainter& painter, const QRectF& rect, double right, const QString& label, std::optional<QChar> slot);
    // The same for trailing content `width` wide that `draw` paints from its left edge.
    double paintTrailing(QPainter& painter, const QRectF& rect, double right, double width,
                         const std::function<void(QPainter&, double left)>& draw, std::optional<QChar> slot);
    double meetingTimingWidth(const MeetingTimingLine& timing) const;
    void paintMeetingTiming(QPainter& painter, const QRectF& rect, double left, const MeetingTimingLine& timing) const;
    void paintEmpty(QPainter& painter);
    // The calculator card's rectangle in the viewport and its result, when row `index` is it.
    std::optional<std::pair<QRectF, const calc::CalcResult*>> calculatorCard(int index) const;
    void leaveCalculatorCard();

    kit::KitEnvironment& m_environment;
    LauncherListDecorations m_decorations;
    LauncherListCallbacks m_callbacks;
    LeadCardViews* m_cards = nullptr;
    std::shared_ptr<const LauncherScreenModel> m_model;
    LauncherListInput m_input;
    std::vector<LauncherListRow> m_rows;
    std::vector<double> m_tops;
    double m_contentHeight = 0;
    bool m_empty = false;
    int m_layouts = 0;
    int m_paintedRows = 0;
    int m_selectedRow = -1;
    int m_hoveredRow = -1;
    int m_pressedRow = -1;
    bool m_calculatorHovered = false; // the pointer is over the calculator card
    double m_layoutScale = 0;
    SelectionFollowing m_following{ScrollIntent{}};
    RowPressTracker m_press;
    kit::ThinScrollbar* m_scrollbar = nullptr;
    bool m_fadesEdges = false;
    // The edge fade the last paint drew with.
    QGradientStops m_paintedStops;
    SlotChordTransition* m_slotChord = nullptr;
    std::optional<PaintedSlot> m_paintedSlot;
};

} // namespace kv::launcher_ui
