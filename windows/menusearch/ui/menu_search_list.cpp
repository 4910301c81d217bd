/*
 * Turns the menu items of one program into header and item rows, then lays them out, paints them
 * and maps mouse positions back to them. Each call to show stores a new input, rebuilds the rows
 * and the layout from it, and scrolls to suit the selection. Painting, hit testing and the
 * accessible rows then read that shared layout together with the scroll bar's value. Item rows
 * refer to the stored items by index, so rows and items have to be replaced together.
 */
#include "windows/menusearch/ui/menu_search_list.h"
#include "windows/menusearch/menu_search.h"

#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "windows/ui/window_rows_view.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace kv {

namespace {

double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

QString listText(const char* text) { return QCoreApplication::translate("MenuSearchList", text); }

// The count is put into the translated suffix before the title is joined on, so a menu title that
// itself contains "%1" stays as it is.
QString headerText(const QString& title, std::size_t count)
{
    // One text for the count, so that a language can place the number where its grammar wants it.
    return title + listText(" (%1 items)").arg(QLocale().toString(qlonglong(count)));
}

} // namespace

// Without a search, {File}/Save, {File, Export}/PDF and {Edit}/Paste give a File header counting
// 2, Save with no path, PDF with the path "Export", then an Edit header and Paste. Items keep the
// order they came in, so a menu that turns up again after another one gets a second header.
std::vector<MenuSearchListRows::Row> MenuSearchListRows::make(const std::vector<MenuItemRecord>& items, const QString& targetName,
                                                               bool searching)
{
    std::vector<Row> rows;
    // Row.item is the index into items, not the record's id. Headers carry -1 there, so check
    // header before using it as an index.
    const auto item = [&](int index, const QStringList& shown) {
        Row row;
        row.title = items[std::size_t(index)].title;
        row.path = shown.join(QStringLiteral(" → "));
        row.keyCaps = menuShortcutKeyCaps(items[std::size_t(index)].shortcut);
        row.item = index;
        rows.push_back(std::move(row));
    };
    // Results can mix menus in ranked order, so they share one header and each row shows its whole
    // path. No results means no rows, not even a header.
    if (searching) {
        if (items.empty())
            return rows;
        rows.push_back({true, true, headerText(listText("Results"), items.size()), {}, {}, -1});
        for (std::size_t i = 0; i < items.size(); ++i)
            item(int(i), items[i].path);
        return rows;
    }
    // Runs of consecutive items under the same menu-bar menu; the header names that menu.
    for (std::size_t start = 0; start < items.size();) {
        // value(0) yields an empty string for an empty path, so items directly on the menu bar
        // form runs of their own, headed by the program's name.
        const QString menu = items[start].path.value(0);
        std::size_t end = start;
        while (end < items.size() && items[end].path.value(0) == menu)
            ++end;
        // rows is empty only before the first run, which marks the one header that gets the
        // smaller gap above it.
        rows.push_back({true, rows.empty(), headerText(menu.isEmpty() ? targetName : menu, end - start), {}, {}, -1});
        // The header already names the first menu, so the row's path begins at the level below it.
        for (std::size_t i = start; i < end; ++i)
            item(int(i), items[i].path.mid(1));
        start = end;
    }
    return rows;
}

MenuSearchListView::MenuSearchListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("MenuSearchList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
}

void MenuSearchListView::show(Input input, const ScrollIntent& scroll, Callbacks callbacks)
{
    // Taken before anything changes, since the notification at the end compares the old list with
    // the new one.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_input = std::move(input);
    m_callbacks = std::move(callbacks);
    m_rows = MenuSearchListRows::make(m_input.items, m_input.targetName, m_input.searching);
    m_icon = windowApplicationIcon(m_input.iconName);
    // The hovered row is an index into the rows just replaced and could now point at a different
    // item.
    m_hover.clear();
    // Kept after this call, so a later resize also stays at the top until another show asks for
    // something else.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    relayout();
    followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

// The index must be a valid row; it is not checked. The value gives the full path, such as "File →
// Export → PDF", even where the painted row leaves out the menu named by its header. The rectangle
// is in viewport coordinates and has to match the one paintEvent uses.
kit::PaintedListRow MenuSearchListView::accessibleRow(int index) const
{
    const auto& row = m_rows[std::size_t(index)];
    kit::PaintedListRow accessible;
    accessible.label = row.title;
    accessible.heading = row.header;
    accessible.selected = isSelected(row);
    if (!row.header) {
        const MenuItemRecord& item = m_input.items[std::size_t(row.item)];
        accessible.value = (QStringList(item.path) << item.title).join(QStringLiteral(" → "));
    }
    const double side = m_environment.scaled(8);
    accessible.rect = QRectF(side, m_layout.top(std::size_t(index)) - verticalScrollBar()->value(), viewport()->width() - 2 * side,
                             m_layout.height(std::size_t(index)))
                          .toAlignedRect();
    return accessible;
}

// The header test comes first because a header's item of -1 would index far outside the items.
bool MenuSearchListView::isSelected(const MenuSearchListRows::Row& row) const
{
    return !row.header && m_input.selectedID && m_input.items[std::size_t(row.item)].id == *m_input.selectedID;
}

// An item row is its tallest part plus 6 above and below: at scale 1, with text and key caps lower
// than the 26 icon, 38. A header adds 4 below its text and 4 or 12 above. paintEvent repeats these
// paddings, so change both together.
void MenuSearchListView::relayout()
{
    const auto& env = m_environment;
    const double item = 2 * env.scaled(6)
                        + std::max({env.scaled(26), lineHeight(env.font(kit::DesignTokens::bodyFont)), kit::keyCapHeight(env)});
    const double header = lineHeight(env.font(kit::DesignTokens::subheadlineMediumFont)) + env.scaled(4);
    std::vector<double> heights;
    for (const auto& row : m_rows)
        heights.push_back(row.header ? header + (row.firstHeader ? env.scaled(4) : env.scaled(12)) : item);
    m_layout.layout(*this, heights, env.scaled(4), env.scaled(8));
}

void MenuSearchListView::followSelection()
{
    int selected = -1;
    bool first = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (isSelected(m_rows[i])) {
            selected = int(i);
            first = m_rows[i].item == 0;
        }
    // For the first item, revealing only its row could leave the header above it scrolled out of
    // sight, so the list goes right to the top.
    if (selected < 0 || first || m_toTop) {
        verticalScrollBar()->setValue(0);
        return;
    }
    m_layout.reveal(*this, std::size_t(selected), std::size_t(selected));
}

void MenuSearchListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    followSelection();
}

