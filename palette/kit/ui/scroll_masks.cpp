#include "palette/kit/ui/scroll_masks.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/symbols.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEngine>
#include <QScrollBar>

#include <algorithm>
#include <limits>

#include <cmath>

namespace kv::kit {

// Fades a list's edges by a vertical gradient of opacity. The rows the gradient leaves fully
// opaque are painted straight into the window; only the bands it fades go through an offscreen
// layer that the gradient is applied to, and only where the repaint reaches them. A plain opacity
// mask renders the whole list offscreen and masks every pixel on every repaint, however few rows
// changed.
class EdgeFadeEffect : public QGraphicsEffect {
public:
    explicit EdgeFadeEffect(QWidget* widget) : QGraphicsEffect(widget), m_widget(widget) {}

    // `stops` lie within 0..1 of `height`, the widget's height.
    void setFade(const QGradientStops& stops, double height)
    {
        QLinearGradient gradient(0, 0, 0, height);
        gradient.setStops(stops);
        m_mask = QBrush(gradient);
        // The opaque middle: the longest run of opaque stops, reaching an end of the widget when
        // the run starts or ends the list. The raster engine samples a gradient through a table
        // of 1024 colours, so rows near a stop that borders a fade stay in the band.
        qsizetype first = -1, last = -1, runStart = -1;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (stops[i].second.alpha() < 255) {
                runStart = -1;
                continue;
            }
            if (runStart < 0)
                runStart = i;
            if (first < 0 || stops[i].first - stops[runStart].first > stops[last].first - stops[first].first)
                first = runStart, last = i;
        }
        const double margin = 2 + std::ceil(2 * height / 1023);
        if (first < 0) {
            m_middleTop = m_middleBottom = 0;
        } else {
            m_middleTop = first == 0 ? 0 : int(std::ceil(stops[first].first * height + margin));
            m_middleBottom = last == stops.size() - 1 ? std::numeric_limits<int>::max()
                                                      : int(std::floor(stops[last].first * height - margin));
            m_middleBottom = std::max(m_middleBottom, m_middleTop);
        }
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        const QRect all = m_widget->rect();
        const QRegion dirty = repaintedRegion(painter) & all;
        const QRect middle = QRect(0, m_middleTop, all.width(), std::min(m_middleBottom, all.height()) - m_middleTop) & all;
        const QRegion straight = dirty & middle;
        if (!straight.isEmpty())
            m_widget->render(painter, straight.boundingRect().topLeft(), straight, QWidget::DrawChildren);
        const QRect bands[] = {QRect(0, 0, all.width(), std::min(m_middleTop, all.height())),
                               QRect(0, middle.isEmpty() ? m_middleTop : middle.bottom() + 1, all.width(), all.height())};
        for (const QRect& band : bands) {
            const QRect r = (dirty & (band & all)).boundingRect();
            if (r.isEmpty())
                continue;
            const qreal dpr = painter->device()->devicePixelRatio();
            QImage layer((QSizeF(r.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(dpr);
            layer.fill(Qt::transparent);
            m_widget->render(&layer, QPoint(), QRegion(r), QWidget::DrawChildren);
            QPainter masking(&layer);
            masking.setRenderHints(painter->renderHints());
            masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            masking.translate(-r.topLeft());
            masking.fillRect(r, m_mask);
            masking.end();
            painter->drawImage(r.topLeft(), layer);
        }
    }

private:
    // What this repaint covers, in the widget's coordinates: the engine's clip while the window
    // repaints, the whole widget when that cannot be read back.
    QRegion repaintedRegion(QPainter* painter) const
    {
        const QRegion clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
        const QTransform toDevice = painter->deviceTransform();
        if (clip.isEmpty() || toDevice.type() > QTransform::TxScale || !toDevice.isInvertible())
            return m_widget->rect();
        return toDevice.inverted().map(clip);
    }

    QWidget* m_widget;
    QBrush m_mask;
    int m_middleTop = 0;
    int m_middleBottom = 0;
};

ScrollEdgeMask::ScrollEdgeMask(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_effect(new EdgeFadeEffect(area->viewport()))
{
    m_effect->setEnabled(false);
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
    QGradientStops clamped;
    for (const auto& [pos, colour] : stops)
        clamped.append({std::clamp(pos, 0.0, 1.0), colour});
    m_effect->setFade(clamped, container);
}

bool ScrollEdgeMask::eventFilter(QObject*, QEvent* event)
{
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

void preparePaintedList(QAbstractScrollArea* area, KitEnvironment& environment)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setMouseTracking(true);
    hideNativeScrollers(area);
    new EdgeDissolveMask(area, environment);
}

void paintEmptyListMessage(QPainter& painter, const QRectF& area, const QString& text, KitEnvironment& environment)
{
    const QFont body = environment.font(DesignTokens::bodyFont);
    const double line = std::ceil(QFontMetricsF(body).height());
    const double symbol = 30;
    const double top = area.center().y() - (symbol + 8 + line) / 2;
    drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol),
               environment.color(DesignTokens::textTertiary()));
    painter.setFont(body);
    painter.setPen(environment.color(DesignTokens::textSecondary()));
    painter.drawText(QRectF(area.left() + 16, top + symbol + 8, area.width() - 32, line * 3),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace kv::kit
