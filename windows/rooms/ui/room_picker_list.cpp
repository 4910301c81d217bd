/*
 * Paints the candidates of a room as a scrolling list and hands a clicked row to a callback.
 * show() takes a whole new input, computes the row heights, scrolls, repaints and then reports the
 * change to accessibility. Painting, clicks and assistive technology share the geometry in
 * m_layout through rowRect() and rowAt(), so it has to be computed again whenever the rows or the
 * size change. The RoomPickerText functions word both what is painted and what is read aloud,
 * which keeps the two in step.
 */
#include "windows/rooms/ui/room_picker_list.h"

#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "windows/ui/window_rows_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Free functions have no tr(), so the translation context is given by hand; it is part of the
// lookup key, and changing it loses the existing translations.
QString pickerListText(const char* text)
{
    return QCoreApplication::translate("RoomPickerList", text);
}

// Rounded up, so that a fractional font height does not make a row lower than its text.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

namespace RoomPickerText {

QString title(const RoomPickerRow& row)
{
    if (row.kind == RoomPickerRow::Kind::app)
        return row.app.name;
    // The trimming only decides whether the title is blank; a title with any visible text is
    // returned with its spaces.
    return row.window.title.trimmed().isEmpty() ? row.window.appName : row.window.title;
}

QString detail(const RoomPickerRow& row)
{
    if (row.kind == RoomPickerRow::Kind::app)
        return pickerListText("App · Opens with the room");
    // Hidden is asked before minimized, so a window that is both reads as hidden.
    if (row.window.isAppHidden)
        return pickerListText("%1 · Hidden").arg(row.window.appName);
    if (row.window.isMinimized)
        return pickerListText("%1 · Minimized").arg(row.window.appName);
    return row.window.appName;
}

QString accessibilityValue(const RoomPickerRow& row, std::optional<int> place)
{
    if (!place)
        return detail(row);
    // Both values go into one arg() call, which fills the placeholders in a single pass. Chained
    // calls would search the inserted text again: an application called "%2" would have its own
    // name replaced by the number.
    return pickerListText("%1, number %2 in the room").arg(detail(row), QString::number(*place));
}

std::optional<int> place(const RoomPickerRow& row, const std::vector<RoomPick>& picked)
{
    const auto found = std::find(picked.begin(), picked.end(), row.pick());
    if (found == picked.end())
        return std::nullopt;
    // The picks are kept in picking order, so the position found plus one is the number shown: the
    // pick at offset 2 is number 3.
    return int(found - picked.begin()) + 1;
}

} // namespace RoomPickerText

RoomPickerList::RoomPickerList(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("RoomPickerList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
}

void RoomPickerList::show(Input input, const ScrollIntent& scroll, Callbacks callbacks)
{
    // Taken before m_input is replaced, since it has to describe the old rows; the notification at
    // the end needs it together with the new ones.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_input = std::move(input);
    m_callbacks = std::move(callbacks);
    // The hovered row is kept as an index, which may mean another row in the new input.
    m_hover.clear();
    // Kept beyond this call because resizeEvent() runs followSelection() again, and a list asked
    // to start at the top must stay there when it gets its size.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    relayout();
    followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

// The index is not checked: it must be below accessibleRowCount(), which is 0 while an empty text
// is shown.
kit::PaintedListRow RoomPickerList::accessibleRow(int index) const
{
    const RoomPickerRow& row = m_input.rows[std::size_t(index)];
    kit::PaintedListRow accessible;
    accessible.label = RoomPickerText::title(row);
    accessible.value = RoomPickerText::accessibilityValue(row, RoomPickerText::place(row, m_input.picked));
    accessible.selected = m_input.selectedID && *m_input.selectedID == row.id();
    accessible.rect = rowRect(std::size_t(index));
    return accessible;
}

void RoomPickerList::relayout()
{
    const auto& env = m_environment;
    // Padding above and below, plus the taller of the badge and one line of text. Where scaled()
    // returns its argument, a 17 pixel line gives 12 + 26 = 38.
    const double row = 2 * env.scaled(6) + std::max(env.scaled(26), lineHeight(env.font(kit::DesignTokens::bodyFont)));
    // An empty text wins over rows: no heights are laid out even if rows were passed along with
    // it.
    std::vector<double> heights(m_input.emptyText ? 0 : m_input.rows.size(), row);
    m_layout.layout(*this, heights, env.scaled(8), env.scaled(8));
}

void RoomPickerList::followSelection()
{
    // Stays -1 when nothing is selected or the identifier is not among the rows; the list then
    // goes to the top.
    int selected = -1;
    for (std::size_t i = 0; i < m_input.rows.size(); ++i)
        if (m_input.selectedID && m_input.rows[i].id() == *m_input.selectedID)
            selected = int(i);
    // The first row selected shows the margin above it too.
    if (selected <= 0 || m_toTop) {
        verticalScrollBar()->setValue(0);
        return;
    }
    m_layout.reveal(*this, std::size_t(selected), std::size_t(selected));
}

// Turns the layout's content coordinates into viewport coordinates: a row at 84 with the list
// scrolled by 50 sits at 34. Rows scrolled out of view get a rectangle outside the viewport.
QRect RoomPickerList::rowRect(std::size_t index) const
{
    const double side = m_environment.scaled(8);
    return QRectF(side, m_layout.top(index) - verticalScrollBar()->value(), viewport()->width() - 2 * side, m_layout.height(index))
        .toRect();
}

void RoomPickerList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The heights go first, as followSelection() scrolls by them. A resize therefore brings the
    // selected row back into view even after the user scrolled away from it.
    relayout();
    followSelection();
}

int RoomPickerList::rowAt(QPointF point) const
{
    if (m_input.emptyText)
        return -1;
    // The reverse of rowRect(): the scroll offset is added back to get from the viewport to the
    // content.
    return m_layout.rowAt(point.y() + verticalScrollBar()->value());
}

void RoomPickerList::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    if (row < 0 || row >= int(m_input.rows.size()) || event->button() != Qt::LeftButton)
        return;
    // The row is a reference into m_input, so the callback may use it only until the next show().
    if (m_callbacks.activate)
        m_callbacks.activate(m_input.rows[std::size_t(row)]);
}

