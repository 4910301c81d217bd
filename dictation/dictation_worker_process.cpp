/*
 * Speaks to a child process over its two pipes: a request goes out, a "ready" reply comes back,
 * the samples go out, and a "result" reply brings the text. transcribe() arms a watchdog thread
 * and queues that exchange on a one-thread pool, so two exchanges can't mix on the pipes. The
 * child, the pipe ends and the recorded exit status sit in Shared, which the queued jobs and
 * watchdogs co-own, so their state outlasts the worker object if need be. A failed exchange, an
 * expired watchdog and stop() end a running process through Shared::end(), which also lets a read
 * blocked on it return.
 */
#include "dictation/dictation_worker_process.h"

#include "platform/async.h"
#include "platform/boottime_wait.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPromise>

#include <mutex>

namespace kv {

namespace {
Q_LOGGING_CATEGORY(lcWorkerLink, "com.kestrova.dictation")
}

struct DictationWorkerProcess::Shared {
    std::unique_ptr<ChildProcess> child;
    int input = -1;
    int output = -1;
    Duration grace{};
    // Wakes a read or write of an exchange when the worker object goes away.
    WakeSignal abort;
    // Guards status and closed. An exchange uses input and output without it, relying on stop() to
    // close them on the same one-thread queue.
    mutable std::mutex mutex;
    std::optional<ExitStatus> status;
    bool closed = false;

    // After stop() both descriptors are -1, so a number the system has since reused isn't closed a
    // second time.
    ~Shared()
    {
        closeDescriptor(input);
        closeDescriptor(output);
    }

