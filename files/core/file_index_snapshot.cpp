#include "files/core/file_index_snapshot.h"

#include "files/core/name_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "the snapshot is mapped in place and is little-endian");

namespace kv::files {

namespace {

template <typename T>
T readAt(const unsigned char* data, std::size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

std::uint64_t roundUp8(std::uint64_t value) { return (value + 7) & ~std::uint64_t(7); }

// Strict name order of two siblings (compareNameBytes(a, b) < 0), eight bytes at a time: the
// check runs once per entry when a snapshot is opened.
bool namesAscend(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
    for (; i < common; ++i) {
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

} // namespace

FileIndexSnapshot::~FileIndexSnapshot()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappedSize);
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(kSnapshotHeaderSize)) {
        ::close(fd);
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    // Opening reads nearly every page at once, so they are mapped in one go rather than faulted
    // in one by one.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto snapshot = build(static_cast<const unsigned char*>(mapping), size, mapping);
    if (!snapshot)
        ::munmap(mapping, size);
    return snapshot;
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::fromBytes(const void* data, std::size_t size)
{
    if (!data || size < kSnapshotHeaderSize || reinterpret_cast<std::uintptr_t>(data) % 8 != 0)
        return nullptr;
    return build(static_cast<const unsigned char*>(data), size, nullptr);
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::build(const unsigned char* data, std::size_t size, void* mapping)
{
    if (std::memcmp(data, kSnapshotMagic, 8) != 0 || readAt<std::uint32_t>(data, 8) != kSnapshotVersion)
        return nullptr;
    const std::uint64_t rootCount = readAt<std::uint32_t>(data, 12);
    const std::uint64_t entryCount = readAt<std::uint64_t>(data, 16);
    const std::uint64_t folderCount = readAt<std::uint64_t>(data, 24);
    const std::uint64_t blockCount = readAt<std::uint64_t>(data, 32);
    const std::uint64_t nameCount = readAt<std::uint64_t>(data, 40);
    const std::uint64_t nameBytes = readAt<std::uint64_t>(data, 48);
    const std::uint64_t foldedBytes = readAt<std::uint64_t>(data, 80);
    if (rootCount == 0 || entryCount >= (std::uint64_t(1) << 32) || entryCount < rootCount || folderCount > entryCount
        || blockCount > folderCount || nameCount > entryCount || nameBytes > size || foldedBytes > size)
        return nullptr;
    // Every count is now below 2^32 (name bytes below the file size), so none of the sums
    // below can overflow.
    const std::uint64_t words = (entryCount + 63) / 64;
    constexpr int kArrays = 16;
    const std::uint64_t widths[kArrays] = {4, 4, 1, 8, 4, 4, 4, 4, 4, 4, 4, 8, 1, 4, 1, 8};
    const std::uint64_t counts[kArrays] = {entryCount, entryCount, entryCount, words,     words,     folderCount, folderCount, folderCount,
                                           blockCount, blockCount, nameCount,  nameCount, nameBytes, nameCount,   foldedBytes, nameCount};
    std::uint64_t offsets[kArrays];
    std::uint64_t offset = kSnapshotHeaderSize;
    for (int k = 0; k < kArrays; ++k) {
        offsets[k] = offset;
        offset = roundUp8(offset + widths[k] * counts[k]);
    }
    if (offset != size)
        return nullptr;

    std::shared_ptr<FileIndexSnapshot> snapshot(new FileIndexSnapshot());
    snapshot->rootCount = static_cast<std::int64_t>(rootCount);
    snapshot->entryCount = static_cast<std::int64_t>(entryCount);
    snapshot->nameCount = static_cast<std::int64_t>(nameCount);
    snapshot->eventID = readAt<std::uint64_t>(data, 56);
    snapshot->fingerprint = readAt<std::uint64_t>(data, 64);
    snapshot->builtAt = readAt<double>(data, 72);
    auto u32 = [&](int k) { return std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(data + offsets[k]), counts[k]); };
    auto u64 = [&](int k) { return std::span<const std::uint64_t>(reinterpret_cast<const std::uint64_t*>(data + offsets[k]), counts[k]); };
    snapshot->nameID = u32(0);
    snapshot->mtime = u32(1);
    snapshot->prior = std::span<const std::int8_t>(reinterpret_cast<const std::int8_t*>(data + offsets[2]), counts[2]);
    snapshot->directoryBits = u64(3);
    snapshot->directoryRank = u32(4);
    snapshot->childStart = u32(5);
    snapshot->childCount = u32(6);
    snapshot->subtreeEnd = u32(7);
    snapshot->blockStart = u32(8);
    snapshot->blockOwner = u32(9);
    snapshot->nameEnd = u32(10);
    snapshot->nameMask = u64(11);
    snapshot->names = std::span<const unsigned char>(data + offsets[12], counts[12]);
    snapshot->foldedEnd = u32(13);
    snapshot->folded = std::span<const unsigned char>(data + offsets[14], counts[14]);
    snapshot->namePairs = u64(15);
    if (!snapshot->validate())
        return nullptr; // the caller unmaps
    snapshot->m_mapping = mapping;
    snapshot->m_mappedSize = size;
    return snapshot;
}

bool FileIndexSnapshot::validate() const
{
    const std::uint64_t entries = static_cast<std::uint64_t>(entryCount);
    const std::uint64_t roots = static_cast<std::uint64_t>(rootCount);

    // Names: ends ascending up to exactly the name bytes, every name 1 to 65535 bytes. One flag
    // per name says whether it is usable as a root, as a path component, or both. Folded names:
    // ends never descending, up to exactly the folded bytes.
    if (nameCount == 0 || nameEnd.back() != names.size() || foldedEnd.back() != folded.size())
        return false;
    std::uint32_t foldedStart = 0;
    for (const std::uint32_t end : foldedEnd) {
        if (end < foldedStart)
            return false;
        foldedStart = end;
    }
    std::uint32_t start = 0;
    for (const std::uint32_t end : nameEnd) {
        if (end <= start || end - start > 65535)
            return false;
        start = end;
    }
    // A "/" or NUL inside a name is rare (only roots hold a "/"), so the bytes are searched once
    // for each and only the names holding one are marked.
    constexpr unsigned char kSlash = 1, kNul = 2;
    std::vector<unsigned char> held(static_cast<std::size_t>(nameCount), 0);
    const char* bytes = reinterpret_cast<const char*>(names.data());
    for (const auto [byte, flag] : {std::pair<char, unsigned char>('/', kSlash), std::pair<char, unsigned char>('\0', kNul)}) {
        const char* at = bytes;
        const char* const stop = bytes + names.size();
        while (at < stop && (at = static_cast<const char*>(std::memchr(at, byte, static_cast<std::size_t>(stop - at))))) {
            const std::uint32_t offset = static_cast<std::uint32_t>(at - bytes);
            const std::size_t owner = static_cast<std::size_t>(std::upper_bound(nameEnd.begin(), nameEnd.end(), offset) - nameEnd.begin());
            held[owner] |= flag;
            ++at;
        }
    }
    // One flag per name: usable as a root (1), as a path component (2), or both.
    // Byte tests rather than string comparisons: this loop runs once per name on every open,
    // and a cold query pays for it in full.
    std::vector<unsigned char> usable(static_cast<std::size_t>(nameCount));
    start = 0;
    for (std::size_t i = 0; i < nameEnd.size(); ++i) {
        const std::uint32_t end = nameEnd[i];
        const char* name = bytes + start;
        const std::uint32_t length = end - start;
        start = end;
        if (held[i] & kNul)
            continue;
        const bool root = name[0] == '/' && (length == 1 || name[length - 1] != '/');
        const bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
        const bool component = !(held[i] & kSlash) && !dots;
        usable[i] = static_cast<unsigned char>((root ? 1 : 0) | (component ? 2 : 0));
    }
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint32_t id = nameID[e];
        if (id >= static_cast<std::uint64_t>(nameCount) || !(usable[id] & (e < roots ? 1 : 2)))
            return false;
    }

    // Folder bits and ranks: no bits past the last entry, ranks a running count, and the total
    // the folder count.
    std::uint64_t running = 0;
    for (std::size_t w = 0; w < directoryBits.size(); ++w) {
        if (directoryRank[w] != running)
            return false;
        running += static_cast<std::uint64_t>(std::popcount(directoryBits[w]));
    }
    if ((entries & 63) != 0 && (directoryBits.back() >> (entries & 63)) != 0)
        return false;
    if (running != childStart.size())
        return false;
    for (std::uint64_t r = 0; r < roots; ++r) {
        if (!isDirectory(static_cast<std::uint32_t>(r)))
            return false;
    }

    // Replay the depth-first layout: every block must start where the previous one ended,
    // belong to the folder being expanded, hold names in strict name order, and every
    // folder's subtree must end where its expansion ended. Together this proves the parent
    // chain of every entry ends at a root and every range lies inside the arrays.
    struct Frame {
        std::uint32_t next;
        std::uint32_t end;
        std::uint32_t folder;
    };
    std::vector<Frame> stack;
    std::uint64_t nextEntry = roots;
    std::uint64_t nextBlock = 0;
    auto expand = [&](std::uint32_t entry) -> bool {
        const std::uint32_t f = folderIndex(entry);
        const std::uint32_t first = childStart[f];
        const std::uint32_t count = childCount[f];
        if (count == 0) {
            // Not crawled (all zero) or listed empty (both at the current end).
            const bool notCrawled = first == 0 && subtreeEnd[f] == 0;
            const bool empty = first == nextEntry && subtreeEnd[f] == nextEntry;
            return notCrawled || empty;
        }
        if (first != nextEntry || nextBlock >= blockStart.size() || blockStart[nextBlock] != first
            || blockOwner[nextBlock] != entry || static_cast<std::uint64_t>(count) > entries - first)
            return false;
        ++nextBlock;
        nextEntry = std::uint64_t(first) + count;
        std::string_view previous = entryNameBytes(first);
        for (std::uint32_t e = first + 1; e < first + count; ++e) {
            const std::string_view current = entryNameBytes(e);
            if (!namesAscend(previous, current))
                return false;
            previous = current;
        }
        stack.push_back({first, first + count, f});
        return true;
    };
    for (std::uint64_t r = 0; r < roots; ++r) {
        if (!expand(static_cast<std::uint32_t>(r)))
            return false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.end) {
                if (subtreeEnd[top.folder] != nextEntry)
                    return false;
                stack.pop_back();
                continue;
            }
            const std::uint32_t child = top.next++;
            if (isDirectory(child) && !expand(child))
                return false;
        }
    }
    return nextEntry == entries && nextBlock == blockStart.size();
}

