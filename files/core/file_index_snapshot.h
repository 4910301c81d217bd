#pragma once
// The file index at rest: "index.bin", written by Treescan and mapped read-only by the main
// program. Every array is fixed-width, little-endian and 8-byte aligned; a folder's children
// and whole subtree are ranges, a parent is found by binary search over the blocks.
//
// Any process of the user can write the file, so `open` checks the whole snapshot once (its
// checksum, then a few passes over the fields, each cut into slices checked side by side) and
// refuses it on any inconsistency: afterwards no accessor can read outside the mapping, loop,
// or produce a name holding "/", NUL, "." or "..".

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
inline constexpr std::uint32_t kSnapshotVersion = 6;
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
    // What `open` checks besides the header, the size and the checksum over the hash table,
    // which it always checks.
    // `checksumOnly` adds every block hash but leaves out most of the field-by-field pass: a
    // file cut short or damaged on disk is still refused, and so is one written to pass the
    // checksum with an offset or range a search follows out of place, but not one with, say,
    // siblings out of order or a "/" in a name.
    // `offsetsOnly` hashes no block but the header's: it checks only the offsets and ranges a
    // search follows, so that no file, damaged or made up, leads a search outside the mapping
    // or into a parent chain without end; what it reads may still be wrong. Only the one-shot
    // query command asks for it, as plocate trusts its database: the checksums are checked
    // when Treescan writes the file and whenever the program loads it, so a query touches only
    // the pages it reads. The program checks everything.
    enum class Checks { everything, checksumOnly, offsetsOnly };

    // None when there is no usable snapshot at `path`; the caller does not learn why.
    static std::shared_ptr<const FileIndexSnapshot> open(const std::string& path, Checks checks = Checks::everything);
    // The same checks over bytes already in memory (the bytes must outlive the snapshot);
    // used by the fuzzer.
    static std::shared_ptr<const FileIndexSnapshot> fromBytes(const void* data, std::size_t size, Checks checks = Checks::everything);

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
    // most runs lack something. Stored by Treescan (a quarter of a byte per name), so that a
    // one-shot query reads a thirty-second of the masks to find the runs worth reading.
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
        return {reinterpret_cast<const char*>(names.data()) + start, nameEnd[nameId] - start};
    }
    std::string_view entryNameBytes(std::uint32_t entry) const { return nameBytes(nameID[entry]); }
    // What the search compares for a name holding a byte of 0x80 or more (see foldBytes), made
    // by Treescan; empty for ASCII-only names.
    std::string_view foldedBytes(std::uint32_t nameId) const
    {
        const std::uint32_t start = nameId == 0 ? 0 : foldedEnd[nameId - 1];
        return {reinterpret_cast<const char*>(folded.data()) + start, foldedEnd[nameId] - start};
    }
    QString name(std::uint32_t entry) const; // file_index_snapshot_text.cpp, on the Qt side
    std::uint32_t parent(std::uint32_t entry) const; // only for entry >= rootCount
    std::string pathBytes(std::uint32_t entry) const;
    QString path(std::uint32_t entry) const;
    std::optional<std::uint32_t> entry(std::string_view absolutePath) const;

private:
    FileIndexSnapshot() = default;
    static std::shared_ptr<const FileIndexSnapshot> build(const unsigned char* data, std::size_t size, void* mapping, Checks checks);
    bool validate() const;
    bool offsetsHold() const;
    bool layoutReplays() const;
    bool siblingsAscend(std::uint32_t from, std::uint32_t to) const;
    bool runMasksHold() const;


    void* m_mapping = nullptr;
    std::size_t m_mappedSize = 0;
};

} // namespace kv::files
