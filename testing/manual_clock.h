#pragma once
// A clock and a scheduler that move only when a test says so. advance() fires due tasks in
// order of their due time (ties in order of scheduling), with the clock set to each task's
// due time while it runs; tasks scheduled while advancing fire in the same call when due.

#include "platform/clock.h"
#include "platform/scheduler.h"

#include <map>
#include <utility>

namespace kv::testing {

class ManualClock final : public Clock {
public:
    // Starts at 2025-01-01T00:00:00Z unless told otherwise.
    ManualClock() : m_wall(WallTime{} + std::chrono::seconds(1735689600)) {}
    explicit ManualClock(WallTime start) : m_wall(start) {}

    WallTime now() const override { return m_wall; }
    MonotonicTime monotonicNow() const override { return MonotonicTime{} + m_elapsed; }
    ContinuousTime continuousNow() const override { return ContinuousTime{} + m_elapsed + m_slept; }

    void advanceBy(Duration d)
    {
        m_wall += std::chrono::duration_cast<WallTime::duration>(d);
        m_elapsed += d;
    }
    // The computer sleeps for `d`: the calendar and continuous clocks move, the monotonic one
    // (and what is scheduled on it) stands.
    void sleepFor(Duration d)
    {
        m_wall += std::chrono::duration_cast<WallTime::duration>(d);
        m_slept += d;
    }
    void setWallTime(WallTime t) { m_wall = t; }
    Duration elapsed() const { return m_elapsed; }

private:
    WallTime m_wall;
    Duration m_elapsed{0};
    Duration m_slept{0};
};

class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock& clock) : m_clock(clock) {}

    TaskId schedule(Duration delay, std::function<void()> task) override
    {
        const TaskId id = ++m_nextId;
        if (delay < Duration::zero())
            delay = Duration::zero();
        m_tasks.emplace(Key{m_clock.elapsed() + delay, id}, std::move(task));
        return id;
    }

    void cancel(TaskId id) override
    {
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            if (it->first.second == id) {
                m_tasks.erase(it);
                return;
            }
        }
    }

    // Moves time forward by `d`, firing what falls due on the way. A task may advance time
    // itself (a test's hook that code under test calls at once, or only once a worker has
    // answered): time never goes back from where it left it, or a task it scheduled meanwhile
    // would come due later than asked.
    void advance(Duration d)
    {
        const Duration target = m_clock.elapsed() + d;
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= target) {
            auto node = m_tasks.extract(m_tasks.begin());
            if (node.key().first > m_clock.elapsed())
                m_clock.advanceBy(node.key().first - m_clock.elapsed());
            node.mapped()();
        }
        if (target > m_clock.elapsed())
            m_clock.advanceBy(target - m_clock.elapsed());
    }
    // Fires what is due now (zero-delay tasks) without moving time.
    void runDue() { advance(Duration::zero()); }

    std::size_t pendingCount() const { return m_tasks.size(); }

private:
    using Key = std::pair<Duration, TaskId>;
    ManualClock& m_clock;
    TaskId m_nextId = 0;
    std::map<Key, std::function<void()>> m_tasks;
};

} // namespace kv::testing
