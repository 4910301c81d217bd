/*
 * Recognises calculator queries phrased in words, mostly by turning them into token sequences the
 * ordinary evaluator can handle. tokenPattern builds word patterns, matchTokenPattern cuts a query
 * into captured token runs, and those runs are evaluated or rearranged. conversionPhraseRewrite
 * only hands back new tokens, while the bill split, aggregate and percent recognisers return a
 * finished CalcResult. A bill split tries the percent adjustments first and falls back to
 * answerExpression. An empty optional means the phrase was not recognised, so a caller can try
 * another reading. The pattern tables are function-local statics, built on first use and then only
 * read.
 */
#include "calculator/phrases.h"
#include <QtGlobal>

#include "calculator/answer_expression.h"
#include "calculator/currency.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

bool isWord(const CalcToken& t, std::initializer_list<std::string_view> words)
{
    if (t.kind != Kind::ident)
        return false;
    return std::find(words.begin(), words.end(), t.text) != words.end();
}

bool isTargetToken(const CalcToken& t)
{
    return t.kind == Kind::arrow || isWord(t, {"to", "in", "as"});
}

bool isCurrencyWord(const CalcToken& t)
{
    return t.kind == Kind::ident && CalcCurrency::currencyWord(t.text);
}

CalcTokens concat(std::initializer_list<CalcTokens> parts)
{
    CalcTokens out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Brackets keep a captured run together once an operator is placed beside it: 60 + 40 divided by 4
// must become (60 + 40) / 4 = 25, not 60 + 40 / 4 = 70.
CalcTokens bracketed(const CalcTokens& inner)
{
    return concat({{CalcToken::makeOp(CalcOperator::open)}, inner, {CalcToken::makeOp(CalcOperator::close)}});
}

std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    std::string current;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = decodeUtf8(text, i);
        if (isWhitespace(c)) {
            if (!current.empty())
                words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            current.clear();
        } else {
            current.append(text.substr(start, i - start));
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin)
            out += ' ';
        out += words[i];
    }
    return out;
}

// Builds both texts of a result: the first with thousands separators, the second without them. x
// is passed apart from v because callers scale the amount, for example by the head count, while v
// still supplies the kind, currency code or unit.
CalcResult::Value valuePayload(const CalcValue& v, double x)
{
    if (v.kind == CalcValue::Kind::currency) {
        const std::string f = formatAmount(x);
        return {groupThousands(f) + " " + v.currencyDef.code, f + " " + v.currencyDef.code};
    }
    if (v.kind == CalcValue::Kind::unit)
        return unitValuePayload(*v.unit, x);
    const std::string f = formatNumber(x);
    return {groupThousands(f), f};
}

// Pattern 2 of the rewriting: "how many feet in a mile" and "feet in 2 miles".
std::optional<CalcTokens> rewriteUnitsInPhrase(const CalcTokens& t)
{
    if (t.size() <= 2 || t[0].kind != Kind::ident || !t[1].isIdent("in"))
        return std::nullopt;
    const CalcToken& x = t[0];
    if (!findUnit(x.text) && !CalcCurrency::currencyWord(x.text))
        return std::nullopt;
    // A copy, so x stays a valid reference into t while rest is edited and x is appended at the
    // end. "feet in 2 miles" becomes "2 miles to feet".
    CalcTokens rest(t.begin() + 2, t.end());
    if (rest[0].isNumber() || rest[0].isOp(CalcOperator::open)) {
        // kept
    } else if (isWord(rest[0], {"a", "an", "one"})) {
        // An article counts as the number 1, so "feet in a mile" is read as "1 mile to feet".
        rest[0] = CalcToken::makeNumber(1);
    } else {
        return std::nullopt;
    }
    // A number with nothing after it has no unit to convert from, as in "feet in 2".
    if (rest.size() <= 1)
        return std::nullopt;
    rest.push_back(CalcToken::makeIdent("to"));
    rest.push_back(x);
    return rest;
}

// Reduces the question to the "feet in a mile" form and leaves the rest to rewriteUnitsInPhrase.
// "how many feet are in a mile" loses "are"; "how many feet per 2 miles" has "per" replaced by
// "in". The caller has already checked that the first word is "how".
std::optional<CalcTokens> rewriteHowManyPhrase(const CalcTokens& t)
{
    if (t.size() < 2 || !isWord(t[1], {"many", "much"}))
        return std::nullopt;
    CalcTokens rest;
    for (std::size_t i = 2; i < t.size(); ++i) {
        if (isWord(t[i], {"are", "is"}))
            continue;
        if (t[i].isIdent("per") || t[i].isOp(CalcOperator::divide))
            rest.push_back(CalcToken::makeIdent("in"));
        else
            rest.push_back(t[i]);
    }
    return rewriteUnitsInPhrase(rest);
}

