#include "files/core/file_index_snapshot.h"

#include "files/core/name_bytes.h"
#include "files/core/top_hits.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Calls found(offset) for every "/" and NUL byte, in order: one pass over the bytes for both.
template <typename Found>
void forEachSlashOrNul(const char* bytes, std::size_t size, Found&& found)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i nul = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, slash), _mm_cmpeq_epi8(block, nul))));
        while (hits != 0) {
            found(i + static_cast<std::size_t>(std::countr_zero(hits)));
            hits &= hits - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (bytes[i] == '/' || bytes[i] == '\0')
            found(i);
    }
}

// Slices per pass: one per processor this process may run on, at most eight, and one for a
// small snapshot, where starting threads would cost more than the pass.
std::size_t validationSlices(std::uint64_t entries)
{
    if (entries < 65536)
        return 1;
    return static_cast<std::size_t>(std::clamp(processorCount(), 1, 8));
}

// Whether every value is above (`Strictly`) or at least the one before it. Four at a time,
// without a branch per value: a short-lived reader runs it over the whole name table.
template <bool Strictly>
bool ascends(std::span<const std::uint32_t> values)
{
    std::size_t i = 1;
    bool held = true;
#if defined(__SSE2__)
    // Unsigned order through signed comparisons: both sides with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    __m128i rising = _mm_set1_epi32(-1), falling = _mm_setzero_si128();
    for (; i + 4 <= values.size(); i += 4) {
        const __m128i now = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i)), flip);
        const __m128i before = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i - 1)), flip);
        if constexpr (Strictly)
            rising = _mm_and_si128(rising, _mm_cmpgt_epi32(now, before));
        else
            falling = _mm_or_si128(falling, _mm_cmpgt_epi32(before, now));
    }
    held = Strictly ? _mm_movemask_epi8(rising) == 0xffff : _mm_movemask_epi8(falling) == 0;
#endif
    for (; i < values.size(); ++i)
        held &= Strictly ? values[i] > values[i - 1] : values[i] >= values[i - 1];
    return held;
}

// Whether any value is `limit` or more.
bool anyAtLeast(std::span<const std::uint32_t> values, std::uint32_t limit)
{
    if (limit == 0)
        return !values.empty();
    std::size_t i = 0;
    std::uint32_t found = 0;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i highest = _mm_set1_epi32(static_cast<int>((limit - 1) ^ 0x80000000u));
    __m128i above = _mm_setzero_si128();
    for (; i + 4 <= values.size(); i += 4)
        above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i)), flip), highest));
    found = static_cast<std::uint32_t>(_mm_movemask_epi8(above));
#endif
    for (; i < values.size(); ++i)
        found |= values[i] >= limit;
    return found != 0;
}

// Runs every task side by side on the chunk pool; true when all of them are.
bool runAll(const std::vector<std::function<bool()>>& tasks)
{
    std::vector<char> results(tasks.size(), 0);
    parallelSlices(static_cast<std::uint32_t>(tasks.size()), [&](std::uint32_t i) { results[i] = tasks[i]() ? 1 : 0; });
    return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
}

std::uint64_t finish64(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

constexpr std::size_t kChecksumBlock = 65536;

constexpr std::uint64_t kStripeKey[8] = {0xbe4ba423396cfeb8ull, 0x1cad21f72c81017cull, 0xdb979083e96dd4deull, 0x1f67b3b7a4a44072ull,
                                         0x78e5c0cc4ee679cbull, 0x2172ffcc7dd05a82ull, 0x8e2443f7744608b8ull, 0x4c263a81e69035e0ull};

// Adds one stripe of 64 bytes to the eight lanes: each lane takes the product of the two
// halves of its word mixed with a key, and its neighbour's word as it stands.
inline void accumulateStripe(std::uint64_t* lanes, const unsigned char* stripe)
{
#if defined(__SSE2__)
    auto* acc = reinterpret_cast<__m128i*>(lanes);
    for (int k = 0; k < 4; ++k) {
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stripe + 16 * k));
        const __m128i keyed = _mm_xor_si128(data, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kStripeKey + 2 * k)));
        const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1)));
        const __m128i swapped = _mm_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_si128(acc + k, _mm_add_epi64(_mm_loadu_si128(acc + k), _mm_add_epi64(product, swapped)));
    }
