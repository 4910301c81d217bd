#pragma once
// The markdown of an extension's Detail as this launcher reads it: not full Markdown but a small
// set of line rules that split the text into blocks, and inside each block (code excepted) the
// inline spans of emphasis, strong emphasis, code, strikethrough and links, read by md4c. What
// the rules do not recognise is paragraph text. Pure; any thread.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv::extensions {

struct ExtensionMarkdown {
    struct Block {
        enum class Kind { heading, paragraph, bullet, numbered, quote, code, image, table, rule };
        Kind kind = Kind::paragraph;
        int level = 0; // heading, 1 to 4
        int index = 0; // numbered, from 1
        QString text;  // heading, paragraph, bullet, numbered, quote, code; the address of an image
        std::vector<QStringList> rows; // table
        friend bool operator==(const Block&, const Block&) = default;
    };

    // One run of inline text in one style.
    struct Span {
        QString text;
        bool emphasis = false;
        bool strong = false;
        bool code = false;
        bool strikethrough = false;
        std::optional<QString> link;
        friend bool operator==(const Span&, const Span&) = default;
    };

    static std::vector<Block> parseBlocks(const QString& markdown);
    // The image address a trimmed line names (an http(s) or data address), if it is an image line.
    static std::optional<QString> imageURL(const QString& trimmed);
    // The text of the numbered item a trimmed line starts ("1. text", "2) text").
    static std::optional<QString> numberedItemText(const QString& trimmed);
    // A block's text as styled runs; text the reader cannot take comes back as one plain run.
    static std::vector<Span> inlineText(const QString& text);
    // Spaces, tabs and the other space separators at both ends removed.
    static QString trimmed(const QString& line);
};

} // namespace kv::extensions
