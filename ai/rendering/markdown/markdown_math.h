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

// The same pieces as views of the text, for callers that copy only what they keep.
struct PieceView {
    Piece::Kind kind = Piece::Kind::text;
    QStringView text;
    bool display = false;
    QStringView source;
};
std::vector<PieceView> pieceViews(QStringView text);
// The same into `pieces`, cleared first: a caller that splits many texts keeps one list.
void pieceViews(QStringView text, std::vector<PieceView>& pieces);

} // namespace MarkdownMath

// The text's grapheme clusters, in order.
std::vector<QStringView> graphemeClusters(QStringView text);

// The text's grapheme clusters by index, as graphemeClusters gives them. A text whose every unit
// is a cluster of its own (ASCII without CR) keeps no list: cluster i is unit i.
class GraphemeIndex {
public:
    explicit GraphemeIndex(QStringView text);
    size_t size() const { return m_simple ? static_cast<size_t>(m_text.size()) : m_clusters.size(); }
    [[gnu::always_inline]] QStringView operator[](size_t i) const
    {
        return m_simple ? QStringView(m_text.data() + i, 1) : m_clusters[i];
    }

private:
    QStringView m_text;
    bool m_simple = true;
    std::vector<QStringView> m_clusters;
};
// The number of grapheme clusters of the text.
qsizetype characterCount(QStringView text);

} // namespace kv
