/*
 * Lays out and draws proposed replies as chips. A new list of choices replaces the chips, the flow
 * layout breaks them into rows, and a click on a chip sends its stored text on through the group's
 * signal. The row arithmetic is static and sees items only through a measuring callback; size
 * hint, height for width and placement run it with the same callback, so the height asked for
 * matches the rows placed. Painting, hover and clicks share one capsule shape. Fonts and lengths
 * come from the kit environment, which is held by pointer and must outlive the widgets.
 */
#include "ai/transcript/ui/chat_suggestion_chips.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

QString chipText(const char* text)
{
    return QCoreApplication::translate("ChatSuggestions", text);
}


QColor chipOverlay(bool dark, double onDark, double onLight)
{
    // The alpha is cut, not rounded: 0.07 gives int(17.85) = 17.
    return dark ? QColor(255, 255, 255, int(onDark * 255)) : QColor(0, 0, 0, int(onLight * 255));
}

} // namespace

QMargins ChatChipSurface::padding(const kit::InterfaceMetrics& metrics, bool leadsWithBadge)
{
    return {metrics.scaledInt(leadsWithBadge ? 6 : 12), metrics.scaledInt(6), metrics.scaledInt(12), metrics.scaledInt(6)};
}

void ChatChipSurface::paint(QPainter& painter, const QRectF& bounds, bool dark, bool hovered, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen reaches half a pixel to either side of its path; the inset keeps the outline
    // within the bounds.
    const QRectF edge = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    // Pressed is tested before hovered, since a pressed chip is normally hovered too: on dark
    // 0.16, then 0.12, then 0.07 at rest.
    painter.fillPath(capsule, chipOverlay(dark, pressed ? 0.16 : hovered ? 0.12 : 0.07, pressed ? 0.12 : hovered ? 0.08 : 0.04));
    painter.setPen(QPen(chipOverlay(dark, 0.14, 0.1), 1));
    painter.drawPath(capsule);
    painter.restore();
}

void ChatChipSurface::paintFocusRing(QPainter& painter, const QRectF& bounds, const QColor& accent)
{
    // Inset by half the 2-pixel pen, so the widget's edge does not clip the ring. Smooth edges
    // depend on the render hint the caller has set.
    const QRectF edge = bounds.adjusted(1, 1, -1, -1);
    QPainterPath ring;
    ring.addRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    painter.save();
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    painter.restore();
}

bool ChatChipSurface::contains(const QSizeF& size, const QPointF& point)
{
    // Half the shorter side, so the lower clamp bound below cannot pass the upper one, which
    // std::clamp requires.
    const double radius = std::min(size.width(), size.height()) / 2;
    if (point.x() < 0 || point.y() < 0 || point.x() > size.width() || point.y() > size.height())
        return false;
    // Outside the straight middle, the point must lie within the end's half circle.
    const double cx = std::clamp(point.x(), radius, size.width() - radius);
    // In a chip of 100 by 30 the radius is 15 and cy is 15 for every point. The point (2, 2) gets
    // the centre (15, 15), about 18.4 away, and is outside; (50, 2) gets (50, 15), 13 away, and is
    // inside.
    const double cy = std::clamp(point.y(), radius, size.height() - radius);
    return std::hypot(point.x() - cx, point.y() - cy) <= radius;
}

// Fills rows greedily in index order. Three items 100 wide with spacing 6 reach 100, 206 and 312:
// a maximum of 312 keeps one row, 306 moves the third item to a second.
std::vector<ChatFlowLayout::Row> ChatFlowLayout::rows(int count, std::optional<int> maxWidth, int spacing, const Measure& measure)
{
    std::vector<Row> out;
    if (count <= 0)
        return out;
    Row row;
    for (int i = 0; i < count; ++i) {
        // The natural size comes first; only an item wider than the maximum is measured again at
        // that maximum.
        QSize size = measure(i, std::nullopt);
        if (maxWidth && size.width() > *maxWidth)
            size = measure(i, *maxWidth);
        // Exactly filling the width still fits.
        if (!row.indices.empty() && maxWidth && spacing + row.width + size.width() > *maxWidth) {
            out.push_back(std::move(row));
            // Moving from a row leaves its width and height as they were, so the next row must
            // start from a fresh one.
            row = Row{};
        }
        row.width = row.indices.empty() ? size.width() : spacing + row.width + size.width();
        row.height = std::max(row.height, size.height());
        row.indices.push_back(i);
    }
    // Each break is followed by adding an item, so this last row is not empty.
    out.push_back(std::move(row));
    return out;
}

