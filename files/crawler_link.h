#pragma once
// One index build is one run of the Treescan worker: started with the snapshot path and the
// request, followed through its progress lines, and judged by its exit status alone.

#include "files/core/search_policy.h"
#include "platform/cancellation.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QJsonValue>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::files {

// Folders of one scope the worker was refused (their owner or permissions keep the user out):
// the scope's folder as crawled, how many, and the first few by path.
// A scope the worker could not list at all is left out as a whole, the rest indexed: `lost`
// says why ("refused", "vanished" while or before it was read, "failed" with the system's
// `error`); empty when the scope itself was listed.
struct RefusedScope {
    static constexpr std::size_t kNamedLimit = 3;
    std::string root;
    std::int64_t count = 0;
    std::vector<std::string> first;
    std::string lost;
    std::string error;
    bool operator==(const RefusedScope&) const = default;
};

// Why a build failed, when that is known: the system's words, and whether the disk (or the
// user's quota) is full.
struct CrawlerFailure {
    std::string reason;
    bool diskFull = false;
    bool operator==(const CrawlerFailure&) const = default;
};

// Counts `folder` under `scope` in `refused` (a new entry when the scope had none), naming it
// among the first few by path. False when it was named there already.
bool addRefusedFolder(std::vector<RefusedScope>& refused, const std::string& scope, const std::string& folder);

// Drops the folders named in `refused` that are one of `gone` or lie inside one, and the scopes
// left with none; whether anything changed.
bool forgetRefusedFolders(std::vector<RefusedScope>& refused, const std::vector<std::string>& gone);

// Turns the worker's output into counts: a count per chunk read (the last whole line of the
// chunk that is a decimal integer), an unfinished line carried to the next chunk.
class ProgressLineReader {
public:
    std::optional<std::int64_t> feed(std::string_view chunk);
    // The refused folders the worker reported on a line of their own; none when it reported
    // none (or a worker too old to report them ran).
    const std::vector<RefusedScope>& refused() const { return m_refused; }
    // Why the worker could not write the snapshot, when it said.
    const std::optional<CrawlerFailure>& failure() const { return m_failure; }

private:
    std::string m_line;
    bool m_overlong = false;
    std::vector<RefusedScope> m_refused;
    std::optional<CrawlerFailure> m_failure;
};

// {"refused":[{"root":…,"count":…,"first":[…]}]} read leniently and within bounds: entries
// that do not read are passed over, names past the limit dropped.
std::vector<RefusedScope> refusedScopesFromJson(const QJsonValue& list);
QJsonValue refusedScopesToJson(const std::vector<RefusedScope>& scopes);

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
// `refused`, when given, receives the folders the worker could not read, whatever the outcome;
// `failure`, why it failed when that is known.
bool runCrawler(const CrawlerRunOptions& options, const FileSearchPolicy::Request& request, const std::string& output,
                const std::function<void(std::int64_t)>& progress, CancellationToken token = {},
                std::vector<RefusedScope>* refused = nullptr, std::optional<CrawlerFailure>* failure = nullptr);

} // namespace kv::files
