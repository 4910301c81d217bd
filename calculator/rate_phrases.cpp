/*
 * Answers phrases that combine a rate or playback speed with an amount: transfer times, time at a
 * faster speed, a rate restated per another period, and a total over a duration. The entry point
 * checks for a trigger word, then tries four recognisers in a fixed order and returns the first
 * answer. Most of them split the tokens with a pattern, join the captured pieces into a bracketed
 * product or quotient, and let the evaluator work out the units. The kind or dimension of the
 * values then decides whether the phrase really fits. An empty optional passes control to the next
 * recogniser.
 */
#include "calculator/rate_phrases.h"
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

// Builds "(a) op (b)". The brackets stop operators inside either operand from binding across the
// join, for instance when b is itself a quotient such as "100 km / h".
CalcTokens combined(const CalcTokens& a, CalcOperator op, const CalcTokens& b)
{
    CalcTokens out{CalcToken::makeOp(CalcOperator::open)};
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), {CalcToken::makeOp(CalcOperator::close), CalcToken::makeOp(op), CalcToken::makeOp(CalcOperator::open)});
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(CalcToken::makeOp(CalcOperator::close));
    return out;
}

// Starts a result with canChain set to true; a recogniser whose answer differs must reset it. The
// badge is passed through calcText here, so callers hand over the untranslated literal, which
// QT_TRANSLATE_NOOP merely marks for extraction.
CalcResult rateFrame(std::string_view query, std::string badge)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(badge);
    r.canChain = true;
    return r;
}

// Formats a value as a display text with grouped digits and a copy text without grouping.
// Currencies carry their code in both.
CalcResult::Value valuePayload(const CalcValue& v)
{
    if (v.kind == CalcValue::Kind::unit)
        return unitValuePayload(*v.unit, v.amount);
    if (v.kind == CalcValue::Kind::currency) {
        const std::string f = formatAmount(v.amount);
        return {groupThousands(f) + " " + v.currencyDef.code, f + " " + v.currencyDef.code};
    }
    const std::string copy = formatNumber(v.effective());
    return {groupThousands(copy), copy};
}

// Accepts an empty optional, so an evaluation result can be tested directly; after true, both the
// value and its unit may be dereferenced.
bool isTimeValue(const std::optional<CalcValue>& v)
{
    return v && v->kind == CalcValue::Kind::unit && v->unit->category == UnitCategory::time;
}

// A rate is a unit whose time exponent is negative, so -2 qualifies as well as -1. A unit without
// a dimension does not.
bool isRate(const std::optional<CalcValue>& v)
{
    if (!v || v->kind != CalcValue::Kind::unit)
        return false;
    const auto d = v->unit->dimension();
    return d && (*d)[CalcDimension::time] < 0;
}

std::optional<CalcResult> durationAnswer(std::string_view query, std::string badge, double seconds)
{
    // Zero is a valid duration; negative, infinite and NaN values are refused before formatting.
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    CalcResult r = rateFrame(query, std::move(badge));
    const std::string text = formatDuration(seconds);
    r.payload = CalcResult::Value{text, text};
    return r;
}

// Handles "download 10 GB at 100 Mbps" by dividing size by speed, which is 800 seconds in decimal
// units.
std::optional<CalcResult> transferTimeAnswer(const CalcTokens& t, std::string_view query)
{
    static constexpr std::string_view verbs[] = {"download", "downloading", "upload", "uploading", "transfer", "transferring", "send", "sending"};
    if (t.empty() || t[0].kind != Kind::ident || std::find(std::begin(verbs), std::end(verbs), t[0].text) == std::end(verbs))
        return std::nullopt;
    const auto c = matchTokenPattern(tokenPattern("_ at _"), CalcTokens(t.begin() + 1, t.end()));
    if (!c)
        return std::nullopt;
    const auto v = evaluateTokens(combined((*c)[0], CalcOperator::divide, (*c)[1]));
    // Neither operand's kind is checked on its own; the quotient having the time category is what
    // proves that they fit together.
    if (!isTimeValue(v))
        return std::nullopt;
    return durationAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Duration"), v->amount * v->unit->factor);
}

// Reads "2 x" or "2 x speed" as 2. The list is taken by value because the optional last word is
// removed from it.
std::optional<double> readSpeedFactor(CalcTokens rest)
{
    if (!rest.empty() && rest.back().isIdent("speed"))
        rest.pop_back();
    // Requiring a positive number keeps the caller's 1 / n from dividing by zero.
    if (rest.size() != 2 || !rest[0].isNumber() || !(rest[0].number > 0)
        || !(rest[1].isIdent("x") || rest[1].isOp(CalcOperator::multiply)))
        return std::nullopt;
    return rest[0].number;
}

