/*
 * Cuts an assistant reply into display segments, turns those into plain-text pieces that carry a
 * leaf path, and looks for the query in the pieces. Data runs from chatSegments through findPieces
 * to ChatFindState::search, which returns one flat list of occurrences in display order. The
 * current match is an index into that list. Both step and highlight call search, so they share its
 * numbering and the per-message cache it rebuilds.
 */
#include "ai/transcript/chat_find.h"

#include "ai/chat/system_instructions.h"
#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/markdown/markdown_block.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>

namespace kv {

std::vector<ChatSegment> chatSegments(const ChatMessage& message)
{
    // Items placed into the text at their offsets; at one offset reasoning comes first, then
    // searches and tool calls by their sequence.
    struct Placed {
        qint64 offset;
        qint64 anchor; // as recorded: an item past the text's end keeps its place among the others
        int order;
        qint64 sequence;
        ChatSegment::Kind kind;
        int index;
    };
    std::vector<Placed> placed;
    const qint64 length = message.text.size();
    // Offsets count the characters a user sees (as the reply was when the item came); the text is
    // cut in UTF-16 units, which differ once an emoji, a combining mark or a CR LF came before.
    // A reply of text alone places nothing: its text is not read for this (a long one streams).
    const bool placesItems = !message.reasoning.empty() || !message.searches.empty() || !message.toolUses.empty();
    // Below U+0300 and without a carriage return, one UTF-16 unit is one visible character, so
    // offsets work as they are and the boundary table is not built.
    const bool unitsAreCharacters = !placesItems || std::all_of(message.text.cbegin(), message.text.cend(),
                                                                [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
    // Entry n is the unit where visible character n starts. For "cafe", U+0301 and a space it
    // holds 0, 1, 2, 3, 5, 6, so offset 5 cuts at unit 6.
    std::vector<qint64> boundaries;
    if (!unitsAreCharacters) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, message.text);
        boundaries.push_back(0);
        // toNextBoundary returns -1 once the end is passed, which stops the loop; the end itself
        // is the last entry.
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
            boundaries.push_back(at);
    }
    const auto clampOffset = [&](qint64 offset) {
        if (unitsAreCharacters)
            return std::clamp<qint64>(offset, 0, length);
        return offset <= 0 ? 0 : offset >= qint64(boundaries.size()) ? length : boundaries[size_t(offset)];
    };
    for (int i = 0; i < int(message.reasoning.size()); ++i)
        placed.push_back({clampOffset(message.reasoning[size_t(i)].textOffset), message.reasoning[size_t(i)].textOffset, 0, 0,
                          ChatSegment::Kind::reasoning, i});
    for (int i = 0; i < int(message.searches.size()); ++i)
        placed.push_back({clampOffset(message.searches[size_t(i)].textOffset), message.searches[size_t(i)].textOffset, 1,
                          message.searches[size_t(i)].sequence, ChatSegment::Kind::search, i});
    for (int i = 0; i < int(message.toolUses.size()); ++i)
        placed.push_back({clampOffset(message.toolUses[size_t(i)].textOffset), message.toolUses[size_t(i)].textOffset, 1,
                          message.toolUses[size_t(i)].sequence, ChatSegment::Kind::tools, i});
    // Clamping never reverses two offsets, so sorting by anchor also leaves `offset`
    // non-decreasing, which the cutting loop below relies on. Items equal in all three keys, such
    // as two reasoning blocks at one offset, keep their order in the message.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.anchor, a.order, a.sequence) < std::tie(b.anchor, b.order, b.sequence);
    });

    std::vector<ChatSegment> segments;
    qint64 from = 0;
    // `from` is the end of the text already emitted. An empty stretch adds no segment, so items at
    // one offset stand next to each other.
    const auto addText = [&](qint64 to) {
        if (to > from)
            segments.push_back({ChatSegment::Kind::text, message.text.mid(from, to - from), {}});
        from = std::max(from, to);
    };
    for (const Placed& item : placed) {
        // Must be read before addText, which moves `from` up to the item.
        const bool textBetween = item.offset > from;
        addText(item.offset);
        // A tool call joins the run before it when neither text nor another item stands between:
        // calls at offsets 3 and 3 give one segment with two items, while a search between them
        // starts a new run.
        if (item.kind == ChatSegment::Kind::tools && !textBetween && !segments.empty()
            && segments.back().kind == ChatSegment::Kind::tools) {
            segments.back().items.push_back(item.index);
            continue;
        }
        ChatSegment segment{item.kind, {}, {item.index}};
        if (item.kind == ChatSegment::Kind::reasoning)
            segment.text = message.reasoning[size_t(item.index)].text;
        segments.push_back(std::move(segment));
    }
    // The text after the last item, or the whole text when nothing was placed.
    addText(length);
    return segments;
}

