/*
 * Shows the snippets as a painted, sectioned list with a preview of the selected one beside it.
 * New content enters through the outer view, which hands the rows to the list, then reads the
 * selected record back from it to fill the template and the information table. The list mixes
 * headers and snippets in one sequence, so two kinds of index are in play: positions in that
 * sequence serve layout, hover and painting, while the selection and the callbacks use positions
 * among the snippets. Laying out must come before scrolling or hit testing, since both read the
 * computed row positions.
 */
#include "snippets/ui/snippets_content_view.h"

#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/ui/kit_widget.h"

#include "core/localized_text.h"
#include "hotkeys/hot_key_manager.h"
#include "launcher/apps/icon_style.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

// Serves both the list and the information table, so they show the same shortcut. Without a
// manager or a binding the result is empty, which callers treat as nothing to show.
std::vector<QString> snippetKeyCaps(const HotKeyManager* hotKeys, const StoredSnippet& record)
{
    if (!hotKeys)
        return {};
    if (const auto binding = hotKeys->binding(HotKeyAction::snippet(record.id())))
        return binding->keyCaps();
    return {};
}

} // namespace

// MARK: list

SnippetsListView::SnippetsListView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent)
    : QAbstractScrollArea(parent), m_kit(kit), m_hotKeys(hotKeys)
{
    setObjectName(QStringLiteral("snippetsRows"));
    kit::preparePaintedList(this, kit);
    kit::preparePaintedListAccessibility(this);
}

int SnippetsListView::accessibleRowCount() const
{
    // Headers count as rows too, so the indices match those of m_layout.
    return int(m_listRows.size());
}

kit::PaintedListRow SnippetsListView::accessibleRow(int index) const
{
    // An index outside the list gives a default row. Rectangles are in viewport coordinates: a row
    // laid out at 200 with the list scrolled by 150 is reported at 50.
    kit::PaintedListRow row;
    if (index < 0 || index >= accessibleRowCount())
        return row;
    const SnippetListRow& listRow = m_listRows[std::size_t(index)];
    const int top = int(m_layout.top(std::size_t(index))) - scrollOffset();
    // A negative `snippet` marks a header; any other value indexes m_rows.
    if (listRow.snippet < 0) {
        row.label = listRow.header;
        row.heading = true;
        row.rect = QRect(0, top, viewport()->width(), int(m_layout.height(std::size_t(index))));
        return row;
    }
    const StoredSnippet& record = m_rows[std::size_t(listRow.snippet)];
    row.label = record.snippet.name;
    // What the row shows after the name: the keyword, then the shortcut's keys.
    QStringList after;
    if (record.snippet.keyword && !record.snippet.keyword->isEmpty())
        after << *record.snippet.keyword;
    // The caps are joined without a separator and the parts with a comma: keyword `!notes` and
    // caps `Ctrl` and `K` read as `!notes, CtrlK`.
    QString keys;
    for (const QString& cap : keyCaps(record))
        keys += cap;
    if (!keys.isEmpty())
        after << keys;
    row.value = after.join(QStringLiteral(", "));
    row.selected = m_selection && *m_selection == listRow.snippet;
    const int inset = int(m_kit.scaled(8));
    row.rect = QRect(inset, top, viewport()->width() - 2 * inset, rowHeight());
    return row;
}

void SnippetsListView::installScrollbar(Scheduler& scheduler)
{
    // A second call is ignored, even with another scheduler, so the list never gets two
    // scrollbars. The list owns the one it makes.
    if (m_hasScrollbar)
        return;
    m_hasScrollbar = true;
    new kit::ThinScrollbar(this, m_kit, scheduler);
}

int SnippetsListView::rowHeight() const
{
    // The 26-point tile with 6 above and below.
    return int(m_kit.scaled(26) + 2 * m_kit.scaled(6));
}

int SnippetsListView::headerHeight(bool isFirst) const
{
    // Rounded up so the title's line is not cut. With a line of 17 at scale 1, the first header is
    // 4 + 17 + 4 = 25 high and later ones 12 + 17 + 4 = 33. paintEvent splits the height the same
    // way and must change with this.
    const int title = int(std::ceil(QFontMetricsF(m_kit.font(kit::DesignTokens::subheadlineMediumFont)).height()));
    return int(m_kit.scaled(isFirst ? 4 : 12)) + title + int(m_kit.scaled(4));
}

