#pragma once
// Treescan's parallel crawl: a shared stack of folders still to list, worked by up to eight
// threads, each listing into a fresh listing with a 256 KiB buffer of its own.

#include "files/core/folder_lister.h"
#include "files/core/search_policy.h"

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kv::files::FileIndexCrawler {

struct ResolvedRoot {
    std::string path;
    std::int8_t prior = 0;
    bool operator==(const ResolvedRoot&) const = default;
};

// Each policy root with symbolic links resolved; unresolvable roots are left out. Roots that
// resolve to the same folder, or into another resolved root, are dropped so that no tree is
// listed twice.
std::vector<ResolvedRoot> resolveRoots(const FileSearchPolicy& policy);

class Crawl {
public:
    Crawl(const std::vector<ResolvedRoot>& roots, const FileSearchPolicy& policy);

    // Lists every folder with `workers` threads (at least one) and returns the listings indexed
    // by listing id. False when the crawl had to stop at the 32-bit limits.
    bool run(int workers, std::vector<Listing>& listings);
    // Lists every folder with `workers` threads of its own while `alongside` runs on the calling
    // thread, taking finished listings with `take` as it goes: what is done with the listings
    // overlaps the crawl instead of following it. False when the crawl had to stop at the
    // 32-bit limits.
    bool run(int workers, const std::function<void()>& alongside);
    // Listing `id` (roots are 0 to R-1, a folder's id is its entry's `child`), once listed,
    // moved out: waits until its folder is listed, false when it never will be. Each id is taken
    // once, from one thread.
    bool take(std::uint32_t id, Listing& listing);
    std::int64_t listedCount();
    // Folders that could not be listed (no permission, vanished during the crawl), and
    // whether one of them was a root.
    std::int64_t unreadableCount();
    bool lostRoot();

private:
    struct Pending {
        std::uint32_t id;
        std::string path;
        std::int8_t prior;
    };
    void runWorker();
    void finishWorkers();

    const FileSearchPolicy& m_policy;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<Pending> m_pending;
    // By listing id: the finished listings, and whether each is finished (1) or taken (2).
    std::vector<Listing> m_finished;
    std::vector<std::uint8_t> m_state;
    std::condition_variable m_listed; // a listing finished, or the crawl ended
    std::uint32_t m_awaited = UINT32_MAX; // the listing `take` waits for
    bool m_over = false;
    int m_busy = 0;
    int m_waiting = 0;
    std::uint32_t m_nextID = 0;
    std::int64_t m_listedCount = 0;
    std::int64_t m_unreadable = 0;
    std::uint32_t m_rootCount = 0;
    bool m_lostRoot = false;
    bool m_overflow = false;
};

} // namespace kv::files::FileIndexCrawler