namespace {

QString inlinePlainText(const QString& text)
{
    // Searching the rendered text lets "bold text" match `**bold** text` and keeps the asterisks
    // from matching.
    return markdownAttributedString(text).plainText();
}

// Walks a block depth first and appends its text in reading order. Lists extend the path by item
// and block index, quotes by block index: a paragraph opening the second item of a list at {0, 1}
// gets {0, 1, 1, 0}.
void blockPieces(const MarkdownBlock& block, const QList<int>& path, std::vector<ChatFindPiece>& out)
{
    using K = MarkdownBlock::Kind;
    switch (block.kind) {
    case K::heading:
    case K::paragraph: out.push_back({path, inlinePlainText(block.text)}); break;
    // Code skips the inline parser, so asterisks in it stay searchable.
    case K::code: out.push_back({path, block.text}); break;
    case K::bulletList:
    case K::numberedList:
        for (int k = 0; k < int(block.items.size()); ++k)
            for (int i = 0; i < int(block.items[size_t(k)].blocks.size()); ++i)
                blockPieces(block.items[size_t(k)].blocks[size_t(i)], path + QList<int>{k, i}, out);
        break;
    case K::quote:
        for (int i = 0; i < int(block.blocks.size()); ++i)
            blockPieces(block.blocks[size_t(i)], path + QList<int>{i}, out);
        break;
    case K::table:
        // The header is row 0 and body row r is stored as r + 1, so the first body cell of a table
        // at {0, 2} is {0, 2, 1, 0}.
        for (int c = 0; c < int(block.table.header.size()); ++c)
            out.push_back({path + QList<int>{0, c}, inlinePlainText(block.table.header[c])});
        for (int r = 0; r < int(block.table.rows.size()); ++r)
            for (int c = 0; c < int(block.table.rows[size_t(r)].size()); ++c)
                out.push_back({path + QList<int>{r + 1, c}, inlinePlainText(block.table.rows[size_t(r)][c])});
        break;
    case K::math:
    case K::pendingMath:
    case K::rule: break;
    }
}

} // namespace

std::vector<ChatFindPiece> findPieces(const ChatMessage& message)
{
    if (message.role != ChatMessage::Role::assistant)
        return {{{0}, message.text}};
    std::vector<ChatFindPiece> pieces;
    const std::vector<ChatSegment> segments = chatSegments(message);
    // Searches and tool runs give no piece but still use up an index, so a leaf's first number is
    // the segment's position in chatSegments.
    for (int s = 0; s < int(segments.size()); ++s) {
        const ChatSegment& segment = segments[size_t(s)];
        if (segment.kind == ChatSegment::Kind::reasoning) {
            // What the reasoning block shows, so a counted match is one it can colour.
            pieces.push_back({{s}, message.reasoning[size_t(segment.items.front())].displayText()});
        } else if (segment.kind == ChatSegment::Kind::text) {
            QString text = extractChoices(segment.text).text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // Text ahead of a later segment is parsed as finished even while the reply streams.
            const bool streaming = message.state == ChatMessage::State::streaming && s == int(segments.size()) - 1;
            const std::vector<MarkdownBlock> blocks = MarkdownBlock::parse(text, streaming);
            for (int b = 0; b < int(blocks.size()); ++b)
                blockPieces(blocks[size_t(b)], {s, b}, pieces);
        }
    }
    return pieces;
}

