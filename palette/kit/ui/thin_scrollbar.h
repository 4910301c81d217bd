#pragma once
// The kit's own overlay scroll bar for a vertical scroll area: hides the native bars, shows a
// thin capsule thumb while scrolling, widens with a rail near the edge, and can be dragged or
// clicked. Outside the bar's own area every event reaches the content.

#include "palette/kit/scroll_decorations.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractScrollArea;

namespace kv::kit {

class KitEnvironment;

class ThinScrollbar : public QWidget {
    Q_OBJECT
public:
    ThinScrollbar(QAbstractScrollArea* area, KitEnvironment& environment, Scheduler& scheduler);
    ThinScrollbarModel& model() { return m_model; }
    // Re-reads the area's geometry (called on every scroll and resize).
    void sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateHitArea();
    void animateTo();
    QPointer<QAbstractScrollArea> m_area;
    KitEnvironment& m_environment;
    ThinScrollbarModel m_model;
    std::optional<std::pair<double, double>> m_dragStart; // pointer y, offset
    // What is drawn follows the model: visibility fades (ease-out 0.18 s); width, rail and
    // thumb strength morph with a spring.
    QVariantAnimation m_fade;
    QVariantAnimation m_morph;
    double m_opacity = 0;
    double m_hoverAmount = 0; // 0 thin, 1 wide with rail
};

// Multiplies what is already painted in `rect` by the vertical opacity stops (top to bottom).
void applyVerticalMask(QPainter& painter, const QRectF& rect, const QGradientStops& stops);

} // namespace kv::kit
