#include "files/core/snapshot_layout.h"

#include "files/core/name_bytes.h"
#include "files/core/file_index_snapshot.h"
#include "files/core/top_hits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {

using FileIndexCrawler::Listing;

namespace {

// Frees the listings the layout is done with on a thread of its own. The layout's walk runs
// alone on the crawl's last stretch, and giving back the many small arrays of every folder's
// listing took a good part of it; beside it, another processor does that.
class ListingReleaser {
public:
    ListingReleaser()
    {
        if (processorCount() > 1)
            m_thread = std::thread([this] { run(); });
    }
    ~ListingReleaser() { finish(); }
    ListingReleaser(const ListingReleaser&) = delete;
    ListingReleaser& operator=(const ListingReleaser&) = delete;
    // Returns once every listing handed over is freed.
    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_queue.insert(m_queue.end(), std::make_move_iterator(m_batch.begin()), std::make_move_iterator(m_batch.end()));
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void release(Listing& listing)
    {
        if (!m_thread.joinable()) {
            listing = Listing();
            return;
        }
        m_batch.push_back(std::move(listing));
        listing = Listing();
        if (m_batch.size() < 256)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), std::make_move_iterator(m_batch.begin()), std::make_move_iterator(m_batch.end()));
        }
        m_batch.clear();
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::vector<Listing> taken;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_done || !m_queue.empty(); });
            taken.swap(m_queue);
            const bool done = m_done;
            lock.unlock();
            taken.clear();
            lock.lock();
            if (done && m_queue.empty())
                return;
        }
    }

    std::vector<Listing> m_batch;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Listing> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

SnapshotLayout::SnapshotLayout(std::uint64_t capacity)
    : directoryBits((capacity + 63) / 64, 0)
{
    nameID.reserve(capacity);
    mtime.reserve(capacity);
    prior.reserve(capacity);
}

std::uint32_t SnapshotLayout::intern(std::string_view bytes, std::optional<std::uint64_t> mask, std::string_view foldedBytes,
                                     std::uint64_t pairs)
{
    return intern(bytes, nameHash(bytes), mask, foldedBytes, pairs);
}

void SnapshotLayout::reserveNames(std::size_t count)
{
    std::size_t size = 64;
    while (size < count * 2)
        size *= 2;
    if (size <= m_slots.size())
        return;
    m_slots.assign(size, 0);
    m_slotMask = size - 1;
    std::uint32_t start = 0;
    for (std::uint32_t id = 0; id < nameEnd.size(); ++id) {
        const std::uint64_t hash = nameHash(std::string_view(names).substr(start, nameEnd[id] - start));
        start = nameEnd[id];
        std::uint64_t slot = hash & m_slotMask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & m_slotMask;
        m_slots[slot] = (hash & 0xFFFFFFFF00000000ull) | (std::uint64_t(id) + 1);
    }
}

std::uint32_t SnapshotLayout::intern(std::string_view bytes, std::uint64_t hash, std::optional<std::uint64_t> mask,
                                     std::string_view foldedBytes, std::uint64_t pairs)
{
    if (nameEnd.size() * 2 + 2 > m_slots.size())
        reserveNames(nameEnd.size() + 1);
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    std::uint64_t slot = hash & m_slotMask;
    for (; m_slots[slot] != 0; slot = (slot + 1) & m_slotMask) {
        if ((m_slots[slot] & 0xFFFFFFFF00000000ull) != tag)
            continue;
        const auto id = static_cast<std::uint32_t>((m_slots[slot] & 0xFFFFFFFFu) - 1);
        const std::uint32_t start = id == 0 ? 0 : nameEnd[id - 1];
        if (nameEnd[id] - start == bytes.size() && std::memcmp(names.data() + start, bytes.data(), bytes.size()) == 0)
            return id;
    }
    const auto id = static_cast<std::uint32_t>(nameEnd.size());
    if (names.size() + bytes.size() > 0xFFFFFFFFull || nameEnd.size() >= 0xFFFFFFFEull)
        m_tooLarge = true;
    m_slots[slot] = tag | (std::uint64_t(id) + 1);
    names.append(bytes);
    nameEnd.push_back(static_cast<std::uint32_t>(names.size()));
    if (mask) {
        nameMask.push_back(*mask);
        folded.append(foldedBytes);
        namePairs.push_back(pairs);
    } else {
        std::string own;
        nameMask.push_back(files::nameMask(bytes, own));
        folded.append(own);
        namePairs.push_back(pairMask((nameMask.back() & kNonAsciiBit) ? std::string_view(own) : bytes));
    }
    if (folded.size() > 0xFFFFFFFFull)
        m_tooLarge = true;
    foldedEnd.push_back(static_cast<std::uint32_t>(folded.size()));
    return id;
}

