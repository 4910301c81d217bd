#pragma once
// The one definition of a snippet file: a front-matter block of settings between two "---"
// lines, then the template body. The writer always produces one canonical form; the parser is
// strict and names the line of the first problem, since users edit these files by hand.

#include "snippets/snippet.h"

#include <QString>

#include <expected>

namespace kv {

struct SnippetParseError {
    QString filePath;
    int line = 0; // 1-based, the opening "---" is line 1
    QString message;
    // "<path>:<line>: <message>"
    QString description() const;
    friend bool operator==(const SnippetParseError&, const SnippetParseError&) = default;
};

namespace SnippetMarkdownSerializer {

QString serialize(const Snippet& snippet);
// `filePath` names the file for the derived name and the error; nothing is read from it.
std::expected<Snippet, SnippetParseError> parse(const QString& text, const QString& filePath);
// "my-first-snippet.md" gives "My First Snippet".
QString derivedName(const QString& filePath);

} // namespace SnippetMarkdownSerializer
} // namespace kv
