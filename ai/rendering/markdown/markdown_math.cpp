#include "ai/rendering/markdown/markdown_math.h"

#include <QTextBoundaryFinder>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kv {

namespace {

// Plain ASCII without CR needs no boundary finder: every unit is its own cluster.
bool unitsAreClusters(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight units at a time: a unit of 0x80 or more has a bit above the low seven set.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i carriageReturn = _mm_set1_epi16(u'\r');
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i wide = _mm_cmpeq_epi16(_mm_and_si128(block, high), _mm_setzero_si128());
        const __m128i returns = _mm_cmpeq_epi16(block, carriageReturn);
        if (_mm_movemask_epi8(wide) != 0xFFFF || _mm_movemask_epi8(returns) != 0)
            return false;
    }
#endif
    for (; i < size; ++i) {
        if (units[i] >= 0x80 || units[i] == u'\r')
            return false;
    }
    return true;
}

} // namespace

GraphemeIndex::GraphemeIndex(QStringView text)
    : m_text(text), m_simple(unitsAreClusters(text))
{
    if (!m_simple)
        m_clusters = graphemeClusters(text);
}

std::vector<QStringView> graphemeClusters(QStringView text)
{
    std::vector<QStringView> clusters;
    if (text.isEmpty())
        return clusters;
    clusters.reserve(static_cast<size_t>(text.size()));
    if (unitsAreClusters(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            clusters.push_back(text.mid(i, 1));
        return clusters;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        clusters.push_back(text.mid(start, next - start));
        start = next;
    }
    if (start < text.size())
        clusters.push_back(text.mid(start));
    return clusters;
}

qsizetype characterCount(QStringView text)
{
    return static_cast<qsizetype>(graphemeClusters(text).size());
}

namespace {

// Clusters of an ASCII text without CR: unit i is cluster i, asked for without a branch.
struct UnitChars {
    QStringView text;
    size_t size() const { return static_cast<size_t>(text.size()); }
    QStringView operator[](size_t i) const { return QStringView(text.data() + i, 1); }
    bool is(size_t i, char16_t unit) const { return i < size() && text[static_cast<qsizetype>(i)] == QChar(unit); }
    // The first unit from i on that may open a formula or a code span, or the end.
    size_t next(size_t i) const
    {
        const char16_t* units = text.utf16();
        const size_t n = size();
#ifdef __SSE2__
        for (; i + 8 <= n; i += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'`')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'\\'))),
                                              _mm_cmpeq_epi16(block, _mm_set1_epi16(u'$')));
            if (const int mask = _mm_movemask_epi8(hits))
                return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
        }
#endif
        for (; i < n; ++i) {
            if (units[i] == u'`' || units[i] == u'\\' || units[i] == u'$')
                break;
        }
        return i;
    }
    // The first unit from i on that is a backtick, a backslash or `unit`, or the end.
    size_t nextOf(size_t i, char16_t unit) const
    {
        const char16_t* units = text.utf16();
        const size_t n = size();
#ifdef __SSE2__
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
        for (; i + 8 <= n; i += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'`')), _mm_cmpeq_epi16(block, _mm_set1_epi16(u'\\'))),
                                              _mm_cmpeq_epi16(block, wanted));
            if (const int mask = _mm_movemask_epi8(hits))
                return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
        }
#endif
        for (; i < n; ++i) {
            if (units[i] == u'`' || units[i] == u'\\' || units[i] == unit)
                break;
        }
        return i;
    }
};

// Clusters of any other text.
struct ClusterChars {
    const GraphemeIndex& index;
    size_t size() const { return index.size(); }
    QStringView operator[](size_t i) const { return index[i]; }
    bool is(size_t i, char16_t unit) const { return i < index.size() && index[i].size() == 1 && index[i].front() == QChar(unit); }
    size_t next(size_t i) const { return i; }
    size_t nextOf(size_t i, char16_t) const { return i; }
};

bool isWhitespaceCharacter(QStringView ch)
{
    // A cluster is whitespace when its first scalar is (a space never combines with marks in
    // practice, and a cluster that starts with a line break is one).
    return !ch.isEmpty() && ch.front().isSpace();
}

bool isNumericCharacter(QStringView ch)
{
    if (ch.isEmpty())
        return false;
    const char32_t scalar = ch.size() >= 2 && ch[0].isHighSurrogate() ? QChar::surrogateToUcs4(ch[0], ch[1]) : ch[0].unicode();
    const auto category = QChar::category(scalar);
    return category == QChar::Number_DecimalDigit || category == QChar::Number_Letter || category == QChar::Number_Other;
}

// Clusters are consecutive pieces of one text: a run of them is one view.
template <typename Chars>
QStringView span(const Chars& c, size_t from, size_t to)
{
    to = std::min(to, c.size());
    if (from >= to)
        return {};
    return QStringView(c[from].data(), c[to - 1].data() + c[to - 1].size());
}

