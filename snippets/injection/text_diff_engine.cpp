#include "snippets/injection/text_diff_engine.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <optional>

#include <cstdint>

namespace kv::TextDiffEngine {

namespace {

bool isWordCharacter(QStringView character)
{
    const char32_t cp = character.size() > 1 && character[0].isHighSurrogate() ? QChar::surrogateToUcs4(character[0], character[1])
                                                                                : character[0].unicode();
    return QChar::isLetterOrNumber(cp);
}

} // namespace

QStringList tokens(const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0, runStart = 0;
    int runClass = -1;
    qsizetype end;
    while ((end = finder.toNextBoundary()) != -1) {
        const int cls = isWordCharacter(QStringView(text).mid(start, end - start)) ? 1 : 0;
        if (runClass != -1 && cls != runClass) {
            out << text.mid(runStart, start - runStart);
            runStart = start;
        }
        runClass = cls;
        start = end;
    }
    out << text.mid(runStart);
    return out;
}

namespace {

enum class Step : std::uint8_t { equal, deleted, inserted };

// Myers' O(ND) difference in linear space: the middle snake splits a range in two, each half is
// compared the same way, and common prefixes and suffixes are taken off first. Tokens are
// compared as integers.
class MyersDiff {
public:
    MyersDiff(const std::vector<int>& a, const std::vector<int>& b, std::vector<Step>& out) : m_a(a), m_b(b), m_out(out) {}

    void compare(int aLo, int aHi, int bLo, int bHi)
    {
        while (aLo < aHi && bLo < bHi && m_a[std::size_t(aLo)] == m_b[std::size_t(bLo)]) {
            m_out.push_back(Step::equal);
            ++aLo;
            ++bLo;
        }
        int suffix = 0;
        while (aLo < aHi - suffix && bLo < bHi - suffix
               && m_a[std::size_t(aHi - 1 - suffix)] == m_b[std::size_t(bHi - 1 - suffix)])
            ++suffix;
        aHi -= suffix;
        bHi -= suffix;
        if (aLo == aHi) {
            m_out.insert(m_out.end(), std::size_t(bHi - bLo), Step::inserted);
        } else if (bLo == bHi) {
            m_out.insert(m_out.end(), std::size_t(aHi - aLo), Step::deleted);
        } else if (const auto split = middle(aLo, aHi, bLo, bHi)) {
            compare(aLo, split->first, bLo, split->second);
            compare(split->first, aHi, split->second, bHi);
        } else {
            m_out.insert(m_out.end(), std::size_t(aHi - aLo), Step::deleted);
            m_out.insert(m_out.end(), std::size_t(bHi - bLo), Step::inserted);
        }
        m_out.insert(m_out.end(), std::size_t(suffix), Step::equal);
    }

private:
    // Where the forward and the backward paths of the fewest edits meet; none when the ranges
    // share nothing.
    std::optional<std::pair<int, int>> middle(int aLo, int aHi, int bLo, int bHi)
    {
        const int n = aHi - aLo, m = bHi - bLo;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD, length = 2 * maxD + 2;
        m_forward.assign(std::size_t(length), -1);
        m_backward.assign(std::size_t(length), -1);
        m_forward[std::size_t(offset + 1)] = 0;
        m_backward[std::size_t(offset + 1)] = 0;
        const int delta = n - m;
        const bool front = (delta % 2) != 0;
        int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        auto a = [&](int i) { return m_a[std::size_t(aLo + i)]; };
        auto b = [&](int j) { return m_b[std::size_t(bLo + j)]; };
        for (int d = 0; d < maxD; ++d) {
            for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const int k1o = offset + k1;
                int x1 = (k1 == -d || (k1 != d && m_forward[std::size_t(k1o - 1)] < m_forward[std::size_t(k1o + 1)]))
                             ? m_forward[std::size_t(k1o + 1)]
                             : m_forward[std::size_t(k1o - 1)] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && a(x1) == b(y1)) {
                    ++x1;
                    ++y1;
                }
                m_forward[std::size_t(k1o)] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const int k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && m_backward[std::size_t(k2o)] != -1 && x1 >= n - m_backward[std::size_t(k2o)])
                        return std::pair{aLo + x1, bLo + y1};
                }
            }
            for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const int k2o = offset + k2;
                int x2 = (k2 == -d || (k2 != d && m_backward[std::size_t(k2o - 1)] < m_backward[std::size_t(k2o + 1)]))
                             ? m_backward[std::size_t(k2o + 1)]
                             : m_backward[std::size_t(k2o - 1)] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && a(n - x2 - 1) == b(m - y2 - 1)) {
                    ++x2;
                    ++y2;
                }
                m_backward[std::size_t(k2o)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const int k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && m_forward[std::size_t(k1o)] != -1) {
                        const int x1 = m_forward[std::size_t(k1o)];
                        const int y1 = offset + x1 - k1o;
                        if (x1 >= n - x2)
                            return std::pair{aLo + x1, bLo + y1};
                    }
                }
            }
        }
        return std::nullopt;
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    std::vector<Step>& m_out;
    std::vector<int> m_forward, m_backward;
};

} // namespace

std::vector<Chunk> diff(const QString& oldText, const QString& newText)
{
    using K = Chunk::Kind;
    if (oldText == newText)
        return oldText.isEmpty() ? std::vector<Chunk>{} : std::vector<Chunk>{{K::equal, oldText}};
    if (oldText.isEmpty())
        return {{K::inserted, newText}};
    if (newText.isEmpty())
        return {{K::deleted, oldText}};
    const QStringList a = tokens(oldText), b = tokens(newText);
    if (a.size() > kTokenLimit || b.size() > kTokenLimit)
        return {{K::deleted, oldText}, {K::inserted, newText}};
    // Tokens as numbers, so the comparisons of the search are integer ones.
    QHash<QString, int> ids;
    auto numbered = [&ids](const QStringList& list) {
        std::vector<int> out;
        out.reserve(std::size_t(list.size()));
        for (const QString& token : list) {
            auto it = ids.constFind(token);
            if (it == ids.constEnd())
                it = ids.insert(token, int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const std::vector<int> na = numbered(a), nb = numbered(b);
    std::vector<Step> steps;
    steps.reserve(std::size_t(a.size() + b.size()));
    MyersDiff(na, nb, steps).compare(0, int(na.size()), 0, int(nb.size()));

    // Each changed stretch reads as its deletion, then its insertion.
    std::vector<Chunk> out;
    auto append = [&out](K kind, const QString& text) {
        if (text.isEmpty())
            return;
        if (!out.empty() && out.back().kind == kind)
            out.back().text += text;
        else
            out.push_back({kind, text});
    };
    qsizetype i = 0, j = 0;
    QString deleted, inserted;
    auto flush = [&] {
        append(K::deleted, deleted);
        append(K::inserted, inserted);
        deleted.clear();
        inserted.clear();
    };
    for (Step step : steps) {
        switch (step) {
        case Step::equal:
            flush();
            append(K::equal, a[i]);
            ++i;
            ++j;
            break;
        case Step::deleted: deleted += a[i++]; break;
        case Step::inserted: inserted += b[j++]; break;
        }
    }
    flush();
    return out;
}

} // namespace kv::TextDiffEngine
