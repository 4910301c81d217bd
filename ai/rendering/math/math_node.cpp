/*
 * Builds the nodes of a formula's tree, compares and hashes them, and recycles their memory. The
 * factories fill in the fields that their case uses and pass children through shareNode, which
 * takes its block from a per-thread free list; the lists of rows get their storage from similar
 * free lists through allocateNodeList. A block joins the list of the thread that frees it,
 * whichever thread took it, so no locking is needed. Equality and qHash walk the same fields, and
 * a field added to one has to be considered in the other.
 */
#include "ai/rendering/math/math_node.h"

#include <QHashFunctions>

#include <cstddef>
#include <new>

namespace kv {

namespace {

// Freed blocks of one size, kept per thread. The state is plain data, so that it stays readable
// while the thread's other objects are destroyed; a keeper object, made with the first block,
// frees the kept blocks when the thread ends and closes the list, after which blocks go straight
// back to the heap.
struct FreeBlock {
    // The link is written into the first bytes of the freed block itself, so the list needs no
    // memory of its own.
    FreeBlock* next;
};

template <size_t Size>
struct BlockList {
    FreeBlock* head;
    // Length of the chain at `head`, kept in step by takeBlock and giveBackBlock so that the limit
    // is checked without a walk.
    int count;
    // Set once, by the keeper's destructor, and not cleared again.
    bool closed;
};

template <size_t Size>
thread_local BlockList<Size> blockList{nullptr, 0, false};

template <size_t Size>
struct BlockKeeper {
    ~BlockKeeper()
    {
        BlockList<Size>& list = blockList<Size>;
        while (list.head) {
            FreeBlock* block = list.head;
            // The link is read before the delete, because it lives inside the block being freed.
            list.head = block->next;
            ::operator delete(block);
        }
        list.count = 0;
        list.closed = true;
    }
};

// Makes the thread's keeper of blocks of this size, once: a thread that only frees blocks keeps
// them too, and they must go when it ends.
template <size_t Size>
void keepUntilThreadEnds()
{
    // Constructed when control first passes here on a thread, which also registers its destructor
    // for the thread's end.
    thread_local BlockKeeper<Size> keeper;
    (void)keeper;
}

// Enough blocks for the trees of a long reply; more go back to the heap. Under the address
// sanitizer none are kept, so that it still sees every block freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr int keptBlocks = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// With a limit of 0 the test `count < limit` cannot hold, so giveBackBlock sends each block to the
// heap.
constexpr int keptBlocks = 0;
#else
constexpr int keptBlocks = 4096;
#endif
#else
constexpr int keptBlocks = 4096;
#endif

// Takes a kept block of the size, or a new one.
template <size_t Size>
void* takeBlock()
{
    BlockList<Size>& list = blockList<Size>;
    if (FreeBlock* block = list.head) {
        // The block freed last is reused first. Its link is overwritten later by whatever is
        // constructed in it.
        list.head = block->next;
        --list.count;
        return block;
    }
    return ::operator new(Size);
}

// Keeps the block for reuse while fewer than `limit` are kept, else frees it.
template <size_t Size>
void giveBackBlock(void* p, int limit) noexcept
{
    BlockList<Size>& list = blockList<Size>;
    // The list is chosen by size alone: two types of equal size share one list and one count, even
    // if their callers pass different limits.
    if (!list.closed && list.count < limit) {
        if (!list.head)
            keepUntilThreadEnds<Size>();
        // The object in the block must already be destroyed, since its first bytes are overwritten
        // here.
        auto* block = static_cast<FreeBlock*>(p);
        block->next = list.head;
        list.head = block;
        ++list.count;
        return;
    }
    ::operator delete(p);
}

// allocate_shared rebinds this to its own type, which holds the reference counts and the node
// together, so sizeof(T) is larger than a node.
template <typename T>
struct NodeBlockAllocator {
    using value_type = T;
    // A free block must have room for the link, and plain operator new promises no alignment
    // beyond max_align_t.
    static_assert(sizeof(T) >= sizeof(FreeBlock) && alignof(T) <= alignof(std::max_align_t));