void SnapshotLayout::appendBlock(Listing& listing, std::uint32_t listingID, std::uint32_t folder, std::uint32_t owner)
{
    Frame frame;
    if (listing.order.size() == listing.entries.size())
        frame.order = std::move(listing.order);
    else
        FileIndexCrawler::sortOrder(listing, frame.order);
    const std::uint64_t first = nameID.size();
    frame.nextFolder = static_cast<std::uint32_t>(childStart.size());
    const bool masked = listing.masks.size() == listing.entries.size() && listing.foldedEnd.size() == listing.entries.size()
        && listing.pairs.size() == listing.entries.size() && listing.hashes.size() == listing.entries.size();
    // The table's slots lie far apart: ask for them a few names ahead, so that their cache misses
    // overlap instead of following one another.
    constexpr std::size_t kAhead = 8;
    if (masked)
        for (std::size_t k = 0; k < std::min(kAhead, frame.order.size()); ++k)
            __builtin_prefetch(&m_slots[listing.hashes[frame.order[k]] & m_slotMask]);
    for (std::size_t k = 0; k < frame.order.size(); ++k) {
        const std::uint32_t index = frame.order[k];
        if (masked && k + kAhead < frame.order.size())
            __builtin_prefetch(&m_slots[listing.hashes[frame.order[k + kAhead]] & m_slotMask]);
        const FileIndexCrawler::Entry& entry = listing.entries[index];
        const std::uint64_t e = nameID.size();
        nameID.push_back(masked ? intern(listing.name(entry), listing.hashes[index], listing.masks[index], listing.foldedName(index),
                                         listing.pairs[index])
                                : intern(listing.name(entry)));
        mtime.push_back(entry.mtime);
        prior.push_back(entry.prior);
        if (entry.isDirectory) {
            if ((e >> 6) >= directoryBits.size())
                directoryBits.resize((e >> 6) + 1, 0);
            directoryBits[e >> 6] |= std::uint64_t(1) << (e & 63);
            childStart.push_back(0);
            childCount.push_back(0);
            subtreeEnd.push_back(0);
        }
    }
    if (nameID.size() >= 0xFFFFFFFFull)
        m_tooLarge = true;
    childStart[folder] = static_cast<std::uint32_t>(first);
    childCount[folder] = static_cast<std::uint32_t>(frame.order.size());
    if (!frame.order.empty()) {
        blockStart.push_back(static_cast<std::uint32_t>(first));
        blockOwner.push_back(owner);
    }
    frame.folder = folder;
    frame.start = static_cast<std::uint32_t>(first);
    frame.listing = listingID;
    m_stack.push_back(std::move(frame));
}

