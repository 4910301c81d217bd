#pragma once
// The quicklinks export file: {"quicklinks": [...], "version": 1}, pretty-printed with sorted
// keys and whole-second ISO 8601 dates. Importing reads the file (a bare array of quicklinks is
// accepted too) and prepares what to add: nothing that repeats a stored name or link, each
// with a new identifier. Pure functions; any thread.

#include "quicklinks/quicklink.h"

#include <QByteArray>

#include <expected>
#include <vector>

namespace kv {

namespace QuicklinkArchive {

enum class ArchiveError { unreadable, empty };
QString archiveErrorMessage(ArchiveError error);

// The largest file an import reads, as large as a backup's quicklinks may be: far more
// quicklinks than a library holds, and a file past it is refused before it is read, as decoding
// takes several times a file's size.
inline constexpr qint64 kImportFileLimit = qint64(64) << 20;
// The sentence for a file past `kImportFileLimit`.
QString tooLargeMessage();

QByteArray encode(const std::vector<Quicklink>& quicklinks);
struct Decoded {
    std::vector<Quicklink> quicklinks;
    int total() const { return int(quicklinks.size()); }
};
// A file that is no export, or holds one element that is no quicklink (no name or link, a wrong
// type), is `unreadable` as a whole, so an import never quietly leaves part of a file behind;
// one without elements is `empty`.
std::expected<Decoded, ArchiveError> decode(const QByteArray& bytes, const QDateTime& now);

struct Prepared {
    std::vector<Quicklink> quicklinks;
    int skipped = 0;
};
Prepared prepareImport(const std::vector<Quicklink>& read, const std::vector<Quicklink>& stored);

// "Kestrova-Quicklinks-2026-01-02.json".
QString suggestedFileName(const QDate& today);

} // namespace QuicklinkArchive
} // namespace kv