#else
    for (int i = 0; i < 8; ++i) {
        std::uint64_t data;
        std::memcpy(&data, stripe + 8 * i, 8);
        const std::uint64_t keyed = data ^ kStripeKey[i];
        lanes[i ^ 1] += data;
        lanes[i] += (keyed & 0xffffffffull) * (keyed >> 32);
    }
#endif
}

// One block's hash. The checksum's own word (bytes 88 to 95 of the file) counts as zero.
std::uint64_t blockHash(const unsigned char* data, std::size_t offset, std::size_t size)
{
    alignas(16) std::uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char* at = data + offset;
    std::size_t left = size;
    if (offset == 0 && size >= 128) {
        unsigned char head[128];
        std::memcpy(head, at, 128);
        std::memset(head + kSnapshotChecksumOffset, 0, 8);
        accumulateStripe(lanes, head);
        accumulateStripe(lanes, head + 64);
        at += 128;
        left -= 128;
    }
    for (; left >= 64; at += 64, left -= 64)
        accumulateStripe(lanes, at);
    if (left > 0) { // the file's last words, padded with zeros
        unsigned char tail[64] = {};
        std::memcpy(tail, at, left);
        if (offset == 0 && size < 128 && kSnapshotChecksumOffset + 8 <= size)
            std::memset(tail + kSnapshotChecksumOffset - (size - left), 0, 8);
        accumulateStripe(lanes, tail);
    }
    std::uint64_t h = size;
    for (int l = 0; l < 8; ++l)
        h = finish64(h ^ finish64(lanes[l] + static_cast<std::uint64_t>(l)));
    return h;
}

} // namespace

std::vector<std::uint64_t> snapshotBlockHashes(const void* body, std::size_t size)
{
    const auto* data = static_cast<const unsigned char*>(body);
    const std::size_t blocks = (size + kChecksumBlock - 1) / kChecksumBlock;
    std::vector<std::uint64_t> hashes(blocks);
    const std::size_t slices = std::min<std::size_t>(validationSlices(size / 64), std::max<std::size_t>(blocks, 1));
    std::vector<std::function<bool()>> tasks;
    for (std::size_t i = 0; i < slices; ++i) {
        tasks.push_back([&, i] {
            for (std::size_t b = blocks * i / slices; b < blocks * (i + 1) / slices; ++b)
                hashes[b] = blockHash(data, b * kChecksumBlock, std::min(kChecksumBlock, size - b * kChecksumBlock));
            return true;
        });
    }
    runAll(tasks);
    return hashes;
}

std::uint64_t combineBlockHashes(std::size_t size, std::span<const std::uint64_t> hashes)
{
    std::uint64_t checksum = finish64(size ^ 0x4B5646494458ull);
    for (const std::uint64_t h : hashes)
        checksum = finish64(checksum ^ h) + h;
    return checksum;
}

std::uint64_t snapshotChecksum(const void* body, std::size_t size) { return combineBlockHashes(size, snapshotBlockHashes(body, size)); }

