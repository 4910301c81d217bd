/*
 * Spawns a child and merges its output, its exit and its timers into one ordered report: lines
 * first, then perhaps an unfinished rest, then a single call to the ended handler. Output runs
 * from readOutput through consume into the line splitter. The exit and the end of output may come
 * in either order, and whichever is second calls finish; if the output stays open too long after
 * the exit, a timer takes the cutOffOutput route. Input goes the other way, through a
 * mutex-guarded queue to a writer thread. Line handlers may destroy the channel, so the output
 * loops check a weak pointer after each chunk.
 */
#include "platform/linux/linux_process_channel.h"

#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace kv {

namespace {

constexpr std::size_t readChunk = 65536;
// Bytes read per wake-up before the event loop gets its turn again.
constexpr std::size_t readBudget = std::size_t(1) << 20;
constexpr auto exitPollInterval = std::chrono::milliseconds(50);

// After `more`, bytes may still be waiting; `drained` means the next readiness will tell;
// `endOfInput` also covers read errors; after `stopped` the caller must not touch the channel's
// members before checking that it still exists.
enum class ReadOutcome { more, drained, endOfInput, stopped };

// Reads what the non-blocking descriptor has now, at most `budget` bytes, into `sink`, which
// answers whether to go on (no: the owner of the descriptor may be gone).
template <typename Sink>
ReadOutcome readAvailable(int fd, std::size_t budget, Sink&& sink)
{
    char buffer[readChunk];
    std::size_t total = 0;
    // The budget is tested between reads, so the last read can overshoot it by almost one chunk.
    // With a budget of 1048576 bytes, sixteen full reads of 65536 end the loop.
    while (total < budget) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += std::size_t(n);
            if (!sink(QByteArrayView(buffer, n)))
                return ReadOutcome::stopped;
            continue;
        }
        if (n == 0)
            return ReadOutcome::endOfInput;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOutcome::drained;
        // Other errors count as the end, so that the caller closes the descriptor instead of being
        // woken for it again and again.
        return ReadOutcome::endOfInput;
    }
    // Nobody has to schedule the rest: the notifier fires again as long as the descriptor stays
    // readable.
    return ReadOutcome::more;
}

} // namespace

// Writes standard input on a thread of its own, in order; the thread owns the descriptor.
struct LinuxProcessChannel::Writer {
    struct Item {
        QByteArray bytes;
        WriteFailed failed;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> queue;
    // Falls when the thread takes an item, not when the item is written, so the write in progress
    // is not counted.
    std::size_t queuedBytes = 0; // of the items in `queue`
    // Lets the queue run empty first, whereas `abandoned` ends the thread without writing what is
    // left.
    bool closeRequested = false;
    bool abandoned = false;
    // Set once a write failed: what comes after is refused with the same error.
    int failure = 0;
    int fd = -1;
    // Reaches the thread while it is inside writeAll, where a notification of `changed` would not
    // be heard.
    WakeSignal wake;
    std::weak_ptr<bool> alive;

    // The handlers hear of the failure on the main thread, unless the channel went meanwhile.
    static void report(const std::weak_ptr<bool>& alive, std::vector<WriteFailed> handlers, int error)
    {
        std::erase_if(handlers, [](const WriteFailed& failed) { return !failed; });
        if (handlers.empty())
            return;
        QObject* app = QCoreApplication::instance();
        if (!app)
            return;
        // Queued even when the caller is on the main thread, so a handler never runs inside
        // write(). The channel is checked before each handler because the one before may have
        // destroyed it.
        QMetaObject::invokeMethod(app, [alive, handlers = std::move(handlers), error] {
            for (const WriteFailed& failed : handlers)
                if (!alive.expired())
                    failed(std::error_code(error, std::generic_category()));
        }, Qt::QueuedConnection);
    }

    // The shared pointer keeps the Writer alive for the thread after the channel is gone; nothing
    // joins this thread.
    static void run(const std::shared_ptr<Writer>& self)
    {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(self->mutex);
                self->changed.wait(lock, [&] { return self->abandoned || self->closeRequested || !self->queue.empty(); });
                // An empty queue here means that closing was requested. With A and B queued at
                // closeInput(), both are written, and the third pass leaves the loop.
                if (self->abandoned || self->queue.empty())
                    break;
                item = std::move(self->queue.front());
                self->queue.pop_front();
                self->queuedBytes -= std::size_t(item.bytes.size());
            }
            // Written without the lock, so write() and queuedInputBytes() do not wait for a slow
            // child.
            const auto result = writeAll(self->fd, std::as_bytes(std::span(item.bytes.constData(), std::size_t(item.bytes.size()))),
                                         &self->wake);
            if (result.status == FdIoStatus::ok)
                continue;
            // The child stopped reading (or the channel went): this write and the rest are dropped.
            std::vector<WriteFailed> failed;
            {
                std::lock_guard lock(self->mutex);
                if (self->abandoned)
                    break;
                // Set in the same locked section that empties the queue: a concurrent write() is
                // either collected below or sees the failure and is refused. None is left without
                // an answer.
                self->failure = result.error ? result.error : EPIPE;
                if (item.failed)
                    failed.push_back(std::move(item.failed));
                for (Item& rest : self->queue)
                    if (rest.failed)
                        failed.push_back(std::move(rest.failed));
                self->queue.clear();
                self->queuedBytes = 0;
            }
            report(self->alive, std::move(failed), self->failure);
            break;
        }
        // The child sees the end of its input only now, after the queued writes, since this thread
        // alone closes the descriptor.
        closeDescriptor(self->fd);
    }
};