std::uint32_t FileIndexSnapshot::folderIndex(std::uint32_t entry) const
{
    if (entry >= static_cast<std::uint64_t>(entryCount))
        return static_cast<std::uint32_t>(childStart.size());
    const std::uint64_t word = directoryBits[entry >> 6];
    const std::uint64_t below = (entry & 63) == 0 ? 0 : word & ((std::uint64_t(1) << (entry & 63)) - 1);
    return directoryRank[entry >> 6] + static_cast<std::uint32_t>(std::popcount(below));
}

std::pair<std::uint32_t, std::uint32_t> FileIndexSnapshot::children(std::uint32_t entry) const
{
    if (!isDirectory(entry))
        return {0, 0};
    const std::uint32_t f = folderIndex(entry);
    return {childStart[f], childStart[f] + childCount[f]};
}

QString FileIndexSnapshot::name(std::uint32_t entry) const
{
    const std::string_view bytes = entryNameBytes(entry);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::uint32_t FileIndexSnapshot::parent(std::uint32_t entry) const
{
    // The last block whose start is <= entry.
    std::size_t lo = 0, hi = blockStart.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (blockStart[mid] <= entry)
            lo = mid + 1;
        else
            hi = mid;
    }
    return blockOwner[lo - 1];
}

std::string FileIndexSnapshot::pathBytes(std::uint32_t entry) const
{
    std::vector<std::string_view> parts;
    while (entry >= static_cast<std::uint64_t>(rootCount)) {
        parts.push_back(entryNameBytes(entry));
        entry = parent(entry);
    }
    std::string out(entryNameBytes(entry));
    if (parts.empty())
        return out;
    if (out == "/")
        out.clear();
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        out.push_back('/');
        out.append(*it);
    }
    return out;
}