    NodeBlockAllocator() = default;
    template <typename U>
    NodeBlockAllocator(const NodeBlockAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        // Single objects come from the free list. deallocate makes the same choice from the same
        // `n`, so a block returns where it came from.
        if (n == 1)
            return static_cast<T*>(takeBlock<sizeof(T)>());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, size_t n) noexcept
    {
        if (n == 1)
            giveBackBlock<sizeof(T)>(p, keptBlocks);
        else
            ::operator delete(p);
    }

    // The allocator has no state, so what one copy allocates another may free.
    template <typename U>
    bool operator==(const NodeBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Lists are read with room for four nodes, and grow to eight: those two sizes are kept, as many
// as the rows of a long reply's formulas.
constexpr size_t smallList = 4 * sizeof(MathNode);
// Eight follows from a vector that doubles its capacity of four. With another growth factor the
// sizes do not match and the storage comes from the heap.
constexpr size_t grownList = 8 * sizeof(MathNode);
// With 4096 kept blocks these come to 1024 small and 256 grown lists per thread.
constexpr int keptSmallLists = keptBlocks / 4;
constexpr int keptGrownLists = keptBlocks / 16;

// An absent child becomes a null pointer, which equality and hashing read as "not there".
MathNodePtr share(std::optional<MathNode> node)
{
    return node ? shareNode(std::move(*node)) : nullptr;
}

// Shared subtrees, and two absent ones, are equal by address, which saves walking them. An absent
// child never equals a present one.
bool samePointee(const MathNodePtr& a, const MathNodePtr& b)
{
    if (a == b)
        return true;
    return a && b && *a == *b;
}

} // namespace

// Only the exact byte counts match. The vector frees with the capacity it allocated with, so both
// functions pick the same list.
void* allocateNodeList(size_t bytes)
{
    if (bytes == smallList)
        return takeBlock<smallList>();
    if (bytes == grownList)
        return takeBlock<grownList>();
    return ::operator new(bytes);
}

void freeNodeList(void* storage, size_t bytes) noexcept
{
    if (bytes == smallList)
        giveBackBlock<smallList>(storage, keptSmallLists);
    else if (bytes == grownList)
        giveBackBlock<grownList>(storage, keptGrownLists);
    else
        ::operator delete(storage);
}

// Node and reference counts share one allocation. The source is left moved from.
MathNodePtr shareNode(MathNode&& node)
{
    return std::allocate_shared<const MathNode>(NodeBlockAllocator<MathNode>(), std::move(node));
}

MathNode MathNode::symbol(QString text, Kind kind)
{
    MathNode n;
    n.kind = Case::symbol;
    n.text = std::move(text);
    n.atom = kind;
    return n;
}

MathNode MathNode::textNode(QString text, Kind kind)
{
    MathNode n = symbol(std::move(text), kind);
    n.kind = Case::text;
    return n;
}

MathNode MathNode::operatorName(QString text, bool limits)
{
    MathNode n;
    n.kind = Case::operatorName;
    n.text = std::move(text);
    n.flag = limits;
    return n;
}

MathNode MathNode::largeOperator(QString text, bool limits)
{
    MathNode n = operatorName(std::move(text), limits);
    n.kind = Case::largeOperator;
    return n;
}

MathNode MathNode::row(List items)
{
    MathNode n;
    n.kind = Case::row;
    n.items = std::move(items);
    return n;
}

MathNode MathNode::scripts(MathNode base, std::optional<MathNode> superscript, std::optional<MathNode> subscript)
{
    MathNode n;
    n.kind = Case::scripts;
    n.first = share(std::move(base));
    n.second = share(std::move(superscript));
    n.third = share(std::move(subscript));
    return n;
}

// Uses the same slots as scripts: `second` is what stands over the base, `third` what stands under
// it.
MathNode MathNode::stack(MathNode base, std::optional<MathNode> over, std::optional<MathNode> under)
{
    MathNode n = scripts(std::move(base), std::move(over), std::move(under));
    n.kind = Case::stack;
    return n;
}

MathNode MathNode::fraction(MathNode numerator, MathNode denominator, bool rule, std::optional<Style> style)
{
    MathNode n;
    n.kind = Case::fraction;
    n.first = share(std::move(numerator));
    n.second = share(std::move(denominator));
    n.flag = rule;
    n.style = style;
    return n;
}

MathNode MathNode::radical(MathNode radicand, std::optional<MathNode> degree)
{
    MathNode n;
    n.kind = Case::radical;
    n.first = share(std::move(radicand));
    n.second = share(std::move(degree));
    return n;
}

MathNode MathNode::fenced(QString open, MathNode body, QString close)
{
    MathNode n;
    n.kind = Case::fenced;
    n.text = std::move(open);
    n.first = share(std::move(body));
    n.close = std::move(close);
    return n;
}

MathNode MathNode::delimiter(QString text, int size, Kind kind)
{
    MathNode n = symbol(std::move(text), kind);
    n.kind = Case::delimiter;
    n.size = size;
    return n;
}

MathNode MathNode::accent(MathNode base, QString mark, bool wide)
{
    MathNode n;
    n.kind = Case::accent;
    n.first = share(std::move(base));
    n.text = std::move(mark);
    n.flag = wide;
    return n;
}

// Used for cases whose only content is `first`; styled builds on it and adds its style.
MathNode MathNode::wrap(Case kind, MathNode content)
{
    MathNode n;
    n.kind = kind;
    n.first = share(std::move(content));
    return n;
}

MathNode MathNode::space(double mu)
{
    MathNode n;
    n.kind = Case::space;
    n.mu = mu;
    return n;
}

MathNode MathNode::styled(Style style, MathNode content)
{
    MathNode n = wrap(Case::styled, std::move(content));
    n.style = style;
    return n;
}

MathNode MathNode::makeTable(Table table)
{
    MathNode n;
    n.kind = Case::table;
    // The table is held by pointer, so copying the node does not copy its cells.
    n.table = std::make_shared<const Table>(std::move(table));
    return n;
}

bool MathNode::operator==(const MathNode& o) const
{
    // The node's own fields and its items are compared before the child pointers; a difference in
    // kind or text ends the comparison at once.
    if (kind != o.kind || text != o.text || close != o.close || atom != o.atom || flag != o.flag || size != o.size || mu != o.mu ||
        style != o.style || items != o.items)
        return false;
    if (!samePointee(first, o.first) || !samePointee(second, o.second) || !samePointee(third, o.third))
        return false;
    if (table == o.table)
        return true;
    return table && o.table && *table == *o.table;
}

namespace {

// The running hash is mixed with shifted copies of itself, so the order of the values matters and
// a swapped numerator and denominator usually differ.
std::size_t combine(std::size_t h, std::size_t value)
{
    return h ^ (value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

std::size_t hashNumber(double value)
{
    // 0 and -0 are equal numbers.
    return ::qHash(value == 0 ? 0.0 : value);
}

std::size_t hashPointee(const MathNodePtr& node)
{
    // The 1 keeps a child whose hash is 0 apart from an absent one.
    return node ? qHash(*node) + 1 : 0;
}

} // namespace

std::size_t qHash(const MathNode& node, std::size_t seed) noexcept
{
    std::size_t h = combine(seed, static_cast<std::size_t>(node.kind));
    // Inside this namespace the plain name finds the node overload first, so Qt's overloads are
    // called with the global qualifier.
    h = combine(h, ::qHash(node.text));
    h = combine(h, ::qHash(node.close));
    h = combine(h, static_cast<std::size_t>(node.atom));
    h = combine(h, node.flag ? 1 : 0);
    h = combine(h, static_cast<std::size_t>(node.size));
    h = combine(h, hashNumber(node.mu));
    // Display style has the value 0, so without the 1 it would hash like an absent style.
    h = combine(h, node.style ? static_cast<std::size_t>(*node.style) + 1 : 0);
    h = combine(h, node.items.size());
    for (const MathNode& item : node.items)
        h = combine(h, qHash(item));
    h = combine(h, hashPointee(node.first));
    h = combine(h, hashPointee(node.second));
    h = combine(h, hashPointee(node.third));
    if (node.table) {
        const MathNode::Table& table = *node.table;
        h = combine(h, static_cast<std::size_t>(table.style) + 1);
        for (const auto& row : table.rows) {
            // Row lengths are mixed in so that the same cells split differently over rows hash
            // differently.
            h = combine(h, row.size());
            for (const MathNode& cell : row)
                h = combine(h, qHash(cell));
        }
        for (const MathNode::Table::Alignment alignment : table.alignments)
            h = combine(h, static_cast<std::size_t>(alignment));
        for (const double gap : table.gaps)
            h = combine(h, hashNumber(gap));
    }
    return h;
}

} // namespace kv
