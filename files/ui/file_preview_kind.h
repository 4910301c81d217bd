#pragma once
// How a file is previewed, decided from its name where the type registry settles it and
// otherwise from its first bytes; whether the quick preview (Ctrl+Y) may show it; and the
// broad kind of a path for the preview stage. Types come from the shared MIME database.
//
// Threads: every function may run on any thread; `sniffFile` reads the disk and belongs off
// the main thread.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace kv::files {

enum class FileSearchPreviewKind { quickLook, pdf, media, text };

// None: the name does not settle it (no known type, or one such as ".ts" that names both
// source code and video), so the file is sniffed.
std::optional<FileSearchPreviewKind> previewKindForExtension(const QString& extension);
FileSearchPreviewKind previewKindForMimeType(const QString& mimeType);

// Bytes at the end that start a UTF-8 sequence the data cut off.
std::size_t incompleteUTF8TailLength(const QByteArray& data);
FileSearchPreviewKind sniffedKind(const QString& extension, const QByteArray& data, bool isComplete);

struct SniffedFile {
    FileSearchPreviewKind kind = FileSearchPreviewKind::quickLook;
    std::optional<QString> text; // only for the text kind
    bool operator==(const SniffedFile&) const = default;
};
inline constexpr qint64 kSniffLimit = 256 * 1024;
// Reads at most kSniffLimit bytes of a regular file. Anything else (a folder, a FIFO, a
// device, a file that cannot be opened) is the quick-look kind without reading, so a FIFO
// never blocks.
SniffedFile sniffFile(const QString& path);

// Whether the quick preview may show the file.
bool canQuickLook(const QString& path, bool isDirectory);

enum class FileKind { image, movie, audio, pdf, folder, file };
FileKind classifyFile(const QString& path, bool isDirectory);

} // namespace kv::files
