/*
 * Keeps what changed on disk as a layer over an immutable snapshot: dead bits for snapshot entries
 * that are gone, and an overlay map of entries added since. A folder comparison copies the state,
 * lists the folder under the lister lock and returns a change set tied to the snapshot it was made
 * from; applying that set to a state is a separate step, refused once the snapshot has been
 * replaced. State copies share the bits and maps through shared pointers, so each writer clones
 * what another copy still holds before changing it. The overlay is two maps that must stay in
 * step: entries by full path, and names by parent folder.
 */
#include "files/file_index.h"

#include "files/core/name_bytes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <mutex>

namespace kv::files {

using FileIndexCrawler::Child;
using FileIndexCrawler::Entry;
using FileIndexCrawler::Listing;

std::string childPath(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    // The root adds nothing here, so "/" and "etc" give "/etc" and not "//etc".
    if (folder != "/")
        path.append(folder);
    path.push_back('/');
    path.append(name);
    return path;
}

std::string parentPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    // "/h/a.txt" gives "/h", while "/h" has its slash at 0 and gives "/". The root is thus its own
    // parent.
    if (slash == 0 || slash == std::string_view::npos)
        return "/";
    return std::string(path.substr(0, slash));
}

namespace {

// Stand in for the overlay maps while their pointers are null, so that the const accessors can
// return a reference without allocating.
const std::map<std::string, FileIndex::Added> kNoAdded;
const std::map<std::string, std::set<std::string>> kNoChildren;

// The same test by which recentFiles picks overlay entries. Where such an entry comes or goes,
// m_recentRevision must go up.
bool isRecentFile(std::int8_t prior, bool isDirectory) { return prior == 2 && !isDirectory; }

} // namespace

const std::map<std::string, FileIndex::Added>& FileIndex::State::added() const { return m_added ? *m_added : kNoAdded; }

const std::map<std::string, std::set<std::string>>& FileIndex::State::addedChildren() const
{
    return m_addedChildren ? *m_addedChildren : kNoChildren;
}

// Copy on write: a use count above 1 means another State still reads this map. The clone leaves
// iterators taken from added() pointing into the old map, so look entries up again after this
// call.
std::map<std::string, FileIndex::Added>& FileIndex::State::mutableAdded()
{
    if (!m_added)
        m_added = std::make_shared<std::map<std::string, Added>>();
    else if (m_added.use_count() > 1)
        m_added = std::make_shared<std::map<std::string, Added>>(*m_added);
    return *m_added;
}

std::map<std::string, std::set<std::string>>& FileIndex::State::mutableChildren()
{
    if (!m_addedChildren)
        m_addedChildren = std::make_shared<std::map<std::string, std::set<std::string>>>();
    else if (m_addedChildren.use_count() > 1)
        m_addedChildren = std::make_shared<std::map<std::string, std::set<std::string>>>(*m_addedChildren);
    return *m_addedChildren;
}

void FileIndex::State::install(std::shared_ptr<const FileIndexSnapshot> newSnapshot, std::shared_ptr<const FileSearchPolicy> newPolicy)
{
    snapshot = std::move(newSnapshot);
    policy = std::move(newPolicy);
    // One zero bit per entry, rounded up to whole words: 130 entries need (130 + 63) / 64 = 3.
    // Without a snapshot the pointer is null and isDead answers false.
    m_dead = snapshot ? std::make_shared<std::vector<std::uint64_t>>((static_cast<std::size_t>(snapshot->entryCount) + 63) / 64, 0)
                      : nullptr;
    m_deadCount = 0;
    m_added.reset();
    m_addedChildren.reset();
    m_recentRevision = 0;
}

