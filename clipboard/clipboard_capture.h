#pragma once
// What one copy becomes in the history, decided from the clipboard's types and data alone, so
// that it runs on the worker that reads the clipboard: the program's own writes and concealed
// copies are skipped; a file list wins over text, text over an image, an image over rich text.

#include "platform/pasteboard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kv {

struct CaptureRules {
    // Copied files under these folders are not recorded (each ends with "/").
    QStringList excludedPrefixes;
    // The home folder, for the sandbox folder of the program that copied.
    QString home;
    std::optional<QString> source;
};

struct CapturedFiles {
    QStringList paths; // the first copied file last, so that it ends up newest
};
struct CapturedText {
    QString text;
};
struct CapturedImage {
    QByteArray png;
};
// A text longer than the history keeps: nothing is recorded, and the history says so.
struct CapturedTooLong {};
using CapturedCopy = std::variant<std::monostate, CapturedFiles, CapturedText, CapturedImage, CapturedTooLong>;

CapturedCopy readCopy(PasteboardReader& reader, const CaptureRules& rules);

// The folders whose files are never recorded: temporary ones, the caches and the runtime folder.
QStringList defaultExcludedPrefixes(const QString& cacheHome, const QString& runtimeDir);

// The plain text of RTF and HTML, as far as the history needs it (words to show and search).
QString plainTextOfRtf(const QByteArray& rtf);
QString plainTextOfHtml(const QString& html);

// Texts larger than this in bytes count as over-long without being decoded.
inline constexpr qint64 kCaptureTextBytes = 4 * 1024 * 1024;
inline constexpr qint64 kCaptureImageBytes = 64 * 1024 * 1024;
inline constexpr qint64 kCaptureHtmlBytes = 262144;

} // namespace kv
