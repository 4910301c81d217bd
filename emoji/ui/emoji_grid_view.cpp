/*
 * Paints emoji in a scrolling grid of sections and turns pointer input into callbacks.
 * `setContent` replaces the data, then lays it out, fits the scroll bar and follows the selection,
 * in that order, since each step reads what the one before it computed. Positions in `m_placed`
 * are content coordinates; painting, hit testing and accessibility subtract or add `offset()` to
 * reach the viewport. Painting first gathers the visible glyphs so that missing ones are drawn in
 * one batch, then paints the cells. Rounded fills and glyph images are kept in caches shared
 * between views, while the selected cell's glow is kept per view.
 */
#include "emoji/ui/emoji_grid_view.h"

#include "emoji/ui/emoji_glyph_images.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QCache>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

// Unscaled lengths, each passed through `emojiScaledLength` before use. A header's height is its
// top gap, text and bottom gap: 4 + 18 + 8 = 30 for the first one and 14 + 18 + 8 = 40 for later
// ones.
constexpr double kPadding = 16, kSpacing = 8, kTopPadding = 4, kBottomPadding = 8, kRadius = 12;
constexpr double kHeaderTextHeight = 18, kFirstHeaderTop = 4, kHeaderTop = 14, kHeaderBottom = 8;

// The antialiased rounded fills are most of a frame once the glyphs are kept (two thirds of it
// with 40 cells), so each fill is drawn once per size, colour and quarter-pixel phase and copied
// to whole device pixels after that. The phase keeps the edges where a direct fill puts them.
QCache<QString, QPixmap>& cellFills()
{
    // Entries are inserted at the default cost of 1, so the limit is 64 fills, whatever their size
    // in pixels.
    static QCache<QString, QPixmap> cache(64);
    return cache;
}

// `size` and `radius` are logical lengths, while `phase` is in device pixels. Every input that
// changes the pixels is in the key; a new one must be added there too, or a stale fill would be
// returned.
QPixmap cellFill(const QSizeF& size, double radius, const QColor& color, qreal ratio, QPointF phase)
{
    QCache<QString, QPixmap>& cache = cellFills();
    const QString key = QString::number(size.width(), 'f', 2) + QLatin1Char('\x1f') + QString::number(size.height(), 'f', 2) +
                        QLatin1Char('\x1f') + QString::number(radius, 'f', 2) + QLatin1Char('\x1f') + QString::number(color.rgba(), 16) +
                        QLatin1Char('\x1f') + QString::number(ratio) + QLatin1Char('\x1f') + QString::number(phase.x()) +
                        QLatin1Char('\x1f') + QString::number(phase.y());
    if (const QPixmap* found = cache.object(key))
        return *found;
    // The image needs room for the phase shift and one more pixel for the soft edge. A width of 80
    // at ratio 1.25 with phase 0.75 gives ceil(100.75) + 1 = 102 device pixels.
    auto* image = new QPixmap(QSize(int(std::ceil(size.width() * ratio + phase.x())) + 1, int(std::ceil(size.height() * ratio + phase.y())) + 1));
    image->setDevicePixelRatio(ratio);
    image->fill(Qt::transparent);
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The painter works in logical units once the image has a pixel ratio, so the phase is divided
    // by it.
    shape.addRoundedRect(QRectF(QPointF(phase.x() / ratio, phase.y() / ratio), size), radius, radius);
    painter.fillPath(shape, color);
    painter.end();
    // The copy is taken before the insert because the cache then owns the pointer and may delete
    // the pixmap. Copying a pixmap shares its pixels, so this costs little.
    const QPixmap copy = *image;
    cache.insert(key, image);
    return copy;
}

// Splits a logical position into whole device pixels and the rest, rounded to a quarter pixel.
std::pair<QPointF, QPointF> devicePixelPhase(QPointF position, qreal ratio)
{
    // At ratio 1.25, 10.2 becomes 12.75 device pixels, which splits into 12 (9.6 logical) and a
    // phase of 0.75. For 10.35 the device position is 12.9375 and the rest rounds up to 1, so it
    // is carried: 13 (10.4 logical) with phase 0.
    const auto split = [ratio](double v) {
        const double device = v * ratio;
        double whole = std::floor(device);
        double rest = std::round((device - whole) * 4) / 4;
        if (rest >= 1) {
            whole += 1;
            rest = 0;
        }
        return std::pair{whole / ratio, rest};
    };
    const auto [x, px] = split(position.x());
    const auto [y, py] = split(position.y());
    return {QPointF(x, y), QPointF(px, py)};
}

