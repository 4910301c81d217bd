/*
 * Answers two kinds of phrase from a token list: an amount rewritten as a fraction, and an amount
 * rounded to a step or to a number of decimal places. The entry point looks for a trigger word,
 * tries the fraction reading, then the rounding reading, and returns no value when neither fits.
 * The rounding path cuts the tokens into amount, direction and target, evaluates the amount with
 * the expression engine, scales it so that one step equals 1, rounds it and scales it back.
 */
#include "calculator/rounding.h"

#include "calculator/answer_expression.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/phrases.h"
#include "calculator/text_util.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// up goes towards positive infinity and down towards negative infinity, so -2.5 becomes -2 when
// rounded up and -3 when rounded down.
enum class Rule { nearest, up, down };

// With places set, value counts decimal places; otherwise it is the step itself. The default step
// of 1 serves phrases that name no target, such as "2.5 rounded".
struct Target {
    bool places = false;
    double value = 1;
};

bool isWord(const CalcToken& t, std::initializer_list<std::string_view> words)
{
    return t.kind == Kind::ident && std::find(words.begin(), words.end(), t.text) != words.end();
}

std::vector<CalcTokenPattern> buildFractionPatterns(const std::vector<std::string>& sequences)
{
    std::vector<CalcTokenPattern> patterns;
    for (std::string_view link : {"as", "to", "in"})
        for (const auto& sequence : sequences)
            patterns.push_back(tokenPattern("_ " + std::string(link) + " " + sequence));
    return patterns;
}

std::optional<CalcResult> fractionAnswer(const CalcTokens& tokens, std::string_view query)
{
    static const auto plain = buildFractionPatterns({"fraction", "a fraction", "frac", "improper", "improper fraction", "an improper fraction"});
    static const auto mixed = buildFractionPatterns({"mixed", "mixed number", "a mixed number", "mixed fraction", "a mixed fraction"});
    const bool isMixed = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) { return t.isIdent("mixed"); });
    std::optional<CalcTokens> amount;
    for (const auto& pattern : isMixed ? mixed : plain) {
        if (auto captures = matchTokenPattern(pattern, tokens)) {
            amount = (*captures)[0];
            break;
        }
    }
    if (!amount)
        return std::nullopt;
    const auto v = evaluateTokens(*amount);
    if (!v || !v->isPlain())
        return std::nullopt;
    const auto fraction = approximateFraction(v->effective());
    if (!fraction)
        return std::nullopt;
    const auto [p, q] = *fraction;
    std::string text;
    // 1.75 arrives as 7/4 and prints as "1 3/4" when mixed. For -1.75 the sign is written once and
    // both parts come from the absolute value. A mixed request below 1, such as 0.75, stays 3/4.
    if (q == 1)
        text = std::to_string(p);
    else if (isMixed && std::llabs(p) > q)
        text = std::string(p < 0 ? "-" : "") + std::to_string(std::llabs(p) / q) + " " + std::to_string(std::llabs(p) % q) + "/" + std::to_string(q);
    else
        text = std::to_string(p) + "/" + std::to_string(q);
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText("Fraction");
    r.payload = CalcResult::Value{text, text};
    r.canChain = true;
    return r;
}

// Moves pos only past a word it accepts, so the caller can go on reading from pos either way.
std::optional<Rule> readDirection(const CalcTokens& tokens, std::size_t& pos)
{
    if (pos < tokens.size()) {
        if (tokens[pos].isIdent("up")) {
            ++pos;
            return Rule::up;
        }
        if (tokens[pos].isIdent("down")) {
            ++pos;
            return Rule::down;
        }
    }
    return std::nullopt;
}

std::optional<double> positiveNumber(const CalcTokens& tokens)
{
    const auto v = evaluateTokens(tokens);
    if (!v || !v->isPlain())
        return std::nullopt;
    const double x = v->effective();
    // Written as a negation so that NaN fails too. The result later divides the amount, so zero
    // must not get through.
    if (!(x > 0))
        return std::nullopt;
    return x;
}

bool isDecimalPlaceWords(const CalcTokens& words, std::size_t from)
{
    static const std::vector<std::vector<std::string_view>> sequences = {
        {"dp"}, {"digit"}, {"digits"}, {"decimal"}, {"decimals"}, {"places"},
        {"decimal", "places"}, {"decimal", "place"}, {"decimal", "point"}, {"decimal", "points"}};
    for (const auto& sequence : sequences) {
        // from must not exceed the size, or this unsigned subtraction wraps. The whole remainder
        // has to match, so extra words after "dp" make it fail.
        if (words.size() - from != sequence.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < sequence.size(); ++k)
            same = same && words[from + k].isIdent(sequence[k]);
        if (same)
            return true;
    }
    return false;
}