bool SnapshotLayout::build(std::vector<Listing>& listings, const std::vector<FileIndexCrawler::ResolvedRoot>& roots)
{
    if (roots.size() > listings.size() || roots.size() >= 0xFFFFFFFFull)
        return false;
    std::size_t nameRoom = 0, foldedRoom = 0, entries = roots.size();
    for (const FileIndexCrawler::ResolvedRoot& root : roots)
        nameRoom += root.path.size();
    for (const Listing& listing : listings) {
        nameRoom += listing.names.size();
        foldedRoom += listing.folded.size();
        entries += listing.entries.size();
    }
    // The tables at their largest sizes up front: grown push by push, they would be copied again
    // and again on the one thread the crawl's end waits for.
    folded.reserve(foldedRoom);
    nameEnd.reserve(entries);
    foldedEnd.reserve(entries);
    nameMask.reserve(entries);
    namePairs.reserve(entries);
    for (auto* table : {&childStart, &childCount, &subtreeEnd, &blockStart, &blockOwner})
        table->reserve(listings.size());
    names.reserve(nameRoom);
    reserveNames(entries);
    rootCount = static_cast<std::uint32_t>(roots.size());
    for (std::uint32_t r = 0; r < rootCount; ++r) {
        nameID.push_back(intern(roots[r].path));
        mtime.push_back(0);
        prior.push_back(roots[r].prior);
        if ((r >> 6) >= directoryBits.size())
            directoryBits.resize((r >> 6) + 1, 0);
        directoryBits[r >> 6] |= std::uint64_t(1) << (r & 63);
        childStart.push_back(0);
        childCount.push_back(0);
        subtreeEnd.push_back(0);
    }
    ListingReleaser releaser;
    for (std::uint32_t r = 0; r < rootCount && !m_tooLarge; ++r) {
        appendBlock(listings[r], r, r, r);
        while (!m_stack.empty() && !m_tooLarge) {
            Frame& top = m_stack.back();
            if (top.cursor < top.order.size()) {
                const std::uint32_t index = top.order[top.cursor];
                const std::uint32_t position = top.start + static_cast<std::uint32_t>(top.cursor);
                ++top.cursor;
                const FileIndexCrawler::Entry entry = listings[top.listing].entries[index];
                if (!entry.isDirectory)
                    continue;
                const std::uint32_t folder = top.nextFolder++;
                if (entry.child == FileIndexCrawler::kNotListed || entry.child >= listings.size())
                    continue;
                appendBlock(listings[entry.child], entry.child, folder, position);
                continue;
            }
            subtreeEnd[top.folder] = static_cast<std::uint32_t>(nameID.size());
            releaser.release(listings[top.listing]);
            m_stack.pop_back();
        }
    }
    // Before the names are ordered, which wants every processor.
    releaser.finish();
    if (!m_tooLarge)
        orderNames();
    m_slots = {};
    m_slotMask = 0;
    return !m_tooLarge;
}

