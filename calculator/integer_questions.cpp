/*
 * Answers worded number questions such as remainders, primes, clamping, roots, proportions,
 * combinations, logarithms and multipliers. A word filter turns away unrelated queries, then the
 * recognisers run in a fixed order and the first answer wins. They match the tokens against
 * patterns with "_" gaps, and mostly hand the captured pieces to the general evaluator, so a gap
 * can hold an expression. The answers share one frame for the query text and badges, to which a
 * payload is added.
 */
#include "calculator/integer_questions.h"
#include <QtGlobal>

#include "calculator/answer_expression.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/phrases.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// The payload is left for the caller to fill in. Chaining is on by default, and answers that
// should not be continued from switch it off. Callers wrap the badge in QT_TRANSLATE_NOOP, which
// marks the literal for the translation tools and leaves it unchanged.
CalcResult integerQuestionsFrame(std::string_view query, std::string badge)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(badge);
    r.canChain = true;
    return r;
}

// The first text has grouped thousands, while the copy text stays ungrouped.
CalcResult numberAnswer(std::string_view query, std::string badge, double x)
{
    CalcResult r = integerQuestionsFrame(query, std::move(badge));
    const std::string copy = formatNumber(x);
    r.payload = CalcResult::Value{groupThousands(copy), copy};
    return r;
}

// Keeps the unit or currency of an evaluated value, for recognisers whose operands need not be
// plain numbers.
CalcResult valueAnswer(std::string_view query, std::string badge, const CalcValue& v)
{
    CalcResult r = integerQuestionsFrame(query, std::move(badge));
    if (v.kind == CalcValue::Kind::unit) {
        r.payload = unitValuePayload(*v.unit, v.amount);
    } else if (v.kind == CalcValue::Kind::currency) {
        const std::string f = formatAmount(v.amount);
        r.payload = CalcResult::Value{groupThousands(f) + " " + v.currencyDef.code, f + " " + v.currencyDef.code};
        r.isCurrency = true;
    } else {
        const std::string copy = formatNumber(v.effective());
        r.payload = CalcResult::Value{groupThousands(copy), copy};
    }
    return r;
}

// Empty both when the tokens do not evaluate and when the value is not plain, so callers need one
// check for the two cases.
std::optional<double> plainNumber(const CalcTokens& tokens)
{
    const auto v = evaluateTokens(tokens);
    if (!v || !v->isPlain())
        return std::nullopt;
    return v->effective();
}

// The parentheses keep each operand whole: 2 + 3 divided by 4 becomes (2 + 3) / (4), not 2 + 3 /
// 4. The result is again a token list and can itself be an operand.
CalcTokens parenthesisedOperation(const CalcTokens& a, CalcOperator op, const CalcTokens& b)
{
    CalcTokens out{CalcToken::makeOp(CalcOperator::open)};
    out.insert(out.end(), a.begin(), a.end());
    out.push_back(CalcToken::makeOp(CalcOperator::close));
    out.push_back(CalcToken::makeOp(op));
    out.push_back(CalcToken::makeOp(CalcOperator::open));
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(CalcToken::makeOp(CalcOperator::close));
    return out;
}

// Returns one token list for each gap, in the order of the gaps in the pattern.
std::optional<std::vector<CalcTokens>> match(std::string_view pattern, const CalcTokens& tokens)
{
    return matchTokenPattern(tokenPattern(pattern), tokens);
}

std::optional<CalcResult> remainderAnswer(const CalcTokens& t, std::string_view query)
{
    const auto c = match("remainder of _ / _", t);
    if (!c)
        return std::nullopt;
    const auto x = plainNumber((*c)[0]);
    const auto y = plainNumber((*c)[1]);
    if (!x || !y || *y == 0)
        return std::nullopt;
    // fmod takes the sign of the dividend: 17 and 5 give 2, while -7 and 3 give -1.
    const double r = std::fmod(*x, *y);
    if (!std::isfinite(r))
        return std::nullopt;
    return numberAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Remainder"), r);
}

