#include "notes/note_markdown.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv {


namespace {

using Line = NoteMarkdown::Line;
using Kind = NoteMarkdown::Line::Kind;
using markdown_rules::isWhiteSpace;

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isTerminator(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

struct Fence {
    char16_t character = 0;
    qsizetype length = 0;
    int openingLine = 0;
};

int indentationWidth(QStringView u, qsizetype s, qsizetype f)
{
    int width = 0;
    for (qsizetype i = s; i < f; ++i)
        width += u[i] == u'\t' ? 4 : 1;
    return width;
}

qsizetype runLength(QStringView u, qsizetype at, qsizetype end, QChar c)
{
    qsizetype i = at;
    while (i < end && u[i] == c)
        ++i;
    return i - at;
}

std::optional<Fence> openingFence(QStringView u, qsizetype s, qsizetype e, qsizetype f, std::optional<QString>& language)
{
    if (indentationWidth(u, s, f) > 3 || f >= e || (u[f] != u'`' && u[f] != u'~'))
        return std::nullopt;
    const qsizetype run = runLength(u, f, e, u[f]);
    if (run < 3)
        return std::nullopt;
    if (u[f] == u'`' && u.mid(f + run, e - f - run).contains(u'`'))
        return std::nullopt;
    qsizetype w = f + run;
    while (w < e && isSpaceOrTab(u[w]))
        ++w;
    language.reset();
    if (w < e) {
        qsizetype x = w;
        while (x < e && !isSpaceOrTab(u[x]))
            ++x;
        language = u.mid(w, x - w).toString();
    }
    return Fence{u[f].unicode(), run, 0};
}

bool closesFence(QStringView u, qsizetype s, qsizetype e, qsizetype f, const Fence& fence)
{
    if (indentationWidth(u, s, f) > 3 || f >= e)
        return false;
    const qsizetype run = runLength(u, f, e, QChar(fence.character));
    if (run < fence.length)
        return false;
    for (qsizetype i = f + run; i < e; ++i)
        if (!isSpaceOrTab(u[i]))
            return false;
    return true;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

void classify(QStringView u, qsizetype s, qsizetype e, qsizetype f, Line& line)
{
    const int width = indentationWidth(u, s, f);
    line.contentRange = {s, e - s};
    if (f == e) {
        line.kind = Kind::blank;
        return;
    }
    // Thematic break.
    if (width <= 3) {
        const QChar first = u[f];
        if (first == u'*' || first == u'-' || first == u'_') {
            int count = 0;
            bool same = true;
            for (qsizetype i = f; i < e && same; ++i) {
                if (isSpaceOrTab(u[i]))
                    continue;
                same = u[i] == first;
                ++count;
            }
            if (same && count >= 3) {
                line.kind = Kind::rule;
                line.markerRange = NoteRange{s, e - s};
                line.contentRange = {e, 0};
                return;
            }
        }
        if (u[f] == u'#') {
            const qsizetype n = runLength(u, f, e, u'#');
            if (n <= 6 && (f + n == e || isSpaceOrTab(u[f + n]))) {
                const qsizetype m = f + n == e ? e : f + n + 1;
                line.kind = Kind::heading;
                line.value = static_cast<int>(n);
                line.markerRange = NoteRange{s, m - s};
                line.contentRange = {m, e - m};
                return;
            }
        }
        if (u[f] == u'>') {
            qsizetype p = f;
            int depth = 0;
            while (p < e && u[p] == u'>') {
                ++p;
                ++depth;
                if (p < e && u[p] == u' ')
                    ++p;
            }
            line.kind = Kind::quote;
            line.value = depth;
            line.markerRange = NoteRange{s, p - s};
            line.contentRange = {p, e - p};
            return;
        }
    }
    const QChar marker = u[f];
    if ((marker == u'-' || marker == u'*' || marker == u'+') && f + 1 < e && isSpaceOrTab(u[f + 1])) {
        const qsizetype t = f + 2;
        if (t + 2 < e && u[t] == u'[' && (u[t + 1] == u' ' || u[t + 1] == u'x' || u[t + 1] == u'X') && u[t + 2] == u']'
            && (t + 3 == e || isSpaceOrTab(u[t + 3]))) {
            const qsizetype l = t + 3 == e ? t + 3 : t + 4;
            line.kind = Kind::task;
            line.checked = u[t + 1] != u' ';
            line.markerRange = NoteRange{s, l - s};
            line.contentRange = {l, e - l};
            line.checkboxRange = NoteRange{t, 3};
            return;
        }
        line.kind = Kind::bullet;
        line.markerRange = NoteRange{s, f + 2 - s};
        line.contentRange = {f + 2, e - f - 2};
        return;
    }
    if (isAsciiDigit(marker)) {
        qsizetype d = f;
        while (d < e && isAsciiDigit(u[d]))
            ++d;
        if (d - f <= 9 && d + 1 < e && (u[d] == u'.' || u[d] == u')') && isSpaceOrTab(u[d + 1])) {
            const qsizetype p = d + 2;
            line.kind = Kind::ordered;
            line.value = u.mid(f, d - f).toString().toInt();
            line.markerRange = NoteRange{s, p - s};
            line.contentRange = {p, e - p};
            return;
        }
    }
    line.kind = Kind::paragraph;
}

} // namespace

NoteMarkdown::NoteMarkdown(QStringView u)
{
    const qsizetype length = u.size();
    std::optional<Fence> fence;
    std::vector<int> widths;
    bool endsWithTerminator = false;
    qsizetype s = 0;
    while (s < length) {
        qsizetype e = s;
        while (e < length && !isTerminator(u[e].unicode()))
            ++e;
        qsizetype next = e;
        if (e < length) {
            next = (u[e] == u'\r' && e + 1 < length && u[e + 1] == u'\n') ? e + 2 : e + 1;
        }
        endsWithTerminator = next > e;
        qsizetype f = s;
        while (f < e && isSpaceOrTab(u[f]))
            ++f;
        Line line;
        line.range = {s, next - s};
        const int index = static_cast<int>(m_lines.size());
        int width = 0;
        std::optional<QString> language;
        if (fence) {
            if (closesFence(u, s, e, f, *fence)) {
                line.kind = Kind::fenceClose;
                line.markerRange = NoteRange{s, e - s};
                line.contentRange = {e, 0};
                m_fenceBlocks.emplace_back(fence->openingLine, index);
                fence.reset();
            } else {
                line.kind = Kind::code;
                line.contentRange = {s, e - s};
            }
        } else if (auto opened = openingFence(u, s, e, f, language)) {
            line.kind = Kind::fenceOpen;
            line.language = language;
            line.markerRange = NoteRange{s, e - s};
            line.contentRange = {e, 0};
            opened->openingLine = index;
            fence = opened;
        } else {
            classify(u, s, e, f, line);
            width = indentationWidth(u, s, f);
        }
        m_lines.push_back(std::move(line));
        widths.push_back(width);
        s = next;
    }
    if (fence)
        m_fenceBlocks.emplace_back(fence->openingLine, static_cast<int>(m_lines.size()) - 1);
    if (m_lines.empty() || endsWithTerminator) {
        Line blank;
        blank.range = {length, 0};
        blank.contentRange = {length, 0};
        m_lines.push_back(blank);
        widths.push_back(0);
    }

    // Tables: a header row, a delimiter row with as many cells, and the rows that follow.
    const auto cellsOf = [&](const Line& line) { return markdown_rules::tableCells(u.mid(line.contentRange.location, line.contentRange.length)); };
    for (std::size_t i = 0; i + 1 < m_lines.size();) {
        if (m_lines[i].kind != Kind::paragraph || m_lines[i + 1].kind != Kind::paragraph) {
            ++i;
            continue;
        }
        const auto header = cellsOf(m_lines[i]);
        const auto delimiter = header ? cellsOf(m_lines[i + 1]) : std::nullopt;
        if (!header || !delimiter || header->size() != delimiter->size()
            || !std::all_of(delimiter->begin(), delimiter->end(), markdown_rules::isDelimiterCell)) {
            ++i;
            continue;
        }
        std::size_t last = i + 1;
        while (last + 1 < m_lines.size() && m_lines[last + 1].kind == Kind::paragraph && cellsOf(m_lines[last + 1]))
            ++last;
        for (std::size_t k = i; k <= last; ++k) {
            m_lines[k].kind = Kind::table;
            m_lines[k].markerRange.reset();
            m_lines[k].checkboxRange.reset();
        }
        i = last + 1;
    }

    // List levels from the indentation widths.
    std::vector<int> stack;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        if (line.isList()) {
            const int width = widths[i];
            while (!stack.empty() && stack.back() > width)
                stack.pop_back();
            if (stack.empty() || stack.back() != width)
                stack.push_back(width);
            line.level = std::min(static_cast<int>(stack.size()) - 1, 6);
        } else if (line.kind != Kind::blank) {
            stack.clear();
        }
    }
}

std::optional<int> NoteMarkdown::lineIndex(qsizetype location) const
{
    if (m_lines.empty() || location < 0 || location > m_lines.back().range.end())
        return std::nullopt;
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), location,
                                        [](qsizetype at, const Line& line) { return at < line.range.location; });
    return static_cast<int>(after - m_lines.begin()) - 1;
}

