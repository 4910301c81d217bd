/*
 * Draws a capsule of level bars from an observed dictation state, and decides whether that capsule
 * or a desktop notice stands for the running dictation. A new phase or set of levels reaches the
 * panel through its subscriptions, becomes the bars' target in retarget, and is painted from
 * drawnLevels, which blends the start and target sets by the ease's time. The controller owns the
 * state that the panel refers to, makes the panel at a show and destroys it at hide. Panel and
 * notice share one key grab: a repeated show releases it before taking it again, and hide gives it
 * back.
 */
#include "dictation/ui/dictation_panel.h"

#include "core/localized_text.h"
#include "dictation/dictation_panel_geometry.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace geometry = dictation_panel;

DictationPanel::DictationPanel(DictationDisplayState& state, kit::KitEnvironment& environment, std::function<bool()> reduceMotion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint),
      m_state(state), m_environment(environment), m_reduceMotion(std::move(reduceMotion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(kv::tr("Kestrova Dictation"));
    setFixedSize(QSize(int(geometry::kWidth), int(geometry::kHeight)).grownBy(shadowMargins()));
    kit::followEnvironment(this, environment);
    m_frames.setInterval(33); // at most every 1/30 s
    QObject::connect(&m_frames, &QTimer::timeout, this, [this] { retarget(transcribingLevels(), true); });
    // The levels arrive about twenty times a second; a quick ease-out keeps the bars from jumping.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    // The spline has to end at (1, 1). These control points start the bars fast and let them
    // settle: at half the time they have gone about two thirds of the way.
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_ease.setEasingCurve(easeOut);
    m_ease.setStartValue(0.0);
    m_ease.setEndValue(1.0);
    QObject::connect(&m_ease, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_phaseSubscription = m_state.phase.observe([this](const DictationDisplayState::Phase&) { phaseChanged(); });
    // Levels that arrive while transcribing are dropped here, so the microphone cannot overwrite
    // the sweeping wave.
    m_levelsSubscription = m_state.levels.observe([this](const std::vector<float>& levels) {
        if (m_state.phase.value() == DictationDisplayState::Phase::listening)
            retarget(geometry::taperedLevels(levels), true);
    });
    // Applies the phase the state already holds, so the accessible name, the timer and the bars
    // are set before any change comes.
    phaseChanged();
}

DictationPanel::~DictationPanel() = default;

// The shadow: black at 18 %, blurred 12, 4 below the capsule.
namespace {
constexpr int kShadowBlur = 12;
constexpr int kShadowDrop = 4;
} // namespace

QMargins DictationPanel::shadowMargins()
{
    if (!kit::translucentWindowsAvailable())
        return {};
    // Left 12, top 8, right 12, bottom 16: the blur reaches 12 on every side and the drop moves it
    // down by 4. A 144 × 44 capsule thus gets a 168 × 68 window.
    return {kShadowBlur, kShadowBlur - kShadowDrop, kShadowBlur, kShadowBlur + kShadowDrop};
}

QRectF DictationPanel::capsuleRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

// Both branches pass `animate` as false, because voice bars and wave are different pictures and a
// blend of the two would show neither.
void DictationPanel::phaseChanged()
{
    const bool transcribing = m_state.phase.value() == DictationDisplayState::Phase::transcribing;
    setAccessibleName(transcribing ? tr("Transcribing dictation") : tr("Dictation listening"));
    if (transcribing) {
        // Each transcription's sweep starts from the left.
        m_waveClock.start();
        // The frames run whatever the desktop's wish for less motion: each one asks it again,
        // so the wave stands still while it holds and sweeps again once it is lifted.
        m_frames.start();
        retarget(transcribingLevels(), false);
    } else {
        m_frames.stop();
        retarget(geometry::taperedLevels(m_state.levels.value()), false);
    }
}

std::vector<float> DictationPanel::transcribingLevels() const
{
    // Before the first transcription the clock has never been started, and the wave is then taken
    // at time 0.
    const double elapsed = m_waveClock.isValid() ? double(m_waveClock.elapsed()) / 1000.0 : 0.0;
    return geometry::processingLevels(elapsed, m_reduceMotion && m_reduceMotion());
}

void DictationPanel::retarget(std::vector<float> target, bool animate)
{
    // An unchanged target leaves a running ease alone. It also spares repaints: a wave standing
    // still gives the same levels at every tick of the timer.
    if (target == m_easeTo)
        return;
    const int duration = int(std::lround(kit::Motion::effectiveDuration(0.06) * 1000.0));
    // Bars can only be blended pairwise, so a set of another size, such as the first one after the
    // empty start, is shown at once.
    const bool ease = animate && duration > 0 && target.size() == m_easeTo.size();
    // Has to come before m_easeTo is replaced and the animation stopped, since drawnLevels reads
    // both. A bar drawn at 0.7 on its way to 1 then eases from 0.7 to a new target of 0.5, without
    // a jump. With no ease both sets hold the target, so the time at which the animation stands no
    // longer matters.
    m_easeFrom = ease ? drawnLevels() : target;
    m_easeTo = std::move(target);
    m_ease.stop();
    if (ease) {
        m_ease.setDuration(duration);
        m_ease.start();
    }
    update();
}

std::vector<float> DictationPanel::drawnLevels() const
{
    const int duration = m_ease.duration();
    const double t = duration > 0 ? std::clamp(double(m_ease.currentTime()) / duration, 0.0, 1.0) : 1.0;
    if (t >= 1.0 || m_easeFrom.size() != m_easeTo.size())
        return m_easeTo;
    const double p = m_ease.easingCurve().valueForProgress(t);
    std::vector<float> levels(m_easeTo.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = float(double(m_easeFrom[i]) + (double(m_easeTo[i]) - double(m_easeFrom[i])) * p);
    return levels;
}

void DictationPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = capsuleRect();
    if (!shadowMargins().isNull()) {
        // A soft edge from layered capsules, from the widest and faintest in: where a point lies
        // d outside the dropped capsule the layers add up to the shadow's opacity × (1 − d/blur)².
        const QColor shadow = m_environment.color(kit::DesignTokens::softShadow());
        const QRectF dropped = r.translated(0, kShadowDrop);
        double covered = 0;
        // Each layer lies over all the wider ones, so its alpha is only what is still lacking:
        // covered + (1 − covered) × alpha must equal wanted. For an opacity of 0.18, the step from
        // spread 1 (0.151) to spread 0 (0.18) needs a layer of about 0.034.
        for (int spread = kShadowBlur - 1; spread >= 0; --spread) {
            const double falloff = 1.0 - double(spread) / kShadowBlur;
            const double wanted = shadow.alphaF() * falloff * falloff;
            QColor layer = shadow;
            layer.setAlphaF(float(1.0 - (1.0 - wanted) / (1.0 - covered)));
            covered = wanted;
            p.fillPath(kit::capsulePath(dropped.adjusted(-spread, -spread, spread, spread)), layer);
        }
        // The layers also fill the capsule's own area. They are cleared there so that the shadow
        // does not darken the translucent glass, and normal blending has to be back before the
        // glass is painted.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(kit::capsulePath(r), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    kit::paintGlass(p, kit::capsulePath(r), m_environment, kit::DesignTokens::panelTint());

    const bool processing = m_state.phase.value() == DictationDisplayState::Phase::transcribing;
    const std::vector<float> levels = drawnLevels();
    const std::size_t n = levels.size();
    // n is unsigned, so n − 1 below would wrap round to a huge number for an empty set.
    if (n == 0)
        return;
    const double rowWidth = double(n) * geometry::kBarWidth + double(n - 1) * geometry::kBarSpacing;
    double x = r.center().x() - rowWidth / 2;
    const QColor foreground = m_environment.isDark() ? Qt::white : Qt::black;
    for (std::size_t i = 0; i < n; ++i) {
        const double height = geometry::barHeight(levels[i], processing);
        QColor colour = foreground;
        colour.setAlphaF(float(std::clamp(geometry::barOpacity(i, n, levels[i], processing), 0.0, 1.0)));
        const QRectF bar(x, r.center().y() - height / 2, geometry::kBarWidth, height);
        p.fillPath(kit::capsulePath(bar), colour);
        x += geometry::kBarWidth + geometry::kBarSpacing;
    }
}

// Return, Enter and Escape are consumed even when no handler is set. Auto-repeats go to the base
// class, so holding a key down runs its action once.
void DictationPanel::keyPressEvent(QKeyEvent* event)
{
    // Only reached when the window manager hands the panel the keyboard anyway.
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (onAccept)
                onAccept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            if (onCancel)
                onCancel();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

DictationPanelController::DictationPanelController(Services services, DictationPanelKeys& keys, kit::KitEnvironment& environment)
    : m_services(std::move(services)), m_keys(keys), m_environment(environment)
{
}

// The flag goes false first, so an undelivered callback that comes during or after the teardown
// does nothing.
DictationPanelController::~DictationPanelController()
{
    *m_alive = false;
    hide();
}

QString DictationPanelController::noticeText(DictationDisplayState::Phase phase)
{
    return phase == DictationDisplayState::Phase::transcribing ? kv::tr("Transcribing dictation") : kv::tr("Dictation listening");
}

void DictationPanelController::show()
{
    if (m_services.showNotice)
        showNotice();
    else
        showPanel();
}

void DictationPanelController::showNotice()
{
    m_state.phase.set(DictationDisplayState::Phase::listening);
    m_state.levels.set(std::vector<float>(DictationDisplayState::kBars, 0.0f));
    m_noticeShown = true;
    // The actions as they were at this show, like the panel's own.
    const auto say = [this, cancel = onCancel](DictationDisplayState::Phase phase) {
        // The callback may run after the controller is gone, so it checks the shared flag before
        // it touches any member. After a hide m_noticeShown is false, and a late failure brings up
        // no panel.
        m_services.showNotice(noticeText(phase), cancel, [this, alive = std::weak_ptr<bool>(m_alive)] {
            // No notification server: the panel it stood for, while the dictation still runs.
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living && m_noticeShown) {
                m_noticeShown = false;
                m_noticePhase = {};
                showPanel();
            }
        });
    };
    say(m_state.phase.value());
    m_noticePhase = m_state.phase.observe([this, say](const DictationDisplayState::Phase& phase) {
        // If the undelivered callback already ran inside the first say, the panel is up and this
        // observer is attached after it; the flag keeps it silent.
        if (m_noticeShown)
            say(phase);
    });
    if (m_keysGrabbed)
        m_keys.release();
    m_keys.grab(onAccept, onCancel);
    m_keysGrabbed = true;
}

void DictationPanelController::showPanel()
{
    // Without a screen, or without the service that tells it, the state and the keys stay as they
    // were.
    const std::optional<QRect> frame = m_services.screenFrame ? m_services.screenFrame() : std::nullopt;
    if (!frame)
        return;
    if (!m_panel)
        m_panel = std::make_unique<DictationPanel>(m_state, m_environment, m_services.reduceMotion);
    m_panel->onAccept = onAccept;
    m_panel->onCancel = onCancel;
    // frameIn places the capsule, and the window grows around it. On a 1280 × 800 screen the
    // capsule lies at (568, 698), and with a shadow the window starts at (556, 690).
    m_panel->setGeometry(geometry::frameIn(QRectF(*frame)).toRect().marginsAdded(DictationPanel::shadowMargins()));
    m_state.phase.set(DictationDisplayState::Phase::listening);
    m_state.levels.set(std::vector<float>(DictationDisplayState::kBars, 0.0f));
    // The dictated text goes to the window in front, which keeps the keyboard while the panel shows.
    kit::showWithoutKeyboard(m_panel.get(), QStringLiteral("dictation"));
    m_panel->raise();
    kit::floatPanel(m_panel.get());
    // The actions as they were at this show, like the panel's own keys.
    if (m_keysGrabbed)
        m_keys.release();
    m_keys.grab(m_panel->onAccept, m_panel->onCancel);
    m_keysGrabbed = true;
}

// Each part is guarded by its own flag or pointer, so calling this twice, or before any show, does
// nothing more.
void DictationPanelController::hide()
{
    if (m_keysGrabbed) {
        m_keys.release();
        m_keysGrabbed = false;
    }
    // Cleared before dismissNotice runs, so a callback from the dismissal cannot take the notice
    // for one still showing.
    if (std::exchange(m_noticeShown, false)) {
        m_noticePhase = {};
        if (m_services.dismissNotice)
            m_services.dismissNotice();
    }
    if (!m_panel)
        return;
    m_panel->hide();
    m_panel.reset();
}

} // namespace kv
