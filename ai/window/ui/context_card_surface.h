#pragma once
// The context card's surface: a rounded rectangle of radius 16 with continuous corners, filled
// with the window background under the glass, casting a soft shadow (black at 18 %, blur 12,
// 4 points down) in both appearances. The card's content sits inside `shadowMargin` on every
// side, where the shadow is drawn.

#include "palette/kit/kit_environment.h"

#include <QImage>
#include <QPainterPath>
#include <QWidget>

namespace kv {

class ContextCardSurface final : public QWidget {
public:
    static constexpr int shadowMargin = 16;
    static constexpr double radius = 16;
    static constexpr double shadowBlur = 12;
    static constexpr double shadowOffsetY = 4;
    static constexpr double shadowOpacity = 0.18;

    ContextCardSurface(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    // The card's own rectangle, inside the shadow's margin.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
    QImage m_shadow;
};

// A rounded rectangle whose corners ease into the straight edges (no sudden change of
// curvature where a circular arc would meet them).
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

} // namespace kv
