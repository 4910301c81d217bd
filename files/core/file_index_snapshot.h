#pragma once
// The file index at rest: "index.bin", written by Treescan and mapped read-only by the main
// program. Every array is fixed-width, little-endian and 8-byte aligned; a folder's children
// and whole subtree are ranges, a parent is found by binary search over the blocks.
//
// Any process of the user can write the file, so `open` checks the whole snapshot once (its
// checksum, then a few passes over the fields, each cut into slices checked side by side) and
// refuses it on any inconsistency: afterwards no accessor can read outside the mapping, loop,
// or produce a name holding "/", NUL, "." or "..".

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace kv::files {

inline constexpr char kSnapshotMagic[8] = {'K', 'V', 'F', 'I', 'D', 'X', '0', '1'};
inline constexpr std::uint32_t kSnapshotVersion = 5;
inline constexpr std::size_t kSnapshotHeaderSize = 96;
inline constexpr std::size_t kSnapshotChecksumOffset = 88;
inline constexpr std::size_t kSnapshotBlockSize = 65536;

// The file is the header and the arrays (the body), then one 64-bit hash per 64 KiB block of
// the body, so that a reader can check just the blocks it reads. The checksum the writer stores
// at kSnapshotChecksumOffset combines the body's block hashes in order, its own 8 bytes counted
// as zero; it thereby also vouches for the hash table. `size` is a multiple of 8.
std::vector<std::uint64_t> snapshotBlockHashes(const void* body, std::size_t size);
std::uint64_t combineBlockHashes(std::size_t size, std::span<const std::uint64_t> hashes);
std::uint64_t snapshotChecksum(const void* body, std::size_t size);
// The body's size for a file of `fileSize` bytes whose header is at `bytes`, or none when the
// header's counts do not add up to the file's size.
std::optional<std::size_t> snapshotBodySize(const void* bytes, std::size_t fileSize);
// Writes the block hashes and the checksum of a whole file in memory (tests and the fuzzer:
// bytes made up by hand); false when the header does not fit the size.
bool sealSnapshot(void* bytes, std::size_t fileSize);

class FileIndexSnapshot {
public:
    // What `open` checks besides the header, the size and the checksum, which it always checks.
    // `checksumOnly` leaves out most of the field-by-field pass: a file cut short or damaged on
    // disk is still refused, and so is one written to pass the checksum with an offset or range
    // a search follows out of place, but not one with, say, siblings out of order or a "/" in a
    // name. Only a short-lived reader that trusts its own index (the cold query command) asks
    // for it; the program checks everything.
    // `onRead` checks the header, the hash table and those offsets and ranges at open, the block
    // hashes of the arrays a search walks through before returning, and those of the names it
    // reads only when `readsVerified` is asked, so that a short-lived reader hashes only what it
    // reads.
    enum class Checks { everything, checksumOnly, onRead };

    // None when there is no usable snapshot at `path`; the caller does not learn why.
    static std::shared_ptr<const FileIndexSnapshot> open(const std::string& path, Checks checks = Checks::everything);
    // The same checks over bytes already in memory (the bytes must outlive the snapshot);
    // used by the fuzzer.
    static std::shared_ptr<const FileIndexSnapshot> fromBytes(const void* data, std::size_t size);

    ~FileIndexSnapshot();
    FileIndexSnapshot(const FileIndexSnapshot&) = delete;
    FileIndexSnapshot& operator=(const FileIndexSnapshot&) = delete;

    std::int64_t rootCount = 0;
    std::int64_t entryCount = 0;
    std::int64_t nameCount = 0;
    std::uint64_t eventID = 0;
    std::uint64_t fingerprint = 0;
    double builtAt = 0; // seconds since 1970

    std::span<const std::uint32_t> nameID;
    std::span<const std::uint32_t> mtime;
    std::span<const std::int8_t> prior;
    std::span<const std::uint64_t> nameMask;
    std::span<const std::uint64_t> directoryBits;
    std::span<const std::uint32_t> directoryRank;
    std::span<const std::uint32_t> childStart;
    std::span<const std::uint32_t> childCount;
    std::span<const std::uint32_t> subtreeEnd;
    std::span<const std::uint32_t> blockStart;
    std::span<const std::uint32_t> blockOwner;
    std::span<const std::uint32_t> nameEnd;
    std::span<const unsigned char> names;
    std::span<const std::uint32_t> foldedEnd;
    std::span<const unsigned char> folded;
    std::span<const std::uint64_t> namePairs; // see pairMask
    // Per run of kNameRun names (the last one may be shorter), two words: the OR of the runs'
    // name masks and the OR of their pair masks. A search skips a run that lacks a bit it needs
    // without reading the run's masks; Treescan numbers names by their first bytes, so that
    // most runs lack something. Made at open, in memory (a quarter of a byte per name), except
    // for Checks::onRead, whose one search reads every mask anyway to check its hashes: empty
    // then, and every run is read.
    static constexpr std::uint32_t kNameRun = 64;
    std::span<const std::uint64_t> runMasks;

    std::int64_t folderCount() const { return static_cast<std::int64_t>(childStart.size()); }
    std::int64_t blockCount() const { return static_cast<std::int64_t>(blockStart.size()); }

    bool isDirectory(std::uint32_t entry) const { return (directoryBits[entry >> 6] >> (entry & 63)) & 1; }
    std::uint32_t folderIndex(std::uint32_t entry) const;
    // [first, last) of a folder's children; empty for a file or a folder that was not crawled.
    std::pair<std::uint32_t, std::uint32_t> children(std::uint32_t entry) const;
    // Inline: the searches call it once per candidate name.
    std::string_view nameBytes(std::uint32_t nameId) const
    {
        const std::uint32_t start = nameId == 0 ? 0 : nameEnd[nameId - 1];
        const std::string_view bytes {reinterpret_cast<const char*>(names.data()) + start, nameEnd[nameId] - start};
        if (m_blockState) [[unlikely]]
            noteRead(bytes);
        return bytes;
    }
    std::string_view entryNameBytes(std::uint32_t entry) const { return nameBytes(nameID[entry]); }
    // What the search compares for a name holding a byte of 0x80 or more (see foldBytes), made
    // by Treescan; empty for ASCII-only names.
    std::string_view foldedBytes(std::uint32_t nameId) const
    {
        const std::uint32_t start = nameId == 0 ? 0 : foldedEnd[nameId - 1];
        const std::string_view bytes {reinterpret_cast<const char*>(folded.data()) + start, foldedEnd[nameId] - start};
        if (m_blockState) [[unlikely]]
            noteRead(bytes);
        return bytes;
    }
    QString name(std::uint32_t entry) const; // file_index_snapshot_text.cpp, on the Qt side
    std::uint32_t parent(std::uint32_t entry) const; // only for entry >= rootCount
    std::string pathBytes(std::uint32_t entry) const;
    QString path(std::uint32_t entry) const;
    std::optional<std::uint32_t> entry(std::string_view absolutePath) const;

    // Opened with Checks::onRead: whether every block of names read so far matches its hash.
    // Call it before trusting what was read (always true for the other checks).
    bool readsVerified() const;

private:
    FileIndexSnapshot() = default;
    static std::shared_ptr<const FileIndexSnapshot> build(const unsigned char* data, std::size_t size, void* mapping, Checks checks);
    bool validate() const;
    bool offsetsHold() const;
    bool layoutReplays() const;
    bool siblingsAscend(std::uint32_t from, std::uint32_t to) const;
    void noteRead(std::string_view bytes) const;
    bool verifyBlocks(const std::vector<std::size_t>& blocks) const;

    // Checks::onRead only: the body, its block hashes and per block 0 (unread), 1 (read, not
    // yet checked) or 2 (checked).
    const unsigned char* m_body = nullptr;
    std::size_t m_bodySize = 0;
    std::span<const std::uint64_t> m_blockHashes;
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_blockState;
    mutable std::atomic<bool> m_readOutside {false};

    std::vector<std::uint64_t> m_runMasks;

    void* m_mapping = nullptr;
    std::size_t m_mappedSize = 0;
};

} // namespace kv::files
