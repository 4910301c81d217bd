/*
 * Paints the launcher's rows by hand in a scroll area and turns mouse input into callbacks. show()
 * takes a model, rebuilds rows and layout when the model object is new, and otherwise repaints
 * just the rows a selection change touches. Layout fills m_tops, from which painting, hit testing,
 * scrolling and accessibility read positions in content coordinates, subtracting scrollOffset()
 * for the viewport. m_following is told the scroll intent and the selected row's frame and answers
 * with scroll requests. Hover and selection are row indices, so they must be renewed whenever the
 * rows are.
 */
#include "launcher/ui/launcher_list_view.h"

#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/ui/kit_widget.h"

#include "hotkeys/ui/slot_chord_reveal.h"

#include "launcher/ui/lead_card.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/text_line.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPaintEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kv::launcher_ui {

namespace {

using kit::DesignTokens::textPrimary;
using kit::DesignTokens::textSecondary;
using kit::DesignTokens::textTertiary;

// The colour tokens here are built on first use and then shared; env.color() turns them into a
// colour at the time of painting.
const kit::DynamicColor& selectionFillToken()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.09);
    return color;
}
const kit::DynamicColor& hoverFillToken()
{
    static const auto color = kit::dynamicOverlayColor(0.05, 0.045);
    return color;
}
const kit::DynamicColor& badgeFillToken()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.08);
    return color;
}
const kit::DynamicColor& placeholderToken()
{
    static const auto color = kit::dynamicOverlayColor(0.06, 0.06);
    return color;
}

QString listViewText(const char* english) { return QCoreApplication::translate("LauncherList", english); }

// Rounded up to a whole number, and used by both the row heights and the painting, so that text
// boxes fit the space the layout gave them.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

// The tint order of `IconTint` matches the kit's.
void paintEntryTile(QPainter& painter, const QRectF& square, const QString& symbol, IconTint tint, bool dark)
{
    // The tile is centred and smaller than the square it is given: a 32-wide square gets a
    // 25.75-wide tile, and the glyph in it is 0.62 of that, about 16.
    const double side = square.width() * 0.8046875;
    const QRectF tile(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    // The cast goes by position in the enum, so reordering either IconTint without the other would
    // swap colours silently.
    const auto fill = kit::DesignTokens::iconTileTinted(static_cast<kit::IconTint>(tint), dark);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(tile, side * 0.26));
    painter.fillPath(path, fill.fill.in(tile));
    const double glyph = side * 0.62;
    kit::drawSymbol(painter, symbol, QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph),
                    QColor(255, 255, 255));
}

// Padding above and below the 26-unit icon. Where the scale leaves values as they are, this is 2 *
// 6 + 26 = 38.
double LauncherRowMetrics::rowHeight() const
{
    const kit::InterfaceMetrics m{scale};
    return 2 * m.scaled(6) + m.scaled(26);
}

// The space above the text, 4 or 12, is worked out again in paintHeader and gearRect; the three
// have to change together or the title and gear move off their place.
double LauncherRowMetrics::headerHeight(bool isFirst) const
{
    const kit::InterfaceMetrics m{scale};
    return (isFirst ? m.scaled(4) : m.scaled(12)) + lineHeight(m.font(kit::DesignTokens::subheadlineMediumFont)) + m.scaled(4);
}

double LauncherRowMetrics::cardHeight(LeadCardKind kind) const
{
    const kit::InterfaceMetrics m{scale};
    const double title = lineHeight(m.font(kit::DesignTokens::titleFont));
    const double badge = lineHeight(m.font(kit::DesignTokens::captionFont)) + 2 * m.scaled(2);
    if (kind == LeadCardKind::meeting) {
        // The title over the subtitle, 4 apart, or the 22-point symbol if that is taller.
        const double texts = title + m.scaled(4) + lineHeight(m.font(kit::DesignTokens::calloutFont));
        return 2 * m.scaled(20) + std::max(texts, m.scaled(22));
    }
    // The last 4 is the gap under the card, which paintCard and calculatorCard take off the row's
    // rectangle again.
    return 2 * m.scaled(28) + title + m.scaled(8) + badge + m.scaled(4);
}

double LauncherRowMetrics::paddingTop() const { return kit::InterfaceMetrics{scale}.scaled(4); }
double LauncherRowMetrics::paddingBottom() const { return kit::InterfaceMetrics{scale}.scaled(8); }
double LauncherRowMetrics::paddingSide() const { return kit::InterfaceMetrics{scale}.scaled(8); }

LauncherListView::LauncherListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("LauncherList"));
    setFrameShape(QFrame::NoFrame);
    // Qt's own bars are never shown, but verticalScrollBar() still holds the range and the offset
    // that the rest of the class reads and sets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events would arrive only while a button is down, and hover could not
    // follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // The list takes no keyboard focus; its selection comes in through show().
    setFocusPolicy(Qt::NoFocus);
    m_press.activation = RowPressTracker::Activation::release;
    // Text and row heights depend on the environment, so the tops are computed again before the
    // repaint. Passing this as context ends the connection with the view.
    connect(&environment, &kit::KitEnvironment::changed, this, [this] {
        relayout();
        viewport()->update();
    });
    m_slotChord = new SlotChordTransition(this);
    connect(m_slotChord, &SlotChordTransition::changed, this, [this] {
        // Only rows with a slot show the chord; the others keep their pixels.
        for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
            if (m_rows[static_cast<std::size_t>(i)].slot)
                repaintRow(i);
    });
    kit::preparePaintedListAccessibility(this);
}

// Hands the current state of the modifier to the chord transition. With no commandHeld callback
// the modifier counts as not held, so the chords stay hidden.
void LauncherListView::followCommandHeld()
{
    const bool held = m_decorations.commandHeld && m_decorations.commandHeld();
    // Read as each reveal starts: the desktop's wish may have changed since the last one.
    if (held && !m_slotChord->held())
        m_slotChord->setReduceMotion(m_decorations.reduceMotion && m_decorations.reduceMotion());
    m_slotChord->setHeld(held);
}

LauncherListView::~LauncherListView() = default;

void LauncherListView::installScrollDecorations(Scheduler& scheduler)
{
    // Runs once: a second call finds the scrollbar and leaves, so the connection below is not made
    // twice.
    if (m_scrollbar)
        return;
    // The list fades its own edges as it paints: the kit's mask is a graphics effect, which draws
    // and masks the whole viewport again for every change, where a selection repaints two rows.
    m_fadesEdges = true;
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // Rows that stayed where they were still look different once the edges fade otherwise.
        if (edgeStops() != m_paintedStops)
            viewport()->update();
    });
    // The list may have been painted with hard edges already, and switching the fade on changes no
    // range that would trigger a repaint.
    viewport()->update();
    m_scrollbar = new kit::ThinScrollbar(this, m_environment, scheduler);
}

QGradientStops LauncherListView::edgeStops() const
{
    // No stops means no fading, which is the state until installScrollDecorations has run.
    if (!m_fadesEdges)
        return {};
    const QScrollBar* bar = verticalScrollBar();
    const double container = viewport()->height();
    // The content height is taken back from the scroll range, so it matches the offset it is
    // compared with: a range of 0 to 101 in a viewport 400 high gives 501.
    const double content = bar->maximum() - bar->minimum() + container;
    const kit::HiddenContent hidden = kit::hiddenContent(bar->value() - bar->minimum(), 0, 0, content, container);
    return kit::edgeDissolveStops(hidden.above, hidden.below, hidden.canScroll, container, m_environment.metrics().scale);
}

