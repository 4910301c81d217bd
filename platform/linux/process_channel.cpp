/*
 * Runs a child process and turns its output into events on the Qt event loop. Socket notifiers
 * call readOutput and readErrors, which drain non-blocking pipes; whole lines go to the line
 * handler and the end of standard error is kept. Input takes another path: write() queues bytes
 * that a separate thread sends, sharing a locked Writer with the channel. Two facts, the exit and
 * the end of output, arrive in either order, and finish() reports the end once both hold. Handlers
 * may destroy the channel, so code that goes on after a line handler checks m_alive first.
 */
#include "platform/process_channel.h"

#include "platform/fd_io.h"
#include "platform/scheduler.h"

#include <QSocketNotifier>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kv {

namespace {

constexpr std::size_t readChunk = 65536;
// Bytes read per wake-up before the event loop gets its turn again.
constexpr std::size_t readBudget = std::size_t(1) << 20;
constexpr auto exitPollInterval = std::chrono::milliseconds(50);

// `more` means the budget ran out with data perhaps left. The notifier then fires again, because
// the descriptor is still readable.
enum class ReadOutcome { more, drained, endOfInput };

// Reads what the non-blocking descriptor has now, at most `budget` bytes, into `sink`.
template <typename Sink>
ReadOutcome readAvailable(int fd, std::size_t budget, Sink&& sink)
{
    char buffer[readChunk];
    std::size_t total = 0;
    // The budget is tested before each read, not within it, so after short reads the last one can
    // pass it by less than one chunk.
    while (total < budget) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += std::size_t(n);
            sink(QByteArrayView(buffer, n));
            continue;
        }
        // Zero bytes means that every write end of the pipe is closed, not just the child's own.
        if (n == 0)
            return ReadOutcome::endOfInput;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOutcome::drained;
        // Any other read error counts as the end, so the caller closes the descriptor instead of
        // being woken for it again and again.
        return ReadOutcome::endOfInput;
    }
    return ReadOutcome::more;
}

} // namespace

// Writes standard input on a thread of its own, in order; the thread owns the descriptor.
struct ProcessChannel::Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    // Guarded by `mutex`, like `queue` and `abandoned`. A requested close still lets the queue run
    // empty; `abandoned` ends the thread with bytes unsent.
    bool closeRequested = false;
    bool abandoned = false;
    int fd = -1;
    WakeSignal wake;

    // Takes one block at a time and writes it with the mutex released, so write() on the event
    // loop does not wait for a slow child.
    static void run(const std::shared_ptr<Writer>& self)
    {
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock lock(self->mutex);
                self->changed.wait(lock, [&] { return self->abandoned || self->closeRequested || !self->queue.empty(); });
                // An empty queue here means a close was requested. With two blocks queued and a
                // close asked for, both are written and the third pass ends the loop.
                if (self->abandoned || self->queue.empty())
                    break;
                bytes = std::move(self->queue.front());
                self->queue.pop_front();
            }
            const auto result = writeAll(self->fd, std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))),
                                         &self->wake);
            if (result.status != FdIoStatus::ok)
                break; // the child stopped reading (or the channel went): the rest is dropped
        }
        // Closing the pipe is what shows the child the end of its input.
        closeDescriptor(self->fd);
    }
};

std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
ProcessChannel::start(ProcessSpec spec, Handlers handlers, Scheduler& scheduler, Options options)
{
    // Output is forced to a pipe whatever the caller chose, since the channel lives on reading it.
    spec.standardOutput = ProcessSpec::Stream::pipe;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return std::unexpected(child.error());
    std::unique_ptr<ProcessChannel> channel(new ProcessChannel());
    ProcessChannel* self = channel.get();
    self->m_child = std::move(*child);
    self->m_handlers = std::move(handlers);
    self->m_options = options;
    self->m_scheduler = &scheduler;

    // Without an input descriptor there is no writer, and write() and closeInput() do nothing.
    if (const int input = self->m_child->takeStandardInputFd(); input >= 0) {
        setNonBlocking(input);
        self->m_writer = std::make_shared<Writer>();
        self->m_writer->fd = input;
        // The thread is detached so the destructor need not wait for it; its shared pointer keeps
        // the Writer alive until it ends.
        std::thread([writer = self->m_writer] { Writer::run(writer); }).detach();
    }

    self->m_outputFd = self->m_child->takeStandardOutputFd();
    setNonBlocking(self->m_outputFd);
    self->m_outputNotifier = std::make_unique<QSocketNotifier>(self->m_outputFd, QSocketNotifier::Read);
    QObject::connect(self->m_outputNotifier.get(), &QSocketNotifier::activated, [self] { self->readOutput(); });

    if (const int errors = self->m_child->takeStandardErrorFd(); errors >= 0) {
        self->m_errorFd = errors;
        setNonBlocking(errors);
        self->m_errorNotifier = std::make_unique<QSocketNotifier>(errors, QSocketNotifier::Read);
        QObject::connect(self->m_errorNotifier.get(), &QSocketNotifier::activated, [self] { self->readErrors(); });
    }

    if (const int exitFd = self->m_child->exitNotificationFd(); exitFd >= 0) {
        self->m_exitNotifier = std::make_unique<QSocketNotifier>(exitFd, QSocketNotifier::Read);
        QObject::connect(self->m_exitNotifier.get(), &QSocketNotifier::activated, [self] { self->noticeExit(); });
    } else {
        self->pollExit();
    }
    return channel;
}

