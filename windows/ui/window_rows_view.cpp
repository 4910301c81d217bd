/*
 * Lays out, paints and hit-tests a scrolling list of two-line rows from one input that show()
 * replaces as a whole. Row positions live in the shared layout in content coordinates; painting
 * and accessibility subtract the scroll offset, and hit-testing adds it. The layout must be redone
 * after each change of input or size, before scrolling to the selection, which relies on the new
 * heights. While an empty text is set there are no rows, whatever the input holds.
 */
#include "windows/ui/window_rows_view.h"

#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace kv {

namespace {

// A tinted symbol tile as the launcher's rows draw one: the tint's rounded square with a white
// glyph in the light look, a dark square with the tinted glyph in the dark one.
void paintTile(QPainter& painter, const QRectF& square, const QString& symbol, IconTint tint, bool dark)
{
    // For a square 26 wide the tile is about 20.9 and the glyph about 13, both centred in the
    // square.
    const double side = square.width() * 0.8046875;
    const QRectF tile(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    // The tint is converted by its number, so the two IconTint enums must keep their values in
    // step.
    const kit::DesignTokens::TileFill fill = kit::DesignTokens::iconTileTinted(static_cast<kit::IconTint>(tint), dark);
    painter.fillPath(kit::roundedRectPath(tile, side * 0.26), fill.fill.in(tile));
    const double glyph = side * 0.62;
    // White unless the fill brings its own glyph colours; of a gradient only the first colour is
    // used.
    const QColor ink = fill.glyph.stops.isEmpty() ? QColor(255, 255, 255) : fill.glyph.stops.front().second;
    kit::drawSymbol(painter, symbol, QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph), ink);
}


// Rounded up to whole units, 17.3 to 18. Layout and painting both use it, so the text fits the
// height reserved for it.
double rowLineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

QIcon windowApplicationIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    // Only absolute paths count as files; a relative one is looked up as a theme name. A missing
    // file gives a null icon, which makes the painter fall back to the row's symbol.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    return QIcon::fromTheme(name);
}

WindowRowsView::WindowRowsView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("WindowRows"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
}

// Replaces the whole content. The snapshot is taken before the input changes and handed over at
// the end, so that accessibility can be told what differs. The hover is cleared because its row
// number belonged to the old rows.
void WindowRowsView::show(Input input, const ScrollIntent& scroll, Callbacks callbacks)
{
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_input = std::move(input);
    m_callbacks = std::move(callbacks);
    m_hover.clear();
    // Kept beyond this call, so that a later resize also returns to the top.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    relayout();
    followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

// The row in viewport coordinates: partly or wholly outside the viewport when scrolled away.
QRectF WindowRowsView::rowRect(std::size_t index) const
{
    const double side = m_environment.scaled(8);
    return QRectF(side, m_layout.top(index) - verticalScrollBar()->value(), viewport()->width() - 2 * side,
                  m_layout.height(index));
}

int WindowRowsView::accessibleRowCount() const { return m_input.emptyText ? 0 : int(m_input.rows.size()); }

// The index must be below accessibleRowCount(); it is not checked here.
kit::PaintedListRow WindowRowsView::accessibleRow(int index) const
{
    const Row& row = m_input.rows[std::size_t(index)];
    kit::PaintedListRow accessible;
    accessible.label = row.title;
    accessible.value = row.accessibilityValue.isEmpty() ? row.subtitle : row.accessibilityValue;
    accessible.selected = m_input.selectedID && *m_input.selectedID == row.id;
    accessible.rect = rowRect(std::size_t(index)).toAlignedRect();
    return accessible;
}

void WindowRowsView::relayout()
{
    const auto& env = m_environment;
    // Padding above and below plus the taller of the icon and the two text lines. At scale 1, with
    // lines of 17 and 15, that is 12 + max(26, 32) = 44.
    const double row = 2 * env.scaled(6)
                       + std::max(env.scaled(26), rowLineHeight(env.font(kit::DesignTokens::bodyFont))
                                                      + rowLineHeight(env.font(kit::DesignTokens::calloutFont)));
    std::vector<double> heights(m_input.emptyText ? 0 : m_input.rows.size(), row);
    m_layout.layout(*this, heights, env.scaled(8), env.scaled(8));
}

void WindowRowsView::followSelection()
{
    // Stays -1 when nothing is selected or the selected id is not among the rows; the list then
    // goes to the top.
    int selected = -1;
    for (std::size_t i = 0; i < m_input.rows.size(); ++i)
        if (m_input.selectedID && m_input.rows[i].id == *m_input.selectedID)
            selected = int(i);
    // The first row also scrolls right to the start instead of just being revealed, so the space
    // above it shows too.
    if (selected <= 0 || m_toTop) {
        verticalScrollBar()->setValue(0);
        return;
    }
    m_layout.reveal(*this, std::size_t(selected), std::size_t(selected));
}

// The scroll range depends on the viewport's size, so the layout is redone. This brings the
// selection back into view even if the user had scrolled away from it.
void WindowRowsView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    followSelection();
}