std::optional<CalcResult> primeAnswer(const CalcTokens& t, std::string_view query)
{
    for (std::string_view pattern : {"is _ a prime number", "is _ a prime", "is _ prime", "is prime _"}) {
        const auto c = match(pattern, t);
        if (!c)
            continue;
        const auto v = plainNumber((*c)[0]);
        // Up to 2^53 a double holds every whole number exactly; beyond it the number tested might
        // not be the one typed. The checks must also come before the cast, which is undefined for
        // negative or non-finite values.
        if (!v || *v < 0 || *v > 9007199254740992.0 || std::trunc(*v) != *v)
            return std::nullopt;
        CalcResult r = integerQuestionsFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Prime Number"));
        const std::string text = isPrime(static_cast<std::uint64_t>(*v)) ? "true" : "false";
        r.payload = CalcResult::Value{text, text};
        r.canChain = false;
        return r;
    }
    return std::nullopt;
}

std::optional<CalcResult> clampAnswer(const CalcTokens& t, std::string_view query)
{
    if (t.empty() || !t[0].isIdent("clamp"))
        return std::nullopt;
    std::optional<std::vector<CalcTokens>> c = match("clamp _ between _ and _", t);
    if (!c)
        c = match("clamp _ from _ to _", t);
    if (!c) {
        // The bare form "clamp 15 0 10" takes three single number tokens, because without linking
        // words longer expressions could not be told apart.
        if (t.size() != 4 || !t[1].isNumber() || !t[2].isNumber() || !t[3].isNumber())
            return std::nullopt;
        c = std::vector<CalcTokens>{{t[1]}, {t[2]}, {t[3]}};
    }
    const auto& x = (*c)[0];
    const auto& low = (*c)[1];
    const auto& high = (*c)[2];
    // Subtracting through the evaluator compares bounds that carry units too. The negated test
    // refuses NaN as well as a low bound above the high one; equal bounds pass.
    const auto span = evaluateTokens(parenthesisedOperation(high, CalcOperator::subtract, low));
    if (!span || !(span->amount >= 0))
        return std::nullopt;
    // Builds max(low, min(x, high)). Clamping 15 between 0 and 10 gives max(0, min(15, 10)) = 10.
    CalcTokens call{CalcToken::makeIdent("max"), CalcToken::makeOp(CalcOperator::open)};
    call.insert(call.end(), low.begin(), low.end());
    call.push_back(CalcToken::makeComma());
    call.push_back(CalcToken::makeIdent("min"));
    call.push_back(CalcToken::makeOp(CalcOperator::open));
    call.insert(call.end(), x.begin(), x.end());
    call.push_back(CalcToken::makeComma());
    call.insert(call.end(), high.begin(), high.end());
    call.push_back(CalcToken::makeOp(CalcOperator::close));
    call.push_back(CalcToken::makeOp(CalcOperator::close));
    const auto v = evaluateTokens(call);
    if (!v)
        return std::nullopt;
    return valueAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Clamped"), *v);
}

std::optional<CalcResult> rootAnswer(const CalcTokens& t, std::string_view query)
{
    const auto c = match("_ root of _", t);
    if (!c)
        return std::nullopt;
    const auto n = plainNumber((*c)[0]);
    const auto x = plainNumber((*c)[1]);
    if (!n || !x || *n < 2 || std::trunc(*n) != *n)
        return std::nullopt;
    // The function takes the number before the degree, the reverse of the phrase: "3 root of 27"
    // calls root with 27 and 3.
    const auto r = evaluateFunction("root", {*x, *n});
    if (!r)
        return std::nullopt;
    return numberAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Root"), *r);
}

std::optional<CalcResult> proportionAnswer(const CalcTokens& t, std::string_view query)
{
    // Computes p * q / d through the evaluator, so operands may carry units. A division that gives
    // no finite amount yields no answer.
    const auto solve = [&](const CalcTokens& p, const CalcTokens& q, const CalcTokens& d) -> std::optional<CalcResult> {
        const auto v = evaluateTokens(parenthesisedOperation(parenthesisedOperation(p, CalcOperator::multiply, q), CalcOperator::divide, d));
        if (!v || !std::isfinite(v->amount))
            return std::nullopt;
        return valueAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Proportion"), *v);
    };
    for (std::string_view pattern : {"_ is to _ as what is to _", "_ to _ as what to _", "_ to _ is what to _"})
        if (auto c = match(pattern, t))
            return solve((*c)[0], (*c)[2], (*c)[1]);
    for (std::string_view pattern : {"_ is to _ as _ is to what", "_ to _ as _ to what", "_ to _ is _ to what"})
        if (auto c = match(pattern, t))
            return solve((*c)[1], (*c)[2], (*c)[0]);
    return std::nullopt;
}