void SnapshotLayout::orderNames()
{
    // Each name's key: the first eight bytes the search compares (the folded ones for a name
    // with a byte of 0x80 or more, ASCII lower-cased otherwise), the first byte highest. A stable
    // radix sort on the keys keeps names of one key in the order they were met, so the file
    // stays a function of the crawl. This runs on the crawl's critical path, so the
    // passes over names are cut into slices run side by side (most of their time is the first
    // touch of the new tables' pages).
    const auto count = static_cast<std::uint32_t>(nameEnd.size());
    if (count == 0)
        return;
    const auto slices = static_cast<std::uint32_t>(std::clamp<std::uint32_t>(count / 16384, 1, static_cast<std::uint32_t>(processorCount())));
    auto slice = [&](std::uint32_t i, std::uint32_t total) {
        return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t(total) * i / slices),
                                                      static_cast<std::uint32_t>(std::uint64_t(total) * (i + 1) / slices));
    };
    std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[std::max<std::uint32_t>(count, 1)]);
    std::unique_ptr<std::uint64_t[]> spareKeys(new std::uint64_t[std::max<std::uint32_t>(count, 1)]);
    std::unique_ptr<std::uint32_t[]> keyed(new std::uint32_t[std::max<std::uint32_t>(count, 1)]);
    std::unique_ptr<std::uint32_t[]> spare(new std::uint32_t[std::max<std::uint32_t>(count, 1)]);
    parallelSlices(slices, [&](std::uint32_t s) {
        const auto [from, to] = slice(s, count);
        for (std::uint32_t id = from; id < to; ++id) {
            const bool useFolded = (nameMask[id] & kNonAsciiBit) != 0;
            const std::uint32_t start = useFolded ? (id == 0 ? 0 : foldedEnd[id - 1]) : (id == 0 ? 0 : nameEnd[id - 1]);
            const char* bytes = (useFolded ? folded.data() : names.data()) + start;
            const std::uint32_t length = (useFolded ? foldedEnd[id] : nameEnd[id]) - start;
            std::uint64_t key = 0;
            for (std::uint32_t i = 0; i < 8; ++i)
                key = key << 8 | (i < length ? asciiLower(static_cast<unsigned char>(bytes[i])) : 0u);
            keys[id] = key;
            keyed[id] = id;
        }
    });
    // The first byte splits the names into 256 runs, stably; each run is then sorted on its
    // remaining bytes, least significant first, runs side by side. The result is the stable sort
    // on the whole key.
    std::uint32_t runStart[257] = {};
    for (std::uint32_t i = 0; i < count; ++i)
        ++runStart[(keys[i] >> 56) + 1];
    for (int b = 0; b < 256; ++b)
        runStart[b + 1] += runStart[b];
    {
        std::uint32_t places[256];
        std::copy(runStart, runStart + 256, places);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t to = places[keys[i] >> 56]++;
            spareKeys[to] = keys[i];
            spare[to] = keyed[i];
        }
    }
    keys.swap(spareKeys);
    keyed.swap(spare);
    std::vector<int> runs;
    for (int b = 0; b < 256; ++b)
        if (runStart[b + 1] - runStart[b] > 1)
            runs.push_back(b);
    std::sort(runs.begin(), runs.end(), [&](int a, int b) { return runStart[a + 1] - runStart[a] > runStart[b + 1] - runStart[b]; });
    std::atomic<std::size_t> nextRun {0};
    parallelSlices(slices, [&](std::uint32_t) {
        for (std::size_t r; (r = nextRun.fetch_add(1, std::memory_order_relaxed)) < runs.size();) {
            const std::uint32_t from = runStart[runs[r]], size = runStart[runs[r] + 1] - from;
            std::uint64_t* inKeys = keys.get() + from;
            std::uint64_t* outKeys = spareKeys.get() + from;
            std::uint32_t* in = keyed.get() + from;
            std::uint32_t* out = spare.get() + from;
            for (int shift = 0; shift < 56; shift += 8) {
                std::uint32_t places[257] = {};
                for (std::uint32_t i = 0; i < size; ++i)
                    ++places[((inKeys[i] >> shift) & 0xFF) + 1];
                if (places[((inKeys[0] >> shift) & 0xFF) + 1] == size)
                    continue; // one byte value throughout: the pass would move nothing
                for (int b = 0; b < 256; ++b)
                    places[b + 1] += places[b];
                for (std::uint32_t i = 0; i < size; ++i) {
                    const std::uint32_t to = places[(inKeys[i] >> shift) & 0xFF]++;
                    outKeys[to] = inKeys[i];
                    out[to] = in[i];
                }
                std::swap(inKeys, outKeys);
                std::swap(in, out);
            }
            if (in != keyed.get() + from)
                std::copy(in, in + size, keyed.get() + from);
        }
    });
    keys.reset();
    spareKeys.reset();
    spare.reset();
    // First the tables of fixed width and each slice's byte totals, then the bytes.
    std::unique_ptr<std::uint32_t[]> newID(new std::uint32_t[std::max<std::uint32_t>(count, 1)]);
    std::vector<std::uint32_t> orderedEnd(count), orderedFoldedEnd(count);
    std::vector<std::uint64_t> orderedMask(count), orderedPairs(count);
    std::vector<std::uint64_t> sliceBytes(slices + 1, 0), sliceFolded(slices + 1, 0);
    auto lengthOf = [](const std::vector<std::uint32_t>& ends, std::uint32_t id) { return ends[id] - (id == 0 ? 0 : ends[id - 1]); };
    parallelSlices(slices, [&](std::uint32_t s) {
        const auto [from, to] = slice(s, count);
        std::uint64_t bytes = 0, foldedBytes = 0;
        for (std::uint32_t rank = from; rank < to; ++rank) {
            const std::uint32_t id = keyed[rank];
            newID[id] = rank;
            bytes += lengthOf(nameEnd, id);
            foldedBytes += lengthOf(foldedEnd, id);
            orderedMask[rank] = nameMask[id];
            orderedPairs[rank] = namePairs[id];
        }
        sliceBytes[s + 1] = bytes;
        sliceFolded[s + 1] = foldedBytes;
    });
    for (std::uint32_t s = 0; s < slices; ++s) {
        sliceBytes[s + 1] += sliceBytes[s];
        sliceFolded[s + 1] += sliceFolded[s];
    }
    std::string orderedNames(sliceBytes[slices], '\0'), orderedFolded(sliceFolded[slices], '\0');
    parallelSlices(slices, [&](std::uint32_t s) {
        const auto [from, to] = slice(s, count);
        auto at = static_cast<std::uint32_t>(sliceBytes[s]);
        auto foldedAt = static_cast<std::uint32_t>(sliceFolded[s]);
        for (std::uint32_t rank = from; rank < to; ++rank) {
            const std::uint32_t id = keyed[rank];
            const std::uint32_t length = lengthOf(nameEnd, id);
            std::memcpy(orderedNames.data() + at, names.data() + nameEnd[id] - length, length);
            orderedEnd[rank] = at += length;
            const std::uint32_t foldedLength = lengthOf(foldedEnd, id);
            if (foldedLength != 0)
                std::memcpy(orderedFolded.data() + foldedAt, folded.data() + foldedEnd[id] - foldedLength, foldedLength);
            orderedFoldedEnd[rank] = foldedAt += foldedLength;
        }
    });
    const auto entries = static_cast<std::uint32_t>(nameID.size());
    parallelSlices(slices, [&](std::uint32_t s) {
        const auto [from, to] = slice(s, entries);
        for (std::uint32_t e = from; e < to; ++e)
            nameID[e] = newID[nameID[e]];
    });
    names = std::move(orderedNames);
    folded = std::move(orderedFolded);
    nameEnd = std::move(orderedEnd);
    foldedEnd = std::move(orderedFoldedEnd);
    nameMask = std::move(orderedMask);
    namePairs = std::move(orderedPairs);
}