// Accepts an optional "exchange", then "rate", an optional preposition, and exactly currency,
// target word, currency. The rate is expressed as converting one unit: "exchange rate from usd to
// eur" becomes "1 usd to eur".
std::optional<CalcTokens> rewriteExchangeRatePhrase(const CalcTokens& t)
{
    if (t.empty())
        return std::nullopt;
    std::size_t i = 0;
    if (t[0].isIdent("exchange")) {
        if (t.size() == 1)
            return std::nullopt;
        i = 1;
    }
    if (!t[i].isIdent("rate"))
        return std::nullopt;
    std::size_t k = i + 1;
    if (k < t.size() && isWord(t[k], {"for", "from", "of"}))
        k = i + 2;
    // k never exceeds t.size(), since it moves past the preposition only when one is present, so
    // the unsigned subtraction cannot wrap.
    if (t.size() - k != 3 || !isCurrencyWord(t[k]) || !isTargetToken(t[k + 1]) || !isCurrencyWord(t[k + 2]))
        return std::nullopt;
    return CalcTokens{CalcToken::makeNumber(1), t[k], t[k + 1], t[k + 2]};
}

std::optional<CalcTokens> rewriteIsWhatPhrase(const CalcTokens& t)
{
    // All four patterns below contain "is", so a query without it is turned away before any
    // matching is done.
    if (std::none_of(t.begin(), t.end(), [](const CalcToken& token) { return token.isIdent("is"); }))
        return std::nullopt;
    static const std::vector<CalcTokenPattern> patterns = {tokenPattern("_ is what in _"), tokenPattern("_ is what as _"),
                                                           tokenPattern("_ is how many _"), tokenPattern("_ is how much in _")};
    for (const auto& pattern : patterns)
        if (auto captures = matchTokenPattern(pattern, t))
            return concat({(*captures)[0], {CalcToken::makeIdent("to")}, (*captures)[1]});
    return std::nullopt;
}

} // namespace

// Translates a space-separated template into a pattern. "_" becomes an empty slot that captures
// tokens, "%", "/" and "^" become operators, and any other word must equal an identifier token.
// Numbers, brackets and commas have no spelling here: written into a template they would turn into
// identifiers.
CalcTokenPattern tokenPattern(std::string_view words)
{
    CalcTokenPattern pattern;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos)
            end = words.size();
        const std::string_view word = words.substr(start, end - start);
        if (word == "_")
            pattern.push_back(std::nullopt);
        else if (word == "%")
            pattern.push_back(CalcToken::makeOp(CalcOperator::percent));
        else if (word == "/")
            pattern.push_back(CalcToken::makeOp(CalcOperator::divide));
        else if (word == "^")
            pattern.push_back(CalcToken::makeOp(CalcOperator::power));
        else if (!word.empty())
            pattern.push_back(CalcToken::makeIdent(std::string(word)));
        start = end + 1;
    }
    return pattern;
}

// Matches the whole token list or nothing, and returns one token run per slot in pattern order. A
// slot takes at least one token and stops at the first later token equal to the literal that
// follows it; there is no backtracking. "20 % of 50" against "_ % of _" gives {20} and {50}. Two
// slots in a row can never match, because the first takes everything that is left.
std::optional<std::vector<CalcTokens>> matchTokenPattern(const CalcTokenPattern& pattern, const CalcTokens& tokens)
{
    std::vector<CalcTokens> captures;
    std::size_t p = 0;
    std::size_t t = 0;
    while (p < pattern.size()) {
        if (pattern[p]) {
            if (t >= tokens.size() || !(tokens[t] == *pattern[p]))
                return std::nullopt;
            ++p;
            ++t;
            continue;
        }
        const std::size_t s = t;
        ++p;
        std::size_t end = tokens.size();
        if (p < pattern.size() && pattern[p]) {
            if (s >= tokens.size())
                return std::nullopt;
            // The search starts one past s, so a token equal to the closing literal still belongs
            // to the capture when it stands first. That is what guarantees a non-empty run.
            end = s + 1;
            while (end < tokens.size() && !(tokens[end] == *pattern[p]))
                ++end;
            if (end >= tokens.size())
                return std::nullopt;
        }
        if (end <= s)
            return std::nullopt;
        captures.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(s), tokens.begin() + static_cast<std::ptrdiff_t>(end));
        t = end;
    }
    // Tokens left over after the last literal mean the query says more than the pattern covers, so
    // it is no match.
    if (t != tokens.size())
        return std::nullopt;
    return captures;
}

// Rewrites a conversion question into plain "amount to target" tokens. The first word picks the
// reading: after "convert", "how", "exchange" or "rate" the result of that branch is final, while
// other openings may still fall through to the "is what" patterns. Queries under three tokens go
// straight to those patterns.
std::optional<CalcTokens> conversionPhraseRewrite(const CalcTokens& t)
{
    if (t.size() >= 3 && t[0].kind == Kind::ident) {
        if (t[0].isIdent("convert")) {
            CalcTokens rest(t.begin() + 1, t.end());
            bool hasTarget = false;
            // Runs over all tokens without stopping at the first target, since every "into" has to
            // be replaced. Replacing comes first so that "into" itself counts as a target word.
            for (auto& token : rest) {
                if (token.isIdent("into"))
                    token = CalcToken::makeIdent("to");
                hasTarget = hasTarget || isTargetToken(token);
            }
            if (hasTarget)
                return rest;
            // With no target word, the tokens are kept only if the currency parser reports the
            // conversion as unavailable when called with null rates. Returning them lets the query
            // still be treated as a conversion.
            const auto parse = CalcCurrency::parseConversion(rest, nullptr);
            if (parse && parse->kind == CalcCurrency::ConversionParse::Kind::unavailable)
                return rest;
            return std::nullopt;
        }
        if (t[0].isIdent("how"))
            return rewriteHowManyPhrase(t);
        if (t[0].isIdent("exchange") || t[0].isIdent("rate"))
            return rewriteExchangeRatePhrase(t);
        if (auto r = rewriteUnitsInPhrase(t))
            return r;
    }
    return rewriteIsWhatPhrase(t);
}