std::optional<ChatTextHighlight> ChatFindHighlight::forMessage(const QUuid& id) const
{
    if (!matches.contains(id))
        return std::nullopt;
    ChatTextHighlight highlight{query, std::nullopt};
    // Other messages with matches still get the query, with no match marked as current.
    if (current && current->messageID == id)
        highlight.current = current;
    return highlight;
}

void ChatFindState::setQuery(const QString& query)
{
    // Compares the text as typed, not the needle: going from "x" to "x " counts as a new query and
    // returns to the first match.
    if (query == m_query)
        return;
    m_query = query;
    // Sent before the index is reset, so a directly connected slot still reads the old current().
    Q_EMIT queryChanged();
    setCurrent(0);
}

void ChatFindState::setCurrent(int current)
{
    // There is no upper bound here, as the number of matches is unknown; highlight clamps when it
    // reads the index.
    current = std::max(current, 0);
    if (current == m_current)
        return;
    m_current = current;
    Q_EMIT currentChanged();
}

std::vector<ChatFindOccurrence> ChatFindState::search(const std::vector<ChatMessage>& messages)
{
    const QString needle = this->needle();
    std::vector<ChatFindOccurrence> result;
    if (needle.isEmpty()) {
        m_cache.clear();
        return result;
    }
    // Built afresh from the messages passed in, so entries for messages no longer in the list are
    // dropped.
    std::map<QUuid, Entry> cache;
    for (const ChatMessage& message : messages) {
        auto old = m_cache.find(message.id);
        // The whole message is compared, so a reply that grew while streaming is searched again
        // although its id is the same.
        if (old != m_cache.end() && old->second.needle == needle && old->second.message == message) {
            result.insert(result.end(), old->second.found.begin(), old->second.found.end());
            cache.insert_or_assign(message.id, std::move(old->second));
            continue;
        }
        Entry entry{needle, message, {}};
        for (const ChatFindPiece& piece : findPieces(message)) {
            // Pieces are searched one at a time, so a match cannot span two blocks or cells, and
            // `i` restarts at 0 in each piece.
            const auto ranges = findRanges(piece.text, needle);
            for (int i = 0; i < int(ranges.size()); ++i)
                entry.found.push_back({piece.leaf, i, message.id});
        }
        result.insert(result.end(), entry.found.begin(), entry.found.end());
        cache.insert_or_assign(message.id, std::move(entry));
    }
    m_cache = std::move(cache);
    return result;
}

void ChatFindState::step(int direction, const std::vector<ChatMessage>& messages)
{
    const int n = int(search(messages).size());
    if (n == 0)
        return;
    // In C++ the remainder keeps the sign of the dividend, hence the added n: from 0 back by one
    // among 3 matches, -1 + 3 gives 2.
    const int next = (((m_current + direction) % n) + n) % n;
    setCurrent(next);
}

std::optional<ChatFindHighlight> ChatFindState::highlight(const std::vector<ChatMessage>& messages, int* count)
{
    if (count)
        *count = 0;
    if (!isActive())
        return std::nullopt;
    const std::vector<ChatFindOccurrence> found = search(messages);
    if (count)
        *count = int(found.size());
    ChatFindHighlight result{needle(), {}, std::nullopt};
    for (const ChatFindOccurrence& occurrence : found)
        result.matches.insert(occurrence.messageID);
    // Clamps only what is shown; m_current is left as it was.
    if (!found.empty())
        result.current = found[size_t(std::min(int(found.size()) - 1, m_current))];
    return result;
}

} // namespace kv
