#pragma once
// Splits chat text into plain text and TeX formulas before any Markdown is read, so that the
// underscores, asterisks and backslashes of a formula never reach the Markdown reader, and so
// that a formula whose closing delimiter has not arrived yet is recognised while a reply streams.
// Positions count user-perceived characters (grapheme clusters).

#include <QString>

#include <vector>

namespace kv {

namespace MarkdownMath {

struct Piece {
    enum class Kind { text, math, unclosed };
    Kind kind = Kind::text;
    QString text;   // text and unclosed: the characters; math: the TeX between the delimiters
    bool display = false;
    QString source; // math only: the whole match, delimiters included

    static Piece plain(QString text) { return {Kind::text, std::move(text), false, {}}; }
    static Piece math(QString tex, bool display, QString source) { return {Kind::math, std::move(tex), display, std::move(source)}; }
    static Piece open(QString text) { return {Kind::unclosed, std::move(text), false, {}}; }
    bool operator==(const Piece&) const = default;
};

// Joining the pieces' texts (a formula's source) gives back the input; an unclosed piece is last.
std::vector<Piece> pieces(QStringView text);

} // namespace MarkdownMath

// The text's grapheme clusters, in order.
std::vector<QStringView> graphemeClusters(QStringView text);
// The number of grapheme clusters of the text.
qsizetype characterCount(QStringView text);

} // namespace kv
