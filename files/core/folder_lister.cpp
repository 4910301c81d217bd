/*
 * Reads one folder's entries straight from the kernel into flat arrays, filters them, and hands
 * them on in name order. `Lister::list` drives the path: `listFolder` opens the folder and closes
 * it again, `listOpenFolder` fills the listing in between, and `sortOrder` then builds a separate
 * array of positions. The buffer and arrays belong to the caller and are reused from folder to
 * folder, so a listing holds only until the next one is made with it.
 */
#include "files/core/folder_lister.h"

#include "files/core/name_bytes.h"
#include "files/core/search_policy.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::files::FileIndexCrawler {

namespace {

// The head of one record as getdents64 writes it. The name runs on past `d_name[1]`, up to
// `d_reclen`, so sizes are taken with offsetof (19), not sizeof (24 with padding).
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

} // namespace

std::uint32_t clampSeconds(std::int64_t seconds)
{
    // A bare cast would wrap: -1, a second before 1970, would become 4294967295, the latest time
    // there is.
    if (seconds < 0)
        return 0;
    if (seconds > 0xFFFFFFFFll)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

int openFolder(const std::string& folder)
{
    // O_NOFOLLOW guards only the last name of the path given to each open; links earlier in it are
    // still followed.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    // PATH_MAX counts the closing NUL, so with 4096 a path of up to 4094 bytes goes through in one
    // call.
    if (folder.size() < PATH_MAX - 1)
        return ::open(folder.c_str(), flags);
    // Deeper than the kernel takes in one path: walk down in pieces, each opened relative to
    // the folder before it, so that depth has no limit.
    if (folder.empty() || folder.front() != '/')
        return -1;
    int fd = ::open("/", flags);
    std::size_t start = 1;
    while (fd >= 0 && start < folder.size()) {
        std::size_t end = folder.size();
        if (end - start >= PATH_MAX - 1) {
            // Cuts at the last slash that keeps the piece within PATH_MAX - 2 bytes: from start 1
            // the slash is sought at 4095 or before, giving at most 4094 bytes.
            end = folder.rfind('/', start + PATH_MAX - 2);
            if (end == std::string::npos || end <= start) {
                ::close(fd);
                return -1; // one name longer than any path
            }
        }
        const std::string piece = folder.substr(start, end - start);
        const int next = ::openat(fd, piece.c_str(), flags);
        ::close(fd);
        // The parent is closed whether or not the open worked, so one descriptor at most is left;
        // a failed open puts -1 here, which ends the loop and is returned.
        fd = next;
        start = end + 1;
    }
    return fd;
}

bool listFolder(const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, std::vector<char>& buffer,
                Listing& listing)
{
    listing.clear();
    const int fd = openFolder(folder);
    if (fd < 0)
        return false;
    listOpenFolder(fd, folder, prior, policy, buffer, listing);
    ::close(fd);
    return true;
}

// Reads from the descriptor's current position and leaves it at the end, so a second call on the
// same `fd` finds nothing unless it is rewound.
void listOpenFolder(int fd, const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, std::vector<char>& buffer,
                    Listing& listing)
{
    listing.clear();
    const bool hidden = policy.includesHiddenFiles();
    const FileSearchIgnoreList& ignore = policy.ignore();
    // Caps a positive prior at 1 for dot names: 5 becomes 1, while 0 and -3 stay as they are.
    const std::int8_t dotPrior = prior > 0 ? std::min<std::int8_t>(prior, 1) : prior;
    for (;;) {
        const long read = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (read <= 0)
            break;
        // Room for every record read, made once: grown entry by entry, a folder's arrays were
        // allocated and copied again and again, on every crawl thread.
        std::size_t records = 0;
        for (long offset = 0; offset < read; offset += reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset)->d_reclen)
            ++records;
        // (Past the first read of a large folder, at least doubled, so that its copies stay few.)
        const std::size_t nameBytes = static_cast<std::size_t>(read) - records * offsetof(LinuxDirent64, d_name);
        if (listing.entries.capacity() < listing.entries.size() + records)
            listing.entries.reserve(std::max(listing.entries.size() + records, listing.entries.capacity() * 2));
        if (listing.names.capacity() < listing.names.size() + nameBytes)
            listing.names.reserve(std::max(listing.names.size() + nameBytes, listing.names.capacity() * 2));
        for (long offset = 0; offset < read;) {
            const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
            // Moved on before any `continue` below, so a skipped record cannot be read again; the
            // name's address therefore subtracts the length again.
            offset += record->d_reclen;
            const char* rawName = buffer.data() + (offset - record->d_reclen) + offsetof(LinuxDirent64, d_name);
            const std::string_view name(rawName, ::strnlen(rawName, record->d_reclen - offsetof(LinuxDirent64, d_name)));
            // `nameLength` has 16 bits, hence the limit of 65535.
            if (name.empty() || name.size() > 65535 || name == "." || name == "..")
                continue;
            if (name.front() == '.' && !hidden)
                continue;
            if (ignore.isIgnored(name, folder))
                continue;
            struct statx info {};
            // Only a first answer, since some file systems report no type here; statx overrides it
            // below. When statx fails the entry is still kept, with this type and time 0.
            bool isDirectory = record->d_type == DT_DIR;
            std::uint32_t mtime = 0;
            if (::statx(fd, rawName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MTIME, &info) == 0) {
                // The index never crosses into another file system, nor opens an automount
                // point, which would mount it.
                if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
                    continue;
                if ((info.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (info.stx_attributes & STATX_ATTR_AUTOMOUNT))
                    continue;
                if (info.stx_mask & STATX_TYPE)
                    isDirectory = S_ISDIR(info.stx_mode);
                if (info.stx_mask & STATX_MTIME)
                    mtime = clampSeconds(info.stx_mtime.tv_sec);
            }
            if (listing.names.size() + name.size() > 0xFFFFFFFFull)
                break; // offsets are 32 bits; stop this folder rather than wrap
            Entry entry;
            // An offset, not a pointer, because `names` may move as it grows; it must be taken
            // before the append.
            entry.nameStart = static_cast<std::uint32_t>(listing.names.size());
            entry.nameLength = static_cast<std::uint16_t>(name.size());
            entry.isDirectory = isDirectory;
            entry.prior = name.front() == '.' ? dotPrior : prior;
            entry.mtime = mtime;
            listing.entries.push_back(entry);
            listing.names.append(name);
        }
    }
}

void sortOrder(const Listing& listing, std::vector<std::uint32_t>& order)
{
    order.resize(listing.entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Only positions move; the entries stay in the order they were read.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compareNameBytes(listing.name(listing.entries[a]), listing.name(listing.entries[b])) < 0;
    });
}

Lister::Lister() = default;

// The result is the reverse of `listFolder`'s: true means failure. An empty folder is no failure,
// and the callback gets an empty listing.
bool Lister::list(const std::string& folder, std::int8_t prior, const FileSearchPolicy& policy, const Callback& callback)
{
    // Made at the first listing: a program whose index never crawls keeps no buffer resident.
    if (m_buffer.empty())
        m_buffer.resize(65536);
    if (!listFolder(folder, prior, policy, m_buffer, m_listing))
        return true;
    sortOrder(m_listing, m_order);
    // Both arguments are this object's own arrays, so the callback must copy what it wants to keep
    // and must not call `list` on the same object.
    callback(m_listing, m_order);
    // clear() would keep the capacity, so fresh objects are assigned to give the memory of a huge
    // folder back; smaller arrays stay for the next call.
    if (m_listing.entries.capacity() > 4096) {
        m_listing = Listing();
        m_order = std::vector<std::uint32_t>();
    }
    return false;
}

} // namespace kv::files::FileIndexCrawler