// The one way in for new rows and selection. model must not be null, as its list input is read on
// each call. The selection arrives as an id rather than an index, so it holds across models whose
// rows differ.
void LauncherListView::show(std::shared_ptr<const LauncherScreenModel> model, std::optional<QString> selectedRowID,
                            bool cardSelected, const ScrollIntent& scroll)
{
    // Compared by pointer, not by content: the same model object again means unchanged rows, and
    // the costly part is skipped.
    const bool newRows = model != m_model;
    // Taken before anything changes, so that the call at the end can tell what is different.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    if (newRows) {
        // The model is stored before the rows are built because the rows point into its list
        // input; holding it keeps those pointers valid until the next model replaces both.
        m_model = std::move(model);
        m_rows = launcherListRows(m_model->listInput());
        m_empty = launcher_ui::showsEmptyResults(m_model->listInput());
        // The old hover index refers to rows that no longer exist. The next mouse move sets it
        // again.
        m_hoveredRow = -1;
        // Layout comes before the tiles, since prepareFirstTiles reads m_tops to find the rows
        // near the top.
        relayout();
        prepareFirstTiles();
    }
    int selected = -1;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const auto& r = m_rows[static_cast<std::size_t>(i)];
        // The card is selected by its own flag and other rows by id. The first match wins, and -1
        // remains when nothing matches, for instance when the id belongs to a row that has gone.
        if (r.kind == LauncherListRow::Case::card ? cardSelected : (selectedRowID && r.id == *selectedRowID)) {
            selected = i;
            break;
        }
    }
    followCommandHeld();
    const int previous = m_selectedRow;
    m_selectedRow = selected;
    // Told before the intent below, so that the intent is judged against the new selection and not
    // the previous one.
    m_following.setSelection(selected >= 0, selectionAtOrigin(m_model->listInput(), selectedRowID, cardSelected));
    if (newRows) {
        viewport()->update();
    } else if (previous != selected) {
        // The old row loses its fill and the new one gains it; either index may be -1, which
        // repaintRow ignores.
        repaintRow(previous);
        repaintRow(selected);
    }
    // The selected row's frame first, so that a new intent settles against the row it names.
    reportSelectionFrame();
    applyRequests(m_following.intentChanged(scroll));
    // Reported again because the requests just applied may have scrolled the row to another place.
    reportSelectionFrame();
    kit::notifyPaintedListChanged(this, told);
}

// Describes one row for assistive technology, with its rectangle in viewport coordinates. An index
// out of range gives an empty description rather than failing.
kit::PaintedListRow LauncherListView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return out;
    const auto i = static_cast<std::size_t>(index);
    const LauncherListRow& row = m_rows[i];
    out.rect = QRectF(0, m_tops[i] - scrollOffset(), viewport()->width(), m_tops[i + 1] - m_tops[i]).toAlignedRect();
    out.selected = index == m_selectedRow;
    switch (row.kind) {
    case LauncherListRow::Case::header:
    case LauncherListRow::Case::fallbackHeader:
        out.label = row.title;
        out.heading = true;
        // A header can never be reported as selected, whatever m_selectedRow says.
        out.selected = false;
        break;
    case LauncherListRow::Case::card:
        // The card row carries no data of its own; its content is the payload of the model's first
        // row, which has to be a card.
        if (m_model && !m_model->rows().empty() && m_model->rows().front().isCard()) {
            if (const auto* meeting = std::get_if<MeetingCard>(&m_model->rows().front().payload))
                out.label = meetingCardAccessibleLabel(*meeting);
            // The calculator's question with its answer, not only the section's name.
            if (const auto* calc = std::get_if<calc::CalcResult>(&m_model->rows().front().payload); calc && m_cards) {
                if (const auto text = m_cards->calculatorAccessibleText(*calc)) {
                    out.label = text->first;
                    out.value = text->second;
                }
            }
            if (const auto* color = std::get_if<calc::ColorValue>(&m_model->rows().front().payload); color && m_cards)
                if (const auto text = m_cards->colorAccessibleText(*color)) {
                    out.label = text->first;
                    out.value = text->second;
                }
        }
        // Falls back to the card's section name when the payload gave no text, for example when no
        // card painter is set.
        if (out.label.isEmpty() && m_model && m_model->listInput().card)
            out.label = leadCardTitle(*m_model->listInput().card);
        break;
    default:
        if (row.entry) {
            out.label = row.entry->name;
            // A meeting's time and countdown are drawn at the row's end: read after its name.
            if (row.entry->kind == AppEntry::Kind::meeting && m_decorations.meetingTiming)
                if (const auto timing = m_decorations.meetingTiming(*row.entry))
                    out.value = timing->badge.isEmpty() ? timing->range : timing->range + QStringLiteral(", ") + timing->badge;
        } else if (row.favoriteFile)
            out.label = row.favoriteFile->name;
        else if (row.file)
            out.label = row.file->name;
        break;
    }
    return out;
}

QStringList LauncherListView::accessibleRowActions(int index) const
{
    // The calculator card's refresh control, which only the card paints.
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(index)].kind != LauncherListRow::Case::card
        || !m_cards || !m_model || m_model->rows().empty())
        return {};
    if (const auto* calc = std::get_if<calc::CalcResult>(&m_model->rows().front().payload))
        if (const auto action = m_cards->calculatorActionName(*calc))
            return {*action};
    return {};
}

// Takes the index and name that accessibleRowActions gave out earlier, so both are checked again.
// A name that no longer equals the card's present action does nothing, and neither does a card
// without an action.
void LauncherListView::performAccessibleRowAction(int index, const QString& action)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(index)].kind != LauncherListRow::Case::card
        || !m_cards || !m_model || m_model->rows().empty())
        return;
    if (const auto* calc = std::get_if<calc::CalcResult>(&m_model->rows().front().payload))
        if (m_cards->calculatorActionName(*calc) == action)
            m_cards->doCalculatorAction(*calc);
}

// Sums the row heights into m_tops, which has one entry more than there are rows: the last is the
// bottom of the last row, so row i spans m_tops[i] to m_tops[i + 1]. With a 24-high first header
// and two 38-high rows under a padding of 4, the tops are 4, 28, 66 and 104, and with a bottom
// padding of 8 the content is 112 high.
void LauncherListView::relayout()
{
    const LauncherRowMetrics metrics{m_environment.metrics().scale};
    // Kept so that paintEvent can notice a scale that changed after this layout.
    m_layoutScale = metrics.scale;
    m_tops.resize(m_rows.size() + 1);
    double y = metrics.paddingTop();
    const double rowHeight = metrics.rowHeight();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        const auto& r = m_rows[i];
        switch (r.kind) {
        case LauncherListRow::Case::header:
        case LauncherListRow::Case::fallbackHeader: y += metrics.headerHeight(r.isFirst); break;
        case LauncherListRow::Case::card:
            // A card row without a lead card in the model still needs some height and gets the
            // calculator's.
            y += metrics.cardHeight(m_model && m_model->leadCard() ? *m_model->leadCard() : LeadCardKind::calc);
            break;
        default: y += rowHeight; break;
        }
    }
    m_tops[m_rows.size()] = y;
    m_contentHeight = y + metrics.paddingBottom();
    ++m_layouts;
    updateScrollRange();
}