// Reads the words after "to". rule is both input and output: "next" and "last" fill it when no
// direction was given and must agree with it when one was. "nearest" leaves it alone, so "round 12
// up to the nearest 5" still gives 15.
std::optional<Target> readRoundingTarget(const CalcTokens& words, std::optional<Rule>& rule)
{
    const std::size_t n = words.size();
    const std::size_t i = n > 1 && words[0].isIdent("the") ? 1 : 0;
    if (i < n && isWord(words[i], {"nearest", "next", "last"})) {
        if (!words[i].isIdent("nearest")) {
            const Rule direction = words[i].isIdent("next") ? Rule::up : Rule::down;
            if (!rule)
                rule = direction;
            else if (*rule != direction)
                return std::nullopt;
        }
        const std::size_t j = i + 1;
        // An ordinal names a fractional step: "nearest 8th" gives 0.125, so 0.3 is 2.4 steps,
        // rounds to 2 and comes back as 0.25.
        if (n - j == 2 && words[j].isNumber() && words[j].number >= 2 && isWord(words[n - 1], {"st", "nd", "rd", "th"}))
            return Target{false, 1 / words[j].number};
        if (n - j == 1 && words[j].kind == Kind::ident) {
            static constexpr std::pair<std::string_view, double> numberWords[] = {
                {"ten", 10}, {"hundred", 100}, {"thousand", 1000}, {"million", 1000000}, {"half", 0.5},
                {"third", 1.0 / 3}, {"quarter", 0.25}, {"tenth", 0.1}, {"hundredth", 0.01}, {"thousandth", 0.001}};
            for (const auto& [word, value] : numberWords)
                if (words[j].text == word)
                    return Target{false, value};
        }
        if (auto step = positiveNumber(CalcTokens(words.begin() + static_cast<std::ptrdiff_t>(std::min(j, n)), words.end())))
            return Target{false, *step};
        return std::nullopt;
    }
    // A bare step counts only when a direction is known: "round 12 up to 5" uses steps of 5, while
    // "12 to 5" is not a rounding. If no step can be read, control falls through to the
    // decimal-places form.
    if (rule) {
        if (auto step = positiveNumber(CalcTokens(words.begin() + static_cast<std::ptrdiff_t>(i), words.end())))
            return Target{false, *step};
    }
    if (i < n && words[i].isNumber()) {
        const double v = words[i].number;
        if (std::trunc(v) == v && v >= 0 && v <= 15 && isDecimalPlaceWords(words, i + 1))
            return Target{true, v};
    }
    return std::nullopt;
}

// The snap must come first, or ceil and floor could turn a tiny scaling error into a whole step.
// Ties under nearest go away from zero: -2.5 gives -3.
double roundBy(Rule rule, double x)
{
    x = snapToRoundingStep(x);
    switch (rule) {
    case Rule::up: return std::ceil(x);
    case Rule::down: return std::floor(x);
    case Rule::nearest: return std::round(x);
    }
    return x;
}

