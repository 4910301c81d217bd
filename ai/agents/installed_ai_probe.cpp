#include "ai/agents/installed_ai_probe.h"

#include "platform/async.h"
#include "platform/boottime_wait.h"
#include "platform/process_channel.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace kv {
namespace {


// One run from start to its end. It keeps itself alive until the channel has ended: the channel
// always ends, because stopping it kills the group after the grace.
struct ProbeRun {
    std::shared_ptr<ProbeRun> self;
    std::unique_ptr<ProcessChannel> channel;
    std::shared_ptr<InstalledAIProbe::ProcessHandle> handle;
    ScheduledTask timeout;
    std::function<Duration()> continuousNow;
    Duration deadline{};  // on continuousNow
    Duration timeLeft{};  // on the scheduler
    QByteArray output;
    bool collecting = true;
    std::function<bool(const QString&)> until;
    std::function<void(ExitStatus)> finished;

    // The time-out, waited for in slices so that a sleep of the computer counts: it ends once
    // the deadline has passed on the clock that counts sleep, or the whole time on the scheduler.
    void armTimeout()
    {
        constexpr Duration slice = std::chrono::seconds(5);
        const Duration wait = std::clamp(std::min(deadline - continuousNow(), timeLeft), Duration::zero(), slice);
        timeout.arm(wait, [this, wait] {
            timeLeft -= wait;
            if (timeLeft <= Duration::zero() || continuousNow() >= deadline)
                terminate();
            else
                armTimeout();
        });
    }

    void terminate()
    {
        if (channel && !channel->hasEnded())
            channel->stop();
    }

    // Keeps a line of output, up to the cap, and ends collecting at the cap or once the
    // predicate holds.
    void take(QByteArrayView line)
    {
        if (!collecting)
            return;
        const auto room = qsizetype(InstalledAIProbe::outputLimit) - output.size();
        output.append(line.first(std::min(room, line.size())));
        if (output.size() < qsizetype(InstalledAIProbe::outputLimit))
            output.append('\n');
        if (output.size() >= qsizetype(InstalledAIProbe::outputLimit)) {
            stopCollecting();
            return;
        }
        if (until && until(decodeUtf8Strictly(output)))
            stopCollecting();
    }

    void stopCollecting()
    {
        collecting = false;
        channel->dropOutput();
        if (until)
            channel->closeInput();
        terminate();
    }
};

ProcessSpec specFor(const InstalledAIProbe::Request& request, bool inputPipe)
{
    ProcessSpec spec;
    spec.executable = request.executable.toStdString();
    for (const QString& argument : request.arguments)
        spec.arguments.push_back(argument.toStdString());
    spec.workingDirectory = request.workingDirectory.toStdString();
    spec.environment = environmentEntries(
        request.environment ? *request.environment
                            : childProcessEnvironment(request.executable, {}, currentEnvironment()));
    spec.standardInput = inputPipe ? ProcessSpec::Stream::pipe : ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    return spec;
}

// Starts the run; false when the agent could not be started.
bool start(ProcessChannelLauncher& launcher, Scheduler& scheduler, const InstalledAIProbe::Request& request,
           bool inputPipe, std::shared_ptr<InstalledAIProbe::ProcessHandle> handle, std::shared_ptr<ProbeRun> run)
{
    ProcessChannel::Options options;
    options.maxLineBytes = InstalledAIProbe::outputLimit;
    ProbeRun* raw = run.get();
    ProcessChannel::Handlers handlers{
        [raw](QByteArrayView line) { raw->take(line); },
        // A single line longer than the cap is nothing a reader could use.
        [raw] { raw->stopCollecting(); },
        [raw](ExitStatus status) {
            raw->timeout.cancel();
            if (raw->handle)
                raw->handle->detach();
            auto keep = std::move(raw->self);
            auto finished = std::move(raw->finished);
            finished(status);
            // Destroys the channel from its own handler, which it allows.
        },
        // A version or a status printed without a final line feed still counts.
        [raw](QByteArrayView rest) { raw->take(rest); }};
    auto channel = launcher.start(specFor(request, inputPipe), std::move(handlers), options);
    if (!channel)
        return false;
    run->channel = std::move(*channel);
    run->handle = std::move(handle);
    run->self = run;
    run->timeout.setScheduler(scheduler);
    run->continuousNow = request.continuousNow ? request.continuousNow : continuousClockNow;
    run->deadline = run->continuousNow() + request.timeout;
    run->timeLeft = request.timeout;
    run->armTimeout();
    if (request.input)
        run->channel->write(*request.input);
    if (!run->until && inputPipe)
        run->channel->closeInput();
    if (run->handle) {
        std::weak_ptr<ProbeRun> weak = run;
        run->handle->attach([weak] {
            if (auto live = weak.lock())
                live->terminate();
        });
        run->handle->attachKill([weak] {
            auto live = weak.lock();
            if (!live || !live->channel || live->channel->hasEnded())
                return;
            live->timeout.cancel();
            // Destroying a channel that has not ended kills and reaps its group; the run ends
            // without a result, as nobody waits for one any more.
            auto keep = std::move(live->self);
            live->channel.reset();
        });
    }
    return true;
}

} // namespace

