#pragma once
// Lists one folder in bulk (getdents64 for the names, statx for type, time and mount state),
// dropping what the index never holds: mount roots, hidden names unless wanted, ignored names.
// Names stay raw bytes, so a name that is not valid UTF-8 is kept exactly as the disk has it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace kv::files {

class FileSearchPolicy;

namespace FileIndexCrawler {

inline constexpr std::uint32_t kNotListed = 0xFFFFFFFFu;

struct Entry {
    std::uint32_t nameStart = 0;
    std::uint16_t nameLength = 0;
    bool isDirectory = false;
    std::int8_t prior = 0;
    std::uint32_t mtime = 0;
    std::uint32_t child = kNotListed;
};

struct Listing {
    std::string names;
    std::vector<Entry> entries;
    // The entries' positions in name order, when the crawl worker already sorted them (so the
    // sorting happens on all crawl threads instead of in the single-threaded layout).
    std::vector<std::uint32_t> order;
    // Each entry's name mask, when the crawl worker computed it (folding non-ASCII names is the
    // costly part, so it runs on all crawl threads).
    std::vector<std::uint64_t> masks;
    // With the masks: the folded bytes of the entries' names (see nameMask), entry i's ending at
    // foldedEnd[i] in `folded`.
    std::string folded;
    std::vector<std::uint32_t> foldedEnd;
    std::vector<std::uint64_t> pairs; // each entry's pairMask
    std::vector<std::uint64_t> hashes; // each entry's nameHash, with the masks

    std::string_view name(const Entry& entry) const { return std::string_view(names).substr(entry.nameStart, entry.nameLength); }
    void clear()
    {
        names.clear();
        entries.clear();
        order.clear();
        masks.clear();
        folded.clear();
        foldedEnd.clear();
        pairs.clear();
        hashes.clear();
    }
    std::string_view foldedName(std::size_t index) const
    {
        const std::uint32_t start = index == 0 ? 0 : foldedEnd[index - 1];
        return std::string_view(folded).substr(start, foldedEnd[index] - start);
    }
};

struct Child {
    QString name;
    bool isDirectory = false;
    std::uint32_t mtime = 0;
    std::int8_t prior = 0;
    bool operator==(const Child&) const = default;
};

// Seconds since 1970 clamped into 0…4294967295.
std::uint32_t clampSeconds(std::int64_t seconds);

// Opens a folder for listing without following a final symbolic link; paths longer than
// PATH_MAX are opened piece by piece. -1 on failure.
int openFolder(const std::string& folder);

// Lists `folder` into `listing` (emptied first) with the worker's `buffer`. False when the
// folder cannot be opened (missing, not a folder, a symbolic link, no permission). A read error
// part-way keeps what was read.
bool listFolder(const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, std::vector<char>& buffer,
                Listing& listing);

// The same for a folder already open as `fd` (left open), whose path is `folder`.
void listOpenFolder(int fd, const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, std::vector<char>& buffer,
                    Listing& listing);

// Positions of the listing's entries in name order.
void sortOrder(const Listing& listing, std::vector<std::uint32_t>& order);

// The main program's lister: one 64 KiB buffer, made at the first listing, and reused arrays.
// Not thread-safe; the index keeps it under a lock of its own.
class Lister {
public:
    using Callback = std::function<void(const Listing& listing, const std::vector<std::uint32_t>& order)>;

    Lister();
    // True when the folder could not be listed; the callback is then not called.
    bool list(const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, const Callback& callback);

    std::size_t retainedCapacity() const { return m_listing.entries.capacity(); }

private:
    std::vector<char> m_buffer;
    Listing m_listing;
    std::vector<std::uint32_t> m_order;
};

} // namespace FileIndexCrawler
} // namespace kv::files
