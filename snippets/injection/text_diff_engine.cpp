#include "snippets/injection/text_diff_engine.h"

#include <QTextBoundaryFinder>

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
    const qsizetype m = a.size(), n = b.size();
    // One row of lengths and a bit per cell for the direction (set: the length came from the left).
    std::vector<std::uint16_t> row(std::size_t(n + 1), 0);
    std::vector<std::uint64_t> left(std::size_t((m * n + 63) / 64), 0);
    for (qsizetype i = 0; i < m; ++i) {
        std::uint16_t diagonal = 0;
        for (qsizetype j = 0; j < n; ++j) {
            const std::uint16_t up = row[std::size_t(j + 1)];
            if (a[i] == b[j]) {
                row[std::size_t(j + 1)] = std::uint16_t(diagonal + 1);
            } else if (row[std::size_t(j)] >= up) {
                row[std::size_t(j + 1)] = row[std::size_t(j)];
                const std::size_t bit = std::size_t(i * n + j);
                left[bit / 64] |= std::uint64_t(1) << (bit % 64);
            }
            diagonal = up;
        }
    }
    std::vector<Chunk> reversed;
    qsizetype i = m, j = n;
    while (i > 0 || j > 0) {
        if (i == 0) {
            reversed.push_back({K::inserted, b[--j]});
        } else if (j == 0) {
            reversed.push_back({K::deleted, a[--i]});
        } else if (a[i - 1] == b[j - 1]) {
            reversed.push_back({K::equal, a[--i]});
            --j;
        } else {
            const std::size_t bit = std::size_t((i - 1) * n + (j - 1));
            if (left[bit / 64] & (std::uint64_t(1) << (bit % 64)))
                reversed.push_back({K::inserted, b[--j]});
            else
                reversed.push_back({K::deleted, a[--i]});
        }
    }
    std::vector<Chunk> out;
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        if (!out.empty() && out.back().kind == it->kind)
            out.back().text += it->text;
        else
            out.push_back(*it);
    }
    return out;
}

} // namespace kv::TextDiffEngine
