#include "ai/rendering/markdown/inline_markdown.h"

#include "ai/rendering/markdown/markdown_math.h"
#include "ai/rendering/markdown/shared_text_buffer.h"
#include "markdown/markdown_rules.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <variant>

namespace kv {

QString StyledText::plainText() const
{
    QString text;
    for (const StyledRun& run : runs)
        text += run.text;
    return text;
}

void StyledText::append(const QString& text, const InlineStyle& style)
{
    if (text.isEmpty())
        return;
    if (!runs.empty() && !style.formula && !runs.back().style.formula && runs.back().style == style)
        runs.back().text += text;
    else
        runs.push_back({text, style});
}

std::optional<QChar> standInCharacter(qsizetype n)
{
    if (n < 0 || 0xE000 + n > 0xF8FF)
        return std::nullopt;
    return QChar(static_cast<char16_t>(0xE000 + n));
}

namespace {

// The first unit in [from, to) that is one of `Units`, or `to`. Texts are scanned eight units at a
// time where SSE2 is there: most of a reply is ordinary text between rare syntax characters.
template <char16_t... Units>
qsizetype findAnyOf(const char16_t* text, qsizetype from, qsizetype to)
{
    qsizetype i = from;
#ifdef __SSE2__
    for (; i + 8 <= to; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(Units))))), ...);
        if (const int mask = _mm_movemask_epi8(hits))
            return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    // The rest, and short texts, a unit at a time: a bit per ASCII unit says whether it is one.
    static_assert(((Units < 128) && ...));
    constexpr std::uint64_t low = ((Units < 64 ? std::uint64_t(1) << (Units & 63) : 0) | ...);
    constexpr std::uint64_t high = ((Units >= 64 ? std::uint64_t(1) << (Units & 63) : 0) | ...);
    for (; i < to; ++i) {
        const char16_t u = text[i];
        if (u < 128 && (((u < 64 ? low : high) >> (u & 63)) & 1))
            return i;
    }
    return to;
}

// One piece of parsed inline text: literal text, or a run of emphasis delimiters still waiting
// for its partner. Text is a view of the input or of a copy the parser keeps.
struct InlineNode {
    QStringView text;
    qsizetype count = 0;
    qsizetype originalCount = 0;
    int link = -1; // index of the parser's link destinations; -1: no link
    char16_t delimiter = 0; // 0 for text
    bool emphasized = false;
    bool stronglyEmphasized = false;
    bool code = false;
    bool strikethrough = false;
    bool canOpen = false;
    bool canClose = false;
};

// Literal text on its way to a node: a range of the input while it is one piece, copied out
// only when an escape breaks it.
class PendingText {
public:
    PendingText(QStringView source, std::vector<QString>& copies)
        : m_source(source), m_copies(copies)
    {
    }

    bool isEmpty() const { return m_from == m_to && !m_copied; }

    // Asked for every unit of a link's destination: kept in line.
    [[gnu::always_inline]] void add(qsizetype at, qsizetype length)
    {
        if (!m_copied && (m_from == m_to || m_to == at)) {
            if (m_from == m_to)
                m_from = at;
            m_to = at + length;
            return;
        }
        if (!m_copied) {
            m_text = m_source.mid(m_from, m_to - m_from).toString();
            m_copied = true;
        }
        m_text += m_source.mid(at, length);
    }

    QStringView take()
    {
        QStringView text;
        if (m_copied) {
            // The copy's characters stay where they are when the list of copies grows.
            m_copies.push_back(std::move(m_text));
            text = m_copies.back();
        } else {
            text = m_source.sliced(m_from, m_to - m_from);
        }
        m_text = QString();
        m_copied = false;
        m_from = m_to = 0;
        return text;
    }

private:
    QStringView m_source;
    std::vector<QString>& m_copies;
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    QString m_text;
    bool m_copied = false;
};

bool isPunctuation(QChar c)
{
    // Below 0x80 the punctuation and symbol categories hold exactly the ASCII punctuation.
    if (c.unicode() < 0x80)
        return markdown_rules::isAsciiPunctuation(c.unicode());
    return c.isPunct() || c.isSymbol();
}