    // SIGTERM, and SIGKILL after the grace when the process is still there; the status.
    ExitStatus end()
    {
        // Can block for the whole grace, so stop() sends it off the main thread, while the
        // exchange and the watchdog call it on threads of their own.
        child->terminate();
        std::optional<ExitStatus> ended = child->waitFor(grace);
        if (!ended) {
            child->kill();
            ended = child->wait();
        }
        note(*ended);
        return *ended;
    }
    void note(const ExitStatus& ended)
    {
        std::lock_guard lock(mutex);
        status = ended;
    }
};

namespace {

QString statusText(const ExitStatus& status)
{
    // For example "signal 15" after SIGTERM, or "exit status 3" after exit(3).
    return status.signaled ? QStringLiteral("signal %1").arg(status.code) : QStringLiteral("exit status %1").arg(status.code);
}

DictationWorkerError linkError(const link::FrameError& error) { return DictationLinkError{error.description()}; }

DictationWorkerError sampleError(DictationWire::SampleBlockError error)
{
    switch (error) {
    case DictationWire::SampleBlockError::writeFailed: return DictationLinkError{QStringLiteral("couldn't write the samples")};
    case DictationWire::SampleBlockError::interrupted: return DictationLinkError{QStringLiteral("the link was closed")};
    default: return DictationWire::Failure::unavailable;
    }
}

using Outcome = std::expected<QString, DictationWorkerError>;

// One exchange, on the worker's queue. `ready` runs once the worker has answered "ready".
Outcome exchange(DictationWorkerProcess::Shared& shared, const DictationWire::Request& request, const std::vector<float>& samples,
                 const std::function<void()>& ready)
{
    // Leaves no half-used process behind: after a breach the two sides may disagree about where
    // the next frame starts, so a running child is ended. A child that is already gone, for
    // example ended by the watchdog, only has its status collected.
    const auto fail = [&](DictationWorkerError error) -> Outcome {
        if (!shared.child->hasExited()) {
            const ExitStatus status = shared.end();
            qCWarning(lcWorkerLink) << "Ended the speech worker after a failed exchange:" << statusText(status);
        } else if (std::optional<ExitStatus> status = shared.child->tryWait()) {
            shared.note(*status);
            qCWarning(lcWorkerLink) << "The speech worker ended during an exchange:" << statusText(*status);
        }
        return std::unexpected(std::move(error));
    };

    if (auto written = DictationWire::writeRequest(shared.input, request, &shared.abort); !written)
        return fail(linkError(written.error()));
    auto first = DictationWire::readResponse(shared.output, &shared.abort);
    if (!first)
        return fail(linkError(first.error()));
    // An empty reply means the output ended before another frame began, as when the child exits.
    // That, a foreign id and any status but ready all count as unavailable.
    if (!*first || (*first)->id != request.id || (*first)->status != DictationWire::Response::Status::ready)
        return fail(DictationWire::Failure::unavailable);
    // Runs on the queue's thread. transcribe() passes a function that merely posts to the main
    // thread, so the samples don't wait for the caller's callback.
    ready();
    if (auto written = DictationWire::writeSamples(shared.input, samples, &shared.abort); !written)
        return fail(sampleError(written.error()));
    auto second = DictationWire::readResponse(shared.output, &shared.abort);
    if (!second)
        return fail(linkError(second.error()));
    if (!*second || (*second)->id != request.id || (*second)->status != DictationWire::Response::Status::result)
        return fail(DictationWire::Failure::unavailable);
    return (*second)->text;
}

} // namespace

Duration DictationWorkerProcess::watchdogTimeout(std::int64_t sampleCount)
{
    // The division drops part seconds: 15,999 samples give 60 s, 16,000 give 62 s and 4,800,000
    // give 60 + 2 * 300 = 660 s.
    return std::chrono::seconds(60 + 2 * (sampleCount / 16'000));
}

DictationWorkerProcess::DictationWorkerProcess(std::shared_ptr<Shared> shared, Options options)
    : m_shared(std::move(shared)), m_options(std::move(options))
{
    // One thread makes the pool a queue in order of arrival; an expiry of -1 keeps that thread
    // while it is idle.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(-1);
}

std::expected<std::unique_ptr<DictationWorkerProcess>, QString> DictationWorkerProcess::launch(const QString& executable,
                                                                                             const QStringList& arguments,
                                                                                             Options options)
{
    ProcessSpec spec;
    spec.executable = executable.toStdString();
    for (const QString& argument : arguments)
        spec.arguments.push_back(argument.toStdString());
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return std::unexpected(QString::fromStdString(spawned.error().message()));
    auto shared = std::make_shared<Shared>();
    shared->child = std::move(*spawned);
    shared->grace = options.grace;
    // From here Shared has charge of both pipe ends; stop() or its destructor closes them.
    shared->input = shared->child->takeStandardInputFd();
    shared->output = shared->child->takeStandardOutputFd();
    // Writes to a worker that died fail with EPIPE (never a signal); non-blocking so that the
    // abort signal can interrupt a long sample block.
    if (!setNonBlocking(shared->input)) {
        // The child is already running, so it is ended, which may take the grace, before the error
        // goes back.
        shared->end();
        return std::unexpected(QStringLiteral("couldn't prepare the pipe to the speech worker"));
    }
    return std::unique_ptr<DictationWorkerProcess>(new DictationWorkerProcess(std::move(shared), std::move(options)));
}

DictationWorkerProcess::~DictationWorkerProcess()
{
    *m_alive = false;
    // Nothing may stay blocked on the queue, whose destruction waits for it.
    m_shared->abort.wake();
    // SIGKILL at once, with no grace, because the next line blocks this thread until the exchange
    // has returned.
    if (!m_shared->child->hasExited())
        m_shared->child->kill();
    m_queue.waitForDone();
    // An exchange may have returned without its coroutine resuming to wake the watchdog. Those of
    // finished exchanges have expired and are skipped.
    for (const std::weak_ptr<WakeSignal>& watchdog : m_watchdogs)
        if (const auto stop = watchdog.lock())
            stop->wake();
}

QCoro::Task<std::expected<QString, DictationWorkerError>> DictationWorkerProcess::transcribe(std::vector<float> samples,
                                                                                           DictationWire::Request request,
                                                                                           std::function<void()> onReady)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    // Refused before anything is sent, so the process stays up for the next call. A count other
    // than the announced one would leave the child short of samples, or have it read the surplus
    // as a new frame.
    if (!DictationWire::isValidSampleCount(count) || count != request.sampleCount)
        co_return std::unexpected(DictationWorkerError(DictationWire::Failure::unavailable));

    // This object may be gone when the coroutine resumes, so the code after co_await uses locals
    // alone.
    std::shared_ptr<Shared> shared = m_shared;
    const Duration timeout = m_options.timeout ? m_options.timeout(count) : watchdogTimeout(count);
    auto watchdogStop = std::make_shared<WakeSignal>();
    std::erase_if(m_watchdogs, [](const std::weak_ptr<WakeSignal>& watchdog) { return watchdog.expired(); });
    m_watchdogs.push_back(watchdogStop);
    // The time runs from here, so a wait behind an earlier exchange counts too. waitOnBoottime
    // gives false when the stop signal came first.
    startOwnThread([shared, watchdogStop, timeout] {
        if (!waitOnBoottime(timeout, *watchdogStop) || shared->child->hasExited())
            return;
        qCWarning(lcWorkerLink) << "The speech worker took too long; ending it";
        shared->end();
    });

    std::weak_ptr<bool> alive = m_alive;
    std::function<void()> ready = [alive, onReady = std::move(onReady)] {
        // The check runs on the main thread, where the destructor runs too, so the object can't go
        // between the check and the call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, onReady] {
            if (alive.lock() && *alive.lock() && onReady)
                onReady();
        }, Qt::QueuedConnection);
    };
    // The samples are moved into the job, since 4,800,000 floats take about 19 MB.
    QFuture<Outcome> running = futureOnPool(m_queue, [shared, request, samples = std::move(samples), ready]() {
        return exchange(*shared, request, samples, ready);
    });
    Outcome outcome = co_await running;
    // Without this the watchdog would end an idle, healthy worker once its time ran out.
    watchdogStop->wake();
    co_return outcome;
}

QCoro::Task<void> DictationWorkerProcess::stop()
{
    std::shared_ptr<Shared> shared = m_shared;
    // The process ends first, so an exchange blocked on it returns and frees the queue.
    QFuture<void> ended = futureOffMain([shared] {
        if (!shared->child->hasExited())
            shared->end();
    });
    co_await ended;
    // Queued behind any exchange still running, so the pipes close when none is using them. It
    // also records the status of a process that ended by itself; a second stop() finds closed set
    // and leaves the descriptors alone.
    QFuture<void> closed = futureOnPool(m_queue, [shared] {
        const ExitStatus status = shared->child->wait();
        shared->note(status);
        std::lock_guard lock(shared->mutex);
        if (!shared->closed) {
            closeDescriptor(shared->input);
            closeDescriptor(shared->output);
            shared->input = shared->output = -1;
            shared->closed = true;
        }
    });
    co_await closed;
}

void DictationWorkerProcess::terminate()
{
    // Sends SIGTERM with no SIGKILL to follow and records no status, so exitStatus() can stay
    // empty after the process has gone.
    if (!m_shared->child->hasExited())
        m_shared->child->terminate();
}

bool DictationWorkerProcess::isRunning() const { return !m_shared->child->hasExited(); }

std::optional<ExitStatus> DictationWorkerProcess::exitStatus() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->status;
}

std::int64_t DictationWorkerProcess::pid() const { return m_shared->child->pid(); }

} // namespace kv