std::optional<CalcResult> arrangementsAnswer(const CalcTokens& t, std::string_view query)
{
    // nFirst tells which gap holds the size of the whole set: "10 choose 3" names it first, "3
    // combinations of 10" names it last.
    struct Row {
        std::string_view pattern;
        bool combinations;
        bool nFirst;
    };
    static constexpr Row rows[] = {
        {"_ combinations of _", true, false}, {"_ combination of _", true, false},
        {"_ permutations of _", false, false}, {"_ permutation of _", false, false},
        {"_ choose _", true, true}, {"_ combination _", true, true}, {"_ permutation _", false, true}};
    for (const auto& row : rows) {
        const auto c = match(row.pattern, t);
        if (!c)
            continue;
        const auto n = plainNumber((*c)[row.nFirst ? 0 : 1]);
        const auto k = plainNumber((*c)[row.nFirst ? 1 : 0]);
        if (!n || !k)
            return std::nullopt;
        const auto r = countArrangements(row.combinations, *n, *k);
        if (!r)
            return std::nullopt;
        return numberAnswer(query, row.combinations ? QT_TRANSLATE_NOOP("Kestrova", "Combinations") : QT_TRANSLATE_NOOP("Kestrova", "Permutations"), *r);
    }
    return std::nullopt;
}

std::optional<CalcResult> logarithmAnswer(const CalcTokens& t, std::string_view query)
{
    // The flag is true where the number comes before the base, as in "logarithm of 8 to base 2",
    // and false for "log base 2 of 8". A wrong flag would swap the two arguments.
    static constexpr std::pair<std::string_view, bool> patterns[] = {
        {"logarithm _ base _", true}, {"logarithm of _ to base _", true}, {"logarithm of _ with base _", true},
        {"_ is _ ^ what", true}, {"_ is _ to what power", true}, {"logarithm base _ of _", false},
        {"log base _ of _", false}, {"logarithm _ of _", false}, {"_ to what power is _", false},
        {"_ to what ^ is _", false}, {"_ with what power is _", false}, {"_ with what ^ is _", false}};
    for (const auto& [pattern, numberFirst] : patterns) {
        const auto c = match(pattern, t);
        if (!c)
            continue;
        const auto x = plainNumber((*c)[numberFirst ? 0 : 1]);
        const auto b = plainNumber((*c)[numberFirst ? 1 : 0]);
        // Unlike the other pattern loops that give up here, this one goes on, because the same
        // words may fit a later pattern with different gaps.
        if (!x || !b)
            continue;
        if (const auto r = evaluateFunction("log", {*x, *b}))
            return numberAnswer(query, QT_TRANSLATE_NOOP("Kestrova", "Logarithm"), *r);
    }
    return std::nullopt;
}

std::optional<CalcResult> multiplierAnswer(const CalcTokens& t, std::string_view query)
{
    // Avoids building and matching the twelve phrase patterns when the word is absent.
    if (std::none_of(t.begin(), t.end(), [](const CalcToken& token) { return token.isIdent("multiplier"); }))
        return std::nullopt;
    for (std::string_view phrasing : {"as multiplier", "as a multiplier", "is what multiplier"}) {
        for (std::string_view link : {"of", "on", "off"}) {
            const auto c = match("_ " + std::string(phrasing) + " " + std::string(link) + " _", t);
            if (!c)
                continue;
            const auto q = plainNumber(parenthesisedOperation((*c)[0], CalcOperator::divide, (*c)[1]));
            if (!q)
                continue;
            // For 80 and 100 the quotient is 0.8: "of" gives 0.8, "on" gives the change, -0.2, and
            // "off" gives the reduction, 0.2.
            const double v = link == "of" ? *q : link == "on" ? *q - 1 : 1 - *q;
            return multiplierResult(query, v);
        }
        // Here the second number is divided by the first: "100 to 125 as multiplier" gives 1.25.
        if (auto c = match("_ to _ " + std::string(phrasing), t)) {
            if (const auto q = plainNumber(parenthesisedOperation((*c)[1], CalcOperator::divide, (*c)[0])))
                return multiplierResult(query, *q);
        }
    }
    return std::nullopt;
}

// Products of two 64-bit residues need 128 bits before they are reduced.
__extension__ using Wide = unsigned __int128;

std::uint64_t mulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m)
{
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b % m);
}

