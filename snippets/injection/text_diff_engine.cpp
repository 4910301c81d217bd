/*
 * Compares two texts by cutting them into tokens, numbering the tokens and aligning the numbers.
 * diff() first answers the cases that need no search, then fills the table from the start of both
 * texts and walks it back from the end. The walk yields single tokens in reverse, which are
 * finally turned round and joined into chunks. Leaving out the insertions gives back the old text,
 * and leaving out the deletions the new one.
 */
#include "snippets/injection/text_diff_engine.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <optional>

#include <cstdint>

namespace kv::TextDiffEngine {

namespace {

// The first code point decides for the whole grapheme, so a letter followed by combining marks
// still counts as a letter.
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
    // No run is open yet, so the first grapheme cannot close one.
    int runClass = -1;
    qsizetype end;
    while ((end = finder.toNextBoundary()) != -1) {
        const int cls = isWordCharacter(QStringView(text).mid(start, end - start)) ? 1 : 0;
        if (runClass != -1 && cls != runClass) {
            // The grapheme just read belongs to the next run, so the cut is at its start: in "a,
            // b" the comma closes "a", and "b" closes ", ".
            out << text.mid(runStart, start - runStart);
            runStart = start;
        }
        runClass = cls;
        start = end;
    }
    // A run is closed only by a change of class, so the last one is still open here.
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
    // The limit bounds the table to 16 million bits and keeps the lengths within 16 bits.
    if (a.size() > kTokenLimit || b.size() > kTokenLimit)
        return {{K::deleted, oldText}, {K::inserted, newText}};
    // Tokens as numbers, so the comparisons of the search are integer ones.
    QHash<QString, int> ids;
    // Both lists share one table of ids, so equal numbers mean equal tokens across the two texts.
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
    const std::size_t m = na.size(), n = nb.size();
    // The longest common subsequence over one row of lengths, with a bit per cell saying the
    // step went left; a tie goes left, so read from the end each changed stretch gives its
    // insertions before its deletions, and forwards its deletions first.
    std::vector<std::uint16_t> row(n + 1, 0);
    std::vector<bool> left(m * n, false);
    for (std::size_t i = 0; i < m; ++i) {
        std::uint16_t diagonal = row[0];
        for (std::size_t j = 0; j < n; ++j) {
            // Still the length from the previous row; it is saved before being overwritten, as the
            // next cell needs it as its diagonal.
            const std::uint16_t up = row[j + 1];
            if (na[i] == nb[j]) {
                row[j + 1] = std::uint16_t(diagonal + 1);
            } else if (row[j] >= up) {
                row[j + 1] = row[j];
                left[i * n + j] = true;
            }
            diagonal = up;
        }
    }
    std::vector<Chunk> reversed;
    // For "a b" against "b a" the walk inserts "a" and " ", keeps "b", then deletes " " and "a";
    // turned round, that is "a " deleted, "b" kept and " a" inserted.
    for (std::size_t i = m, j = n; i > 0 || j > 0;) {
        if (i == 0) {
            reversed.push_back({K::inserted, b[qsizetype(--j)]});
        } else if (j == 0) {
            reversed.push_back({K::deleted, a[qsizetype(--i)]});
        } else if (na[i - 1] == nb[j - 1]) {
            reversed.push_back({K::equal, a[qsizetype(i - 1)]});
            --i;
            --j;
        } else if (left[(i - 1) * n + (j - 1)]) {
            reversed.push_back({K::inserted, b[qsizetype(--j)]});
        } else {
            reversed.push_back({K::deleted, a[qsizetype(--i)]});
        }
    }
    std::vector<Chunk> out;
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        // Neighbours of one kind become one chunk, so no two chunks in a row share a kind.
        if (!out.empty() && out.back().kind == it->kind)
            out.back().text += it->text;
        else
            out.push_back(std::move(*it));
    }
    return out;
}

} // namespace kv::TextDiffEngine
