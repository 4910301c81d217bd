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

class QString;

namespace kv::files {

inline constexpr char kSnapshotMagic[8] = {'K', 'V', 'F', 'I', 'D', 'X', '0', '1'};
inline constexpr std::uint32_t kSnapshotVersion = 4;
inline constexpr std::size_t kSnapshotHeaderSize = 96;
inline constexpr std::size_t kSnapshotChecksumOffset = 88;

// The checksum the writer stores at kSnapshotChecksumOffset: a 64-bit hash of the whole file,
// its own 8 bytes counted as zero. `size` is a multiple of 8.
std::uint64_t snapshotChecksum(const void* bytes, std::size_t size);

class FileIndexSnapshot {
public:
    // What `open` checks besides the header, the size and the checksum, which it always checks.
    // `checksumOnly` leaves out the field-by-field pass: a file cut short or damaged on disk is
    // still refused, but one written to pass the checksum with inconsistent fields is not. Only
    // a short-lived reader that trusts its own index (the cold query command) asks for it; the
    // program checks everything.
    enum class Checks { everything, checksumOnly };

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
    bool layoutReplays() const;
    bool siblingsAscend(std::uint32_t from, std::uint32_t to) const;

    void* m_mapping = nullptr;
    std::size_t m_mappedSize = 0;
};

} // namespace kv::files
