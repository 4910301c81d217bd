#pragma once
// One index build is one run of the Treescan worker: started with the snapshot path and the
// request, followed through its progress lines, and judged by its exit status alone.

#include "files/core/search_policy.h"
#include "platform/cancellation.h"
#include "platform/clock.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv::files {

// Turns the worker's output into counts: a count per chunk read (the last whole line of the
// chunk that is a decimal integer), an unfinished line carried to the next chunk.
class ProgressLineReader {
public:
    std::optional<std::int64_t> feed(std::string_view chunk);

private:
    std::string m_line;
};

struct CrawlerRunOptions {
    std::string executable;
    // A worker that prints no new progress for this long is stuck (a dead network mount, say):
    // it is terminated, and killed after the grace period.
    Duration stallLimit = std::chrono::minutes(5);
    Duration grace = std::chrono::seconds(2);
};

// Runs the worker to its end and says whether it exited with status 0. Blocks the calling
// thread (never the main thread); `progress` is called on it. Cancelling `token` terminates the
// worker's process group and yields false.
bool runCrawler(const CrawlerRunOptions& options, const FileSearchPolicy::Request& request, const std::string& output,
                const std::function<void(std::int64_t)>& progress, CancellationToken token = {});

} // namespace kv::files