namespace {

const std::initializer_list<std::string_view> splitSeparatorWords = {"between", "among", "by", "into", "in"};
const std::initializer_list<std::string_view> splitPeopleWords = {"people", "persons", "person", "ways", "way", "guests", "friends", "diners"};

bool inList(std::string_view word, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::optional<std::int64_t> readInteger(std::string_view word)
{
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    return parseInt64(word);
}

// Checks the two halves of a split and joins the amount words again. One trailing people word is
// removed, so {"4", "people"} leaves {"4"}; after that exactly one word must remain and be a whole
// number from 1 to 10000. The lower bound also keeps the later division away from zero.
std::optional<std::pair<std::string, std::int64_t>> readHeadCount(const std::vector<std::string>& amount, std::vector<std::string> count)
{
    if (!count.empty() && inList(count.back(), splitPeopleWords))
        count.pop_back();
    if (amount.empty() || count.size() != 1)
        return std::nullopt;
    const auto n = readInteger(count[0]);
    if (!n || *n < 1 || *n > 10000)
        return std::nullopt;
    return std::make_pair(joinWords(amount, 0, amount.size()), *n);
}

// Reads three shapes: "split 120 between 4", "120 split by 4 people" or "120 between 4", and "120
// / 4 people". Returns the amount as text, still to be tokenised, and the head count. Keywords are
// compared in lower case, but the amount is cut from the original words so its letter case
// survives.
std::optional<std::pair<std::string, std::int64_t>> readBillSplit(std::string_view text)
{
    if (toScalars(text).size() > 128)
        return std::nullopt;
    const auto w = splitWords(text);
    std::vector<std::string> l;
    for (const auto& word : w)
        l.push_back(toLower(word));
    const std::size_t n = w.size();
    if (n <= 2)
        return std::nullopt;
    const auto slice = [](const std::vector<std::string>& v, std::size_t b, std::size_t e) {
        return b >= e ? std::vector<std::string>{} : std::vector<std::string>(v.begin() + static_cast<std::ptrdiff_t>(b), v.begin() + static_cast<std::ptrdiff_t>(e));
    };
    if (l[0] == "split") {
        // Starting at 2 leaves at least one word for the amount. The first separator decides, even
        // when the words after it turn out not to be a valid head count.
        for (std::size_t i = 2; i < n; ++i)
            if (inList(l[i], splitSeparatorWords))
                return readHeadCount(slice(w, 1, i), slice(l, i + 1, n));
    }
    for (std::size_t m = 1; m < n; ++m) {
        if (l[m] == "split" || l[m] == "between" || l[m] == "among") {
            auto count = slice(l, m + 1, n);
            // Allows one separator after the verb, so "120 split between 4" and "120 split 4" give
            // the same count.
            if (!count.empty() && inList(count.front(), splitSeparatorWords))
                count.erase(count.begin());
            return readHeadCount(slice(w, 0, m), count);
        }
    }
    // A people word is required here, because "120 / 4" alone is ordinary division. The sign must
    // stand as a word of its own, and n >= 4 leaves at least one word in front of it for the
    // amount.
    if (n >= 4 && inList(l[n - 1], splitPeopleWords) && readInteger(l[n - 2]) && (l[n - 3] == "/" || l[n - 3] == "\u00F7"))
        return readHeadCount(slice(w, 0, n - 3), {l[n - 2]});
    return std::nullopt;
}

} // namespace

// A looser test than readBillSplit: one of these words is enough, so true does not mean that an
// amount and a head count can be read.
bool mentionsBillSplit(const CalcTokens& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) {
        return t.kind == Kind::ident && (t.text == "split" || t.text == "between" || t.text == "among" || inList(t.text, splitPeopleWords));
    });
}