// Three passes of a box blur in each direction come close to a Gaussian of `radius`.
void blur(QImage& image, double radius)
{
    // `box` is the reach to either side of a pixel, so the window is 2 * box + 1 pixels wide: a
    // radius of 45 gives a reach of 15 and a window of 31.
    const int box = std::max(1, int(std::lround(radius / 3.0)));
    const int w = image.width(), h = image.height();
    // Holds the unblurred values of the row or column in hand, because the pass overwrites the
    // image while later windows still need the old pixels. It is sized for the longer side so that
    // both directions can use it.
    std::vector<quint32> line(std::size_t(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(i);
            int sum[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Pixels beyond the edge add nothing but still count in the divisor, so they act
                // as transparent ones and the blur fades towards the image's edges.
                if (i < 0 || i >= length)
                    return;
                const QRgb p = line[std::size_t(i)];
                sum[0] += sign * qAlpha(p);
                sum[1] += sign * qRed(p);
                sum[2] += sign * qGreen(p);
                sum[3] += sign * qBlue(p);
            };
            for (int i = -box; i <= box; ++i)
                add(i, 1);
            const int span = 2 * box + 1;
            // The sum slides along instead of being added up anew, so the cost per pixel does not
            // grow with the radius. With a reach of 1, the values 0, 90, 0 each see a sum of 90
            // and become 30, 30, 30.
            for (int i = 0; i < length; ++i) {
                // Colour and alpha are premultiplied and averaged in the same way, so no colour
                // channel ends up above its alpha.
                at(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
                add(i - box, -1);
                add(i + box + 1, 1);
            }
        }
    };
    for (int n = 0; n < 3; ++n) {
        pass(true);
        pass(false);
    }
}

} // namespace

// Draws the glyph larger than the cell, blurs it and strengthens its colours. The result is `side`
// logical units square, so it can be painted at the cell's corner without scaling.
QImage emojiCellGlow(const QString& glyph, const QFont& font, const QColor& color, double side, qreal ratio)
{
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before `blur` writes to the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The order matters: the ratio maps logical units to device pixels, the origin then moves
        // to the centre, and the 1.6 enlargement works about that centre. What falls outside the
        // image is cut off.
        painter.scale(ratio, ratio);
        painter.translate(side / 2, side / 2);
        painter.scale(1.6, 1.6);
        QFont large = font;
        // `setPixelSize` accepts only sizes above zero, hence the lower bound.
        large.setPixelSize(std::max(1, int(std::lround(side))));
        painter.setFont(large);
        painter.setPen(color);
        painter.drawText(QRectF(-side, -side, 2 * side, 2 * side), Qt::AlignCenter, glyph);
    }
    // The blur counts device pixels, so the logical radius is multiplied by the ratio. A side of
    // 80 gives 22.4; below a side of about 57 the minimum of 16 applies.
    blur(image, std::max(16.0, 0.28 * side) * ratio);
    // Twice the saturation about each pixel's luminance, then the glow's own opacity.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            // The upper bound is the pixel's alpha, since a premultiplied channel may not exceed
            // it. For (200, 100, 100) with alpha 255 the luminance is 121.26, so red reaches
            // 278.74 and is held at 255 while green and blue fall to 78.74. The 0.76 then gives
            // (193, 59, 59) with alpha 193.
            const auto saturate = [&](double c) { return std::clamp(luma + (c - luma) * 2.0, 0.0, double(a)); };
            row[x] = qRgba(int(saturate(r) * 0.76), int(saturate(g) * 0.76), int(saturate(b) * 0.76), int(a * 0.76));
        }
    }
    // Set last, because the drawing above already scales by the ratio itself; a ratio set earlier
    // would have been applied twice.
    image.setDevicePixelRatio(ratio);
    return image;
}

// Empties caches that all grid views share, so a view painted afterwards draws its glyphs and
// fills again. The view's own `m_glow` is not touched.
void EmojiGridView::releaseKeptImages()
{
    EmojiGlyphImages::shared().releaseAll();
    cellFills().clear();
}

