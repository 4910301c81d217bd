/*
 * Shows a command's actions as a scrolling list above a search field, and paints the rows itself.
 * The full set of actions is fixed at construction; typing goes out through a callback, and the
 * owner answers with present, which maps the filtered rows back to that set. Layout turns those
 * rows into offsets that scrolling, hit testing and painting all share, so it has to run after the
 * rows change and before any of these. Selection also belongs to the owner: the pointer proposes a
 * row, and present makes it current.
 */
#include "extensions/views/ui/extension_actions_panel.h"

#include "core/localized_text.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/extension_palette_modifiers.h"
#include "extensions/views/ui/extension_command_view.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kv::extensions {

namespace {

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// At scale 1 the length passes through unrounded, so fractional design sizes survive there.
double scaledBy(double length, double scale) { return scale == 1.0 ? length : roundHalfAway(length * scale); }

const kit::DynamicColor& selectionColor()
{
    static const kit::DynamicColor color = kit::dynamicOverlayColor(0.10, 0.09);
    return color;
}
const kit::DynamicColor& placeholderColor()
{
    static const kit::DynamicColor color = kit::dynamicOverlayColor(0.40, 0.42);
    return color;
}

// The panel's outline: continuous-looking corners of 16, but 18 at the bottom right, where the
// search field's rounded end sits.

} // namespace

// Returns the full height of the rows and the part shown at once. At scale 1 without header or
// sections a row is 36 and the limit is 37 * 5.5, rounded to 204. Five rows need 184 and show
// whole. Ten need 369, and the cut falls at 203, the middle of the sixth row, so a half row shows
// that more follows.
ExtensionActionsPanel::Heights ExtensionActionsPanel::listHeights(const std::vector<ExtensionActionItem>& items, bool hasHeader,
                                                                  double hairline, double scale)
{
    const double row = 2 * scaledBy(8, scale) + scaledBy(20, scale);
    // The same sum as headerHeight. It is added to the limit as well, so a header does not cost
    // the list any rows.
    double y = hasHeader ? scaledBy(16, scale) + 1.5 * scaledBy(4, scale) + 1 : 0;
    const double most = roundHalfAway((row + 1) * 5.5) + y;
    std::optional<double> lastFitting;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // These gaps must match the ones in relayout, or the scroll range would disagree with
        // where the rows are drawn.
        if (i > 0)
            y += items[i].startsSection ? 2 * scaledBy(8, scale) + hairline : 1;
        const double middle = std::floor(y + row / 2);
        if (middle <= most)
            lastFitting = middle;
        y += row;
    }
    return {y, y > most ? lastFitting.value_or(most) : y};
}

