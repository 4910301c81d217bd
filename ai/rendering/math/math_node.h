#pragma once
// The tree a formula is read into: atoms with their spacing class, rows, scripts, fractions,
// radicals, fences, accents, spaces, styles and tables. Immutable once built; subtrees are
// shared; equality and hashing are structural.

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

struct MathNode;
using MathNodePtr = std::shared_ptr<const MathNode>;

// Storage for the node lists of rows. A formula's rows are many short lists made and freed
// together: the usual sizes of their storage are kept for reuse by the thread that frees them.
void* allocateNodeList(std::size_t bytes);
void freeNodeList(void* storage, std::size_t bytes) noexcept;

template <typename T>
struct NodeListAllocator {
    using value_type = T;

    NodeListAllocator() = default;
    template <typename U>
    NodeListAllocator(const NodeListAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(allocateNodeList(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeNodeList(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const NodeListAllocator<U>&) const noexcept
    {
        return true;
    }
};

struct MathNode {
    enum class Case { symbol, text, operatorName, largeOperator, row, scripts, stack, fraction, radical, fenced, delimiter, accent,
                      overline, underline, boxed, space, styled, table };
    enum class Kind { ord, op, bin, rel, open, close, punct, inner };
    enum class Style { display, text, script, scriptScript };
    enum class Alphabet { italic, upright, bold, boldItalic, doubleStruck, script, fraktur, sansSerif, monospace };

    using List = std::vector<MathNode, NodeListAllocator<MathNode>>;

    struct Table {
        enum class Alignment { leading, center, trailing };
        std::vector<std::vector<MathNode>> rows; // every cell a row node
        std::vector<Alignment> alignments;
        std::vector<double> gaps;
        Style style = Style::text;
        bool operator==(const Table&) const = default;
    };

    // Made member by member: a node value-initialised as an aggregate would be cleared whole
    // first, and most nodes are made in their place in a list.
    MathNode() noexcept {}

    Case kind = Case::row;
    QString text;            // symbol, text, operatorName, largeOperator, delimiter; accent: mark; fenced: open
    QString close;           // fenced
    Kind atom = Kind::ord;   // symbol, text, delimiter
    bool flag = false;       // operator limits, fraction rule, accent wide
    int size = 0;            // delimiter
    double mu = 0;           // space
    std::optional<Style> style; // fraction (may be absent), styled
    List items; // row
    // base/numerator/radicand/body/content; superscript/over/denominator/degree; subscript/under.
    MathNodePtr first;
    MathNodePtr second;
    MathNodePtr third;
    std::shared_ptr<const Table> table;

    static MathNode symbol(QString text, Kind kind);
    static MathNode textNode(QString text, Kind kind);
    static MathNode operatorName(QString text, bool limits);
    static MathNode largeOperator(QString text, bool limits);
    static MathNode row(List items);
    static MathNode scripts(MathNode base, std::optional<MathNode> superscript, std::optional<MathNode> subscript);
    static MathNode stack(MathNode base, std::optional<MathNode> over, std::optional<MathNode> under);
    static MathNode fraction(MathNode numerator, MathNode denominator, bool rule, std::optional<Style> style);
    static MathNode radical(MathNode radicand, std::optional<MathNode> degree);
    static MathNode fenced(QString open, MathNode body, QString close);
    static MathNode delimiter(QString text, int size, Kind kind);
    static MathNode accent(MathNode base, QString mark, bool wide);
    static MathNode wrap(Case kind, MathNode content); // overline, underline, boxed
    static MathNode space(double mu);
    static MathNode styled(Style style, MathNode content);
    static MathNode makeTable(Table table);

    bool operator==(const MathNode& other) const;
};

// The node moved into a shared one. A formula's tree is many small shared nodes made and freed
// together: their blocks are kept for reuse by the thread that frees them.
MathNodePtr shareNode(MathNode&& node);

// Agrees with ==: equal trees hash alike, shared or not (a space of 0 and of -0 included).
std::size_t qHash(const MathNode& node, std::size_t seed = 0) noexcept;

} // namespace kv
