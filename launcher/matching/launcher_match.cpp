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
    if (SearchText::maskOf(q) & ~candidate.unitMask)
        return std::nullopt;
    // The subsequence test never rejects a candidate the alignment would accept, so it runs
    // for short queries too: it is far cheaper than the alignment.
    if (!mayMatch(q, c))
        return std::nullopt;

    Rows& rows = scratch();
    if (static_cast<qsizetype>(rows.previous.size()) < m) {
        rows.previous.resize(static_cast<size_t>(m));
        rows.current.resize(static_cast<size_t>(m));
    }
    std::int64_t* prev = rows.previous.data();
    std::int64_t* cur = rows.current.data();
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
    auto prevAt = [&](qsizetype i) -> std::int64_t {
        if (!havePrevious || i < pf || i >= pe)
            return kNone;
        return prev[i];
    };

    for (qsizetype row = 0; row < L; ++row) {
        const char16_t u = q[row].unicode();
        const bool uIsSeparator = isSeparator(u);
        const qsizetype remaining = n - k - 1;
        const qsizetype f = a + 1;
        const qsizetype e = std::min(m - remaining, m);
        qsizetype g = -1;
        if (f < e) {
            std::int64_t gapBest = kNone;
            for (qsizetype i = f; i < e; ++i) {
                if (havePrevious && i - 2 >= a) {
                    const std::int64_t v = prevAt(i - 2);
                    if (v != kNone && (gapBest == kNone || v > gapBest))
                        gapBest = v;
                }
                const char16_t ci = c[i].unicode();
                int t = 0;
                if (u == ci) {
                    if (!havePrevious && i == 0)
                        t = 4;
                    else if (i > 0 && isSeparator(c[i - 1].unicode()) && !isSeparator(ci))
                        t = 3;
                    else if (isHump(i))
                        t = 3;
                    else
                        t = 2;
                } else if (uIsSeparator && isSeparator(ci)) {
                    t = 1;
                }
                if (t == 0) {
                    cur[i] = kNone;
                    continue;
                }
                if (g < 0)
                    g = i;
                if (!havePrevious) {
                    cur[i] = t;
                    continue;
                }
                std::int64_t value = kNone;
                const std::int64_t diagonal = prevAt(i - 1);
                if (diagonal != kNone)
                    value = diagonal + t;
                if (gapBest != kNone)
                    value = std::max(value, gapBest + t - 1);
                cur[i] = value;
            }
        }
        if (g >= 0) {
            ++k;
            std::swap(prev, cur);
            havePrevious = true;
            a = g;
            pf = f;
            pe = e;
        } else {
            if (!uIsSeparator)
                return std::nullopt;
            ++skipped;
        }
    }
    if (!havePrevious)
        return std::nullopt;
    std::int64_t best = kNone;
    for (qsizetype i = pf; i < pe; ++i)
        best = std::max(best, prev[i]);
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
