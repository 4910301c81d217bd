/*
 * Notes which file this process was started from, for later comparison with the file on disk.
 * recordAtStart fills one process-wide record; the accessors only read it and give empty values
 * until then. No lock guards the record, so it has to be filled before other threads read it.
 */
#include "core/launched_executable.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::LaunchedExecutable {

namespace {
struct Record {
    bool done = false;
    std::string path;
    std::optional<ExecutableIdentity> identity;
};
Record& record()
{
    static Record value;
    return value;
}
} // namespace

std::optional<ExecutableIdentity> identity(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    ExecutableIdentity id;
    id.device = static_cast<std::int32_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    // The inode alone is not enough: a file system may give a freed inode number to the new file.
    id.modificationSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.modificationNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}

std::string ownExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    // A replaced file shows as "<path> (deleted)"; the path is still the one to compare.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

void recordAtStart()
{
    Record& r = record();
    if (r.done)
        return;
    // Set before the lookups, so a failed lookup still counts as recorded and is not tried again.
    r.done = true;
    r.path = ownExecutablePath();
    r.identity = identity(r.path);
}

const std::optional<ExecutableIdentity>& recorded()
{
    return record().identity;
}

bool wasRecorded()
{
    return record().done;
}

const std::string& recordedPath()
{
    return record().path;
}

} // namespace kv::LaunchedExecutable
