/*
 * Fades the top and bottom of scrolling lists in one of two ways, and gives lists painted by the
 * palette their common setup and empty message. In the first way, a mask object listens to the
 * scroll bar and viewport, turns the hidden amounts into gradient stops and hands them to a
 * graphics effect on the viewport. In the second, the list calls paintWithDissolvedEdges while
 * painting, so only the edge bands pass through a temporary picture. preparePaintedList installs
 * the mask only for EdgeFade::mask.
 */
#include "palette/kit/ui/scroll_masks.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/symbols.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QFont>
#include <QImage>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>

#include <cmath>

namespace kv::kit {

// The base cannot call refresh() here, because computeStops is still pure virtual during its
// construction; each subclass calls it once its own fields are set. The viewport owns the effect
// and m_effect is a plain pointer, so the viewport must not be replaced while the mask lives.
ScrollEdgeMask::ScrollEdgeMask(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_effect(new QGraphicsOpacityEffect(area->viewport()))
{
    // The effect's default opacity is below 1 and would dim the whole list.
    m_effect->setOpacity(1.0);
    area->viewport()->setGraphicsEffect(m_effect);
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollEdgeMask::refresh);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollEdgeMask::refresh);
}

void ScrollEdgeMask::refresh()
{
    if (!m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    const double container = m_area->viewport()->height();
    // The bar's range is the part that does not fit, so adding the viewport height gives the full
    // content: range 0 to 300 with a 200 high viewport makes 500.
    const double content = bar->maximum() - bar->minimum() + container;
    const HiddenContent hidden = hiddenContent(bar->value() - bar->minimum(), 0, 0, content, container);
    const QGradientStops stops = computeStops(hidden.above, hidden.below, hidden.canScroll, container);
    // A mask that hides nothing is left off: an active effect repaints the whole list for every
    // change, where the list alone repaints only the rows that changed.
    const bool hides = std::any_of(stops.begin(), stops.end(), [](const auto& stop) { return stop.second.alpha() < 255; });
    if (m_effect->isEnabled() != hides)
        m_effect->setEnabled(hides);
    // The stored value changes only when it differs; so does the mask.
    if (stops == m_stops)
        return;
    m_stops = stops;
    QLinearGradient g(0, 0, 0, container);
    // QGradient ignores stops positioned outside 0 to 1, so they are pulled to the ends instead of
    // being lost.
    QGradientStops clamped;
    for (const auto& [pos, colour] : stops)
        clamped.append({std::clamp(pos, 0.0, 1.0), colour});
    g.setStops(clamped);
    m_effect->setOpacityMask(QBrush(g));
}

bool ScrollEdgeMask::eventFilter(QObject*, QEvent* event)
{
    // The stops depend on the viewport's height, which can change without the scroll bar's value
    // moving. Returning false lets the viewport still handle the event.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        refresh();
    return false;
}

OverflowFadeMask::OverflowFadeMask(QAbstractScrollArea* area, double band, bool includesTop)
    : ScrollEdgeMask(area), m_band(band), m_includesTop(includesTop)
{
    refresh();
}

QGradientStops OverflowFadeMask::computeStops(double above, double below, bool, double height) const
{
    return overflowFadeStops(above, below, m_band, m_includesTop, height);
}

EdgeDissolveMask::EdgeDissolveMask(QAbstractScrollArea* area, KitEnvironment& environment)
    : ScrollEdgeMask(area), m_environment(environment)
{
    // The stops depend on the interface scale, so an environment change must recompute them even
    // when nothing scrolls. The environment is held by reference and must outlive the mask.
    connect(&environment, &KitEnvironment::changed, this, &EdgeDissolveMask::refresh);
    refresh();
}

QGradientStops EdgeDissolveMask::computeStops(double above, double below, bool canScroll, double height) const
{
    return edgeDissolveStops(above, below, canScroll, height, m_environment.metrics().scale);
}

void hideNativeScrollers(QAbstractScrollArea* area)
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void preparePaintedList(QAbstractScrollArea* area, KitEnvironment& environment, EdgeFade fade)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setMouseTracking(true);
    hideNativeScrollers(area);
    // No pointer is kept: the mask is a child of the area and is deleted with it.
    if (fade == EdgeFade::mask)
        new EdgeDissolveMask(area, environment);
}