std::optional<CalcResult> roundingAnswer(const CalcTokens& tokens, std::string_view query)
{
    std::optional<Rule> rule;
    std::size_t start = 0;
    const bool roundForm = !tokens.empty() && tokens[0].isIdent("round");
    if (roundForm) {
        start = 1;
        rule = readDirection(tokens, start);
    }
    if (start >= tokens.size())
        return std::nullopt;
    std::size_t stop = start;
    // After a leading "round" the direction may follow the amount, as in "round 2.5 up", so "up"
    // and "down" end the amount there as well.
    while (stop < tokens.size()
           && !(roundForm ? isWord(tokens[stop], {"rounded", "to", "up", "down"}) : isWord(tokens[stop], {"rounded", "to"})))
        ++stop;
    if (stop >= tokens.size())
        return std::nullopt;
    const auto amount = evaluateTokens(CalcTokens(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.begin() + static_cast<std::ptrdiff_t>(stop)));
    if (!amount || amount->isPercent)
        return std::nullopt;
    std::size_t position = stop;
    bool rounded = false;
    if (!tokens[stop].isIdent("to")) {
        // A direction was already read before the amount, so only "to" may follow it.
        if (rule)
            return std::nullopt;
        rounded = tokens[stop].isIdent("rounded");
        // Only "rounded" is stepped over. When the stop word is itself "up" or "down", position
        // stays on it for readDirection to consume.
        position = rounded ? stop + 1 : stop;
        rule = readDirection(tokens, position);
    }
    Target target;
    if (position < tokens.size()) {
        if (!tokens[position].isIdent("to"))
            return std::nullopt;
        const auto read = readRoundingTarget(CalcTokens(tokens.begin() + static_cast<std::ptrdiff_t>(position) + 1, tokens.end()), rule);
        if (!read)
            return std::nullopt;
        target = *read;
    } else if (!rule && !rounded) {
        return std::nullopt;
    }
    const Rule applied = rule.value_or(Rule::nearest);
    double r = 0;
    if (target.places) {
        // Scaling by a whole power of ten and dividing by it again avoids a step such as 0.01,
        // which binary cannot hold exactly.
        const double m = std::pow(10.0, target.value);
        r = roundBy(applied, amount->amount * m) / m;
    } else {
        // 1250 to the nearest hundred scales to 12.5, rounds to 13 and comes back as 1300.
        r = roundBy(applied, amount->amount / target.value) * target.value;
    }
    // Scaling can overflow: 1e300 with 15 places becomes infinite.
    if (!std::isfinite(r))
        return std::nullopt;
    CalcResult result;
    result.expression = joinedWords(query);
    result.sourceBadge = calcText("Expression");
    result.targetBadge = calcText("Rounded");
    result.canChain = true;
    if (amount->kind == CalcValue::Kind::unit) {
        result.payload = unitValuePayload(*amount->unit, r);
    } else if (amount->kind == CalcValue::Kind::currency) {
        const std::string f = formatAmount(r);
        result.payload = CalcResult::Value{groupThousands(f) + " " + amount->currencyDef.code, f + " " + amount->currencyDef.code};
        result.isCurrency = true;
    } else {
        const std::string copy = formatNumber(r);
        result.payload = CalcResult::Value{groupThousands(copy), copy};
    }
    return result;
}

} // namespace

double snapToRoundingStep(double scaled)
{
    if (!std::isfinite(scaled))
        return scaled;
    // Doubling before rounding makes half steps candidates too, so ties are restored before a rule
    // is applied: 100.49999999999999 goes back to 100.5.
    const double step = std::round(scaled * 2) / 2;
    const double ulp = std::nextafter(std::fabs(scaled), std::numeric_limits<double>::infinity()) - std::fabs(scaled);
    return std::fabs(scaled - step) <= 4 * ulp ? step : scaled;
}

// Walks the continued fraction of the absolute value until a convergent h/k is close enough, then
// restores the sign. For 0.75 the whole parts 0, 1 and 3 give 0/1, 1/1 and 3/4. Convergents are
// already in lowest terms, so nothing needs reducing.
std::optional<std::pair<std::int64_t, std::int64_t>> approximateFraction(double x)
{
    const double b = std::fabs(x);
    if (!std::isfinite(b) || b >= 1e9)
        return std::nullopt;
    double h1 = 1, k1 = 0, h2 = 0, k2 = 1, e = b;
    for (int step = 0; step < 32; ++step) {
        const double a = std::floor(e);
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        // Pi ends here: 355/113 is not close enough and the next denominator is 33102.
        if (k > 10000)
            return std::nullopt;
        const double error = std::fabs(h / k - b);
        if ((b >= 1 && error <= 1e-9 * b) || (b < 1 && error <= 1e-9)) {
            const auto numerator = checkedInt64(h);
            const auto denominator = checkedInt64(k);
            if (!numerator || !denominator)
                return std::nullopt;
            return std::make_pair(x < 0 ? -*numerator : *numerator, *denominator);
        }
        e = 1 / (e - a);
        if (!std::isfinite(e))
            return std::nullopt;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
    return std::nullopt;
}

std::optional<CalcResult> roundingPhraseAnswer(const CalcTokens& tokens, std::string_view query)
{
    // This check keeps other queries, such as "5 km to mi", from being evaluated here just because
    // they contain "to".
    const bool triggered = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) {
        return isWord(t, {"round", "rounded", "nearest", "dp", "decimal", "decimals", "digit", "digits", "places",
                          "fraction", "frac", "improper", "mixed"});
    });
    if (!triggered)
        return std::nullopt;
    if (auto r = fractionAnswer(tokens, query))
        return r;
    return roundingAnswer(tokens, query);
}

} // namespace kv::calc