std::pair<int, int> NoteMarkdown::lineIndices(NoteRange range) const
{
    const auto first = lineIndex(range.location);
    if (!first)
        return {0, 0};
    if (range.length > 0) {
        if (const auto last = lineIndex(range.location + range.length - 1))
            return {*first, std::max(*first, *last) + 1};
    }
    return {*first, *first + 1};
}

std::optional<std::pair<int, int>> NoteMarkdown::fenceBlock(std::pair<int, int> lines) const
{
    if (lines.first >= lines.second)
        return std::nullopt;
    for (const auto& block : m_fenceBlocks)
        if (block.first <= lines.first && lines.first <= block.second && block.second >= lines.second - 1)
            return block;
    return std::nullopt;
}

std::vector<int> NoteMarkdown::textLineIndices(std::pair<int, int> lines) const
{
    std::vector<int> result;
    for (int i = std::max(0, lines.first); i < lines.second && i < static_cast<int>(m_lines.size()); ++i) {
        switch (m_lines[static_cast<std::size_t>(i)].kind) {
        case Kind::heading:
        case Kind::ordered:
        case Kind::task:
        case Kind::quote:
        case Kind::paragraph:
        case Kind::bullet: result.push_back(i); break;
        case Kind::blank:
            if (lines.second - lines.first == 1)
                result.push_back(i);
            break;
        default: break;
        }
    }
    return result;
}

