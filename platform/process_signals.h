#pragma once
// Signals to processes this program did not start (another application's process, found
// through its window), for quitting an application that ignores a close request.

#include <cstdint>

namespace kv {

// False when there is no such process or it is not ours to signal. Never signals pid 0 or
// below (a process group or every process).
bool terminateProcess(std::int64_t pid);
bool killProcess(std::int64_t pid);
// Whether the process still exists.
bool processExists(std::int64_t pid);
// Whether the process runs this program's own executable (this process, or another of its
// roles such as the settings window). False when that cannot be read.
bool processRunsThisProgram(std::int64_t pid);

} // namespace kv