// Asks for the tiles of the first rows ahead of painting, each symbol once. It is skipped unless
// paintTile is set too, because without it paintEntry draws tiles itself and would not use the
// prepared ones.
void LauncherListView::prepareFirstTiles()
{
    if (!m_decorations.prepareTiles || !m_decorations.paintTile || m_empty)
        return;
    // The rows within a screenful from the top: before the first show the viewport can still
    // be short of its size, so at least as far as the tallest palette reaches.
    const double reach = std::max(double(viewport()->height()), m_environment.scaled(600));
    QStringList symbols;
    for (std::size_t i = 0; i < m_rows.size() && m_tops[i] < reach; ++i) {
        if (!m_rows[i].entry)
            continue;
        const EntryIcon shown = m_rows[i].entry->shownIcon();
        if (shown.kind == EntryIcon::Case::tile && !symbols.contains(shown.name))
            symbols << shown.name;
    }
    // 26 is the icon size paintEntry uses; another size here would prepare tiles that do not fit
    // what is painted.
    if (!symbols.isEmpty())
        m_decorations.prepareTiles(symbols, m_environment.scaled(26), viewport()->devicePixelRatioF());
}

void LauncherListView::updateScrollRange()
{
    // Rounded up so that the last fraction of the content can be reached: 500.2 of content in a
    // viewport of 400 gives a range of 101. Content shorter than the viewport gives 0, so the list
    // does not scroll.
    const int range = std::max(0, static_cast<int>(std::ceil(m_contentHeight - viewport()->height())));
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(static_cast<int>(LauncherRowMetrics{m_layoutScale}.rowHeight()));
}

double LauncherListView::scrollOffset() const { return verticalScrollBar()->value(); }

// Finds a row by id for callbacks that come later, when indices may have changed. The rectangle is
// in content coordinates, so callers subtract the scroll offset; nullopt means the row is gone.
std::optional<QRectF> LauncherListView::rowRect(const QString& id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return QRectF(0, m_tops[i], viewport()->width(), m_tops[i + 1] - m_tops[i]);
    return std::nullopt;
}

// Gives the row at a content position, or -1 in the padding above the first row and from the
// bottom of the last row on.
int LauncherListView::rowAt(double contentY) const
{
    if (m_rows.empty() || contentY < m_tops.front() || contentY >= m_tops.back())
        return -1;
    // Finds the first top beyond contentY and steps back one, leaving out the final bottom edge.
    // With tops 4, 28, 66 and 104, 28 belongs to row 1 and 103 to row 2, so a shared edge counts
    // for the lower row.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, contentY);
    return static_cast<int>(it - m_tops.begin()) - 1;
}

// Carries out scroll requests by setting the scroll bar, which limits each value to its range, so
// a target past the end stops at the end.
void LauncherListView::applyRequests(const std::vector<ScrollRequest>& requests)
{
    // With no selected row the requests that name a row have nothing to refer to; only a return to
    // the top can still be met.
    if (requests.empty() || m_selectedRow < 0) {
        for (const auto& request : requests)
            if (request.kind == ScrollRequest::Kind::origin)
                verticalScrollBar()->setValue(0);
        return;
    }
    const auto i = static_cast<std::size_t>(m_selectedRow);
    // The row's edges are in content coordinates, as are the scroll values. For a row from 300 to
    // 338 in a viewport 300 high, rowBottom scrolls to 38 and rowCenter to 169.
    const double top = m_tops[i], bottom = m_tops[i + 1], height = viewport()->height(), offset = scrollOffset();
    for (const auto& request : requests) {
        switch (request.kind) {
        case ScrollRequest::Kind::origin: verticalScrollBar()->setValue(0); break;
        // Rounding is outward, down for the top and up for the bottom, so that a fractional edge
        // is not left a pixel out of view.
        case ScrollRequest::Kind::rowTop: verticalScrollBar()->setValue(static_cast<int>(std::floor(top))); break;
        case ScrollRequest::Kind::rowBottom: verticalScrollBar()->setValue(static_cast<int>(std::ceil(bottom - height))); break;
        case ScrollRequest::Kind::rowCenter:
            verticalScrollBar()->setValue(static_cast<int>(std::round((top + bottom - height) / 2)));
            break;
        // Moves just as far as needed: a row already in full view leaves the offset alone.
        case ScrollRequest::Kind::rowNearest:
            if (top < offset)
                verticalScrollBar()->setValue(static_cast<int>(std::floor(top)));
            else if (bottom > offset + height)
                verticalScrollBar()->setValue(static_cast<int>(std::ceil(bottom - height)));
            break;
        }
    }
}

// Tells m_following where the selected row now stands in the viewport, or that there is none, and
// applies what it asks for in return.
void LauncherListView::reportSelectionFrame()
{
    std::optional<SelectionFollowing::RowFrame> frame;
    if (m_selectedRow >= 0) {
        const auto i = static_cast<std::size_t>(m_selectedRow);
        frame = SelectionFollowing::RowFrame{m_tops[i] - scrollOffset(), m_tops[i + 1] - scrollOffset()};
    }
    applyRequests(m_following.selectionFrameChanged(frame));
}

void LauncherListView::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the range is then set from the new height, because
    // the requests that follow are limited by that range.
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    applyRequests(m_following.geometryChanged({0, static_cast<double>(viewport()->height())}));
    reportSelectionFrame();
}

// Called by Qt when the scroll bar's value changes, including from applyRequests. The distances
// are ignored, since the paint code reads the offset itself and the whole viewport is drawn again.
void LauncherListView::scrollContentsBy(int, int)
{
    viewport()->update();
    // The new frame of the selected row settles a movement still owed.
    if (m_selectedRow >= 0) {
        const auto i = static_cast<std::size_t>(m_selectedRow);
        // The requests this returns are left unused, so a scroll does not set off another scroll
        // from within itself.
        m_following.selectionFrameChanged(SelectionFollowing::RowFrame{m_tops[i] - scrollOffset(), m_tops[i + 1] - scrollOffset()});
    }
}

// Schedules a repaint of one row. Callers pass old hover and selection indices without checking
// them, so -1 and other values out of range must stay harmless.
void LauncherListView::repaintRow(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const auto i = static_cast<std::size_t>(index);
    const double offset = scrollOffset();
    // toAlignedRect rounds outward, so rows with fractional edges are covered whole.
    viewport()->update(QRectF(0, m_tops[i] - offset, viewport()->width(), m_tops[i + 1] - m_tops[i]).toAlignedRect());
}

// Mouse

bool LauncherListView::canDrag(int index) const
{
    // Needs a valid index; mousePressEvent has already turned away presses outside the rows. A
    // favourite can be dragged if it is a file, or if its entry's kind allows it.
    const auto& r = m_rows[static_cast<std::size_t>(index)];
    switch (r.kind) {
    case LauncherListRow::Case::file: return true;
    case LauncherListRow::Case::favorite: return r.favoriteFile || (r.entry && kindDescriptor(r.entry->kind).canDragOut);
    case LauncherListRow::Case::app: return r.entry && kindDescriptor(r.entry->kind).canDragOut;
    default: return false;
    }
}

// Runs the callback for the row's kind. Favourites, files and fallbacks are passed as r.index, the
// position in their own section, which differs from the row index because of headers and earlier
// sections.
void LauncherListView::activateRow(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const auto& r = m_rows[static_cast<std::size_t>(index)];
    // A callback that is not set is skipped. The arguments are taken by value, so a callback
    // receiving an entry works on a copy that outlives the rows if it leads to a new model.
    auto call = [](const auto& f, auto... args) {
        if (f)
            f(args...);
    };
    switch (r.kind) {
    case LauncherListRow::Case::card: call(m_callbacks.activateCard); break;
    case LauncherListRow::Case::app: call(m_callbacks.activate, *r.entry); break;
    case LauncherListRow::Case::favorite: call(m_callbacks.activateFavorite, r.index); break;
    case LauncherListRow::Case::file: call(m_callbacks.activateFile, r.index); break;
    case LauncherListRow::Case::fallback: call(m_callbacks.activateFallback, r.index); break;
    default: break;
    }
}

