/*
 * Paints the command rows straight onto a scroll area's viewport and turns mouse positions back
 * into row indexes. show() replaces the items, the selection and the callbacks, then lays the rows
 * out and, for a new scroll request, moves to the selection. Layout has to come before scrolling,
 * since the scroll target is computed from the row positions. Painting, hit testing and
 * accessibility share that layout and the scroll bar's value. A click changes nothing here itself:
 * it goes out through a callback, and a new selection arrives with the next show().
 */
#include "commands/ui/custom_command_list_view.h"

#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace kv {

namespace {

void paintCommandTile(QPainter& painter, const QRectF& square, const QString& symbol, bool dark)
{
    // The tile and its glyph are both centred in the square and scale with it: a square of 26
    // gives a tile of about 20.9 and a glyph of about 13.
    const double side = square.width() * 0.8046875;
    const QRectF tile(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(tile, side * 0.26)); // continuous corners, as the launcher's tiles
    const kit::DesignTokens::TileFill fill = kit::DesignTokens::iconTileTinted(kit::IconTint::graphite, dark);
    painter.fillPath(path, fill.fill.in(tile));
    const double glyph = side * 0.62;
    const QRectF glyphRect(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
    // The glyph is drawn in one flat colour, the first stop of its gradient, or white when there
    // are no stops.
    const QColor ink = fill.glyph.stops.isEmpty() ? QColor(255, 255, 255) : fill.glyph.stops.front().second;
    kit::drawSymbol(painter, symbol, glyphRect, ink);
}

} // namespace

CustomCommandListView::CustomCommandListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    // content() finds the list to reuse by this name, so the two must match.
    setObjectName(QStringLiteral("customCommandList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
    // Another interface size or appearance while the list shows: rows laid out and drawn anew.
    kit::followEnvironment(this, environment, [this] {
        // The row height depends on the font and scale, so positions are computed again before the
        // last scroll request is applied to them.
        relayout();
        followSelection();
        viewport()->update();
    });
}

kit::PaintedListRow CustomCommandListView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    // An index outside the items gives an empty row.
    if (index < 0 || index >= int(m_items.size()))
        return out;
    const Item& item = m_items[std::size_t(index)];
    out.label = item.name;
    QStringList parts;
    if (!item.showsInRootSearch)
        parts << QCoreApplication::translate("CustomCommands", "Hidden from root search");
    if (!item.keyCaps.empty()) {
        QStringList caps;
        for (const QString& cap : item.keyCaps)
            caps << cap;
        parts << caps.join(u' ');
    }
    // A command hidden from root search with the caps "Ctrl" and "K" has the value "Hidden from
    // root search, Ctrl K"; one with neither mark has an empty value.
    out.value = parts.join(QStringLiteral(", "));
    out.selected = m_selectedID && *m_selectedID == item.id;
    // In viewport coordinates with the scroll offset taken off, widened to whole pixels so that no
    // part of the row is cut.
    out.rect = rowRect(index).toAlignedRect();
    return out;
}

CustomCommandDivider::CustomCommandDivider(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("customCommandsDivider"));
    setFixedWidth(1);
    kit::followEnvironment(this, environment);
}

void CustomCommandDivider::paintEvent(QPaintEvent*)
{
    // The colour is looked up at each paint, so a repaint is all that a new appearance needs.
    QPainter(this).fillRect(rect(), m_environment.color(kit::DesignTokens::separator()));
}

bool CustomCommandListView::selectionAtOrigin(const std::vector<Item>& items, const std::optional<QUuid>& selectedID)
{
    // False for an empty list or no selection; only the first item can rest at the origin.
    return selectedID && !items.empty() && items.front().id == *selectedID;
}