// Squares the base for each bit of the exponent and multiplies it in where the bit is set. For 3^5
// mod 7 the result goes 3, then 3 * 4 % 7 = 5. m must not be zero.
std::uint64_t powMod(std::uint64_t base, std::uint64_t exponent, std::uint64_t m)
{
    std::uint64_t result = 1 % m;
    base %= m;
    while (exponent) {
        if (exponent & 1)
            result = mulMod(result, base, m);
        base = mulMod(base, base, m);
        exponent >>= 1;
    }
    return result;
}

} // namespace

// Miller-Rabin test. With the first twelve primes as bases it is known to be exact for all 64-bit
// numbers, so the answer is not a probability.
bool isPrime(std::uint64_t n)
{
    static constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    if (n < 2)
        return false;
    // Settles the bases themselves and their multiples. What remains is odd and above 37, so n - 1
    // is even and no base is a multiple of n.
    for (std::uint64_t p : bases)
        if (n % p == 0)
            return n == p;
    // Writes n - 1 as d * 2^s with d odd; for 41 that is 5 * 2^3.
    std::uint64_t d = n - 1;
    int s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    for (std::uint64_t a : bases) {
        std::uint64_t x = powMod(a, d, n);
        if (x == 1 || x == n - 1)
            continue;
        bool passes = false;
        // A prime must reach n - 1 within s - 1 squarings; a base that never gets there proves n
        // composite.
        for (int r = 1; r < s && !passes; ++r) {
            x = mulMod(x, x, n);
            passes = x == n - 1;
        }
        if (!passes)
            return false;
    }
    return true;
}

std::optional<double> countArrangements(bool combinations, double n, double k)
{
    // Written as a negated test so that NaN fails too. A negative n is refused because k is at
    // least 0 and would then exceed it.
    if (!(n <= 1e15) || std::trunc(n) != n || std::trunc(k) != k || k < 0 || k > n)
        return std::nullopt;
    // Choosing k items is the same as leaving out n - k, so 50 choose 48 takes two rounds instead
    // of 48. Order matters in permutations, so there k stays.
    const double m = combinations && n - k < k ? n - k : k;
    double f = 1;
    for (double g = 0; g < m; ++g) {
        // Multiplying before dividing makes each step a whole binomial coefficient: 5 choose 2
        // goes 5 / 1 = 5, then 5 * 4 / 2 = 10. With k = 0 the loop is skipped and the count is 1.
        f *= n - g;
        if (combinations)
            f /= g + 1;
        // Also ends the loop early when the product overflows, so a huge k does not run k rounds.
        if (!std::isfinite(f))
            return std::nullopt;
    }
    // Rounds away the small error that the divisions can leave once the products outgrow exact
    // doubles.
    return combinations ? std::trunc(f + 0.5) : f;
}

// Refuses infinity and NaN, which a quotient could otherwise bring in. The "x" suffix goes on both
// texts, and chaining is off.
std::optional<CalcResult> multiplierResult(std::string_view query, double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    CalcResult r = integerQuestionsFrame(query, QT_TRANSLATE_NOOP("Kestrova", "Multiplier"));
    r.payload = CalcResult::Value{groupThousands(formatNumber(x)) + "x", formatNumber(x) + "x"};
    r.canChain = false;
    return r;
}

std::optional<CalcResult> recogniseIntegerQuestion(const CalcTokens& tokens, std::string_view query)
{
    // Every pattern above contains at least one of these words. A new pattern without one would
    // never be tried until its word is added here.
    static constexpr std::string_view words[] = {"remainder", "prime", "clamp", "root", "to", "choose", "combination",
                                                 "combinations", "permutation", "permutations", "logarithm", "log",
                                                 "what", "multiplier"};
    const bool asked = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) {
        return t.kind == Kind::ident && std::find(std::begin(words), std::end(words), t.text) != std::end(words);
    });
    if (!asked)
        return std::nullopt;
    // The order decides when several could match: clamp comes before the proportions and
    // logarithms, whose patterns also contain "to".
    for (auto* recogniser : {remainderAnswer, primeAnswer, clampAnswer, rootAnswer, proportionAnswer, arrangementsAnswer,
                             logarithmAnswer, multiplierAnswer})
        if (auto r = recogniser(tokens, query))
            return r;
    return std::nullopt;
}

} // namespace kv::calc
