#include "files/core/crawl.h"

#include "files/core/name_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

namespace kv::files::FileIndexCrawler {

std::vector<ResolvedRoot> resolveRoots(const FileSearchPolicy& policy)
{
    std::vector<ResolvedRoot> resolved;
    for (const std::string& root : policy.roots()) {
        char buffer[PATH_MAX];
        if (!::realpath(root.c_str(), buffer))
            continue;
        std::string real(buffer);
        if (std::any_of(resolved.begin(), resolved.end(), [&](const ResolvedRoot& r) { return r.path == real; }))
            continue;
        resolved.push_back({real, policy.locationPrior(real)});
    }
    auto inside = [](const std::string& path, const std::string& folder) {
        if (folder == "/")
            return path != "/";
        return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
    };
    std::vector<ResolvedRoot> kept;
    for (const ResolvedRoot& root : resolved) {
        const bool nested = std::any_of(resolved.begin(), resolved.end(),
                                        [&](const ResolvedRoot& other) { return inside(root.path, other.path); });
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
        m_pending.push_back({static_cast<std::uint32_t>(i), roots[i].path, roots[i].prior});
    m_nextID = static_cast<std::uint32_t>(roots.size());
    m_rootCount = m_nextID;
    m_finished.resize(m_nextID);
    m_state.resize(m_nextID, 0);
}

std::int64_t Crawl::unreadableCount()
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

bool Crawl::lostRoot()
{
    std::lock_guard lock(m_mutex);
    return m_lostRoot;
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
    finishWorkers();
    listings = std::move(m_finished);
    listings.resize(m_nextID);
    m_finished.clear();
    m_state.clear();
    return !m_overflow;
}

bool Crawl::run(int workers, const std::function<void()>& alongside)
{
    workers = std::max(workers, 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([this] { runWorker(); });
    alongside();
    for (std::thread& thread : threads)
        thread.join();
    finishWorkers();
    return !m_overflow;
}

void Crawl::finishWorkers()
{
    std::lock_guard lock(m_mutex);
    m_over = true;
    m_listed.notify_all();
}

bool Crawl::take(std::uint32_t id, Listing& listing)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (id < m_state.size() && m_state[id] == 1) {
            listing = std::move(m_finished[id]);
            m_finished[id] = Listing();
            m_state[id] = 2;
            return true;
        }
        // Taken already, never to be listed, or the crawl stopped short of it.
        if (id >= m_nextID || (id < m_state.size() && m_state[id] == 2) || m_over || m_overflow)
            return false;
        m_awaited = id;
        m_listed.wait(lock);
        m_awaited = UINT32_MAX;
    }
}

void Crawl::runWorker()
{
    std::vector<char> buffer(262144);
    std::vector<std::pair<std::uint32_t, std::string>> subfolders;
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
        const bool listed = listFolder(folder.path, folder.prior, m_policy, buffer, listing);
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

        sortOrder(listing, listing.order);
        listing.masks.resize(listing.entries.size());
        listing.foldedEnd.resize(listing.entries.size());
        listing.pairs.resize(listing.entries.size());
        listing.hashes.resize(listing.entries.size());
        listing.folded.clear();
        std::string folded;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            listing.masks[i] = nameMask(listing.name(listing.entries[i]), folded);
            listing.pairs[i] = pairMask((listing.masks[i] & kNonAsciiBit) ? std::string_view(folded) : listing.name(listing.entries[i]));
            listing.folded += folded;
            listing.foldedEnd[i] = static_cast<std::uint32_t>(listing.folded.size());
            listing.hashes[i] = nameHash(listing.name(listing.entries[i]));
        }

        lock.lock();
        if (!listed) {
            ++m_unreadable;
            if (folder.id < m_rootCount)
                m_lostRoot = true;
        }
        for (auto& [index, path] : subfolders) {
            if (m_nextID == kNotListed) {
                m_overflow = true; // listing ids are 32 bits with one value reserved
                break;
            }
            listing.entries[index].child = m_nextID;
            m_pending.push_back({m_nextID, std::move(path), listing.entries[index].prior});
            ++m_nextID;
        }
        if (m_finished.size() < m_nextID) {
            m_finished.resize(std::max<std::size_t>(m_nextID, m_finished.size() * 2));
            m_state.resize(m_finished.size(), 0);
        }
        m_listedCount += static_cast<std::int64_t>(listing.entries.size());
        m_finished[folder.id] = std::move(listing);
        m_state[folder.id] = 1;
        if (folder.id == m_awaited)
            m_listed.notify_one();
        --m_busy;
        // Wake only as many sleepers as there is new work; everyone when the crawl is over.
        if (m_busy == 0 || m_overflow) {
            m_condition.notify_all();
            m_listed.notify_all(); // a taker waiting for a folder that will never be listed
        } else {
            for (std::size_t i = 0; i < subfolders.size() && static_cast<int>(i) < m_waiting; ++i)
                m_condition.notify_one();
        }
    }
    m_condition.notify_all();
}

} // namespace kv::files::FileIndexCrawler