class InlineParser {
public:
    explicit InlineParser(QStringView text)
        : m_text(text), m_units(text.utf16())
    {
    }

    // Appends the nodes of [from, to) to `nodes`, their emphasis resolved among themselves.
    void parse(qsizetype from, qsizetype to, int link, std::vector<InlineNode>& nodes)
    {
        const size_t first = nodes.size();
        PendingText pending(m_text, m_copies);
        auto flush = [&] {
            if (!pending.isEmpty()) {
                InlineNode& node = nodes.emplace_back();
                node.text = pending.take();
                node.link = link;
            }
        };
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text[i];
            if (c == u'\\' && i + 1 < to && markdown_rules::isAsciiPunctuation(m_text[i + 1].unicode())) {
                pending.add(i + 1, 1);
                i += 2;
            } else if (c == u'`') {
                qsizetype run = 0;
                while (i + run < to && m_text[i + run] == u'`')
                    ++run;
                const auto close = findBacktickRun(i + run, to, run);
                if (!close) {
                    pending.add(i, run);
                    i += run;
                    continue;
                }
                flush();
                QStringView code = m_text.mid(i + run, *close - i - run);
                if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty())
                    code = code.mid(1, code.size() - 2);
                InlineNode& node = nodes.emplace_back();
                node.text = code;
                node.code = true;
                node.link = link;
                i = *close + run;
            } else if (c == u'<' && link < 0) {
                if (const auto end = autolinkEnd(i, to)) {
                    flush();
                    const QStringView target = m_text.mid(i + 1, *end - i - 1);
                    m_links.push_back(target.indexOf(QChar(u':')) >= 0 ? target.toString() : QStringLiteral("mailto:").append(target));
                    InlineNode& node = nodes.emplace_back();
                    node.text = target;
                    node.link = static_cast<int>(m_links.size()) - 1;
                    i = *end + 1;
                } else {
                    pending.add(i, 1);
                    ++i;
                }
            } else if (c == u'[' && link < 0) {
                if (auto parsed = parseLink(i, to)) {
                    flush();
                    // A link without a destination is no link, and may hold links of its own.
                    int inner = -1;
                    if (!parsed->destination.isEmpty()) {
                        m_links.push_back(parsed->destination.toString());
                        inner = static_cast<int>(m_links.size()) - 1;
                    }
                    parse(i + 1, parsed->closeBracket, inner, nodes);
                    i = parsed->end;
                } else {
                    pending.add(i, 1);
                    ++i;
                }
            } else if (c == u'*' || c == u'_' || c == u'~') {
                qsizetype run = 0;
                while (i + run < to && m_text[i + run] == c)
                    ++run;
                if (c == u'~' && run > 2) {
                    pending.add(i, run);
                    i += run;
                    continue;
                }
                flush();
                const QChar before = i > from ? m_text[i - 1] : QChar(u' ');
                const QChar after = i + run < to ? m_text[i + run] : QChar(u' ');
                const bool beforeSpace = before.isSpace();
                const bool afterSpace = after.isSpace();
                const bool leftFlanking = !afterSpace && (!isPunctuation(after) || beforeSpace || isPunctuation(before));
                const bool rightFlanking = !beforeSpace && (!isPunctuation(before) || afterSpace || isPunctuation(after));
                // A delimiter run's text is its character `count` times.
                InlineNode& node = nodes.emplace_back();
                node.link = link;
                node.delimiter = c.unicode();
                node.count = node.originalCount = run;
                if (c == u'_') {
                    node.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
                    node.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
                } else if (c == u'~') {
                    // Strikethrough opens before any non-space and closes after any non-space, as
                    // the common readers of the extension do.
                    node.canOpen = !afterSpace;
                    node.canClose = !beforeSpace;
                } else {
                    node.canOpen = leftFlanking;
                    node.canClose = rightFlanking;
                }
                i += run;
            } else {
                // Ordinary text up to the next character that may start syntax, in one piece.
                const qsizetype j = findAnyOf<u'\\', u'`', u'<', u'[', u'*', u'_', u'~'>(m_units, i + 1, to);
                pending.add(i, j - i);
                i = j;
            }
        }
        flush();
        resolveEmphasis(nodes, first);
    }

    const QString& link(int index) const
    {
        static const QString none;
        return index < 0 ? none : m_links[index];
    }