std::optional<CalcResult> timeSavedAnswer(const CalcTokens& t, std::string_view query)
{
    // Searches from the end because everything after this "at" must be the speed factor and
    // nothing else.
    const auto at = std::find_if(t.rbegin(), t.rend(), [](const CalcToken& token) { return token.isIdent("at"); });
    if (at == t.rend())
        return std::nullopt;
    const auto position = static_cast<std::size_t>(t.rend() - at - 1);
    const auto n = readSpeedFactor(CalcTokens(t.begin() + static_cast<std::ptrdiff_t>(position) + 1, t.end()));
    if (!n)
        return std::nullopt;
    CalcTokens before(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(position));
    bool saved = false;
    // The words "time saved", with an optional "for" or "on", switch to the saving and are removed
    // so that only the duration is left to evaluate.
    if (before.size() >= 2 && before[0].isIdent("time") && before[1].isIdent("saved")) {
        saved = true;
        before.erase(before.begin(), before.begin() + 2);
        if (!before.empty() && (before[0].isIdent("for") || before[0].isIdent("on")))
            before.erase(before.begin());
    }
    const auto v = evaluateTokens(before);
    if (!isTimeValue(v))
        return std::nullopt;
    // For 60 min at 1.5 x the playing time is 60 / 1.5 = 40 min and the saving is 60 * (1 - 1 /
    // 1.5) = 20 min. A speed below 1 makes the saving negative. The scale has no unit, so the
    // result stays in the unit that was entered.
    const double a = v->amount * (saved ? 1 - 1 / *n : 1 / *n);
    if (!std::isfinite(a))
        return std::nullopt;
    CalcResult r = rateFrame(query, saved ? QT_TRANSLATE_NOOP("Kestrova", "Time Saved") : QT_TRANSLATE_NOOP("Kestrova", "Duration"));
    r.payload = unitValuePayload(*v->unit, a);
    return r;
}

// Restates a rate for another period: "10 m/s as / hour" multiplies 10 m/s by one hour to get
// 36,000 m, then appends the hour's symbol as the new denominator.
std::optional<CalcResult> ratePerTimeAnswer(const CalcTokens& t, std::string_view query)
{
    std::optional<std::vector<CalcTokens>> c;
    // The first pattern that matches is final; if its captures fail the checks below, the
    // remaining patterns are not tried.
    for (std::string_view pattern : {"_ is what / _", "_ is how much / _", "_ as / _"}) {
        c = matchTokenPattern(tokenPattern(pattern), t);
        if (c)
            break;
    }
    if (!c)
        return std::nullopt;
    const CalcTokens& period = (*c)[1];
    // The period must be a single unit name, since it serves both as a factor of one unit in the
    // product and as the source of the suffix.
    if (period.size() != 1 || period[0].kind != Kind::ident)
        return std::nullopt;
    const UnitRef unit = findUnit(period[0].text);
    if (!unit || unit->category != UnitCategory::time)
        return std::nullopt;
    // Without this check a plain amount such as "5 kg as / hour" would be multiplied by the hour
    // and still labelled as a rate.
    if (!isRate(evaluateTokens((*c)[0])))
        return std::nullopt;
    const auto v = evaluateTokens(combined((*c)[0], CalcOperator::multiply, period));
    if (!v)
        return std::nullopt;
    CalcResult r = rateFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Rate"));
    auto payload = valuePayload(*v);
    // The product has lost its time part, so the denominator is put back as text in both the
    // display and copy forms.
    payload.display += "/" + unit->symbol;
    payload.copyText += "/" + unit->symbol;
    r.payload = payload;
    r.canChain = false;
    r.isCurrency = v->kind == CalcValue::Kind::currency;
    return r;
}

// Multiplies a rate by a duration, so "60 km/h for 2 h" gives 120 km. The rate has to come first,
// as each hole is checked for its own kind.
std::optional<CalcResult> rateTotalAnswer(const CalcTokens& t, std::string_view query)
{
    const auto c = matchTokenPattern(tokenPattern("_ for _"), t);
    if (!c || !isRate(evaluateTokens((*c)[0])) || !isTimeValue(evaluateTokens((*c)[1])))
        return std::nullopt;
    const auto v = evaluateTokens(combined((*c)[0], CalcOperator::multiply, (*c)[1]));
    if (!v)
        return std::nullopt;
    CalcResult r = rateFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Total"));
    r.payload = valuePayload(*v);
    r.isCurrency = v->kind == CalcValue::Kind::currency;
    return r;
}

} // namespace

// Each recogniser depends on at least one of these four words, so other queries leave before any
// pattern matching or evaluation. A new recogniser with a different key word needs that word added
// here, and must share the same signature to join the list below.
std::optional<CalcResult> ratePhraseAnswer(const CalcTokens& tokens, std::string_view query)
{
    const bool triggered = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) {
        return t.isIdent("for") || t.isIdent("at") || t.isIdent("is") || t.isIdent("as");
    });
    if (!triggered)
        return std::nullopt;
    for (auto* recogniser : {transferTimeAnswer, timeSavedAnswer, ratePerTimeAnswer, rateTotalAnswer})
        if (auto r = recogniser(tokens, query))
            return r;
    return std::nullopt;
}

} // namespace kv::calc
