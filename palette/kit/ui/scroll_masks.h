#pragma once
// Edge treatments of scrolling lists, applied to any vertical scroll area: the two fading masks
// and the hider that keeps the native scroll bars away (the kit draws ThinScrollbar instead).

#include "palette/kit/kit_environment.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QGraphicsOpacityEffect;

class QPainter;
class QPoint;
class QRect;
class QRectF;
class QRegion;
class QSize;
class QString;

namespace kv::kit {

class ScrollEdgeMask : public QObject {
    Q_OBJECT
public:
    QGradientStops currentStops() const { return m_stops; }

protected:
    explicit ScrollEdgeMask(QAbstractScrollArea* area);
    virtual QGradientStops computeStops(double hiddenAbove, double hiddenBelow, bool canScroll, double height) const = 0;
    void refresh();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractScrollArea> m_area;
    QGraphicsOpacityEffect* m_effect;
    QGradientStops m_stops;
};

// Fades a band at the bottom (and the top when asked) as content hides beyond that edge.
class OverflowFadeMask : public ScrollEdgeMask {
    Q_OBJECT
public:
    OverflowFadeMask(QAbstractScrollArea* area, double band, bool includesTop);

protected:
    QGradientStops computeStops(double above, double below, bool canScroll, double height) const override;

private:
    double m_band;
    bool m_includesTop;
};

// Always dissolves both edges of a list that can scroll, deeper as more content hides beyond.
class EdgeDissolveMask : public ScrollEdgeMask {
    Q_OBJECT
public:
    EdgeDissolveMask(QAbstractScrollArea* area, KitEnvironment& environment);

protected:
    QGradientStops computeStops(double above, double below, bool canScroll, double height) const override;

private:
    KitEnvironment& m_environment;
};

// Keeps the area's native scroll bars hidden, whatever the desktop's preference.
void hideNativeScrollers(QAbstractScrollArea* area);
// Who fades a painted list's edges: the kit's mask, or the list itself as it paints (the mask is a
// graphics effect, which draws and masks the whole viewport again for every change).
enum class EdgeFade { mask, paintedByList };
// A list the palette paints itself: no frame, no background, no keyboard focus, the pointer
// followed for hover, no native scrollers and both edges dissolving while it can scroll.
void preparePaintedList(QAbstractScrollArea* area, KitEnvironment& environment, EdgeFade fade = EdgeFade::mask);
// How a list that fades its own edges paints `region` of its viewport (`viewport` big): the rows
// between the edges go straight to `painter`; each edge's band (those of `edgeDissolveTopBand`
// and `edgeDissolveBottomBand` at `scale`, when `stops` fade anything) is drawn into a picture,
// faded by `stops` over the viewport's height, and copied. `drawRows(target, area)` draws the rows
// meeting `area`, in viewport coordinates whichever the target.
void paintWithDissolvedEdges(QPainter& painter, const QRegion& region, QSize viewport, double scale, const QGradientStops& stops,
                             const std::function<void(QPainter& target, const QRect& area)>& drawRows);
// What a painted list shows when it has no rows: a magnifying glass over `text` (up to three
// wrapped lines of body text), centred in `area`.
void paintEmptyListMessage(QPainter& painter, const QRectF& area, const QString& text, KitEnvironment& environment);

} // namespace kv::kit
