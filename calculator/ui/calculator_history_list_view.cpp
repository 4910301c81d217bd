/*
 * Lays out, paints and handles the calculator history as one list of rows. show() takes a new
 * input, from which rowsFor builds the rows, relayout stacks their heights and followSelection
 * scrolls. Painting, hit testing and the accessibility answers then read the same rows and layout,
 * so these must be renewed together and in that order. Clicks change no selection here: they go
 * out through the callbacks, and a later show() brings the new state.
 */
#include "calculator/ui/calculator_history_list_view.h"

#include "launcher/ui/lead_card.h"
#include "launcher/ui/launcher_list_view.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace kv::calc {

namespace {

QString historyListText(const char* english) { return QCoreApplication::translate("CalculatorHistory", english); }

// Rounded up, and shared by rowHeight and paintEvent so that a header's text gets exactly the room
// measured for it.
double textLineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

// `cards` is not owned and may be null: the live row is then laid out but not painted, and
// accessibleRow reads the result itself.
CalculatorHistoryListView::CalculatorHistoryListView(kit::KitEnvironment& environment, launcher_ui::LeadCardViews* cards,
                                                     QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment), m_cards(cards)
{
    setObjectName(QStringLiteral("CalculatorHistoryList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
    // Another interface size or appearance while the list shows: rows laid out and drawn anew.
    kit::followEnvironment(this, environment, [this] {
        // Row heights come from scaled values and fonts, so they are measured again before the
        // selection is brought back into view.
        relayout();
        followSelection();
        viewport()->update();
    });
    // Redraws every 50 ms, about 20 times a second, while the live card moves. show() starts the
    // timer.
    m_motion.setInterval(50);
    connect(&m_motion, &QTimer::timeout, this, [this] {
        // The timer stops itself here, and the update below still runs once more, so the card is
        // drawn in its resting state.
        if (!liveCardAnimates())
            m_motion.stop();
        viewport()->update();
    });
}

bool CalculatorHistoryListView::liveCardAnimates() const
{
    return m_cards && m_input.live && m_cards->calculatorIsAnimating(*m_input.live);
}

QStringList CalculatorHistoryListView::accessibleRowActions(int index) const
{
    // The live answer's refresh control, which only its card paints.
    if (index < 0 || index >= int(m_rows.size()) || m_rows[static_cast<std::size_t>(index)].kind != Row::Kind::live
        || !m_input.live || !m_cards)
        return {};
    // No action name means that the card offers nothing to do now, so the row reports no actions.
    if (const auto action = m_cards->calculatorActionName(*m_input.live))
        return {*action};
    return {};
}

void CalculatorHistoryListView::performAccessibleRowAction(int index, const QString& action)
{
    if (index < 0 || index >= int(m_rows.size()) || m_rows[static_cast<std::size_t>(index)].kind != Row::Kind::live
        || !m_input.live || !m_cards)
        return;
    // Asks for the name again, since the action may have gone or changed after it was listed; a
    // name that no longer matches does nothing.
    if (m_cards->calculatorActionName(*m_input.live) == action)
        m_cards->doCalculatorAction(*m_input.live);
}

// Gives a default row for an index outside the list and while the empty text shows, when
// accessibleRowCount reports 0.
kit::PaintedListRow CalculatorHistoryListView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    if (m_input.emptyText || index < 0 || index >= int(m_rows.size()))
        return out;
    const auto i = static_cast<std::size_t>(index);
    const double side = m_environment.scaled(8);
    // Turns the layout's position into a viewport position: a row at 300 in a list scrolled by 120
    // sits at 180. Rounding goes outwards, so the whole row is covered.
    out.rect = QRectF(side, m_layout.top(i) - verticalScrollBar()->value(), viewport()->width() - 2 * side, m_layout.height(i))
                   .toAlignedRect();
    const Row& row = m_rows[i];
    switch (row.kind) {
    case Row::Kind::header:
        out.label = row.title;
        out.heading = true;
        break;
    case Row::Kind::live:
        if (m_input.live) {
            // As the card shows them (in the user's number style) where the card's views say.
            if (const auto text = m_cards ? m_cards->calculatorAccessibleText(*m_input.live) : std::nullopt) {
                out.label = text->first;
                out.value = text->second;
            } else {
                // Without text from the card, the result's own expression is read, with its answer
                // or else its error message.
                out.label = QString::fromStdString(m_input.live->expression);
                if (const auto* value = m_input.live->value())
                    out.value = QString::fromStdString(value->display);
                else if (const auto* error = m_input.live->error())
                    out.value = QString::fromStdString(error->message);
            }
        }
        out.selected = m_input.liveSelected;
        break;
    case Row::Kind::entry: {
        const Entry& entry = m_input.entries[static_cast<std::size_t>(row.entry)];
        out.label = entry.expression;
        out.value = entry.answer;
        out.selected = m_input.selectedID && *m_input.selectedID == entry.id;
        break;
    }
    }
    return out;
}

// A live result and entries of sections A, A, B give seven rows: header, live, header A, two
// entries, header B, entry. `entry` is an index into input.entries, and -1 on the other rows.
std::vector<CalculatorHistoryListView::Row> CalculatorHistoryListView::rowsFor(const Input& input)
{
    std::vector<Row> rows;
    if (input.live) {
        rows.push_back({Row::Kind::header, historyListText("Calculator"), -1, true});
        rows.push_back({Row::Kind::live, {}, -1, false});
    }
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        const QString& section = input.entries[i].section;
        // Compares with the previous entry alone, so entries must arrive grouped by section; one
        // that came back later would get a second header. The header counts as first only when no
        // live card stands above it.
        if (i == 0 || section != input.entries[i - 1].section)
            rows.push_back({Row::Kind::header, section, -1, rows.empty()});
        rows.push_back({Row::Kind::entry, {}, static_cast<int>(i), false});
    }
    return rows;
}

void CalculatorHistoryListView::show(Input input, const ScrollIntent& scroll, Callbacks callbacks)
{
    // Taken before the input is replaced, so that the notification at the end has the old state to
    // go by.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    m_input = std::move(input);
    m_callbacks = std::move(callbacks);
    m_rows = rowsFor(m_input);
    m_hovered = -1; // the rows may have moved under the pointer
    // Kept until the next show(), so followSelection also goes to the top after a resize or a
    // change of environment.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    relayout();
    followSelection();
    viewport()->update();
    // Starting a running QTimer restarts its interval, so frequent updates could hold back the
    // next frame; hence the check.
    if (liveCardAnimates() && !m_motion.isActive())
        m_motion.start();
    kit::notifyPaintedListChanged(this, told);
}

// The heights must match what paintEvent draws with the same numbers. An unscaled entry is 2 * 6 +
// 26 = 38, the 26 being its tile.
double CalculatorHistoryListView::rowHeight(const Row& row) const
{
    const auto& env = m_environment;
    switch (row.kind) {
    case Row::Kind::header:
        return (row.isFirst ? env.scaled(4) : env.scaled(12)) + textLineHeight(env.font(kit::DesignTokens::subheadlineMediumFont))
               + env.scaled(4);
    case Row::Kind::live: return launcher_ui::LauncherRowMetrics{env.metrics().scale}.cardHeight(launcher_ui::LeadCardKind::calc);
    case Row::Kind::entry: return 2 * env.scaled(6) + env.scaled(26);
    }
    return 0;
}

// One height per row in row order, so an index in m_layout is also an index in m_rows.
void CalculatorHistoryListView::relayout()
{
    std::vector<double> heights;
    for (const Row& row : m_rows)
        heights.push_back(rowHeight(row));
    m_layout.layout(*this, heights, m_environment.scaled(4), m_environment.scaled(8));
}

// Needs a fresh layout, as it scrolls by the row positions.
void CalculatorHistoryListView::followSelection()
{
    int selected = -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if ((row.kind == Row::Kind::live && m_input.liveSelected)
            || (row.kind == Row::Kind::entry && m_input.selectedID
                && m_input.entries[static_cast<std::size_t>(row.entry)].id == *m_input.selectedID))
            selected = static_cast<int>(i);
    }
    QScrollBar* bar = verticalScrollBar();
    // The live card, or without one the first calculation, rests with the list's very top in
    // view, its header and top inset included.
    const bool atOrigin = m_input.live ? m_input.liveSelected
                                       : m_input.selectedID && !m_input.entries.empty()
                                             && m_input.entries.front().id == *m_input.selectedID;
    if (m_toTop || atOrigin) {
        bar->setValue(0);
        return;
    }
    // With nothing selected the scroll position stays where it is.
    if (selected < 0)
        return;
    // The header above the selected row shows with it when it is the first of its section.
    const auto index = static_cast<std::size_t>(selected);
    // For the rows header, live, header, entry, entry: selecting row 3 reveals rows 2 to 3,
    // selecting row 4 reveals that row alone.
    m_layout.reveal(*this, index > 0 && m_rows[index - 1].kind == Row::Kind::header ? index - 1 : index, index);
}

void CalculatorHistoryListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A lower viewport can cut off the selected row, so it is brought back into view once the rows
    // are laid out again.
    relayout();
    followSelection();
}

// Takes a position in the scrolled content, so callers add the scroll bar's value to the pointer's
// y. They treat a negative result as no row.
int CalculatorHistoryListView::rowAt(double y) const
{
    return m_layout.rowAt(y);
}

void CalculatorHistoryListView::mousePressEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    if (index < 0)
        return;
    const Row& row = m_rows[static_cast<std::size_t>(index)];
    const bool right = event->button() == Qt::RightButton;
    if (row.kind == Row::Kind::live) {
        // The live card acts on a single press, and any button but the right one activates it. The
        // callback is copied, so it survives a show() that replaces m_callbacks during the call.
        auto call = right ? m_callbacks.liveActions : m_callbacks.activateLive;
        if (call)
            call();
    } else if (row.kind == Row::Kind::entry) {
        // Selection comes before the actions, so that these meet the row just clicked. The
        // callback may lead to show(), which replaces m_rows, so `row` must not be read after it.
        if (m_callbacks.select)
            m_callbacks.select(row.entry);
        if (right && m_callbacks.actions)
            m_callbacks.actions();
    }
}

void CalculatorHistoryListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    // The live card is left out because the first press of the pair has already activated it.
    if (index < 0 || m_rows[static_cast<std::size_t>(index)].kind != Row::Kind::entry || event->button() != Qt::LeftButton)
        return;
    // Selects again although the first press did so, making sure that activation meets the row now
    // under the pointer.
    if (m_callbacks.select)
        m_callbacks.select(m_rows[static_cast<std::size_t>(index)].entry);
    if (m_callbacks.activate)
        m_callbacks.activate();
}