private:
    struct Link {
        qsizetype closeBracket = 0;
        QStringView destination;
        qsizetype end = 0;
    };

    std::optional<qsizetype> findBacktickRun(qsizetype from, qsizetype to, qsizetype length) const
    {
        qsizetype q = from;
        while (q < to) {
            if (m_text[q] != u'`') {
                ++q;
                continue;
            }
            qsizetype run = 0;
            while (q + run < to && m_text[q + run] == u'`')
                ++run;
            if (run == length)
                return q;
            q += run;
        }
        return std::nullopt;
    }

    std::optional<qsizetype> autolinkEnd(qsizetype at, qsizetype to) const
    {
        qsizetype q = at + 1;
        qsizetype scheme = 0;
        while (q + scheme < to && (m_text[q + scheme].isLetterOrNumber() || m_text[q + scheme] == u'+' ||
                                   m_text[q + scheme] == u'.' || m_text[q + scheme] == u'-') &&
               m_text[q + scheme].unicode() < 0x80)
            ++scheme;
        const bool uri = scheme >= 2 && scheme <= 32 && m_text[q].isLetter() && q + scheme < to && m_text[q + scheme] == u':';
        bool email = false;
        for (qsizetype k = q; k < to; ++k) {
            const QChar c = m_text[k];
            if (c == u'>')
                return (uri || email) && k > q ? std::optional(k) : std::nullopt;
            if (c == u'<' || c.isSpace() || c.unicode() < 0x20)
                return std::nullopt;
            if (c == u'@' && !uri)
                email = k > q;
        }
        return std::nullopt;
    }

    std::optional<Link> parseLink(qsizetype open, qsizetype to)
    {
        int depth = 0;
        qsizetype q = open;
        qsizetype close = -1;
        while (q < to) {
            const QChar c = m_text[q];
            if (c == u'\\') {
                q += 2;
                continue;
            }
            if (c == u'`') {
                qsizetype run = 0;
                while (q + run < to && m_text[q + run] == u'`')
                    ++run;
                if (const auto end = findBacktickRun(q + run, to, run)) {
                    q = *end + run;
                    continue;
                }
                q += run;
                continue;
            }
            if (c == u'[')
                ++depth;
            else if (c == u']' && --depth == 0) {
                close = q;
                break;
            }
            ++q;
        }
        if (close < 0 || close + 1 >= to || m_text[close + 1] != u'(')
            return std::nullopt;
        q = close + 2;
        auto skipSpaces = [&] {
            while (q < to && m_text[q].isSpace())
                ++q;
        };
        skipSpaces();
        PendingText destination(m_text, m_copies);
        if (q < to && m_text[q] == u'<') {
            ++q;
            while (q < to && m_text[q] != u'>' && m_text[q] != u'\n' && m_text[q] != u'<') {
                if (m_text[q] == u'\\' && q + 1 < to && markdown_rules::isAsciiPunctuation(m_text[q + 1].unicode()))
                    ++q;
                destination.add(q++, 1);
            }
            if (q >= to || m_text[q] != u'>')
                return std::nullopt;
            ++q;
        } else {
            int parens = 0;
            // Units between escapes go to the destination as one range.
            qsizetype run = q;
            while (q < to && !m_text[q].isSpace() && m_text[q].unicode() >= 0x20) {
                const QChar c = m_text[q];
                if (c == u'\\' && q + 1 < to && markdown_rules::isAsciiPunctuation(m_text[q + 1].unicode())) {
                    if (q > run)
                        destination.add(run, q - run);
                    destination.add(q + 1, 1);
                    q += 2;
                    run = q;
                    continue;
                }
                if (c == u'(')
                    ++parens;
                if (c == u')' && parens-- == 0)
                    break;
                ++q;
            }
            if (q > run)
                destination.add(run, q - run);
        }
        skipSpaces();
        if (q < to && (m_text[q] == u'"' || m_text[q] == u'\'' || m_text[q] == u'(')) {
            const QChar closing = m_text[q] == u'(' ? QChar(u')') : m_text[q];
            ++q;
            while (q < to && m_text[q] != closing) {
                if (m_text[q] == u'\\')
                    ++q;
                ++q;
            }
            if (q >= to)
                return std::nullopt;
            ++q;
            skipSpaces();
        }
        if (q >= to || m_text[q] != u')')
            return std::nullopt;
        return Link{close, destination.take(), q + 1};
    }

    static void resolveEmphasis(std::vector<InlineNode>& nodes, size_t first)
    {
        for (size_t c = first; c < nodes.size(); ++c) {
            InlineNode& closer = nodes[c];
            while (closer.delimiter != 0 && closer.canClose && closer.count > 0) {
                std::optional<size_t> found;
                for (size_t o = c; o-- > first;) {
                    const InlineNode& opener = nodes[o];
                    if (opener.delimiter != closer.delimiter || !opener.canOpen || opener.count == 0)
                        continue;
                    if (closer.delimiter == u'~') {
                        if (opener.count != closer.count)
                            continue;
                    } else if ((opener.canClose || closer.canOpen) && (opener.originalCount + closer.originalCount) % 3 == 0 &&
                               !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0)) {
                        continue;
                    }
                    found = o;
                    break;
                }
                if (!found)
                    break;
                InlineNode& opener = nodes[*found];
                const qsizetype use = closer.delimiter == u'~' ? closer.count : (opener.count >= 2 && closer.count >= 2 ? 2 : 1);
                for (size_t k = *found + 1; k < c; ++k) {
                    InlineNode& node = nodes[k];
                    if (closer.delimiter == u'~')
                        node.strikethrough = true;
                    else if (use == 2)
                        node.stronglyEmphasized = true;
                    else
                        node.emphasized = true;
                    // Delimiters inside a matched pair can no longer pair across it.
                    node.canOpen = node.canClose = false;
                }
                opener.count -= use;
                closer.count -= use;
            }
        }
    }

    QStringView m_text;
    const char16_t* m_units;
    // Texts copied because an escape broke them, and link destinations: nodes point into them.
    std::vector<QString> m_copies;
    // Most texts hold few links: kept without allocating.
    QVarLengthArray<QString, 4> m_links;
};

