#pragma once
// The in-memory file index: the mapped snapshot plus what changed on disk since it was built
// (dead snapshot entries and an overlay of added entries), and the searches over both.
//
// Threads: every member may be called from any thread. The state lock is held only to copy or
// change the state; the lister lock only around one folder comparison; never both at once.
// Searches work on a copy, so an update that lands during a search is not seen by it.

#include "files/core/file_index_snapshot.h"
#include "files/core/folder_lister.h"
#include "files/core/search_policy.h"
#include "files/core/snapshot_search.h"
#include "files/file_search_query.h"
#include "files/core/top_hits.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kv::files {

class FileIndex {
public:
    struct Added {
        std::string name; // raw name bytes
        bool isDirectory = false;
        std::uint32_t mtime = 0;
        std::int8_t prior = 0;
        std::uint64_t mask = 0;
        bool operator==(const Added&) const = default;
    };

    using Ranked = RankedPath;

    struct Removal {
        std::string path;
        bool isDirectory = false;
        bool operator==(const Removal&) const = default;
    };

    struct Addition {
        std::string path;
        FileIndexCrawler::Child child;
        bool operator==(const Addition&) const = default;
    };

    struct ChangeSet {
        std::shared_ptr<const FileIndexSnapshot> snapshot;
        std::vector<std::uint32_t> kills;
        std::vector<Removal> removals;
        std::vector<Addition> additions;
        // Folders among the additions that could not be listed because their owner or
        // permissions keep the user out: their files are not found, which the user is told.
        std::vector<std::string> refused;
    };

    // A value: copying shares the lists until one side writes.
    class State {
    public:
        std::shared_ptr<const FileIndexSnapshot> snapshot;
        std::shared_ptr<const FileSearchPolicy> policy;

        bool isDead(std::uint32_t entry) const { return m_dead && ((*m_dead)[entry >> 6] >> (entry & 63)) & 1; }
        std::int64_t deadCount() const { return m_deadCount; }
        const std::map<std::string, Added>& added() const;
        const std::map<std::string, std::set<std::string>>& addedChildren() const;
        std::int64_t recentRevision() const { return m_recentRevision; }

        // Sets the snapshot and policy and resets the dead bits, the overlay and the revision.
        void install(std::shared_ptr<const FileIndexSnapshot> newSnapshot, std::shared_ptr<const FileSearchPolicy> newPolicy);
        void setPolicy(std::shared_ptr<const FileSearchPolicy> newPolicy) { policy = std::move(newPolicy); }
        // False when the change set belongs to a snapshot that has been replaced.
        bool applyChanges(const ChangeSet& changes);
        void addEntry(const std::string& path, std::string_view name, bool isDirectory, std::uint32_t mtime, std::int8_t prior);
        void removeEntry(const std::string& path, bool recursive);

    private:
        void kill(std::uint32_t entry);
        std::map<std::string, Added>& mutableAdded();
        std::map<std::string, std::set<std::string>>& mutableChildren();

        std::shared_ptr<std::vector<std::uint64_t>> m_dead;
        std::int64_t m_deadCount = 0;
        std::shared_ptr<std::map<std::string, Added>> m_added;
        std::shared_ptr<std::map<std::string, std::set<std::string>>> m_addedChildren;
        std::int64_t m_recentRevision = 0;
    };

    FileIndex() = default;

    State state() const;
    // Runs `change` under the state lock.
    template <typename Change>
    auto withState(Change&& change)
    {
        std::lock_guard lock(m_stateMutex);
        return change(m_state);
    }

    // Entries of the index, roots not counted.
    std::int64_t itemCount() const;
    // Compares one folder on disk with the index; none when there is nothing to do or the
    // folder cannot be compared.
    std::optional<ChangeSet> diff(const std::string& folder, bool deep);

    std::vector<FileSearchResult> search(const FileSearchQuery::Parsed& query, FileSearchFilter filter) const;
    std::vector<FileSearchResult> recentFiles(FileSearchFilter filter) const;

    static std::optional<FileSearchResult> pathResult(const QString& path, FileSearchFilter filter, const QString& homePath);
    static std::vector<Ranked> rankHits(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot);
    static std::vector<FileSearchResult> makeResults(std::vector<Ranked> ranked, std::size_t limit, const FileSearchPolicy& policy);
    static std::vector<Ranked> folderPass(const FileSearchQuery::Parsed& query, FileSearchFilter filter, const State& state,
                                          const FileIndexSnapshot& snapshot, std::size_t limit);
    static std::uint8_t ancestorWords(std::string_view path, const std::vector<std::string_view>& roots,
                                      const FileSearchQuery::Parsed& query);

    static constexpr std::size_t kResultLimit = kSearchResultLimit;
    static constexpr std::int64_t kPriorWeight = files::kPriorWeight;

private:
    mutable std::mutex m_stateMutex;
    State m_state;
    std::mutex m_listerMutex;
    FileIndexCrawler::Lister m_lister;
};

// The type-filter test with its per-chunk cache.
class TypeAdmission {
public:
    explicit TypeAdmission(FileSearchFilter filter) : m_filter(filter) {}
    bool admits(std::string_view name, bool isDirectory);
    // True when every name is admitted, so that a pass need not look its names up.
    bool admitsEverything() const { return m_filter == FileSearchFilter::all; }

private:
    FileSearchFilter m_filter;
    std::map<QString, bool> m_cache;
};

// A child's path: folder + "/" + name, or "/" + name below "/".
std::string childPath(std::string_view folder, std::string_view name);
std::string parentPath(std::string_view path);

} // namespace kv::files
