/*
 * Sends signals to processes by pid and tells whether a pid is in use or runs this same
 * executable.
 */
#include "platform/process_signals.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/types.h>

namespace kv {

namespace {

bool sendProcessSignal(std::int64_t pid, int signal)
{
    // kill() takes zero and negative pids as process groups, and a larger value would change when
    // narrowed to pid_t.
    if (pid <= 0 || pid > std::int64_t(INT32_MAX))
        return false;
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

} // namespace

bool terminateProcess(std::int64_t pid) { return sendProcessSignal(pid, SIGTERM); }
bool killProcess(std::int64_t pid) { return sendProcessSignal(pid, SIGKILL); }
// Signal 0 only tests; EPERM means the process exists but may not be signalled.
bool processExists(std::int64_t pid) { return sendProcessSignal(pid, 0) || (pid > 0 && errno == EPERM); }

bool processRunsThisProgram(std::int64_t pid)
{
    if (pid <= 0 || pid > std::int64_t(INT32_MAX))
        return false;
    std::error_code failed;
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return false;
    const std::filesystem::path theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
    // An unreadable link counts as another program.
    return !failed && theirs == own;
}

} // namespace kv