namespace {

constexpr int kArrays = 17;

struct BodyLayout {
    std::uint64_t counts[kArrays];
    std::uint64_t offsets[kArrays];
    std::uint64_t bodySize = 0;
};

std::uint64_t hashTableBytes(std::uint64_t bodySize) { return 8 * ((bodySize + kChecksumBlock - 1) / kChecksumBlock); }

// The arrays' places as the header's counts give them, or none when the counts are out of
// bounds or the body and its hash table do not fill exactly `size` bytes.
std::optional<BodyLayout> bodyLayout(const unsigned char* data, std::size_t size)
{
    if (size < kSnapshotHeaderSize || std::memcmp(data, kSnapshotMagic, 8) != 0 || readAt<std::uint32_t>(data, 8) != kSnapshotVersion)
        return std::nullopt;
    const std::uint64_t rootCount = readAt<std::uint32_t>(data, 12);
    const std::uint64_t entryCount = readAt<std::uint64_t>(data, 16);
    const std::uint64_t folderCount = readAt<std::uint64_t>(data, 24);
    const std::uint64_t blockCount = readAt<std::uint64_t>(data, 32);
    const std::uint64_t nameCount = readAt<std::uint64_t>(data, 40);
    const std::uint64_t nameBytes = readAt<std::uint64_t>(data, 48);
    const std::uint64_t foldedBytes = readAt<std::uint64_t>(data, 80);
    if (rootCount == 0 || entryCount >= (std::uint64_t(1) << 32) || entryCount < rootCount || folderCount > entryCount
        || blockCount > folderCount || nameCount > entryCount || nameBytes > size || foldedBytes > size)
        return std::nullopt;
    // Every count is now below 2^32 (name bytes below the file size), so none of the sums
    // below can overflow.
    const std::uint64_t words = (entryCount + 63) / 64;
    const std::uint64_t runWords = 2 * ((nameCount + FileIndexSnapshot::kNameRun - 1) / FileIndexSnapshot::kNameRun);
    const std::uint64_t widths[kArrays] = {4, 4, 1, 8, 4, 4, 4, 4, 4, 4, 4, 8, 1, 4, 1, 8, 8};
    BodyLayout layout {{entryCount, entryCount, entryCount, words, words, folderCount, folderCount, folderCount, blockCount, blockCount,
                        nameCount, nameCount, nameBytes, nameCount, foldedBytes, nameCount, runWords},
                       {},
                       0};
    std::uint64_t offset = kSnapshotHeaderSize;
    for (int k = 0; k < kArrays; ++k) {
        layout.offsets[k] = offset;
        offset = roundUp8(offset + widths[k] * layout.counts[k]);
    }
    layout.bodySize = offset;
    if (offset > size || size - offset != hashTableBytes(offset))
        return std::nullopt;
    return layout;
}

} // namespace

std::optional<std::size_t> snapshotBodySize(const void* bytes, std::size_t fileSize)
{
    const auto layout = bodyLayout(static_cast<const unsigned char*>(bytes), fileSize);
    if (!layout)
        return std::nullopt;
    return static_cast<std::size_t>(layout->bodySize);
}

bool sealSnapshot(void* bytes, std::size_t fileSize)
{
    auto* data = static_cast<unsigned char*>(bytes);
    const auto body = snapshotBodySize(data, fileSize);
    if (!body)
        return false;
    const std::vector<std::uint64_t> hashes = snapshotBlockHashes(data, *body);
    std::memcpy(data + *body, hashes.data(), hashes.size() * 8);
    const std::uint64_t checksum = combineBlockHashes(*body, hashes);
    std::memcpy(data + kSnapshotChecksumOffset, &checksum, 8);
    return true;
}

