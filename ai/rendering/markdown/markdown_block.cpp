#include "ai/rendering/markdown/markdown_block.h"

#include "ai/rendering/markdown/markdown_math.h"
#include "ai/rendering/markdown/shared_text_buffer.h"

#include <QVarLengthArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <span>

namespace kv {

bool MarkdownBlock::Item::operator==(const Item&) const = default;
bool MarkdownBlock::operator==(const MarkdownBlock&) const = default;

MarkdownBlock MarkdownBlock::heading(int level, QString text)
{
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::paragraph(QString text)
{
    MarkdownBlock b;
    b.kind = Kind::paragraph;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::bulletList(std::vector<Item> items)
{
    MarkdownBlock b;
    b.kind = Kind::bulletList;
    b.items = std::move(items);
    return b;
}

MarkdownBlock MarkdownBlock::numberedList(int start, std::vector<Item> items)
{
    MarkdownBlock b;
    b.kind = Kind::numberedList;
    b.start = start;
    b.items = std::move(items);
    return b;
}

MarkdownBlock MarkdownBlock::code(std::optional<QString> language, QString text)
{
    MarkdownBlock b;
    b.kind = Kind::code;
    b.language = std::move(language);
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::quote(std::vector<MarkdownBlock> blocks)
{
    MarkdownBlock b;
    b.kind = Kind::quote;
    b.blocks = std::move(blocks);
    return b;
}

MarkdownBlock MarkdownBlock::makeTable(Table table)
{
    MarkdownBlock b;
    b.kind = Kind::table;
    b.table = std::move(table);
    return b;
}

MarkdownBlock MarkdownBlock::math(MathFormula formula)
{
    MarkdownBlock b;
    b.kind = Kind::math;
    b.formula = std::move(formula);
    return b;
}

MarkdownBlock MarkdownBlock::pendingMath()
{
    MarkdownBlock b;
    b.kind = Kind::pendingMath;
    return b;
}

MarkdownBlock MarkdownBlock::rule()
{
    MarkdownBlock b;
    b.kind = Kind::rule;
    return b;
}

namespace {

using Alignment = MarkdownBlock::Table::Alignment;

// Whether the line holds the unit; lines are short, so a call into a search costs more than
// the search.
bool holdsUnit(QStringView line, char16_t unit)
{
    const char16_t* units = line.utf16();
    const qsizetype size = line.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 8 <= size; i += 8) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)), wanted)))
            return true;
    }
#endif
    for (; i < size; ++i) {
        if (units[i] == unit)
            return true;
    }
    return false;
}

bool isHorizontalSpace(QChar c)
{
    // Below 0x80 only the space is a space separator.
    if (c.unicode() < 0x80)
        return c == u' ' || c == u'\t';
    return c.category() == QChar::Separator_Space;
}

[[gnu::always_inline]] inline QStringView trimHorizontal(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isHorizontalSpace(s[from]))
        ++from;
    while (to > from && isHorizontalSpace(s[to - 1]))
        --to;
    return s.sliced(from, to - from);
}

QStringView trimAll(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s[from].isSpace())
        ++from;
    while (to > from && s[to - 1].isSpace())
        --to;
    return s.mid(from, to - from);
}

// Asked several times of every line: kept in line.
[[gnu::always_inline]] inline bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline qsizetype indentation(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return n;
}

QStringView afterIndentation(QStringView line)
{
    return line.sliced(indentation(line));
}