// --- Inline scanner ---

bool NoteInlineScanner::isWordCharacter(char16_t unit)
{
    return markdown_rules::isWordCharacter(unit);
}

namespace {

using Inline = NoteMarkdown::Inline;

struct ScanState {
    QStringView u;
    qsizetype origin = 0;
    std::vector<char> consumed;
    std::vector<Inline> out;

    bool isConsumed(qsizetype at) const { return consumed[static_cast<std::size_t>(at - origin)] != 0; }
    void consume(qsizetype from, qsizetype to)
    {
        for (qsizetype i = std::max(from, origin); i < to; ++i)
            consumed[static_cast<std::size_t>(i - origin)] = 1;
    }
};

struct LinkMatch {
    qsizetype close = 0;
    qsizetype end = 0;
    QString destination;
};

std::optional<LinkMatch> linkAt(QStringView u, qsizetype c, qsizetype end)
{
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype i = c; i < end; ++i) {
        if (u[i] == u'\\') {
            ++i;
        } else if (u[i] == u'[') {
            ++depth;
        } else if (u[i] == u']') {
            if (depth == 1) {
                close = i;
                break;
            }
            --depth;
        }
    }
    if (close < 0 || close + 1 >= end || u[close + 1] != u'(' || close + 2 >= end)
        return std::nullopt;
    int parens = 0;
    for (qsizetype i = close + 2; i < end; ++i) {
        const char16_t unit = u[i].unicode();
        if (isWhiteSpace(unit))
            return std::nullopt;
        if (unit == u'\\') {
            ++i;
        } else if (unit == u'(') {
            ++parens;
        } else if (unit == u')') {
            if (parens > 0) {
                --parens;
            } else {
                return LinkMatch{close, i + 1, u.mid(close + 2, i - close - 2).toString()};
            }
        }
    }
    return std::nullopt;
}

