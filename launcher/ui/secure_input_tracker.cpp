/*
 * Compares a fresh probe with the last known answer and calls the owner back when they differ.
 * start() checks at once on the calling thread, while a notifier posts the same check. Both work
 * on one shared state block, which the tracker owns and posted tasks lock only while they run.
 */
#include "launcher/ui/secure_input_tracker.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kv {

struct SecureInputTracker::State {
    SecureInputTracker* owner = nullptr;
    Probe probe;
    Post post;
    bool isActive = false;

    void recheck()
    {
        const bool now = probe ? probe() : false;
        if (now == isActive)
            return;
        // Stored before the callback, so a handler that asks isActive() gets the new value.
        isActive = now;
        if (owner && owner->onChange)
            owner->onChange(now);
    }
};

SecureInputTracker::SecureInputTracker(Probe probe, Post post)
    : m_state(std::make_shared<State>())
{
    m_state->owner = this;
    m_state->probe = std::move(probe);
    m_state->post = std::move(post);
    if (!m_state->post)
        m_state->post = [](std::function<void()> task) {
            // With no application object the task is dropped.
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
        };
}

// A running re-check can keep the state alive past the tracker; without an owner it calls nobody.
SecureInputTracker::~SecureInputTracker() { m_state->owner = nullptr; }

void SecureInputTracker::start() { m_state->recheck(); }

bool SecureInputTracker::isActive() const { return m_state->isActive; }

std::function<void()> SecureInputTracker::notifier() const
{
    std::weak_ptr<State> weak = m_state;
    // The post function is copied so that a notifier never reads the tracker to schedule.
    Post post = m_state->post;
    return [weak, post] {
        post([weak] {
            if (auto state = weak.lock())
                state->recheck();
        });
    };
}

} // namespace kv