void paintWithDissolvedEdges(QPainter& painter, const QRegion& region, QSize viewport, double scale, const QGradientStops& stops,
                             const std::function<void(QPainter& target, const QRect& area)>& drawRows)
{
    const int width = viewport.width(), height = viewport.height();
    QRegion faded;
    if (stops.size() > 1) {
        // Bands round outwards to whole pixels: a 23.4 top band covers 24 rows. In a short
        // viewport the two may overlap, but the region merges them, so no pixel is faded twice.
        faded += QRect(0, 0, width, int(std::ceil(edgeDissolveTopBand(scale))));
        const int bottom = int(std::floor(height - edgeDissolveBottomBand(scale)));
        faded += QRect(0, bottom, width, height - bottom);
        faded &= QRect(QPoint(0, 0), viewport);
    }
    const QRegion direct = region - faded;
    if (!direct.isEmpty()) {
        painter.save();
        painter.setClipRegion(direct, Qt::IntersectClip);
        // The bounding rectangle may span more than `direct`; the clip keeps rows out of the faded
        // bands, where they would show beneath the faded copy.
        drawRows(painter, direct.boundingRect());
        painter.restore();
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    QGradientStops clamped;
    for (const auto& [position, colour] : stops)
        clamped.append({std::clamp(position, 0.0, 1.0), colour});
    for (const QRect& edge : faded) {
        const QRect area = edge & region.boundingRect();
        if (area.isEmpty())
            continue;
        // Sized in device pixels to stay sharp: a 200 by 24 area at ratio 2 gets 400 by 48.
        QImage picture((QSizeF(area.size()) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter inside(&picture);
            inside.setRenderHint(QPainter::Antialiasing);
            inside.setRenderHint(QPainter::TextAntialiasing);
            inside.translate(-area.topLeft());
            drawRows(inside, area);
            inside.resetTransform();
            // The gradient spans the whole viewport, shifted into the picture's coordinates. With
            // height 300 and an area starting at 269 it runs from -269 to 31, so the picture's
            // first row takes the fade at 269/300.
            QLinearGradient mask(0, -area.top(), 0, height - area.top());
            mask.setStops(clamped);
            // DestinationIn keeps the drawn rows and multiplies them by the mask's alpha; the
            // mask's colour is not painted.
            inside.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            inside.fillRect(QRect(QPoint(0, 0), area.size()), mask);
        }
        painter.save();
        // `area` comes from the region's bounding rectangle, so this clip stops the copy from
        // blending over pixels that are not being repainted.
        painter.setClipRegion(region, Qt::IntersectClip);
        painter.drawImage(area.topLeft(), picture);
        painter.restore();
    }
}

void paintEmptyListMessage(QPainter& painter, const QRectF& area, const QString& text, KitEnvironment& environment)
{
    // The symbol and its spacing grow with the interface size, as the sentence's font does.
    const QFont body = environment.font(DesignTokens::bodyFont);
    const double line = std::ceil(QFontMetricsF(body).height());
    const double symbol = environment.scaled(30), gap = environment.scaled(8), inset = environment.scaled(16);
    // Only one text line counts towards the centring; further wrapped lines extend downwards
    // without moving the symbol.
    const double top = area.center().y() - (symbol + gap + line) / 2;
    drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol),
               environment.color(DesignTokens::textTertiary()));
    painter.setFont(body);
    painter.setPen(environment.color(DesignTokens::textSecondary()));
    painter.drawText(QRectF(area.left() + inset, top + symbol + gap, area.width() - 2 * inset, line * 3),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace kv::kit