// Works out one person's share. The amount is first tried as a percent phrase, whose result is
// divided directly: "15% tip on 80 split 4" gives 12 / 4 = 3. Otherwise the division is written
// into the tokens and answerExpression does the rest, including any conversion. The full query is
// kept as the expression shown.
std::optional<CalcResult> recogniseBillSplit(std::string_view query, const CurrencyRates* rates, const std::optional<std::string>& region)
{
    const auto reading = readBillSplit(query);
    if (!reading)
        return std::nullopt;
    const auto& [amountText, count] = *reading;
    const auto tokens = tokenize(amountText);
    if (!tokens || tokens->empty())
        return std::nullopt;
    const std::string expression = joinWords(splitWords(query), 0, splitWords(query).size());
    CalcResult answer;
    answer.expression = expression;
    answer.targetBadge = calcText("Per Person");
    answer.canChain = true;
    if (auto adjusted = CalcPercent::applyPercentAdjustment(CalcPercent::normalisePercentPhrase(*tokens))) {
        const CalcValue& v = adjusted->first;
        double x = v.amount / static_cast<double>(count);
        if (v.kind == CalcValue::Kind::scalar && v.isPercent)
            x /= 100;
        answer.sourceBadge = calcText("Expression");
        answer.payload = valuePayload(v, x);
        answer.isCurrency = v.kind == CalcValue::Kind::currency;
        return answer;
    }
    // The division has to go in front of a conversion target, not after it: "100 usd to eur" for 4
    // people becomes "(100 usd) / 4 to eur". Without a target, c is the end of the tokens and
    // nothing follows the divisor.
    const auto target = findConversionTarget(*tokens, 0, tokens->size());
    const std::size_t c = target ? target->first : tokens->size();
    CalcTokens divided = bracketed(CalcTokens(tokens->begin(), tokens->begin() + static_cast<std::ptrdiff_t>(c)));
    divided.push_back(CalcToken::makeOp(CalcOperator::divide));
    divided.push_back(CalcToken::makeNumber(static_cast<double>(count)));
    divided.insert(divided.end(), tokens->begin() + static_cast<std::ptrdiff_t>(c), tokens->end());
    const auto r = answerExpression(divided, amountText, rates, region, true);
    // A share must be a single value that can be used further, since this answer is marked as
    // chainable.
    if (!r || !r->isValue() || !r->canChain)
        return std::nullopt;
    answer.sourceBadge = r->sourceBadge;
    answer.payload = r->payload;
    answer.isCurrency = r->isCurrency;
    return answer;
}

namespace {

// Cuts an argument list at commas and "and", but only outside brackets, so "max(1, 2) and 3" gives
// two groups, not three. An empty group, from a leading, trailing or doubled separator, makes the
// whole result empty, which the caller takes as a failure.
std::vector<CalcTokens> splitArgumentGroups(const CalcTokens& tokens)
{
    std::vector<CalcTokens> groups;
    CalcTokens current;
    int depth = 0;
    for (const CalcToken& t : tokens) {
        if (t.isOp(CalcOperator::open) || t.isOp(CalcOperator::close)) {
            depth += t.isOp(CalcOperator::open) ? 1 : -1;
            current.push_back(t);
            continue;
        }
        if (depth == 0 && (t.kind == Kind::comma || t.isIdent("and"))) {
            if (current.empty())
                return {};
            groups.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(t);
    }
    if (current.empty())
        return {};
    groups.push_back(std::move(current));
    return groups;
}

} // namespace

// Turns "average of 2 and 4" into the call average(2, 4) and evaluates that. The phrase must open
// the query, and at least two arguments must follow, so "average of 5" is left alone.
std::optional<CalcResult> recogniseAggregatePhrase(const CalcTokens& tokens, std::string_view query)
{
    struct Row {
        CalcTokenPattern phrase;
        std::string_view function;
        std::string_view badge;
    };
    static const std::vector<Row> rows = [] {
        // The size 26 must equal the number of rows. With fewer rows the spare entries are empty,
        // their patterns have no tokens, and phrase.front() below would be undefined. Each phrase
        // must be literal words only, because the prefix test dereferences every pattern element.
        static constexpr std::array<std::array<std::string_view, 3>, 26> table = {{
            {"average of", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"avg of", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"mean of", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"midpoint between", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"midpoint of", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"halfway between", "average", QT_TRANSLATE_NOOP("Kestrova", "Average")},
            {"sum of", "sum", QT_TRANSLATE_NOOP("Kestrova", "Sum")},
            {"total of", "sum", QT_TRANSLATE_NOOP("Kestrova", "Sum")},
            {"min of", "min", QT_TRANSLATE_NOOP("Kestrova", "Minimum")},
            {"smaller of", "min", QT_TRANSLATE_NOOP("Kestrova", "Minimum")},
            {"lesser of", "min", QT_TRANSLATE_NOOP("Kestrova", "Minimum")},
            {"max of", "max", QT_TRANSLATE_NOOP("Kestrova", "Maximum")},
            {"larger of", "max", QT_TRANSLATE_NOOP("Kestrova", "Maximum")},
            {"greater of", "max", QT_TRANSLATE_NOOP("Kestrova", "Maximum")},
            {"median of", "median", QT_TRANSLATE_NOOP("Kestrova", "Median")},
            {"count of", "count", QT_TRANSLATE_NOOP("Kestrova", "Count")},
            {"standard deviation of", "stddev", QT_TRANSLATE_NOOP("Kestrova", "Standard Deviation")},
            {"std dev of", "stddev", QT_TRANSLATE_NOOP("Kestrova", "Standard Deviation")},
            {"stddev of", "stddev", QT_TRANSLATE_NOOP("Kestrova", "Standard Deviation")},
            {"gcd of", "gcd", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"gcf of", "gcd", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"greatest common divisor of", "gcd", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"greatest common factor of", "gcd", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"lcm of", "lcm", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"lowest common multiple of", "lcm", QT_TRANSLATE_NOOP("Kestrova", "Result")},
            {"least common multiple of", "lcm", QT_TRANSLATE_NOOP("Kestrova", "Result")},
        }};
        std::vector<Row> list;
        for (const auto& [phrase, function, badge] : table)
            list.push_back({tokenPattern(phrase), function, badge});
        return list;
    }();
    if (tokens.size() <= 2 || tokens[0].kind != Kind::ident)
        return std::nullopt;
    const bool firstWord = std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.phrase.front() == tokens[0]; });
    if (!firstWord)
        return std::nullopt;
    const Row* row = nullptr;
    for (const auto& candidate : rows) {
        if (candidate.phrase.size() > tokens.size())
            continue;
        bool prefix = true;
        for (std::size_t i = 0; i < candidate.phrase.size(); ++i)
            prefix = prefix && tokens[i] == *candidate.phrase[i];
        if (prefix) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return std::nullopt;
    const auto groups = splitArgumentGroups(CalcTokens(tokens.begin() + static_cast<std::ptrdiff_t>(row->phrase.size()), tokens.end()));
    if (groups.size() < 2)
        return std::nullopt;
    CalcTokens call{CalcToken::makeIdent(std::string(row->function)), CalcToken::makeOp(CalcOperator::open)};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i)
            call.push_back(CalcToken::makeComma());
        call.insert(call.end(), groups[i].begin(), groups[i].end());
    }
    call.push_back(CalcToken::makeOp(CalcOperator::close));
    const auto v = evaluateTokens(call);
    if (!v)
        return std::nullopt;
    const auto words = splitWords(query);
    CalcResult r;
    r.expression = joinWords(words, 0, words.size());
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(std::string(row->badge));
    r.payload = valuePayload(*v, v->isPlain() ? v->effective() : v->amount);
    r.canChain = true;
    r.isCurrency = v->kind == CalcValue::Kind::currency;
    return r;
}

