/*
 * Rewrites the value of an expression in a notation named at the end of the query, as in "12345 in
 * sci". recogniseFormatConversion finds the closing phrase and the conversion word before it,
 * evaluates the tokens in front, and passes the value to answerFor, which checks that its kind
 * suits the target and picks the text function. The sexagesimal and lap-time texts round once to a
 * whole count of their smallest unit before splitting it, so no part can reach 60 through
 * rounding.
 */
#include "calculator/format_conversions.h"
#include <QtGlobal>

#include "calculator/evaluator.h"
#include "calculator/integer_questions.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

enum class Target { scientific, degreesMinutesSeconds, hoursMinutesSeconds, lapTime, multiplier, plainNumber };

struct Phrase {
    std::vector<std::string_view> words;
    Target target;
};

// The last word of a phrase must also stand in lastWords in recogniseFormatConversion; a phrase
// added here alone would never be reached.
const std::vector<Phrase>& phrases()
{
    static const std::vector<Phrase> list = {
        {{"scientific", "notation"}, Target::scientific}, {{"sci", "not"}, Target::scientific},
        {{"scientific"}, Target::scientific}, {{"sci"}, Target::scientific},
        {{"dms"}, Target::degreesMinutesSeconds}, {{"hms"}, Target::hoursMinutesSeconds},
        {{"laptime"}, Target::lapTime}, {{"lap", "time"}, Target::lapTime},
        {{"multiplier"}, Target::multiplier}, {{"multiple"}, Target::multiplier},
        {{"plain", "number"}, Target::plainNumber}, {{"number"}, Target::plainNumber}, {{"num"}, Target::plainNumber},
    };
    return list;
}

// The constant is the largest double below 0.5. Adding 0.5 itself to 0.49999999999999994 would
// round up to 1 in the sum, while this gives 0; a true 0.5 still becomes 1 and -2.5 becomes -3.
double formatRoundHalfAway(double x)
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