// The counterpart of activateRow for a right click, with the same dispatch and the same meaning of
// r.index.
void LauncherListView::actionsForRow(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const auto& r = m_rows[static_cast<std::size_t>(index)];
    auto call = [](const auto& f, auto... args) {
        if (f)
            f(args...);
    };
    switch (r.kind) {
    case LauncherListRow::Case::card: call(m_callbacks.cardActions); break;
    case LauncherListRow::Case::app: call(m_callbacks.actions, *r.entry); break;
    case LauncherListRow::Case::favorite: call(m_callbacks.favoriteActions, r.index); break;
    case LauncherListRow::Case::file: call(m_callbacks.fileActions, r.index); break;
    case LauncherListRow::Case::fallback: call(m_callbacks.fallbackActions, r.index); break;
    default: break;
    }
}

// Drags the row's item out as a URL. The index must be valid, and rows without a usable URL start
// no drag.
void LauncherListView::startDrag(int index)
{
    const auto& r = m_rows[static_cast<std::size_t>(index)];
    QUrl url;
    QImage image;
    // Search results and file favourites take their URL by the same rule: the stored one if there
    // is one, since it keeps the name's bytes, else one made from the path. Icons are looked up
    // for entries alone.
    if (r.file)
        url = r.file->fileUrl();
    else if (r.favoriteFile)
        url = r.favoriteFile->url.isEmpty() ? QUrl::fromLocalFile(r.favoriteFile->id) : r.favoriteFile->url.adjusted(QUrl::StripTrailingSlash);
    else if (r.entry) {
        url = r.entry->url;
        if (m_decorations.icon)
            image = m_decorations.icon(*r.entry).value_or(QImage());
    }
    if (!url.isValid() || url.isEmpty())
        return;
    // The drag takes ownership of the mime data in setMimeData, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setUrls({url}); // text/uri-list
    QDrag drag(viewport());
    drag.setMimeData(mime);
    // Fitted into a 48 by 48 box with its proportions kept: a 96 by 64 icon becomes 48 by 32.
    if (!image.isNull())
        drag.setPixmap(QPixmap::fromImage(image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // exec() returns when the drag has ended. IgnoreAction means that it was cancelled or refused,
    // and dropped is not called then.
    if (drag.exec(Qt::CopyAction) != Qt::IgnoreAction && m_callbacks.dropped)
        m_callbacks.dropped();
}

void LauncherListView::mousePressEvent(QMouseEvent* event)
{
    // The event's position is in the viewport, the tops are in the content, hence the offset.
    const int index = rowAt(event->position().y() + scrollOffset());
    // Headers cannot be activated. The one thing to press there is the gear of the fallback
    // header, which acts on the press itself.
    if (index < 0 || m_rows[static_cast<std::size_t>(index)].isHeader()) {
        if (index >= 0 && m_rows[static_cast<std::size_t>(index)].kind == LauncherListRow::Case::fallbackHeader
            && event->button() == Qt::LeftButton && m_callbacks.configureFallbacks
            && gearRect(index).contains(QPointF(event->position().x(), event->position().y() + scrollOffset())))
            m_callbacks.configureFallbacks();
        return;
    }
    if (event->button() == Qt::RightButton) {
        // Only the row's actions: no selection change, no activation, no context menu.
        actionsForRow(index);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The card's own controls (the rates' refresh button) take their presses.
    if (const auto card = calculatorCard(index); card && m_cards->pressCalculator(card->first, event->position(), *card->second)) {
        event->accept();
        return;
    }
    // The order above matters: right clicks and the card's own controls have been dealt with, so
    // what remains is a plain left press that may become a click or a drag.
    m_pressedRow = index;
    const bool draggable = canDrag(index);
    m_press.activation = RowPressTracker::Activation::release;
    m_press.select = [] {};
    // Activation goes through the tracker instead of running here, so that a drag from the same
    // press can take its place.
    m_press.activate = [this, index] { activateRow(index); };
    // The function is left empty for a row that cannot be dragged; mouseMoveEvent tests for
    // exactly that before passing movement on.
    m_press.startDrag = draggable ? std::function<bool()>([this, index] {
        startDrag(index);
        return true;
    })
                                  : std::function<bool()>();
    m_press.press(event->globalPosition(), 1);
}

void LauncherListView::mouseMoveEvent(QMouseEvent* event)
{
    // While a press is tracked, movement belongs to it and the hover stays as it was.
    if (m_press.isTracking()) {
        if (!m_press.startDrag) {
            // A row that cannot be dragged keeps a plain click; movement does not cancel it.
            return;
        }
        m_press.move(event->globalPosition());
        return;
    }
    const int index = rowAt(event->position().y() + scrollOffset());
    if (const auto card = calculatorCard(index)) {
        m_calculatorHovered = true;
        // The card is repainted only if the pointer's new place changes how it looks, not for each
        // move over it.
        if (m_cards->hoverCalculator(card->first, event->position(), *card->second))
            repaintRow(index);
    } else {
        leaveCalculatorCard();
    }
    // Without a hoverArmed callback hover always works. When it says no, the row counts as not
    // hovered, and so do headers.
    const bool armed = !m_decorations.hoverArmed || m_decorations.hoverArmed();
    const int hovered = armed && index >= 0 && !m_rows[static_cast<std::size_t>(index)].isHeader() ? index : -1;
    // Moving within one row repaints nothing; crossing into another repaints the two involved, and
    // a -1 on either side is ignored.
    if (hovered != m_hoveredRow) {
        const int old = m_hoveredRow;
        m_hoveredRow = hovered;
        repaintRow(old);
        repaintRow(hovered);
    }
}

void LauncherListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release of the left button ends the press wherever the pointer is; the tracker decides
    // whether it counts as a click.
    m_pressedRow = -1;
    m_press.release();
}

// No move event follows once the pointer has left, so the hover and the card's hover have to be
// cleared here.
void LauncherListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    const int old = m_hoveredRow;
    m_hoveredRow = -1;
    repaintRow(old);
    leaveCalculatorCard();
}

// Gives the card's rectangle in viewport coordinates and its result if the row is a calculator
// card, else nullopt. A value also means that m_cards is set, which the callers rely on when they
// use it unchecked. The result points into m_model and must not be kept beyond it.
std::optional<std::pair<QRectF, const calc::CalcResult*>> LauncherListView::calculatorCard(int index) const
{
    if (index < 0 || !m_cards || !m_model || m_model->rows().empty()
        || m_rows[static_cast<std::size_t>(index)].kind != LauncherListRow::Case::card)
        return std::nullopt;
    const auto* calc = std::get_if<calc::CalcResult>(&m_model->rows().front().payload);
    if (!calc)
        return std::nullopt;
    const double side = LauncherRowMetrics{m_layoutScale}.paddingSide();
    const auto at = static_cast<std::size_t>(index);
    // As painted: the card leaves a small gap under it.
    const QRectF card(side, m_tops[at] - scrollOffset(), viewport()->width() - 2 * side,
                      m_tops[at + 1] - m_tops[at] - m_environment.scaled(4));
    return std::pair{card, calc};
}

