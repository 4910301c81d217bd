#pragma once
// The values every snippet component passes around: a snippet's content, the snippet together
// with the file it was read from and the revision of that file's text, and the titles of the
// primary action.

#include "settings/values/snippet_types.h"

#include <QString>

#include <optional>

namespace kv {

struct Snippet {
    QString name;
    QString text;
    std::optional<QString> keyword; // an empty keyword is present and differs from none
    bool isEnabled = true;
    bool showsConfirmation = false;
    bool isPinned = false;
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

size_t qHash(const Snippet& snippet, size_t seed = 0);

// "n:h": the UTF-8 byte count of a file's text and the FNV-1a 64-bit hash of those bytes.
struct SnippetSourceRevision {
    QString value;
    static SnippetSourceRevision of(const QString& text);
    friend bool operator==(const SnippetSourceRevision&, const SnippetSourceRevision&) = default;
};

// The path of a file with "." and ".." components removed; symbolic links stay as they are.
QString standardizedSnippetPath(const QString& path);

struct StoredSnippet {
    QString filePath; // as the repository listed or wrote it
    Snippet snippet;
    SnippetSourceRevision sourceRevision;

    QString id() const { return standardizedSnippetPath(filePath); }
    friend bool operator==(const StoredSnippet&, const StoredSnippet&) = default;
};

QString snippetDefaultActionTitle(SnippetDefaultAction action);

// Tab, line feed, carriage return, a double quote and a backslash escaped with a backslash (as
// the snippet file's quoted values and JSON strings write them); with `escapeOtherControls`
// the other characters below U+0020 become \u followed by four lower-case hex digits.
QString backslashEscaped(const QString& value, bool escapeOtherControls);

} // namespace kv
