/*
 * Carries a recognized key chord from the watcher's thread to the owner's action, checking the
 * active flag both when the key arrives and when the queued task runs.
 */
#include "launcher/ui/command_escape_session.h"

#include "hotkeys/escape_key_behavior.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kv {

CommandEscapeSession::CommandEscapeSession(std::function<void()> onChord, Post post)
    : m_onChord(std::move(onChord)), m_post(std::move(post))
{
    if (!m_post)
        m_post = [](std::function<void()> task) {
            // With no application object there is no loop to run the task, and it is dropped.
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
        };
}

std::shared_ptr<CommandEscapeSession> CommandEscapeSession::start(std::function<void()> onChord, Post post)
{
    // The constructor is private, which rules out make_shared; shared ownership is required for
    // weak_from_this to work.
    return std::shared_ptr<CommandEscapeSession>(new CommandEscapeSession(std::move(onChord), std::move(post)));
}

bool CommandEscapeSession::handleChord(int keyCode, unsigned long long eventFlags)
{
    if (!isCommandEscapeChord(keyCode, eventFlags) || !isActive())
        return false;
    std::weak_ptr<CommandEscapeSession> weak = weak_from_this();
    // The lock is not held while the task is queued or the action runs.
    m_post([weak] {
        auto self = weak.lock();
        // stop may have run since the task was queued, hence the second check; self keeps the
        // session alive during the action.
        if (self && self->isActive() && self->m_onChord)
            self->m_onChord();
    });
    return true;
}

void CommandEscapeSession::stop()
{
    std::lock_guard lock(m_mutex);
    m_active = false;
}

bool CommandEscapeSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

} // namespace kv