namespace {

class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    bool write(const void* data, std::size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(m_fd, bytes, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
            m_offset += static_cast<std::uint64_t>(written);
        }
        return true;
    }
    template <typename T>
    bool array(const std::vector<T>& values)
    {
        return write(values.data(), values.size() * sizeof(T)) && pad();
    }
    std::uint64_t offset() const { return m_offset; }
    bool pad()
    {
        static const char zeros[8] = {};
        const std::size_t fill = static_cast<std::size_t>((8 - (m_offset & 7)) & 7);
        return write(zeros, fill);
    }

private:
    int m_fd;
    std::uint64_t m_offset = 0;
};

template <typename T>
void put(unsigned char* header, std::size_t offset, T value)
{
    std::memcpy(header + offset, &value, sizeof(T));
}

// Hashes the `size` bytes of body written to `fd`, appends the block hashes and stores their
// checksum in the header.
bool sealChecksum(int fd, Writer& writer, std::uint64_t size)
{
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return false;
    const std::vector<std::uint64_t> hashes = snapshotBlockHashes(mapping, static_cast<std::size_t>(size));
    ::munmap(mapping, static_cast<std::size_t>(size));
    const std::uint64_t checksum = combineBlockHashes(static_cast<std::size_t>(size), hashes);
    return writer.array(hashes)
        && ::pwrite(fd, &checksum, sizeof checksum, kSnapshotChecksumOffset) == static_cast<ssize_t>(sizeof checksum);
}

bool syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Makes the folder's entries durable, so that a rename into it survives a power loss.
// Best effort: by the time it runs the new snapshot is whole on disk and in place, and if the
// folder's update is lost the previous snapshot, also whole, comes back.
void syncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)syncFile(fd);
    ::close(fd);
}

// A writer's temporary file is "<output>.<token>.partial". The token's 16 lowercase hex digits
// are the writer's process id (the first eight) and a random number (the last eight): builds
// that overlap never write into one file, and a later run tells from the name whether the
// writer of a leftover may still be at work.
constexpr std::string_view kPartialExtension = ".partial";
constexpr std::size_t kTokenDigits = 16;

std::string uniqueTemporaryPath(const std::string& outputPath)
{
    std::random_device device;
    const std::uint64_t token = (std::uint64_t(static_cast<std::uint32_t>(::getpid())) << 32) | std::uint32_t(device());
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (int i = static_cast<int>(kTokenDigits) - 1; i >= 0; --i)
        suffix.push_back(digits[(token >> (i * 4)) & 15]);
    return outputPath + "." + suffix + std::string(kPartialExtension);
}