EmojiGridView::EmojiGridView(kit::KitEnvironment& kit, QWidget* parent) : QAbstractScrollArea(parent), m_kit(kit)
{
    kit::preparePaintedList(this, kit);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A drag of the thin bar moves the grid; the grid's own scrolling moves the bar.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncingBar)
            setOffset(value);
    });
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_hoverFade.setEasingCurve(easeOut);
    // One run from 0 to 1 drives both cells: the newly hovered one follows the progress, and the
    // one left behind fades by what remains of it.
    m_hoverFade.setStartValue(0.0);
    m_hoverFade.setEndValue(1.0);
    connect(&m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toDouble();
        viewport()->update();
    });
    // Qt emits this when the animation reaches its end, not when `setHovered` stops it early, so
    // an interrupted fade does not clear the state that `setHovered` is about to replace.
    connect(&m_hoverFade, &QVariantAnimation::finished, this, [this] {
        m_hoverProgress = 1;
        m_fadingOut.reset();
        viewport()->update();
    });
    kit::preparePaintedListAccessibility(this);
}

void EmojiGridView::setHoverDisarmToken(const QUuid& token)
{
    if (token == m_disarmToken)
        return;
    // The first token merely sets the starting point. A later, different one drops the highlight,
    // which then stays away until the pointer moves again.
    const bool first = m_disarmToken.isNull();
    m_disarmToken = token;
    if (!first)
        setHovered(std::nullopt);
}

int EmojiGridView::accessibleRowCount() const
{
    if (!m_emptyText.isEmpty())
        return 0;
    // Starts are running totals with one extra entry for the grand total, built on first use. A
    // header counts as one row and each emoji as one: a header, a row of 8 and a row of 3 give 0,
    // 1, 9, 12, so the count is 12.
    if (m_accessibleStarts.size() != m_placed.size() + 1) {
        m_accessibleStarts.assign(1, 0);
        for (const Placed& placed : m_placed)
            m_accessibleStarts.push_back(m_accessibleStarts.back() +
                                         (placed.item.kind == EmojiGridItem::Kind::header ? 1 : int(placed.item.entries.size())));
    }
    return m_accessibleStarts.back();
}

kit::PaintedListRow EmojiGridView::accessibleRow(int index) const
{
    kit::PaintedListRow row;
    // The call to `accessibleRowCount` also builds `m_accessibleStarts`, which the search below
    // relies on.
    if (index < 0 || index >= accessibleRowCount())
        return row;
    // Finds the last start not above `index`. With starts 0, 1, 9, 12, index 10 lands on 9: the
    // third item, column 1.
    const auto found = std::upper_bound(m_accessibleStarts.begin(), m_accessibleStarts.end(), index) - 1;
    const Placed& placed = m_placed[std::size_t(found - m_accessibleStarts.begin())];
    const int column = index - *found;
    const double s = scale();
    const double left = emojiScaledLength(kPadding, s);
    if (placed.item.kind == EmojiGridItem::Kind::header) {
        const double top = placed.top - offset() + emojiScaledLength(placed.item.isFirst ? kFirstHeaderTop : kHeaderTop, s);
        row.label = placed.item.title;
        row.value = QLocale().toString(qlonglong(placed.item.count));
        row.heading = true;
        row.rect = QRectF(left, top, viewport()->width() - 2 * left, emojiScaledLength(kHeaderTextHeight, s)).toAlignedRect();
        return row;
    }
    const EmojiEntry& entry = placed.item.entries[std::size_t(column)];
    const double cell = emojiCellSize(m_columns, s);
    row.label = entry.name;
    row.value = entry.tonedGlyph(m_tone);
    row.selected = placed.item.start + column == m_selection;
    // The rectangle is relative to the viewport, so rows scrolled out of sight get positions
    // outside it.
    row.rect = QRectF(left + column * (cell + emojiScaledLength(kSpacing, s)), placed.top - offset(), cell, cell).toAlignedRect();
    return row;
}

