/*
 * Plays a child process whose output, exit and signals come from method calls. The end is reported
 * once, when both an exit status and the end of output are in, in whichever order; endOutput(),
 * exit() and kill() each call finishIfDone() to check. Two scheduled limits bound the wait, one
 * after an exit with output still open and one after stop(), and both lead to kill(), which
 * supplies whatever is missing. Each channel lists itself with its launcher while it exists.
 */
#include "platform/memory/memory_process_channel.h"

#include "platform/scheduler.h"

#include <algorithm>
#include <csignal>

namespace kv {

ScriptedProcessChannel::ScriptedProcessChannel(ScriptedProcessChannelLauncher& launcher, ProcessSpec spec,
                                               Handlers handlers, Options options, Scheduler& scheduler, pid_t pid)
    : m_launcher(launcher), m_spec(std::move(spec)), m_handlers(std::move(handlers)), m_options(options),
      m_scheduler(scheduler), m_pid(pid), m_lines(options.maxLineBytes, options.limitsWholeLines)
{
    m_launcher.m_channels.push_back(this);
}

// Both timers capture this, so they are cancelled here. No handler is called, even if the channel
// has not ended.
ScriptedProcessChannel::~ScriptedProcessChannel()
{
    *m_alive = false;
    for (std::uint64_t task : {m_drainTask, m_graceTask}) {
        if (task)
            m_scheduler.cancel(task);
    }
    if (!m_ended)
        m_killed = true;
    std::erase(m_launcher.m_channels, this);
}

void ScriptedProcessChannel::emitOutput(QByteArrayView bytes)
{
    if (m_killed || m_outputEnded || m_dropOutput)
        return;
    m_lines.deliver(bytes, m_handlers, m_alive, m_dropOutput, [this] { dropOutput(); });
}

void ScriptedProcessChannel::emitErrors(QByteArrayView bytes)
{
    if (!m_killed)
        appendToTail(m_errorTail, bytes, m_options.errorTailBytes);
}

void ScriptedProcessChannel::endOutput()
{
    if (m_outputEnded)
        return;
    m_outputEnded = true;
    finishIfDone();
}

void ScriptedProcessChannel::exit(ExitStatus status)
{
    if (m_exit || m_killed)
        return;
    m_exit = status;
    // If the status is 0 and the output never ends, kill() closes it after drainLimit, and `ended`
    // still receives 0 because a recorded exit is kept.
    if (!m_outputEnded) {
        m_drainTask = m_scheduler.schedule(m_options.drainLimit, [this, alive = std::weak_ptr<bool>(m_alive)] {
            m_drainTask = 0;
            if (alive.expired() || m_ended)
                return;
            kill();
        });
    }
    finishIfDone();
}

void ScriptedProcessChannel::write(QByteArray bytes, WriteFailed failed)
{
    if (!m_inputClosed) {
        m_input.append(bytes);
        return;
    }
    // The failure comes through the scheduler, never from inside write(). The task's id is not
    // kept for cancelling, so the weak pointer stops it once the channel is gone.
    if (failed)
        m_scheduler.schedule(Duration::zero(), [failed = std::move(failed), alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired())
                failed(std::make_error_code(std::errc::broken_pipe));
        });
}

void ScriptedProcessChannel::closeInput()
{
    m_inputClosed = true;
}

void ScriptedProcessChannel::stop()
{
    // Repeated calls neither count another terminate nor restart the grace period.
    if (m_ended || m_stopping)
        return;
    m_stopping = true;
    ++m_terminateCount;
    m_graceTask = m_scheduler.schedule(m_options.grace, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_graceTask = 0;
        if (!alive.expired() && !m_ended)
            kill();
    });
    // Called after the grace task is stored, so a script that exits and ends its output here gets
    // that task cancelled by finishIfDone().
    if (onTerminate)
        onTerminate();
}

void ScriptedProcessChannel::dropOutput()
{
    m_dropOutput = true;
    m_lines.clear();
}

void ScriptedProcessChannel::kill()
{
    // The whole group ends at once: its exit (unless it had one) and the end of its output.
    if (!m_exit)
        m_exit = ExitStatus{true, SIGKILL};
    // Both flags are set before the handlers can run, so output emitted from within them is
    // ignored.
    m_killed = true;
    m_outputEnded = true;
    finishIfDone();
}

void ScriptedProcessChannel::finishIfDone()
{
    if (m_ended || !m_exit || !m_outputEnded)
        return;
    m_ended = true;
    for (std::uint64_t* task : {&m_drainTask, &m_graceTask}) {
        if (*task)
            m_scheduler.cancel(std::exchange(*task, 0));
    }
    // Bytes left without a completed line are handed over before `ended`, unless the output was
    // dropped. They are copied first because the splitter is cleared before the handler runs.
    if (m_handlers.unfinished && !m_dropOutput && !m_lines.pending().isEmpty()) {
        const QByteArray rest = m_lines.pending().toByteArray();
        m_lines.clear();
        m_handlers.unfinished(rest);
    }
    if (m_handlers.ended)
        m_handlers.ended(*m_exit);
}

std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
ScriptedProcessChannelLauncher::start(ProcessSpec spec, ProcessChannel::Handlers handlers,
                                      ProcessChannel::Options options)
{
    if (failure)
        return std::unexpected(*failure);
    // Refused starts are not counted: the first channel gets pid 100001, the second 100002.
    ++m_startCount;
    auto channel = std::make_unique<ScriptedProcessChannel>(*this, std::move(spec), std::move(handlers), options,
                                                            m_scheduler, pid_t(100000 + m_startCount));
    if (onStart)
        onStart(*channel);
    return channel;
}

} // namespace kv