void SnippetsListView::setRows(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, const ScrollIntent& scroll)
{
    // The order matters: the snapshot is taken while the old rows are in place, sectionRows reads
    // the new m_rows, and the layout is renewed before anything scrolls. The notice comes last,
    // when the old snapshot can be compared with the finished list.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_rows = std::move(rows);
    m_selection = selection;
    m_listRows = SnippetsScreen::sectionRows(m_rows);
    m_hover.clear(); // the rows may have moved under the pointer
    // The first snippet rests the list at its top, so the first header stays in view.
    m_atOrigin = scroll.kind == ScrollIntent::Kind::top || (selection && *selection == 0);
    relayout();
    // A list not shown yet has no height of its own: scrolled against a stand-in height, it would
    // keep more scroll than the selection needs once shown. It follows when it is shown.
    if (isVisible())
        followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

void SnippetsListView::relayout()
{
    // One height per list row, in the same order, so an index into m_listRows is also an index
    // into m_layout.
    std::vector<double> heights;
    heights.reserve(m_listRows.size());
    for (std::size_t i = 0; i < m_listRows.size(); ++i)
        heights.push_back(m_listRows[i].snippet < 0 ? headerHeight(i == 0) : rowHeight());
    m_layout.layout(*this, heights, int(m_kit.scaled(4)), int(m_kit.scaled(8)));
    // A wheel notch moves the list by one and a half rows.
    verticalScrollBar()->setSingleStep(rowHeight() / 2);
}

// Scrolls so that the selection can be seen. The selection counts snippets only, so its list row
// has to be searched for; without a match the list goes to its top.
void SnippetsListView::followSelection()
{
    QScrollBar* bar = verticalScrollBar();
    std::optional<std::size_t> selected;
    if (m_selection)
        for (std::size_t i = 0; i < m_listRows.size() && !selected; ++i)
            if (m_listRows[i].snippet == *m_selection)
                selected = i;
    if (m_atOrigin || !selected) {
        bar->setValue(0);
        return;
    }
    // A section's first row brings its header into view with it.
    const std::size_t index = *selected;
    // With the rows header, A, B, header, C, snippet 2 is list row 4. Row 3 is a header, so rows 3
    // to 4 are revealed; for B, only row 2.
    m_layout.reveal(*this, index > 0 && m_listRows[index - 1].snippet < 0 ? index - 1 : index, index);
}

void SnippetsListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The layout depends on the size of the viewport, so it is renewed before the scroll position
    // is chosen from it.
    relayout();
    followSelection();
}

void SnippetsListView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Makes up for setRows, which does not scroll a hidden list.
    followSelection();
}

int SnippetsListView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

// Finds the snippet row under a viewport point, as a list index. Headers and empty space give -1,
// so they can be neither hovered nor clicked. Only the height counts; the horizontal position is
// not tested.
int SnippetsListView::listRowAt(QPoint point) const
{
    if (m_listRows.empty())
        return -1;
    const int index = m_layout.rowAt(point.y() + scrollOffset());
    return index >= 0 && m_listRows[std::size_t(index)].snippet >= 0 ? index : -1;
}

std::optional<std::int64_t> SnippetsListView::rowAt(QPoint point) const
{
    const int index = listRowAt(point);
    if (index < 0)
        return std::nullopt;
    // Turns the list index into the snippet index that the selection and the callbacks use.
    return m_listRows[std::size_t(index)].snippet;
}

std::optional<std::int64_t> SnippetsListView::hoveredSnippet() const
{
    if (m_hover.row() < 0)
        return std::nullopt;
    // The hovered row is a list index that came from listRowAt, and setRows clears it, so it still
    // fits m_listRows and names a snippet.
    return m_listRows[std::size_t(m_hover.row())].snippet;
}

