/*
 * Packs a folder into a single archive file, unpacks such a file again, and manages the private
 * staging folders used around that work. pack walks the folder in sorted order and sends entry
 * headers and file bytes through a block writer into a hidden temporary file, which is renamed
 * over the target once complete. unpack runs the same walk twice over one descriptor, first only
 * checking, then rewinding and extracting relative to an open destination folder. Low-level calls
 * leave their reason in errno, so it has to be copied into the error before another call runs. The
 * removal code at the end empties trees of great depth without following links, and the staging
 * sweeps rely on it.
 */
#include "backup/archive/backup_archive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// The case picks the wording, and for write failures the errno value refines it. A systemError of
// 0 means that no call gave a reason, so a stopped pack ends up with the general write message.
QString BackupArchiveError::message() const
{
    switch (kind) {
    case Case::cannotWrite:
        switch (systemError) {
        case ENOSPC:
        case EDQUOT:
            return QCoreApplication::translate("Backup", "Couldn't write the backup file: the disk is full. Free some space, or choose another disk.");
        case EFBIG:
            return QCoreApplication::translate("Backup", "Couldn't write the backup file: it's larger than this disk takes in one file. Choose another disk.");
        case EACCES:
        case EPERM:
        case EROFS:
            return QCoreApplication::translate("Backup", "Couldn't write the backup file: this folder can't be written to. Choose another folder.");
        default:
            return QCoreApplication::translate("Backup", "Couldn't write the backup file.");
        }
    case Case::cannotMakeFolder:
        return QCoreApplication::translate("Backup", "Couldn't create the folder “%1”.").arg(folder);
    case Case::cannotReadStaged:
        // Zero here means that no call failed: writeArchive found the file shorter than it had
        // measured, or no longer a regular file once opened. There is no errno text to show, so
        // the wording says that the item changed.
        if (systemError == 0)
            return QCoreApplication::translate("Backup", "Couldn't read “%1” from the copy gathered for the backup: it changed while it was "
                                                         "read. The backup file wasn't written; export again.")
                .arg(item);
        return QCoreApplication::translate("Backup", "Couldn't read “%1” from the copy gathered for the backup (%2). The backup file wasn't "
                                                     "written; export again.")
            .arg(item, QString::fromLocal8Bit(std::strerror(systemError)));
    // Leaves the switch for the message at the end, which names no cause.
    case Case::cannotRead:
        break;
    case Case::tooManyEntries:
        return QCoreApplication::translate("Backup", "This file holds more than %1 files, more than any Kestrova backup, so it wasn't opened.")
            .arg(QLocale().toString(static_cast<qulonglong>(limit)));
    case Case::tooLarge:
        // formattedDataSize takes a signed number, so the limit is capped first. Without the cap,
        // a limit of UINT64_MAX would be cast to -1.
        return QCoreApplication::translate("Backup", "This file would unpack to more than %1, more than there is room for, so it wasn't opened.")
            .arg(QLocale().formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(limit, std::uint64_t(INT64_MAX)))));
    }
    return QCoreApplication::translate("Backup", "This file isn't a Kestrova backup, or it's damaged.");
}

