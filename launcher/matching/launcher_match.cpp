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

// Two rows of the alignment, reused between calls so that scoring a keystroke against the
// whole catalogue allocates nothing once the rows have grown to the longest name.
struct Rows {
    std::vector<std::int64_t> previous;
    std::vector<std::int64_t> current;
    // Running maximum of the previous row from its first column.
    std::vector<std::int64_t> prefixMax;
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

    Rows& rows = scratch();
    if (static_cast<qsizetype>(rows.previous.size()) < m) {
        rows.previous.resize(static_cast<size_t>(m));
        rows.current.resize(static_cast<size_t>(m));
        rows.prefixMax.resize(static_cast<size_t>(m));
    }
    std::int64_t* prev = rows.previous.data();
    std::int64_t* cur = rows.current.data();
    std::int64_t* prefixMax = rows.prefixMax.data();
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
    qsizetype a = -1, pf = 0, pe = 0;
    qsizetype k = 0;
    int skipped = 0;

    for (qsizetype row = 0; row < L; ++row) {
        const char16_t u = q[row].unicode();
        const bool uIsSeparator = isSeparator(u);
        const qsizetype remaining = n - k - 1;
        const qsizetype f = a + 1;
        const qsizetype e = std::min(m - remaining, m);
        qsizetype g = -1;
        if (f < e) {
            std::fill(cur + f, cur + e, kNone);
            // Only columns holding the query unit (or, for a separator, any separator) can
            // score; every other cell of the row stays empty.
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
                if (g < 0)
                    g = i;
                if (!havePrevious) {
                    cur[i] = t;
                    return;
                }
                std::int64_t value = kNone;
                if (i - 1 >= pf && i - 1 < pe && prev[i - 1] != kNone)
                    value = prev[i - 1] + t;
                // Best of the previous row over columns a .. i - 2: its values before a are
                // empty, so the running maximum from the row's start is the same.
                if (i - 2 >= a) {
                    const std::int64_t gapBest = prefixMax[std::min(i - 2, pe - 1)];
                    if (gapBest != kNone)
                        value = std::max(value, gapBest + t - 1);
                }
                cur[i] = value;
            };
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
        if (g >= 0) {
            ++k;
            std::swap(prev, cur);
            havePrevious = true;
            a = g;
            pf = f;
            pe = e;
            std::int64_t running = kNone;
            for (qsizetype i = pf; i < pe; ++i) {
                running = std::max(running, prev[i]);
                prefixMax[i] = running;
            }
        } else {
            if (!uIsSeparator)
                return std::nullopt;
            ++skipped;
        }
    }
    if (!havePrevious)
        return std::nullopt;
    const std::int64_t best = prefixMax[pe - 1];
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