std::optional<CalcResult> answerFor(Target target, const CalcValue& v, std::string_view query)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    const auto same = [&](std::string text, std::string badge, bool chain) {
        r.targetBadge = calcText(badge);
        r.payload = CalcResult::Value{text, text};
        r.canChain = chain;
        return r;
    };
    switch (target) {
    case Target::scientific: {
        if (!v.isPlain())
            return std::nullopt;
        const auto text = scientificText(v.effective());
        if (!text)
            return std::nullopt;
        return same(*text, QT_TRANSLATE_NOOP("Kestrova", "Scientific"), true);
    }
    // A plain number is read as degrees already; an angle in another unit is converted through the
    // unit factors.
    case Target::degreesMinutesSeconds: {
        double degrees = 0;
        if (v.kind == CalcValue::Kind::unit && v.unit->category == UnitCategory::angle) {
            const UnitRef deg = findUnit("deg");
            if (!deg)
                return std::nullopt;
            degrees = v.amount * v.unit->factor / deg->factor;
        } else if (v.isPlain()) {
            degrees = v.effective();
        } else {
            return std::nullopt;
        }
        // sexagesimalText multiplies by the same 360000, so a value that would overflow there is
        // refused here.
        if (!std::isfinite(degrees * 360000))
            return std::nullopt;
        return same(sexagesimalText(degrees, "\u00B0 ", "\u2032 ", "\u2033"), QT_TRANSLATE_NOOP("Kestrova", "Degrees, Minutes, Seconds"), false);
    }
    case Target::hoursMinutesSeconds: {
        const UnitRef hr = findUnit("hr");
        if (v.kind != CalcValue::Kind::unit || v.unit->category != UnitCategory::time || !hr)
            return std::nullopt;
        const double hours = v.amount * v.unit->factor / hr->factor;
        if (!std::isfinite(hours * 360000))
            return std::nullopt;
        return same(sexagesimalText(hours, "h ", "m ", "s"), QT_TRANSLATE_NOOP("Kestrova", "Hours, Minutes, Seconds"), false);
    }
    case Target::lapTime: {
        // Negative times are refused because lapTimeText splits with integer quotients and
        // remainders and has no place for a sign.
        if (v.kind != CalcValue::Kind::unit || v.unit->category != UnitCategory::time || v.amount < 0)
            return std::nullopt;
        const auto text = lapTimeText(v.amount * v.unit->factor);
        if (!text)
            return std::nullopt;
        return same(*text, QT_TRANSLATE_NOOP("Kestrova", "Lap Time"), false);
    }
    case Target::multiplier:
        if (!v.isPlain())
            return std::nullopt;
        return multiplierResult(query, v.effective());
    case Target::plainNumber: {
        if (!v.isPlain())
            return std::nullopt;
        const std::string copy = formatNumber(v.effective());
        r.targetBadge = calcText("Result");
        r.payload = CalcResult::Value{groupThousands(copy), copy};
        r.canChain = true;
        return r;
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> scientificText(double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    if (x == 0)
        return std::string("0e0");
    // The floor makes the mantissa at least 1 and below 10, also for small numbers: 12345 gives e
    // = 4 and 1.2345, 0.00123 gives e = -3 and 1.23. Zero has no logarithm and is answered above.
    int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    const double m = x / std::pow(10.0, e);
    std::string text = fixedText(m, 9);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // Rounding to nine places can lift a mantissa such as 9.9999999999 to 10. Dropping the last
    // digit and raising the exponent restores the form, so the text reads 1e1 and not 10e0.
    if (text == "10" || text == "-10") {
        text.pop_back();
        ++e;
    }
    return text + "e" + std::to_string(e);
}

std::string sexagesimalText(double x, std::string_view a, std::string_view b, std::string_view c)
{
    // Counts hundredths of a second, 360000 to the hour or degree. For 1.5 the count is 540000,
    // which leaves 1 whole, 30 minutes and 0 seconds; 2.999999999 rounds to 1080000 and reads 3,
    // 0, 0 instead of 2, 59, 60.
    const double h = formatRoundHalfAway(std::fabs(x) * 360000);
    const double whole = std::floor(h / 360000);
    const double r = h - 360000 * whole;
    const double minutes = std::floor(r / 6000);
    const double seconds = (r - 6000 * minutes) / 100;
    std::string text = x < 0 ? "-" : "";
    text += groupThousands(formatNumber(whole));
    text += a;
    text += formatNumber(minutes);
    text += b;
    text += groupThousands(formatNumber(seconds));
    text += c;
    return text;
}

// Works in whole milliseconds: 83.45 s is 83450, which gives 00:01:23.45. Hours are padded to two
// digits but not capped, and a count that does not fit 64 bits gives nothing.
std::optional<std::string> lapTimeText(double s)
{
    const auto t = checkedInt64(formatRoundHalfAway(s * 1000));
    if (!t)
        return std::nullopt;
    const std::int64_t secs = *t / 1000;
    const std::int64_t ms = *t % 1000;
    const auto two = [](std::int64_t v) {
        std::string digits = std::to_string(v);
        return digits.size() < 2 ? "0" + digits : digits;
    };
    std::string text = two(secs / 3600) + ":" + two(secs / 60 - 60 * (secs / 3600)) + ":" + two(secs % 60);
    if (ms > 0) {
        std::string fraction = std::to_string(ms);
        // The leading zeros carry the place value: 50 ms must become 050 and then .05, since
        // trimming a bare 50 would give .5.
        while (fraction.size() < 3)
            fraction.insert(fraction.begin(), '0');
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

std::optional<CalcResult> recogniseFormatConversion(const CalcTokens& tokens, std::string_view query)
{
    const std::size_t n = tokens.size();
    if (n <= 2 || tokens.back().kind != CalcToken::Kind::ident)
        return std::nullopt;
    static constexpr std::string_view lastWords[] = {"notation", "not", "scientific", "sci", "dms", "hms",
                                                     "laptime", "time", "multiplier", "multiple", "number", "num"};
    if (std::find(std::begin(lastWords), std::end(lastWords), tokens.back().text) == std::end(lastWords))
        return std::nullopt;
    for (const auto& phrase : phrases()) {
        const std::size_t k = phrase.words.size();
        // There must be room for the phrase, a conversion word and at least one value token; this
        // also keeps the unsigned subtraction below from wrapping.
        if (n < k + 2)
            continue;
        const std::size_t connector = n - k - 1;
        if (connector == 0 || !isConversionWord(tokens[connector]))
            continue;
        bool matches = true;
        for (std::size_t i = 0; i < k; ++i)
            matches = matches && tokens[connector + 1 + i].isIdent(phrase.words[i]);
        if (!matches)
            continue;
        const auto value = evaluateTokens(CalcTokens(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(connector)));
        if (!value)
            continue;
        // The first phrase with a value in front of it decides. If its target does not suit the
        // value, no other phrase is tried.
        return answerFor(phrase.target, *value, query);
    }
    return std::nullopt;
}

} // namespace kv::calc