template <typename Chars>
size_t skipCodeSpan(const Chars& c, size_t p)
{
    size_t r = 0;
    while (c.is(p + r, u'`'))
        ++r;
    size_t q = p + r;
    while (q < c.size()) {
        size_t run = 0;
        while (c.is(q + run, u'`'))
            ++run;
        if (run == r)
            return q + r;
        q += run == 0 ? 1 : run;
    }
    return p + r;
}

template <typename Chars>
bool matchesAt(const Chars& c, size_t q, std::u16string_view delimiter)
{
    for (size_t k = 0; k < delimiter.size(); ++k) {
        if (!c.is(q + k, delimiter[k]))
            return false;
    }
    return true;
}

template <typename Chars>
std::optional<size_t> findClosingDelimiter(const Chars& c, std::u16string_view closing, size_t q)
{
    while (q + closing.size() <= c.size()) {
        // Characters that are neither a backtick, a backslash nor the closer's first are passed
        // over at once.
        q = c.nextOf(q, closing.front());
        if (q + closing.size() > c.size())
            return std::nullopt;
        if (c.is(q, u'`'))
            return std::nullopt;
        if (matchesAt(c, q, closing))
            return q;
        q += c.is(q, u'\\') ? 2 : 1;
    }
    return std::nullopt;
}

template <typename Chars>
bool isInlineDollarMath(const Chars& c, size_t contentStart, size_t contentEnd, size_t end)
{
    if (contentEnd <= contentStart)
        return false;
    if (isWhitespaceCharacter(c[contentStart]) || isWhitespaceCharacter(c[contentEnd - 1]))
        return false;
    return end >= c.size() || !isNumericCharacter(c[end]);
}

template <typename Chars>
void splitPieces(const Chars& c, std::vector<MarkdownMath::PieceView>& result)
{
    // Plain text runs from `plainFrom` to the cluster being read.
    size_t plainFrom = 0;
    size_t i = 0;
    auto emit = [&] {
        if (plainFrom < i)
            result.push_back({MarkdownMath::Piece::Kind::text, span(c, plainFrom, i), false, {}});
    };
    const size_t n = c.size();
    while (i < n) {
        // Units that open nothing are passed over at once.
        i = c.next(i);
        if (i >= n)
            break;
        if (c.is(i, u'`')) {
            i = skipCodeSpan(c, i);
            continue;
        }
        std::u16string_view closing;
        size_t openingLength = 0;
        bool display = false;
        bool dollar = false;
        if (c.is(i, u'\\') && c.is(i + 1, u'(')) {
            closing = u"\\)", openingLength = 2;
        } else if (c.is(i, u'\\') && c.is(i + 1, u'[')) {
            closing = u"\\]", openingLength = 2, display = true;
        } else if (c.is(i, u'$') && c.is(i + 1, u'$')) {
            closing = u"$$", openingLength = 2, display = true;
        } else if (c.is(i, u'$')) {
            closing = u"$", openingLength = 1, dollar = true;
        }
        if (openingLength == 0) {
            i += c.is(i, u'\\') && i + 1 < n ? 2 : 1;
            continue;
        }
        const auto k = findClosingDelimiter(c, closing, i + openingLength);
        if (!k) {
            if (dollar) {
                i += 1;
                continue;
            }
            emit();
            result.push_back({MarkdownMath::Piece::Kind::unclosed, span(c, i, n), false, {}});
            return;
        }
        const size_t end = *k + closing.size();
        if (dollar && !isInlineDollarMath(c, i + 1, *k, end)) {
            i += 1;
            continue;
        }
        bool blank = true;
        for (size_t q = i + openingLength; q < *k; ++q) {
            if (!isWhitespaceCharacter(c[q])) {
                blank = false;
                break;
            }
        }
        if (blank) {
            i = end;
            continue;
        }
        emit();
        result.push_back({MarkdownMath::Piece::Kind::math, span(c, i + openingLength, *k), display, span(c, i, end)});
        i = end;
        plainFrom = i;
    }
    emit();
}

} // namespace

namespace MarkdownMath {

void pieceViews(QStringView text, std::vector<PieceView>& result)
{
    result.clear();
    if (text.isEmpty())
        return;
    // Room for a text, a formula and the text after it, the usual split, at once.
    result.reserve(4);
    // Without a dollar sign or a backslash there is no delimiter: one text piece, no clusters.
    if (text.indexOf(QChar(u'$')) < 0 && text.indexOf(QChar(u'\\')) < 0) {
        result.push_back({MarkdownMath::Piece::Kind::text, text, false, {}});
        return;
    }
    if (unitsAreClusters(text)) {
        splitPieces(UnitChars{text}, result);
    } else {
        const GraphemeIndex index(text);
        splitPieces(ClusterChars{index}, result);
    }
}

std::vector<PieceView> pieceViews(QStringView text)
{
    std::vector<PieceView> result;
    pieceViews(text, result);
    return result;
}

std::vector<Piece> pieces(QStringView text)
{
    const std::vector<PieceView> views = pieceViews(text);
    std::vector<Piece> result;
    result.reserve(views.size());
    for (const PieceView& view : views)
        result.push_back({view.kind, view.text.toString(), view.display, view.source.toString()});
    return result;
}

} // namespace MarkdownMath
} // namespace kv