struct DelimiterRun {
    char16_t marker = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

void delimiterPass(ScanState& st, qsizetype start, qsizetype end)
{
    QStringView u = st.u;
    std::vector<DelimiterRun> stack;
    qsizetype v = start;
    while (v < end) {
        const char16_t unit = u[v].unicode();
        if (st.isConsumed(v) || (unit != u'*' && unit != u'_' && unit != u'~')) {
            ++v;
            continue;
        }
        qsizetype runEnd = v;
        while (runEnd < end && u[runEnd] == QChar(unit) && !st.isConsumed(runEnd))
            ++runEnd;
        const qsizetype length = runEnd - v;
        if (unit == u'~' && length != 2) {
            v = runEnd;
            continue;
        }
        const std::optional<char16_t> prev = v > start ? std::optional<char16_t>(u[v - 1].unicode()) : std::nullopt;
        const std::optional<char16_t> next = runEnd < end ? std::optional<char16_t>(u[runEnd].unicode()) : std::nullopt;
        bool canOpen = next && !isWhiteSpace(*next);
        bool canClose = prev && !isWhiteSpace(*prev);
        if (unit == u'_') {
            canOpen = canOpen && (!prev || !NoteInlineScanner::isWordCharacter(*prev));
            canClose = canClose && (!next || !NoteInlineScanner::isWordCharacter(*next));
        }
        qsizetype closer = v;
        qsizetype closerEnd = runEnd;
        qsizetype openerStart = v;
        if (length >= 4 && canOpen && !canClose)
            openerStart = runEnd - 3;
        if (length >= 4 && canClose && !canOpen)
            closerEnd = v + 3;
        if (canClose) {
            while (closer < closerEnd && !stack.empty()) {
                auto match = std::find_if(stack.rbegin(), stack.rend(), [&](const DelimiterRun& r) { return r.marker == unit; });
                if (match == stack.rend())
                    break;
                const qsizetype entryLength = match->end - match->start;
                const qsizetype n = unit == u'~' ? 2 : std::min({closerEnd - closer, entryLength, qsizetype(3)});
                const qsizetype o = match->end;
                Inline span;
                span.kind = unit == u'~' ? Inline::Kind::strikethrough
                            : n == 1     ? Inline::Kind::emphasis
                            : n == 2     ? Inline::Kind::strong
                                         : Inline::Kind::strongEmphasis;
                span.range = {o - n, closer + n - (o - n)};
                span.contentRange = {o, closer - o};
                span.markerRanges = {{o - n, n}, {closer, n}};
                st.out.push_back(std::move(span));
                auto base = match.base(); // one past the matched entry
                stack.erase(base, stack.end());
                DelimiterRun& entry = stack.back();
                entry.end -= n;
                if (entry.end <= entry.start)
                    stack.pop_back();
                closer += n;
            }
            openerStart = std::max(openerStart, closer);
        }
        if (canOpen && openerStart < runEnd)
            stack.push_back({unit, openerStart, runEnd});
        v = runEnd;
    }
}

void scan(ScanState& st, qsizetype start, qsizetype end, bool insideLink)
{
    QStringView u = st.u;
    qsizetype c = start;
    while (c < end) {
        const char16_t unit = u[c].unicode();
        if (unit == u'[' && !insideLink) {
            if (auto link = linkAt(u, c, end)) {
                if (c > start && u[c - 1] == u'!') {
                    st.consume(c - 1, link->end);
                } else {
                    Inline span;
                    span.kind = Inline::Kind::link;
                    span.destination = link->destination;
                    span.range = {c, link->end - c};
                    span.contentRange = {c + 1, link->close - c - 1};
                    span.markerRanges = {{c, 1}, {link->close, link->end - link->close}};
                    st.out.push_back(std::move(span));
                    scan(st, c + 1, link->close, true);
                    st.consume(c, link->end);
                }
                c = link->end;
                continue;
            }
        } else if (unit == u'[') {
            ++c;
            continue;
        }
        if (unit == u'`') {
            const qsizetype n = runLength(u, c, end, u'`');
            if (c + n >= end) {
                st.consume(c, end);
                c = end;
                continue;
            }
            qsizetype l = c + n;
            qsizetype found = -1;
            while (l < end) {
                if (u[l] != u'`') {
                    ++l;
                    continue;
                }
                const qsizetype run = runLength(u, l, end, u'`');
                if (run == n) {
                    found = l;
                    break;
                }
                l += run;
            }
            if (found >= 0) {
                Inline span;
                span.kind = Inline::Kind::code;
                span.range = {c, found + n - c};
                span.contentRange = {c + n, found - c - n};
                span.markerRanges = {{c, n}, {found, n}};
                st.out.push_back(std::move(span));
                st.consume(c, found + n);
                c = found + n;
            } else {
                st.consume(c, c + n);
                c += n;
            }
            continue;
        }
        if (unit == u'\\' && c + 1 < end && markdown_rules::isAsciiPunctuation(u[c + 1].unicode())) {
            st.consume(c, c + 2);
            c += 2;
            continue;
        }
        if (insideLink) {
            ++c;
            continue;
        }
        if (auto j = markdown_rules::autolinkEnd(u, c, start, end)) {
            Inline span;
            span.kind = Inline::Kind::autolink;
            span.range = span.contentRange = {c, *j - c};
            st.out.push_back(std::move(span));
            st.consume(c, *j);
            c = *j;
            continue;
        }
        ++c;
    }
    delimiterPass(st, start, end);
}

} // namespace

