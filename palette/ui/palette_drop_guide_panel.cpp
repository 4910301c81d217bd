/*
 * Draws the dashed guide lines over a screen during a palette drag, in a window that takes neither
 * clicks nor keyboard focus. State arrives through setView, which stores the view and starts a
 * colour blend when a flash flag flips; paintEvent then derives the strokes from that stored view
 * and the current blend values. Visibility is separate: orderFrontTransparent maps the window at
 * opacity 0, fadeTo brings it to the wanted opacity, and orderOut hides it. A single fade
 * animation drives the window's opacity, so each of those three stops it before acting.
 */
#include "palette/ui/palette_drop_guide_panel.h"

#include "palette/kit/kit_environment.h"
#include "settings/app_settings.h"

#include <QPainter>
#include <QVariantAnimation>

#include <chrono>

namespace kv {

namespace {

// Mixes each channel, alpha included, linearly and truncates to int: from 100 to 200 at blueness
// 0.25 gives 125. A blueness outside 0 to 1 could leave the channel range.
QColor guideColor(const kit::KitEnvironment& environment, double blueness)
{
    const QColor overlay = environment.color(kit::dynamicOverlayColor(0.35, 0.35));
    // The desktop's blue of the window's appearance: a snap reads the same as other blue accents.
    const QColor blue = environment.color(kit::DesignTokens::systemBlue());
    const auto mix = [blueness](int a, int b) { return int(a + (b - a) * blueness); };
    return QColor(mix(overlay.red(), blue.red()), mix(overlay.green(), blue.green()), mix(overlay.blue(), blue.blue()),
                  mix(overlay.alpha(), blue.alpha()));
}

QPen guidePen(const DropGuideStroke& stroke, const QColor& color)
{
    QPen pen(color, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt measures dashes in pen widths.
    QList<qreal> pattern;
    // With the pen 2 wide, a dash of 8 becomes 4 pen widths; a zero length is raised to 0.01 and
    // so becomes 0.005. The phase is halved below for the same reason.
    for (double length : stroke.dashes)
        pattern.append(std::max(0.01, length) / 2);
    pen.setDashPattern(pattern);
    pen.setDashOffset(stroke.dashPhase / 2);
    return pen;
}

} // namespace

PaletteDropGuidePanel::PaletteDropGuidePanel(AppSettings& settings, kit::KitEnvironment& environment,
                                             std::function<QRectF(const QRectF&)> toQt,
                                             std::function<void()> raisePalette)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      m_settings(settings), m_environment(environment), m_toQt(std::move(toQt)), m_raisePalette(std::move(raisePalette))
{
    setObjectName(QStringLiteral("PaletteDropGuides"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The end value of 0 matters before any flash: animateFlash compares its target with it, so
    // switching off a blend that never ran does nothing.
    for (QVariantAnimation** blend : {&m_verticalBlend, &m_horizontalBlend}) {
        *blend = new QVariantAnimation(this);
        (*blend)->setEasingCurve(QEasingCurve::InOutQuad);
        (*blend)->setStartValue(0.0);
        (*blend)->setEndValue(0.0);
        connect(*blend, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    m_fade = new QVariantAnimation(this);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
}

PaletteDropGuidePanel::~PaletteDropGuidePanel() = default;

void PaletteDropGuidePanel::setScreenFrame(const QRectF& screenFrame)
{
    setGeometry(m_toQt(screenFrame).toRect());
}

// Reverses smoothly in mid-flight: a blend at 0.6 that is switched off runs from 0.6 to 0, not
// from 1. A call for the target already set returns early, so it cannot restart the easing. With
// animations disabled the duration is 0 and the blend jumps to its target.
void PaletteDropGuidePanel::animateFlash(QVariantAnimation* animation, bool on)
{
    const double target = on ? 1.0 : 0.0;
    if (animation->endValue().toDouble() == target)
        return;
    const double from = animation->currentValue().isValid() ? animation->currentValue().toDouble() : 0.0;
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(target);
    animation->setDuration(m_settings.animationsEnabled.value() ? 240 : 0);
    animation->start();
}

void PaletteDropGuidePanel::setView(const PaletteDropGuideView& view)
{
    // Both flags are compared before m_view is overwritten; afterwards no change would be seen.
    const bool verticalChanged = view.verticalFlash != m_view.verticalFlash;
    const bool horizontalChanged = view.horizontalFlash != m_view.horizontalFlash;
    m_view = view;
    if (verticalChanged)
        animateFlash(m_verticalBlend, view.verticalFlash);
    if (horizontalChanged)
        animateFlash(m_horizontalBlend, view.horizontalFlash);
    update();
}

void PaletteDropGuidePanel::orderFrontTransparent()
{
    m_fade->stop();
    // Set before show, so the guides cannot flash up at the opacity an earlier fade left.
    setWindowOpacity(0);
    show();
    if (m_raisePalette)
        m_raisePalette();
}

void PaletteDropGuidePanel::fadeTo(double alpha, Duration duration)
{
    m_fade->stop();
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    // A duration under one millisecond truncates to 0 and applies at once.
    if (ms <= 0) {
        setWindowOpacity(alpha);
        return;
    }
    // Starting from the present opacity keeps an interrupted fade from jumping.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(alpha);
    m_fade->setDuration(ms);
    m_fade->start();
}

void PaletteDropGuidePanel::orderOut()
{
    m_fade->stop();
    hide();
}

void PaletteDropGuidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto blend = [](QVariantAnimation* a) {
        return a->currentValue().isValid() ? a->currentValue().toDouble() : a->endValue().toDouble();
    };

    const DropGuideStroke vertical = verticalGuideStroke(m_view);
    if (vertical.opacity > 0) {
        painter.setOpacity(vertical.opacity);
        painter.setPen(guidePen(vertical, guideColor(m_environment, blend(m_verticalBlend))));
        // Two lines, at the left and right edge of the stroke's width: origin 600 and width 750
        // draw at 600 and 1350. The horizontal guide below is one line at its origin's y.
        for (double x : {vertical.origin.x(), vertical.origin.x() + vertical.width})
            painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    const DropGuideStroke horizontal = horizontalGuideStroke(m_view);
    if (horizontal.opacity > 0) {
        painter.setOpacity(horizontal.opacity);
        painter.setPen(guidePen(horizontal, guideColor(m_environment, blend(m_horizontalBlend))));
        painter.drawLine(QPointF(0, horizontal.origin.y()), QPointF(width(), horizontal.origin.y()));
    }
}

} // namespace kv
