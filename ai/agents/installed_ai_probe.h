#pragma once
// Short runs of an installed agent: its version, whether the user is signed in, its models and
// account, its plan usage, a session title. A run starts the agent in a given folder and
// environment, feeds it optional input, collects what it prints on standard output up to a cap,
// and stops it at a time-out or when whoever waits for it cancels; it never fails, it reports
// what came back. The readers of a version number and of a signed-in flag live here too.
//
// Stopping a run sends SIGTERM to the agent's whole process group and SIGKILL after the
// channel's grace, so an agent that ignores SIGTERM, or a helper it started that holds the pipe,
// cannot keep a check waiting for ever.
//
// Threads: runs start, report and are cancelled on the main thread; the launcher and the
// scheduler must outlive the runs they serve.

#include "core/executable_locator.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

// The bytes as UTF-8, or an empty text when they are not (an agent that writes anything else
// gives nothing rather than replacement characters).
QString decodeUtf8Strictly(const QByteArray& bytes);

class ProcessChannelLauncher;
class Scheduler;

class InstalledAIProbe {
public:
    // What a run returns: the agent's exit code (the signal's number when a signal ended it; -1
    // when it could not be started) and its standard output as UTF-8 text (empty when the bytes
    // are not valid UTF-8). Output is kept as lines, each ending in "\n"; blank lines are left
    // out.
    struct Result {
        std::int32_t status = -1;
        QString output;
        bool operator==(const Result&) const = default;
    };

    // Shared between a run and whoever may cancel it; one handle serves one run. Cancelling
    // before the agent has started stops it as soon as it has; cancelling after it ended does
    // nothing.
    class ProcessHandle {
    public:
        void cancel();
        bool isCancelled() const { return m_cancelled; }

        // The run's side: how to stop the started child (at once when already cancelled), and
        // forgetting it once the child has ended.
        void attach(std::function<void()> terminate);
        void detach()
        {
            m_terminate = nullptr;
            m_kill = nullptr;
        }
        // The program is quitting: no grace can run any more, so the child's group is killed
        // now rather than left with a SIGTERM it may ignore.
        void killNow();
        void attachKill(std::function<void()> kill) { m_kill = std::move(kill); }

    private:
        std::function<void()> m_terminate;
        std::function<void()> m_kill;
        bool m_cancelled = false;
    };

    struct Request {
        QString executable;
        QStringList arguments;
        // Made by the caller, off the main thread (`prepareFolder`); one that is missing is
        // left to the agent to notice.
        QString workingDirectory;
        // Nothing: the program's own environment prepared for a child (no extra entry).
        std::optional<Environment> environment;
        // Given: written whole to standard input before any output is read. The plain run then
        // closes standard input; the run-until form always has an input and keeps it open.
        std::optional<QByteArray> input;
        // Measured on the clock that goes on counting while the computer sleeps
        // (`continuousNow`, the boot-time clock unless a test gives another), and never longer
        // than the scheduler's own time.
        Duration timeout = std::chrono::seconds(10);
        std::function<Duration()> continuousNow;
    };

    // Makes `folder` with its parents off the main thread, then calls `next` on the main thread
    // with whether the run may still start: false once `handle` was cancelled meanwhile (its
    // owner stopped the check or went), so nothing is started for an owner that is gone.
    static void prepareFolder(const QString& folder, std::shared_ptr<ProcessHandle> handle,
                              std::function<void(bool)> next);

    // At most this much output is kept; an agent printing more is stopped.
    static constexpr std::size_t outputLimit = std::size_t(2) << 20;

    // Runs the agent to its end; `done` gets the result, never synchronously.
    static void run(ProcessChannelLauncher& launcher, Scheduler& scheduler, Request request,
                    std::shared_ptr<ProcessHandle> handle, std::function<void(Result)> done);
    // For agents that keep running after they have answered: the run ends, and the agent is
    // stopped, once `until` holds for the whole output read so far (checked after every line).
    // `done` gets that output ("" when the agent could not be started), never synchronously.
    static void runUntil(ProcessChannelLauncher& launcher, Scheduler& scheduler, Request request,
                         std::shared_ptr<ProcessHandle> handle, std::function<bool(const QString&)> until,
                         std::function<void(QString)> done);

    // The first version number in a text: two or three dot-separated groups of digits, with an
    // optional "-" pre-release tag and "+" build tag.
    static std::optional<QString> version(const QString& text);
    // Whether a JSON status says the user is signed in: an object whose "loggedIn",
    // "authenticated" or "isAuthenticated" is the boolean true.
    static bool reportsSignedIn(const QString& text);
};

} // namespace kv
