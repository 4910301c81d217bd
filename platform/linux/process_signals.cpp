#include "platform/process_signals.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace kv {

namespace {

bool sendProcessSignal(std::int64_t pid, int signal)
{
    if (pid <= 0 || pid > std::int64_t(INT32_MAX))
        return false;
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

} // namespace

bool terminateProcess(std::int64_t pid) { return sendProcessSignal(pid, SIGTERM); }
bool killProcess(std::int64_t pid) { return sendProcessSignal(pid, SIGKILL); }
bool processExists(std::int64_t pid) { return sendProcessSignal(pid, 0) || (pid > 0 && errno == EPERM); }

} // namespace kv
