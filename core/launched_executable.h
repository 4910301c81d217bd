#pragma once
// The identity of an executable file: enough to tell whether the file on disk is still the one
// this process was started from (a package upgrade replaces it).

#include <cstdint>
#include <optional>
#include <string>

namespace kv {

struct ExecutableIdentity {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    bool operator==(const ExecutableIdentity&) const = default;
};

namespace LaunchedExecutable {

// The file's status, following links; nothing when it cannot be read.
std::optional<ExecutableIdentity> identity(const std::string& path);

// The path of this process's executable (/proc/self/exe), or empty.
std::string ownExecutablePath();

// Records the identity of this process's executable; called once by the program entry before
// anything else runs. Later calls do nothing.
void recordAtStart();
// What recordAtStart found: nothing when the path or its status could not be read.
const std::optional<ExecutableIdentity>& recorded();
// Whether recordAtStart ran at all (so a missing identity can be told from a missing record).
bool wasRecorded();
// The path recorded at start.
const std::string& recordedPath();

} // namespace LaunchedExecutable
} // namespace kv