QString decodeUtf8Strictly(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}


void InstalledAIProbe::ProcessHandle::attach(std::function<void()> terminate)
{
    if (m_cancelled) {
        terminate();
        return;
    }
    m_terminate = std::move(terminate);
}

void InstalledAIProbe::ProcessHandle::killNow()
{
    m_cancelled = true;
    m_terminate = nullptr;
    if (auto kill = std::exchange(m_kill, nullptr))
        kill();
}

void InstalledAIProbe::ProcessHandle::cancel()
{
    m_cancelled = true;
    if (auto terminate = std::exchange(m_terminate, nullptr))
        terminate();
}

void InstalledAIProbe::prepareFolder(const QString& folder, std::shared_ptr<ProcessHandle> handle,
                                     std::function<void(bool)> next)
{
    // A home on a network share can take its time answering.
    runOffMain(QCoreApplication::instance(), [folder] { QDir().mkpath(folder); },
               [handle = std::move(handle), next = std::move(next)] { next(!handle || !handle->isCancelled()); });
}

void InstalledAIProbe::run(ProcessChannelLauncher& launcher, Scheduler& scheduler, Request request,
                           std::shared_ptr<ProcessHandle> handle, std::function<void(Result)> done)
{
    auto run = std::make_shared<ProbeRun>();
    ProbeRun* raw = run.get();
    run->finished = [raw, done](ExitStatus status) {
        done(Result{std::int32_t(status.code), decodeUtf8Strictly(raw->output)});
    };
    if (!start(launcher, scheduler, request, request.input.has_value(), std::move(handle), run))
        scheduler.schedule(Duration::zero(), [done] { done(Result{}); });
}

void InstalledAIProbe::runUntil(ProcessChannelLauncher& launcher, Scheduler& scheduler, Request request,
                                std::shared_ptr<ProcessHandle> handle, std::function<bool(const QString&)> until,
                                std::function<void(QString)> done)
{
    auto run = std::make_shared<ProbeRun>();
    ProbeRun* raw = run.get();
    run->until = std::move(until);
    run->finished = [raw, done](ExitStatus) { done(decodeUtf8Strictly(raw->output)); };
    if (!request.input)
        request.input = QByteArray();
    if (!start(launcher, scheduler, request, true, std::move(handle), run))
        scheduler.schedule(Duration::zero(), [done] { done(QString()); });
}

std::optional<QString> InstalledAIProbe::version(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("[0-9]+\\.[0-9]+(?:\\.[0-9]+)?(?:-[0-9A-Za-z.-]+)?(?:\\+[0-9A-Za-z.-]+)?"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

bool InstalledAIProbe::reportsSignedIn(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (const char* member : {"loggedIn", "authenticated", "isAuthenticated"}) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (value.isBool() && value.toBool())
            return true;
    }
    return false;
}

} // namespace kv