void SnippetsListView::mousePressEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position().toPoint());
    if (!row)
        return;
    // A right click asks for actions without calling onSelect, so whoever sets onActions must use
    // the row it is given and not rely on the selection.
    if (event->button() == Qt::RightButton) {
        if (onActions)
            onActions(*row);
        return;
    }
    if (event->button() == Qt::LeftButton && onSelect)
        onSelect(*row);
}

void SnippetsListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so the
    // row is selected again before it is activated.
    if (const auto row = rowAt(event->position().toPoint())) {
        if (onSelect)
            onSelect(*row);
        if (onActivate)
            onActivate(*row);
    }
}

void SnippetsListView::mouseMoveEvent(QMouseEvent* event)
{
    const int index = listRowAt(event->position().toPoint());
    // Repaints only when the tracker reports a change, not at each pixel the pointer moves.
    if (m_hover.track(index, index >= 0, hoverArmed))
        viewport()->update();
}

void SnippetsListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

std::vector<QString> SnippetsListView::keyCaps(const StoredSnippet& record) const
{
    return snippetKeyCaps(m_hotKeys, record);
}

void SnippetsListView::paintEvent(QPaintEvent*)
{
    // Counts the snippet rows drawn in this pass; headers and rows outside the viewport are left
    // out.
    m_paintedRows = 0;
    if (m_listRows.empty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    const int inset = int(m_kit.scaled(8));
    const int width = viewport()->width();
    const int offset = scrollOffset();
    const int height = viewport()->height();
    for (std::size_t i = 0; i < m_listRows.size(); ++i) {
        const int top = int(m_layout.top(i)) - offset;
        // Rows above the viewport are skipped one by one. The first row starting below it ends the
        // loop, because tops grow with the index.
        if (top + int(m_layout.height(i)) < 0)
            continue;
        if (top > height)
            break;
        const SnippetListRow& listRow = m_listRows[i];
        if (listRow.snippet < 0) {
            const QFont font = m_kit.font(kit::DesignTokens::subheadlineMediumFont);
            painter.setFont(font);
            painter.setPen(secondary);
            // The title gets what headerHeight leaves after the gaps: 25 - 4 - 4 = 17 for a first
            // header at scale 1 with a line of 17.
            const int above = int(m_kit.scaled(i == 0 ? 4 : 12));
            const QRect text(inset + int(m_kit.scaled(8)), top + above, width - 2 * inset - 2 * int(m_kit.scaled(8)),
                             headerHeight(i == 0) - above - int(m_kit.scaled(4)));
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, painter.fontMetrics().elidedText(listRow.header, Qt::ElideRight, text.width()));
            continue;
        }
        ++m_paintedRows;
        // The selection is compared by snippet index, the hover by list index; swapping them would
        // mark the wrong row once a header comes before it.
        paintRow(painter, QRect(inset, top, width - 2 * inset, rowHeight()), m_rows[std::size_t(listRow.snippet)],
                 m_selection && *m_selection == listRow.snippet, int(i) == m_hover.row());
    }
}