void LauncherListView::leaveCalculatorCard()
{
    // The flag makes moves over ordinary rows cheap, as the card is asked just once after the
    // pointer has left it.
    if (!m_calculatorHovered)
        return;
    m_calculatorHovered = false;
    // The card answers whether leaving changed anything; if not, no repaint is needed.
    if (!m_cards || !m_cards->leaveCalculator())
        return;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        if (m_rows[static_cast<std::size_t>(i)].kind == LauncherListRow::Case::card)
            repaintRow(i);
}

bool LauncherListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return true; // right clicks open the row's own menu only
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto tip = toolTipAt(help->pos()))
            QToolTip::showText(help->globalPos(), *tip, viewport());
        else
            QToolTip::hideText();
        // Returning true marks the event as handled, also when there is no tip to show and an
        // earlier one is hidden.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Takes a viewport position. Two places have a tip, the fallback header's gear and the calculator
// card; other rows give nullopt.
std::optional<QString> LauncherListView::toolTipAt(QPointF viewportPos) const
{
    const int index = rowAt(viewportPos.y() + scrollOffset());
    if (index < 0)
        return std::nullopt;
    if (m_rows[static_cast<std::size_t>(index)].kind == LauncherListRow::Case::fallbackHeader) {
        // The gear says what it opens: it carries no text of its own.
        if (m_callbacks.configureFallbacks
            && gearRect(index).contains(QPointF(viewportPos.x(), viewportPos.y() + scrollOffset())))
            return listViewText("Configure Fallbacks…");
        return std::nullopt;
    }
    const auto card = calculatorCard(index);
    return card ? m_cards->calculatorToolTip(card->first, viewportPos, *card->second) : std::nullopt;
}

// Painting

void LauncherListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_paintedRows = 0;
    // Catches a scale that changed without a relayout, before old tops are used to place rows
    // drawn at the new size.
    if (m_layoutScale != m_environment.metrics().scale)
        relayout();
    // Remembered so that a later change of range can tell whether the fade on screen is out of
    // date.
    m_paintedStops = edgeStops();
    if (m_empty) {
        paintEmpty(painter);
        return;
    }
    // The edges of a list that scrolls dissolve: the rows there are drawn into a picture of the
    // edge's band, which the gradient then fades, and the rows between go straight to the viewport.
    kit::paintWithDissolvedEdges(painter, event->region(), viewport()->size(), m_environment.metrics().scale, m_paintedStops,
                                 [this](QPainter& target, const QRect& area) { paintRows(target, area); });
}

void LauncherListView::paintRows(QPainter& painter, const QRect& area)
{
    const double offset = scrollOffset();
    // The area is moved into content coordinates to be compared with the tops: with an offset of
    // 100, viewport rows 0 to 50 are content 100 to 150.
    const QRectF dirty = QRectF(area).translated(0, offset);
    const double side = LauncherRowMetrics{m_layoutScale}.paddingSide();
    // Raised to the first row's top, so that an area starting in the padding finds row 0 instead
    // of -1.
    int first = rowAt(std::max(dirty.top(), m_tops.empty() ? 0.0 : m_tops.front()));
    if (first < 0)
        first = 0;
    for (int i = first; i < static_cast<int>(m_rows.size()); ++i) {
        const auto index = static_cast<std::size_t>(i);
        // The tops only grow, so the first row starting below the area ends the loop.
        if (m_tops[index] >= dirty.bottom())
            break;
        const QRectF rect(side, m_tops[index] - offset, viewport()->width() - 2 * side, m_tops[index + 1] - m_tops[index]);
        paintRow(painter, m_rows[index], rect, i == m_selectedRow, i == m_hoveredRow);
        ++m_paintedRows;
    }
}

void LauncherListView::paintRow(QPainter& painter, const LauncherListRow& r, const QRectF& rect, bool selected, bool hovered)
{
    switch (r.kind) {
    case LauncherListRow::Case::header:
    case LauncherListRow::Case::fallbackHeader: paintHeader(painter, r, rect); break;
    case LauncherListRow::Case::card: paintCard(painter, rect, selected, hovered); break;
    case LauncherListRow::Case::app:
        paintEntry(painter, *r.entry, rect, selected, hovered, std::nullopt,
                   m_decorations.isRunning && m_decorations.isRunning(*r.entry));
        break;
    case LauncherListRow::Case::favorite:
        // A favourite without an entry holds a file, and paintFile takes it from the row.
        if (r.entry)
            paintEntry(painter, *r.entry, rect, selected, hovered, r.slot,
                       m_decorations.isRunning && m_decorations.isRunning(*r.entry));
        else
            paintFile(painter, r, rect, selected, hovered);
        break;
    case LauncherListRow::Case::file: paintFile(painter, r, rect, selected, hovered); break;
    // Fallbacks show neither a slot nor a running mark, even if their entry is running elsewhere
    // in the list.
    case LauncherListRow::Case::fallback: paintEntry(painter, *r.entry, rect, selected, hovered, std::nullopt, false); break;
    }
}

QRectF LauncherListView::gearRect(int index) const
{
    // Right after the title, in content coordinates.
    const auto& env = m_environment;
    const auto i = static_cast<std::size_t>(index);
    const QFont font = env.font(kit::DesignTokens::subheadlineMediumFont);
    const double side = LauncherRowMetrics{m_layoutScale}.paddingSide();
    const double top = m_rows[i].isFirst ? env.scaled(4) : env.scaled(12);
    const double width = viewport()->width() - 2 * side - 2 * env.scaled(8);
    // Measured with the same font, padding and 24 held back as in paintHeader, so that the hit
    // area lies over the gear as drawn. A long title is cut short and the gear follows its cut
    // width.
    const kit::TextLine title(m_rows[i].title, font, viewport(), width - 24);
    const double x = side + env.scaled(8) + title.width() + env.scaled(6);
    const double gear = lineHeight(font) * 0.85;
    // Two units wider than the gear on each side: for a line height of 20 the gear is 17 wide and
    // the area 21 by 24.
    return QRectF(x - 2, m_tops[i] + top - 2, gear + 4, lineHeight(font) + 4);
}

void LauncherListView::paintHeader(QPainter& painter, const LauncherListRow& r, const QRectF& rect)
{
    const auto& env = m_environment;
    const QFont font = env.font(kit::DesignTokens::subheadlineMediumFont);
    painter.setFont(font);
    const QColor color = env.color(textSecondary());
    painter.setPen(color);
    const double top = r.isFirst ? env.scaled(4) : env.scaled(12);
    const QRectF text(rect.left() + env.scaled(8), rect.top() + top, rect.width() - 2 * env.scaled(8), lineHeight(font));
    // The fallback header gives up 24 of its width, so that even a title cut short leaves room for
    // the gear.
    const kit::TextLine title(r.title, font, painter.device(),
                              text.width() - (r.kind == LauncherListRow::Case::fallbackHeader ? 24 : 0));
    title.draw(painter, text, Qt::AlignLeft);
    if (r.kind == LauncherListRow::Case::fallbackHeader) {
        const double x = text.left() + title.width() + env.scaled(6);
        const double side = lineHeight(font) * 0.85;
        kit::drawSymbol(painter, QStringLiteral("gearshape"), QRectF(x, text.center().y() - side / 2, side, side), color);
    }
}

