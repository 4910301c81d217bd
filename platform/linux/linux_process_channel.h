/*
 * Declares a process channel for Linux and a launcher that ties it to one scheduler. Channels come
 * from the static start() alone, as the constructor is private, and their state moves one way:
 * running, exited, ended.
 */
#pragma once
// The line channel over a real child process: socket notifiers on the main thread read its
// output and notice its exit (a pidfd, else a look every 50 ms); standard input is written by a
// thread of its own that owns the descriptor.

#include "platform/process_channel.h"

class QSocketNotifier;

namespace kv {

class Scheduler;

class LinuxProcessChannel final : public ProcessChannel {
public:
    static std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, Handlers handlers, Scheduler& scheduler, Options options);

    ~LinuxProcessChannel() override;
    LinuxProcessChannel(const LinuxProcessChannel&) = delete;
    LinuxProcessChannel& operator=(const LinuxProcessChannel&) = delete;

    pid_t pid() const override;
    void write(QByteArray bytes, WriteFailed failed = {}) override;
    void closeInput() override;
    void stop() override;
    void dropOutput() override;
    const QByteArray& errorTail() const override { return m_errorTail; }
    bool hasEnded() const override { return m_ended; }
    std::size_t queuedInputBytes() const override;

private:
    struct Writer;
    explicit LinuxProcessChannel(const Options& options);
    void readOutput();
    void consume(QByteArrayView chunk);
    void readErrors();
    void pollExit();
    void noticeExit();
    void outputEnded();
    void cutOffOutput();
    void finish();

    std::unique_ptr<ChildProcess> m_child;
    Handlers m_handlers;
    Options m_options;
    // Not owned. It must outlive the channel, whose destructor still cancels timers on it.
    Scheduler* m_scheduler = nullptr;
    std::shared_ptr<Writer> m_writer;
    // Becomes -1 once the output has ended, which is how noticeExit() knows that nothing is left
    // to drain.
    int m_outputFd = -1;
    int m_errorFd = -1;
    std::unique_ptr<QSocketNotifier> m_outputNotifier;
    std::unique_ptr<QSocketNotifier> m_errorNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    LineSplitter m_lines;
    QByteArray m_errorTail;
    bool m_dropOutput = false;
    // True from the exit on, while output may still be arriving; m_ended follows only when that is
    // over too.
    bool m_exited = false;
    bool m_ended = false;
    bool m_stopping = false;
    // In these three handles 0 means that no timer is pending.
    std::uint64_t m_drainTask = 0;
    std::uint64_t m_graceTask = 0;
    std::uint64_t m_pollTask = 0;
    // Its lifetime is the signal: callbacks hold weak pointers that expire with the channel. A
    // lasting shared copy elsewhere would let them run on a destroyed object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class LinuxProcessChannelLauncher final : public ProcessChannelLauncher {
public:
    explicit LinuxProcessChannelLauncher(Scheduler& scheduler) : m_scheduler(scheduler) {}
    std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, ProcessChannel::Handlers handlers, ProcessChannel::Options options) override
    {
        return LinuxProcessChannel::start(std::move(spec), std::move(handlers), m_scheduler, options);
    }

private:
    // Handed on to each channel, so it has to outlive those as well as the launcher.
    Scheduler& m_scheduler;
};

} // namespace kv
