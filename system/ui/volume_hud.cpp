/*
 * Shows volume changes in a panel that stays up while changes keep coming. The controller's show()
 * clamps the level and stores it in one observable state, then either extends the visible panel or
 * presents a new view on that state. The view reads words and symbol straight from the state,
 * while the bar's fill travels from what is drawn to the new target in ticks armed on the
 * scheduler. State, environment, scheduler and clock are not owned by the view, so they must
 * outlive it.
 */
#include "system/ui/volume_hud.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/volume_text.h"
#include "system/volume_level.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kv {

QString volumeHUDSymbol(double level, bool muted)
{
    return muted ? QStringLiteral("speaker.slash.fill") : kit::volumeSpeakerSymbol(level);
}

VolumeHUDView::VolumeHUDView(Observable<VolumeHUDState>& state, kit::KitEnvironment& environment, QWidget* parent, Scheduler* scheduler,
                             const Clock* clock)
    : QWidget(parent), m_state(state), m_environment(environment), m_scheduler(scheduler), m_clock(clock)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Volume"));
    kit::followEnvironment(this, environment);
    if (m_scheduler)
        m_frame.setScheduler(*m_scheduler);
    // Shown and target start equal, so a new view draws its first level at once and only later
    // changes ease.
    m_shown = m_to = fillOf(m_state.value());
    m_subscription = m_state.observe([this](const VolumeHUDState& now) {
        setAccessibleDescription(levelText());
        follow(now);
    });
    setAccessibleDescription(levelText());
}

VolumeHUDView::Fill VolumeHUDView::fillOf(const VolumeHUDState& state)
{
    // Muting targets an empty bar as well as a dimmer fill: a level of 0.6 gives {0.6, 0.85}
    // unmuted and {0, 0.35} muted.
    return {state.muted ? 0.0 : std::clamp(state.level, 0.0, 1.0), state.muted ? 0.35 : 0.85};
}

void VolumeHUDView::follow(const VolumeHUDState& state)
{
    m_to = fillOf(state);
    m_seconds = kit::Motion::effectiveDuration(levelChangeSeconds);
    // The test for zero seconds also keeps tick() from dividing by zero. A pending frame is
    // cancelled here, or it would go on drawing the abandoned animation over the jump.
    if (!m_scheduler || !m_clock || m_seconds <= 0) {
        m_frame.cancel();
        m_shown = m_to;
        update();
        return;
    }
    // From wherever the bar is now, so a change during a change does not jump.
    m_from = m_shown;
    m_start = m_clock->monotonicNow();
    tick();
}

void VolumeHUDView::tick()
{
    const double elapsed = std::chrono::duration<double>(m_clock->monotonicNow() - m_start).count();
    // Progress follows the clock, not a frame count, so late frames do not stretch the change: 60
    // ms of 0.12 s is t = 0.5, and t is capped at 1.
    const double t = std::min(1.0, elapsed / m_seconds);
    const double eased = kit::easeOut(m_seconds).value(t);
    m_shown = {m_from.fraction + (m_to.fraction - m_from.fraction) * eased, m_from.opacity + (m_to.opacity - m_from.opacity) * eased};
    update();
    if (t >= 1.0) {
        // Lands on the exact target, free of interpolation rounding, and arms no further frame.
        m_shown = m_to;
        return;
    }
    m_frame.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(kit::PanelTransition::frameSeconds)), [this] { tick(); });
}

QString VolumeHUDView::noticeText(const VolumeHUDState& state)
{
    return tr("Volume %1").arg(state.muted ? tr("Muted") : volumePercentText(QLocale(), state.level));
}

QString VolumeHUDView::levelText() const
{
    return m_state->muted ? tr("Muted") : volumePercentText(QLocale(), m_state->level);
}

