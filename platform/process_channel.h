#pragma once
// A child process spoken to in lines, on the main thread: its standard output arrives as whole
// lines, what is written to it goes in order, and its end is reported once, after its output
// has ended.
//
// Output is split at "\n" only (a JSON string may hold U+2028, VT, FF or a CR); the split scans
// only bytes not scanned before, so a long line arriving in many pieces costs linear time. A
// process can exit while its output still sits in the pipe, or while a grandchild holds the
// pipe open: the end is reported once output has ended, or `drainLimit` after the exit, when
// the whole process group is killed first. stop() sends SIGTERM to the group and SIGKILL after
// `grace`, so a child that ignores SIGTERM, or a grandchild, never outlives it.
//
// Backends: the Linux one over ChildProcess (platform/linux/linux_process_channel.h) and a
// scripted one that tests drive (platform/memory/memory_process_channel.h).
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

namespace kv {

class ProcessChannel {
public:
    struct Options {
        // After the exit, how long the output may stay open before the group is killed.
        Duration drainLimit = std::chrono::seconds(2);
        // After stop()'s SIGTERM, how long before SIGKILL to the group.
        Duration grace = std::chrono::seconds(2);
        // A line (or unfinished line) longer than this ends the delivery of lines.
        std::size_t maxLineBytes = std::size_t(8) << 20;
        // False: a line that arrives whole, its "\n" in the chunk read, is delivered however
        // long it is; only the unfinished rest left after a chunk is held to the limit.
        bool limitsWholeLines = true;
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
        // Optional, once, just before `ended`: the bytes after the last "\n" when output ended
        // without one (what a short command prints last may lack it), unless output was dropped.
        // It must not destroy the channel.
        std::function<void(QByteArrayView rest)> unfinished;
    };

    virtual ~ProcessChannel() = default;

    // Told on the main thread, once and never during write() itself, when the bytes of one
    // write did not all reach the child: it stopped reading, or input was closed before them.
    using WriteFailed = std::function<void(std::error_code error)>;

    virtual pid_t pid() const = 0;
    // Queues bytes for standard input; writes keep their order and never block the caller.
    // Dropped once input is closed or the child stopped reading, which `failed` then hears of
    // (not after the channel is gone).
    virtual void write(QByteArray bytes, WriteFailed failed = {}) = 0;
    // Closes standard input after the bytes queued before.
    virtual void closeInput() = 0;
    // SIGTERM to the group now, SIGKILL after the grace unless the channel has ended by then.
    virtual void stop() = 0;
    // Output is still read (so the child never blocks on a full pipe) but no more lines are
    // delivered.
    virtual void dropOutput() = 0;
    // The last bytes of standard error.
    virtual const QByteArray& errorTail() const = 0;
    virtual bool hasEnded() const = 0;
    // Bytes of earlier writes still waiting for the child to read them: what a child that asks
    // without reading the answers makes us hold.
    virtual std::size_t queuedInputBytes() const { return 0; }
};

class ProcessChannelLauncher {
public:
    virtual ~ProcessChannelLauncher() = default;
    // Starts the child with standard output (and standard error unless the process description
    // says otherwise) on pipes; standard input is a pipe when the description asks for one.
    // Fails with the system's error when the child cannot be started.
    virtual std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
    start(ProcessSpec spec, ProcessChannel::Handlers handlers, ProcessChannel::Options options) = 0;
};

// The lines of a stream of bytes, as the channels deliver them.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLineBytes, bool limitsWholeLines = true)
        : m_maxLineBytes(maxLineBytes), m_limitsWholeLines(limitsWholeLines)
    {
    }

    enum class Outcome { waiting, oversized, stopped };
    // Appends `chunk` and hands each complete non-empty line to `line`, which answers whether to
    // go on. When it answers no, append returns `stopped` at once without touching the splitter
    // again (its owner may be gone; an owner that lives on clears it). A line, or an unfinished
    // line, longer than the limit gives `oversized` and leaves the buffer as it is; without
    // `limitsWholeLines` only the unfinished rest after the chunk counts.
    Outcome append(QByteArrayView chunk, const std::function<bool(QByteArrayView)>& line);
    // A channel's output: hands `chunk`'s whole lines to `handlers.line` while the channel
    // (`alive`) lives and keeps its output (`dropped` false); a line past the limit calls
    // `drop`, then `handlers.oversized`.
    void deliver(QByteArrayView chunk, const ProcessChannel::Handlers& handlers, const std::weak_ptr<bool>& alive,
                 const bool& dropped, const std::function<void()>& drop);
    void clear();
    // The bytes after the last "\n" while append() is waiting for the rest of a line.
    QByteArrayView pending() const { return m_buffer; }

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already searched for "\n"
    std::size_t m_maxLineBytes;
    bool m_limitsWholeLines;
};

// Keeps the last `limit` bytes.
void appendToTail(QByteArray& tail, QByteArrayView chunk, std::size_t limit);

} // namespace kv