void CalculatorHistoryListView::mouseMoveEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    // Without a hoverArmed callback, hovering counts as armed.
    const bool armed = !m_callbacks.hoverArmed || m_callbacks.hoverArmed();
    const int hovered = armed && index >= 0 && m_rows[static_cast<std::size_t>(index)].kind != Row::Kind::header ? index : -1;
    // The pointer sends many moves within one row; repainting waits until the highlighted row
    // changes.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->update();
    }
}

void CalculatorHistoryListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hovered >= 0) {
        m_hovered = -1;
        viewport()->update();
    }
}

void CalculatorHistoryListView::paintEvent(QPaintEvent*)
{
    // Made once for the process, but turned into a colour through the environment at each paint,
    // so they follow its current appearance.
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    // The empty text takes the place of all rows, in step with accessibleRowCount.
    if (m_input.emptyText) {
        const QFont body = env.font(kit::DesignTokens::bodyFont);
        const QRectF area = viewport()->rect();
        const double symbol = 30;
        // Centres symbol, gap and text as one block. With a line height of 18 and the centre at
        // 200 the block is 56 high: the symbol starts at 172 and the text runs from 210 to 228.
        const double top = area.center().y() - (symbol + 8 + textLineHeight(body)) / 2;
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol),
                        env.color(kit::DesignTokens::textTertiary()));
        painter.setFont(body);
        painter.setPen(secondary);
        painter.drawText(QRectF(area.left(), top + symbol + 8, area.width(), textLineHeight(body)), Qt::AlignCenter,
                         *m_input.emptyText);
        return;
    }
    const double offset = verticalScrollBar()->value();
    const double side = env.scaled(8);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QRectF rect(side, m_layout.top(i) - offset, viewport()->width() - 2 * side, m_layout.height(i));
        // Rows wholly outside the viewport are skipped, so a long history costs little to paint.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const Row& row = m_rows[i];
        if (row.kind == Row::Kind::header) {
            const QFont font = env.font(kit::DesignTokens::subheadlineMediumFont);
            painter.setFont(font);
            painter.setPen(secondary);
            // The space above the text must be the one rowHeight reserved, smaller for the list's
            // first header.
            const QRectF text(rect.left() + side, rect.top() + (row.isFirst ? env.scaled(4) : env.scaled(12)),
                              rect.width() - 2 * side, textLineHeight(font));
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, row.title);
        } else if (row.kind == Row::Kind::live) {
            // The row is taller than the card drawn in it: the lowest 4 scaled units stay clear as
            // a gap.
            if (m_cards && m_input.live)
                m_cards->paintCalculator(painter, rect.adjusted(0, 0, 0, -env.scaled(4)), *m_input.live, m_input.liveSelected,
                                         static_cast<int>(i) == m_hovered);
        } else {
            const Entry& entry = m_input.entries[static_cast<std::size_t>(row.entry)];
            const bool selected = m_input.selectedID && *m_input.selectedID == entry.id;
            // A row that is both selected and hovered gets the selection's fill.
            if (selected || static_cast<int>(i) == m_hovered)
                launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
            const QRectF inner = rect.adjusted(side, env.scaled(6), -side, -env.scaled(6));
            const double icon = env.scaled(26);
            // The launcher's own tile, continuous corners and all.
            launcher_ui::paintEntryTile(painter, QRectF(inner.left(), inner.center().y() - icon / 2, icon, icon),
                                        QStringLiteral("plus.forwardslash.minus"), IconTint::green, env.isDark());
            const QFont body = env.font(kit::DesignTokens::bodyFont);
            QFont bold = body;
            bold.setWeight(QFont::DemiBold);
            // Measured in the bold font it is drawn with, as the body font could give too little
            // room. A long answer gets at most half the row and is elided.
            const double answerWidth = std::min(inner.width() / 2, QFontMetricsF(bold).horizontalAdvance(entry.answer));
            // With `inner` running from 0 to 400 and an answer 60 wide, the expression starts at
            // 36 and gets 400 - 60 - 32 - 36 = 272. In a very narrow list its width stops at 0
            // instead of going negative.
            const double left = inner.left() + icon + env.scaled(10);
            // The expression, a gap of 10, a space of at least 12 and another gap of 10 before the answer.
            const double expressionWidth =
                std::max(0.0, inner.right() - answerWidth - env.scaled(10) - env.scaled(12) - env.scaled(10) - left);
            painter.setFont(body);
            painter.setPen(secondary);
            painter.drawText(QRectF(left, inner.top(), expressionWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(body).elidedText(entry.expression, Qt::ElideRight, expressionWidth));
            painter.setFont(bold);
            painter.setPen(env.color(kit::DesignTokens::textPrimary()));
            painter.drawText(QRectF(inner.right() - answerWidth, inner.top(), answerWidth, inner.height()),
                             Qt::AlignRight | Qt::AlignVCenter,
                             QFontMetricsF(bold).elidedText(entry.answer, Qt::ElideRight, answerWidth));
        }
    }
}

} // namespace kv::calc