// Draws from both ends inward: the icon at the left, then the trailing label at the right, and
// last the name and its extras in what is left between them. x is the next free position on the
// left and limit the point the texts must not pass.
void LauncherListView::paintEntry(QPainter& painter, const AppEntry& entry, const QRectF& rect, bool selected,
                                  bool hovered, std::optional<QChar> slot, bool running)
{
    const auto& env = m_environment;
    const bool dark = env.isDark();
    fillRounded(painter, rect, env.scaled(10),
                selected ? env.color(selectionFillToken()) : hovered ? env.color(hoverFillToken()) : QColor(Qt::transparent));
    const double spacing = env.scaled(10);
    double x = rect.left() + env.scaled(8);
    const double right = rect.right() - env.scaled(8);
    const double icon = env.scaled(26);
    const QRectF iconRect(x, rect.center().y() - icon / 2, icon, icon);
    const EntryIcon shown = entry.shownIcon();
    // Tried in order: a tile, a loaded image, a known symbol, and last a faint placeholder while
    // the icon is requested. A tile entry therefore never asks for an image.
    if (shown.kind == EntryIcon::Case::tile) {
        if (m_decorations.paintTile)
            m_decorations.paintTile(painter, iconRect, shown.name, shown.tint, dark);
        else
            paintEntryTile(painter, iconRect, shown.name, shown.tint, dark);
    } else if (auto image = m_decorations.icon ? m_decorations.icon(entry) : std::nullopt; image && !image->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(iconRect, *image);
        painter.restore();
    } else if (shown.kind == EntryIcon::Case::symbol && kit::symbolExists(shown.name)) {
        kit::drawSymbol(painter, shown.name, iconRect.adjusted(icon * 0.12, icon * 0.12, -icon * 0.12, -icon * 0.12),
                        env.color(textSecondary()));
    } else {
        fillRounded(painter, iconRect, env.scaled(10), env.color(placeholderToken()));
        if (m_decorations.loadIcon) {
            // The icon may arrive after the view is gone or shows other rows, so the callback
            // holds a guarded pointer and an id. It looks the row up again, and does nothing if
            // either has disappeared.
            QPointer<LauncherListView> self(this);
            const QString id = entry.id;
            m_decorations.loadIcon(entry, [self, id] {
                if (self)
                    if (const auto rect0 = self->rowRect(id))
                        self->viewport()->update(rect0->translated(0, -self->scrollOffset()).toAlignedRect());
            });
        }
    }
    // A dot 3 wide, centred just under the icon.
    if (running) {
        painter.setBrush(env.color(textSecondary()));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(iconRect.center().x() - 1.5, iconRect.bottom() - 3 + 3, 3, 3));
    }
    x += icon + spacing;

    // Trailing label (or the slot chord while Ctrl is held).
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const QFontMetricsF calloutMetrics(callout);
    painter.setFont(callout);
    double trailingLeft = right;
    if (entry.kind == AppEntry::Kind::meeting) {
        // A meeting no longer in the calendar shows no timing at all.
        if (const auto timing = m_decorations.meetingTiming ? m_decorations.meetingTiming(entry) : std::nullopt)
            trailingLeft = paintTrailing(
                painter, rect, right, meetingTimingWidth(*timing),
                [&](QPainter& p, double left) { paintMeetingTiming(p, rect, left, *timing); }, slot);
        else
            trailingLeft = paintTrailing(painter, rect, right, QString(), slot);
        painter.setFont(callout);
    } else {
        const QString trailing =
            entry.ownerName ? *entry.ownerName : QCoreApplication::translate("LauncherList", kindDescriptor(entry.kind).label);
        trailingLeft = paintTrailing(painter, rect, right, trailing, slot);
    }
    // An extension command that refreshes in the background shows how that refresh stands.
    if (entry.backgroundRefresh) {
        const auto look = backgroundRefreshLook(entry.backgroundRefresh->state);
        const double side = lineHeight(callout);
        // Placed to the left of the trailing label or chord; trailingLeft then moves to its left
        // edge, so the name stops before the mark.
        const QRectF mark(trailingLeft - spacing - side, rect.center().y() - side / 2, side, side);
        kit::drawSymbol(painter, look.symbol, mark, env.color(look.color));
        trailingLeft = mark.left();
    }
    double limit = trailingLeft - spacing;

    if (entry.kind == AppEntry::Kind::meeting) {
        // The bar belongs to the meeting behind the entry; without one there is nothing to show.
        if (const auto color = m_decorations.meetingBarColor ? m_decorations.meetingBarColor(entry) : std::nullopt) {
            // An invalid colour is not the same as none: no bar is drawn, but its width is still
            // kept, so the name stays in line with other meetings.
            if (color->isValid())
                fillRounded(painter, QRectF(x, rect.center().y() - env.scaled(9), env.scaled(3), env.scaled(18)), env.scaled(3) / 2,
                            *color);
            x += env.scaled(3) + spacing;
        }
    }
    // Name, subtitle, alias badge and key caps, each only as far as room remains.
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    painter.setFont(body);
    painter.setPen(env.color(textPrimary()));
    // A narrow row can leave limit left of x, and the width must not go below 0. The name comes
    // first and so takes the room the subtitle, alias and key caps would have had.
    const kit::TextLine name(entry.name, body, painter.device(), std::max(0.0, limit - x));
    name.draw(painter, QRectF(x, rect.top(), limit - x, rect.height()), Qt::AlignLeft);
    x += name.width() + spacing;
    painter.setFont(callout);
    if (entry.subtitle && x < limit) {
        painter.setPen(env.color(textSecondary()));
        const kit::TextLine subtitle(*entry.subtitle, callout, painter.device(), limit - x);
        subtitle.draw(painter, QRectF(x, rect.top(), limit - x, rect.height()), Qt::AlignLeft);
        x += subtitle.width() + spacing;
    }
    if (m_decorations.alias && x < limit) {
        if (const auto alias = m_decorations.alias(entry)) {
            const double w = calloutMetrics.horizontalAdvance(*alias) + 2 * env.scaled(6);
            const QRectF badge(x, rect.center().y() - (lineHeight(callout) + 2 * env.scaled(2)) / 2, w,
                               lineHeight(callout) + 2 * env.scaled(2));
            fillRounded(painter, badge, env.scaled(6), env.color(badgeFillToken()));
            painter.setPen(env.color(textSecondary()));
            painter.drawText(badge, Qt::AlignCenter, *alias);
            x += w + spacing;
        }
    }
    if (m_decorations.keyCaps && x < limit) {
        // The bound shortcut as the program's key caps show it everywhere: outlined, standard size.
        const double s = env.metrics().scale;
        for (const auto& cap : m_decorations.keyCaps(entry)) {
            const QSize size = KeyCapChip::sizeFor(cap, std::nullopt, KeyCapChip::Scale::standard, s, font());
            const QRectF box(x, rect.center().y() - size.height() / 2.0, size.width(), size.height());
            KeyCapChip::paint(painter, box, cap, std::nullopt, KeyCapChip::Style::outline, KeyCapChip::Scale::standard, s,
                              env.isDark(), font());
            x += size.width() + env.scaled(2);
        }
    }
}

double LauncherListView::paintTrailing(QPainter& painter, const QRectF& rect, double right, const QString& label,
                                      std::optional<QChar> slot)
{
    // Measured with the painter's current font, so the caller has to set that before calling. The
    // label itself is never shortened; the texts to its left give way instead.
    const kit::TextLine shown(label, painter.font(), painter.device(), 0, Qt::ElideNone);
    const double labelWidth = shown.width();
    return paintTrailing(
        painter, rect, right, labelWidth,
        [&](QPainter& p, double left) {
            // Right-aligned in a box of its own width. The other overload decides the position and
            // the opacity.
            p.setPen(m_environment.color(textSecondary()));
            shown.draw(p, QRectF(left, rect.top(), labelWidth, rect.height()), Qt::AlignRight);
        },
        slot);
}

