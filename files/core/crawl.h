#pragma once
// Treescan's parallel crawl: a shared stack of folders still to list, worked by up to eight
// threads, each listing into a fresh listing with a 256 KiB buffer of its own.

#include "files/core/folder_lister.h"
#include "files/core/search_policy.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kv::files::FileIndexCrawler {

struct ResolvedRoot {
    std::string path;
    std::int8_t prior = 0;
    bool operator==(const ResolvedRoot&) const = default;
};

// How long a scope's folder may take to answer a look (a network share whose server went away
// holds it for ever) before it is left out of the build.
inline constexpr std::chrono::milliseconds kScopeAnswerLimit {15'000};

// Each policy root with symbolic links resolved; unresolvable roots are left out. Roots that
// resolve to the same folder, or into another resolved root, are dropped so that no tree is
// listed twice. A root whose folder does not open within kScopeAnswerLimit is left out too and, when
// `notAnswering` is given, added to it as written (the thread still waiting on it is left behind).
std::vector<ResolvedRoot> resolveRoots(const FileSearchPolicy& policy, std::vector<std::string>* notAnswering = nullptr);
// The real paths of the policy's scopes that resolveRoots dropped for lying inside one of `roots`.
// Those that do not answer are added to `notAnswering`, when given, as written.
std::vector<std::string> resolveNestedScopes(const FileSearchPolicy& policy, const std::vector<ResolvedRoot>& roots,
                                             std::vector<std::string>* notAnswering = nullptr);

// Why a root's own folder is not in the index: the crawl was refused it, it went away (before
// it was opened or while its tree was listed), or opening it failed otherwise (a dead network
// mount, an I/O error). Its files are then left out as a whole rather than in part, and the rest
// of the roots are indexed as usual.
enum class RootLoss : std::uint8_t { none, refused, vanished, failed };

// Folders below one scope (or the scope itself) the crawl was refused: their owner or permissions
// keep this user out. The count is whole; only the first few by path are named. A folder inside a
// scope nested in a root counts for the innermost scope.
struct RefusedFolders {
    static constexpr std::size_t kNamed = 3;
    std::uint32_t root = 0; // the scope: a root's index, or past them one of the nested scopes'
    std::int64_t count = 0;
    std::vector<std::string> first; // sorted
    RootLoss loss = RootLoss::none;
    int error = 0; // errno when the root failed to open
    bool operator==(const RefusedFolders&) const = default;
};

class Crawl {
public:
    Crawl(const std::vector<ResolvedRoot>& roots, const FileSearchPolicy& policy);

    // Lists every folder with `workers` threads (at least one) and returns the listings indexed
    // by listing id. False when the crawl had to stop at the 32-bit limits.
    bool run(int workers, std::vector<Listing>& listings);
    // A root unmounted, moved away or replaced while its tree was listed leaves a part of it that
    // would pass for the whole: its tree is emptied out of `listings` and the root said to have
    // vanished. The end of `run` does this.
    void leaveOutRootsGoneSinceListed(std::vector<Listing>& listings);
    std::int64_t listedCount();
    // Folders that could not be listed (no permission, vanished during the crawl).
    std::int64_t unreadableCount();
    // Whether some root was left out (see RootLoss).
    bool lostRoot();
    // The refused folders and the loss of each scope that had any: the roots in order, then the
    // nested scopes.
    std::vector<RefusedFolders> refusedFolders();
    // The real path of a scope as RefusedFolders::root numbers them.
    const std::string& scopePath(std::uint32_t scope) const;
    // The scopes inside a root that did not answer when the crawl began, as written.
    const std::vector<std::string>& nestedScopesNotAnswering() const { return m_nestedNotAnswering; }

private:
    // A listed folder kept open while subfolders of it wait, so that each is opened by its
    // name alone rather than by walking its whole path again.
    struct HeldFolder {
        int fd;
        std::atomic<int>& held;
        ~HeldFolder();
    };
    struct Pending {
        std::uint32_t id;
        std::string path;
        std::int8_t prior;
        std::uint32_t root;
        std::shared_ptr<HeldFolder> parent = nullptr;
    };
    void runWorker();
    int openPending(Pending& folder);
    std::uint32_t innermostScope(std::uint32_t root, const std::string& path) const;

    const FileSearchPolicy& m_policy;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<Pending> m_pending;
    std::vector<std::pair<std::uint32_t, Listing>> m_finished;
    int m_busy = 0;
    int m_waiting = 0;
    std::uint32_t m_nextID = 0;
    std::int64_t m_listedCount = 0;
    std::int64_t m_unreadable = 0;
    std::uint32_t m_rootCount = 0;
    std::vector<RefusedFolders> m_refused; // one per root
    // Each root's folder as it was opened, to tell afterwards whether it is still the same one.
    struct RootIdentity {
        bool listed = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<RootIdentity> m_rootIdentity;
    std::vector<std::string> m_rootPaths;
    std::vector<std::string> m_nestedScopes;
    std::vector<std::string> m_nestedNotAnswering;
    bool m_overflow = false;
    std::atomic<int> m_heldFolders {0};
    int m_heldLimit = 0;
};

} // namespace kv::files::FileIndexCrawler
