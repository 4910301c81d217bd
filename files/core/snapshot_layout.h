#pragma once
// Turns the crawl's per-folder listings into the snapshot's flat arrays (children of a folder
// side by side in name order, folders depth first so a subtree is one range, names stored
// once) and writes them as one file.

#include "files/core/crawl.h"
#include "files/core/folder_lister.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

enum class SnapshotWriteError {
    TooLarge,     // a count or offset would not fit in 32 bits
    CreateFailed, // the temporary file could not be created
    WriteFailed,  // a write, the flush or the close failed
    RenameFailed, // the finished file could not be moved into place
};

class SnapshotLayout {
public:
    struct Frame {
        std::uint32_t folder = 0;
        std::uint32_t start = 0;
        std::uint32_t listing = 0;
        std::vector<std::uint32_t> order;
        std::size_t cursor = 0;
        std::uint32_t nextFolder = 0;
    };

    explicit SnapshotLayout(std::uint64_t capacity);

    // Fills the layout from the listings (indexed by listing id; the roots' listings are ids 0
    // to R-1), emptying each listing once its folder is done. False when a count would not fit
    // in 32 bits.
    bool build(std::vector<FileIndexCrawler::Listing>& listings, const std::vector<FileIndexCrawler::ResolvedRoot>& roots);

    std::uint64_t entryCount() const { return nameID.size(); }

    std::uint32_t rootCount = 0;
    std::vector<std::uint32_t> nameID;
    std::vector<std::uint32_t> mtime;
    std::vector<std::int8_t> prior;
    std::vector<std::uint64_t> directoryBits;
    std::vector<std::uint32_t> childStart, childCount, subtreeEnd;
    std::vector<std::uint32_t> blockStart, blockOwner;
    std::vector<std::uint32_t> nameEnd;
    std::vector<std::uint64_t> nameMask;
    std::string names;
    // Each name's folded bytes (empty for ASCII-only names), stored so that no reader folds.
    std::vector<std::uint32_t> foldedEnd;
    std::string folded;
    std::vector<std::uint64_t> namePairs;

    // `mask`, `foldedBytes` and `pairs`: the name's mask, folded bytes and pair mask when already known.
    std::uint32_t intern(std::string_view bytes, std::optional<std::uint64_t> mask = std::nullopt, std::string_view foldedBytes = {},
                         std::uint64_t pairs = 0);
    // The same with the name's nameHash already known.
    std::uint32_t intern(std::string_view bytes, std::uint64_t hash, std::optional<std::uint64_t> mask, std::string_view foldedBytes,
                         std::uint64_t pairs);

private:
    void appendBlock(FileIndexCrawler::Listing& listing, std::uint32_t listingID, std::uint32_t folder, std::uint32_t owner);

    // Makes the name table room for at least `names` names at most half full.
    void reserveNames(std::size_t names);
    // Numbers the names in the order of their first compared bytes, so that names sharing a
    // start lie side by side: a search then skips whole runs of names by their summary masks
    // and reads the bytes of its candidates from a few places.
    void orderNames();

    // Open addressing over the names met so far: each slot is 0 (empty) or the high half of the
    // name's hash above its id + 1, so most probes that miss never read a name's bytes.
    std::vector<std::uint64_t> m_slots;
    std::uint64_t m_slotMask = 0;
    std::vector<Frame> m_stack;
    bool m_tooLarge = false;
};

// Writes the snapshot beside `outputPath` under a name unique to this run, readable only by
// the user, syncs it to disk, then renames it onto `outputPath` and syncs the folder. On
// failure the old snapshot stays untouched and the temporary file is removed.
std::expected<void, SnapshotWriteError> writeSnapshot(std::uint64_t eventID, std::uint64_t fingerprint, double builtAt,
                                                      const std::string& outputPath, const SnapshotLayout& layout);

// Removes the temporary files that writers of `outputPath` killed mid-write left beside it:
// only names of the writer's own making, only plain files, and only when their writer is gone.
void removeStalePartialSnapshots(const std::string& outputPath);

} // namespace kv::files