QSize ChatFlowLayout::size(const std::vector<Row>& rows, std::optional<int> maxWidth, int spacing)
{
    // Without rows the unsigned size() - 1 below would wrap around.
    if (rows.empty())
        return {0, 0};
    int widest = 0;
    int height = 0;
    for (const Row& row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // Spacing lies only between rows: two rows 20 high and 6 apart make 46.
    height += spacing * int(rows.size() - 1);
    return {maxWidth ? std::min(*maxWidth, widest) : widest, height};
}

ChatFlowLayout::ChatFlowLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    // The row arithmetic and the placement leave margins out of account.
    setContentsMargins(0, 0, 0, 0);
}

ChatFlowLayout::~ChatFlowLayout()
{
    // The layout owns its items but not their widgets, which belong to the parent widget.
    for (QLayoutItem* item : m_items)
        delete item;
}

void ChatFlowLayout::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
    invalidate();
}

void ChatFlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

QLayoutItem* ChatFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

// Passes ownership of the item to the caller. The null past the end is what stops loops that empty
// the layout by taking index 0.
QLayoutItem* ChatFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

QSize ChatFlowLayout::measureItem(int index, std::optional<int> width) const
{
    QLayoutItem* item = m_items[std::size_t(index)];
    const QSize hint = item->sizeHint();
    if (!width)
        return hint;
    // A chip has no height for width, so when narrowed it keeps its one-line height.
    return {*width, item->hasHeightForWidth() ? item->heightForWidth(*width) : hint.height()};
}

QSize ChatFlowLayout::sizeHint() const
{
    const auto measure = [this](int i, std::optional<int> w) { return measureItem(i, w); };
    return size(rows(count(), std::nullopt, m_spacing, measure), std::nullopt, m_spacing);
}

// At width 0 each chip measures 0 wide and any positive spacing breaks the row, so the minimum is
// the height of all chips stacked: three of 30, 6 apart, give 102.
QSize ChatFlowLayout::minimumSize() const
{
    // Any width will do: a chip too wide for it cuts its text.
    return {0, count() ? heightForWidth(0) : 0};
}

int ChatFlowLayout::heightForWidth(int width) const
{
    const auto measure = [this](int i, std::optional<int> w) { return measureItem(i, w); };
    return size(rows(count(), width, m_spacing, measure), width, m_spacing).height();
}

void ChatFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int width = rect.width();
    const auto measure = [this](int i, std::optional<int> w) { return measureItem(i, w); };
    int y = rect.top();
    for (const Row& row : rows(count(), width, m_spacing, measure)) {
        int x = rect.left();
        for (const int index : row.indices) {
            // A row keeps indices, not item sizes, so the two-step measuring of rows() is repeated
            // here. The two must stay alike, or chips would overlap or leave their row.
            QSize size = measureItem(index, std::nullopt);
            if (size.width() > width)
                size = measureItem(index, width);
            m_items[std::size_t(index)]->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + m_spacing;
        }
        y += row.height + m_spacing;
    }
}

ChatSuggestionChip::ChatSuggestionChip(const QString& choice, kit::KitEnvironment& kit, QWidget* parent)
    : QAbstractButton(parent)
    , m_choice(choice)
    , m_kit(&kit)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, moves arrive only while a button is held, and hover could not change
    // between capsule and corner.
    setMouseTracking(true);
    // Reached with Tab (a click sends at once and leaves the focus where it was).
    setFocusPolicy(Qt::TabFocus);
    setToolTip(chipText("Reply “%1”").arg(choice));
    setAccessibleName(chipText("Reply: %1").arg(choice));
    setText(choice);
    setFont(kit.font(kit::FontToken{kit::TextStyle::callout}));
}

QMargins ChatSuggestionChip::padding() const
{
    return ChatChipSurface::padding(m_kit->metrics(), false);
}

int ChatSuggestionChip::symbolSide() const
{
    // The arrow at the caption font's size.
    return int(std::lround(QFontMetricsF(m_kit->font(kit::FontToken{kit::TextStyle::caption})).capHeight() * 1.2));
}

int ChatSuggestionChip::gap() const
{
    return m_kit->metrics().scaledInt(6);
}

QSize ChatSuggestionChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QMargins pad = padding();
    // Rounded up, with a pixel to spare: the eliding measures in fractions and must not cut a text that fits.
    const int text = int(std::ceil(metrics.horizontalAdvance(m_choice))) + 1;
    // The same parts in the same order are subtracted in shownText() and laid out in paintEvent();
    // change all three together.
    return {pad.left() + symbolSide() + gap() + text + pad.right(),
            int(std::ceil(std::max<qreal>(metrics.height(), symbolSide()))) + pad.top() + pad.bottom()};
}