LinuxProcessChannel::LinuxProcessChannel(const Options& options)
    : m_options(options), m_lines(options.maxLineBytes, options.limitsWholeLines)
{
}

std::expected<std::unique_ptr<ProcessChannel>, std::error_code>
LinuxProcessChannel::start(ProcessSpec spec, Handlers handlers, Scheduler& scheduler, Options options)
{
    // Forced whatever the caller chose, because lines and the end of output are both learned from
    // this pipe.
    spec.standardOutput = ProcessSpec::Stream::pipe;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return std::unexpected(child.error());
    std::unique_ptr<LinuxProcessChannel> channel(new LinuxProcessChannel(options));
    LinuxProcessChannel* self = channel.get();
    self->m_child = std::move(*child);
    self->m_handlers = std::move(handlers);
    self->m_scheduler = &scheduler;

    // Without a piped input m_writer stays null, and the input methods test for that.
    if (const int input = self->m_child->takeStandardInputFd(); input >= 0) {
        setNonBlocking(input);
        self->m_writer = std::make_shared<Writer>();
        self->m_writer->fd = input;
        self->m_writer->alive = self->m_alive;
        startOwnThread([writer = self->m_writer] { Writer::run(writer); });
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

LinuxProcessChannel::~LinuxProcessChannel()
{
    *m_alive = false;
    // Each callback zeroes its own handle when it runs, so a nonzero one is still pending and
    // would call into a destroyed channel.
    for (std::uint64_t task : {m_drainTask, m_graceTask, m_pollTask}) {
        if (task)
            m_scheduler->cancel(task);
    }
    // The notifiers go before the descriptors are closed: a closed number can be reused at once,
    // and a notifier left on it would watch a stranger.
    m_outputNotifier.reset();
    m_errorNotifier.reset();
    m_exitNotifier.reset();
    closeDescriptor(m_outputFd);
    closeDescriptor(m_errorFd);
    if (m_writer) {
        {
            std::lock_guard lock(m_writer->mutex);
            // Set under the lock so that the thread cannot miss it between testing its condition
            // and going to sleep. The input descriptor is left for the thread to close.
            m_writer->abandoned = true;
        }
        m_writer->wake.wake();
        m_writer->changed.notify_all();
    }
    // The group may outlive its leader (a grandchild holding the output); it goes too.
    if (!m_ended)
        m_child->kill();
    // m_child's destructor reaps the child.
}

pid_t LinuxProcessChannel::pid() const
{
    return m_child->pid();
}

void LinuxProcessChannel::write(QByteArray bytes, WriteFailed failed)
{
    // With a writer present, an empty write is dropped silently; without one, a write is refused
    // with EPIPE.
    if (!m_writer || bytes.isEmpty()) {
        if (!m_writer && failed)
            Writer::report(m_alive, {std::move(failed)}, EPIPE);
        return;
    }
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->closeRequested || m_writer->failure) {
            Writer::report(m_alive, {std::move(failed)}, m_writer->failure ? m_writer->failure : EPIPE);
            return;
        }
        m_writer->queuedBytes += std::size_t(bytes.size());
        m_writer->queue.push_back({std::move(bytes), std::move(failed)});
    }
    m_writer->changed.notify_all();
}

std::size_t LinuxProcessChannel::queuedInputBytes() const
{
    if (!m_writer)
        return 0;
    std::lock_guard lock(m_writer->mutex);
    return m_writer->queuedBytes;
}

void LinuxProcessChannel::closeInput()
{
    if (!m_writer)
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->closeRequested = true;
    }
    m_writer->changed.notify_all();
}

void LinuxProcessChannel::stop()
{
    // A second call must not start another grace period, as it would overwrite the handle of the
    // first timer and leave that one beyond cancelling.
    if (m_ended || m_stopping)
        return;
    m_stopping = true;
    m_child->terminate();
    m_graceTask = m_scheduler->schedule(m_options.grace, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_graceTask = 0;
        if (!alive.expired() && !m_ended)
            m_child->kill();
    });
}

