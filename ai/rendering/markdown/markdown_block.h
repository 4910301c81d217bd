#pragma once
// The block structure of a chat reply that may still be growing: a line-based reader of its own
// that never rejects input. Text inside headings, paragraphs, items and cells stays raw inline
// Markdown for the inline styling.

#include "ai/rendering/math/math_formula.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

struct MarkdownBlock {
    enum class Kind { heading, paragraph, bulletList, numberedList, code, quote, table, math, pendingMath, rule };

    struct Item {
        std::vector<MarkdownBlock> blocks;
        std::optional<bool> checked;
        bool operator==(const Item&) const;
    };

    struct Table {
        enum class Alignment { leading, center, trailing };
        QStringList header;
        std::vector<Alignment> alignments;
        std::vector<QStringList> rows;
        bool operator==(const Table&) const = default;
    };

    // Made member by member: a block value-initialised as an aggregate would be cleared whole
    // first, and most blocks are made in their place in a list.
    MarkdownBlock() noexcept {}

    Kind kind = Kind::paragraph;
    int level = 0;                    // heading
    QString text;                     // heading, paragraph, code
    int start = 1;                    // numberedList
    std::optional<QString> language;  // code
    std::vector<Item> items;          // bulletList, numberedList
    std::vector<MarkdownBlock> blocks; // quote
    Table table;                      // table
    std::optional<MathFormula> formula; // math

    static MarkdownBlock heading(int level, QString text);
    static MarkdownBlock paragraph(QString text);
    static MarkdownBlock bulletList(std::vector<Item> items);
    static MarkdownBlock numberedList(int start, std::vector<Item> items);
    static MarkdownBlock code(std::optional<QString> language, QString text);
    static MarkdownBlock quote(std::vector<MarkdownBlock> blocks);
    static MarkdownBlock makeTable(Table table);
    static MarkdownBlock math(MathFormula formula);
    static MarkdownBlock pendingMath();
    static MarkdownBlock rule();

    // Every text yields blocks; `streaming` says the text may still grow. `starts`, when given,
    // receives where in `text` each top-level block's first line begins: the reader keeps nothing
    // from one top-level block to the next, so the text from any of these on reads as the same
    // blocks (as long as the lines that decided where the blocks before it end stay as they
    // are). It is left empty for a text with carriage returns, which is read normalised.
    static std::vector<MarkdownBlock> parse(QStringView text, bool streaming, std::vector<qsizetype>* starts = nullptr);

    bool operator==(const MarkdownBlock&) const;
};

} // namespace kv