struct StandIn {
    std::variant<MathFormula, QString> value;
};

// Runs start from a copy of the plain style: a style made anew is cleared whole first, and
// then written again member by member.
const InlineStyle plainStyle;

// The texts of the runs of every call on this thread, written one after another into buffers of
// a few pages that they share: a reply's texts are many and short, and live only until they are
// laid out, so a buffer per text, or per call, would be most of the cost of making them.
SharedTextBuffer& runTexts()
{
    thread_local SharedTextBuffer texts(0, 64);
    return texts;
}

// The n-th stand-in is table[n] and its placeholder U+E000 + n. A formula goes into the run of
// its last placeholder, moved: the table is the caller's, dropped after this call.
StyledText restoreStandIns(StyledText parsed, QVarLengthArray<StandIn, 4>& table)
{
    if (table.empty())
        return parsed;
    // The restored runs are laid out first, as pieces of the parsed runs and of literal stand-ins,
    // neighbours of one style (formulas aside) joined, so that their texts go into one buffer.
    struct OutRun {
        const StyledRun* source;
        MathFormula* formula;
        qsizetype firstPiece;
        qsizetype endPiece;
        qsizetype standIn; // the formula's entry in the table
    };
    QVarLengthArray<OutRun, 8> out;
    QVarLengthArray<QStringView, 16> pieces;
    qsizetype total = 0;
    // How many runs each formula is still to go into: a placeholder already in the text may
    // stand a second time for the same formula.
    QVarLengthArray<int, 4> uses(table.size(), 0);
    static constexpr char16_t replacement = kObjectReplacementCharacter;
    auto add = [&](const StyledRun& source, QStringView text, MathFormula* formula, qsizetype standIn = -1) {
        if (text.isEmpty())
            return;
        if (!formula && !out.empty() && !out.back().formula && out.back().source->style == source.style)
            ++out.back().endPiece;
        else
            out.push_back({&source, formula, pieces.size(), pieces.size() + 1, standIn});
        pieces.push_back(text);
        total += text.size();
    };
    for (const StyledRun& run : parsed.runs) {
        qsizetype start = 0;
        const QStringView text = run.text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i].unicode();
            if (unit < 0xE000 || unit - 0xE000 >= table.size())
                continue;
            StandIn& found = table[unit - 0xE000];
            add(run, text.sliced(start, i - start), nullptr);
            if (const auto* literal = std::get_if<QString>(&found.value)) {
                add(run, *literal, nullptr);
            } else {
                add(run, QStringView(&replacement, 1), &std::get<MathFormula>(found.value), unit - 0xE000);
                ++uses[unit - 0xE000];
            }
            start = i + 1;
        }
        add(run, text.sliced(start), nullptr);
    }
    StyledText result;
    result.runs.reserve(static_cast<size_t>(out.size()));
    SharedTextBuffer& buffer = runTexts();
    // Room for every run's text and its null.
    buffer.reserve(total + out.size());
    for (const OutRun& restored : out) {
        for (qsizetype k = restored.firstPiece; k < restored.endPiece; ++k)
            buffer.write(pieces[k]);
        // Runs are made from their parts: a run made empty first would be cleared whole, and
        // then written again.
        if (restored.formula) {
            InlineStyle style = restored.source->style;
            if (--uses[restored.standIn] == 0)
                style.formula = std::move(*restored.formula);
            else
                style.formula = *restored.formula;
            result.runs.emplace_back(buffer.take(), std::move(style));
        } else {
            result.runs.emplace_back(buffer.take(), restored.source->style);
        }
    }
    return result;
}

} // namespace