ProcessChannel::~ProcessChannel()
{
    *m_alive = false;
    // A task id of zero means nothing is scheduled.
    for (std::uint64_t task : {m_drainTask, m_graceTask, m_pollTask}) {
        if (task)
            m_scheduler->cancel(task);
    }
    // The notifiers go before the descriptors they watch are closed.
    m_outputNotifier.reset();
    m_errorNotifier.reset();
    m_exitNotifier.reset();
    closeDescriptor(m_outputFd);
    closeDescriptor(m_errorFd);
    if (m_writer) {
        {
            std::lock_guard lock(m_writer->mutex);
            // Set under the mutex, so the thread cannot miss it between testing its condition and
            // going to sleep.
            m_writer->abandoned = true;
        }
        // The thread may be blocked in a write or waiting for the queue; each place has its own
        // wake-up.
        m_writer->wake.wake();
        m_writer->changed.notify_all();
    }
    // The group may outlive its leader (a grandchild holding the output); it goes too.
    if (!m_ended)
        m_child->kill();
    // m_child's destructor reaps the child.
}

pid_t ProcessChannel::pid() const
{
    return m_child->pid();
}

void ProcessChannel::write(QByteArray bytes)
{
    if (!m_writer || bytes.isEmpty())
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->closeRequested)
            return;
        m_writer->queue.push_back(std::move(bytes));
    }
    m_writer->changed.notify_all();
}

void ProcessChannel::closeInput()
{
    if (!m_writer)
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->closeRequested = true;
    }
    m_writer->changed.notify_all();
}

void ProcessChannel::stop()
{
    if (m_ended || m_stopping)
        return;
    m_stopping = true;
    m_child->terminate();
    // The kill is sent unless the channel has ended, even if the leader has gone, because others
    // in its group may still run.
    m_graceTask = m_scheduler->schedule(m_options.grace, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_graceTask = 0;
        if (!alive.expired() && !m_ended)
            m_child->kill();
    });
}

void ProcessChannel::dropOutput()
{
    // Reading goes on after this and the bytes are thrown away, so the child does not block on a
    // full pipe.
    m_dropOutput = true;
    m_buffer.clear();
    m_scanned = 0;
}

void ProcessChannel::readOutput()
{
    if (m_outputFd < 0)
        return;
    const ReadOutcome outcome = readAvailable(m_outputFd, readBudget, [this](QByteArrayView chunk) {
        if (!m_dropOutput)
            m_buffer.append(chunk);
    });
    // A handler called by consumeLines may destroy the channel; the weak pointer tells without
    // touching a member.
    std::weak_ptr<bool> alive = m_alive;
    consumeLines();
    if (alive.expired())
        return;
    if (outcome == ReadOutcome::endOfInput)
        outputEnded();
}

