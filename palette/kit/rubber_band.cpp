#include "palette/kit/rubber_band.h"

#include <algorithm>
#include <cmath>

namespace kv::kit {

RubberBand::RubberBand(Scheduler& scheduler, std::function<void()> changed) : m_changed(std::move(changed)), m_task(scheduler) {}

bool RubberBand::wheel(double dy, bool atTop, bool atBottom, double limit)
{
    const bool pullsTop = dy > 0 && atTop;
    const bool pullsBottom = dy < 0 && atBottom;
    if (dy == 0 || (m_offset == 0 && !pullsTop && !pullsBottom))
        return false;
    limit = std::max(1.0, limit);
    if (m_offset == 0 || (m_offset > 0) == (dy > 0)) {
        // Each step gives less the further the rows are out.
        const double give = 0.5 * (1 - std::min(1.0, std::abs(m_offset) / limit));
        m_offset = std::clamp(m_offset + dy * give, -limit, limit);
    } else {
        // Turning back: the pull is taken in first, the rest of the step is not scrolled.
        const double back = m_offset + dy;
        m_offset = (back > 0) == (m_offset > 0) ? back : 0;
    }
    if (m_changed)
        m_changed();
    m_task.arm(hold, [this] {
        m_springFrom = m_offset;
        springBack(1);
    });
    return true;
}

void RubberBand::reset()
{
    m_task.cancel();
    if (m_offset == 0)
        return;
    m_offset = 0;
    if (m_changed)
        m_changed();
}

void RubberBand::springBack(int frame)
{
    constexpr Duration step = std::chrono::milliseconds(16);
    const double t = std::min(1.0, double(frame) * double(step.count()) / double(springReturn.count()));
    // Ease out: fast at first, settling softly.
    m_offset = t >= 1 ? 0 : m_springFrom * std::pow(1 - t, 3);
    if (m_changed)
        m_changed();
    if (t < 1)
        m_task.arm(step, [this, frame] { springBack(frame + 1); });
}

} // namespace kv::kit
