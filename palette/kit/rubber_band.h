#pragma once
// The give of a scrolling list at its ends: a wheel step that would scroll past the top or the
// bottom pulls the rows out instead, less the further they are out and never beyond a limit,
// and once the wheel has been still for a moment they spring back. The list draws its rows
// `offset()` lower (a pull past the top is positive, past the bottom negative). Timed on a
// scheduler, so tests move it with a manual clock. Main thread.

#include "platform/scheduler.h"

#include <chrono>
#include <functional>

namespace kv::kit {

class RubberBand {
public:
    static constexpr Duration hold{std::chrono::milliseconds(120)};
    static constexpr Duration springReturn{std::chrono::milliseconds(300)};

    // `changed` runs whenever the offset moved (the list repaints).
    RubberBand(Scheduler& scheduler, std::function<void()> changed);
    RubberBand(const RubberBand&) = delete;
    RubberBand& operator=(const RubberBand&) = delete;

    // A wheel step of `dy` points (positive towards the top) on a list that can scroll, standing
    // at its top (`atTop`) or bottom (`atBottom`); `limit` is the farthest pull. True when the
    // band took the step, which the list then does not scroll.
    bool wheel(double dy, bool atTop, bool atBottom, double limit);
    double offset() const { return m_offset; }
    // Back to rest at once, as when a list is shown anew.
    void reset();
    void setScheduler(Scheduler& scheduler) { m_task.setScheduler(scheduler); }

private:
    void springBack(int frame);

    double m_offset = 0;
    double m_springFrom = 0;
    std::function<void()> m_changed;
    ScheduledTask m_task;
};

} // namespace kv::kit