double EmojiGridView::hoverAmount(std::int64_t row) const
{
    if (m_hovered == row)
        return m_hoverProgress;
    // The fade starts from the strength the cell had when the pointer left it. A cell left at 0.4
    // shows 0.2 halfway through, with no jump to full strength first.
    if (m_fadingOut == row)
        return m_fadeOutFrom * (1 - m_hoverProgress);
    return 0;
}

void EmojiGridView::setHovered(std::optional<std::int64_t> row)
{
    if (row == m_hovered)
        return;
    // Must be read before the state below changes, since `hoverAmount` depends on both `m_hovered`
    // and `m_hoverProgress`.
    const double shown = m_hovered ? hoverAmount(*m_hovered) : 0;
    const double duration = kit::Motion::effectiveDuration(hoverFadeSeconds);
    m_hoverFade.stop();
    // Just one outgoing cell is remembered, so a cell still fading from an earlier move loses its
    // highlight at once.
    m_fadingOut = m_hovered;
    m_fadeOutFrom = shown;
    m_hovered = row;
    // With no effective duration, or while the view is hidden, the new state applies at once and
    // no animation runs.
    if (duration > 0 && isVisible()) {
        m_hoverProgress = 0;
        m_hoverFade.setDuration(int(std::lround(duration * 1000)));
        m_hoverFade.start();
    } else {
        m_hoverProgress = 1;
        m_fadingOut.reset();
    }
    viewport()->update();
}

double EmojiGridView::scale() const
{
    return m_kit.metrics().scale;
}

// Replaces everything shown. `scrollOffset` is kept as a pointer and written on every scroll, so
// it must stay valid until another call replaces it; with null the view uses an offset of its own.
void EmojiGridView::setContent(std::vector<EmojiGridSection> sections, std::int64_t selection, EmojiSkinTone tone, int columns,
                               QString emptyText, const ScrollIntent& scroll, double* scrollOffset)
{
    // Taken before any member changes, so that the notification at the end can compare the old
    // list with the new one.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_sections = std::move(sections);
    m_selection = selection;
    m_tone = tone;
    m_columns = std::max(1, columns);
    m_emptyText = std::move(emptyText);
    m_scroll = scroll;
    m_offset = scrollOffset ? scrollOffset : &m_ownOffset;
    layoutItems();
    syncScrollBar();
    followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

double EmojiGridView::offset() const
{
    return m_offset ? *m_offset : m_ownOffset;
}

// The one place that moves the grid. Content 1000 high in a viewport of 420 allows 0 to 580;
// shorter content allows just 0. A value that clamps to the current offset changes nothing and
// causes no repaint.
void EmojiGridView::setOffset(double value)
{
    const double limit = std::max(0.0, m_contentHeight - viewport()->height());
    const double clamped = std::clamp(value, 0.0, limit);
    double& target = m_offset ? *m_offset : m_ownOffset;
    if (clamped == target)
        return;
    target = clamped;
    syncScrollBar();
    viewport()->update();
}

void EmojiGridView::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // The bar's own signals still go out (the thin bar and the edge fade follow them); only this
    // view's answer to them is held back.
    m_syncingBar = true;
    // The bar holds whole numbers while the offset may be fractional, so the range is rounded up
    // to cover the end. Without the guard, an offset of 100.4 would set the bar to 100, and the
    // bar's signal would write 100 back.
    bar->setRange(0, int(std::ceil(std::max(0.0, m_contentHeight - viewport()->height()))));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(std::max(1, int(std::lround(emojiCellSize(m_columns, scale())))));
    bar->setValue(int(std::lround(offset())));
    m_syncingBar = false;
}

// Stacks the items from the top down and records where each begins. Before scaling, the first
// header starts at 4 and is 30 high, so the first row of cells starts at 34.
void EmojiGridView::layoutItems()
{
    const double s = scale();
    const double cell = emojiCellSize(m_columns, s);
    m_placed.clear();
    // Cleared explicitly because `accessibleRowCount` compares sizes alone and would keep old
    // totals if the new layout had as many items as the last.
    m_accessibleStarts.clear();
    double y = emojiScaledLength(kTopPadding, s);
    for (EmojiGridItem& item : emojiGridItems(m_sections, m_columns)) {
        Placed placed{std::move(item), y, 0};
        if (placed.item.kind == EmojiGridItem::Kind::header) {
            placed.height = emojiScaledLength(placed.item.isFirst ? kFirstHeaderTop : kHeaderTop, s) +
                            emojiScaledLength(kHeaderTextHeight, s) + emojiScaledLength(kHeaderBottom, s);
        } else {
            // The gap below a row is part of its height, except in a section's last row, where the
            // next header brings its own top gap.
            placed.height = cell + (placed.item.isLastInSection ? 0 : emojiScaledLength(kSpacing, s));
        }
        y += placed.height;
        m_placed.push_back(std::move(placed));
    }
    m_contentHeight = y + emojiScaledLength(kBottomPadding, s);
}