namespace CalcPercent {

namespace {

// One wording that applies a percentage to an amount. The pattern has exactly two slots:
// amountIndex (0 or 1) names the one holding the amount, and the other holds the percentage.
// factor turns the percentage into the multiplier for the amount.
struct Adjustment {
    CalcTokenPattern pattern;
    std::string badge;
    int amountIndex;
    std::function<double(double)> factor;
};

// Words that normalisePercentPhrase must leave after "%". A new pattern with a word between "%"
// and "of", "on", "off" or "in" needs that word here, or it is stripped before matching.
const std::initializer_list<std::string_view> percentKeywords = {"tip", "of", "on", "off", "is", "what", "with", "change", "increase", "decrease", "after"};
const std::initializer_list<std::string_view> taxWords = {"tax", "vat", "gst"};

const std::vector<Adjustment>& adjustments()
{
    static const std::vector<Adjustment> list = [] {
        const auto share = [](double p) { return p / 100; };
        const auto less = [](double p) { return 1 - p / 100; };
        const auto more = [](double p) { return 1 + p / 100; };
        // Table order is the order of trial. A wide row can match a phrase meant for a later one:
        // "_ % off _" also fits "20 % off what is 80", capturing "what is 80".
        // applyPercentAdjustment moves on when a capture does not evaluate, which is how the later
        // row gets its turn. The "what" rows solve backwards: 80 is 20 % off what gives 80 / (1 -
        // 0.2) = 100.
        std::vector<Adjustment> l = {
            {tokenPattern("_ % tip on _"), QT_TRANSLATE_NOOP("Kestrova", "Tip"), 1, share},
            {tokenPattern("_ % tip of _"), QT_TRANSLATE_NOOP("Kestrova", "Tip"), 1, share},
            {tokenPattern("_ % off _"), QT_TRANSLATE_NOOP("Kestrova", "Discounted"), 1, less},
            {tokenPattern("_ % off of _"), QT_TRANSLATE_NOOP("Kestrova", "Discounted"), 1, less},
            {tokenPattern("take _ % off _"), QT_TRANSLATE_NOOP("Kestrova", "Discounted"), 1, less},
            {tokenPattern("_ % of _"), QT_TRANSLATE_NOOP("Kestrova", "Result"), 1, share},
            {tokenPattern("_ % from _"), QT_TRANSLATE_NOOP("Kestrova", "Result"), 1, share},
            {tokenPattern("_ % on _"), QT_TRANSLATE_NOOP("Kestrova", "Increased"), 1, more},
            {tokenPattern("_ is _ % of what"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 0, [](double p) { return 100 / p; }},
            {tokenPattern("_ is _ % off what"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 0, [](double p) { return 1 / (1 - p / 100); }},
            {tokenPattern("_ is _ % on what"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 0, [](double p) { return 1 / (1 + p / 100); }},
            {tokenPattern("_ % of what is _"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 1, [](double p) { return 100 / p; }},
            {tokenPattern("_ % off what is _"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 1, [](double p) { return 1 / (1 - p / 100); }},
            {tokenPattern("_ % on what is _"), QT_TRANSLATE_NOOP("Kestrova", "Total"), 1, [](double p) { return 1 / (1 + p / 100); }},
        };
        // Takes the tax out of an amount that already includes it: 20 % vat in 120 is 120 * 20 /
        // (100 + 20) = 20, not 20 % of 120.
        for (std::string_view word : taxWords)
            l.push_back({tokenPattern("_ % " + std::string(word) + " in _"), QT_TRANSLATE_NOOP("Kestrova", "Tax"), 1, [](double p) { return p / (100 + p); }});
        for (std::string_view word : {"from", "on", "of"}) {
            l.push_back({tokenPattern("_ % increase " + std::string(word) + " _"), QT_TRANSLATE_NOOP("Kestrova", "Increased"), 1, more});
            l.push_back({tokenPattern("_ % decrease " + std::string(word) + " _"), QT_TRANSLATE_NOOP("Kestrova", "Decreased"), 1, less});
        }
        return l;
    }();
    return list;
}

std::optional<double> plainNumber(const CalcTokens& tokens)
{
    const auto v = evaluateTokens(tokens);
    if (!v || !v->isPlain())
        return std::nullopt;
    return v->effective();
}

// Evaluates (a) / (b) as one expression and scales it to percent, so 15 and 60 give 25. It is the
// quotient that must be plain; the two sides are not checked on their own.
std::optional<double> percentOf(const CalcTokens& a, const CalcTokens& b)
{
    CalcTokens expression = concat({bracketed(a), {CalcToken::makeOp(CalcOperator::divide)}, bracketed(b)});
    const auto v = plainNumber(expression);
    if (!v)
        return std::nullopt;
    return *v * 100;
}

CalcTokens sumOf(const CalcTokens& x, const CalcTokens& y, CalcOperator op)
{
    return concat({bracketed(x), {CalcToken::makeOp(op)}, bracketed(y)});
}

// One wording whose answer is itself a percentage. percentage receives the captures in pattern
// order and indexes them without a size check, so a row's function must not use more slots than
// its pattern has.
struct Ratio {
    CalcTokenPattern pattern;
    std::string badge;
    std::function<std::optional<double>(const std::vector<CalcTokens>&)> percentage;
};

const std::vector<Ratio>& ratios()
{
    static const std::vector<Ratio> list = [] {
        using C = std::vector<CalcTokens>;
        const auto ofXY = [](const C& c) { return percentOf(c[0], c[1]); };
        const auto off = [](const C& c) -> std::optional<double> {
            auto p = percentOf(c[0], c[1]);
            return p ? std::optional<double>(100 - *p) : std::nullopt;
        };
        const auto on = [](const C& c) -> std::optional<double> {
            auto p = percentOf(c[0], c[1]);
            return p ? std::optional<double>(*p - 100) : std::nullopt;
        };
        // Measures the second capture against the first: 50 to 75 is 150 - 100 = 50, and 100 to 80
        // gives -20. The sign carries the direction.
        const auto change = [](const C& c) -> std::optional<double> {
            auto p = percentOf(c[1], c[0]);
            return p ? std::optional<double>(*p - 100) : std::nullopt;
        };
        // The first capture as a share of both together: 20 with 80 is 20 / (20 + 80) = 20 %.
        const auto with = [](const C& c) { return percentOf(c[0], sumOf(c[0], c[1], CalcOperator::add)); };
        // Here the first capture is the total after the addition and the second is what was added:
        // 120 after adding 20 is 20 / (120 - 20) = 20 %.
        const auto after = [](const C& c) { return percentOf(c[1], sumOf(c[0], c[1], CalcOperator::subtract)); };
        const auto asPercent = [](const C& c) -> std::optional<double> {
            auto x = plainNumber(c[0]);
            return x ? std::optional<double>(*x * 100) : std::nullopt;
        };
        // Rows are tried from the top, and recognisePercentQuery skips a row whose function gives
        // no finite number. So "_ as % _" may match "120 as % after 20" with "after 20" as its
        // second capture, and the "after" row further down is still reached if that run does not
        // evaluate.
        return std::vector<Ratio>{
            {tokenPattern("_ as % of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ as a % of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ is what % of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ is what % off _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), off},
            {tokenPattern("_ is what % on _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), on},
            {tokenPattern("_ to _ is what %"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("_ to _ as %"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("what % is _ of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ is % of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ is what % _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ as % _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ is what % with _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), with},
            {tokenPattern("_ as % with _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), with},
            {tokenPattern("_ out of _"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), ofXY},
            {tokenPattern("_ as discount off _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), off},
            {tokenPattern("_ is what discount off _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), off},
            {tokenPattern("% change from _ to _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("% increase from _ to _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("% decrease from _ to _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("what % change is _ to _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), change},
            {tokenPattern("_ as % after adding _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), after},
            {tokenPattern("_ as % after _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), after},
            {tokenPattern("_ is what % after adding _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), after},
            {tokenPattern("_ is what % after _"), QT_TRANSLATE_NOOP("Kestrova", "Percent Change"), after},
            {tokenPattern("_ as %"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), asPercent},
            {tokenPattern("_ is what %"), QT_TRANSLATE_NOOP("Kestrova", "Percentage"), asPercent},
        };
    }();
    return list;
}

CalcTokens dropLeadingIfAndCommas(const CalcTokens& tokens)
{
    CalcTokens out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i == 0 && tokens[i].isIdent("if"))
            continue;
        if (tokens[i].kind == Kind::comma)
            continue;
        out.push_back(tokens[i]);
    }
    return out;
}

// Returns the parts in one fixed order whichever way round they were typed: known amount, its
// percentage, then the quantity asked about. "5 is 20 % what is 30 %" and "20 % is 5 what is 30 %"
// both give 5, 20, 30. endsWithPercent decides whether the question must end in "%".
std::optional<std::array<CalcTokens, 3>> readProportion(const CalcTokens& tokens, bool endsWithPercent)
{
    const std::string ending = endsWithPercent ? " %" : "";
    if (auto c = matchTokenPattern(tokenPattern("_ is _ % what is _" + ending), tokens))
        return std::array<CalcTokens, 3>{(*c)[0], (*c)[1], (*c)[2]};
    if (auto c = matchTokenPattern(tokenPattern("_ % is _ what is _" + ending), tokens))
        return std::array<CalcTokens, 3>{(*c)[1], (*c)[0], (*c)[2]};
    return std::nullopt;
}

// Scales a known amount to another percentage: if 5 is 20 %, 30 % is 5 * (30 / 20) = 7.5. Only the
// amount of the copied value changes, so a unit or currency carries over. A zero percentage is
// refused because it is the divisor.
std::optional<std::pair<CalcValue, std::string>> recogniseProportion(const CalcTokens& tokens)
{
    const auto parts = readProportion(dropLeadingIfAndCommas(tokens), true);
    if (!parts)
        return std::nullopt;
    const auto a = evaluateTokens((*parts)[0]);
    const auto p = plainNumber((*parts)[1]);
    const auto t = plainNumber((*parts)[2]);
    if (!a || a->isPercent || !p || *p == 0 || !t)
        return std::nullopt;
    const double x = a->amount * (*t / *p);
    if (!std::isfinite(x))
        return std::nullopt;
    CalcValue v = *a;
    v.amount = x;
    return std::make_pair(v, std::string(QT_TRANSLATE_NOOP("Kestrova", "Proportion")));
}

// The reverse question, with an amount asked about and a percentage as the answer: if 5 is 20 %,
// then 10 is 200 % of 5, and 200 / 100 * 20 = 40.
std::optional<std::pair<double, std::string>> recognisePercentProportion(const CalcTokens& tokens)
{
    const auto parts = readProportion(dropLeadingIfAndCommas(tokens), false);
    if (!parts)
        return std::nullopt;
    const auto q = percentOf((*parts)[2], (*parts)[0]);
    const auto p = plainNumber((*parts)[1]);
    if (!q || !p)
        return std::nullopt;
    const double x = *q / 100 * *p;
    if (!std::isfinite(x))
        return std::nullopt;
    return std::make_pair(x, std::string(QT_TRANSLATE_NOOP("Kestrova", "Percentage")));
}

// Handles "100 + 20 % vat" by dropping the tax word and evaluating what is left. Needing more than
// three tokens keeps a bare "20 % vat" out, as it has no amount to add to.
std::optional<std::pair<CalcValue, std::string>> recogniseTaxTotal(const CalcTokens& tokens)
{
    const std::size_t n = tokens.size();
    if (n <= 3 || !isWord(tokens[n - 1], taxWords) || !tokens[n - 2].isOp(CalcOperator::percent))
        return std::nullopt;
    const auto v = evaluateTokens(CalcTokens(tokens.begin(), tokens.end() - 1));
    if (!v || v->isPercent)
        return std::nullopt;
    return std::make_pair(*v, std::string(QT_TRANSLATE_NOOP("Kestrova", "Total")));
}

// Reduces "ratio of 10 to 4" to "5 : 2". Both sides must be whole and at most 1e15 in size, where
// doubles hold integers exactly. The expression is left empty for the caller to fill in.
std::optional<CalcResult> recogniseRatio(const CalcTokens& tokens)
{
    if (tokens.size() < 5 || !tokens[0].isIdent("ratio") || !tokens[1].isIdent("of"))
        return std::nullopt;
    const auto to = std::find_if(tokens.begin() + 2, tokens.end(), [](const CalcToken& t) { return t.isIdent("to"); });
    if (to == tokens.end())
        return std::nullopt;
    const auto x = plainNumber(CalcTokens(tokens.begin() + 2, to));
    const auto y = plainNumber(CalcTokens(to + 1, tokens.end()));
    const auto whole = [](double v) { return std::trunc(v) == v && std::fabs(v) <= 1e15; };
    // Two zeros are refused because their common divisor would be 0 and the divisions below would
    // fail. A single zero works: 0 to 5 gives "0 : 1".
    if (!x || !y || !whole(*x) || !whole(*y) || (*x == 0 && *y == 0))
        return std::nullopt;
    double a = std::fabs(*x), b = std::fabs(*y);
    // Euclid's algorithm on the absolute values: 10, 4 goes to 4, 2 and then 2, 0, so g is 2.
    // Signs come back from *x and *y, so -4 to 6 reads "-2 : 3".
    while (b != 0) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    const double g = a;
    const std::string text = groupThousands(formatNumber(*x / g)) + " : " + groupThousands(formatNumber(*y / g));
    CalcResult r;
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText("Ratio");
    r.payload = CalcResult::Value{text, text};
    // A pair of numbers is not one value that a later calculation could continue from.
    r.canChain = false;
    return r;
}

} // namespace

// Removes filler so that fewer patterns are needed: "sales tax" becomes "tax", and one unknown
// word between "%" and "of", "on", "off" or "in" is dropped, turning "20 % rebate off 50" into "20
// % off 50". Only the first "sales" and the first "%" are considered. Run it before
// applyPercentAdjustment, as both callers do.
CalcTokens normalisePercentPhrase(const CalcTokens& input)
{
    CalcTokens tokens = input;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].isIdent("sales")) {
            if (i + 1 < tokens.size() && tokens[i + 1].isIdent("tax"))
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    const auto k = std::find_if(tokens.begin(), tokens.end(), [](const CalcToken& t) { return t.isOp(CalcOperator::percent); });
    if (k == tokens.end())
        return tokens;
    const auto index = static_cast<std::size_t>(k - tokens.begin());
    if (index + 2 >= tokens.size() || tokens[index + 1].kind != Kind::ident)
        return tokens;
    // A reference into tokens, so it must not be read after the erase below.
    const std::string& w = tokens[index + 1].text;
    // Pattern keywords, units and currencies carry meaning and stay. A tax word stays only before
    // "in", where the included-tax patterns need it; "20 % vat on 50" loses "vat" and is answered
    // as "20 % on 50", which is 60.
    if (inList(w, percentKeywords) || findUnit(w) || CalcCurrency::currencyWord(w)
        || (inList(w, taxWords) && tokens[index + 2].isIdent("in")))
        return tokens;
    if (isWord(tokens[index + 2], {"of", "on", "off", "in"}))
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index + 1));
    return tokens;
}

// Returns the adjusted value and its untranslated badge from the first row that matches and whose
// captures evaluate. The result copies the amount's value, so its unit or currency is kept.
std::optional<std::pair<CalcValue, std::string>> applyPercentAdjustment(const CalcTokens& tokens)
{
    for (const auto& entry : adjustments()) {
        const auto captures = matchTokenPattern(entry.pattern, tokens);
        if (!captures)
            continue;
        const auto amount = evaluateTokens((*captures)[static_cast<std::size_t>(entry.amountIndex)]);
        if (!amount || amount->isPercent)
            continue;
        const auto p = plainNumber((*captures)[static_cast<std::size_t>(1 - entry.amountIndex)]);
        if (!p)
            continue;
        const double x = amount->amount * entry.factor(*p);
        // Stops the search instead of trying the next row. It catches divisors of zero, such as 0
        // % of what or 100 % off what.
        if (!std::isfinite(x))
            return std::nullopt;
        CalcValue v = *amount;
        v.amount = x;
        return std::make_pair(v, entry.badge);
    }
    return std::nullopt;
}

// Tries the readings in a fixed order: adjustments, proportion and tax total, which yield values
// that may carry a unit or currency; then ratios and the percent proportion, which yield a
// percentage; last the "ratio of" form. The first success wins, and the partly filled r supplies
// the expression shown for all of them.
std::optional<CalcResult> recognisePercentQuery(const CalcTokens& tokens, std::string_view query)
{
    const CalcTokens t = normalisePercentPhrase(tokens);
    const auto words = splitWords(query);
    CalcResult r;
    r.expression = joinWords(words, 0, words.size());
    r.sourceBadge = calcText("Expression");
    r.canChain = true;
    std::optional<std::pair<CalcValue, std::string>> valued = applyPercentAdjustment(t);
    if (!valued)
        valued = recogniseProportion(t);
    if (!valued)
        valued = recogniseTaxTotal(t);
    if (valued) {
        const CalcValue& v = valued->first;
        double x = v.amount;
        if (v.kind == CalcValue::Kind::scalar && v.isPercent)
            x /= 100;
        r.targetBadge = calcText(valued->second);
        r.payload = valuePayload(v, x);
        r.isCurrency = v.kind == CalcValue::Kind::currency;
        return r;
    }
    std::optional<std::pair<double, std::string>> percentage;
    for (const auto& ratio : ratios()) {
        const auto captures = matchTokenPattern(ratio.pattern, t);
        if (!captures)
            continue;
        // A match alone is not enough: a failed or infinite result lets later rows try.
        if (const auto y = ratio.percentage(*captures); y && std::isfinite(*y)) {
            percentage = std::make_pair(*y, ratio.badge);
            break;
        }
    }
    if (!percentage)
        percentage = recognisePercentProportion(t);
    if (percentage) {
        const std::string f = formatNumber(percentage->first);
        r.targetBadge = calcText(percentage->second);
        // percentage is already scaled to percent, so 25 prints as "25%".
        r.payload = CalcResult::Value{groupThousands(f) + "%", f + "%"};
        return r;
    }
    if (auto ratio = recogniseRatio(t)) {
        ratio->expression = r.expression;
        return ratio;
    }
    return std::nullopt;
}

} // namespace CalcPercent

} // namespace kv::calc