namespace {

constexpr char kStreamMagic[4] = {'p', 'b', 'z', 'e'};
constexpr char kEntryMagic[4] = {'A', 'A', '0', '1'};
// 64 << 20 is 67,108,864 bytes. The reader refuses a stream that declares larger blocks, which
// bounds the memory one block can claim, because both sizes of a block are checked against the
// declared one.
constexpr std::uint64_t kMaxBlockSize = std::uint64_t(64) << 20;

// A descriptor closed when it goes.
class ArchiveFd {
public:
    explicit ArchiveFd(int fd = -1) : m_fd(fd) {}
    ~ArchiveFd() { reset(); }
    // The source is set to -1 so that its destructor doesn't close the descriptor that now belongs
    // here.
    ArchiveFd(ArchiveFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    ArchiveFd& operator=(ArchiveFd&& other) noexcept
    {
        // Without this test a self-move would close the descriptor and then keep nothing.
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands ownership to the caller, who must close the descriptor; the destructor then has
    // nothing left to do.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// A single write may take only part of the data, so this loops until everything is out. On false,
// errno holds the reason and must be read before the next call; a size of 0 succeeds without
// writing.
bool archiveWriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = 0; // nothing written and no reason told
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to `size` bytes; fewer only at the end of the file. -1 on an error.
ssize_t archiveReadFull(int fd, char* data, std::size_t size)
{
    // A single read may return less than asked before the end of the file, so the count is built
    // up here. Callers can therefore take a short result as the end of the file, and 0 as nothing
    // left at all.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Most significant byte first, as the block framing uses: 1048576 becomes 00 00 00 00 00 10 00 00.
// Entry headers use the opposite order, so the two helpers can't be swapped.
void putBigEndian64(std::string& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint64_t readBigEndian64(const unsigned char* p)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

template <typename T>
void putLittle(std::string& out, T value, int bytes)
{
    // A negative time wraps to its two's complement form here, so -1 written with 8 bytes gives
    // eight ff bytes. Higher bytes that don't fit in the given width are dropped, so the caller
    // has to choose a wide enough field.
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Goes from the last byte to the first, so 30 01 gives 0x0130, which is 304. The count may be at
// most 8, the width of the result.
std::uint64_t readLittle(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The compressed stream, written one 1 MiB block at a time; each block is an LZFSE stream of
// one uncompressed block and the end mark.
class BlockWriter {
public:
    // Writes the stream header at once. A failure can't be returned from here, so it is kept in
    // m_ok and m_error, and the next write or finish reports it.
    explicit BlockWriter(int fd) : m_fd(fd)
    {
        std::string header(kStreamMagic, 4);
        putBigEndian64(header, BackupArchive::kBlockSize);
        m_ok = archiveWriteAll(m_fd, header.data(), header.size());
        if (!m_ok)
            m_error = errno;
        m_buffer.reserve(BackupArchive::kBlockSize);
    }
    bool write(const char* data, std::size_t size)
    {
        // Fills the buffer up to exactly one block and flushes it, so the buffer never exceeds
        // kBlockSize. With 1,048,000 bytes held, a write of 1,000 adds 576, flushes the full 1
        // MiB, and leaves 424 for the next block.
        while (m_ok && size > 0) {
            const std::size_t room = BackupArchive::kBlockSize - m_buffer.size();
            const std::size_t take = std::min(room, size);
            m_buffer.append(data, take);
            data += take;
            size -= take;
            if (m_buffer.size() == BackupArchive::kBlockSize)
                flush();
        }
        return m_ok;
    }
    // Must be called after the last write, since the destructor doesn't write the tail. An empty
    // buffer is not flushed, because the reader rejects a block whose unpacked size is 0.
    bool finish()
    {
        if (!m_buffer.empty())
            flush();
        return m_ok;
    }

private:
    void flush()
    {
        std::string block;
        putBigEndian64(block, m_buffer.size());
        // The stored size counts 12 bytes beyond the data: the 4-byte block mark, the 4-byte
        // length and the 4-byte end mark. A block of 100 data bytes is stored as 112, and takes
        // 128 in the file with its two 8-byte sizes.
        putBigEndian64(block, m_buffer.size() + 12);
        block.append("bvx-", 4);
        putLittle(block, m_buffer.size(), 4);
        // The && chain stops at the first write that fails, so errno still belongs to that write
        // when it is saved below.
        const bool wrote = m_ok && archiveWriteAll(m_fd, block.data(), block.size())
            && archiveWriteAll(m_fd, m_buffer.data(), m_buffer.size()) && archiveWriteAll(m_fd, "bvx$", 4);
        if (m_ok && !wrote)
            m_error = errno;
        // Once false this stays false, because wrote includes the old m_ok. Later writes then do
        // nothing, and m_error keeps the first reason.
        m_ok = wrote;
        m_buffer.clear();
    }
    int m_fd;
    bool m_ok = true;
    int m_error = 0;

public:
    // Why the first write that failed did (an errno value, 0 when none was told).
    int error() const { return m_error; }
    std::string m_buffer;
};

// Each field is a three-letter key, a letter or digit that fixes the width of the value, and the
// value itself. An 'F' entry with the path "a" and a size below 4 GiB has 5 + 7 + 8 + 6 + 16 = 42
// bytes of fields, so its header length is 48.
std::string entryHeader(char type, const QByteArray& path, std::optional<std::uint64_t> dataSize, std::uint16_t mode,
                        std::int64_t mtimeSeconds, std::uint32_t mtimeNanos)
{
    std::string fields;
    fields.append("TYP1", 4);
    fields.push_back(type);
    fields.append("PATP", 4);
    putLittle(fields, path.size(), 2);
    fields.append(path.constData(), static_cast<std::size_t>(path.size()));
    // Folders pass no size and get no data field. An empty file does pass one, 0, and so still
    // gets a field with no bytes after the header.
    if (dataSize) {
        // A size of 4,294,967,295 still fits the 4-byte form; one byte more needs the 8-byte form.
        if (*dataSize <= 0xffffffffu) {
            fields.append("DATB", 4);
            putLittle(fields, *dataSize, 4);
        } else {
            fields.append("DATC", 4);
            putLittle(fields, *dataSize, 8);
        }
    }
    fields.append("MOD2", 4);
    putLittle(fields, mode, 2);
    fields.append("MTMT", 4);
    putLittle(fields, mtimeSeconds, 8);
    putLittle(fields, mtimeNanos, 4);
    std::string header(kEntryMagic, 4);
    // The length covers the whole header, including the 4-byte mark and these 2 length bytes,
    // hence the 6. walkArchive subtracts the same 6.
    putLittle(header, fields.size() + 6, 2);
    return header + fields;
}

// ---- Reading ----

// The decompressed bytes of the stream, pulled one block at a time.
class BlockReader {
public:
    // open must succeed before anything is read: until then m_blockSize is 0, and every block
    // would be refused as too large.
    explicit BlockReader(int fd) : m_fd(fd) {}
    bool open()
    {
        unsigned char header[12];
        if (archiveReadFull(m_fd, reinterpret_cast<char*>(header), 12) != 12 || std::memcmp(header, kStreamMagic, 4) != 0)
            return false;
        m_blockSize = readBigEndian64(header + 4);
        return m_blockSize > 0 && m_blockSize <= kMaxBlockSize;
    }
    // Exactly `size` bytes into `out` (when given); false on a damaged stream or a short one.
    bool read(char* out, std::uint64_t size)
    {
        while (size > 0) {
            // Also true before the first block, when position and size are both 0, so the first
            // read loads it. A request may span several blocks, and the loop goes on until all of
            // it is served.
            if (m_position == m_block.size()) {
                if (!nextBlock())
                    return false;
                continue;
            }
            const std::uint64_t take = std::min<std::uint64_t>(size, m_block.size() - m_position);
            // With no output the bytes are stepped over, but their blocks are still loaded and
            // checked, so damage in skipped data is found too.
            if (out) {
                std::memcpy(out, m_block.data() + m_position, take);
                out += take;
            }
            m_position += take;
            size -= take;
        }
        return true;
    }
    // True at a clean end of the stream (between blocks, nothing more in the file).
    bool atEnd()
    {
        if (m_position < m_block.size())
            return false;
        if (m_ended)
            return true;
        // Looking for the end may load the next block, which stays buffered for the following
        // read. When that block is damaged the result is false, not true, so the caller has to
        // check damaged() right after; a second call would return true because m_ended is set.
        if (!nextBlock())
            return m_ended && !m_damaged;
        return false;
    }
    bool damaged() const { return m_damaged; }

private:
    bool nextBlock()
    {
        unsigned char sizes[16];
        const ssize_t got = archiveReadFull(m_fd, reinterpret_cast<char*>(sizes), 16);
        // No bytes at all between blocks is the regular end of the stream. Between 1 and 15 bytes,
        // or a read error, counts as damage below.
        if (got == 0) {
            m_ended = true;
            return false;
        }
        if (got != 16)
            return fail();
        const std::uint64_t raw = readBigEndian64(sizes);
        const std::uint64_t stored = readBigEndian64(sizes + 8);
        // Checked before memory is taken for the stored bytes. raw is at most the block size from
        // the header, and stored at most 4096 bytes more, so an invented size can't cause a huge
        // allocation.
        if (raw == 0 || raw > m_blockSize || stored > raw + 4096)
            return fail();
        std::string data(stored, '\0');
        if (archiveReadFull(m_fd, data.data(), stored) != static_cast<ssize_t>(stored))
            return fail();
        m_block.clear();
        m_position = 0;
        // Equal sizes mark a block kept as it is, with no inner stream to take apart.
        if (stored == raw) {
            m_block = std::move(data);
            return true;
        }
        // An LZFSE stream: only uncompressed blocks and the end mark are read here.
        std::size_t at = 0;
        for (;;) {
            if (data.size() - at < 4)
                return fail();
            const char* magic = data.data() + at;
            if (std::memcmp(magic, "bvx$", 4) == 0) {
                at += 4;
                break;
            }
            if (std::memcmp(magic, "bvx-", 4) != 0 || data.size() - at < 8)
                return fail();
            const std::uint64_t n = readLittle(reinterpret_cast<const unsigned char*>(data.data() + at + 4), 4);
            at += 8;
            // The first test keeps the copy inside the stored bytes, the second keeps the result
            // within the announced size.
            if (n > data.size() - at || m_block.size() + n > raw)
                return fail();
            m_block.append(data.data() + at, n);
            at += n;
        }
        // The end mark must be the last thing in the block, and the result must have the announced
        // size. With raw 100 and stored 112, the position goes from 8 to 108 after the data and to
        // 112 after the end mark.
        if (at != data.size() || m_block.size() != raw)
            return fail();
        return true;
    }
    // Sets both flags and returns false, so that nextBlock can report damage in one statement.
    bool fail()
    {
        m_damaged = true;
        m_ended = true;
        return false;
    }
    int m_fd;
    std::uint64_t m_blockSize = 0;
    std::string m_block;
    std::size_t m_position = 0;
    bool m_ended = false;
    bool m_damaged = false;
};

struct ArchiveEntry {
    char type = 0;
    std::optional<QByteArray> path;
    // The header holds only the sizes; the bytes themselves follow it in the stream in this same
    // order, so the order must be kept.
    std::vector<std::pair<bool, std::uint64_t>> blobs; // (is DAT, size), in header order
    bool forbidden = false;                             // a link, hard link or device field
};

// Splits the header into fields. The fourth character alone decides how long a value is, so fields
// with unknown keys are stepped over correctly. An unknown fourth character gives no length to
// skip by and makes the whole header invalid, as does a value that runs past the end. When a type
// or path field is repeated, the last one counts.
std::optional<ArchiveEntry> parseEntryHeader(const unsigned char* p, std::size_t size)
{
    ArchiveEntry entry;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return std::nullopt;
        const std::string key(reinterpret_cast<const char*>(p + at), 3);
        const char subtype = static_cast<char>(p[at + 3]);
        at += 4;
        // at never passes size, so this subtraction can't wrap; writing it as at + n <= size could
        // overflow.
        auto need = [&](std::size_t n) { return size - at >= n; };
        std::uint64_t number = 0;
        switch (subtype) {
        case '*': break;
        case '1':
        case '2':
        case '4':
        case '8': {
            const int n = subtype - '0';
            if (!need(n))
                return std::nullopt;
            number = readLittle(p + at, n);
            at += n;
            if (key == "TYP")
                entry.type = static_cast<char>(number);
            break;
        }
        case 'P': {
            if (!need(2))
                return std::nullopt;
            const std::uint64_t n = readLittle(p + at, 2);
            at += 2;
            if (!need(n))
                return std::nullopt;
            if (key == "PAT")
                entry.path = QByteArray(reinterpret_cast<const char*>(p + at), static_cast<qsizetype>(n));
            at += n;
            break;
        }
        // The 12 bytes are what entryHeader writes for a time, 8 of seconds and 4 of nanoseconds.
        // They are passed over, so extracted files don't get the recorded time.
        case 'T':
            if (!need(12))
                return std::nullopt;
            at += 12;
            break;
        case 'S':
            if (!need(8))
                return std::nullopt;
            at += 8;
            break;
        case 'A':
        case 'B':
        case 'C': {
            const int n = subtype == 'A' ? 2 : subtype == 'B' ? 4 : 8;
            if (!need(n))
                return std::nullopt;
            // Sizes under other keys are noted as well, since their bytes are also in the stream
            // and must be consumed to reach the next entry.
            entry.blobs.emplace_back(key == "DAT", readLittle(p + at, n));
            at += n;
            break;
        }
        case 'F': if (!need(4)) return std::nullopt; at += 4; break;
        case 'G': if (!need(20)) return std::nullopt; at += 20; break;
        case 'H': if (!need(32)) return std::nullopt; at += 32; break;
        case 'I': if (!need(48)) return std::nullopt; at += 48; break;
        case 'J': if (!need(64)) return std::nullopt; at += 64; break;
        default: return std::nullopt;
        }
        // Marked whatever the width of the value was; walkArchive refuses the entire archive for
        // one such entry, it doesn't just skip the entry.
        if (key == "LNK" || key == "DEV" || key == "HLC" || key == "CLC")
            entry.forbidden = true;
    }
    return entry;
}

// The components of a path that may be extracted; none for a path to skip.
std::optional<std::vector<std::string>> safeComponents(const QByteArray& path, std::size_t maxDepth)
{
    // The NUL test matters because the parts are later passed as C strings, which would end at
    // that byte and name something else.
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0'))
        return std::nullopt;
    std::vector<std::string> parts;
    for (const QByteArray& part : path.split('/')) {
        // An empty part comes from a doubled or trailing slash, so "a//b" and "a/" are refused
        // along with "a/../b". Exactly maxDepth parts are allowed; one more refuses the path.
        if (part.isEmpty() || part == "." || part == ".." || parts.size() == maxDepth)
            return std::nullopt;
        parts.push_back(part.toStdString());
    }
    return parts;
}

// Opens (making when missing, 0700) each folder of `parts` below `root`, never through a link.
ArchiveFd openFolders(int root, const std::vector<std::string>& parts, std::size_t count, bool create)
{
    // Works on a duplicate, so root stays open for the next entry. With a count of 0 the duplicate
    // itself is returned.
    ArchiveFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && current.valid(); ++i) {
        int fd = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because something may have made the name in the meantime; opening
            // it again below still requires a real folder and not a link.
            if (::mkdirat(current.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
                return ArchiveFd();
            fd = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        current = ArchiveFd(fd);
    }
    return current;
}

// Reads every entry of the stream; with a destination (`root` not -1) extracts them too.
std::expected<void, BackupArchiveError> walkArchive(int archive, int root, const BackupArchiveLimits& limits, std::uint64_t budget,
                                                    QStringList* skipped)
{
    const BackupArchiveError cannotRead{BackupArchiveError::Case::cannotRead};
    // Without a destination all checks on structure, counts and sizes run the same way, but paths
    // aren't judged and nothing is created.
    const bool extract = root >= 0;
    BlockReader reader(archive);
    if (!reader.open())
        return std::unexpected(cannotRead);
    std::uint64_t entries = 0;
    std::uint64_t used = 0;
    std::vector<char> chunk(BackupArchive::kBlockSize);
    while (!reader.atEnd()) {
        if (reader.damaged())
            return std::unexpected(cannotRead);
        if (++entries > limits.maxEntries)
            return std::unexpected(BackupArchiveError{BackupArchiveError::Case::tooManyEntries, limits.maxEntries});
        unsigned char start[6];
        if (!reader.read(reinterpret_cast<char*>(start), 6) || std::memcmp(start, kEntryMagic, 4) != 0)
            return std::unexpected(cannotRead);
        const std::uint64_t headerSize = readLittle(start + 4, 2);
        // A smaller length would make the subtraction below wrap to a huge size.
        if (headerSize < 6)
            return std::unexpected(cannotRead);
        std::vector<unsigned char> fields(headerSize - 6);
        if (!reader.read(reinterpret_cast<char*>(fields.data()), fields.size()))
            return std::unexpected(cannotRead);
        const auto entry = parseEntryHeader(fields.data(), fields.size());
        if (!entry || entry->forbidden || (entry->type != 'F' && entry->type != 'D'))
            return std::unexpected(cannotRead);
        std::uint64_t blobBytes = 0;
        for (const auto& [isData, size] : entry->blobs) {
            // Adds up the sizes before anything is created for this entry. With a budget of 1000
            // and 600 used, blobs of 300 and 200 fail at the second, as only 100 is left. Because
            // each size is held against what remains, the sums never pass the budget and can't
            // overflow.
            if (size > budget - std::min(budget, used + blobBytes))
                return std::unexpected(BackupArchiveError{BackupArchiveError::Case::tooLarge, budget});
            blobBytes += size;
        }
        used += blobBytes;

        const auto parts = entry->path && extract ? safeComponents(*entry->path, limits.maxDepth) : std::nullopt;
        // A path that can't be extracted is not an error: it is reported, as an empty string when
        // the entry had no path, and its bytes are consumed below.
        if (extract && !parts && skipped)
            *skipped << (entry->path ? QString::fromUtf8(*entry->path) : QString());
        ArchiveFd file;
        if (parts) {
            ArchiveFd parent = openFolders(root, *parts, parts->size() - 1, true);
            if (!parent.valid())
                return std::unexpected(cannotRead);
            const char* name = parts->back().c_str();
            if (entry->type == 'D') {
                // A folder may already exist, for instance because an earlier entry below it made
                // openFolders create it. The errno value is saved first, as the openat that checks
                // for a real folder can change it.
                if (::mkdirat(parent.get(), name, 0700) != 0) {
                    const int error = errno;
                    ArchiveFd existing(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (error != EEXIST || !existing.valid())
                        return std::unexpected(cannotRead);
                }
            } else {
                // O_EXCL refuses a name that already exists, so a second entry with the same path
                // fails the extraction and never overwrites the first. The mode is fixed at 0600;
                // the one recorded in the archive isn't applied.
                file = ArchiveFd(::openat(parent.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (!file.valid())
                    return std::unexpected(cannotRead);
            }
        }
        bool wroteData = false;
        for (const auto& [isData, size] : entry->blobs) {
            // Only the first data blob of a file is written out. Other blobs, and those of folders
            // or skipped entries, are read without being kept so that the stream stands at the
            // next header.
            const bool keep = isData && !wroteData && file.valid();
            wroteData = wroteData || isData;
            if (!keep) {
                if (!reader.read(nullptr, size))
                    return std::unexpected(cannotRead);
                continue;
            }
            std::uint64_t left = size;
            while (left > 0) {
                const std::uint64_t take = std::min<std::uint64_t>(left, chunk.size());
                if (!reader.read(chunk.data(), take) || !archiveWriteAll(file.get(), chunk.data(), take))
                    return std::unexpected(cannotRead);
                left -= take;
            }
        }
    }
    if (reader.damaged())
        return std::unexpected(cannotRead);
    return {};
}

} // namespace

namespace BackupArchive {

namespace {

// Writes the archive of `root` into the open file `out`; false once `stop` is woken.
// Why a pack ended before its archive was whole: the reason read where the failing call
// made it, so clean-up calls and earlier reads never lend it theirs.
BackupArchiveError writeFailure(int error)
{
    BackupArchiveError failure{BackupArchiveError::Case::cannotWrite};
    failure.systemError = error;
    return failure;
}

BackupArchiveError readFailure(const QString& item, int error)
{
    BackupArchiveError failure{BackupArchiveError::Case::cannotReadStaged};
    failure.item = item;
    failure.systemError = error;
    return failure;
}

std::expected<void, BackupArchiveError> writeArchive(const QDir& root, int out, const WakeSignal* stop)
{
    const auto stopped = [stop] { return stop && stop->isWoken(); };
    // Stopped as the program quits: no call failed, and no reason is told.
    const auto stoppedFailure = [] { return std::unexpected(writeFailure(0)); };
    // Folders before what they hold; the order is the sorted paths.
    QStringList paths;
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << root.relativeFilePath(it.next());
    // A folder's path is a prefix of the paths below it and so sorts first: "a", "a-b", "a/c".
    std::sort(paths.begin(), paths.end());

    BlockWriter writer(out);
    std::vector<char> chunk(BackupArchive::kBlockSize);
    for (const QString& relative : paths) {
        if (stopped())
            return stoppedFailure();
        const QByteArray path = relative.toUtf8();
        const QByteArray full = QFile::encodeName(root.filePath(relative));
        struct stat info {};
        // lstat looks at the item itself, so a link is seen as a link and left out by the
        // regular-file test further down.
        if (::lstat(full.constData(), &info) != 0)
            return std::unexpected(readFailure(relative, errno));
        const auto mode = static_cast<std::uint16_t>(info.st_mode & 07777);
        if (S_ISDIR(info.st_mode)) {
            const std::string header = entryHeader('D', path, std::nullopt, mode, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
            if (!writer.write(header.data(), header.size()))
                return std::unexpected(writeFailure(writer.error()));
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue; // a bundle holds only files and folders
        ArchiveFd in(::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return std::unexpected(readFailure(relative, errno));
        struct stat opened {};
        // Measured again on the open descriptor, since the name could have come to mean another
        // file after lstat. Size and time are taken from here.
        if (::fstat(in.get(), &opened) != 0)
            return std::unexpected(readFailure(relative, errno));
        if (!S_ISREG(opened.st_mode))
            return std::unexpected(readFailure(relative, 0));
        // The header with this size is written before the data, so exactly this many bytes must
        // follow. Bytes appended to the file later are left out, and a file that has become
        // shorter is an error.
        const auto size = static_cast<std::uint64_t>(opened.st_size);
        const std::string header = entryHeader('F', path, size, mode, opened.st_mtim.tv_sec, opened.st_mtim.tv_nsec);
        if (!writer.write(header.data(), header.size()))
            return std::unexpected(writeFailure(writer.error()));
        std::uint64_t left = size;
        while (left > 0) {
            const ssize_t n = archiveReadFull(in.get(), chunk.data(), std::min<std::uint64_t>(left, chunk.size()));
            if (n < 0)
                return std::unexpected(readFailure(relative, errno));
            if (n == 0)
                return std::unexpected(readFailure(relative, 0)); // cut short since it was measured
            // Checked after each chunk as well as before each entry, so even one very large file
            // can be interrupted.
            if (stopped())
                return stoppedFailure();
            if (!writer.write(chunk.data(), static_cast<std::size_t>(n)))
                return std::unexpected(writeFailure(writer.error()));
            left -= static_cast<std::uint64_t>(n);
        }
    }
    if (!writer.finish())
        return std::unexpected(writeFailure(writer.error()));
    return {};
}

} // namespace

std::expected<void, BackupArchiveError> pack(const QString& directory, const QString& archivePath, const WakeSignal* stop)
{
    const BackupArchiveError cannotWrite{BackupArchiveError::Case::cannotWrite};
    const QDir root(directory);
    if (!root.exists())
        return std::unexpected(cannotWrite);
    // The archive is written beside the chosen file and takes its place only once it is whole, so
    // an export that fails (a full disk, a file that went while it was read) never costs the
    // backup that was there. A link is followed to the file it names, as a write to it would be.
    const QFileInfo chosen(archivePath);
    // A link that leads nowhere has no canonical path. The link's own path is used then, and the
    // rename at the end replaces the link.
    const QString target = chosen.isSymLink() && !chosen.canonicalFilePath().isEmpty() ? chosen.canonicalFilePath() : archivePath;
    const QByteArray targetName = QFile::encodeName(target);
    struct stat existing {};
    // stat follows links, so this describes the file to be replaced; its mode is used further
    // down.
    const bool replacing = ::stat(targetName.constData(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        return std::unexpected(cannotWrite);
    const QFileInfo targetInfo(target);
    // The temporary file sits in the target's own folder because rename can't cross file systems.
    // The random part keeps two exports to the same target from sharing a name.
    const QByteArray partial = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral(".")
                                                 + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".partial"));
    ArchiveFd out(::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return std::unexpected(writeFailure(errno));
    // Each step says why it failed as it fails, before the clean-up calls can change errno.
    const auto written = [&]() -> std::expected<void, BackupArchiveError> {
        // An existing file keeps its permissions.
        if (replacing && ::fchmod(out.get(), existing.st_mode & 07777) != 0)
            return std::unexpected(writeFailure(errno));
        if (auto archived = writeArchive(root, out.get(), stop); !archived)
            return archived;
        // The order matters: the data is forced to disk before the rename makes it visible under
        // the target name, and close can still report a late write error. release gives up
        // ownership first, so reset can't close the same number a second time.
        if (::fsync(out.get()) != 0 || ::close(out.release()) != 0 || ::rename(partial.constData(), targetName.constData()) != 0)
            return std::unexpected(writeFailure(errno));
        return {};
    }();
    if (!written) {
        // Whatever step failed, the old target is untouched, and only the temporary file has to
        // go.
        out.reset();
        ::unlink(partial.constData());
        return written;
    }
    // Syncs the folder so that the rename itself survives a power loss. By now the archive is in
    // place, so a failure here isn't reported.
    ArchiveFd folder(::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return {};
}

// Needs a destination without files of the same names, as files are never overwritten. If the
// second pass fails, what it has extracted so far stays there for the caller to remove.
std::expected<void, BackupArchiveError> unpack(const QString& archivePath, const QString& destination, const BackupArchiveLimits& limits,
                                               QStringList* skipped)
{
    // The folder to fill is no part of the file: failing to make it says nothing of the backup.
    if (!QDir().mkpath(destination))
        return std::unexpected(BackupArchiveError{BackupArchiveError::Case::cannotMakeFolder, 0, destination});
    // The file is the user's pick: a pipe is never waited on for a writer, nor a device read.
    ArchiveFd in(::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat picked {};
    if (!in.valid() || ::fstat(in.get(), &picked) != 0 || !S_ISREG(picked.st_mode))
        return std::unexpected(BackupArchiveError{BackupArchiveError::Case::cannotRead});
    ArchiveFd root(::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return std::unexpected(BackupArchiveError{BackupArchiveError::Case::cannotRead});

    std::uint64_t budget = limits.maxBytes;
    if (limits.checkFreeSpace) {
        struct statvfs space {};
        // Lowers the byte limit to what the destination's disk has free: 1,000 blocks of 4,096
        // bytes allow 4,096,000. If the call fails the configured limit stands alone. The figure
        // is taken once and holds for both passes.
        if (::fstatvfs(root.get(), &space) == 0)
            budget = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize);
    }
    // Read through once writing nothing, then again to extract; the second pass keeps every
    // check, so a file changed in between is still held to them.
    if (auto scanned = walkArchive(in.get(), -1, limits, budget, nullptr); !scanned)
        return scanned;
    // The check left the descriptor at the end of the file, and both passes read from the current
    // position.
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
        return std::unexpected(BackupArchiveError{BackupArchiveError::Case::cannotRead});
    return walkArchive(in.get(), root.get(), limits, budget, skipped);
}

} // namespace BackupArchive

namespace {

// Each level keeps two descriptors open, the folder and its listing, so this depth holds the total
// to about 130.
constexpr int kMaxOpenDepth = 64;

// Empties the folder open as `folder`. Folders deeper than a few dozen levels are moved up to
// `top` and emptied in a later round, so neither descriptors nor path lengths run out; `moved`
// says that happened.
void emptyFolder(int folder, int top, int depth, bool& moved)
{
    // A description of its own: a duplicate would share the read position with `folder`.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    // On success the directory stream owns the descriptor, and closedir closes it; only a failure
    // leaves it to be closed here.
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    // Shared by all calls in the process and atomic, so removals running in parallel threads get
    // different names; the process id separates other processes.
    static std::atomic<std::uint64_t> lifted{0};
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems don't give the type in the listing, so it is looked up without
        // following links.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (!isFolder) {
            ::unlinkat(folder, name, 0);
            continue;
        }
        // Renaming takes the whole subtree along without opening it. Only a rename that worked
        // sets moved, so a folder that can't be moved doesn't cause endless further rounds.
        if (depth >= kMaxOpenDepth) {
            const std::string up = ".lifted-" + std::to_string(::getpid()) + '-' + std::to_string(++lifted);
            if (::renameat(folder, name, top, up.c_str()) == 0)
                moved = true;
            continue;
        }
        ArchiveFd child(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid())
            continue;
        // A folder without write permission cannot be emptied; a staging folder is ours.
        ::fchmod(child.get(), 0700);
        // The child must be empty before it can be removed. Failures inside are not passed up;
        // they show in the end as a top folder that can't be removed.
        emptyFolder(child.get(), top, depth + 1, moved);
        ::unlinkat(folder, name, AT_REMOVEDIR);
    }
    ::closedir(entries);
}

} // namespace

// Returns true when nothing is left at the path, including when nothing was there to begin with. A
// link at the path is removed itself and what it points to is left alone.
bool removeFolderTree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    ArchiveFd top(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.valid()) {
        if (errno == ENOENT)
            return true;
        return ::unlink(native.constData()) == 0; // a file or a link in a folder's place
    }
    ::fchmod(top.get(), 0700);
    // A chain of 200 nested folders takes at most four rounds: the first removes 64 levels and
    // lifts the remaining 136 to the top, then 72 and 8 are left. The fixed bound ends the loop
    // even if something keeps adding folders.
    for (int round = 0; round < 100000; ++round) {
        bool moved = false;
        emptyFolder(top.get(), top.get(), 0, moved);
        if (!moved)
            break;
    }
    top.reset();
    // The verdict on the whole removal: rmdir fails on a folder that still holds something.
    return ::rmdir(native.constData()) == 0 || errno == ENOENT;
}

namespace {

// "backup-staging" made or kept private.
QString stagingParentOf(const QString& baseFolder)
{
    const QString parent = baseFolder + QStringLiteral("/backup-staging");
    QDir().mkpath(parent);
    ::chmod(QFile::encodeName(parent).constData(), 0700);
    return parent;
}

} // namespace

// Clears out old leftovers, then makes a new folder with a random name. mkdir fails if the name
// exists, so a staging folder is never shared with an earlier one.
std::expected<BackupStaging, QString> BackupStaging::make(const QString& baseFolder)
{
    const QString parent = stagingParentOf(baseFolder);
    sweep(parent);
    const QString root = parent + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0)
        return std::unexpected(QCoreApplication::translate("Backup", "Couldn't create the folder “%1”.").arg(root));
    ::chmod(QFile::encodeName(root).constData(), 0700);
    return BackupStaging(root);
}

void BackupStaging::discard() const
{
    removeFolderTree(m_root);
}

void BackupStaging::sweep(const QString& stagingParent)
{
    // 86,400 seconds is one day. At 10:00 on Tuesday, an item last changed at 09:00 on Monday goes
    // and one from 11:00 on Monday stays, which spares staging folders that may still be in use.
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(-86400);
    QDir parent(stagingParent);
    if (!parent.exists())
        return;
    for (const QFileInfo& item : parent.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QDateTime modified = item.lastModified();
        // An item whose time can't be read counts as old; otherwise it would never be removed.
        if (!modified.isValid() || modified < cutOff)
            removeFolderTree(item.absoluteFilePath());
    }
}

// Uses the given moment as the limit where sweep uses an age of one day, so even leftovers a
// minute old go, while items changed at or after startedAt stay. The parent folder isn't created
// when it is missing.
void BackupStaging::sweepAll(const QString& baseFolder, const QDateTime& startedAt)
{
    const QString parent = baseFolder + QStringLiteral("/backup-staging");
    if (!QFileInfo(parent).isDir())
        return;
    ::chmod(QFile::encodeName(parent).constData(), 0700);
    for (const QFileInfo& item : QDir(parent).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QDateTime modified = item.lastModified();
        if (!modified.isValid() || modified < startedAt)
            removeFolderTree(item.absoluteFilePath());
    }
}

} // namespace kv