void EmojiGridView::followSelection()
{
    const auto selected = emojiSelectedRowID(m_sections, m_selection, m_columns);
    // A request for the top is honoured when nothing is selected or the selection lies in the
    // first row. Otherwise the selection wins and is scrolled into view below.
    if (m_scroll.kind == ScrollIntent::Kind::top && (!selected || selected == emojiFirstRowID(m_sections))) {
        setOffset(0);
        return;
    }
    const double height = viewport()->height();
    // A viewport without height cannot be scrolled sensibly; `resizeEvent` tries again when the
    // size changes.
    if (!selected || height <= 0)
        return;
    for (const Placed& placed : m_placed) {
        if (placed.item.id != *selected)
            continue;
        const double cell = emojiCellSize(m_columns, scale());
        // Keeps some room between the selected row and the viewport's edge: 48 in a viewport of
        // 420, but 30 in one of 120, so that the margins cannot fill a low viewport.
        const double band = std::min(48.0, height / 4.0);
        // Scrolls no further than needed, and not at all if the row is already inside the band.
        // With a cell of 80, a viewport of 420 and offset 0, a row at 400 needs 400 + 80 + 48 -
        // 420 = 108. A row at 34 asks for -14, which `setOffset` clamps to 0.
        if (placed.top - band < offset())
            setOffset(placed.top - band);
        else if (placed.top + cell + band > offset() + height)
            setOffset(placed.top + cell + band - height);
        return;
    }
}

void EmojiGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The height sets the scroll limit, so the bar is refitted. The items need no new layout, as
    // their positions depend on the columns and the scale, not on the viewport.
    syncScrollBar();
    followSelection();
}

// Returns the entry's number across the whole grid, the same numbering as `m_selection`, not the
// number of a line. Headers and the gaps between lines give nothing.
std::optional<std::int64_t> EmojiGridView::rowAt(QPointF point) const
{
    const double s = scale();
    const double y = point.y() + offset();
    const double cell = emojiCellSize(m_columns, s);
    for (const Placed& placed : m_placed) {
        if (placed.item.kind != EmojiGridItem::Kind::row || y < placed.top || y > placed.top + cell)
            continue;
        // The entry count is passed beside the column count because a line may hold fewer entries
        // than there are columns.
        const auto column = emojiColumnAt(point.x() - emojiScaledLength(kPadding, s), int(placed.item.entries.size()), m_columns, s);
        if (!column)
            return std::nullopt;
        return placed.item.start + *column;
    }
    return std::nullopt;
}

void EmojiGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const double width = viewport()->width(), height = viewport()->height();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!m_emptyText.isEmpty()) {
        // The palette's shared empty state: the magnifying glass over the sentence.
        kit::paintEmptyListMessage(painter, QRectF(viewport()->rect()), m_emptyText, m_kit);
        return;
    }
    const double s = scale();
    const double cell = emojiCellSize(m_columns, s);
    const double left = emojiScaledLength(kPadding, s), spacing = emojiScaledLength(kSpacing, s);
    const double radius = emojiScaledLength(kRadius, s);
    const double top = offset(), bottom = offset() + height;

    const QFont headerFont = m_kit.font(kit::DesignTokens::subheadlineMediumFont);
    QFont symbolFont = painter.font();
    symbolFont.setPixelSize(int(std::lround(emojiGlyphFontSize(cell))));
    // Emoji ask for the colour emoji font first: left to fallback, a sequence such as a heart on
    // fire would be split between the text font (the heart) and the emoji font (the fire).
    QFont emojiFont = symbolFont;
    emojiFont.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} + symbolFont.families() + QStringList{symbolFont.family()});
    const QLocale locale;
    const QColor glyphColor = m_kit.color(kit::DesignTokens::textPrimary());
    const EmojiGlyphImages::EmojiFonts emojiFonts(emojiFont);
    const auto requestFor = [&](const EmojiEntry& entry, const QSizeF& size) {
        const bool isEmoji = std::string_view(emojiCategoryInfo(entry.category).itemKindTitle) == "Emoji";
        const QString glyph = entry.tonedGlyph(m_tone);
        return EmojiGlyphImages::request(glyph, isEmoji ? emojiFonts.fontFor(glyph) : symbolFont, size, glyphColor, devicePixelRatioF());
    };

    EmojiGlyphImages& glyphs = EmojiGlyphImages::shared();
    std::vector<EmojiGlyphImages::Request> visible;
    for (const Placed& placed : m_placed) {
        // Apart from the headers, this must skip the same items as the test in the painting loop;
        // otherwise `nextGlyph` would slip and cells would show each other's glyphs.
        if (placed.top + placed.height < top || placed.top > bottom || placed.item.kind == EmojiGridItem::Kind::header)
            continue;
        for (const EmojiEntry& entry : placed.item.entries)
            visible.push_back(requestFor(entry, QSizeF(cell, cell)));
    }
    glyphs.drawMissing(visible);
    // The cells below take their requests in the order they were made above.
    std::size_t nextGlyph = 0;

    for (const Placed& placed : m_placed) {
        if (placed.top + placed.height < top || placed.top > bottom)
            continue;
        const double y = placed.top - top;
        if (placed.item.kind == EmojiGridItem::Kind::header) {
            const double textTop = y + emojiScaledLength(placed.item.isFirst ? kFirstHeaderTop : kHeaderTop, s);
            const QRectF textRect(left, textTop, width - 2 * left, emojiScaledLength(kHeaderTextHeight, s));
            painter.setFont(headerFont);
            painter.setPen(m_kit.color(kit::dynamicOverlayColor(0.6, 0.6)));
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, placed.item.title);
            // The count follows the title on the same line, so its start depends on the title's
            // width in the header font.
            const double titleWidth = QFontMetricsF(headerFont).horizontalAdvance(placed.item.title);
            painter.setPen(m_kit.color(kit::dynamicOverlayColor(0.4, 0.42)));
            painter.drawText(textRect.adjusted(titleWidth + emojiScaledLength(6, s), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             locale.toString(placed.item.count));
            continue;
        }
        for (std::size_t k = 0; k < placed.item.entries.size(); ++k) {
            const std::int64_t row = placed.item.start + std::int64_t(k);
            const QRectF cellRect(left + double(k) * (cell + spacing), y, cell, cell);
            const bool selected = row == m_selection;
            // The selected cell ignores hovering; its own fill and ring take precedence.
            const double hover = selected ? 0 : hoverAmount(row);
            const bool hovered = hover > 0;
            QColor fill = m_kit.color(selected ? kit::dynamicOverlayColor(0.10, 0.09) : kit::DesignTokens::emojiCellFill());
            if (hovered) {
                // Between the plain fill and the hovered one as the highlight fades.
                const QColor to = m_kit.color(kit::dynamicOverlayColor(0.05, 0.045));
                // Each step of a fade is a colour of its own and so a separate entry in the fill
                // cache, where it stays until newer fills push it out.
                fill = QColor::fromRgbF(float(fill.redF() + (to.redF() - fill.redF()) * hover), float(fill.greenF() + (to.greenF() - fill.greenF()) * hover),
                                        float(fill.blueF() + (to.blueF() - fill.blueF()) * hover),
                                        float(fill.alphaF() + (to.alphaF() - fill.alphaF()) * hover));
            }
            const auto [at, phase] = devicePixelPhase(cellRect.topLeft(), devicePixelRatioF());
            painter.drawPixmap(at, cellFill(cellRect.size(), radius, fill, devicePixelRatioF(), phase));
            QPainterPath cellShape;
            QImage glow;
            if (selected) {
                // The selected emoji lights its cell and its border with its own colours.
                const EmojiEntry& entry = placed.item.entries[k];
                const bool isEmoji = std::string_view(emojiCategoryInfo(entry.category).itemKindTitle) == "Emoji";
                const QString glyph = entry.tonedGlyph(m_tone);
                const QString key = glyph + QLatin1Char('\x1f') + QString::number(cell, 'f', 2) + QLatin1Char('\x1f')
                                    + QString::number(devicePixelRatioF()) + QLatin1Char('\x1f') + QString::number(glyphColor.rgba(), 16);
                // One glow is enough because a single cell is selected. Keeping it spares the blur
                // on every repaint, such as those of a hover fade, so the key has to change with
                // whatever changes the glow.
                if (m_glowKey != key) {
                    m_glowKey = key;
                    m_glow = emojiCellGlow(glyph, isEmoji ? emojiFonts.fontFor(glyph) : symbolFont, glyphColor, cell, devicePixelRatioF());
                }
                glow = m_glow;
                cellShape.addRoundedRect(cellRect, radius, radius);
                painter.save();
                painter.setClipPath(cellShape);
                // This comes on top of the 0.76 already in the image, so the glow covers at most
                // about 0.19 of the cell.
                painter.setOpacity(0.25);
                painter.drawImage(cellRect.topLeft(), glow);
                painter.restore();
            }
            // Usually a plain lookup, but `image` draws the glyph here if it was the only missing
            // one, which `drawMissing` leaves alone, or if the cache has already dropped it.
            painter.drawPixmap(cellRect.topLeft(), glyphs.image(visible[nextGlyph++]));
            if (selected || hovered) {
                painter.save();
                painter.setOpacity(selected ? 1.0 : hover);
                const QColor ring = m_kit.color(selected ? kit::DesignTokens::emojiCellStrongRing() : kit::DesignTokens::emojiCellRing());
                painter.setPen(QPen(ring, 2));
                painter.setBrush(Qt::NoBrush);
                // A pen of width 2 on a rectangle inset by 1 covers the outermost 2 units and
                // stays within the cell.
                painter.drawRoundedRect(cellRect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
                if (selected) {
                    QPainterPath inside;
                    inside.addRoundedRect(cellRect.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
                    painter.save();
                    // Limits the second, stronger glow to the 2 units between the cell's outline
                    // and `inside`, so that it tints the ring and not the middle.
                    painter.setClipPath(cellShape.subtracted(inside));
                    painter.setOpacity(0.3);
                    painter.drawImage(cellRect.topLeft(), glow);
                    painter.restore();
                }
                painter.setPen(QPen(m_kit.color(kit::DesignTokens::emojiCellInnerRing()), 1));
                // A pen of width 1 on an inset of 2.5 covers 2 to 3 units from the edge, directly
                // inside the outer ring. It takes the opacity set before the glow, which the inner
                // restore brought back.
                painter.drawRoundedRect(cellRect.adjusted(2.5, 2.5, -2.5, -2.5), radius - 2.5, radius - 2.5);
                painter.restore();
            }
        }
    }
}

void EmojiGridView::mousePressEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position());
    if (!row)
        return;
    // A right click reports the entry for its actions and leaves the selection to the callback.
    if (event->button() == Qt::RightButton) {
        if (onActions)
            onActions(*row);
        return;
    }
    if (event->button() == Qt::LeftButton && onSelect)
        onSelect(*row);
}

void EmojiGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position());
    if (!row || event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press of a double click here and not to `mousePressEvent`.
    // `onActivate` takes no entry, so the one under the pointer is selected first.
    if (onSelect)
        onSelect(*row);
    if (onActivate)
        onActivate();
}

void EmojiGridView::mouseMoveEvent(QMouseEvent* event)
{
    // Without a `hoverArmed` callback hovering is always on. While the callback says no, a move
    // also clears any highlight still showing.
    setHovered(!hoverArmed || hoverArmed() ? rowAt(event->position()) : std::nullopt);
}

void EmojiGridView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    setHovered(std::nullopt);
}

void EmojiGridView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // Devices that report pixels scroll by exactly that much; otherwise a wheel notch of 120 moves
    // 60 units. Turning the wheel down gives a negative delta, hence the subtraction.
    const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 60.0;
    setOffset(offset() - delta);
    // Accepted even at either end of the grid, so the event does not go on to a parent widget.
    event->accept();
}

} // namespace kv