// Adds the scroll value to turn a viewport position into a layout position. Callers check the
// result against the row range.
int MenuSearchListView::rowAt(QPointF point) const { return m_layout.rowAt(point.y() + verticalScrollBar()->value()); }

void MenuSearchListView::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    if (row < 0 || row >= int(m_rows.size()) || m_rows[std::size_t(row)].header || event->button() != Qt::LeftButton)
        return;
    if (m_callbacks.activate)
        m_callbacks.activate(m_input.items[std::size_t(m_rows[std::size_t(row)].item)]);
}

void MenuSearchListView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    const bool hoverable = row >= 0 && row < int(m_rows.size()) && !m_rows[std::size_t(row)].header;
    if (m_hover.track(row, hoverable, m_callbacks.hoverArmed))
        viewport()->update();
}

void MenuSearchListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

void MenuSearchListView::paintEvent(QPaintEvent*)
{
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const QFont headerFont = env.font(kit::DesignTokens::subheadlineMediumFont);
    const QFontMetricsF bodyMetrics(body), calloutMetrics(callout), headerMetrics(headerFont);
    const double offset = verticalScrollBar()->value();
    const double side = env.scaled(8);
    const double width = viewport()->width() - 2 * side;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QRectF rect(side, m_layout.top(i) - offset, width, m_layout.height(i));
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const auto& row = m_rows[i];
        if (row.header) {
            const double top = row.firstHeader ? env.scaled(4) : env.scaled(12);
            const QRectF text(rect.left() + side, rect.top() + top, rect.width() - 2 * side, lineHeight(headerFont));
            painter.setFont(headerFont);
            painter.setPen(secondary);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, headerMetrics.elidedText(row.title, Qt::ElideRight, text.width()));
            continue;
        }
        const bool selected = isSelected(row);
        // A selected row under the pointer gets the selection fill, not both.
        if (selected || int(i) == m_hover.row())
            launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
        const QRectF inner = rect.adjusted(side, env.scaled(6), -side, -env.scaled(6));
        const double spacing = env.scaled(10);
        // The program's icon on every row; the placeholder square without one.
        const double icon = env.scaled(26);
        const QRectF iconRect(inner.left(), inner.center().y() - icon / 2, icon, icon);
        if (!m_icon.isNull())
            m_icon.paint(&painter, iconRect.toAlignedRect());
        else
            launcher_ui::fillRounded(painter, iconRect, env.scaled(6), env.color(kit::DesignTokens::iconPlaceholderFill()));
        // Key caps from the right edge, 2 points apart, at least 8 points after the text.
        double capsWidth = 0;
        // This pass adds up the widths so the caps can be right-aligned; the next one places them.
        // The gap is added only once a width is there: three caps 20 wide with gaps of 2 give 20,
        // 42, 64.
        for (const QString& cap : row.keyCaps)
            capsWidth += kit::paintKeyCap(painter, {}, cap, env, true) + (capsWidth > 0 ? env.scaled(2) : 0);
        double x = inner.right() - capsWidth;
        const double capTop = inner.center().y() - kit::keyCapHeight(env) / 2;
        for (const QString& cap : row.keyCaps)
            x += kit::paintKeyCap(painter, QPointF(x, capTop), cap, env) + env.scaled(2);
        const double textLeft = inner.left() + icon + spacing;
        const double textRight = inner.right() - capsWidth - (capsWidth > 0 ? env.scaled(8) : 0);
        const double available = std::max(0.0, textRight - textLeft);
        // The title keeps its width before the path gives any up.
        const double titleWidth = std::min(available, bodyMetrics.horizontalAdvance(row.title));
        painter.setFont(body);
        painter.setPen(primary);
        // The extra pixel keeps rounding from eliding a title that fits exactly.
        painter.drawText(QRectF(textLeft, inner.top(), titleWidth + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         bodyMetrics.elidedText(row.title, Qt::ElideRight, titleWidth + 1));
        const double pathLeft = textLeft + titleWidth + spacing;
        // At scale 1 with 200 available, a title of 120 leaves the path 70; a title of 180 leaves
        // 10, too little, and the path is dropped. Eliding in the middle keeps both the outermost
        // and the innermost menu readable.
        if (!row.path.isEmpty() && textRight - pathLeft > env.scaled(16)) {
            painter.setFont(callout);
            painter.setPen(secondary);
            painter.drawText(QRectF(pathLeft, inner.top(), textRight - pathLeft, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             calloutMetrics.elidedText(row.path, Qt::ElideMiddle, textRight - pathLeft));
        }
    }
}

} // namespace kv
