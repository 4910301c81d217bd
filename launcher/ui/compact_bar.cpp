/*
 * Paints a glass capsule whose trailing end gives way to a row of round command buttons, and runs
 * a command when its button is pressed. A visibility change goes to CompactBarReveal, which
 * decides through one scheduled task when the buttons count as out and then calls revealChanged.
 * That sets m_target and m_elapsed, at once or through the animation, and paintEvent derives
 * positions, sizes and opacities from those two. CompactBarGeometry supplies the coordinates for
 * both painting and mouse hits, so a change to it moves both together.
 */
#include "launcher/ui/compact_bar.h"
#include "palette/kit/ui/kit_widget.h"

#include "launcher/command_info.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace kv::launcher_ui {

namespace {

Duration secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// t is not clamped, so a spring value past 1 carries the result past b.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The longest time any layer of the reveal takes to come to rest.
double revealDuration(int count)
{
    const double spring = kit::DesignTokens::compactBarItemSpring().settlingDuration();
    const double capsule = kit::DesignTokens::compactBarRevealSpring().settlingDuration();
    // The three ends are those of the capsule, the last button and the last icon's fade. With 3
    // buttons the fade ends at 0.36 + 0.11 + 0.16 = 0.63 s. The max with 0 keeps an empty bar from
    // getting a negative stagger. The fade numbers must match those in paintEvent, or the
    // animation could stop before the last icon is opaque.
    return std::max({0.12 + capsule, 0.12 + 0.055 * std::max(count - 1, 0) + spring,
                     0.36 + 0.055 * std::max(count - 1, 0) + 0.16});
}

} // namespace

CompactBarGeometry CompactBarGeometry::at(double scale)
{
    const kit::InterfaceMetrics m{scale};
    CompactBarGeometry g;
    g.gap = m.scaled(10);
    // Each part is scaled by itself before the sum, so the height follows the rounded parts: at
    // 1.2 it is 2 * 12 + 43 = 67, not 67.2.
    g.height = 2 * m.scaled(10) + m.scaled(36);
    g.diameter = g.height - 2 * m.scaled(1);
    g.width = m.scaled(750);
    g.step = g.diameter + g.gap;
    return g;
}

double CompactBarGeometry::slotCenterX(int index, int count) const
{
    // The buttons take the last count * step of the width, each step being a gap followed by a
    // circle. For 3 buttons at scale 1, the first centre is 750 - 192 + 10 + 27 = 595.
    return width - count * step + gap + diameter / 2 + index * step;
}

// Puts the circle's right edge exactly at the shrunken capsule's end: for 3 buttons the centre is
// 531 and the edge 531 + 27 = 558.
double CompactBarGeometry::tuckedCenterX(int count) const { return width - count * step - diameter / 2; }

double CompactBarGeometry::capsuleWidth(int count, bool revealed) const
{
    return revealed ? width - count * step : width;
}

std::optional<int> CompactBarGeometry::buttonAt(double x, double y, int count) const
{
    for (int i = 0; i < count; ++i) {
        const double dx = x - slotCenterX(i, count), dy = y - height / 2;
        // Compares squared distances with the squared radius, so the rim counts as a hit.
        // Neighbouring circles are a gap apart, so at most one can match.
        if (dx * dx + dy * dy <= diameter * diameter / 4)
            return i;
    }
    return std::nullopt;
}

double compactBarSettleDelay(int count, bool motionEnabled)
{
    // Grows with the number of buttons: 1.02 s for none, 1.185 s for three.
    return motionEnabled ? 0.055 * count + 0.12 + 0.9 : 0.0;
}

double compactBarHideDelay(bool motionEnabled) { return motionEnabled ? 0.3 : 0.0; }

// Reveal schedule

CompactBarReveal::CompactBarReveal(Scheduler& scheduler, std::function<bool()> motionEnabled, int count)
    : m_scheduler(scheduler), m_motionEnabled(std::move(motionEnabled)), m_count(count), m_task(scheduler)
{
}