void VolumeHUDView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_environment.isDark();
    // The content keeps its 200 × 100 frame in the middle of a larger panel.
    const QRectF frame(std::round((width() - 200) / 2.0), std::round((height() - 100) / 2.0), 200, 100);
    const QPainterPath shape = kit::roundedRectPath(frame, 20);
    kit::paintGlass(p, shape, m_environment, kit::staticColor(dark ? QColor(0, 0, 0, 102) : QColor(255, 255, 255, 140)));

    const VolumeHUDState state = m_state.value();
    const double symbolSide = 32;
    const double rowHeight = 18;
    const double top = frame.top() + (frame.height() - symbolSide - 10 - rowHeight) / 2;
    const QRectF symbolRect(frame.center().x() - symbolSide / 2, top, symbolSide, symbolSide);
    kit::drawSymbol(p, volumeHUDSymbol(state.level, state.muted), symbolRect, m_environment.color(kit::DesignTokens::primaryLabel()),
                    500);

    const double rowTop = top + symbolSide + 10;
    const double textWidth = 38;
    // The bar takes what margins, gap and text box leave: 200 - 24 - 8 - 38 = 130 wide, so the
    // text starts at 150 and ends 12 short of the frame's right edge.
    const QRectF bar(frame.left() + 12, rowTop + (rowHeight - 6) / 2, frame.width() - 24 - 8 - textWidth, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(m_environment.color(kit::dynamicOverlayColor(0.1, 0.08)));
    p.drawPath(kit::capsulePath(bar));
    const double fraction = m_shown.fraction;
    // At zero the track shows alone. Above it the fill is at least as wide as high, so the capsule
    // keeps its round ends: 1% of 130 would be 1.3 and is drawn 6 wide.
    if (fraction > 0) {
        QColor fill = m_environment.color(kit::dynamicOverlayColor(1, 1));
        fill.setAlphaF(float(m_shown.opacity));
        p.setBrush(fill);
        p.drawPath(kit::capsulePath(QRectF(bar.left(), bar.top(), std::max(bar.height(), bar.width() * fraction), bar.height())));
    }
    // The content keeps its size at every interface size, its text too.
    p.setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::callout, 1.0));
    p.setPen(m_environment.color(kit::dynamicOverlayColor(0.6, 0.6)));
    p.drawText(QRectF(bar.right() + 8, rowTop, textWidth, rowHeight), Qt::AlignVCenter | Qt::AlignRight, levelText());
}

// The presenter is given the transition, so m_transition has to stay declared before m_presenter
// in the class.
VolumeHUDController::VolumeHUDController(kit::KitEnvironment& environment, Scheduler& scheduler, const Clock& clock,
                                         kit::HUDPresenter::ScreenProvider screen, std::function<double()> interfaceScale)
    : m_environment(environment), m_scale(std::move(interfaceScale)), m_scheduler(scheduler), m_clock(clock), m_transition(scheduler, clock),
      m_presenter(kit::HUDAnchor::heightFraction(heightFraction), dwellSeconds, std::move(screen), scheduler, m_transition)
{
}

void VolumeHUDController::show(double level, bool muted)
{
    const bool visible = m_presenter.panel() && m_presenter.panel()->isVisible()
                         && qobject_cast<VolumeHUDView*>(m_presenter.panel()->content());
    // Written as a negation so that NaN, which compares false, becomes 0 too; 1.3 becomes 1. The
    // state is set before a new view is built, as the view's constructor reads it.
    m_state.set({!(level > 0) ? 0.0 : std::min(level, 1.0), muted});
    if (visible) {
        m_presenter.panel()->setWindowOpacity(1);
        m_presenter.scheduleDismissal();
        return;
    }
    const double scale = m_scale ? m_scale() : 1.0;
    const QSize size(int(std::lround(200 * scale)), int(std::lround(100 * scale)));
    m_presenter.present(new VolumeHUDView(m_state, m_environment, nullptr, &m_scheduler, &m_clock), size, true, false);
}

} // namespace kv
