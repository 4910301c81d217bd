/*
 * Fades panels by stepping their window opacity on a scheduler, with at most one fade per panel in
 * a shared map. start() records the present opacity and arms the first tick; each tick computes
 * progress from the clock and arms the next until the time is up, then runs the completion. Where
 * opacity does not apply or motion is off, the end state is reached at once and the completion
 * runs inside the call. Taking a panel's entry out of the map cancels its fade and drops that
 * completion.
 */
#include "palette/kit/panel_transition.h"

#include "palette/kit/kit_environment.h"

#include <QGuiApplication>

#include <chrono>

namespace kv::kit {

bool windowOpacityApplies()
{
    return QGuiApplication::platformName() != QLatin1StringView("wayland");
}

void setPanelOpacity(QWidget* panel, double opacity)
{
    if (panel && windowOpacityApplies())
        panel->setWindowOpacity(opacity);
}

struct PanelTransition::Fade {
    // Becomes null if the panel is destroyed during the fade, which lets the next tick discard the
    // entry instead of touching a dead widget.
    QPointer<QWidget> panel;
    double from = 0;
    double to = 0;
    MonotonicTime start;
    double seconds = 0;
    TimingCurve curve{};
    std::function<void()> done;
    ScheduledTask tick;
};

PanelTransition::PanelTransition(Scheduler& scheduler, const Clock& clock)
    : m_scheduler(scheduler), m_clock(clock)
{
}

PanelTransition::~PanelTransition() = default;

void PanelTransition::fadeIn(QWidget* panel, double seconds)
{
    start(panel, 1.0, seconds, easeOut(seconds), [] {});
}

void PanelTransition::fadeOut(QWidget* panel, double seconds, std::function<void()> completion)
{
    // Without window opacity the value would never reach 0 and the check in the completion below
    // would keep the panel visible, so it is hidden directly.
    if (!windowOpacityApplies()) {
        m_fades.remove(panel);
        if (panel)
            panel->hide();
        if (completion)
            completion();
        return;
    }
    QPointer<QWidget> guard(panel);
    start(panel, 0.0, seconds, easeIn(seconds), [guard, completion = std::move(completion)] {
        // Shown again meanwhile: the alpha is no longer 0 and the panel stays.
        if (!guard || guard->windowOpacity() != 0.0)
            return;
        guard->hide();
        if (completion)
            completion();
    });
}

void PanelTransition::restoreOpacity(QWidget* panel)
{
    // The fade is removed first, so that no later tick can overwrite the full opacity.
    m_fades.remove(panel);
    setPanelOpacity(panel, 1.0);
}

void PanelTransition::orderOut(QWidget* panel, const std::function<void()>& callback)
{
    if (panel)
        panel->hide();
    if (callback)
        callback();
}

bool PanelTransition::isFading(QWidget* panel) const { return m_fades.contains(panel); }

void PanelTransition::start(QWidget* panel, double target, double seconds, const TimingCurve& curve,
                            std::function<void()> done)
{
    if (!panel)
        return;
    // A newer fade replaces an older one; the older one's completion never runs.
    m_fades.remove(panel);
    const double duration = Motion::effectiveDuration(seconds);
    // Catching a zero duration here also keeps tick() from dividing by it.
    if (duration <= 0 || !windowOpacityApplies()) {
        setPanelOpacity(panel, target);
        done();
        return;
    }
    auto fade = std::make_shared<Fade>();
    fade->panel = panel;
    // Starting from the current opacity lets a reversed fade continue without a jump: interrupted
    // at 0.4, a fade-in runs from 0.4 to 1.
    fade->from = panel->windowOpacity();
    fade->to = target;
    fade->start = m_clock.monotonicNow();
    fade->seconds = duration;
    fade->curve = curve;
    fade->done = std::move(done);
    fade->tick.setScheduler(m_scheduler);
    m_fades.insert(panel, fade);
    fade->tick.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameSeconds)),
                   [this, panel] { tick(panel); });
}

void PanelTransition::tick(QWidget* panel)
{
    const auto it = m_fades.find(panel);
    if (it == m_fades.end())
        return;
    // This copy keeps the fade alive after its map entry is erased, as its completion is still
    // called from it.
    std::shared_ptr<Fade> fade = *it;
    if (!fade->panel) {
        m_fades.erase(it);
        return;
    }
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - fade->start).count();
    // Progress follows elapsed time and not a frame count, so a late tick skips ahead; 0.3 s into
    // a 0.2 s fade is capped at 1.
    const double t = std::min(1.0, elapsed / fade->seconds);
    fade->panel->setWindowOpacity(fade->from + (fade->to - fade->from) * fade->curve.value(t));
    if (t >= 1.0) {
        // Sets the exact target in case the curve ends slightly off it, because the fade-out
        // completion hides the panel only at exactly 0.
        fade->panel->setWindowOpacity(fade->to);
        // Erased before the completion runs, so the callback sees no fade in progress and may
        // start a new one for the same panel.
        m_fades.erase(it);
        fade->done();
        return;
    }
    fade->tick.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameSeconds)),
                   [this, panel] { tick(panel); });
}

} // namespace kv::kit