QStringView dropIndentation(QStringView line, qsizetype limit)
{
    qsizetype n = 0;
    while (n < limit && n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return line.sliced(n);
}

struct Fence {
    QChar character;
    qsizetype length = 0;
    qsizetype indent = 0;
    std::optional<QStringView> language;
};

std::optional<Fence> openingFence(QStringView line)
{
    const QStringView s = afterIndentation(line);
    if (s.isEmpty() || (s[0] != u'`' && s[0] != u'~'))
        return std::nullopt;
    qsizetype run = 0;
    while (run < s.size() && s[run] == s[0])
        ++run;
    if (run < 3)
        return std::nullopt;
    const QStringView info = trimHorizontal(s.mid(run));
    if (s[0] == u'`' && info.indexOf(QChar(u'`')) >= 0)
        return std::nullopt;
    Fence fence{s[0], run, indentation(line), std::nullopt};
    // The language is the info's first word (the info has no space at either end).
    if (!info.isEmpty()) {
        const qsizetype space = info.indexOf(u' ');
        fence.language = space < 0 ? info : info.left(space);
    }
    return fence;
}

bool closesFence(QStringView line, const Fence& fence)
{
    const QStringView s = afterIndentation(line);
    qsizetype run = 0;
    while (run < s.size() && s[run] == fence.character)
        ++run;
    return run >= fence.length && isBlank(s.mid(run));
}

struct MathOpener {
    QStringView closing;
    QStringView after;
};

std::optional<MathOpener> mathOpener(QStringView line)
{
    // Most lines start with neither opener: their first unit after the spaces tells.
    qsizetype first = 0;
    while (first < line.size() && isHorizontalSpace(line[first]))
        ++first;
    if (first >= line.size() || (line[first] != u'$' && line[first] != u'\\'))
        return std::nullopt;
    const QStringView t = trimHorizontal(line);
    if (t.size() >= 2 && t[0] == u'$' && t[1] == u'$')
        return MathOpener{u"$$", t.mid(2)};
    if (t.size() >= 2 && t[0] == u'\\' && t[1] == u'[')
        return MathOpener{u"\\]", t.mid(2)};
    return std::nullopt;
}

bool isRule(QStringView line)
{
    QChar first;
    qsizetype count = 0;
    for (QChar c : line) {
        if (c.isSpace())
            continue;
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_')
                return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

QStringView headingText(QStringView rest)
{
    const QStringView t = trimHorizontal(rest);
    qsizetype f = 0;
    while (f < t.size() && t[t.size() - 1 - f] == u'#')
        ++f;
    if (f > 0 && f < t.size() && t[t.size() - 1 - f] == u' ')
        return trimHorizontal(t.left(t.size() - f));
    return t;
}

struct Heading {
    int level = 0;
    QStringView text;
};

std::optional<Heading> headingLine(QStringView line)
{
    const QStringView s = afterIndentation(line);
    qsizetype run = 0;
    while (run < s.size() && s[run] == u'#')
        ++run;
    if (run < 1 || run > 6)
        return std::nullopt;
    const QStringView rest = s.sliced(run);
    if (!rest.isEmpty() && rest[0] != u' ')
        return std::nullopt;
    return Heading{static_cast<int>(run), headingText(rest)};
}

bool startsQuote(QStringView line)
{
    const QStringView s = afterIndentation(line);
    return !s.isEmpty() && s[0] == u'>';
}

QStringView quoteContent(QStringView line)
{
    QStringView s = afterIndentation(line).mid(1);
    if (!s.isEmpty() && s[0] == u' ')
        s = s.mid(1);
    return s;
}

struct ListMarker {
    qsizetype indent = 0;
    qsizetype contentOffset = 0;
    bool ordered = false;
    int start = 1;
};

std::optional<ListMarker> listMarker(QStringView line)
{
    const qsizetype indent = indentation(line);
    const QStringView s = line.sliced(indent);
    if (s.isEmpty())
        return std::nullopt;
    ListMarker marker{indent, 0, false, 1};
    qsizetype width = 0;
    if (s[0] == u'-' || s[0] == u'*' || s[0] == u'+') {
        width = 1;
    } else {
        qsizetype run = 0;
        while (run < s.size() && s[run].isNumber())
            ++run;
        if (run < 1 || run > 9 || run >= s.size() || (s[run] != u'.' && s[run] != u')'))
            return std::nullopt;
        int value = 0;
        for (qsizetype k = 0; k < run; ++k) {
            if (s[k] < u'0' || s[k] > u'9')
                return std::nullopt;
            value = value * 10 + (s[k].unicode() - u'0');
        }
        marker.ordered = true;
        marker.start = value;
        width = run + 1;
    }
    qsizetype spaces = 0;
    while (width + spaces < s.size() && s[width + spaces] == u' ')
        ++spaces;
    if (spaces == 0 && width < s.size())
        return std::nullopt;
    marker.contentOffset = indent + width + std::max<qsizetype>(spaces, 1);
    return marker;
}

struct TaskBox {
    bool checked = false;
    qsizetype rest = -1; // where the rest of the text begins; -1: no rest
};

std::optional<TaskBox> taskBox(QStringView text)
{
    // Only a text that starts with a bracket can hold a box; the rest need no clusters.
    if (text.isEmpty() || text[0] != u'[')
        return std::nullopt;
    const GraphemeIndex c(text);
    auto at = [&](size_t i, char16_t unit) { return i < c.size() && c[i].size() == 1 && c[i][0] == QChar(unit); };
    if (c.size() <= 2 || !at(0, u'[') || !at(2, u']'))
        return std::nullopt;
    if (!at(1, u' ') && !at(1, u'x') && !at(1, u'X'))
        return std::nullopt;
    if (c.size() > 3 && !at(3, u' '))
        return std::nullopt;
    TaskBox box{!at(1, u' ')};
    if (c.size() > 4)
        box.rest = c[4].data() - text.data();
    return box;
}

// Whether the line's first character after its indentation is printable ASCII that opens none of
// fences, display formulas, rules, headings, quotes and lists: only a table or a paragraph can
// start with such a line, which most lines are.
[[gnu::always_inline]] inline bool startsPlainText(QStringView line)
{
    const qsizetype k = indentation(line);
    if (k >= line.size())
        return false;
    const char16_t u = line[k].unicode();
    if (u <= 0x20 || u >= 0x7F || (u >= u'0' && u <= u'9'))
        return false;
    switch (u) {
    case u'`':
    case u'~':
    case u'-':
    case u'*':
    case u'_':
    case u'+':
    case u'#':
    case u'>':
    case u'$':
    case u'\\': return false;
    default: return true;
    }
}

bool startsBlock(QStringView line, bool interruptsParagraph)
{
    if (startsPlainText(line))
        return false;
    if (openingFence(line) || isRule(line) || headingLine(line) || startsQuote(line))
        return true;
    if (const auto opener = mathOpener(line)) {
        const qsizetype at = opener->after.indexOf(opener->closing);
        if (at < 0 || isBlank(opener->after.mid(at + opener->closing.size())))
            return true;
    }
    if (const auto marker = listMarker(line))
        return !interruptsParagraph || !marker->ordered || marker->start == 1;
    return false;
}

// Calls `cell` with each cell of a table row, trimmed, in order.
template <typename Cell>
void forEachTableCell(QStringView line, Cell cell)
{
    QStringView t = trimHorizontal(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|') && !t.endsWith(u"\\|"))
        t.chop(1);
    qsizetype start = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'\\') {
            ++i;
        } else if (t[i] == u'|') {
            cell(trimHorizontal(t.sliced(start, i - start)));
            start = i + 1;
        }
    }
    cell(trimHorizontal(t.mid(std::min(start, t.size()))));
}

QStringList tableCells(QStringView line, qsizetype expected, SharedTextBuffer& texts)
{
    QVarLengthArray<QStringView, 16> views;
    qsizetype units = 0;
    forEachTableCell(line, [&](QStringView cell) {
        units += cell.size();
        views.push_back(cell);
    });
    texts.reserve(units + views.size());
    QStringList cells;
    cells.reserve(std::max(expected, views.size()));
    for (QStringView cell : views) {
        texts.write(cell);
        cells.push_back(texts.take());
    }
    return cells;
}

// Whether the line is a delimiter row; its alignments go to `alignments` when asked for.
bool tableAlignments(QStringView line, std::vector<Alignment>* alignments)
{
    if (!holdsUnit(line, u'|'))
        return false;
    bool valid = true;
    forEachTableCell(line, [&](QStringView core) {
        if (!valid)
            return;
        const bool leadingColon = core.startsWith(u':');
        const bool trailingColon = core.endsWith(u':');
        // Every colon at either end goes: "::--" still marks a column.
        while (core.startsWith(u':'))
            core = core.mid(1);
        while (core.endsWith(u':'))
            core.chop(1);
        if (core.isEmpty()) {
            valid = false;
            return;
        }
        for (QChar c : core) {
            if (c != u'-') {
                valid = false;
                return;
            }
        }
        if (alignments)
            alignments->push_back(trailingColon && !leadingColon ? Alignment::trailing
                                  : trailingColon                ? Alignment::center
                                                                 : Alignment::leading);
    });
    return valid;
}

// Shorter rows get empty cells, longer ones lose their extra cells.
QStringList fitRow(QStringList cells, qsizetype columns)
{
    cells.resize(columns);
    return cells;
}

// The number of units that trimUnclosedMath drops from the end of the text.
qsizetype unclosedMathTail(QStringView text)
{
    const auto pieces = MarkdownMath::pieceViews(text);
    if (!pieces.empty() && pieces.back().kind == MarkdownMath::Piece::Kind::unclosed && text.endsWith(pieces.back().text))
        return pieces.back().text.size();
    return 0;
}

QStringView trimUnclosedMath(QStringView text)
{
    return text.chopped(unclosedMathTail(text));
}

QString trimUnclosedMath(QString text)
{
    text.chop(unclosedMathTail(text));
    return text;
}

// The rest of a string from `from` on, sharing its characters: the rest ends where the string
// does, at its null.
QString sharedSuffix(QString& text, qsizetype from)
{
    QString::DataPointer& shared = text.data_ptr();
    if (!shared.d_ptr())
        return QStringView(text).sliced(from).toString();
    shared.d_ptr()->ref();
    return QString(QString::DataPointer(shared.d_ptr(), shared.data() + from, shared.size - from));
}

// Quotes and lists inside one another, the top level counted as 0.
constexpr int kMaxNesting = 32;

class Parser {
public:
    // The lines stay with the caller, which outlives the parser. The texts of the blocks, of
    // nested parsers too, are written into `texts`.
    Parser(std::span<const QStringView> lines, bool streaming, SharedTextBuffer& texts, int depth = 0)
        : m_lines(lines), m_streaming(streaming), m_texts(texts), m_depth(depth)
    {
    }

    // Where each top-level block begins, as an offset from `origin`.
    void recordStarts(const QChar* origin, std::vector<qsizetype>* starts)
    {
        m_origin = origin;
        m_starts = starts;
    }

    std::vector<MarkdownBlock> parseBlocks()
    {
        std::vector<MarkdownBlock> blocks;
        // Blocks are large to move, and made in place: room for one per blank line (blocks are
        // mostly set apart by one), or one per four lines when that is more.
        size_t blankLines = 0;
        for (const QStringView line : m_lines)
            blankLines += isBlank(line) ? 1 : 0;
        blocks.reserve(std::max(blankLines, m_lines.size() / 4) + 1);
        while (m_index < size()) {
            const QStringView line = m_lines[static_cast<size_t>(m_index)];
            const qsizetype at = m_starts ? line.data() - m_origin : 0;
            if (isBlank(line)) {
                ++m_index;
            } else if (startsPlainText(line)) {
                if (!parseTable(blocks))
                    parseParagraph(blocks);
            } else if (const auto fence = openingFence(line)) {
                blocks.push_back(parseFencedCode(*fence));
            } else if (auto math = parseDisplayMath()) {
                blocks.push_back(std::move(*math));
            } else if (isRule(line)) {
                blocks.push_back(MarkdownBlock::rule());
                ++m_index;
            } else if (auto heading = headingLine(line)) {
                ++m_index;
                if (m_streaming && restBlank(m_index))
                    heading->text = trimUnclosedMath(heading->text);
                MarkdownBlock& block = blocks.emplace_back();
                block.kind = MarkdownBlock::Kind::heading;
                block.level = heading->level;
                block.text = m_texts.copy(heading->text);
            } else if (startsQuote(line)) {
                blocks.push_back(parseQuote());
            } else if (parseTable(blocks)) {
            } else if (const auto marker = listMarker(line)) {
                parseList(*marker, blocks);
            } else {
                parseParagraph(blocks);
            }
            // Blocks made by this line's turn begin at it.
            if (m_starts)
                m_starts->resize(blocks.size(), at);
        }
        return blocks;
    }

private:
    qsizetype size() const { return static_cast<qsizetype>(m_lines.size()); }
    QStringView lineAt(qsizetype i) const { return m_lines[static_cast<size_t>(i)]; }

    bool restBlank(qsizetype from) const
    {
        for (qsizetype i = from; i < size(); ++i) {
            if (!isBlank(lineAt(i)))
                return false;
        }
        return true;
    }

    MarkdownBlock parseFencedCode(const Fence& fence)
    {
        ++m_index;
        const qsizetype first = m_index;
        while (m_index < size() && !closesFence(lineAt(m_index), fence))
            ++m_index;
        qsizetype end = m_index;
        if (m_index < size())
            ++m_index;
        while (end > first && isBlank(lineAt(end - 1)))
            --end;
        qsizetype length = 0;
        for (qsizetype i = first; i < end; ++i)
            length += (i > first ? 1 : 0) + dropIndentation(lineAt(i), fence.indent).size();
        std::optional<QString> language;
        if (fence.language)
            language = m_texts.copy(*fence.language);
        m_texts.reserve(length);
        for (qsizetype i = first; i < end; ++i) {
            if (i > first)
                m_texts.put(u'\n');
            m_texts.write(dropIndentation(lineAt(i), fence.indent));
        }
        return MarkdownBlock::code(std::move(language), m_texts.take());
    }

    std::optional<MarkdownBlock> parseDisplayMath()
    {
        const auto opener = mathOpener(lineAt(m_index));
        if (!opener)
            return std::nullopt;
        QStringList body;
        QStringView search = opener->after;
        qsizetype last = m_index;
        while (true) {
            const qsizetype at = search.indexOf(opener->closing);
            if (at >= 0) {
                if (!isBlank(search.mid(at + opener->closing.size())))
                    return std::nullopt;
                body.push_back(search.left(at).toString());
                break;
            }
            body.push_back(search.toString());
            const qsizetype next = last + 1;
            if (m_streaming && restBlank(next)) {
                m_index = size();
                return MarkdownBlock::pendingMath();
            }
            if (next >= size() || isBlank(lineAt(next)))
                return std::nullopt;
            last = next;
            search = lineAt(next);
        }
        QString raw;
        for (qsizetype i = m_index; i <= last; ++i) {
            if (i > m_index)
                raw += u'\n';
            raw += lineAt(i);
        }
        const QString source = trimHorizontal(raw).toString();
        const QString tex = trimAll(body.join(u'\n')).toString();
        m_index = last + 1;
        if (tex.isEmpty())
            return MarkdownBlock::paragraph(source);
        if (auto formula = MathFormula::parse(tex, source, true))
            return MarkdownBlock::math(std::move(*formula));
        return MarkdownBlock::code(QStringLiteral("latex"), tex);
    }

    MarkdownBlock parseQuote()
    {
        // Nested lines are few: kept on the stack while the quote is read.
        QVarLengthArray<QStringView, 32> stored;
        while (m_index < size()) {
            const QStringView line = lineAt(m_index);
            if (startsQuote(line)) {
                stored.push_back(quoteContent(line));
            } else if (isBlank(line) || startsBlock(line, false)) {
                break;
            } else {
                stored.push_back(line);
            }
            ++m_index;
        }
        return MarkdownBlock::quote(nestedBlocks(stored, m_streaming && restBlank(m_index)));
    }

    // Appends the table that starts at the current line, if one does.
    bool parseTable(std::vector<MarkdownBlock>& blocks)
    {
        const qsizetype i = m_index;
        if (i + 1 >= size() || !holdsUnit(lineAt(i), u'|'))
            return false;
        std::vector<Alignment> alignments;
        // Room for the usual few columns: the delimiter row adds one at a time.
        alignments.reserve(8);
        if (!tableAlignments(lineAt(i + 1), &alignments))
            return false;
        QStringList header = tableCells(lineAt(i), static_cast<qsizetype>(alignments.size()), m_texts);
        if (static_cast<size_t>(header.size()) != alignments.size())
            return false;
        MarkdownBlock& block = blocks.emplace_back();
        block.kind = MarkdownBlock::Kind::table;
        MarkdownBlock::Table& table = block.table;
        const auto columns = header.size();
        table.header = std::move(header);
        table.alignments = std::move(alignments);
        m_index = i + 2;
        qsizetype rows = 0;
        while (m_index + rows < size() && !isBlank(lineAt(m_index + rows)) && holdsUnit(lineAt(m_index + rows), u'|'))
            ++rows;
        table.rows.reserve(static_cast<size_t>(rows));
        QVarLengthArray<QStringView, 64> views;
        QVarLengthArray<qsizetype, 16> rowEnds;
        qsizetype units = 0;
        for (qsizetype r = 0; r < rows; ++r) {
            forEachTableCell(lineAt(m_index + r), [&](QStringView cell) {
                units += cell.size();
                views.push_back(cell);
            });
            rowEnds.push_back(views.size());
        }
        m_texts.reserve(units + views.size());
        qsizetype begin = 0;
        for (qsizetype r = 0; r < rows; ++r) {
            QStringList cells;
            cells.reserve(std::max(columns, rowEnds[r] - begin));
            for (qsizetype k = begin; k < rowEnds[r]; ++k) {
                m_texts.write(views[k]);
                cells.push_back(m_texts.take());
            }
            begin = rowEnds[r];
            ++m_index;
            if (m_streaming && restBlank(m_index))
                cells.back() = trimUnclosedMath(std::move(cells.back()));
            table.rows.push_back(fitRow(std::move(cells), columns));
        }
        return true;
    }

    void parseList(const ListMarker& first, std::vector<MarkdownBlock>& blocks)
    {
        std::vector<MarkdownBlock::Item> items;
        items.reserve(4);
        while (m_index < size()) {
            const auto marker = listMarker(lineAt(m_index));
            if (!marker || marker->ordered != first.ordered || marker->indent > first.indent + 1)
                break;
            items.push_back(parseItem(*marker));
        }
        MarkdownBlock& block = blocks.emplace_back();
        block.kind = first.ordered ? MarkdownBlock::Kind::numberedList : MarkdownBlock::Kind::bulletList;
        if (first.ordered)
            block.start = first.start;
        block.items = std::move(items);
    }

    MarkdownBlock::Item parseItem(const ListMarker& marker)
    {
        const QStringView itemLine = lineAt(m_index++);
        QVarLengthArray<QStringView, 32> stored;
        if (itemLine.size() <= marker.contentOffset || !itemLine[marker.contentOffset].isMark()) {
            // The marker and its spaces are single units; a cluster boundary follows them unless a
            // combining mark does.
            stored.push_back(itemLine.mid(std::min(marker.contentOffset, itemLine.size())));
        } else {
            const auto clusters = graphemeClusters(itemLine);
            const auto k = static_cast<size_t>(marker.contentOffset);
            stored.push_back(k < clusters.size() ? itemLine.mid(clusters[k].data() - itemLine.data()) : QStringView());
        }
        while (m_index < size()) {
            const QStringView line = lineAt(m_index);
            if (isBlank(line)) {
                const qsizetype next = m_index + 1;
                if (next >= size() || isBlank(lineAt(next)) || indentation(lineAt(next)) < marker.contentOffset)
                    break;
            } else if (indentation(line) < marker.contentOffset && startsBlock(line, false)) {
                break;
            }
            stored.push_back(dropIndentation(line, marker.contentOffset));
            ++m_index;
        }
        MarkdownBlock::Item item{nestedBlocks(stored, m_streaming && restBlank(m_index)), std::nullopt};
        if (!item.blocks.empty() && item.blocks.front().kind == MarkdownBlock::Kind::paragraph) {
            QString& text = item.blocks.front().text;
            if (const auto box = taskBox(text)) {
                text = box->rest < 0 ? QString() : sharedSuffix(text, box->rest);
                item.checked = box->checked;
            }
        }
        return item;
    }

    // The blocks of a quote's or an item's lines. A reply can nest quotes and lists without end
    // ("> > > ..." on one line), and every level is a nested read, a nested block and a nested
    // box in the view: past a depth no reader of a reply needs, the lines are shown as the
    // paragraphs they make, their markers as text, rather than exhausting the stack.
    template <typename Lines>
    std::vector<MarkdownBlock> nestedBlocks(const Lines& stored, bool streaming)
    {
        Parser nested(std::span<const QStringView>(stored.data(), static_cast<size_t>(stored.size())), streaming, m_texts, m_depth + 1);
        return m_depth + 1 < kMaxNesting ? nested.parseBlocks() : nested.paragraphsOnly();
    }

    std::vector<MarkdownBlock> paragraphsOnly()
    {
        std::vector<MarkdownBlock> blocks;
        while (m_index < size()) {
            if (isBlank(lineAt(m_index))) {
                ++m_index;
                continue;
            }
            const qsizetype first = m_index;
            qsizetype length = 0;
            while (m_index < size() && !isBlank(lineAt(m_index)))
                length += 1 + trimHorizontal(lineAt(m_index++)).size();
            m_texts.reserve(length);
            for (qsizetype i = first; i < m_index; ++i) {
                if (i > first)
                    m_texts.put(u'\n');
                m_texts.write(trimHorizontal(lineAt(i)));
            }
            appendParagraph(blocks);
        }
        return blocks;
    }

    // Appends the paragraph written into the texts, unless it comes to nothing.
    void appendParagraph(std::vector<MarkdownBlock>& blocks)
    {
        if (m_streaming && restBlank(m_index))
            m_texts.chop(unclosedMathTail(m_texts.current()));
        if (isBlank(m_texts.current())) {
            m_texts.chop(m_texts.current().size());
            return;
        }
        MarkdownBlock& block = blocks.emplace_back();
        block.kind = MarkdownBlock::Kind::paragraph;
        block.text = m_texts.take();
    }

    // Appends the paragraph that starts at the current line, unless it comes to nothing.
    void parseParagraph(std::vector<MarkdownBlock>& blocks)
    {
        // The lines are found first, so that the text is made at its size at once.
        QVarLengthArray<QStringView, 16> parts;
        parts.push_back(trimHorizontal(lineAt(m_index++)));
        qsizetype length = parts.back().size();
        while (m_index < size()) {
            const QStringView line = lineAt(m_index);
            if (isBlank(line) || startsBlock(line, true) || startsTable(m_index))
                break;
            parts.push_back(trimHorizontal(line));
            length += 1 + parts.back().size();
            ++m_index;
        }
        m_texts.reserve(length);
        for (qsizetype k = 0; k < parts.size(); ++k) {
            if (k > 0)
                m_texts.put(u'\n');
            m_texts.write(parts[k]);
        }
        appendParagraph(blocks);
    }

    bool startsTable(qsizetype i) const
    {
        return i + 1 < size() && holdsUnit(lineAt(i), u'|') && tableAlignments(lineAt(i + 1), nullptr);
    }

    // Views into the text being parsed, which outlives the parser.
    std::span<const QStringView> m_lines;
    bool m_streaming = false;
    SharedTextBuffer& m_texts;
    int m_depth = 0;
    qsizetype m_index = 0;
    const QChar* m_origin = nullptr;
    std::vector<qsizetype>* m_starts = nullptr;
};

} // namespace

namespace {

// The text's lines, split at line feeds; false, with no lines, when `watchReturns` and the text
// holds a carriage return (found in the same pass).
bool splitLines(QStringView body, std::vector<QStringView>& lines, bool watchReturns)
{
    // A guess at the number of lines; the list grows past it when lines are short.
    lines.reserve(static_cast<size_t>(body.size() / 32) + 1);
    // One pass over the units, eight at a time where SSE2 is there: lines are short, so a search
    // per line costs more than it saves.
    const QChar* const units = body.data();
    const qsizetype size = body.size();
    qsizetype from = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i carriageReturn = _mm_set1_epi16(u'\r');
    // Sixteen units at a time while there are as many: most such runs hold no line break, and
    // one test tells.
    for (; i + 16 <= size; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i firstFeeds = _mm_cmpeq_epi16(first, lineFeed);
        const __m128i secondFeeds = _mm_cmpeq_epi16(second, lineFeed);
        __m128i breaks = _mm_or_si128(firstFeeds, secondFeeds);
        if (watchReturns) {
            const __m128i returns = _mm_or_si128(_mm_cmpeq_epi16(first, carriageReturn), _mm_cmpeq_epi16(second, carriageReturn));
            if (_mm_movemask_epi8(returns)) {
                lines.clear();
                return false;
            }
        }
        if (!_mm_movemask_epi8(breaks))
            continue;
        // Two mask bits per unit: the low one of each pair marks a line feed.
        unsigned mask = (static_cast<unsigned>(_mm_movemask_epi8(firstFeeds)) & 0x5555u) |
                        ((static_cast<unsigned>(_mm_movemask_epi8(secondFeeds)) & 0x5555u) << 16);
        while (mask) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            lines.emplace_back(units + from, at - from);
            from = at + 1;
            mask &= mask - 1;
        }
    }
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        if (watchReturns && _mm_movemask_epi8(_mm_cmpeq_epi16(block, carriageReturn))) {
            lines.clear();
            return false;
        }
        // Two mask bits per unit: the low one of each pair marks a line feed.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, lineFeed))) & 0x5555u;
        while (mask) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            lines.emplace_back(units + from, at - from);
            from = at + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (watchReturns && units[i] == u'\r') {
            lines.clear();
            return false;
        }
        if (units[i] == u'\n') {
            lines.emplace_back(units + from, i - from);
            from = i + 1;
        }
    }
    lines.emplace_back(units + from, size - from);
    return true;
}

} // namespace

std::vector<MarkdownBlock> MarkdownBlock::parse(QStringView text, bool streaming, std::vector<qsizetype>* starts)
{
    if (starts)
        starts->clear();
    // The lines live only for this call: one list per thread serves every call, so a long reply
    // read again while it streams does not ask for a large block each time.
    thread_local std::vector<QStringView> lines;
    lines.clear();
    QString normalized;
    if (!splitLines(text, lines, true)) {
        normalized = text.toString();
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        splitLines(normalized, lines, false);
    }
    // Every text of the blocks is written into one buffer they share: the texts are parts of the
    // input, a null after each, so the input's size with room for the nulls of its lines holds
    // them (mostly a text or a cell or two per line), and a parse makes one allocation for them
    // rather than one per text.
    const QStringView body = normalized.isNull() ? text : QStringView(normalized);
    SharedTextBuffer texts(body.size() + 1, static_cast<qsizetype>(lines.size()) + 1);
    Parser parser(lines, streaming, texts);
    if (starts && normalized.isNull())
        parser.recordStarts(text.data(), starts);
    return parser.parseBlocks();
}

} // namespace kv