void CompactBarReveal::paletteVisibilityChanged(bool visible)
{
    // One task serves both directions, so whichever step was pending has to go before the new one
    // is armed.
    m_task.cancel();
    const bool motion = m_motionEnabled ? m_motionEnabled() : true;
    if (visible) {
        // Showing again before the reset ran finds the buttons still out: no second reveal is
        // announced, but the settle wait below starts afresh.
        if (!m_revealed) {
            m_revealed = true;
            if (onRevealChanged)
                onRevealChanged(true, true);
        }
        m_task.arm(secondsToDuration(compactBarSettleDelay(m_count, motion)), [this] {
            if (onSettled)
                onSettled();
        });
        return;
    }
    m_task.arm(secondsToDuration(compactBarHideDelay(motion)), [this] {
        // Hiding a bar that was never revealed reports no change.
        if (!m_revealed)
            return;
        m_revealed = false;
        if (onRevealChanged)
            onRevealChanged(false, false);
    });
}

// Widget

CompactBar::CompactBar(std::vector<CommandID> commands, kit::KitEnvironment& environment, Scheduler& scheduler,
                       std::function<bool()> motionEnabled, QWidget* parent)
    : QWidget(parent), m_commands(std::move(commands)), m_environment(environment),
      m_reveal(scheduler, std::move(motionEnabled), static_cast<int>(m_commands.size()))
{
    setObjectName(QStringLiteral("CompactBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The button count given to m_reveal is read from m_commands, which therefore has to stay
    // declared before it in the class.
    m_reveal.onRevealChanged = [this](bool revealed, bool animated) { revealChanged(revealed, animated); };
    // Looks onSettled up when the call comes, so the owner may set it after construction.
    m_reveal.onSettled = [this] {
        if (onSettled)
            onSettled();
    };
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animation runs from 0 to 1 with the default linear easing, so the product is the
        // time elapsed in seconds; the springs are applied later, per layer.
        m_elapsed = value.toDouble() * revealDuration(static_cast<int>(m_commands.size()));
        update();
    });
    // Without tracking, move events come only while a button is held, and the tooltips would not
    // follow a hovering pointer.
    setMouseTracking(true);
}

CompactBar::~CompactBar() = default;

QSize CompactBar::sizeHint() const
{
    const auto g = CompactBarGeometry::at(m_environment.metrics().scale);
    return QSize(static_cast<int>(g.width), static_cast<int>(g.height));
}

void CompactBar::setSelection(std::optional<CommandID> selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
}

void CompactBar::revealChanged(bool revealed, bool animated)
{
    m_target = revealed;
    // Stopped before m_elapsed is set, since a running animation would go on overwriting it.
    m_animation->stop();
    // Only reduce motion removes the bar's own animations; the animations setting shortens the
    // waits around them (CompactBarReveal) and nothing more.
    const bool motion = animated && !m_reduceMotion;
    if (revealed && motion) {
        m_elapsed = 0;
        m_animation->setDuration(static_cast<int>(revealDuration(static_cast<int>(m_commands.size())) * 1000));
        m_animation->start();
    } else {
        // The full duration puts every layer at its final state; hiding always takes this branch,
        // so the buttons vanish without a reverse animation.
        m_elapsed = revealed ? revealDuration(static_cast<int>(m_commands.size())) : 0;
    }
    update();
}

double CompactBar::progress(int index) const
{
    if (!m_target)
        return 0;
    // Each button has its own clock, which starts after its delay; before that it counts as
    // hidden.
    const double t = m_elapsed - kit::DesignTokens::compactBarItemDelay(index);
    if (t <= 0)
        return 0;
    // Ends on exactly 1 rather than on whatever the spring still has left at its settling time.
    if (t >= kit::DesignTokens::compactBarItemSpring().settlingDuration())
        return 1;
    return kit::DesignTokens::compactBarItemSpring().value(t);
}

void CompactBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto g = CompactBarGeometry::at(m_environment.metrics().scale);
    const int n = static_cast<int>(m_commands.size());
    const bool dark = m_environment.isDark();
    double capsuleProgress = 0;
    if (m_target) {
        const double t = m_elapsed - kit::DesignTokens::compactBarRevealDelay;
        const auto& spring = kit::DesignTokens::compactBarRevealSpring();
        capsuleProgress = t <= 0 ? 0 : t >= spring.settlingDuration() ? 1 : spring.value(t);
    }
    // With 3 buttons at scale 1 the width goes from 750 to 558, and is 654 at half progress.
    const double capsuleWidth = lerp(g.width, g.width - n * g.step, capsuleProgress);
    // Opaque where the desktop does not blur behind it: the window behind would show through.
    const int glassAlpha = kit::desktopBlursBehindWindows() ? 235 : 255;
    const QColor glass = dark ? QColor(40, 40, 44, glassAlpha) : QColor(246, 246, 248, glassAlpha);
    const QColor tint = dark ? QColor(0, 0, 0, 102) : QColor(255, 255, 255, 140);
    const QColor selectedTint = dark ? QColor::fromRgbF(0.55, 0.55, 0.55, 1.0) : QColor(0, 0, 0, 102);
    // A widget shorter than the bar squeezes the capsule to fit, while the buttons below keep the
    // full geometry.
    const double h = height() > 0 ? std::min<double>(height(), g.height) : g.height;

    QPainterPath capsule;
    capsule.addPath(kit::roundedRectPath(QRectF(0, 0, capsuleWidth, h), h / 2));
    painter.fillPath(capsule, glass);
    painter.fillPath(capsule, tint);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 25), 1));
    painter.drawPath(capsule);

    for (int i = 0; i < n; ++i) {
        const double p = progress(i);
        const double scale = lerp(kCompactHiddenScale, 1.0, p);
        // All buttons leave from the same tucked point. At p = 0.5 the first of three has its
        // centre at 563 and a scale of 0.68, which gives a radius of 18.36.
        const double cx = lerp(g.tuckedCenterX(n), g.slotCenterX(i, n), p);
        const double r = g.diameter / 2 * scale;
        const QRectF circle(cx - r, g.height / 2 - r, 2 * r, 2 * r);
        // An empty selection equals no command, so nothing is highlighted then.
        const bool selected = m_selection == m_commands[static_cast<std::size_t>(i)];
        // A button that has not started is skipped, or its small circle would show on the
        // capsule's end.
        if (p > 0) {
            QPainterPath path;
            path.addEllipse(circle);
            painter.fillPath(path, glass);
            painter.fillPath(path, selected ? selectedTint : tint);
            // The rim the capsule has, so a button stands out where glass cannot blur.
            painter.drawPath(path);
        }
        // Icons stay at their slots and fade in after their button.
        const double fadeT = m_target ? (m_elapsed - (0.36 + 0.055 * i)) / 0.16 : 0;
        // The icon of button 2 begins to fade in at 0.47 s and is fully there at 0.63 s; the clamp
        // holds it at 0 before and at 1 after.
        const double opacity = std::clamp(fadeT, 0.0, 1.0);
        if (opacity <= 0)
            continue;
        QColor icon = selected ? QColor(255, 255, 255) : dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
        // Multiplies the colour's own alpha, so an unselected icon ends at 153 of 255 and not
        // opaque.
        icon.setAlphaF(icon.alphaF() * opacity);
        const double side = m_environment.scaled(18) * scale;
        const double slot = g.slotCenterX(i, n);
        kit::drawSymbol(painter, commandSymbolName(m_commands[static_cast<std::size_t>(i)]),
                        QRectF(slot - side / 2, g.height / 2 - side / 2, side, side), icon);
    }
}

void CompactBar::mousePressEvent(QMouseEvent* event)
{
    // Hidden buttons take no clicks, even where they overlap the capsule.
    if (!m_reveal.isRevealed() || event->button() != Qt::LeftButton)
        return;
    const auto g = CompactBarGeometry::at(m_environment.metrics().scale);
    const int n = static_cast<int>(m_commands.size());
    // Tests the final slots at full size, whatever the animation shows, so a press on a slot
    // counts while its button is still on the way.
    if (const auto i = g.buttonAt(event->position().x(), event->position().y(), n); i && onRun)
        onRun(m_commands[static_cast<std::size_t>(*i)]);
}

} // namespace kv::launcher_ui

namespace kv::launcher_ui {

void CompactBar::mouseMoveEvent(QMouseEvent* event)
{
    // Each button's tooltip is its command's title.
    const auto g = CompactBarGeometry::at(m_environment.metrics().scale);
    // isRevealed stays true through the hide delay, so tooltips last as long as clicks do.
    const auto i = m_reveal.isRevealed()
                       ? g.buttonAt(event->position().x(), event->position().y(), static_cast<int>(m_commands.size()))
                       : std::nullopt;
    setToolTip(i ? commandTitle(m_commands[static_cast<std::size_t>(*i)]) : QString());
}

} // namespace kv::launcher_ui