StyledText parseInlineMarkdown(QStringView text)
{
    InlineParser parser(text);
    // The nodes live only for this call: one list per thread serves every call.
    thread_local std::vector<InlineNode> nodes;
    nodes.clear();
    parser.parse(0, text.size(), -1, nodes);
    auto sameStyle = [&](const InlineNode& a, const InlineNode& b) {
        return a.emphasized == b.emphasized && a.stronglyEmphasized == b.stronglyEmphasized && a.code == b.code &&
               a.strikethrough == b.strikethrough && (a.link == b.link || parser.link(a.link) == parser.link(b.link));
    };
    auto shown = [](const InlineNode& node) { return node.delimiter != 0 ? node.count > 0 : !node.text.isEmpty(); };
    // Neighbouring nodes of one style make one run. The runs are found first, so that their texts
    // are written into one buffer they all share.
    struct RunSpan {
        size_t begin;
        size_t end;
    };
    thread_local std::vector<RunSpan> spans;
    spans.clear();
    qsizetype total = 0;
    const InlineNode* last = nullptr;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const InlineNode& node = nodes[n];
        if (!shown(node))
            continue;
        if (last && sameStyle(*last, node)) {
            spans.back().end = n + 1;
        } else {
            spans.push_back({n, n + 1});
            last = &node;
        }
        total += node.delimiter != 0 ? node.count : node.text.size();
    }
    StyledText result;
    if (spans.empty())
        return result;
    result.runs.reserve(spans.size());
    SharedTextBuffer& buffer = runTexts();
    // Room for every run's text and its null.
    buffer.reserve(total + static_cast<qsizetype>(spans.size()));
    for (const RunSpan& span : spans) {
        for (size_t n = span.begin; n < span.end; ++n) {
            const InlineNode& node = nodes[n];
            if (!shown(node))
                continue;
            if (node.delimiter != 0)
                buffer.fill(node.count, node.delimiter);
            else
                buffer.write(node.text);
        }
        const InlineNode& node = nodes[span.begin];
        StyledRun& run = result.runs.emplace_back(buffer.take(), plainStyle);
        run.style.emphasized = node.emphasized;
        run.style.stronglyEmphasized = node.stronglyEmphasized;
        run.style.code = node.code;
        run.style.strikethrough = node.strikethrough;
        if (node.link >= 0)
            run.style.link = parser.link(node.link);
    }
    return result;
}