void RoomPickerList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    // A miss is passed on too, as row -1, so that the tracking learns when the pointer is over no
    // row.
    if (m_hover.track(row, row >= 0, m_callbacks.hoverArmed))
        viewport()->update();
}

void RoomPickerList::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

void RoomPickerList::paintEvent(QPaintEvent*)
{
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    static const auto ring = kit::dynamicOverlayColor(0.10, 0.10);
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    QFont badgeFont = callout;
    badgeFont.setWeight(QFont::DemiBold);
    if (m_input.emptyText) {
        kit::paintEmptyListMessage(painter, viewport()->rect(), *m_input.emptyText, m_environment);
        return;
    }
    const double side = env.scaled(8);
    const QFontMetricsF bodyMetrics(body), calloutMetrics(callout);
    for (std::size_t i = 0; i < m_input.rows.size(); ++i) {
        const QRectF rect = rowRect(i);
        // Rows wholly outside the viewport are skipped before any icon is looked up or text
        // measured.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const RoomPickerRow& row = m_input.rows[i];
        const bool selected = m_input.selectedID && *m_input.selectedID == row.id();
        // One fill at most: a row both selected and hovered gets the stronger selection fill.
        if (selected || int(i) == m_hover.row())
            launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
        const QRectF inner = rect.adjusted(side, env.scaled(6), -side, -env.scaled(6));
        const double box = env.scaled(26);
        const QRectF badge(inner.left(), inner.center().y() - box / 2, box, box);
        if (const auto place = RoomPickerText::place(row, m_input.picked)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(env.color(kit::DesignTokens::accentColor()));
            painter.drawEllipse(badge);
            painter.setFont(badgeFont);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, QLocale().toString(*place));
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(env.color(ring), 1));
            // Moved in by half the pen's width, as a stroke is centred on its outline and would
            // otherwise spill out of the badge's box.
            painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        const QRectF iconRect(badge.right() + env.scaled(10), badge.top(), box, box);
        const QString bundleID = row.kind == RoomPickerRow::Kind::app ? row.app.bundleID : row.window.bundleID;
        const QIcon icon = windowApplicationIcon(m_callbacks.iconOf && !bundleID.isEmpty() ? m_callbacks.iconOf(bundleID) : QString());
        if (!icon.isNull())
            icon.paint(&painter, iconRect.toAlignedRect());
        else
            kit::drawSymbol(painter, QStringLiteral("macwindow"), iconRect.adjusted(3, 3, -3, -3), secondary);
        const QString detail = RoomPickerText::detail(row);
        // The detail gets at most half of the row, so a long application name cannot push the
        // title out; beyond that it is elided.
        const double detailWidth = std::min(calloutMetrics.horizontalAdvance(detail), inner.width() / 2);
        const double x = iconRect.right() + env.scaled(10);
        // The title takes what is left. In a 720 wide viewport at scale 1, x is 88 and the inner
        // right edge 704, so a 100 wide detail leaves 704 - 100 - 8 - 88 = 508. A very narrow list
        // gives 0, not a negative width.
        const double titleWidth = std::max(0.0, inner.right() - detailWidth - env.scaled(8) - x);
        painter.setFont(body);
        painter.setPen(primary);
        painter.drawText(QRectF(x, inner.top(), titleWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         bodyMetrics.elidedText(RoomPickerText::title(row), Qt::ElideMiddle, titleWidth));
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRectF(inner.right() - detailWidth, inner.top(), detailWidth, inner.height()),
                         Qt::AlignRight | Qt::AlignVCenter, calloutMetrics.elidedText(detail, Qt::ElideRight, detailWidth));
    }
}

} // namespace kv
