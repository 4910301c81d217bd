#include "files/core/crawl.h"

#include "files/core/name_bytes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files::FileIndexCrawler {

namespace {

bool pathIsInside(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path != "/";
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

enum class RealPathOutcome { found, missing, noAnswer };

// realpath(3), and an open of the folder it names, that give up after kScopeAnswerLimit: the look
// runs on a thread of its own, which a dead network mount keeps in the kernel where it cannot be
// cancelled, so it is left behind with what it needs rather than waited for.
RealPathOutcome realPathAnswering(const std::string& path, std::string& real)
{
    struct Look {
        std::condition_variable done;
        bool finished = false;
        bool found = false;
        std::string path;
        std::string real;
    };
    // Looks still held, by path: a later look at one of them is not answered either, and starts
    // no second thread to be held beside the first.
    // Never destroyed: a held thread may wake while the process exits.
    static std::mutex& looksMutex = *new std::mutex;
    static auto& heldLooks = *new std::map<std::string, std::shared_ptr<Look>>;
    std::unique_lock lock(looksMutex);
    if (heldLooks.contains(path))
        return RealPathOutcome::noAnswer;
    auto look = std::make_shared<Look>();
    look->path = path;
    try {
        std::thread([look] {
            char buffer[PATH_MAX];
            const char* found = ::realpath(look->path.c_str(), buffer);
            // A share whose server went away may still give the folder's cached attributes;
            // opening the folder is what waits on the server, as the crawl would.
            if (found) {
                const int fd = ::open(found, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            std::lock_guard done(looksMutex);
            look->finished = true;
            look->found = found != nullptr;
            if (found)
                look->real = found;
            if (auto it = heldLooks.find(look->path); it != heldLooks.end() && it->second == look)
                heldLooks.erase(it);
            look->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        lock.unlock();
        char buffer[PATH_MAX];
        if (!::realpath(path.c_str(), buffer))
            return RealPathOutcome::missing;
        real = buffer;
        return RealPathOutcome::found;
    }
    if (!look->done.wait_for(lock, kScopeAnswerLimit, [&] { return look->finished; })) {
        heldLooks.emplace(path, look);
        return RealPathOutcome::noAnswer;
    }
    if (!look->found)
        return RealPathOutcome::missing;
    real = look->real;
    return RealPathOutcome::found;
}

} // namespace

std::vector<std::string> resolveNestedScopes(const FileSearchPolicy& policy, const std::vector<ResolvedRoot>& roots,
                                             std::vector<std::string>* notAnswering)
{
    std::vector<std::string> nested;
    // The policy's roots leave out the scopes written inside another: the request has them all.
    for (const QString& written : policy.request().scopes) {
        const std::string scope = FileSearchPolicy::resolveScope(written, policy.homePath());
        std::string real;
        const RealPathOutcome outcome = realPathAnswering(scope, real);
        if (outcome == RealPathOutcome::noAnswer && notAnswering
            && std::find(notAnswering->begin(), notAnswering->end(), scope) == notAnswering->end()
            && std::none_of(roots.begin(), roots.end(), [&](const ResolvedRoot& root) { return root.path == scope; }))
            notAnswering->push_back(scope);
        if (outcome != RealPathOutcome::found)
            continue;
        if (std::find(nested.begin(), nested.end(), real) != nested.end())
            continue;
        if (std::any_of(roots.begin(), roots.end(), [&](const ResolvedRoot& root) { return root.path == real; }))
            continue;
        if (std::any_of(roots.begin(), roots.end(), [&](const ResolvedRoot& root) { return pathIsInside(real, root.path); }))
            nested.push_back(real);
    }
    return nested;
}

std::vector<ResolvedRoot> resolveRoots(const FileSearchPolicy& policy, std::vector<std::string>* notAnswering)
{
    std::vector<ResolvedRoot> resolved;
    for (const std::string& root : policy.roots()) {
        std::string real;
        const RealPathOutcome outcome = realPathAnswering(root, real);
        if (outcome == RealPathOutcome::noAnswer && notAnswering)
            notAnswering->push_back(root);
        if (outcome != RealPathOutcome::found)
            continue;
        if (std::any_of(resolved.begin(), resolved.end(), [&](const ResolvedRoot& r) { return r.path == real; }))
            continue;
        resolved.push_back({real, policy.locationPrior(real)});
    }
    std::vector<ResolvedRoot> kept;
    for (const ResolvedRoot& root : resolved) {
        const bool nested = std::any_of(resolved.begin(), resolved.end(),
                                        [&](const ResolvedRoot& other) { return pathIsInside(root.path, other.path); });
        if (!nested)
            kept.push_back(root);
    }
    return kept;
}

Crawl::Crawl(const std::vector<ResolvedRoot>& roots, const FileSearchPolicy& policy)
    : m_policy(policy)
{
    // Root 0 on top of the stack.
    for (std::size_t i = roots.size(); i-- > 0;)
        m_pending.push_back({static_cast<std::uint32_t>(i), roots[i].path, roots[i].prior, static_cast<std::uint32_t>(i)});
    m_nextID = static_cast<std::uint32_t>(roots.size());
    m_rootIdentity.resize(roots.size());
    for (const ResolvedRoot& root : roots)
        m_rootPaths.push_back(root.path);
    // A scope inside another is crawled as part of it, but what it could not read is told
    // under its own name: that is where its user looks.
    m_nestedScopes = resolveNestedScopes(policy, roots, &m_nestedNotAnswering);
    m_refused.resize(roots.size() + m_nestedScopes.size());
    for (std::size_t i = 0; i < m_refused.size(); ++i)
        m_refused[i].root = static_cast<std::uint32_t>(i);
    m_rootCount = m_nextID;
    // Folders held open take descriptors from a budget well inside the process's limit; past it
    // a folder is closed at once and its subfolders are opened by their whole paths.
    struct rlimit limit {};
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    m_heldLimit = static_cast<int>(std::min<rlim_t>(soft == RLIM_INFINITY ? 4096 : soft / 4, 4096));
}

Crawl::HeldFolder::~HeldFolder()
{
    ::close(fd);
    held.fetch_sub(1, std::memory_order_relaxed);
}

int Crawl::openPending(Pending& folder)
{
    if (folder.parent) {
        const std::size_t slash = folder.path.rfind('/');
        const int fd = ::openat(folder.parent->fd, folder.path.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        // The parent closes as soon as its last waiting subfolder is open.
        folder.parent.reset();
        if (fd >= 0 || errno != EMFILE)
            return fd;
    }
    return openFolder(folder.path);
}

const std::string& Crawl::scopePath(std::uint32_t scope) const
{
    return scope < m_rootPaths.size() ? m_rootPaths[scope] : m_nestedScopes[scope - m_rootPaths.size()];
}

std::uint32_t Crawl::innermostScope(std::uint32_t root, const std::string& path) const
{
    std::uint32_t innermost = root;
    std::size_t length = 0;
    for (std::size_t j = 0; j < m_nestedScopes.size(); ++j) {
        const std::string& scope = m_nestedScopes[j];
        if (scope.size() > length && (path == scope || pathIsInside(path, scope)) && pathIsInside(scope, m_rootPaths[root])) {
            innermost = static_cast<std::uint32_t>(m_rootPaths.size() + j);
            length = scope.size();
        }
    }
    return innermost;
}

std::int64_t Crawl::unreadableCount()
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

bool Crawl::lostRoot()
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_refused.begin(), m_refused.end(), [](const RefusedFolders& root) { return root.loss != RootLoss::none; });
}

std::vector<RefusedFolders> Crawl::refusedFolders()
{
    std::lock_guard lock(m_mutex);
    std::vector<RefusedFolders> refused;
    for (const RefusedFolders& root : m_refused)
        if (root.count > 0 || root.loss != RootLoss::none)
            refused.push_back(root);
    return refused;
}

std::int64_t Crawl::listedCount()
{
    std::lock_guard lock(m_mutex);
    return m_listedCount;
}

bool Crawl::run(int workers, std::vector<Listing>& listings)
{
    workers = std::max(workers, 1);
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back([this] { runWorker(); });
    runWorker();
    for (std::thread& thread : threads)
        thread.join();
    listings.clear();
    listings.resize(m_nextID);
    for (auto& [id, listing] : m_finished)
        listings[id] = std::move(listing);
    m_finished.clear();
    leaveOutRootsGoneSinceListed(listings);
    return !m_overflow;
}

void Crawl::leaveOutRootsGoneSinceListed(std::vector<Listing>& listings)
{
    std::lock_guard lock(m_mutex);
    for (std::uint32_t r = 0; r < m_rootCount && r < listings.size(); ++r) {
        const RootIdentity& opened = m_rootIdentity[r];
        if (!opened.listed)
            continue;
        struct stat now {};
        if (::stat(m_rootPaths[r].c_str(), &now) == 0 && now.st_dev == opened.device && now.st_ino == opened.inode)
            continue;
        m_refused[r].loss = RootLoss::vanished;
        // Its whole tree goes out of the count, which sizes the layout.
        std::vector<std::uint32_t> tree {r};
        while (!tree.empty()) {
            Listing dropped = std::exchange(listings[tree.back()], Listing {});
            tree.pop_back();
            m_listedCount -= static_cast<std::int64_t>(dropped.entries.size());
            for (const Entry& entry : dropped.entries)
                if (entry.isDirectory && entry.child != kNotListed && entry.child < listings.size())
                    tree.push_back(entry.child);
        }
    }
}

void Crawl::runWorker()
{
    std::vector<char> buffer(262144);
    std::vector<std::pair<std::uint32_t, std::string>> subfolders;
    NameFolder folding;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_pending.empty() || m_overflow) {
            if (m_busy < 1 || m_overflow)
                break;
            ++m_waiting;
            m_condition.wait(lock);
            --m_waiting;
            continue;
        }
        Pending folder = std::move(m_pending.back());
        m_pending.pop_back();
        ++m_busy;
        lock.unlock();

        Listing listing;
        const int fd = openPending(folder);
        const bool listed = fd >= 0;
        const int openError = listed ? 0 : errno;
        // A folder that vanished during the crawl is no one's concern; one the user may not
        // read hides files the user will look for.
        const bool refused = !listed && (openError == EACCES || openError == EPERM);
        struct stat opened {};
        const bool rootOpened = listed && folder.id < m_rootCount && ::fstat(fd, &opened) == 0;
        if (listed)
            listOpenFolder(fd, folder.path, folder.prior, m_policy, buffer, listing);
        // A root that names a file has nothing to list and loses nothing: it stays a folder
        // without children. Only a root folder that cannot be read leaves the index incomplete.
        struct stat info {};
        const bool rootIsFile = !listed && folder.id < m_rootCount && ::stat(folder.path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
        subfolders.clear();
        for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
            Entry& entry = listing.entries[i];
            if (!entry.isDirectory)
                continue;
            std::string path = folder.path == "/" ? std::string() : folder.path;
            path.push_back('/');
            path.append(listing.name(entry));
            entry.prior = m_policy.locationPrior(path);
            subfolders.emplace_back(i, std::move(path));
        }
        std::shared_ptr<HeldFolder> held;
        if (listed) {
            if (!subfolders.empty() && m_heldFolders.fetch_add(1, std::memory_order_relaxed) < m_heldLimit)
                held = std::make_shared<HeldFolder>(fd, m_heldFolders);
            else {
                if (!subfolders.empty())
                    m_heldFolders.fetch_sub(1, std::memory_order_relaxed);
                ::close(fd);
            }
        }

        sortOrder(listing, listing.order);
        listing.masks.resize(listing.entries.size());
        listing.foldedEnd.resize(listing.entries.size());
        listing.pairs.resize(listing.entries.size());
        listing.hashes.resize(listing.entries.size());
        listing.folded.clear();
        std::string folded;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            listing.masks[i] = folding.nameMask(listing.name(listing.entries[i]), folded);
            listing.pairs[i] = pairMask((listing.masks[i] & kNonAsciiBit) ? std::string_view(folded) : listing.name(listing.entries[i]));
            listing.folded += folded;
            listing.foldedEnd[i] = static_cast<std::uint32_t>(listing.folded.size());
            listing.hashes[i] = nameHash(listing.name(listing.entries[i]));
        }

        lock.lock();
        if (rootOpened)
            m_rootIdentity[folder.id] = {true, opened.st_dev, opened.st_ino};
        if (!listed) {
            ++m_unreadable;
            if (folder.id < m_rootCount && !rootIsFile) {
                RefusedFolders& lost = m_refused[folder.id];
                lost.loss = refused ? RootLoss::refused : openError == ENOENT || openError == ENOTDIR ? RootLoss::vanished : RootLoss::failed;
                lost.error = openError;
            }
            if (refused && folder.root < m_rootCount) {
                RefusedFolders& counted = m_refused[innermostScope(folder.root, folder.path)];
                ++counted.count;
                // The first by path rather than by the order the threads met them, so that
                // the same tree is reported the same way every time.
                auto& first = counted.first;
                first.insert(std::lower_bound(first.begin(), first.end(), folder.path), folder.path);
                if (first.size() > RefusedFolders::kNamed)
                    first.pop_back();
            }
        }
        for (auto& [index, path] : subfolders) {
            if (m_nextID == kNotListed) {
                m_overflow = true; // listing ids are 32 bits with one value reserved
                break;
            }
            listing.entries[index].child = m_nextID;
            m_pending.push_back({m_nextID, std::move(path), listing.entries[index].prior, folder.root, held});
            ++m_nextID;
        }
        m_listedCount += static_cast<std::int64_t>(listing.entries.size());
        m_finished.emplace_back(folder.id, std::move(listing));
        --m_busy;
        // Wake only as many sleepers as there is new work; everyone when the crawl is over.
        if (m_busy == 0 || m_overflow) {
            m_condition.notify_all();
        } else {
            for (std::size_t i = 0; i < subfolders.size() && static_cast<int>(i) < m_waiting; ++i)
                m_condition.notify_one();
        }
    }
    m_condition.notify_all();
}

} // namespace kv::files::FileIndexCrawler