// Fills the row from both ends: the tile on the left, then caps and keyword from the right, each
// moving `right` inwards. The name is drawn last because it takes the width that remains. A
// selected row keeps its stronger fill when hovered.
void SnippetsListView::paintRow(QPainter& painter, const QRect& area, const StoredSnippet& record, bool selected, bool hovered)
{
    const double radius = m_kit.scaled(10);
    if (selected || hovered)
        painter.fillPath(kit::roundedRectPath(area, radius),
                         m_kit.color(selected ? kit::dynamicOverlayColor(0.10, 0.09) : kit::dynamicOverlayColor(0.05, 0.045)));
    const int padX = int(m_kit.scaled(8));
    const int spacing = int(m_kit.scaled(10));
    const double tile = m_kit.scaled(26);
    const QRectF tileArea(area.left() + padX, area.center().y() + 0.5 - tile / 2, tile, tile);
    const bool dark = m_kit.isDark();
    IconTile::paint(painter, tileArea, IconTile::kRowExtent, IconTile::colors(IconTint::brown, SystemIconTheme{}, dark, QColor()), QImage());
    // The symbol is inset by a fifth on each side, leaving 60% of the tile's width and height.
    const QRectF glyph = IconTile::tileRect(tileArea, IconTile::kRowExtent);
    kit::drawSymbol(painter, QStringLiteral("curlybraces"), glyph.adjusted(glyph.width() * 0.2, glyph.height() * 0.2, -glyph.width() * 0.2,
                                                                           -glyph.height() * 0.2),
                    QColor(255, 255, 255));
    // QRect::right() is the last pixel inside the area, so `right` names the last usable pixel,
    // not the edge after it.
    int right = area.right() - padX;
    // Key caps, then the keyword, from the right edge: the caps as the program shows a bound
    // shortcut everywhere, outlined at the standard size.
    const std::vector<QString> caps = keyCaps(record);
    const QColor capColor = m_kit.color(kit::dynamicOverlayColor(0.4, 0.42));
    const double s = m_kit.metrics().scale;
    // Drawn last to first, so the caps read in their proper order. With `right` at 99, a cap 20
    // wide covers 80 to 99. If another follows at scale 1, `right` becomes 80 - 1 - 2 = 77,
    // leaving pixels 78 and 79 free.
    for (auto it = caps.rbegin(); it != caps.rend(); ++it) {
        const QSize size = KeyCapChip::sizeFor(*it, std::nullopt, KeyCapChip::Scale::standard, s, font());
        const QRectF chip(right + 1 - size.width(), area.center().y() + 0.5 - size.height() / 2.0, size.width(), size.height());
        KeyCapChip::paint(painter, chip, *it, std::nullopt, KeyCapChip::Style::outline, KeyCapChip::Scale::standard, s, m_kit.isDark(),
                          font());
        right = int(chip.left()) - 1 - (it + 1 != caps.rend() ? int(m_kit.scaled(2)) : 0);
    }
    // One less than the spacing, since the keyword's rectangle ends one pixel before `right`. From
    // 79 with a spacing of 10, `right` becomes 70, the keyword ends at 69, and pixels 70 to 79
    // stay free.
    if (!caps.empty())
        right -= spacing - 1;
    if (record.snippet.keyword && !record.snippet.keyword->isEmpty()) {
        painter.setFont(m_kit.font(kit::DesignTokens::captionFont));
        painter.setPen(capColor);
        // Cut to a third of the row so that a long keyword leaves space for the name; the width is
        // measured after the cut, on the text really drawn.
        const QString keyword = painter.fontMetrics().elidedText(*record.snippet.keyword, Qt::ElideRight, area.width() / 3);
        const int w = painter.fontMetrics().horizontalAdvance(keyword);
        painter.drawText(QRect(right - w, area.top(), w, area.height()), Qt::AlignVCenter | Qt::AlignRight, keyword);
        right -= w + spacing;
    }
    // The name, a gap, a space of at least 10 and another gap before what trails it (or the
    // row's end): `right` has already given up the gap on the trailing side.
    const int left = int(tileArea.right()) + spacing;
    painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
    painter.setPen(m_kit.color(kit::DesignTokens::textPrimary()));
    // With `left` 50 and `right` 200 at scale 1 the name gets 200 - 50 - 10 - 10 = 130. The lower
    // bound of 0 covers a row too narrow for its trailing parts.
    const QRect title(left, area.top(), std::max(0, right - left - int(m_kit.scaled(10)) - spacing), area.height());
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, painter.fontMetrics().elidedText(record.snippet.name, Qt::ElideRight, title.width()));
}

// MARK: list and preview

