/*
 * Draws a card with smooth corners over a blurred shadow that is kept between paints.
 * continuousRoundedRect builds the outline from cardRect; paintEvent fills that outline, moved
 * down, into an image, lets blurAlpha soften it and stores it in m_shadow. A resize, or the
 * callback given to followEnvironment, empties m_shadow, and the next paint builds it again. Each
 * paint then lays down shadow, window background and glass, in that order.
 */
#include "ai/window/ui/context_card_surface.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/kit_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv {

namespace {

// Where a corner's curve leaves the straight edge, and where it crosses the diagonal, in
// radii: the curve starts flat (no jump in curvature) and meets its mirror half at 45°.
constexpr double kCornerReach = 1.528;
constexpr double kCornerMiddle = 0.29;

// Three box blurs in a row come close to a Gaussian; `radius` is the shadow's blur radius,
// taken as two standard deviations.
void blurAlpha(QImage& image, double radius)
{
    const double sigma = radius / 2.0;
    // Width of one box, chosen so that three of them add up to the Gaussian's variance. At blur
    // 12, sigma is 6 and sqrt(145) rounds to 12, so `half` is 6 and the window spans 13 pixels; at
    // scale 2 the radius is 24 and the window spans 25.
    const int box = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0))));
    const int half = box / 2;
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = qAlpha(line[x]);
    }
    std::vector<int> scratch(alpha.size());
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> int& {
                return horizontal ? alpha[size_t(l) * size_t(width) + size_t(i)] : alpha[size_t(i) * size_t(width) + size_t(l)];
            };
            const auto out = [&](int i) -> int& {
                return horizontal ? scratch[size_t(l) * size_t(width) + size_t(i)] : scratch[size_t(i) * size_t(width) + size_t(l)];
            };
            int sum = 0;
            // Samples outside the image count as 0 while the divisor stays the full window, so the
            // shadow fades towards the image's border.
            for (int i = -half; i <= half; ++i)
                sum += (i >= 0 && i < length) ? at(i) : 0;
            for (int i = 0; i < length; ++i) {
                out(i) = sum / (2 * half + 1);
                const int leaving = i - half;
                const int entering = i + half + 1;
                // Slides the window by one pixel instead of summing it anew, so the cost does not
                // grow with the radius.
                sum += (entering < length ? at(entering) : 0) - (leaving >= 0 ? at(leaving) : 0);
            }
        }
        alpha.swap(scratch);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    // Black has the same pixel value premultiplied or not, so the alpha goes straight into the
    // premultiplied image.
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, alpha[size_t(y) * size_t(width) + size_t(x)]);
    }
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    // Two corners have to fit on each side, so the radius is capped at side / 3.056: a side of 40
    // allows about 13.1.
    const double r = std::min({radius, rect.width() / (2 * kCornerReach), rect.height() / (2 * kCornerReach)});
    QPainterPath path;
    // Also taken for an inverted rectangle, such as cardRect of a widget narrower than its two
    // margins.
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double a = kCornerReach * r;
    const double m = kCornerMiddle * r;
    // With radius 16, a is 24.4, m 4.64, c2 9.28 and c1 16.9. The first three points of a half lie
    // on the edge, which gives zero curvature at the start; c2 = 2m makes the curve cross the
    // diagonal at a right angle, so the halves join without a kink.
    const double c1 = (a + 2 * m) / 2;
    const double c2 = 2 * m;
    // Each corner in its own frame: `toward` points along the edge being left, `away` along
    // the next edge.
    const auto corner = [&](QPointF origin, QPointF along, QPointF next) {
        // u runs from the corner back along the edge just drawn, v along the next one. The path
        // must already stand at (a, 0), where the lineTo before each call ends.
        const auto at = [&](double u, double v) { return origin + along * u + next * v; };
        path.cubicTo(at(c1, 0), at(c2, 0), at(m, m));
        path.cubicTo(at(0, c2), at(0, c1), at(0, a));
    };
    path.moveTo(rect.left() + a, rect.top());
    path.lineTo(rect.right() - a, rect.top());
    corner(rect.topRight(), QPointF(-1, 0), QPointF(0, 1));
    path.lineTo(rect.right(), rect.bottom() - a);
    corner(rect.bottomRight(), QPointF(0, -1), QPointF(-1, 0));
    path.lineTo(rect.left() + a, rect.bottom());
    corner(rect.bottomLeft(), QPointF(1, 0), QPointF(0, -1));
    path.lineTo(rect.left(), rect.top() + a);
    corner(rect.topLeft(), QPointF(0, 1), QPointF(1, 0));
    path.closeSubpath();
    return path;
}

ContextCardSurface::ContextCardSurface(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setAttribute(Qt::WA_TranslucentBackground);
    kit::followEnvironment(this, environment, [this] { m_shadow = QImage(); });
}

QRectF ContextCardSurface::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void ContextCardSurface::resizeEvent(QResizeEvent* event)
{
    m_shadow = QImage();
    QWidget::resizeEvent(event);
}

void ContextCardSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(cardRect(), radius);
    const qreal scale = devicePixelRatioF();
    // The size test also catches a new pixel ratio without a resize: a 332 by 192 widget needs 664
    // by 384 pixels at scale 2.
    if (m_shadow.isNull() || m_shadow.size() != size() * scale) {
        m_shadow = QImage(size() * scale, QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(Qt::transparent);
        {
            // This painter ends with its block, before blurAlpha touches the pixels.
            QPainter shadow(&m_shadow);
            shadow.setRenderHint(QPainter::Antialiasing);
            shadow.scale(scale, scale);
            shadow.fillPath(shape.translated(0, shadowOffsetY), QColor(0, 0, 0, int(std::lround(255 * shadowOpacity))));
        }
        blurAlpha(m_shadow, shadowBlur * scale);
        // Set last: the painter above scales by hand, and an earlier ratio would scale the shape
        // twice.
        m_shadow.setDevicePixelRatio(scale);
    }
    p.drawImage(QPointF(0, 0), m_shadow);
    // The window's own background behind the glass, so the transcript under the card does not
    // show through it.
    p.fillPath(shape, palette().color(QPalette::Window));
    kit::paintGlass(p, shape, m_environment, kit::DesignTokens::panelTint());
}

} // namespace kv
