/*
 * Answers questions about change repeated "every" so often: the amount after a time, the time
 * needed to get from one amount to another, and the rate per period. Each recogniser captures
 * token runs with a pattern, has the evaluator divide them so that their units cancel, and applies
 * the compound-growth formula or, for fixed steps, a linear one. recogniseGrowthQuery returns the
 * first answer found, and an empty optional when none of the forms fits.
 */
#include "calculator/growth.h"
#include <QtGlobal>

#include "calculator/answer_expression.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/phrases.h"
#include "calculator/text_util.h"
#include "calculator/units.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// The empty variant leaves the sign of the rate as typed, while the two words set it in
// signedGrowthRate.
constexpr std::string_view growthWordVariants[] = {"", "growth", "decay"};

// Brackets each part so that a sum inside it is not torn apart by op. With a single part op goes
// unused, and the result is just that part in brackets.
CalcTokens wrapped(std::initializer_list<const CalcTokens*> parts, CalcOperator op)
{
    CalcTokens out;
    bool first = true;
    for (const CalcTokens* part : parts) {
        if (!first)
            out.push_back(CalcToken::makeOp(op));
        first = false;
        out.push_back(CalcToken::makeOp(CalcOperator::open));
        out.insert(out.end(), part->begin(), part->end());
        out.push_back(CalcToken::makeOp(CalcOperator::close));
    }
    return out;
}

std::optional<double> tokenRatio(const CalcTokens& a, const CalcTokens& b)
{
    const auto v = evaluateTokens(wrapped({&a, &b}, CalcOperator::divide));
    if (!v || !v->isPlain())
        return std::nullopt;
    return v->effective();
}

// The word outweighs the typed sign: 5 with decay gives -0.05, and so does -5. The percent sign is
// part of the pattern, hence the division by 100.
std::optional<double> signedGrowthRate(const CalcTokens& rate, std::string_view word)
{
    const auto v = evaluateTokens(rate);
    if (!v || !v->isPlain())
        return std::nullopt;
    const double r = v->effective() / 100;
    if (word.empty())
        return r;
    return word == "growth" ? std::fabs(r) : -std::fabs(r);
}

std::string withWord(std::string_view before, std::string_view word, std::string_view after)
{
    std::string pattern(before);
    if (!word.empty())
        pattern += " " + std::string(word);
    return pattern + " " + std::string(after);
}

CalcResult growthFrame(std::string_view query, std::string badge)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(badge);
    r.canChain = true;
    return r;
}

// The exponent is elapsed time over period length, and it may be fractional. 100 after 2 hours at
// 10 % every 30 minutes has n = 4 and gives 100 * 1.1^4 = 146.41.
std::optional<CalcResult> futureValue(const CalcTokens& t, std::string_view query)
{
    for (std::string_view word : growthWordVariants) {
        const auto c = matchTokenPattern(tokenPattern(withWord("_ after _ at _ %", word, "every _")), t);
        if (!c)
            continue;
        const auto amount = evaluateTokens((*c)[0]);
        if (!amount || amount->isPercent)
            continue;
        const auto r = signedGrowthRate((*c)[2], word);
        const auto n = tokenRatio((*c)[1], (*c)[3]);
        if (!r || !n || *n < 0)
            continue;
        const double x = amount->amount * std::pow(1 + *r, *n);
        if (!std::isfinite(x))
            return std::nullopt;
        CalcResult result = growthFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Future Value"));
        if (amount->kind == CalcValue::Kind::currency) {
            const std::string f = formatAmount(x);
            result.payload = CalcResult::Value{groupThousands(f) + " " + amount->currencyDef.code, f + " " + amount->currencyDef.code};
            result.isCurrency = true;
        } else if (amount->kind == CalcValue::Kind::unit) {
            result.payload = unitValuePayload(*amount->unit, x);
        } else {
            const std::string copy = formatNumber(x);
            result.payload = CalcResult::Value{groupThousands(copy), copy};
        }
        return result;
    }
    return std::nullopt;
}