SnippetsContentView::SnippetsContentView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent)
    : QWidget(parent), m_kit(kit), m_hotKeys(hotKeys), m_list(new SnippetsListView(kit, hotKeys, this)),
      m_template(new QPlainTextEdit(this)), m_information(new QWidget(this))
{
    setObjectName(QStringLiteral("snippetsList"));
    // The raw template, placeholders as written: read to the end by scrolling and selected with
    // the pointer for copying, while the keyboard stays with the palette's search field.
    m_template->setObjectName(QStringLiteral("snippetTemplatePreview"));
    m_template->setReadOnly(true);
    m_template->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_template->setFocusPolicy(Qt::NoFocus);
    m_template->viewport()->setFocusPolicy(Qt::NoFocus);
    m_template->setFrameShape(QFrame::NoFrame);
    m_template->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_template->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No margin of the document's own, so the text starts exactly where placeList puts the widget.
    m_template->document()->setDocumentMargin(0);
    m_template->viewport()->setAutoFillBackground(false);
    m_template->setAutoFillBackground(false);
    // The system's subheadline size in a monospaced design, whatever the interface size.
    m_template->setFont(kit::InterfaceMetrics{}.font(kit::FontToken{kit::TextStyle::subheadline, -1, true}));
    // The template's ink follows a light/dark switch while the list shows.
    const auto tint = [this] {
        QPalette colours = m_template->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, m_kit.color(kit::DesignTokens::textPrimary()));
        m_template->setPalette(colours);
    };
    tint();
    kit::followEnvironment(m_template, m_kit, tint);
    m_template->hide();
    m_information->setObjectName(QStringLiteral("snippetInformation"));
    m_information->hide();
    // Another interface size or appearance: the section laid out and inked anew.
    kit::followEnvironment(m_information, m_kit, [this] {
        buildInformation();
        placeList();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(int(m_kit.scaled(240)));
}

int SnippetsContentView::listWidth() const
{
    return SnippetsScreen::listWidth(m_kit.metrics().scale);
}

void SnippetsContentView::setContent(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, QString emptyText,
                                     const ScrollIntent& scroll)
{
    m_selection = selection;
    m_emptyText = std::move(emptyText);
    // The list stays shown while empty, so that assistive technology reads why it is empty.
    m_list->emptyText = m_emptyText;
    // The list must have its rows before selectedRecord is called, as that reads them from the
    // list. The information is rebuilt before placeList, which needs its height.
    m_list->setRows(std::move(rows), selection, scroll);
    const StoredSnippet* selected = selectedRecord();
    if (!selected)
        m_template->clear();
    else if (m_template->toPlainText() != selected->snippet.text)
        m_template->setPlainText(selected->snippet.text);
    m_template->setVisible(selected != nullptr);
    showInformation(selected);
    placeList();
    update();
}

// Null for no selection and for one outside the rows, such as 3 with three rows. The pointer leads
// into the list's own rows, so it must not be kept across the next setRows.
const StoredSnippet* SnippetsContentView::selectedRecord() const
{
    const std::vector<StoredSnippet>& rows = m_list->rows();
    return m_selection && *m_selection >= 0 && std::size_t(*m_selection) < rows.size() ? &rows[std::size_t(*m_selection)] : nullptr;
}

void SnippetsContentView::showInformation(const StoredSnippet* record)
{
    std::vector<SnippetInfoRow> rows;
    if (record)
        rows = SnippetsScreen::infoRows(*record, keyCaps(*record));
    m_information->setVisible(record != nullptr);
    // Equal rows need no rebuilding. The layout test is for the first call: empty rows would equal
    // the initial empty m_informationRows although nothing has been built yet.
    if (rows == m_informationRows && m_information->layout())
        return;
    m_informationRows = std::move(rows);
    buildInformation();
}

void SnippetsContentView::buildInformation()
{
    // Made again whole: the rows are few, and a new snippet rarely keeps the same facts.
    if (QLayout* old = m_information->layout()) {
        // Only direct children are deleted, as each row takes its own labels with it. The old
        // layout has to go too, since a widget accepts no second one. Deleting at once, not later,
        // keeps old rows out of the size hint that placeList reads next.
        for (QWidget* child : m_information->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        delete old;
    }
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    // HexArgb keeps the colour's alpha, which a plain name would drop. The colours are fixed in
    // the style sheets, so another appearance needs the section built again.
    const QString secondaryInk = QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb));
    const QString primaryInk =
        QStringLiteral("color: %1;").arg(m_kit.color(kit::DesignTokens::textPrimary()).name(QColor::HexArgb));
    const QString divider =
        QStringLiteral("background: %1;").arg(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)).name(QColor::HexArgb));
    auto* section = new QVBoxLayout(m_information);
    section->setContentsMargins(0, int(m_kit.scaled(8)), 0, int(m_kit.scaled(8)));
    section->setSpacing(int(m_kit.scaled(6)));
    auto* title = new QLabel(tr("Information"), m_information);
    title->setObjectName(QStringLiteral("snippetInformationTitle"));
    title->setFont(m_kit.font(kit::DesignTokens::subheadlineMediumFont));
    title->setStyleSheet(secondaryInk);
    section->addWidget(title);
    auto* table = new QVBoxLayout;
    table->setSpacing(0);
    const QFont caption = m_kit.font(kit::DesignTokens::captionFont);
    for (std::size_t i = 0; i < m_informationRows.size(); ++i) {
        // Rules stand only between rows: three rows get two.
        if (i > 0) {
            auto* rule = new QWidget(m_information);
            rule->setFixedHeight(1);
            rule->setStyleSheet(divider);
            table->addWidget(rule);
        }
        auto* row = new QWidget(m_information);
        row->setObjectName(QStringLiteral("snippetInformationRow"));
        auto* line = new QHBoxLayout(row);
        const int vertical = int(m_kit.scaled(4));
        line->setContentsMargins(0, vertical, 0, vertical);
        line->setSpacing(int(m_kit.scaled(6)));
        auto* label = new QLabel(m_informationRows[i].label, row);
        label->setFont(caption);
        label->setStyleSheet(secondaryInk);
        line->addWidget(label);
        // At least 10 between two gaps of 6; the layout puts its spacing only between the label
        // and the value, not around the spacer.
        line->addSpacing(int(m_kit.scaled(10) + m_kit.scaled(6)));
        // The stretch takes the spare width, which pushes the value to the right end of the line.
        line->addStretch(1);
        auto* value = new kit::MiddleCutLabel(m_informationRows[i].value, row);
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        value->setFont(caption);
        value->setStyleSheet(primaryInk);
        line->addWidget(value);
        table->addWidget(row);
    }
    section->addLayout(table);
}