std::vector<NoteMarkdown::Inline> NoteInlineScanner::inlines(qsizetype start, qsizetype end) const
{
    start = std::clamp<qsizetype>(start, 0, m_units.size());
    end = std::clamp<qsizetype>(end, start, m_units.size());
    const QStringView stretch = m_units.mid(start, end - start);
    static constexpr char16_t kTriggers[] = u"*:[\\_`~";
    if (std::none_of(stretch.begin(), stretch.end(), [](QChar c) { return QStringView(kTriggers).contains(c); }))
        return {};
    ScanState st{m_units, start, std::vector<char>(static_cast<std::size_t>(end - start), 0), {}};
    scan(st, start, end, false);
    std::sort(st.out.begin(), st.out.end(), [](const Inline& a, const Inline& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        return a.range.length > b.range.length;
    });
    return std::move(st.out);
}

// --- Titles ---

bool isUntitledTitle(QStringView title)
{
    static constexpr QStringView kWord = u"Untitled";
    if (!title.startsWith(kWord))
        return false;
    const QStringView rest = title.mid(kWord.size());
    if (rest.isEmpty())
        return true;
    if (rest.size() < 2 || rest[0] != u' ')
        return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString notePlainText(const NoteMarkdown::Line& line, QStringView text)
{
    const NoteRange content = line.contentRange;
    switch (line.kind) {
    case Kind::fenceOpen:
    case Kind::blank:
    case Kind::rule:
    case Kind::fenceClose: return {};
    default: break;
    }
    std::vector<NoteRange> markers;
    if (line.kind != Kind::code && line.kind != Kind::table) {
        for (const auto& span : NoteInlineScanner(text).inlines(content.location, content.end()))
            markers.insert(markers.end(), span.markerRanges.begin(), span.markerRanges.end());
        std::sort(markers.begin(), markers.end(), [](const NoteRange& a, const NoteRange& b) { return a.location < b.location; });
    }
    QString result;
    qsizetype at = content.location;
    for (const NoteRange& marker : markers) {
        if (marker.location > at)
            result += text.mid(at, marker.location - at);
        at = std::max(at, marker.end());
    }
    if (content.end() > at)
        result += text.mid(at, content.end() - at);
    return markdown_rules::trimmedSpacesAndTabs(result).toString();
}

namespace {

// The first `count` grapheme clusters of the text.
QStringView firstCharacters(QStringView text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    qsizetype position = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
    }
    return text.first(position);
}

} // namespace

std::optional<QString> noteTitle(QStringView text)
{
    const QStringView head = firstCharacters(text, 1024);
    const NoteMarkdown model(head);
    for (const auto& line : model.lines()) {
        const QString plain = notePlainText(line, head);
        if (!plain.isEmpty())
            return firstCharacters(plain, 120).toString();
    }
    return std::nullopt;
}

} // namespace kv