namespace {

enum class Syntax { none, inlineOnly, maybeMath };

// What the text may hold, in one pass: most texts are short, and many (table cells, items) hold
// no syntax.
Syntax syntaxIn(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    bool inlineSyntax = false;
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i math = _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'$')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'\\')));
        if (_mm_movemask_epi8(math))
            return Syntax::maybeMath;
        if (!inlineSyntax) {
            const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'`')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'<')));
            const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'[')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'*')));
            const __m128i marks = _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'_')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'~')));
            inlineSyntax = _mm_movemask_epi8(_mm_or_si128(quotes, _mm_or_si128(brackets, marks))) != 0;
        }
    }
#endif
    constexpr auto bit = [](char16_t u) { return u < 64 ? std::uint64_t(1) << u : 0; };
    constexpr auto highBit = [](char16_t u) { return u >= 64 && u < 128 ? std::uint64_t(1) << (u - 64) : 0; };
    constexpr std::uint64_t low = bit(u'$') | bit(u'<') | bit(u'*');
    constexpr std::uint64_t high = highBit(u'\\') | highBit(u'`') | highBit(u'[') | highBit(u'_') | highBit(u'~');
    for (; i < size; ++i) {
        const char16_t u = units[i];
        if (u >= 128 || !(((u < 64 ? low : high) >> (u & 63)) & 1))
            continue;
        if (u == u'$' || u == u'\\')
            return Syntax::maybeMath;
        inlineSyntax = true;
    }
    return inlineSyntax ? Syntax::inlineOnly : Syntax::none;
}

StyledText plainRun(QString text)
{
    StyledText result;
    if (!text.isEmpty()) {
        result.runs.reserve(1);
        result.runs.emplace_back(std::move(text), plainStyle);
    }
    return result;
}

StyledText styledWithMath(QStringView text);

} // namespace

StyledText markdownAttributedString(const QString& text)
{
    switch (syntaxIn(text)) {
    case Syntax::none: return plainRun(text);
    case Syntax::inlineOnly: return parseInlineMarkdown(text);
    case Syntax::maybeMath: return styledWithMath(text);
    }
    Q_UNREACHABLE();
}

StyledText markdownAttributedString(QStringView text)
{
    switch (syntaxIn(text)) {
    case Syntax::none: return plainRun(text.toString());
    case Syntax::inlineOnly: return parseInlineMarkdown(text);
    case Syntax::maybeMath: return styledWithMath(text);
    }
    Q_UNREACHABLE();
}

namespace {

// A text with a dollar sign or a backslash: its formulas are read before its Markdown.
StyledText styledWithMath(QStringView text)
{
    // The pieces live only for this call: one list per thread serves every call.
    thread_local std::vector<MarkdownMath::PieceView> pieces;
    MarkdownMath::pieceViews(text, pieces);
    if (pieces.empty() || (pieces.size() == 1 && pieces.front().kind == MarkdownMath::Piece::Kind::text))
        return parseInlineMarkdown(text);
    // The prepared text lives only for this call: one buffer per thread serves every call.
    thread_local QString prepared;
    prepared.resize(0);
    prepared.reserve(text.size());
    QVarLengthArray<StandIn, 4> table;
    for (const MarkdownMath::PieceView& piece : pieces) {
        StandIn standIn;
        switch (piece.kind) {
        case MarkdownMath::Piece::Kind::text: prepared += piece.text; continue;
        case MarkdownMath::Piece::Kind::math: {
            const QString source = piece.source.toString();
            if (auto formula = MathFormula::parse(piece.text, source, piece.display))
                standIn.value = std::move(*formula);
            else
                standIn.value = source;
            break;
        }
        case MarkdownMath::Piece::Kind::unclosed: standIn.value = piece.text.toString(); break;
        }
        if (const auto placeholder = standInCharacter(static_cast<qsizetype>(table.size()))) {
            table.push_back(std::move(standIn));
            prepared += *placeholder;
        } else if (const auto* literal = std::get_if<QString>(&standIn.value)) {
            prepared += *literal;
        } else {
            prepared += std::get<MathFormula>(standIn.value).source;
        }
    }
    return restoreStandIns(parseInlineMarkdown(prepared), table);
}

} // namespace

} // namespace kv
