#pragma once
// The line channel with a script in place of a process: a test hands it output in whatever
// pieces it likes, ends the output and exits it in either order, and reads back what was written
// to it and the signals it got. Lines, the end after the output, the drain limit and the grace
// behave as on Linux; time comes from the scheduler, so a manual clock drives the limits.

#include "platform/process_channel.h"

#include <optional>
#include <vector>

namespace kv {

class Scheduler;
class ScriptedProcessChannelLauncher;

class ScriptedProcessChannel final : public ProcessChannel {
public:
    ScriptedProcessChannel(ScriptedProcessChannelLauncher& launcher, ProcessSpec spec, Handlers handlers,
                           Options options, Scheduler& scheduler, pid_t pid);
    ~ScriptedProcessChannel() override;
    ScriptedProcessChannel(const ScriptedProcessChannel&) = delete;
    ScriptedProcessChannel& operator=(const ScriptedProcessChannel&) = delete;

    // The script's side. Nothing happens once the group was killed.
    void emitOutput(QByteArrayView bytes);
    void emitErrors(QByteArrayView bytes);
    void endOutput();
    void exit(ExitStatus status);
    // What a SIGTERM to the group does; none: the script ignores it.
    std::function<void()> onTerminate;

    const ProcessSpec& spec() const { return m_spec; }
    // Everything written to standard input, in order, and whether it was closed.
    const QByteArray& input() const { return m_input; }
    bool inputClosed() const { return m_inputClosed; }
    int terminateCount() const { return m_terminateCount; }
    bool killed() const { return m_killed; }

    pid_t pid() const override { return m_pid; }
    void write(QByteArray bytes, WriteFailed failed = {}) override;
    void closeInput() override;
    void stop() override;
    void dropOutput() override;
    const QByteArray& errorTail() const override { return m_errorTail; }
    bool hasEnded() const override { return m_ended; }

private:
    void kill();
    void finishIfDone();

    ScriptedProcessChannelLauncher& m_launcher;
    ProcessSpec m_spec;
    Handlers m_handlers;
    Options m_options;
    Scheduler& m_scheduler;
    pid_t m_pid;
    LineSplitter m_lines;
    QByteArray m_input;
    QByteArray m_errorTail;
    std::optional<ExitStatus> m_exit;
    bool m_outputEnded = false;
    bool m_inputClosed = false;
    bool m_dropOutput = false;
    bool m_stopping = false;
    bool m_killed = false;
    bool m_ended = false;
    int m_terminateCount = 0;
    std::uint64_t m_drainTask = 0;
    std::uint64_t m_graceTask = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Must outlive the channels it starts.
class ScriptedProcessChannelLauncher final : public ProcessChannelLauncher {
public:
    explicit ScriptedProcessChannelLauncher(Scheduler& scheduler) : m_scheduler(scheduler) {}

    std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, ProcessChannel::Handlers handlers, ProcessChannel::Options options) override;

    // The next starts fail with this error while it is set.
    std::optional<std::error_code> failure;
    // Runs with each channel as it starts, before start() returns: the place to set how it
    // answers SIGTERM. Output is emitted after start() has returned, as a process's would be.
    std::function<void(ScriptedProcessChannel&)> onStart;
    // The channels that exist, in the order they started.
    const std::vector<ScriptedProcessChannel*>& channels() const { return m_channels; }
    int startCount() const { return m_startCount; }

private:
    friend class ScriptedProcessChannel;
    Scheduler& m_scheduler;
    std::vector<ScriptedProcessChannel*> m_channels;
    int m_startCount = 0;
};

} // namespace kv