void CustomCommandListView::show(std::vector<Item> items, std::optional<QUuid> selectedID, const ScrollIntent& scroll,
                                 Callbacks callbacks)
{
    // Taken before the members change, so that the notification at the end can compare the old
    // state with the new one.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    m_items = std::move(items);
    m_selectedID = selectedID;
    m_callbacks = std::move(callbacks);
    m_hover.clear(); // the rows may have moved under the pointer
    // The same nonce means a render for some other reason, which leaves the list where the user
    // scrolled it. A new one is a request to move.
    const bool request = m_requestNonce != scroll.nonce;
    m_requestNonce = scroll.nonce;
    if (request) {
        // The kind of the last request is remembered because a resize or a change of scale applies
        // it again through followSelection(). Selecting the first row counts as going to the top.
        m_atOrigin = scroll.kind == ScrollIntent::Kind::top || selectionAtOrigin(m_items, m_selectedID);
        m_centres = scroll.kind == ScrollIntent::Kind::center;
    }
    relayout();
    if (request)
        followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, told);
}

double CustomCommandListView::rowHeight() const
{
    const double name = std::ceil(QFontMetricsF(m_environment.font(kit::DesignTokens::bodyFont)).height());
    return 2 * m_environment.scaled(6) + std::max(m_environment.scaled(26), name);
}

void CustomCommandListView::relayout()
{
    // Needed after any change to the items, the scale or the viewport, because rowRect(), rowAt()
    // and followSelection() all read positions from this layout.
    m_layout.layout(*this, std::vector<double>(m_items.size(), rowHeight()), m_environment.scaled(4), m_environment.scaled(8));
}

void CustomCommandListView::followSelection()
{
    int selected = -1;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_selectedID && m_items[i].id == *m_selectedID)
            selected = int(i);
    // The first row rests with the list's top padding above it; no selection needs no scroll.
    if (m_atOrigin) {
        verticalScrollBar()->setValue(0);
        return;
    }
    // The selected command may be missing from the items, in which case the list stays where it
    // is.
    if (selected < 0)
        return;
    if (m_centres) {
        const auto row = std::size_t(selected);
        // A row at 400 and 38 high has its middle at 419; in a viewport 300 high the list scrolls
        // to 269. The scroll bar limits the value to its range, so rows near either end may sit
        // off centre.
        const double middle = m_layout.top(row) + m_layout.height(row) / 2;
        verticalScrollBar()->setValue(int(std::lround(middle - viewport()->height() / 2.0)));
        return;
    }
    m_layout.reveal(*this, std::size_t(selected), std::size_t(selected));
}

bool CustomCommandListView::viewportEvent(QEvent* event)
{
    // The scroll range and the selection's place follow the viewport's own size, which settles
    // after the area's.
    if (event->type() == QEvent::Resize) {
        relayout();
        followSelection();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QRectF CustomCommandListView::rowRect(int row) const
{
    // An empty rectangle for an index without an item, before the layout is asked about it.
    if (row < 0 || row >= int(m_items.size()))
        return {};
    const double side = m_environment.scaled(8);
    const auto i = std::size_t(row);
    // Layout positions count from the top of the content, so the scroll value is taken off: a row
    // at 88 in a list scrolled by 60 is drawn at 28. rowAt() adds the same value back.
    return QRectF(side, m_layout.top(i) - verticalScrollBar()->value(), viewport()->width() - 2 * side, m_layout.height(i));
}

int CustomCommandListView::rowAt(const QPointF& point) const
{
    // The whole row box takes clicks, its padding included; the list's side margins do not.
    const double side = m_environment.scaled(8);
    if (point.x() < side || point.x() > viewport()->width() - side)
        return -1;
    return m_layout.rowAt(point.y() + verticalScrollBar()->value());
}

void CustomCommandListView::mousePressEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position());
    if (index < 0)
        return;
    if (event->button() == Qt::RightButton) {
        // A right click calls just this callback; selecting the clicked row is left to it.
        if (m_callbacks.actions)
            m_callbacks.actions(index);
    } else if (event->button() == Qt::LeftButton && m_callbacks.select) {
        m_callbacks.select(index);
    }
}

void CustomCommandListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position());
    if (index < 0 || event->button() != Qt::LeftButton)
        return;
    // Selection goes first, because the activation callback runs whatever the palette has
    // selected. Qt sends this event in place of the second press, after the first press has
    // already selected the row.
    if (m_callbacks.select)
        m_callbacks.select(index);
    if (m_callbacks.activate)
        m_callbacks.activate(index);
}

void CustomCommandListView::mouseMoveEvent(QMouseEvent* event)
{
    // Outside the rows the index is -1 and is passed on as not over a row. The viewport is
    // repainted only when the tracker reports a change.
    const int index = rowAt(event->position());
    if (m_hover.track(index, index >= 0, m_callbacks.hoverArmed))
        viewport()->update();
}

void CustomCommandListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

void CustomCommandListView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const QRectF rect = rowRect(int(i));
        // Rows wholly outside the viewport are skipped; one that shows even partly is painted in
        // full.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        paintItem(painter, m_items[i], rect, m_selectedID && *m_selectedID == m_items[i].id, int(i) == m_hover.row());
    }
}

void CustomCommandListView::paintItem(QPainter& painter, const Item& item, const QRectF& rect, bool selected, bool hovered)
{
    const auto& env = m_environment;
    // Selection wins over hover.
    if (selected || hovered)
        launcher_ui::fillRounded(painter, rect, env.scaled(10),
                                 env.color(selected ? kit::dynamicOverlayColor(0.10, 0.09) : kit::dynamicOverlayColor(0.05, 0.045)));
    const QRectF inner = rect.adjusted(env.scaled(8), env.scaled(6), -env.scaled(8), -env.scaled(6));
    const double icon = env.scaled(26);
    paintCommandTile(painter, QRectF(inner.left(), inner.center().y() - icon / 2, icon, icon), item.symbol, env.isDark());

    // Items sit 10 apart; a flexible space of at least 6 pushes the marks to the trailing edge.
    const double gap = env.scaled(10);
    // The right edge still free. The marks are placed from the trailing edge inwards, each moving
    // it to the left, and the name gets what remains.
    double right = inner.right();
    bool trailing = false;
    if (!item.keyCaps.empty()) {
        const double spacing = env.scaled(2);
        double width = 0;
        // The first pass needs only the widths, since the caps end at the right edge and their
        // start is not known until all are added up. Two caps of 20 with a spacing of 2 take 42.
        for (const QString& cap : item.keyCaps)
            width += kit::paintKeyCap(painter, {}, cap, env, true);
        width += spacing * double(item.keyCaps.size() - 1);
        double x = right - width;
        const double top = inner.center().y() - kit::keyCapHeight(env) / 2;
        for (const QString& cap : item.keyCaps)
            x += kit::paintKeyCap(painter, QPointF(x, top), cap, env) + spacing;
        right -= width;
        trailing = true;
    }
    if (!item.showsInRootSearch) {
        // The gap parts this mark from the key caps; without caps the mark sits right at the edge.
        if (trailing)
            right -= gap;
        const double mark = env.scaled(20);
        kit::drawSymbol(painter, QStringLiteral("eye.slash"), QRectF(right - mark, inner.center().y() - mark / 2, mark, mark),
                        env.color(kit::dynamicOverlayColor(0.40, 0.42)));
        right -= mark;
        trailing = true;
    }
    const double left = inner.left() + icon + gap;
    // With a row 274 wide starting at 8 and unscaled sizes, the name starts at 52 and the free
    // edge is at 274, which leaves 206. The hidden mark moves that edge to 254 and adds a gap,
    // leaving 176. The lower limit of 0 keeps a very narrow list from giving a negative width.
    const double textWidth = std::max(0.0, right - (trailing ? gap : 0.0) - env.scaled(6) - gap - left);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    painter.setFont(body);
    painter.setPen(env.color(kit::DesignTokens::textPrimary()));
    painter.drawText(QRectF(left, inner.top(), textWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(item.name, Qt::ElideRight, textWidth));
}

} // namespace kv