// The process id in a name of uniqueTemporaryPath's making for `outputName`, or none when
// the name is not one.
std::optional<std::uint32_t> partialWriter(std::string_view name, std::string_view outputName)
{
    if (name.size() != outputName.size() + 1 + kTokenDigits + kPartialExtension.size() || !name.starts_with(outputName)
        || name[outputName.size()] != '.' || !name.ends_with(kPartialExtension))
        return std::nullopt;
    std::uint64_t token = 0;
    for (char c : name.substr(outputName.size() + 1, kTokenDigits)) {
        if (c >= '0' && c <= '9')
            token = token << 4 | std::uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            token = token << 4 | std::uint64_t(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(token >> 32);
}

bool isRunning(std::uint32_t pid)
{
    const auto id = static_cast<pid_t>(pid);
    // 0 and negative numbers name process groups, never one process.
    if (id <= 0)
        return false;
    return ::kill(id, 0) == 0 || errno == EPERM;
}

} // namespace


std::expected<void, SnapshotWriteError> writeSnapshot(std::uint64_t eventID, std::uint64_t fingerprint, double builtAt,
                                                      const std::string& outputPath, const SnapshotLayout& layout)
{
    if (layout.entryCount() >= 0xFFFFFFFFull || layout.names.size() > 0xFFFFFFFFull || layout.folded.size() > 0xFFFFFFFFull)
        return std::unexpected(SnapshotWriteError::TooLarge);
    std::vector<std::uint32_t> directoryRank(layout.directoryBits.size());
    std::uint32_t running = 0;
    for (std::size_t w = 0; w < layout.directoryBits.size(); ++w) {
        directoryRank[w] = running;
        running += static_cast<std::uint32_t>(std::popcount(layout.directoryBits[w]));
    }
    constexpr std::size_t run = FileIndexSnapshot::kNameRun;
    std::vector<std::uint64_t> runMasks(2 * ((layout.nameMask.size() + run - 1) / run), 0);
    for (std::size_t n = 0; n < layout.nameMask.size(); ++n) {
        runMasks[n / run * 2] |= layout.nameMask[n];
        runMasks[n / run * 2 + 1] |= layout.namePairs[n];
    }

    // A name of its own per run: overlapping builds never write into one file.
    const std::string temporary = uniqueTemporaryPath(outputPath);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(SnapshotWriteError::CreateFailed);
    // Held until the file is closed or the writer dies: see removeStalePartialSnapshots.
    (void)::flock(fd, LOCK_EX | LOCK_NB);

    unsigned char header[kSnapshotHeaderSize] = {};
    std::memcpy(header, kSnapshotMagic, 8);
    put<std::uint32_t>(header, 8, kSnapshotVersion);
    put<std::uint32_t>(header, 12, layout.rootCount);
    put<std::uint64_t>(header, 16, layout.entryCount());
    put<std::uint64_t>(header, 24, layout.childStart.size());
    put<std::uint64_t>(header, 32, layout.blockStart.size());
    put<std::uint64_t>(header, 40, layout.nameEnd.size());
    put<std::uint64_t>(header, 48, layout.names.size());
    put<std::uint64_t>(header, 56, eventID);
    put<std::uint64_t>(header, 64, fingerprint);
    put<double>(header, 72, builtAt);
    put<std::uint64_t>(header, 80, layout.folded.size());

    Writer writer(fd);
    bool ok = writer.write(header, sizeof header) && writer.array(layout.nameID) && writer.array(layout.mtime)
        && writer.array(layout.prior) && writer.array(layout.directoryBits) && writer.array(directoryRank)
        && writer.array(layout.childStart) && writer.array(layout.childCount) && writer.array(layout.subtreeEnd)
        && writer.array(layout.blockStart) && writer.array(layout.blockOwner) && writer.array(layout.nameEnd)
        && writer.array(layout.nameMask) && writer.write(layout.names.data(), layout.names.size()) && writer.pad()
        && writer.array(layout.foldedEnd) && writer.write(layout.folded.data(), layout.folded.size()) && writer.pad()
        && writer.array(layout.namePairs) && writer.array(runMasks);
    // The checksum covers what was written, read back from the file.
    ok = ok && sealChecksum(fd, writer, writer.offset());
    // The bytes reach the disk before the file takes the snapshot's name: otherwise a power
    // loss soon after the rename can leave "index.bin" short or empty in place of the old one.
    ok = ok && syncFile(fd);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::unexpected(SnapshotWriteError::WriteFailed);
    }
    if (::rename(temporary.c_str(), outputPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(SnapshotWriteError::RenameFailed);
    }
    syncFolderOf(outputPath);
    return {};
}

void removeStalePartialSnapshots(const std::string& outputPath)
{
    const std::size_t slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : outputPath.substr(0, slash);
    const std::string outputName = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    if (outputName.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const auto writer = partialWriter(entry->d_name, outputName);
        // A number that is running now may be another program that took over a dead writer's
        // number; its file is left for a later run rather than guessed about.
        if (writer && !isRunning(*writer))
            stale.emplace_back(entry->d_name);
    }
    const int folderFd = ::dirfd(dir);
    for (const std::string& name : stale) {
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        // A writer holds its file locked while it writes, so a writer whose number means
        // nothing here (another machine or container sharing the folder) is still seen.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace kv::files