// Must add up the same parts paintMeetingTiming draws. The badge counts as wide as the widest of
// its own text and the reserved ones, so the row does not shift when the countdown changes: 80 for
// the range, 8 between, 50 for the widest text and 2 * 6 of padding make 150.
double LauncherListView::meetingTimingWidth(const MeetingTimingLine& timing) const
{
    const auto& env = m_environment;
    const QFontMetricsF range(env.font(kit::DesignTokens::calloutFont));
    const QFontMetricsF badge(env.font(kit::DesignTokens::calloutMediumFont));
    double widest = badge.horizontalAdvance(timing.badge);
    for (const QString& text : timing.reserved)
        widest = std::max(widest, badge.horizontalAdvance(text));
    return range.horizontalAdvance(timing.range) + env.scaled(8) + widest + 2 * env.scaled(6);
}

// The time range, 8 apart from the badge; the badge's hidden texts only hold its width.
void LauncherListView::paintMeetingTiming(QPainter& painter, const QRectF& rect, double left, const MeetingTimingLine& timing) const
{
    const auto& env = m_environment;
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const QFont medium = env.font(kit::DesignTokens::calloutMediumFont);
    const double rangeWidth = QFontMetricsF(callout).horizontalAdvance(timing.range);
    painter.setFont(callout);
    painter.setPen(env.color(timing.running ? textPrimary() : textSecondary()));
    painter.drawText(QRectF(left, rect.top(), rangeWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, timing.range);
    const double badgeLeft = left + rangeWidth + env.scaled(8);
    // What remains of the full width after range and gap: 150 - 88 = 62, the widest text of 50
    // with its padding of 12.
    const double badgeWidth = meetingTimingWidth(timing) - (badgeLeft - left);
    const double badgeHeight = lineHeight(medium) + 2 * env.scaled(2);
    const QRectF pill(badgeLeft, rect.center().y() - badgeHeight / 2, badgeWidth, badgeHeight);
    // With no badge only the range is drawn, while its width stays reserved, so the range keeps
    // its place.
    if (timing.badge.isEmpty())
        return;
    fillRounded(painter, pill, env.scaled(6), env.color(badgeFillToken()));
    painter.setFont(medium);
    painter.setPen(env.color(timing.emphasised ? textPrimary() : textSecondary()));
    painter.drawText(pill, Qt::AlignCenter, timing.badge);
}

// Draws the label or the slot chord at the right edge, or both during the change, and returns the
// left edge of what was drawn, which bounds the texts beside it. Rows without a slot show their
// label as it is.
double LauncherListView::paintTrailing(QPainter& painter, const QRectF& rect, double right, double labelWidth,
                                      const std::function<void(QPainter&, double left)>& draw, std::optional<QChar> slot)
{
    const auto& env = m_environment;
    const bool held = slot && m_slotChord->held();
    // The label fades as the chord comes in; it is whole again the moment Ctrl is released.
    const double chord = held ? m_slotChord->progress() : 0.0;
    // Records the two opacities of the last row with a slot: a progress of 0.25 gives 0.25 for the
    // chord and 0.75 for the label.
    if (slot)
        m_paintedSlot = PaintedSlot{chord, 1.0 - chord};
    double left = right - labelWidth;
    // Skipped once the chord is fully in. The opacity is multiplied into the painter's own and
    // restored afterwards, so it affects nothing drawn later.
    if (chord < 1.0) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1.0 - chord));
        draw(painter, right - labelWidth);
        painter.restore();
    }
    if (held) {
        const double s = env.metrics().scale;
        SlotChordReveal::paintChord(painter, right, rect.center().y(), *slot, s, env.isDark(), font(), *m_slotChord);
        // While the label still shows, the wider of the two sets the edge; after that the chord
        // alone does. With right at 500, a label of 60 and a chord of 30, the edge is 440 during
        // the change and 470 after it.
        left = std::min(chord < 1.0 ? left : right, right - SlotChordReveal::chordSize(*slot, s, font()).width());
    }
    return left;
}

void LauncherListView::paintFile(QPainter& painter, const LauncherListRow& r, const QRectF& rect, bool selected, bool hovered)
{
    const auto& env = m_environment;
    fillRounded(painter, rect, env.scaled(10),
                selected ? env.color(selectionFillToken()) : hovered ? env.color(hoverFillToken()) : QColor(Qt::transparent));
    // Search results have r.file set and file favourites r.favoriteFile; one of them must be, or
    // this would read through null.
    const bool isDirectory = r.file ? r.file->isDirectory : r.favoriteFile->isDirectory;
    const QString name = r.file ? r.file->name : r.favoriteFile->name;
    // By the path's bytes: a name that is not UTF-8 has a text that names another file, or none.
    const QUrl fileUrl = r.file ? r.file->fileUrl()
                                : r.favoriteFile->url.isEmpty() ? QUrl::fromLocalFile(r.favoriteFile->id)
                                                                : r.favoriteFile->url.adjusted(QUrl::StripTrailingSlash);
    // Goes through the encoded path to get the raw bytes back: %E9 becomes the single byte E9,
    // which would be lost by way of a decoded QString.
    const QByteArray path = QByteArray::fromPercentEncoding(fileUrl.path(QUrl::FullyEncoded).toLatin1());
    const double icon = env.scaled(26);
    const QRectF iconRect(rect.left() + env.scaled(8), rect.center().y() - icon / 2, icon, icon);
    // The file's own icon; a faint square holds its place until it has loaded, and for good
    // when it cannot be.
    if (auto image = m_decorations.fileIcon ? m_decorations.fileIcon(path) : std::nullopt) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(iconRect, *image);
        painter.restore();
    } else {
        fillRounded(painter, iconRect, env.scaled(6), env.color(placeholderToken()));
        if (m_decorations.loadFileIcon) {
            QPointer<LauncherListView> self(this);
            // Guarded as in paintEntry: the row is found again by id, since the list may have
            // changed by the time the icon is there.
            m_decorations.loadFileIcon(path, [self, id = r.id] {
                if (self)
                    if (const auto at = self->rowRect(id))
                        self->viewport()->update(at->translated(0, -self->scrollOffset()).toAlignedRect());
            });
        }
    }
    double x = iconRect.right() + env.scaled(10);
    double right = rect.right() - env.scaled(8);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    painter.setFont(callout);
    painter.setPen(env.color(textSecondary()));
    // The slot's chord while Ctrl is held, else the item's kind.
    const double trailingLeft = paintTrailing(painter, rect, right, launcherFileKindLabel(isDirectory), r.slot);
    // From here on right is the limit for name and location, 10 clear of the trailing label or
    // chord.
    right = trailingLeft - env.scaled(10);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    painter.setFont(body);
    painter.setPen(env.color(textPrimary()));
    // Cut in the middle, so that a long name keeps its extension.
    const kit::TextLine shown(name, body, painter.device(), std::max(0.0, right - x), Qt::ElideMiddle);
    shown.draw(painter, QRectF(x, rect.top(), right - x, rect.height()), Qt::AlignLeft);
    x += shown.width() + env.scaled(10);
    // The folder is drawn only if the name left room for it. Favourites bring their own text, and
    // for search results it is worked out from the path.
    if (x < right) {
        painter.setFont(callout);
        painter.setPen(env.color(textSecondary()));
        const QString location = r.favoriteFile ? r.favoriteFile->parentPath : launcherFileLocation(path, QDir::homePath());
        kit::TextLine(location, callout, painter.device(), right - x, Qt::ElideMiddle)
            .draw(painter, QRectF(x, rect.top(), right - x, rect.height()), Qt::AlignLeft);
    }
}

