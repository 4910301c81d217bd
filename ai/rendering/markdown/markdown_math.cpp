#include "ai/rendering/markdown/markdown_math.h"

#include <QTextBoundaryFinder>

namespace kv {

namespace {

// Plain ASCII without CR needs no boundary finder: every unit is its own cluster.
bool unitsAreClusters(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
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

using Chars = GraphemeIndex;

// Asked for every cluster of a text: kept in line.
[[gnu::always_inline]] inline bool is(const Chars& c, size_t i, char16_t unit)
{
    return i < c.size() && c[i].size() == 1 && c[i].front() == QChar(unit);
}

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
QStringView span(const Chars& c, size_t from, size_t to)
{
    to = std::min(to, c.size());
    if (from >= to)
        return {};
    return QStringView(c[from].data(), c[to - 1].data() + c[to - 1].size());
}

QString join(const Chars& c, size_t from, size_t to)
{
    return span(c, from, to).toString();
}

size_t skipCodeSpan(const Chars& c, size_t p)
{
    size_t r = 0;
    while (is(c, p + r, u'`'))
        ++r;
    size_t q = p + r;
    while (q < c.size()) {
        size_t run = 0;
        while (is(c, q + run, u'`'))
            ++run;
        if (run == r)
            return q + r;
        q += run == 0 ? 1 : run;
    }
    return p + r;
}

bool matchesAt(const Chars& c, size_t q, std::u16string_view delimiter)
{
    for (size_t k = 0; k < delimiter.size(); ++k) {
        if (!is(c, q + k, delimiter[k]))
            return false;
    }
    return true;
}

std::optional<size_t> findClosingDelimiter(const Chars& c, std::u16string_view closing, size_t q)
{
    while (q + closing.size() <= c.size()) {
        if (is(c, q, u'`'))
            return std::nullopt;
        if (matchesAt(c, q, closing))
            return q;
        q += is(c, q, u'\\') ? 2 : 1;
    }
    return std::nullopt;
}

bool isInlineDollarMath(const Chars& c, size_t contentStart, size_t contentEnd, size_t end)
{
    if (contentEnd <= contentStart)
        return false;
    if (isWhitespaceCharacter(c[contentStart]) || isWhitespaceCharacter(c[contentEnd - 1]))
        return false;
    return end >= c.size() || !isNumericCharacter(c[end]);
}

} // namespace

namespace MarkdownMath {

std::vector<Piece> pieces(QStringView text)
{
    std::vector<Piece> result;
    if (text.isEmpty())
        return result;
    // Without a dollar sign or a backslash there is no delimiter: one text piece, no clusters.
    if (text.indexOf(QChar(u'$')) < 0 && text.indexOf(QChar(u'\\')) < 0) {
        result.push_back(Piece::plain(text.toString()));
        return result;
    }
    const Chars c(text);
    // Plain text runs from `plainFrom` to the cluster being read.
    size_t plainFrom = 0;
    size_t i = 0;
    auto emit = [&] {
        if (plainFrom < i)
            result.push_back(Piece::plain(join(c, plainFrom, i)));
    };
    const size_t n = c.size();
    while (i < n) {
        if (is(c, i, u'`')) {
            i = skipCodeSpan(c, i);
            continue;
        }
        std::u16string_view closing;
        size_t openingLength = 0;
        bool display = false;
        bool dollar = false;
        if (is(c, i, u'\\') && is(c, i + 1, u'(')) {
            closing = u"\\)", openingLength = 2;
        } else if (is(c, i, u'\\') && is(c, i + 1, u'[')) {
            closing = u"\\]", openingLength = 2, display = true;
        } else if (is(c, i, u'$') && is(c, i + 1, u'$')) {
            closing = u"$$", openingLength = 2, display = true;
        } else if (is(c, i, u'$')) {
            closing = u"$", openingLength = 1, dollar = true;
        }
        if (openingLength == 0) {
            i += is(c, i, u'\\') && i + 1 < n ? 2 : 1;
            continue;
        }
        const auto k = findClosingDelimiter(c, closing, i + openingLength);
        if (!k) {
            if (dollar) {
                i += 1;
                continue;
            }
            emit();
            result.push_back(Piece::open(join(c, i, n)));
            return result;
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
        result.push_back(Piece::math(join(c, i + openingLength, *k), display, join(c, i, end)));
        i = end;
        plainFrom = i;
    }
    emit();
    return result;
}

} // namespace MarkdownMath
} // namespace kv
