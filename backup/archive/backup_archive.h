#pragma once
// A backup file: a bundle folder packed as an Apple Archive (entries with the fields TYP, PAT,
// DAT, MOD and MTM) inside a block-compressed stream of 1 MiB blocks ("pbze"). Blocks are
// written as uncompressed LZFSE blocks, which every LZFSE reader takes; blocks compressed by
// another writer are refused (no LZFSE decoder here).
//
// Unpacking treats the file as hostile: everything is created under the destination folder's
// descriptor without following links and without replacing anything; entries whose path is
// absolute, empty, holds NUL or a ".." (or "." or empty) component, or is deeper than any bundle
// goes, are skipped; any entry but a file or a folder (links, hard links, devices, fifos) fails
// the unpack; files are 0600 and folders 0700 whatever the archive says; the bytes written are
// capped at 16 GiB and at the free space of the destination, the entries at 1,000,000. The whole
// stream is read once before anything is written, so a damaged, oversized or overfull file is
// refused before it costs a write.
//
// Both operations block for the whole of the file work: run them off the main thread.

#include "platform/fd_io.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>

namespace kv {

struct BackupArchiveError {
    // cannotReadStaged: a file of the folder being packed could not be read.
    enum class Case { cannotWrite, cannotRead, tooManyEntries, tooLarge, cannotMakeFolder, cannotReadStaged };
    Case kind = Case::cannotRead;
    // The cap that was passed, for tooManyEntries and tooLarge.
    std::uint64_t limit = 0;
    // The folder that could not be made, for cannotMakeFolder.
    QString folder;
    // Why the file could not be written or read (an errno value; 0 when not known), for
    // cannotWrite and cannotReadStaged.
    int systemError = 0;
    // The file that could not be read, relative to the folder packed, for cannotReadStaged.
    QString item;
    QString message() const;
    friend bool operator==(const BackupArchiveError&, const BackupArchiveError&) = default;
};

struct BackupArchiveLimits {
    std::uint64_t maxBytes = std::uint64_t(16) << 30;
    std::uint64_t maxEntries = 1'000'000;
    // Leave room on the destination's file system (statvfs); off only where a test says so.
    bool checkFreeSpace = true;
    // Path components of an entry; a bundle goes three deep.
    std::size_t maxDepth = 8;
};

namespace BackupArchive {
inline constexpr std::uint64_t kBlockSize = 1 << 20;
// A new file is created 0600; an existing one keeps its permissions and is replaced only by a
// whole archive: after a failure it is as it was, and nothing half written is left beside it.
// `stop`, once woken (the program quits), ends the packing as a failure within a block.
std::expected<void, BackupArchiveError> pack(const QString& directory, const QString& archivePath, const WakeSignal* stop = nullptr);
// Creates `destination` (and its parents) when missing. What was written before a failure
// stays; the caller discards the folder. `skipped`, when given, receives the path of every entry
// that was left out (empty for an entry without one), in archive order.
std::expected<void, BackupArchiveError> unpack(const QString& archivePath, const QString& destination,
                                               const BackupArchiveLimits& limits = {}, QStringList* skipped = nullptr);
} // namespace BackupArchive

// Removes a folder with everything in it, however deep (paths longer than the system allows
// included), never following a link; false when something stayed.
bool removeFolderTree(const QString& path);

// A temporary folder "backup-staging/<UUID>" under a base folder, in which one bundle is
// composed or unpacked; "backup-staging" and every folder in it are 0700. Making one first
// removes staging folders untouched for 24 hours.
class BackupStaging {
public:
    static std::expected<BackupStaging, QString> make(const QString& baseFolder);
    const QString& root() const { return m_root; }
    // Removes the folder with everything in it; errors are ignored.
    void discard() const;
    static void sweep(const QString& stagingParent);
    // At start: nothing in "backup-staging" last changed before `startedAt` belongs to anyone.
    static void sweepAll(const QString& baseFolder, const QDateTime& startedAt);

private:
    explicit BackupStaging(QString root) : m_root(std::move(root)) {}
    QString m_root;
};

} // namespace kv