FileIndexSnapshot::~FileIndexSnapshot()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappedSize);
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::open(const std::string& path, Checks checks)
{
    // Without O_NONBLOCK a FIFO in the file's place would hold the open until some process
    // writes to it; the check below refuses it instead. A plain file reads as always.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(kSnapshotHeaderSize)) {
        ::close(fd);
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    // The full checks read every page at once, so they are mapped in one go rather than faulted
    // in one by one; a one-shot query faults in only the pages it reads.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (checks == Checks::offsetsOnly ? 0 : MAP_POPULATE), fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto snapshot = build(static_cast<const unsigned char*>(mapping), size, mapping, checks);
    if (!snapshot)
        ::munmap(mapping, size);
    return snapshot;
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::fromBytes(const void* data, std::size_t size, Checks checks)
{
    if (!data || size < kSnapshotHeaderSize || reinterpret_cast<std::uintptr_t>(data) % 8 != 0)
        return nullptr;
    return build(static_cast<const unsigned char*>(data), size, nullptr, checks);
}

std::shared_ptr<const FileIndexSnapshot> FileIndexSnapshot::build(const unsigned char* data, std::size_t size, void* mapping, Checks checks)
{
    const auto layout = bodyLayout(data, size);
    if (!layout)
        return nullptr;
    const std::uint64_t* counts = layout->counts;
    const std::uint64_t* offsets = layout->offsets;
    const std::size_t bodySize = static_cast<std::size_t>(layout->bodySize);
    const std::span<const std::uint64_t> table(reinterpret_cast<const std::uint64_t*>(data + bodySize), (size - bodySize) / 8);
    const std::uint64_t stored = readAt<std::uint64_t>(data, kSnapshotChecksumOffset);
    // The stored checksum vouches for the hash table, whose first hash for the header.
    if (stored != combineBlockHashes(bodySize, table))
        return nullptr;
    if (checks == Checks::offsetsOnly) {
        if (table[0] != blockHash(data, 0, std::min(kChecksumBlock, bodySize)))
            return nullptr;
    } else {
        // A file cut short, written over in part or changed on disk fails here, before any
        // field is read.
        const std::vector<std::uint64_t> hashes = snapshotBlockHashes(data, bodySize);
        if (!std::equal(hashes.begin(), hashes.end(), table.begin(), table.end()))
            return nullptr;
    }
    const std::uint64_t rootCount = readAt<std::uint32_t>(data, 12);
    const std::uint64_t entryCount = counts[0];
    const std::uint64_t nameCount = counts[10];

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
    snapshot->runMasks = u64(16);
    if (checks == Checks::everything && !snapshot->validate())
        return nullptr; // the caller unmaps
    // The checksum tells damage on disk, not a file written to pass it: any process of the user
    // can write one. A reader that leaves out the full check still checks every offset a search
    // follows before any is followed, so that such a file is refused rather than read outside
    // the mapping. Run masks that do not hold their names' bits only hide names from a search.
    if (checks != Checks::everything && !snapshot->offsetsHold())
        return nullptr;
    snapshot->m_mapping = mapping;
    snapshot->m_mappedSize = size;
    return snapshot;
}

bool FileIndexSnapshot::validate() const
{
    const std::uint64_t entries = static_cast<std::uint64_t>(entryCount);
    const std::uint64_t roots = static_cast<std::uint64_t>(rootCount);
    const std::uint64_t nameTotal = static_cast<std::uint64_t>(nameCount);
    if (nameCount == 0 || nameEnd.back() != names.size() || foldedEnd.back() != folded.size())
        return false;
    // The checks are passes over ranges of arrays far larger than the caches; each pass is cut
    // into slices that run side by side, in steps where a check needs an earlier one.
    const std::size_t slices = validationSlices(entries);
    auto slice = [&](std::uint64_t count, std::size_t i) {
        return std::pair<std::uint64_t, std::uint64_t>(count * i / slices, count * (i + 1) / slices);
    };

    // Step 1. Names: ends ascending up to exactly the name bytes, every name 1 to 65535 bytes.
    // Folded names: ends never descending, up to exactly the folded bytes. Alongside, the
    // folder bits, ranks and the depth-first layout, which read no names.
    std::vector<std::function<bool()>> step;
    for (std::size_t i = 0; i < slices; ++i) {
        step.push_back([&, i] {
            const auto [from, to] = slice(nameTotal, i);
            std::uint32_t start = from == 0 ? 0 : nameEnd[from - 1];
            std::uint32_t foldedStart = from == 0 ? 0 : foldedEnd[from - 1];
            for (std::uint64_t n = from; n < to; ++n) {
                const std::uint32_t end = nameEnd[n];
                const std::uint32_t foldedStop = foldedEnd[n];
                if (end <= start || end - start > 65535 || foldedStop < foldedStart)
                    return false;
                start = end;
                foldedStart = foldedStop;
            }
            return true;
        });
    }
    step.push_back([&] { return layoutReplays(); });
    step.push_back([&] { return runMasksHold(); });
    // Step 3 reads the names of entries in order, through their name ids.
    step.push_back([&] { return !anyAtLeast(nameID, static_cast<std::uint32_t>(nameTotal)); });
    if (!runAll(step))
        return false;

    // Step 2. A "/" or NUL inside a name is rare (only roots hold a "/"), so the bytes are
    // searched for both in one pass and only the offsets found are kept.
    const char* bytes = reinterpret_cast<const char*>(names.data());
    std::vector<std::vector<std::uint32_t>> found(slices);
    step.clear();
    for (std::size_t i = 0; i < slices; ++i) {
        step.push_back([&, i] {
            const auto [from, to] = slice(names.size(), i);
            forEachSlashOrNul(bytes + from, to - from, [&](std::size_t offset) { found[i].push_back(static_cast<std::uint32_t>(from + offset)); });
            return true;
        });
    }
    runAll(step);
    constexpr unsigned char kSlash = 1, kNul = 2;
    std::vector<unsigned char> held(static_cast<std::size_t>(nameCount), 0);
    for (const auto& offsets : found) {
        for (const std::uint32_t offset : offsets) {
            const std::size_t owner = static_cast<std::size_t>(std::upper_bound(nameEnd.begin(), nameEnd.end(), offset) - nameEnd.begin());
            held[owner] |= bytes[offset] == '/' ? kSlash : kNul;
        }
    }

    // Step 3. One flag per name: usable as a root (1), as a path component (2), or both. Byte
    // tests rather than string comparisons: this runs once per name on every open. Alongside,
    // the name order of every block's siblings.
    std::vector<unsigned char> usable(static_cast<std::size_t>(nameCount));
    step.clear();
    for (std::size_t i = 0; i < slices; ++i) {
        step.push_back([&, i] {
            const auto [from, to] = slice(nameTotal, i);
            std::uint32_t start = from == 0 ? 0 : nameEnd[from - 1];
            for (std::uint64_t n = from; n < to; ++n) {
                const std::uint32_t end = nameEnd[n];
                const char* name = bytes + start;
                const std::uint32_t length = end - start;
                start = end;
                if (held[n] & kNul)
                    continue;
                const bool root = name[0] == '/' && (length == 1 || name[length - 1] != '/');
                const bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
                const bool component = !(held[n] & kSlash) && !dots;
                usable[n] = static_cast<unsigned char>((root ? 1 : 0) | (component ? 2 : 0));
            }
            return true;
        });
        step.push_back([&, i] {
            const auto [from, to] = slice(entries - roots, i);
            return siblingsAscend(static_cast<std::uint32_t>(roots + from), static_cast<std::uint32_t>(roots + to));
        });
    }
    if (!runAll(step))
        return false;

    // Step 4. Every entry names a name usable where it stands.
    step.clear();
    for (std::size_t i = 0; i < slices; ++i) {
        step.push_back([&, i] {
            const auto [from, to] = slice(entries, i);
            for (std::uint64_t e = from; e < to; ++e) {
                const std::uint32_t id = nameID[e];
                if (id >= nameTotal || !(usable[id] & (e < roots ? 1 : 2)))
                    return false;
            }
            return true;
        });
    }
    return runAll(step);
}

bool FileIndexSnapshot::offsetsHold() const
{
    // What a search follows, not everything the full check proves (the layout is not replayed,
    // names and their order are not read): every name slice inside the name bytes, every name
    // id a name, folder ranks that count the folder bits, child ranges inside the entries, and
    // blocks in order whose owners come before them, so that every parent chain descends to a
    // root. One thread: a short-lived reader would spend more starting helpers than they save.
    const std::uint64_t entries = static_cast<std::uint64_t>(entryCount);
    const std::uint64_t roots = static_cast<std::uint64_t>(rootCount);
    if (nameCount == 0 || nameEnd.back() != names.size() || foldedEnd.back() != folded.size())
        return false;
    if (nameEnd[0] == 0 || !ascends<true>(nameEnd) || !ascends<false>(foldedEnd) || anyAtLeast(nameID, static_cast<std::uint32_t>(nameCount)))
        return false;
    std::uint64_t running = 0;
    for (std::size_t w = 0; w < directoryBits.size(); ++w) {
        if (directoryRank[w] != running)
            return false;
        running += static_cast<std::uint64_t>(std::popcount(directoryBits[w]));
    }
    if (running != childStart.size() || ((entries & 63) != 0 && (directoryBits.back() >> (entries & 63)) != 0))
        return false;
    for (std::size_t f = 0; f < childStart.size(); ++f) {
        if (childCount[f] != 0 && (childStart[f] < roots || childStart[f] > entries || childCount[f] > entries - childStart[f]))
            return false;
    }
    if (entries > roots && (blockStart.empty() || blockStart[0] != roots))
        return false;
    for (std::size_t b = 0; b < blockStart.size(); ++b) {
        if ((b > 0 && blockStart[b] <= blockStart[b - 1]) || blockStart[b] >= entries || blockOwner[b] >= blockStart[b])
            return false;
    }
    return true;
}

bool FileIndexSnapshot::layoutReplays() const
{
    const std::uint64_t entries = static_cast<std::uint64_t>(entryCount);
    const std::uint64_t roots = static_cast<std::uint64_t>(rootCount);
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
    // belong to the folder being expanded, and every folder's subtree must end where its
    // expansion ended. Together this proves the parent chain of every entry ends at a root and
    // every range lies inside the arrays; the blocks then tile the entries after the roots, in
    // order.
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

bool FileIndexSnapshot::siblingsAscend(std::uint32_t from, std::uint32_t to) const
{
    // Every block holds its names in strict name order. The entries are walked in order, but
    // their names lie anywhere in the name table, so each batch fetches its names' bytes ahead
    // of the comparisons rather than waiting on one cache miss after another.
    constexpr std::uint32_t kBatch = 64;
    std::string_view batch[kBatch];
    std::size_t nextBlock = static_cast<std::size_t>(std::lower_bound(blockStart.begin(), blockStart.end(), from) - blockStart.begin());
    for (std::uint32_t base = from; base < to; base += kBatch) {
        const std::uint32_t count = std::min(base + kBatch, to) - base;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t id = nameID[base + i];
            __builtin_prefetch(&nameEnd[id]);
            __builtin_prefetch(&nameEnd[id == 0 ? 0 : id - 1]);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            batch[i] = entryNameBytes(base + i);
            __builtin_prefetch(batch[i].data());
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t e = base + i;
            if (nextBlock < blockStart.size() && blockStart[nextBlock] == e) {
                ++nextBlock; // the first of its block: nothing before it to compare with
                continue;
            }
            const std::string_view previous = i == 0 ? entryNameBytes(e - 1) : batch[i - 1];
            if (!namesAscend(previous, batch[i]))
                return false;
        }
    }
    return true;
}

bool FileIndexSnapshot::runMasksHold() const
{
    const std::size_t count = nameMask.size();
    for (std::size_t run = 0; run * kNameRun < count; ++run) {
        std::uint64_t masks = 0, pairs = 0;
        for (std::size_t n = run * kNameRun; n < std::min<std::size_t>(count, (run + 1) * kNameRun); ++n) {
            masks |= nameMask[n];
            pairs |= namePairs[n];
        }
        if (runMasks[2 * run] != masks || runMasks[2 * run + 1] != pairs)
            return false;
    }
    return true;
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