void LauncherListView::paintCard(QPainter& painter, const QRectF& rowRect, bool selected, bool hovered)
{
    const auto& env = m_environment;
    // Leaves the gap under the card unpainted; calculatorCard subtracts the same amount, so
    // pointer positions match the drawing.
    const QRectF rect = rowRect.adjusted(0, 0, 0, -env.scaled(4));
    if (!m_model || m_model->rows().empty() || !m_model->rows().front().isCard())
        return;
    const auto& payload = m_model->rows().front().payload;
    // The calculator and colour cards are their feature's drawing.
    if (const auto* calc = std::get_if<calc::CalcResult>(&payload)) {
        if (m_cards)
            m_cards->paintCalculator(painter, rect, *calc, selected, hovered);
        return;
    }
    if (const auto* color = std::get_if<calc::ColorValue>(&payload)) {
        if (m_cards)
            m_cards->paintColor(painter, rect, *color, selected, hovered);
        return;
    }
    paintLeadCardChrome(painter, env, rect, selected, hovered);
    if (const auto* meeting = std::get_if<MeetingCard>(&payload)) {
        // The 20 above and below is the padding cardHeight counts for a meeting card.
        const QRectF content = rect.adjusted(env.scaled(12), env.scaled(20), -env.scaled(12), -env.scaled(20));
        // The countdown badge at the trailing edge, at least 8 points clear of the texts.
        double textRight = content.right();
        if (!meeting->badge.isEmpty()) {
            const QFont badgeFont = env.font(kit::FontToken{kit::TextStyle::body, QFont::Medium});
            painter.setFont(badgeFont);
            const double w = QFontMetricsF(badgeFont).horizontalAdvance(meeting->badge) + 2 * env.scaled(8);
            const double h = lineHeight(badgeFont) + 2 * env.scaled(2);
            const QRectF pill(content.right() - w, content.center().y() - h / 2, w, h);
            fillRounded(painter, pill, env.scaled(6), env.color(badgeFillToken()));
            painter.setPen(env.color(textPrimary()));
            painter.drawText(pill, Qt::AlignCenter, meeting->badge);
            // Moves the limit for title and subtitle to the left of the badge; without a badge
            // they may use the full width.
            textRight = pill.left() - env.scaled(8);
        }
        // The service's symbol, then the title over the calendar's dot and the time and service.
        const double side = env.scaled(22);
        // The meeting's own symbol if it has one, else a camera when there is a link to join, else
        // a calendar.
        const QString symbol = !meeting->symbol.isEmpty() ? meeting->symbol
                               : meeting->link            ? QStringLiteral("video.fill")
                                                          : QStringLiteral("calendar");
        kit::drawSymbol(painter, symbol, QRectF(content.left(), content.center().y() - side / 2, side, side), env.color(textSecondary()));
        const double x = content.left() + side + env.scaled(12);
        const double available = std::max(0.0, textRight - x);
        QFont titleFont = env.font(kit::FontToken{kit::TextStyle::title, QFont::DemiBold});
        const QFont subtitleFont = env.font(kit::DesignTokens::calloutFont);
        const double titleHeight = lineHeight(titleFont);
        const double subtitleHeight = lineHeight(subtitleFont);
        // Title, gap of 4 and subtitle are centred as one block. The heights come from the
        // full-size title font, so a title that shrinks does not move the subtitle.
        const double top = content.center().y() - (titleHeight + env.scaled(4) + subtitleHeight) / 2;
        // A long title shrinks to 0.6 of its size before it is cut short.
        const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(meeting->title);
        // A title 400 wide with 300 available is scaled by 0.75, so 20 points become 15; at 800
        // wide the factor stops at 0.6, giving 12 points, and the rest is elided. QFont reports -1
        // for the unit it was not set in, so the two branches cover fonts sized in points and in
        // pixels.
        if (titleWidth > available && titleWidth > 0 && titleFont.pointSizeF() > 0)
            titleFont.setPointSizeF(titleFont.pointSizeF() * std::max(0.6, available / titleWidth));
        else if (titleWidth > available && titleWidth > 0 && titleFont.pixelSize() > 0)
            titleFont.setPixelSize(std::max(1, int(titleFont.pixelSize() * std::max(0.6, available / titleWidth))));
        painter.setFont(titleFont);
        painter.setPen(env.color(textPrimary()));
        // Elided with the font as it is after shrinking, so a title that now fits is drawn whole.
        painter.drawText(QRectF(x, top, available, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(meeting->title, Qt::ElideRight, available));
        const QRectF subtitleLine(x, top + titleHeight + env.scaled(4), available, subtitleHeight);
        double subtitleLeft = x;
        if (meeting->calendarColor) {
            const double dot = env.scaled(8);
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(*meeting->calendarColor);
            painter.drawEllipse(QPointF(x + dot / 2, subtitleLine.center().y()), dot / 2, dot / 2);
            painter.restore();
            // The text starts after the dot, and its width is then measured from there, so it
            // still ends before the badge.
            subtitleLeft += dot + env.scaled(6);
        }
        // Without a subtitle the host of the meeting's link is shown, and without a link the plain
        // word, so the line is never left out.
        const QString subtitle = !meeting->subtitle.isEmpty() ? meeting->subtitle
                                 : meeting->link               ? meeting->link->host()
                                                               : listViewText("Meeting");
        painter.setFont(subtitleFont);
        painter.setPen(env.color(textSecondary()));
        const double subtitleWidth = std::max(0.0, textRight - subtitleLeft);
        painter.drawText(QRectF(subtitleLeft, subtitleLine.top(), subtitleWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, subtitleWidth));
    }
}

void LauncherListView::paintEmpty(QPainter& painter)
{
    // Centred symbol and line; the list has nothing to show.
    const auto& env = m_environment;
    const QFont text = env.font(kit::DesignTokens::bodyFont);
    const double symbol = 30;
    // Height of symbol, gap and text together, used to centre them as one block: 30 + 8 + 20 = 58
    // for a line height of 20, so the symbol starts 29 above the middle.
    const double total = symbol + 8 + lineHeight(text);
    const QRectF area = viewport()->rect();
    const double top = area.center().y() - total / 2;
    kit::drawSymbol(painter, QStringLiteral("magnifyingglass"),
                    QRectF(area.center().x() - symbol / 2, top, symbol, symbol), env.color(textTertiary()));
    painter.setFont(text);
    painter.setPen(env.color(textSecondary()));
    painter.drawText(QRectF(area.left(), top + symbol + 8, area.width(), lineHeight(text)), Qt::AlignCenter,
                     listViewText("No apps found"));
}

BackgroundRefreshLook backgroundRefreshLook(ExtensionRefreshState::State state)
{
    // The states have no default case, so a compiler that checks enum switches can report a new
    // one. A value outside the enum gives an empty look.
    switch (state) {
    case ExtensionRefreshState::State::active: return {QStringLiteral("arrow.clockwise"), textSecondary()};
    case ExtensionRefreshState::State::idle: return {QStringLiteral("pause.circle"), textTertiary()};
    case ExtensionRefreshState::State::failed:
        return {QStringLiteral("exclamationmark.triangle.fill"), kit::DesignTokens::systemOrange()};
    }
    return {};
}

} // namespace kv::launcher_ui