void ProcessChannel::consumeLines()
{
    std::weak_ptr<bool> alive = m_alive;
    qsizetype start = 0;
    while (!m_dropOutput) {
        // The search resumes at m_scanned, so a long line arriving in pieces is not searched from
        // its start each time.
        const qsizetype newline = m_buffer.indexOf('\n', m_scanned);
        if (newline < 0) {
            m_scanned = m_buffer.size();
            // The limit holds for an unfinished line too, or a child that sends no newline could
            // grow the buffer without end.
            if (std::size_t(m_buffer.size() - start) > m_options.maxLineBytes) {
                dropOutput();
                if (m_handlers.oversized)
                    m_handlers.oversized();
                return;
            }
            break;
        }
        const qsizetype length = newline - start;
        if (std::size_t(length) > m_options.maxLineBytes) {
            dropOutput();
            if (m_handlers.oversized)
                m_handlers.oversized();
            return;
        }
        m_scanned = newline + 1;
        const qsizetype lineStart = start;
        start = newline + 1;
        // Empty lines are skipped. The view points into m_buffer and holds only during the call.
        if (length > 0 && m_handlers.line) {
            m_handlers.line(QByteArrayView(m_buffer.constData() + lineStart, length));
            if (alive.expired())
                return;
        }
    }
    if (m_dropOutput)
        return;
    // With "ab\ncd" the line "ab" is delivered and start is 3, m_scanned 5; afterwards the buffer
    // is "cd" and m_scanned 2.
    m_buffer.remove(0, start);
    m_scanned -= start;
}

void ProcessChannel::readErrors()
{
    if (m_errorFd < 0)
        return;
    const ReadOutcome outcome = readAvailable(m_errorFd, readBudget, [this](QByteArrayView chunk) {
        m_errorTail.append(chunk);
        // Only the newest bytes stay: with a limit of 10, a tail of 8 and a chunk of 5, the first
        // 3 go.
        if (std::size_t(m_errorTail.size()) > m_options.errorTailBytes)
            m_errorTail.remove(0, m_errorTail.size() - qsizetype(m_options.errorTailBytes));
    });
    if (outcome == ReadOutcome::endOfInput) {
        m_errorNotifier.reset();
        closeDescriptor(m_errorFd);
        m_errorFd = -1;
    }
}

void ProcessChannel::pollExit()
{
    // Without a pidfd the exit is looked for now and then.
    m_pollTask = m_scheduler->schedule(exitPollInterval, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_pollTask = 0;
        if (alive.expired())
            return;
        if (m_child->hasExited())
            noticeExit();
        else
            pollExit();
    });
}

void ProcessChannel::noticeExit()
{
    if (m_exited)
        return;
    m_exited = true;
    m_pollTask = 0;
    // The exit descriptor stays readable once the child has exited, so the notifier would fire
    // without pause.
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_outputClosed) {
        finish();
        return;
    }
    // The output may still hold data or be held open by a grandchild; it gets drainLimit to end by
    // itself.
    m_drainTask = m_scheduler->schedule(m_options.drainLimit, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_drainTask = 0;
        if (!alive.expired())
            cutOffOutput();
    });
}

void ProcessChannel::outputEnded()
{
    m_outputClosed = true;
    m_outputNotifier.reset();
    closeDescriptor(m_outputFd);
    m_outputFd = -1;
    // A child can close its output and run on; then noticeExit finishes later.
    if (m_exited)
        finish();
}

void ProcessChannel::cutOffOutput()
{
    if (m_ended)
        return;
    // Something of the group still holds the output open: end it, keep what already arrived.
    m_child->kill();
    if (m_outputFd >= 0) {
        // What is in the pipe now; a writer outside the group cannot keep this going.
        readAvailable(m_outputFd, readBudget, [this](QByteArrayView chunk) {
            if (!m_dropOutput)
                m_buffer.append(chunk);
        });
        std::weak_ptr<bool> alive = m_alive;
        consumeLines();
        if (alive.expired())
            return;
    }
    m_outputClosed = true;
    m_outputNotifier.reset();
    closeDescriptor(m_outputFd);
    m_outputFd = -1;
    finish();
}

void ProcessChannel::finish()
{
    if (m_ended)
        return;
    // Set first, so the end is reported once and a later stop() does nothing.
    m_ended = true;
    if (m_drainTask)
        m_scheduler->cancel(std::exchange(m_drainTask, 0));
    if (m_graceTask)
        m_scheduler->cancel(std::exchange(m_graceTask, 0));
    // Takes what the error pipe still holds before the handler hears of the end.
    if (m_errorFd >= 0)
        readErrors();
    // Each path to here comes after the exit was noticed, so this collects a status rather than
    // waiting for a running child.
    const ExitStatus status = m_child->wait();
    // The last step, as the handler may destroy the channel.
    if (m_handlers.ended)
        m_handlers.ended(status);
}

} // namespace kv