ExtensionActionsPanel::ExtensionActionsPanel(kit::KitEnvironment& environment, ExtensionImageStore* images,
                                             std::vector<ExtensionActionItem> model, ShortcutRow shortcutRow,
                                             Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_images(images), m_model(std::move(model)),
      m_shortcutRow(std::move(shortcutRow)), m_callbacks(std::move(callbacks)), m_ownScheduler(this),
      m_band(m_ownScheduler, [this] { update(); })
{
    setObjectName(QStringLiteral("ExtensionActionsPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends moves only while a button is held, and hovering could not select
    // a row.
    setMouseTracking(true);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("ExtensionActionsSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("Search for actions…"));
    m_search->setAccessibleName(m_search->placeholderText());
    // textEdited fires for the user's typing but not for setText, so a text set by the program is
    // not reported as a query.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_callbacks.queryChanged)
            m_callbacks.queryChanged(text);
    });
    // An image that arrives later only needs a repaint, because the icon's slot has a fixed size.
    if (m_images)
        connect(m_images, &ExtensionImageStore::changed, this, qOverload<>(&QWidget::update));
    connect(&environment, &kit::KitEnvironment::changed, this, [this] { relayout(); });
    // No rows are present yet, so the panel first takes the size of its "No Results" form; present
    // brings the rows.
    relayout();
}

QWidget* ExtensionActionsPanel::searchField() { return m_search; }

double ExtensionActionsPanel::s(double length) const { return m_environment.scaled(length); }

double ExtensionActionsPanel::rowHeight() const { return 2 * s(8) + s(20); }

double ExtensionActionsPanel::headerHeight() const { return m_header ? s(16) + 1.5 * s(4) + 1 : 0; }

// One device pixel in logical units: 0.5 at a ratio of 2. A ratio below 1 is treated as 1.
double ExtensionActionsPanel::hairline() const { return 1.0 / std::max(1.0, devicePixelRatioF()); }

double ExtensionActionsPanel::listAreaHeight() const
{
    // An empty result keeps the room of one row for the "No Results" text.
    if (m_items.empty())
        return 2 * s(8) + headerHeight() + rowHeight();
    return 2 * s(8) + m_heights.visible;
}

// At scale 1 with ten plain rows the height is 16 + 203 for the list, a hairline and 36 for the
// search field: 256 when the hairline is 1.
QSize ExtensionActionsPanel::sizeHint() const
{
    const double search = 2 * s(8) + s(20);
    return QSize(int(s(320)), int(std::ceil(listAreaHeight() + hairline() + search)));
}

// Recomputes all that depends on the rows, the scale or the colours, and gives the panel a fixed
// size to match. The offsets in m_blocks count from the top of the scrolled content, header
// included, not from the panel's edge.
void ExtensionActionsPanel::relayout()
{
    const double scale = m_environment.metrics().scale;
    m_heights = listHeights(m_items, bool(m_header), hairline(), scale);
    m_blocks.clear();
    double y = headerHeight();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Block block;
        if (i > 0) {
            if (m_items[i].startsSection) {
                // The line comes after the first half of the gap. A row that starts no section
                // keeps the block's initial value, and painting skips negative ones.
                block.separatorY = y + s(8);
                y += 2 * s(8) + hairline();
            } else {
                y += 1;
            }
        }
        block.rowY = y;
        y += rowHeight();
        m_blocks.push_back(block);
    }
    // A filter may have shortened the list, which would leave the old scroll position past its new
    // end.
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, m_heights.content - m_heights.visible));

    QFont font = m_environment.font(kit::DesignTokens::bodyFont);
    m_search->setFont(font);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Text, m_environment.color(kit::DesignTokens::textPrimary()));
    pal.setColor(QPalette::PlaceholderText, m_environment.color(placeholderColor()));
    // A clear base lets the panel's glass show through the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(pal);
    m_search->setTextMargins(int(s(16)), 0, int(s(16)), 0);
    const double searchHeight = 2 * s(8) + s(20);
    const QSize size = sizeHint();
    setFixedSize(size);
    // Drawn half a point higher than its slot, so that its text sits level with the panel's curve.
    m_search->setGeometry(QRect(0, int(size.height() - searchHeight - s(2) / 2), size.width(), int(searchHeight)));
    update();
}

// Takes the filtered rows and the owner's selection, which counts shown rows rather than positions
// in the model.
void ExtensionActionsPanel::present(const FilteredMenu& menu, int selection)
{
    std::vector<ExtensionActionItem> items;
    items.reserve(menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        // A menu without source rows is read as unfiltered, position for position. A source
        // outside the model yields a bare item with just the menu's title.
        const int source = i < menu.sourceRows.size() ? menu.sourceRows[i] : int(i);
        ExtensionActionItem item = source >= 0 && source < int(m_model.size()) ? m_model[std::size_t(source)] : ExtensionActionItem{};
        if (source < 0 || source >= int(m_model.size()))
            item.title = menu.items[i].title;
        // Filtering decides where sections start among the rows that are left.
        item.startsSection = menu.items[i].startsSection;
        items.push_back(std::move(item));
    }
    m_sourceRows = menu.sourceRows;
    // Compares what the layout depends on: header, row count and section starts, with titles to
    // notice that other rows took their place.
    const bool changed = menu.header != m_header || items.size() != m_items.size()
        || !std::equal(items.begin(), items.end(), m_items.begin(), [](const auto& a, const auto& b) {
               return a.title == b.title && a.startsSection == b.startsSection;
           });
    // Header and items must both be in place before relayout, and relayout must run before
    // scrollIntoView, which reads the new offsets.
    m_header = menu.header;
    m_items = std::move(items);
    if (changed)
        relayout();
    if (selection != m_selection) {
        m_selection = selection;
        // The pointer's choice is used up here, so it excuses one selection change from scrolling
        // and no later one.
        const auto hovered = std::exchange(m_hoverSelection, std::nullopt);
        // A row the pointer chose is already under it; only keyboard moves scroll.
        if (!hovered || *hovered != selection)
            scrollIntoView(selection);
        update();
    } else if (changed) {
        scrollIntoView(selection);
    }
}

