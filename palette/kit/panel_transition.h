#pragma once
// How floating panels appear and disappear: alpha fades driven by the scheduler (so tests move
// them with a manual clock), a restore that defeats a fade-out in flight, and order-out with a
// callback. Durations collapse to 0 while motion is off. Main thread only.

#include "palette/kit/design_tokens.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kv::kit {

// Whether the window system applies a window's opacity. Qt's Wayland platform does not, and
// warns at every change instead; there panels appear and go at once, without a fade.
bool windowOpacityApplies();
// setWindowOpacity where the opacity applies; nothing where it does not.
void setPanelOpacity(QWidget* panel, double opacity);

class PanelTransition {
public:
    PanelTransition(Scheduler& scheduler, const Clock& clock);
    ~PanelTransition();

    // The caller has set the alpha to 0 and shown the panel.
    void fadeIn(QWidget* panel, double seconds);
    // Fades to 0, then hides the panel and runs `completion`, unless the panel was shown again
    // (restoreOpacity or a new fade) before the fade ended.
    void fadeOut(QWidget* panel, double seconds, std::function<void()> completion = {});
    void restoreOpacity(QWidget* panel);
    // Hides the panel and runs the callback once it is off screen (at once: we run no window
    // animation of the desktop's).
    static void orderOut(QWidget* panel, const std::function<void()>& callback);

    bool isFading(QWidget* panel) const;

    static constexpr double frameSeconds = 1.0 / 60;

private:
    struct Fade;
    void start(QWidget* panel, double target, double seconds, const TimingCurve& curve, std::function<void()> done);
    void tick(QWidget* panel);

    Scheduler& m_scheduler;
    const Clock& m_clock;
    QHash<QWidget*, std::shared_ptr<Fade>> m_fades;
};

} // namespace kv::kit
