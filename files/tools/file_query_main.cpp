// One search in a file-index snapshot from a fresh process, as a cold query: opens the snapshot,
// searches once, prints the paths found (one a line) and exits.
//
//   file_query INDEX POLICY-JSON QUERY
//
// POLICY-JSON is the search-policy request the snapshot was crawled with, as Treescan takes it.
// Exit status: 0 with results, 1 without, 2 when the arguments, snapshot or query are unusable.
//
// Plain C++ without Qt: loading Qt would cost more than most searches. The paths found do not
// depend on the policy, so this side does not read it. A query this side cannot answer exactly
// (see quick_query.h) goes to file_query_full beside it, the program's whole search, which also
// checks the policy.
#include "files/core/file_index_snapshot.h"
#include "files/core/quick_query.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

int handOver(char** argv)
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string full = "file_query_full";
    if (length > 0) {
        const std::string path(self, static_cast<std::size_t>(length));
        full = path.substr(0, path.rfind('/') + 1) + "file_query_full";
    }
    std::fflush(stdout);
    ::execv(full.c_str(), argv);
    std::fprintf(stderr, "file_query: cannot run %s: %s\n", full.c_str(), std::strerror(errno));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kv::files;
    if (argc != 4) {
        std::fputs("usage: file_query INDEX POLICY-JSON QUERY\n", stderr);
        return 2;
    }
    if (!isQuickQuery(argv[3]))
        return handOver(argv);
    // Like plocate with its database, one query trusts the index it is given as far as what it
    // reads goes: Treescan checks the file's checksums as it writes it and the program whenever
    // it loads it, so this side hashes nothing but the header and touches only the pages the
    // search reads. What it follows is still checked before the search starts (every offset and
    // range), so that no file, damaged or made up, leads it outside the mapping.
    const auto snapshot = FileIndexSnapshot::open(argv[1], FileIndexSnapshot::Checks::offsetsOnly);
    if (!snapshot) {
        std::fprintf(stderr, "file_query: no usable index at %s\n", argv[1]);
        return 2;
    }
    const auto paths = quickQuery(*snapshot, argv[3]);
    if (!paths)
        return handOver(argv);
    std::string out;
    for (const std::string& path : *paths)
        out.append(path).push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Unmapping the snapshot by hand while the search's helper threads still exist interrupts
    // every processor they ran on to flush its view of the mapping (2 to 5 ms on a busy
    // machine); the exit drops the mapping once all threads are gone.
    std::_Exit(paths->empty() ? 1 : 0);
}