void ExtensionActionsPanel::scrollIntoView(int row)
{
    if (row < 0 || row >= int(m_blocks.size()))
        return;
    // The first row scrolls to the very top, so that a header above it comes into view too.
    const double top = row == 0 ? 0 : m_blocks[std::size_t(row)].rowY;
    const double bottom = m_blocks[std::size_t(row)].rowY + rowHeight();
    if (top < m_scroll)
        m_scroll = top;
    else if (bottom > m_scroll + m_heights.visible)
        m_scroll = bottom - m_heights.visible;
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, m_heights.content - m_heights.visible));
    update();
}

bool ExtensionActionsPanel::handleKey(const PaletteKeyPress& press, QChar chord)
{
    // Plain keys are left to the caller, so typing and unmodified navigation never run an action
    // here.
    if (press.noModifiers() || !m_shortcutRow)
        return false;
    const auto pressed = ExtensionPressedKey::of(press, chord);
    // The first shown row that declares the chord: an action the filter left out is not the
    // panel's to run, and it does not hide a later one with the same shortcut.
    for (std::size_t i = 0; i < m_sourceRows.size(); ++i) {
        // The shortcut is looked up by the row's place in the model, while the callback gets its
        // place among the shown rows.
        if (!m_shortcutRow(m_sourceRows[i], pressed.key, pressed.modifiers))
            continue;
        if (m_callbacks.activated)
            m_callbacks.activated(int(i));
        // The press counts as handled once a row claims it, even with no callback set.
        return true;
    }
    return false;
}

// Finds a row only inside the list's margins. The header, separators and gaps between rows belong
// to none.
std::optional<int> ExtensionActionsPanel::rowAt(QPointF point) const
{
    if (m_items.empty() || point.y() < s(8) || point.y() >= s(8) + m_heights.visible || point.x() < s(8)
        || point.x() >= width() - s(8))
        return std::nullopt;
    // Undoes the shift that paintEvent applies. At scale 1, with scroll 18 and the band at rest, y
    // 50 becomes 60 and falls in the second row, which spans 37 to 73.
    const double y = point.y() - s(8) + m_scroll - m_band.offset();
    for (std::size_t i = 0; i < m_blocks.size(); ++i)
        if (y >= m_blocks[i].rowY && y < m_blocks[i].rowY + rowHeight())
            return int(i);
    return std::nullopt;
}

void ExtensionActionsPanel::mouseMoveEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position());
    // A missing hoverArmed callback counts as not armed, so the pointer then selects nothing.
    if (!row || *row == m_selection || !m_callbacks.hoverArmed || !m_callbacks.hoverArmed())
        return;
    // Set before the callback, because the owner may call present from inside it, and present
    // reads this value to leave the scroll alone.
    m_hoverSelection = *row;
    if (m_callbacks.selectionChanged)
        m_callbacks.selectionChanged(*row);
}

void ExtensionActionsPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto row = rowAt(event->position()); row && m_callbacks.activated)
        m_callbacks.activated(*row);
}

void ExtensionActionsPanel::wheelEvent(QWheelEvent* event)
{
    const double before = m_scroll;
    // Touchpads may give exact pixels. A wheel gives angles, where 120 is one usual notch, and
    // moves the list by one row for each.
    const double delta = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * rowHeight() : event->pixelDelta().y();
    const double most = std::max(0.0, m_heights.content - m_heights.visible);
    // A list that scrolls gives at its ends; one that fits stays put.
    if (m_heights.content > m_heights.visible && m_band.wheel(delta, m_scroll <= 0, m_scroll >= most, m_heights.visible / 4))
        return;
    // A positive delta moves towards the top, hence the subtraction.
    m_scroll = std::clamp(m_scroll - delta, 0.0, most);
    if (m_scroll != before)
        update();
}

void ExtensionActionsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void ExtensionActionsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    const QPainterPath shape = kit::continuousCornersPath(frame, s(16), s(16), s(36) / 2, s(16));
    kit::paintGlass(painter, shape, m_environment, kit::DesignTokens::panelTint());
    // Keeps rows and lines inside the rounded outline for the rest of the painting.
    painter.setClipPath(shape);

    const QColor separator = m_environment.color(kit::DesignTokens::separator());
    const double listHeight = listAreaHeight();
    const double pad = s(8);
    const double rowH = rowHeight();

    // Takes its top as an argument because the empty panel draws it in panel coordinates, and the
    // list in scrolled ones.
    auto paintHeader = [&](double top) {
        if (!m_header)
            return;
        painter.setFont(m_environment.font(kit::DesignTokens::subheadlineMediumFont));
        painter.setPen(m_environment.color(kit::DesignTokens::textSecondary()));
        const QRectF text(pad + s(10), top + s(4), frame.width() - 2 * pad - 2 * s(10), s(16));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(painter.font()).elidedText(*m_header, Qt::ElideRight, text.width()));
    };

    if (m_items.empty()) {
        paintHeader(pad);
        painter.setFont(m_environment.font(kit::DesignTokens::bodyFont));
        painter.setPen(m_environment.color(placeholderColor()));
        painter.drawText(QRectF(pad, pad + headerHeight(), frame.width() - 2 * pad, rowH), Qt::AlignCenter, tr("No Results"));
    } else {
        painter.save();
        const QRectF viewport(0, pad, frame.width(), m_heights.visible);
        // The rows scroll under the list's margins, which stay part of the list.
        painter.setClipRect(QRectF(0, 0, frame.width(), listHeight), Qt::IntersectClip);
        painter.translate(0, pad - m_scroll + m_band.offset());
        paintHeader(0);
        const QColor selection = m_environment.color(selectionColor());
        const QColor primary = m_environment.color(kit::DesignTokens::textPrimary());
        const QColor red = m_environment.color(kit::DesignTokens::systemRed());
        const QColor iconTint = m_environment.color(kit::dynamicOverlayColor(0.7, 0.7));
        const QFont body = m_environment.font(kit::DesignTokens::bodyFont);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const Block& block = m_blocks[i];
            // Skips rows out of sight. The range is wider by one margin at each end, since rows
            // remain visible there while they scroll.
            if (block.rowY + rowH < m_scroll - pad || block.rowY > m_scroll + viewport.height() + pad)
                continue;
            if (block.separatorY >= 0)
                painter.fillRect(QRectF(pad + pad, block.separatorY, frame.width() - 4 * pad, hairline()), separator);
            const QRectF row(pad, block.rowY, frame.width() - 2 * pad, rowH);
            if (int(i) == m_selection) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(selection);
                painter.drawPath(kit::roundedRectPath(row, s(10)));
            }
            const ExtensionActionItem& item = m_items[i];
            const double iconSide = s(20);
            const QRectF icon(row.left() + s(8), row.center().y() - iconSide / 2, iconSide, iconSide);
            if (item.icon) {
                paintExtensionImage(painter, icon, item.icon, m_images, iconTint);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_environment.color(kit::dynamicOverlayColor(0.06, 0.06)));
                // The corner radius keeps the proportion of 10 to 24 at the icon's side: about 8.3
                // for a side of 20.
                painter.drawPath(kit::roundedRectPath(icon, s(10) * iconSide / s(24)));
            }
            // Key caps at the trailing end, outlined at the standard size, measured first so the
            // title knows its room.
            const double scale = m_environment.metrics().scale;
            std::vector<QSize> capSizes;
            double capsWidth = 0;
            for (int c = 0; c < item.shortcutCaps.size(); ++c) {
                capSizes.push_back(KeyCapChip::sizeFor(item.shortcutCaps[c], std::nullopt, KeyCapChip::Scale::standard, scale, body));
                capsWidth += capSizes.back().width() + (c ? s(2) : 0);
            }
            // Caps are laid out from the right. At scale 1 in a panel 320 wide the row ends at
            // 312; two caps of 20 with a gap of 2 take 42 and start at 262.
            double capX = row.right() - s(8) - capsWidth;
            for (int c = 0; c < item.shortcutCaps.size(); ++c) {
                const QSize size = capSizes[std::size_t(c)];
                const QRectF box(capX, row.center().y() - size.height() / 2.0, size.width(), size.height());
                KeyCapChip::paint(painter, box, item.shortcutCaps[c], std::nullopt, KeyCapChip::Style::outline,
                                  KeyCapChip::Scale::standard, scale, m_environment.isDark(), body);
                capX += size.width() + s(2);
            }
            const double titleLeft = icon.right() + s(8);
            // The gap before the caps is dropped when there are none. In the example above the
            // title runs from 44 to 256.
            const double titleRight = row.right() - s(8) - capsWidth - (capsWidth > 0 ? s(6) : 0);
            painter.setFont(body);
            painter.setPen(item.isDestructive ? red : primary);
            // Wide caps could leave less than no room, so the width stops at zero.
            const QRectF title(titleLeft, row.top(), std::max(0.0, titleRight - titleLeft), rowH);
            painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(body).elidedText(item.title, Qt::ElideRight, title.width()));
        }
        // Drops the scroll shift and the list's clip, so the line above the search field lands in
        // panel coordinates.
        painter.restore();
    }
    painter.fillRect(QRectF(0, listHeight, frame.width(), hairline()), separator);
}

} // namespace kv::extensions
