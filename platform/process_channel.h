#pragma once
// A child process spoken to in lines, on the main thread: its standard output arrives as whole
// lines, what is written to it goes in order from a thread of its own, and its end is reported
// once, after its output has ended.
//
// Output is read when it is there (never in a blocking loop) and split at "\n" only; the split
// scans only bytes not scanned before, so a long line arriving in many pieces costs linear time.
// A process can exit while its output still sits in the pipe, or while a grandchild holds the
// pipe open: the end is reported once output has ended, or `drainLimit` after the exit, when
// the whole process group is killed first. stop() sends SIGTERM to the group and SIGKILL after
// `grace`, so a child that ignores SIGTERM, or a grandchild, never outlives it.
//
// Threads: create, use and destroy on the main thread; the handlers run there. A handler may
// destroy the channel. Destroying a channel that has not ended kills its group.

#include "platform/clock.h"
#include "platform/process.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

class QSocketNotifier;

namespace kv {

class Scheduler;

class ProcessChannel {
public:
    struct Options {
        // After the exit, how long the output may stay open before the group is killed.
        Duration drainLimit = std::chrono::seconds(2);
        // After stop()'s SIGTERM, how long before SIGKILL to the group.
        Duration grace = std::chrono::seconds(2);
        // A line (or unfinished line) longer than this ends the delivery of lines.
        std::size_t maxLineBytes = std::size_t(8) << 20;
        // The last bytes of standard error that are kept.
        std::size_t errorTailBytes = 16384;
    };
    struct Handlers {
        // One line without its "\n" (a CR before it stays); empty lines are skipped. The view is
        // valid only during the call.
        std::function<void(QByteArrayView line)> line;
        // A line longer than the limit arrived; no lines follow.
        std::function<void()> oversized;
        // Once: the child has exited and its output has ended (or was cut off at the limit).
        std::function<void(ExitStatus status)> ended;
    };

    // Starts the child with standard output (and standard error unless the spec says otherwise)
    // on pipes; standard input is a pipe when the spec asks for one.
    static std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, Handlers handlers, Scheduler& scheduler, Options options);
    static std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, Handlers handlers, Scheduler& scheduler)
    {
        return start(std::move(spec), std::move(handlers), scheduler, Options{});
    }

    ~ProcessChannel();
    ProcessChannel(const ProcessChannel&) = delete;
    ProcessChannel& operator=(const ProcessChannel&) = delete;

    pid_t pid() const;
    // Queues bytes for standard input; writes keep their order. Dropped once input is closed or
    // the child stopped reading.
    void write(QByteArray bytes);
    // Closes standard input after the bytes queued before.
    void closeInput();
    // SIGTERM to the group now, SIGKILL after the grace unless the channel has ended by then.
    void stop();
    // Output is still read (so the child never blocks on a full pipe) but no more lines are
    // delivered.
    void dropOutput();
    // The last bytes of standard error.
    const QByteArray& errorTail() const { return m_errorTail; }
    bool hasEnded() const { return m_ended; }

private:
    struct Writer;
    ProcessChannel() = default;
    void readOutput();
    void readErrors();
    void consumeLines();
    void pollExit();
    void noticeExit();
    void outputEnded();
    void cutOffOutput();
    void finish();

    std::unique_ptr<ChildProcess> m_child;
    Handlers m_handlers;
    Options m_options;
    Scheduler* m_scheduler = nullptr;
    std::shared_ptr<Writer> m_writer;
    int m_outputFd = -1;
    int m_errorFd = -1;
    std::unique_ptr<QSocketNotifier> m_outputNotifier;
    std::unique_ptr<QSocketNotifier> m_errorNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already searched for "\n"
    QByteArray m_errorTail;
    bool m_dropOutput = false;
    bool m_outputClosed = false;
    bool m_exited = false;
    bool m_ended = false;
    bool m_stopping = false;
    std::uint64_t m_drainTask = 0;
    std::uint64_t m_graceTask = 0;
    std::uint64_t m_pollTask = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