// Turns a viewport point into a row, -1 while the empty text shows. Only the height counts, so the
// side margins belong to the row: scrolled by 100, a point at 30 is looked up at 130.
int WindowRowsView::rowAt(QPointF point) const
{
    if (m_input.emptyText)
        return -1;
    return m_layout.rowAt(point.y() + verticalScrollBar()->value());
}

void WindowRowsView::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    // Checked against the rows as well, so a click beyond them does nothing.
    if (row < 0 || row >= int(m_input.rows.size()) || event->button() != Qt::LeftButton)
        return;
    if (m_callbacks.activate)
        m_callbacks.activate(m_input.rows[std::size_t(row)].id);
}

void WindowRowsView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    // Repaints only when the hovered row changes, not at every movement of the mouse.
    if (m_hover.track(row, row >= 0, m_callbacks.hoverArmed))
        viewport()->update();
}

void WindowRowsView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

void WindowRowsView::paintEvent(QPaintEvent*)
{
    // Built once, but turned into a colour at each paint, so a change of appearance takes effect.
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    if (m_input.emptyText) {
        kit::paintEmptyListMessage(painter, viewport()->rect(), *m_input.emptyText, m_environment);
        return;
    }
    const double offset = verticalScrollBar()->value();
    const double side = env.scaled(8);
    const double width = viewport()->width() - 2 * side;
    const QFontMetricsF bodyMetrics(body), calloutMetrics(callout);
    for (std::size_t i = 0; i < m_input.rows.size(); ++i) {
        const QRectF rect(side, m_layout.top(i) - offset, width, m_layout.height(i));
        // Rows wholly outside the viewport are skipped, which keeps a long list cheap to paint.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const Row& e = m_input.rows[i];
        const bool selected = m_input.selectedID && *m_input.selectedID == e.id;
        // A row both selected and hovered gets the selection's fill.
        if (selected || int(i) == m_hover.row())
            launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
        const QRectF inner = rect.adjusted(side, env.scaled(6), -side, -env.scaled(6));
        const double icon = env.scaled(26);
        const QRectF iconRect(inner.left(), inner.center().y() - icon / 2, icon, icon);
        // The opacity is limited to the icon by this save and the restore below; the title of a
        // dimmed row is drawn in the secondary colour instead.
        painter.save();
        painter.setOpacity(e.dimmed ? 0.5 : 1.0);
        // A row with a tile does not look up an icon at all.
        const QIcon appIcon = e.tile ? QIcon() : windowApplicationIcon(e.iconName);
        if (e.tile)
            paintTile(painter, iconRect, e.symbol, *e.tile, env.appearance() == kit::Appearance::dark);
        else if (!appIcon.isNull())
            appIcon.paint(&painter, iconRect.toAlignedRect());
        else
            kit::drawSymbol(painter, e.symbol, iconRect.adjusted(3, 3, -3, -3), secondary);
        painter.restore();
        const double x = iconRect.right() + env.scaled(10);
        // The free right edge, moved left by each item placed at the row's end. At scale 1, from
        // 400, a key cap 20 wide leaves 374 and a trailing text of 50 then leaves 314.
        double right = inner.right();
        if (selected && e.trailingTabKey) {
            const QString tab = QStringLiteral("\u21e5");
            // The first call serves to get the cap's width, needed to place it against the right
            // edge; the second draws it there.
            const double capWidth = kit::paintKeyCap(painter, QPointF(), tab, env, true);
            right -= capWidth;
            kit::paintKeyCap(painter, QPointF(right, inner.center().y() - kit::keyCapHeight(env) / 2), tab, env);
            right -= env.scaled(6);
        }
        if (!e.trailing.isEmpty()) {
            const double trailingWidth = calloutMetrics.horizontalAdvance(e.trailing);
            painter.setFont(callout);
            painter.setPen(secondary);
            painter.drawText(QRectF(right - trailingWidth, inner.top(), trailingWidth, inner.height()),
                             Qt::AlignRight | Qt::AlignVCenter, e.trailing);
            right -= trailingWidth + env.scaled(10);
        }
        // Not below zero, for a row too narrow for its icon and trailing items.
        const double textWidth = std::max(0.0, right - x);
        const double titleHeight = rowLineHeight(body), subtitleHeight = rowLineHeight(callout);
        // Centres title and subtitle as one block on the icon's middle.
        const double top = inner.center().y() - (titleHeight + subtitleHeight) / 2;
        painter.setFont(body);
        painter.setPen(e.dimmed ? secondary : primary);
        // Shortened in the middle, so that both the start and the end of a long title stay
        // readable; the subtitle loses its end.
        painter.drawText(QRectF(x, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         bodyMetrics.elidedText(e.title, Qt::ElideMiddle, textWidth));
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRectF(x, top + titleHeight, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         calloutMetrics.elidedText(e.subtitle, Qt::ElideRight, textWidth));
    }
}

} // namespace kv
