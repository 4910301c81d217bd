#pragma once
// Delayed work on the main thread. Features schedule through this interface so that tests can
// fire timers by advancing a manual clock (testing/manual_clock.h) instead of sleeping.

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace kv {

class Scheduler {
public:
    using TaskId = std::uint64_t;

    virtual ~Scheduler() = default;
    // Runs `task` once on the main thread after `delay` (zero: on the next turn of the loop).
    virtual TaskId schedule(Duration delay, std::function<void()> task) = 0;
    // Cancelling an unknown or already fired task does nothing.
    virtual void cancel(TaskId id) = 0;
};

// Owns one scheduled task: destroying or re-arming it cancels the previous one. The usual
// shape of a debounce or a one-shot timer member.
class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(Scheduler& scheduler) : m_scheduler(&scheduler) {}
    ScheduledTask(ScheduledTask&& other) noexcept
        : m_scheduler(other.m_scheduler), m_id(std::exchange(other.m_id, 0)) {}
    ScheduledTask& operator=(ScheduledTask&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_scheduler = other.m_scheduler;
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    void setScheduler(Scheduler& scheduler)
    {
        cancel();
        m_scheduler = &scheduler;
    }
    // Cancels what was armed and arms `task` after `delay`.
    void arm(Duration delay, std::function<void()> task)
    {
        cancel();
        auto fired = std::make_shared<bool>(false);
        m_armed = fired;
        m_id = m_scheduler->schedule(delay, [fired, task = std::move(task)] {
            *fired = true;
            task();
        });
    }
    void cancel()
    {
        if (m_id != 0 && m_scheduler)
            m_scheduler->cancel(m_id);
        m_id = 0;
        m_armed.reset();
    }
    bool isArmed() const { return m_id != 0 && m_armed && !*m_armed; }

private:
    Scheduler* m_scheduler = nullptr;
    Scheduler::TaskId m_id = 0;
    std::shared_ptr<bool> m_armed;
};

// The real scheduler: Qt timers on the thread that owns `context` (the main thread).
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context = nullptr);
    ~QtScheduler() override;
    TaskId schedule(Duration delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    struct Impl;
    Impl* d;
};

} // namespace kv