// Solves start * (1 + r)^n = end for n and returns it with the tokens of the period, still
// unevaluated. 100 to 200 at 10 % every hour takes ln 2 / ln 1.1, about 7.27 periods.
std::optional<std::pair<double, CalcTokens>> periodsAtRate(const CalcTokens& t)
{
    for (std::string_view word : growthWordVariants) {
        const auto c = matchTokenPattern(tokenPattern(withWord("_ to _ at _ %", word, "every _")), t);
        if (!c)
            continue;
        const auto r = signedGrowthRate((*c)[2], word);
        const auto q = tokenRatio((*c)[1], (*c)[0]);
        // Both logarithms need arguments above 0, and a rate of 0 would make the divisor ln 1 = 0.
        if (!r || !(*r > -1) || *r == 0 || !q || !(*q > 0))
            continue;
        return std::make_pair(std::log(*q) / std::log(1 + *r), (*c)[3]);
    }
    return std::nullopt;
}

// The linear counterpart, with a fixed amount added in each period: 100 to 160 at 20 every hour is
// (160 - 100) / 20 = 3 periods.
std::optional<std::pair<double, CalcTokens>> periodsAtStep(const CalcTokens& t)
{
    const auto c = matchTokenPattern(tokenPattern("_ to _ at _ every _"), t);
    if (!c)
        return std::nullopt;
    const CalcTokens difference = wrapped({&(*c)[1], &(*c)[0]}, CalcOperator::subtract);
    const auto n = tokenRatio(difference, (*c)[2]);
    if (!n)
        return std::nullopt;
    return std::make_pair(*n, (*c)[3]);
}

std::optional<CalcResult> duration(const CalcTokens& t, std::string_view query)
{
    if (t.size() < 2 || t[0].kind != Kind::ident || !t[1].isIdent("from"))
        return std::nullopt;
    UnitRef named;
    // "time from" leaves the answer in the unit of the period; another first word must name a unit
    // of time, which the answer is then converted to.
    if (!t[0].isIdent("time")) {
        named = findUnit(t[0].text);
        if (!named || named->category != UnitCategory::time)
            return std::nullopt;
    }
    const CalcTokens rest(t.begin() + 2, t.end());
    auto periods = periodsAtRate(rest);
    // The percent form goes first because the third blank of the step pattern could also take in a
    // rate with its percent sign.
    if (!periods)
        periods = periodsAtStep(rest);
    // A negative count means that the change runs away from the target, as in 100 to 50 at 10 %
    // growth, so there is no duration to give.
    if (!periods || !std::isfinite(periods->first) || periods->first < 0)
        return std::nullopt;
    const CalcTokens period = wrapped({&periods->second}, CalcOperator::add);
    const auto v = evaluateTokens(period);
    if (!v || v->kind != CalcValue::Kind::unit || v->unit->category != UnitCategory::time)
        return std::nullopt;
    double d = v->amount * periods->first;
    UnitRef unit = v->unit;
    if (named && named != unit) {
        d = (d * unit->factor + unit->offset - named->offset) / named->factor;
        unit = named;
    }
    CalcResult r = growthFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Duration"));
    r.payload = unitValuePayload(*unit, d);
    return r;
}

std::optional<CalcResult> growthRate(const CalcTokens& t, std::string_view query)
{
    if (t.empty() || !(t[0].isIdent("growth") || t[0].isIdent("decay")))
        return std::nullopt;
    const auto c = matchTokenPattern(tokenPattern(t[0].text + " every _ from _ to _ over _"), t);
    if (!c)
        return std::nullopt;
    const auto q = tokenRatio((*c)[2], (*c)[1]);
    const auto n = tokenRatio((*c)[3], (*c)[0]);
    if (!q || !(*q > 0) || !n || !(*n > 0))
        return std::nullopt;
    // The inverse of the growth formula: 100 to 121 over 2 hours, every hour, is the square root
    // of 1.21 less 1, or 10 %. For decay the sign is turned, so 100 to 81 reads as 10 % and not
    // -10 %.
    double g = std::pow(*q, 1 / *n) - 1;
    if (t[0].isIdent("decay"))
        g = -g;
    const double x = g * 100;
    if (!std::isfinite(x))
        return std::nullopt;
    CalcResult r = growthFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Growth Rate"));
    r.payload = CalcResult::Value{groupThousands(formatNumber(x)) + "%", formatNumber(x) + "%"};
    return r;
}

} // namespace

std::optional<CalcResult> recogniseGrowthQuery(const CalcTokens& tokens, std::string_view query)
{
    // The patterns tried below contain "every", so other queries can leave before any matching.
    if (std::none_of(tokens.begin(), tokens.end(), [](const CalcToken& t) { return t.isIdent("every"); }))
        return std::nullopt;
    if (auto r = futureValue(tokens, query))
        return r;
    if (auto r = duration(tokens, query))
        return r;
    return growthRate(tokens, query);
}

} // namespace kv::calc