QString FileIndexSnapshot::path(std::uint32_t entry) const
{
    const std::string bytes = pathBytes(entry);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<std::uint32_t> FileIndexSnapshot::entry(std::string_view path) const
{
    std::optional<std::uint32_t> root;
    std::string_view rest;
    for (std::uint32_t r = 0; r < static_cast<std::uint64_t>(rootCount); ++r) {
        const std::string_view name = entryNameBytes(r);
        if (path == name) {
            root = r;
            rest = {};
            break;
        }
        if (name == "/" ? path.starts_with('/') : (path.size() > name.size() && path.starts_with(name) && path[name.size()] == '/')) {
            root = r;
            rest = path.substr(name == "/" ? 0 : name.size());
            break;
        }
    }
    if (!root)
        return std::nullopt;
    std::uint32_t current = *root;
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t slash = rest.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
        const std::string_view component = rest.substr(i, end - i);
        i = end + 1;
        if (component.empty())
            continue;
        auto [lo, hi] = children(current);
        if (lo == hi)
            return std::nullopt;
        std::optional<std::uint32_t> found;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const int c = compareNameBytes(entryNameBytes(mid), component);
            if (c == 0) {
                found = mid;
                break;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!found)
            return std::nullopt;
        current = *found;
    }
    return current;
}

} // namespace kv::files