// The information takes the height it asks for at the bottom and the template gets the rest. In an
// area 400 high with 120 of information, that starts at 399 + 1 - 120 = 280, and the template runs
// from 12 for 400 - 120 - 12 = 268, ending where it begins. Has to run again after a change of
// size or of the information.
void SnippetsContentView::placeList()
{
    m_list->setGeometry(0, 0, listWidth(), height());
    if (selectedRecord()) {
        const QRect area = previewArea();
        const int information = m_information->sizeHint().height();
        m_information->setGeometry(area.left() + 12, area.bottom() + 1 - information, std::max(0, area.width() - 24), information);
        m_template->setGeometry(area.left() + 12, area.top() + 12, std::max(0, area.width() - 24),
                                std::max(0, area.height() - information - 12));
    }
}

QRect SnippetsContentView::previewArea() const
{
    const int width = listWidth();
    // The one column left out after the list is the divider that paintEvent draws. With a list of
    // 300 in a view of 700 the area starts at 301 and is 399 wide.
    return QRect(width + 1, 0, std::max(0, this->width() - width - 1), height());
}

void SnippetsContentView::resizeEvent(QResizeEvent*)
{
    placeList();
}

std::optional<std::int64_t> SnippetsContentView::rowAt(QPoint point) const
{
    // The list sits at this widget's origin, so the point passes on unchanged; the preview side
    // has to be ruled out here because the list does not test the horizontal position.
    if (m_list->rows().empty() || point.x() < 0 || point.x() >= listWidth())
        return std::nullopt;
    return m_list->rowAt(point);
}

std::vector<QString> SnippetsContentView::keyCaps(const StoredSnippet& record) const
{
    return snippetKeyCaps(m_hotKeys, record);
}

void SnippetsContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without rows the message has the whole widget to itself and no divider is drawn.
    if (m_list->rows().empty()) {
        kit::paintEmptyListMessage(painter, rect(), m_emptyText, m_kit);
        return;
    }
    const int width = listWidth();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
    painter.drawRect(QRect(width, 0, 1, height()));
}

} // namespace kv