QString ChatSuggestionChip::shownText() const
{
    const QMargins pad = padding();
    const int room = width() - (pad.left() + symbolSide() + gap() + pad.right());
    // The chip may be narrower than its fixed parts, which would make the room negative.
    return QFontMetricsF(font()).elidedText(m_choice, Qt::ElideRight, std::max(0, room));
}

void ChatSuggestionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The surface restores the painter's state, its own hint included, so the ring and the arrow
    // need this one.
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_kit ? m_kit->isDark() : palette().color(QPalette::Window).lightness() < 128;
    ChatChipSurface::paint(painter, QRectF(rect()), dark, m_hovered, isDown());
    if (hasFocus())
        ChatChipSurface::paintFocusRing(painter, QRectF(rect()), palette().color(QPalette::Highlight));
    const QMargins pad = padding();
    const int side = symbolSide();
    const QRectF symbol(pad.left(), (height() - side) / 2.0, side, side);
    kit::drawSymbol(painter, QStringLiteral("arrow.turn.down.right"), symbol, chipOverlay(dark, 0.4, 0.42));
    painter.setPen(chipOverlay(dark, 1, 1));
    painter.setFont(font());
    const int textLeft = pad.left() + side + gap();
    painter.drawText(QRectF(textLeft, 0, width() - textLeft - pad.right(), height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void ChatSuggestionChip::changeEvent(QEvent* event)
{
    // The font arrives with the parent's: the row must measure the chip again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void ChatSuggestionChip::enterEvent(QEnterEvent* event)
{
    // The pointer can enter through a corner outside the capsule, which does not count as hover.
    m_hovered = ChatChipSurface::contains(size(), event->position());
    update();
    QAbstractButton::enterEvent(event);
}

void ChatSuggestionChip::mouseMoveEvent(QMouseEvent* event)
{
    if (const bool over = ChatChipSurface::contains(size(), event->position()); over != m_hovered) {
        m_hovered = over;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

// QAbstractButton asks this for presses and releases, so clicks follow the same shape as hover.
bool ChatSuggestionChip::hitButton(const QPoint& position) const
{
    return ChatChipSurface::contains(size(), position);
}

void ChatSuggestionChip::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ChatSuggestionChips::ChatSuggestionChips(kit::KitEnvironment& kit, QWidget* parent)
    : QWidget(parent)
    , m_kit(&kit)
    , m_layout(new ChatFlowLayout(kit.metrics().scaledInt(6), this))
{
    setAccessibleName(chipText("Suggested replies"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Less width means more rows, so the height depends on the width given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new interface size while the chips show: their font and the room between them follow.
    kit::followEnvironment(this, kit, [this] {
        // Spacing and fonts are stored and must be set again; each new font makes its chip ask to
        // be measured. Padding and arrow size are read from the kit at every use.
        m_layout->setSpacing(m_kit->metrics().scaledInt(6));
        for (int i = 0; i < m_layout->count(); ++i)
            if (ChatSuggestionChip* shown = chip(i))
                shown->setFont(m_kit->font(kit::FontToken{kit::TextStyle::callout}));
    });
}

void ChatSuggestionChips::setChoices(const QStringList& choices)
{
    // Rebuilding for an equal list would lose a chip's keyboard focus and hover.
    if (choices == m_choices)
        return;
    m_choices = choices;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Deleting an item leaves its widget alive, so both go, the widget first because it is
        // reached through the item.
        delete item->widget();
        delete item;
    }
    // A chip is its position: the same text offered twice is two chips.
    for (const QString& choice : choices) {
        auto* chip = new ChatSuggestionChip(choice, *m_kit, this);
        // The lambda holds its own copy of the full text, so a chip drawn with an ellipsis still
        // sends everything.
        connect(chip, &QAbstractButton::clicked, this, [this, choice] { Q_EMIT chosen(choice); });
        m_layout->addWidget(chip);
    }
    updateGeometry();
}

// Indices follow the order of the choices; one out of range gives null.
ChatSuggestionChip* ChatSuggestionChips::chip(int index) const
{
    QLayoutItem* item = m_layout->itemAt(index);
    return item ? qobject_cast<ChatSuggestionChip*>(item->widget()) : nullptr;
}

} // namespace kv