// Writes the bits in place, so applyChanges must have detached m_dead from other copies first.
void FileIndex::State::kill(std::uint32_t entry)
{
    // Entry 130 is bit 2 of word 2: 130 >> 6 is 2 and 130 & 63 is 2.
    std::uint64_t& word = (*m_dead)[entry >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (entry & 63);
    // A folder's range can cover entries killed earlier; counting those again would make itemCount
    // too low.
    if (word & bit)
        return;
    word |= bit;
    ++m_deadCount;
    if (isRecentFile(snapshot->prior[entry], snapshot->isDirectory(entry)))
        ++m_recentRevision;
}

bool FileIndex::State::applyChanges(const ChangeSet& changes)
{
    // Kills are entry numbers, which mean something only in the snapshot they were taken from,
    // hence the comparison of pointers.
    if (!snapshot || snapshot != changes.snapshot)
        return false;
    // Detached once before the loop, so a search running on a copy of the state keeps its own
    // bits.
    if (!changes.kills.empty() && m_dead.use_count() > 1)
        m_dead = std::make_shared<std::vector<std::uint64_t>>(*m_dead);
    for (std::uint32_t k : changes.kills) {
        if (k >= static_cast<std::uint64_t>(snapshot->entryCount))
            continue;
        kill(k);
        if (snapshot->isDirectory(k)) {
            const std::uint32_t f = snapshot->folderIndex(k);
            // Everything below a folder lies in one run of entries, so a change set names just the
            // folder and its whole subtree dies here.
            for (std::uint32_t e = snapshot->childStart[f]; e < snapshot->subtreeEnd[f]; ++e)
                kill(e);
        }
    }
    // Removals go before additions: when a file has become a folder, diff puts the path in both
    // lists, and the reverse order would delete the new entry.
    for (const Removal& removal : changes.removals)
        removeEntry(removal.path, removal.isDirectory);
    for (const Addition& addition : changes.additions) {
        // The name comes from the path's bytes, so a name that is not UTF-8 survives.
        const std::string_view name = std::string_view(addition.path).substr(addition.path.rfind('/') + 1);
        addEntry(addition.path, name, addition.child.isDirectory, addition.child.mtime, addition.child.prior);
    }
    return true;
}

// Replaces any overlay entry at the path. A snapshot entry of the same path is left alone; its
// kill has to come with the change set, or the path would be found twice.
void FileIndex::State::addEntry(const std::string& path, std::string_view name, bool isDirectory, std::uint32_t mtime, std::int8_t prior)
{
    auto& added = mutableAdded();
    auto it = added.find(path);
    if (it != added.end() && isRecentFile(it->second.prior, it->second.isDirectory))
        ++m_recentRevision; // the old entry leaves
    added[path] = Added {std::string(name), isDirectory, mtime, prior, nameMask(name)};
    mutableChildren()[parentPath(path)].insert(std::string(name));
    if (isRecentFile(prior, isDirectory))
        ++m_recentRevision;
}

// Touches the overlay alone; snapshot entries go through kill. A path the overlay does not hold is
// no error, and with `recursive` what lies below it still goes.
void FileIndex::State::removeEntry(const std::string& path, bool recursive)
{
    if (added().count(path)) {
        auto& added = mutableAdded();
        auto it = added.find(path);
        if (isRecentFile(it->second.prior, it->second.isDirectory))
            ++m_recentRevision;
        // Copied because the erase on the next line destroys the string, and the children set
        // needs it afterwards.
        const std::string name = it->second.name;
        added.erase(it);
        auto& children = mutableChildren();
        auto set = children.find(parentPath(path));
        if (set != children.end())
            set->second.erase(name);
    }
    if (!recursive)
        return;
    // The closing slash keeps "/h/ab" out when "/h/a" is removed. Paths with one prefix are
    // neighbours in the sorted map, so the scan stops at the first that differs.
    const std::string prefix = path == "/" ? "/" : path + "/";
    if (!added().empty()) {
        // Looked up in the shared map first: a removal that matches nothing then does not clone
        // it.
        auto first = added().lower_bound(prefix);
        if (first != added().end() && first->first.starts_with(prefix)) {
            auto& added = mutableAdded();
            auto it = added.lower_bound(prefix);
            while (it != added.end() && it->first.starts_with(prefix)) {
                if (isRecentFile(it->second.prior, it->second.isDirectory))
                    ++m_recentRevision;
                it = added.erase(it);
            }
        }
    }
    if (!addedChildren().empty()) {
        auto& children = mutableChildren();
        // The folder's own key has no closing slash, so the prefix loop below would miss it.
        children.erase(path);
        auto it = children.lower_bound(prefix);
        while (it != children.end() && it->first.starts_with(prefix))
            it = children.erase(it);
    }
}

FileIndex::State FileIndex::state() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

std::int64_t FileIndex::itemCount() const
{
    std::lock_guard lock(m_stateMutex);
    if (!m_state.snapshot)
        return 0;
    // With 100 entries, 2 roots, 5 dead and 3 added the count is 96. This holds because a replaced
    // snapshot entry is both dead and added.
    return m_state.snapshot->entryCount - m_state.snapshot->rootCount - m_state.deadCount()
        + static_cast<std::int64_t>(m_state.added().size());
}

namespace {

// Gathers the change set of one diff call. It refers to that call's state copy and folder name and
// must not outlive them.
struct Comparison {
    const FileIndex::State& state;
    const FileIndexSnapshot& snapshot;
    const FileSearchPolicy& policy;
    const std::string& folder;
    FileIndex::ChangeSet changes;
    std::vector<std::pair<std::string, std::int8_t>> newFolders;

    void add(const Listing& listing, const Entry& entry)
    {
        const std::string_view name = listing.name(entry);
        std::string path = childPath(folder, name);
        // A folder's prior depends on its full path, so the policy is asked; a file's comes with
        // the listing.
        const std::int8_t prior = entry.isDirectory ? policy.locationPrior(path) : entry.prior;
        if (entry.isDirectory)
            newFolders.emplace_back(path, prior);
        // The child's text loses bytes that are not UTF-8, but the path keeps them, and
        // applyChanges takes the name from the path.
        changes.additions.push_back({std::move(path), Child {QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                                              entry.isDirectory, entry.mtime, prior}});
    }

    void killEntry(std::uint32_t s)
    {
        changes.kills.push_back(s);
        // Dead bits reach the snapshot's entries only. Whatever the overlay gained below this
        // folder needs a recursive removal as well.
        if (snapshot.isDirectory(s))
            changes.removals.push_back({childPath(folder, snapshot.entryNameBytes(s)), true});
    }

    // Lists the folders collected by add, and those found inside them, with a stack instead of
    // recursion. The index is taken to know nothing below them, so each entry is an addition
    // without comparison.
    void walkNewFolders(FileIndexCrawler::Lister& lister)
    {
        std::vector<std::pair<std::string, std::int8_t>> stack;
        stack.swap(newFolders);
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            auto [path, prior] = std::move(stack.back());
            stack.pop_back();
            const bool unlisted = lister.list(path, prior, policy, [&](const Listing& listing, const std::vector<std::uint32_t>&) {
                for (const Entry& entry : listing.entries) {
                    const std::string_view name = listing.name(entry);
                    std::string child = childPath(path, name);
                    const std::int8_t childPrior = entry.isDirectory ? policy.locationPrior(child) : entry.prior;
                    if (entry.isDirectory)
                        stack.emplace_back(child, childPrior);
                    changes.additions.push_back({std::move(child), Child {QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                                                          entry.isDirectory, entry.mtime, childPrior}});
                }
            });
            // list returns true on failure with the reason in errno, so nothing may run between
            // the two. Other failures are passed over, and the folder's own addition stays.
            if (unlisted && (errno == EACCES || errno == EPERM))
                changes.refused.push_back(path);
        }
    }
};

} // namespace

