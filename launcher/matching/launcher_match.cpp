#include "launcher/matching/launcher_match.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <vector>

namespace kv {

QString searchSensitivityTitle(SearchSensitivity sensitivity)
{
    switch (sensitivity) {
    case SearchSensitivity::low: return QCoreApplication::translate("SearchSensitivity", "Low");
    case SearchSensitivity::medium: return QCoreApplication::translate("SearchSensitivity", "Medium");
    case SearchSensitivity::high: return QCoreApplication::translate("SearchSensitivity", "High");
    }
    return {};
}

namespace LauncherMatch {
namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

// A reached cell of one row of the alignment.
struct Cell {
    qsizetype column;
    std::int64_t value;
};

// Two rows of the alignment, reused between calls so that scoring a keystroke against the
// whole catalogue allocates nothing once the rows have grown to the longest name.
struct Rows {
    std::vector<Cell> previous;
    std::vector<Cell> current;
};

Rows& scratch()
{
    thread_local Rows rows;
    return rows;
}

} // namespace

bool mayMatch(QStringView query, QStringView candidate)
{
    qsizetype p = 0;
    const qsizetype m = candidate.size();
    for (QChar qc : query) {
        const char16_t u = qc.unicode();
        if (isSeparator(u)) {
            if (p < m && isSeparator(candidate[p].unicode()))
                ++p;
            continue;
        }
        while (p < m && candidate[p].unicode() != u)
            ++p;
        if (p >= m)
            return false;
        ++p;
    }
    return true;
}

std::optional<Outcome> score(QStringView q, const SearchText& candidate)
{
    return score(q, SearchText::maskOf(q), candidate);
}

std::optional<Outcome> score(const SearchText& query, const SearchText& candidate)
{
    return score(query.units, query.unitMask, candidate);
}

std::optional<Outcome> score(QStringView q, quint64 queryMask, const SearchText& candidate)
{
    const QStringView c = candidate.units;
    const qsizetype L = q.size();
    const qsizetype m = c.size();
    if (L == 0)
        return std::nullopt;
    if (L == m && q == c)
        return Outcome::exact();
    qsizetype n = 0;
    for (QChar qc : q) {
        if (!isSeparator(qc.unicode()))
            ++n;
    }
    if (m < n)
        return std::nullopt;
    if (queryMask & ~candidate.unitMask)
        return std::nullopt;
    // The subsequence test never rejects a candidate the alignment would accept, so it runs
    // for short queries too: it is far cheaper than the alignment.
    if (!mayMatch(q, c))
        return std::nullopt;

    // Each row keeps only the cells of the columns it reached (ascending): every other cell
    // is empty, so a row costs the number of places its unit occurs, not the candidate's length.
    Rows& rows = scratch();
    std::vector<Cell>* prev = &rows.previous;
    std::vector<Cell>* cur = &rows.current;
    prev->clear();
    const auto& humps = candidate.humps;
    auto isHump = [&](qsizetype i) {
        for (int h : humps) {
            if (h == i)
                return true;
            if (h > i)
                return false;
        }
        return false;
    };

    bool havePrevious = false;
    qsizetype a = -1;
    qsizetype k = 0;
    int skipped = 0;

    for (qsizetype row = 0; row < L; ++row) {
        const char16_t u = q[row].unicode();
        const bool uIsSeparator = isSeparator(u);
        const qsizetype remaining = n - k - 1;
        const qsizetype f = a + 1;
        const qsizetype e = std::min(m - remaining, m);
        cur->clear();
        size_t p = 0;
        std::int64_t gapBest = kNone;
        auto visit = [&](qsizetype i) {
            const char16_t ci = c[i].unicode();
            int t;
            if (u == ci) {
                if (!havePrevious && i == 0)
                    t = 4;
                else if (i > 0 && isSeparator(c[i - 1].unicode()) && !isSeparator(ci))
                    t = 3;
                else if (isHump(i))
                    t = 3;
                else
                    t = 2;
            } else {
                t = 1; // both separators
            }
            if (!havePrevious) {
                cur->push_back({i, t});
                return;
            }
            // The previous row's best over columns a .. i - 2 (its cells all lie at or after a),
            // then its cell at i - 1 for a consecutive match.
            while (p < prev->size() && (*prev)[p].column <= i - 2) {
                gapBest = std::max(gapBest, (*prev)[p].value);
                ++p;
            }
            std::int64_t value = kNone;
            if (p < prev->size() && (*prev)[p].column == i - 1 && (*prev)[p].value != kNone)
                value = (*prev)[p].value + t;
            if (gapBest != kNone)
                value = std::max(value, gapBest + t - 1);
            cur->push_back({i, value});
        };
        if (f < e) {
            if (uIsSeparator) {
                for (qsizetype i = f; i < e; ++i) {
                    if (isSeparator(c[i].unicode()))
                        visit(i);
                }
            } else {
                for (qsizetype i = c.indexOf(QChar(u), f); i >= 0 && i < e; i = c.indexOf(QChar(u), i + 1))
                    visit(i);
            }
        }
        if (!cur->empty()) {
            ++k;
            std::swap(prev, cur);
            havePrevious = true;
            a = prev->front().column;
        } else {
            if (!uIsSeparator)
                return std::nullopt;
            ++skipped;
        }
    }
    if (!havePrevious)
        return std::nullopt;
    std::int64_t best = kNone;
    for (const Cell& cell : *prev)
        best = std::max(best, cell.value);
    if (best == kNone)
        return std::nullopt;
    return Outcome::scored(best, skipped);
}

bool passes(const Outcome& outcome, qsizetype queryLength, SearchSensitivity sensitivity)
{
    if (outcome.isExact())
        return true;
    const std::int64_t matched = static_cast<std::int64_t>(queryLength) - outcome.skipped;
    switch (sensitivity) {
    case SearchSensitivity::low:
        return true;
    case SearchSensitivity::medium:
        return static_cast<double>(outcome.score) >= static_cast<double>(matched - 2) * 1.5 + 4.0;
    case SearchSensitivity::high:
        return outcome.score > 2 * matched;
    }
    return false;
}

} // namespace LauncherMatch
} // namespace kv