void LinuxProcessChannel::dropOutput()
{
    // The pipe is still read afterwards and its bytes discarded in consume(); otherwise the child
    // could block on a full pipe and the end of output would never be seen.
    m_dropOutput = true;
    m_lines.clear();
}

void LinuxProcessChannel::readOutput()
{
    if (m_outputFd < 0)
        return;
    std::weak_ptr<bool> alive = m_alive;
    const ReadOutcome outcome = readAvailable(m_outputFd, readBudget, [this, &alive](QByteArrayView chunk) {
        consume(chunk);
        return !alive.expired();
    });
    if (alive.expired())
        return;
    if (outcome == ReadOutcome::endOfInput)
        outputEnded();
}

void LinuxProcessChannel::consume(QByteArrayView chunk)
{
    if (m_dropOutput)
        return;
    m_lines.deliver(chunk, m_handlers, m_alive, m_dropOutput, [this] { dropOutput(); });
}

void LinuxProcessChannel::readErrors()
{
    if (m_errorFd < 0)
        return;
    // No handler runs in here, so the channel cannot vanish between chunks and the sink can go on
    // unconditionally.
    const ReadOutcome outcome = readAvailable(m_errorFd, readBudget, [this](QByteArrayView chunk) {
        appendToTail(m_errorTail, chunk, m_options.errorTailBytes);
        return true;
    });
    // The end of the error stream does not count towards finish(): a process may close it early,
    // or leave it open in a grandchild.
    if (outcome == ReadOutcome::endOfInput) {
        m_errorNotifier.reset();
        closeDescriptor(m_errorFd);
        m_errorFd = -1;
    }
}

// Each look arms the next one, until the first that finds the child gone.
void LinuxProcessChannel::pollExit()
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

void LinuxProcessChannel::noticeExit()
{
    if (m_exited)
        return;
    m_exited = true;
    m_pollTask = 0;
    // A pidfd stays readable once the process has exited, so an enabled notifier would fire
    // without pause while the output drains.
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_outputFd < 0) {
        finish();
        return;
    }
    // Normally outputEnded() arrives first and finish() cancels this. The timer matters when
    // another process inherited the pipe and keeps it open.
    m_drainTask = m_scheduler->schedule(m_options.drainLimit, [this, alive = std::weak_ptr<bool>(m_alive)] {
        m_drainTask = 0;
        if (!alive.expired())
            cutOffOutput();
    });
}

void LinuxProcessChannel::outputEnded()
{
    m_outputNotifier.reset();
    closeDescriptor(m_outputFd);
    m_outputFd = -1;
    // A child may close its output and run on; then noticeExit() finds the descriptor at -1 and
    // finishes.
    if (m_exited)
        finish();
}

void LinuxProcessChannel::cutOffOutput()
{
    if (m_ended)
        return;
    // Something of the group still holds the output open: end it, keep what already arrived.
    m_child->kill();
    if (m_outputFd >= 0) {
        // What is in the pipe now; a writer outside the group cannot keep this going.
        std::weak_ptr<bool> alive = m_alive;
        readAvailable(m_outputFd, readBudget, [this, &alive](QByteArrayView chunk) {
            consume(chunk);
            return !alive.expired();
        });
        if (alive.expired())
            return;
    }
    m_outputNotifier.reset();
    closeDescriptor(m_outputFd);
    m_outputFd = -1;
    finish();
}

void LinuxProcessChannel::finish()
{
    if (m_ended)
        return;
    // Set before any handler runs, so that hasEnded() is already true inside them and a stop()
    // from there does nothing.
    m_ended = true;
    if (m_drainTask)
        m_scheduler->cancel(std::exchange(m_drainTask, 0));
    if (m_graceTask)
        m_scheduler->cancel(std::exchange(m_graceTask, 0));
    // The notifier may not have fired for the last bytes yet; they are fetched now so that the
    // ended handler finds them in errorTail().
    if (m_errorFd >= 0)
        readErrors();
    if (m_handlers.unfinished && !m_dropOutput && !m_lines.pending().isEmpty()) {
        // Copied before the clear, since pending() is only a view of what the splitter holds.
        const QByteArray rest = m_lines.pending().toByteArray();
        m_lines.clear();
        m_handlers.unfinished(rest);
    }
    // Every way here leads through noticeExit(), so the child has already exited and this collects
    // its status.
    const ExitStatus status = m_child->wait();
    // Kept last because the handler may destroy the channel; no member may be used after it.
    if (m_handlers.ended)
        m_handlers.ended(status);
}

} // namespace kv