std::optional<FileIndex::ChangeSet> FileIndex::diff(const std::string& folder, bool deep)
{
    const State copy = state();
    if (!copy.snapshot || !copy.policy)
        return std::nullopt;
    const FileIndexSnapshot& snapshot = *copy.snapshot;
    std::optional<std::uint32_t> base;
    std::int8_t basePrior = 0;
    // The overlay is asked first: a folder added since the snapshot has no `base`, and its known
    // children are then the overlay's alone.
    const auto overlay = copy.added().find(folder);
    if (overlay != copy.added().end()) {
        if (!overlay->second.isDirectory)
            return std::nullopt;
        basePrior = overlay->second.prior;
    } else {
        base = snapshot.entry(folder);
        if (!base || !snapshot.isDirectory(*base) || copy.isDead(*base))
            return std::nullopt;
        basePrior = snapshot.prior[*base];
    }

    Comparison comparison {copy, snapshot, *copy.policy, folder, {}, {}};
    comparison.changes.snapshot = copy.snapshot;
    // The state lock was released when state() returned, so the two locks are not held together.
    std::lock_guard listerLock(m_listerMutex);
    const auto childrenIt = copy.addedChildren().find(folder);
    const std::set<std::string> noNames;
    const std::set<std::string>& known = childrenIt != copy.addedChildren().end() ? childrenIt->second : noNames;
    bool failed = false;
    // A deep comparison drops every known child and adds what is listed. All subfolders thereby
    // count as new, and walkNewFolders reads the whole tree again.
    if (deep) {
        if (base) {
            auto [lo, hi] = snapshot.children(*base);
            for (std::uint32_t c = lo; c < hi; ++c) {
                if (!copy.isDead(c))
                    comparison.killEntry(c);
            }
        }
        for (const std::string& name : known) {
            const std::string path = childPath(folder, name);
            const auto it = copy.added().find(path);
            comparison.changes.removals.push_back({path, it != copy.added().end() && it->second.isDirectory});
        }
        failed = m_lister.list(folder, basePrior, *copy.policy, [&](const Listing& listing, const std::vector<std::uint32_t>&) {
            for (const Entry& entry : listing.entries)
                comparison.add(listing, entry);
        });
    } else {
        // Merges two sorted lists, which needs `order` to follow compareNameBytes. With a, c, d in
        // the snapshot and a, b, d on disk, a matches, b is added, c is killed on reaching d, and
        // d matches.
        failed = m_lister.list(folder, basePrior, *copy.policy, [&](const Listing& listing, const std::vector<std::uint32_t>& order) {
            std::uint32_t s = 0, end = 0;
            if (base)
                std::tie(s, end) = snapshot.children(*base);
            std::size_t foundKnown = 0;
            std::set<std::string_view> listedNames;
            for (std::uint32_t index : order) {
                const Entry& entry = listing.entries[index];
                const std::string_view name = listing.name(entry);
                while (s < end && compareNameBytes(snapshot.entryNameBytes(s), name) < 0) {
                    if (!copy.isDead(s))
                        comparison.killEntry(s);
                    ++s;
                }
                bool inSnapshot = false;
                if (s < end && snapshot.entryNameBytes(s) == name) {
                    if (!copy.isDead(s)) {
                        inSnapshot = true;
                        const bool snapshotFolder = snapshot.isDirectory(s);
                        // A changed kind counts, and so does a new time on a file of prior 2,
                        // since recent files are ranked by it. Other files' times are ignored, and
                        // a folder that stays a folder is not looked into.
                        const bool changed = (snapshotFolder || entry.isDirectory)
                            ? snapshotFolder != entry.isDirectory
                            : snapshot.prior[s] == 2 && snapshot.mtime[s] != entry.mtime;
                        if (changed) {
                            comparison.killEntry(s);
                            comparison.add(listing, entry);
                        }
                    }
                    ++s;
                }
                if (inSnapshot)
                    continue;
                // Reached also when the snapshot's entry of this name is dead: the name then
                // counts as absent there, and the overlay decides.
                if (!known.count(std::string(name))) {
                    comparison.add(listing, entry);
                    continue;
                }
                ++foundKnown;
                listedNames.insert(name);
                const std::string path = childPath(folder, name);
                const auto a = copy.added().find(path);
                if (a == copy.added().end()) {
                    comparison.add(listing, entry);
                } else if (a->second.isDirectory == entry.isDirectory) {
                    // No removal is needed, as addEntry overwrites the entry at the same path.
                    if (!entry.isDirectory && a->second.prior == 2 && a->second.mtime != entry.mtime)
                        comparison.add(listing, entry);
                } else {
                    comparison.changes.removals.push_back({path, a->second.isDirectory});
                    comparison.add(listing, entry);
                }
            }
            // Snapshot children sorting after the last listed name are gone from disk.
            for (; s < end; ++s) {
                if (!copy.isDead(s))
                    comparison.killEntry(s);
            }
            // Overlay names that were not listed are gone too; the search for them is skipped when
            // all were met.
            if (foundKnown < known.size()) {
                for (const std::string& name : known) {
                    if (listedNames.count(name))
                        continue;
                    const std::string path = childPath(folder, name);
                    const auto a = copy.added().find(path);
                    comparison.changes.removals.push_back({path, a != copy.added().end() && a->second.isDirectory});
                }
            }
        });
    }
    if (failed) {
        // A folder that was listed and now refuses the user (its permissions changed): what the
        // index holds of it stays, and the user is told its changes are no longer followed.
        if (errno != EACCES && errno != EPERM)
            return std::nullopt;
        // A fresh set, because a deep comparison has already noted kills and removals; returning
        // those would drop the folder's contents from the index.
        ChangeSet refused;
        refused.snapshot = copy.snapshot;
        refused.refused.push_back(folder);
        return refused;
    }
    comparison.walkNewFolders(m_lister);
    ChangeSet& changes = comparison.changes;
    // The refused list needs no test: a folder refused during the walk is itself among the
    // additions.
    if (changes.kills.empty() && changes.removals.empty() && changes.additions.empty())
        return std::nullopt;
    return std::move(changes);
}

} // namespace kv::files
