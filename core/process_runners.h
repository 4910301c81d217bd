#pragma once
// Child processes for features: ProcessExit starts a process the caller configured and lets a
// background thread block until it ends; ToolRunner runs a short tool to its end with its
// combined output, never longer than its time limit.

#include "platform/process.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <system_error>

namespace kv {

// A handle on a started child. Copies share the one child; the child is killed and reaped
// when the last copy goes (a caller that wants it to run on must keep a copy).
class ProcessExit {
public:
    // Starts the process; fails with the system's launch error.
    static std::expected<ProcessExit, std::error_code> launch(const ProcessSpec& spec);

    ChildProcess& process() const { return *m_child; }
    // Blocks until the process has ended; every later wait, on any thread, returns at once.
    // Background threads only.
    ExitStatus wait() const { return m_child->wait(); }

private:
    explicit ProcessExit(std::shared_ptr<ChildProcess> child) : m_child(std::move(child)) {}
    std::shared_ptr<ChildProcess> m_child;
};

namespace ToolRunner {

struct Result {
    // The exit code, or the number of the signal that ended the tool.
    int status = 0;
    bool signaled = false;
    // Standard output and standard error, interleaved as written; UTF-8, else Latin-1.
    QString output;
    // The time limit passed and the tool was stopped: the output is what came before.
    bool timedOut = false;
    // The output went past the cap; the rest was dropped.
    bool truncated = false;

    // Ended on its own with status 0 within its limit.
    bool succeeded() const { return status == 0 && !signaled && !timedOut; }
    // The last 8 non-empty lines, for error messages; "no output" when there are none.
    QString excerpt() const;
};

using Outcome = std::expected<Result, std::error_code>;

// Bytes of output kept.
inline constexpr std::size_t kOutputCap = std::size_t(4) << 20;
// After the time limit, how long the tool has to end after SIGTERM before its group is killed.
inline constexpr std::chrono::seconds kTerminationGrace{2};

// Runs `executable` with `arguments` on a thread of its own; standard input is the null
// device. The future finishes with the result, or with the launch error when the tool cannot
// be started. With no time limit the run waits however long the tool takes.
QFuture<Outcome> start(const QString& executable, const QStringList& arguments,
                       std::optional<double> timeLimitSeconds);

// The same as a task that resumes on the awaiting thread.
QCoro::Task<Outcome> run(QString executable, QStringList arguments, std::optional<double> timeLimitSeconds);

// Output bytes as text: UTF-8 when valid, else Latin-1.
QString decodeOutput(const std::string& bytes);

} // namespace ToolRunner
} // namespace kv
