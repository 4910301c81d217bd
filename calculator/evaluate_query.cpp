/*
 * Turns a typed query into at most one result card. evaluateQuery enters evaluateSteps, which
 * trims the text, looks for quoted text, normalizes the number style and hands the result to
 * evaluate, where recognisers run in a fixed order and the first answer wins. If that fails and
 * the text has brackets, the groups are worked out first and the reduced text is tried again.
 * evaluate, trailingOperatorResult and reduceGroups call back into evaluateSteps for parts of a
 * query, so these functions are mutually recursive; a per-thread budget shared by all levels
 * bounds the work. Text passed back this way is already normalized, which is why the nested calls
 * use the English number format.
 */
#include "calculator/evaluate_query.h"

#include "calculator/answer_expression.h"
#include "calculator/currency.h"
#include "calculator/evaluator.h"
#include "calculator/finance.h"
#include "calculator/format_conversions.h"
#include "calculator/growth.h"
#include "calculator/number_text.h"
#include "calculator/ingredients.h"
#include "calculator/integer_questions.h"
#include "calculator/phrases.h"
#include "calculator/pixel_density_and_pitch.h"
#include "calculator/rate_phrases.h"
#include "calculator/rounding.h"
#include "calculator/science.h"
#include "calculator/text_utilities.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// Counted in graphemes, not bytes, after trimming and after a final question mark is dropped, so
// an accented letter stored in several bytes uses up one place.
constexpr std::size_t maximumQueryLength = 256;

// Declared early because the helpers below evaluate parts of a query through it, while its own
// body needs those helpers.
std::optional<CalcResult> evaluateSteps(std::string_view query, const CalcNumberFormat& format, const CalcQueryContext& context);

// Letters here means ASCII letters. Digits, spaces and every byte of a non-ASCII character make
// this true; an empty text gives false.
bool containsNonLetter(std::string_view text)
{
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return true;
    return false;
}

bool containsDigit(std::string_view text)
{
    for (char c : text)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

// A cheap filter before the time zone recogniser: "12+5" has no letter, colon or non-ASCII byte
// and is not sent there. Bytes from 0x80 up count because a place name may be written in another
// script. The unsigned cast matters, since a signed char would make those bytes negative.
bool mayNameZoneOrTime(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == ':' || b >= 0x80)
            return true;
    }
    return false;
}

// Compares the last space-separated word as a whole, ignoring trailing spaces: "3 min" passes, "3
// mins" does not. reduceGroups uses it to let a duration through although its card is not marked
// as chainable.
bool endsInDurationUnit(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::size_t start = end;
    while (start > 0 && text[start - 1] != ' ')
        --start;
    const std::string_view last = text.substr(start, end - start);
    for (std::string_view word : {"day", "days", "wk", "hr", "min", "s"})
        if (last == word)
            return true;
    return false;
}

// The shown text gets thousands separators while the copy text stays plain, so a copied 1234567
// can be pasted elsewhere as a number.
CalcResult expressionCard(std::string expression, double x)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText("Result");
    const std::string copy = formatNumber(x);
    r.payload = CalcResult::Value{groupThousands(copy), copy};
    r.canChain = true;
    return r;
}

// Goes through the integer itself and not through a double, because a double cannot hold every
// 64-bit value and would change the last digits above 2^53.
std::string decimalWithGrouping(std::uint64_t v)
{
    return groupThousands(std::to_string(v));
}

// Collects remainders from the lowest digit up and puts each in front of the last: 255 in radix 16
// gives F, then 15 gives another F, so "FF". Zero needs its own return because the loop would
// leave the text empty. The radix must lie in 2 to 36, the range that digits and capital letters
// can cover.
std::string digitsInRadix(std::uint64_t v, int radix)
{
    if (v == 0)
        return "0";
    std::string digits;
    while (v) {
        const int d = static_cast<int>(v % static_cast<std::uint64_t>(radix));
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= static_cast<std::uint64_t>(radix);
    }
    return digits;
}

// Answers a query that is still being typed, such as "5+3+", with the value of the part before the
// last operator. The attempts run in order: a lone number, the expression engine, a full nested
// evaluation, then the bare parser.
std::optional<CalcResult> trailingOperatorResult(const CalcTokens& t, std::string_view query, const CalcQueryContext& context)
{
    if (t.empty() || t.back().kind != Kind::op)
        return std::nullopt;
    const CalcOperator op = t.back().op;
    std::string symbol;
    switch (op) {
    case CalcOperator::multiply: symbol = "\u00D7"; break;
    case CalcOperator::divide: symbol = "\u00F7"; break;
    case CalcOperator::add:
    case CalcOperator::subtract:
    case CalcOperator::power: symbol = std::string(operatorSymbol(op)); break;
    // Tokens such as "!", "%" and ")" can end a finished expression, so the whole query must go on
    // to the other recognisers.
    default: return std::nullopt;
    }
    const CalcTokens rest(t.begin(), t.end() - 1);
    if (rest.size() == 1 && rest[0].isNumber())
        return expressionCard(displayExpression(query), rest[0].number);
    // An operator on its own has nothing in front of it to show.
    if (rest.empty())
        return std::nullopt;
    // The engine sees the tokens without the operator, so the sign is added back to the expression
    // that the card shows.
    if (auto r = answerExpression(rest, tokensText(rest), context.rates, context.localeCurrency, true)) {
        r->expression += " " + symbol;
        return r;
    }
    // This nested call counts against the evaluation budget. It reads text rebuilt from tokens, so
    // the user's own number format must not be applied to it.
    if (auto r = evaluateSteps(tokensText(rest), CalcNumberFormat::english(), context)) {
        r->expression = displayExpression(query);
        return r;
    }
    if (auto v = evaluateTokens(rest); v && v->isPlain())
        return expressionCard(displayExpression(query), v->effective());
    return std::nullopt;
}

// Describes the tail of a query such as "255 to base 16". numberTokens is how many leading tokens
// make up the number, here 1; the prefix is left empty for radix 10 and for radixes without a
// named base.
struct BaseSuffix {
    std::size_t numberTokens;
    int radix;
    std::string prefix;
    std::string badge;
};

// Accepts two endings, a conversion word plus a base name, or a conversion word plus "base" and a
// number. The shortest query has three tokens: the number, the conversion word and the base name.
std::optional<BaseSuffix> baseConversionSuffix(const CalcTokens& t)
{
    const std::size_t n = t.size();
    if (n <= 2)
        return std::nullopt;
    const auto named = [](CalcNumberBase base, std::size_t count) {
        switch (base) {
        case CalcNumberBase::binary: return BaseSuffix{count, 2, "0b", numberBaseName(base)};
        case CalcNumberBase::octal: return BaseSuffix{count, 8, "0o", numberBaseName(base)};
        case CalcNumberBase::decimal: return BaseSuffix{count, 10, "", numberBaseName(base)};
        case CalcNumberBase::hexadecimal: return BaseSuffix{count, 16, "0x", numberBaseName(base)};
        }
        return BaseSuffix{count, 10, "", numberBaseName(base)};
    };
    if (t[n - 1].kind == Kind::ident && isConversionWord(t[n - 2])) {
        if (auto base = numberBaseWord(t[n - 1].text))
            return named(*base, n - 2);
    }
    // With four tokens, as in "255 to base 16", n - 3 leaves one token for the number. A
    // fractional radix, or one outside 2 to 36, is not treated as a base conversion.
    if (n > 3 && isConversionWord(t[n - 3]) && t[n - 2].isIdent("base") && t[n - 1].isNumber()) {
        const double radix = t[n - 1].number;
        if (std::trunc(radix) == radix && radix >= 2 && radix <= 36) {
            const int r = static_cast<int>(radix);
            switch (r) {
            case 2: return named(CalcNumberBase::binary, n - 3);
            case 8: return named(CalcNumberBase::octal, n - 3);
            case 10: return named(CalcNumberBase::decimal, n - 3);
            case 16: return named(CalcNumberBase::hexadecimal, n - 3);
            default: return BaseSuffix{n - 3, r, "", calcText("Base %1", std::to_string(r))};
            }
        }
    }
    return std::nullopt;
}

// Runs the parser just for its reachedPole flag. The parse result is dropped because a pole and a
// syntax error both come back as no value, and the flag is what tells them apart. Queries without
// a trigonometric name skip the extra parse.
bool reachesPole(const CalcTokens& tokens)
{
    static constexpr std::string_view trig[] = {"sin", "cos", "tan", "cot", "sec", "csc"};
    const bool namesTrig = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) {
        return t.kind == Kind::ident && std::find(std::begin(trig), std::end(trig), t.text) != std::end(trig);
    });
    if (!namesTrig)
        return false;
    CalcExpressionParser parser(tokens, nullptr);
    parser.parseTopLevel();
    return parser.reachedPole;
}

// Replaces bracketed parts by their values: "(2+3)*4" becomes "(5)*4". It takes the next ")" and
// the nearest "(" before it. Returns nothing when no group was replaced, so the caller can tell
// that a second attempt would read the same text.
std::optional<std::string> reduceGroups(std::string_view s, const CalcQueryContext& context)
{
    std::string text(s);
    bool replaced = false;
    std::size_t scan = 0;
    while (true) {
        const std::size_t close = text.find(')', scan);
        if (close == std::string::npos)
            break;
        const std::size_t open = text.rfind('(', close);
        // A ")" without a "(" before it ends the pass, and the text is handed back as it stands at
        // that point.
        if (open == std::string::npos)
            return text;
        const std::string inside = text.substr(open + 1, close - open - 1);
        const auto tokens = tokenize(inside);
        // Text that does not tokenize is still tried, since a recogniser that reads words may know
        // it. Short groups such as "(5)" have nothing to work out. A group ending in an operator
        // is left alone, because "(2+3+)" would otherwise be answered as an unfinished query and
        // turn into 5.
        const bool evaluateIt = !tokens || (tokens->size() >= 3 && tokens->back().kind != Kind::op);
        if (!evaluateIt) {
            scan = close + 1;
            continue;
        }
        const auto answer = evaluateSteps(inside, CalcNumberFormat::english(), context);
        const CalcResult::Value* value = answer ? answer->value() : nullptr;
        // An answer that is not chainable, such as a date, must not be calculated with, unless its
        // text is a duration like "3 days". A message card is chainable but carries no value, so
        // it is stopped by the first test.
        if (!value || !(answer->canChain || endsInDurationUnit(value->copyText))) {
            scan = close + 1;
            continue;
        }
        // Separators have to go because the tokenizer reads a comma as a token of its own, the one
        // that divides function arguments.
        std::string replacement;
        for (char c : value->copyText)
            if (c != ',')
                replacement += c;
        // The copy text has ten digits; typed back in place of a plain calculation such as pi/2
        // it would move the outer expression off the value the group has, and tan of the
        // rounded pi/2 is -4.9e9 where tan(pi/2) itself has no value. The same number written
        // in full keeps the outer expression on the group's own value.
        if (const auto exact = tokens ? evaluateTokens(*tokens) : std::nullopt;
            exact && exact->isPlain() && !exact->isPercent && !exact->isBoolean && std::isfinite(exact->amount)
            && formatNumber(exact->amount) == replacement)
            replacement = formatDouble(exact->amount);
        // An answer of -5 is inserted as "(-(5))", with the sign outside the inner brackets, so
        // any unit in the text stays with the number.
        if (!replacement.empty() && replacement.front() == '-')
            replacement = "-(" + replacement.substr(1) + ")";
        // The outer brackets are kept so that the value still acts as one operand, or as the
        // argument of a function name standing before it.
        const std::string inserted = "(" + replacement + ")";
        text.replace(open, close - open + 1, inserted);
        replaced = true;
        // Scanning goes on behind the inserted text. A replaced group is therefore not looked at
        // again as a new group, and the search position keeps moving forward.
        scan = open + inserted.size();
    }
    if (!replaced)
        return std::nullopt;
    return text;
}

// Looks just at the first and last characters, so "(2)+(3)" is let in as well as "(2+3)". At least
// one digit is required, and a message from the engine is dropped in favour of later attempts.
std::optional<CalcResult> wholeGroupResult(std::string_view x, const CalcQueryContext& context)
{
    if (x.empty() || x.front() != '(' || x.back() != ')' || !containsDigit(x))
        return std::nullopt;
    const auto tokens = tokenize(x);
    if (!tokens)
        return std::nullopt;
    auto r = answerExpression(*tokens, x, context.rates, context.localeCurrency, true);
    if (!r || !r->isValue())
        return std::nullopt;
    return r;
}

// The caller supplies the payload because the value side varies, for example feet and inches in
// place of one number. The from unit's symbol labels the amount, and the two unit names become the
// badges.
CalcResult conversionCard(double amount, const UnitDef& from, const UnitDef& to, CalcResult::Value payload)
{
    CalcResult r;
    r.expression = groupThousands(formatNumber(amount)) + " " + from.symbol;
    r.sourceBadge = from.name;
    r.targetBadge = to.name;
    r.payload = std::move(payload);
    r.canChain = true;
    return r;
}

// Shows a reason instead of a value, next to the query text.
CalcResult messageCard(std::string_view query, std::string message)
{
    CalcResult r;
    r.expression = std::string(query);
    r.payload = CalcResult::Error{std::move(message)};
    r.canChain = true;
    return r;
}

// Every outcome becomes a card: a converted amount, or a message that says why there is none. The
// last return covers the case in which no rates are available. isCurrency is set for a real
// conversion but not for the messages.
std::optional<CalcResult> currencyCard(const CalcCurrency::ConversionParse& parse, std::string_view query)
{
    using Kind = CalcCurrency::ConversionParse::Kind;
    if (parse.kind == Kind::converted) {
        const auto* c = &parse;
        CalcResult r;
        r.expression = groupThousands(formatNumber(c->input)) + " " + c->from.code;
        r.sourceBadge = c->from.name;
        r.targetBadge = c->to.name;
        // Formatted once, so the shown text and the copy text agree in their digits and differ
        // just in the separators.
        const std::string amount = formatAmount(c->output);
        r.payload = CalcResult::Value{groupThousands(amount) + " " + c->to.code, amount + " " + c->to.code};
        r.canChain = true;
        r.isCurrency = true;
        return r;
    }
    if (parse.kind == Kind::mismatch)
        return messageCard(query, calcText("Cannot convert %1 to %2.", parse.fromTitle, parse.toTitle));
    if (parse.kind == Kind::noRate)
        return messageCard(query, calcText("No exchange rate for %1.", parse.code));
    return messageCard(query, exchangeRatesUnavailableMessage());
}

// A recogniser that was not set is an empty std::function, and calling one throws, so it is
// checked first.
std::optional<CalcResult> fromDates(const std::function<std::optional<CalcResult>(std::string_view)>& recogniser, std::string_view q)
{
    if (!recogniser)
        return std::nullopt;
    auto r = recogniser(q);
    if (r) {
        // A date or clock answer is a reading, not a number to go on calculating with.
        r->canChain = false;
        r->isCurrency = false;
    }
    return r;
}

// Sub-queries (question words, groups, the text before a trailing operator) are evaluated
// as queries of their own, and several of them can branch at every level: "what is what is …"
// or "1+(2)+(3)+…+" would take exponential time. One query gets a fixed budget of nested
// evaluations; a query that needs more gets no answer instead of freezing the launcher.
struct EvaluationBudget {
    // How many evaluations are open right now, one inside the other.
    int depth = 0;
    // How many were started since the outermost one began. It does not go down when one returns,
    // which is what limits wide branching as well as deep nesting.
    int evaluations = 0;
};
// One counter pair per thread, so queries evaluated at the same time on different threads do not
// use up each other's budget.
thread_local EvaluationBudget budget;
constexpr int maximumNesting = 16;
constexpr int maximumEvaluations = 32;

// Opens one evaluation for as long as the object lives. The outermost one, seen by depth 0, resets
// the total; the destructor lowers the depth on every return path. An evaluation that goes over
// the limit is counted too.
struct NestedEvaluation {
    NestedEvaluation()
    {
        if (budget.depth == 0)
            budget.evaluations = 0;
        ++budget.depth;
        ++budget.evaluations;
    }
    ~NestedEvaluation() { --budget.depth; }
    bool withinBudget() const { return budget.depth <= maximumNesting && budget.evaluations <= maximumEvaluations; }
};

// Steps 1-7 of the entry: screening, quotes, the number style, the query, then groups.
std::optional<CalcResult> evaluateSteps(std::string_view query, const CalcNumberFormat& format, const CalcQueryContext& context)
{
    // Must stay a named local: a temporary would be destroyed at the end of this statement, and
    // the depth would not cover the work below.
    const NestedEvaluation nested;
    if (!nested.withinBudget())
        return std::nullopt;
    std::string_view text = trimmed(query);
    // One final question mark is dropped, so "2+2?" is read as "2+2". The second trim handles a
    // space before the mark.
    if (!text.empty() && text.back() == '?')
        text = trimmed(text.substr(0, text.size() - 1));
    if (text.empty() || graphemeCount(text) > maximumQueryLength)
        return std::nullopt;
    // Runs on the trimmed text before normalize rewrites it, because the characters inside quotes
    // are content and not number notation.
    if (mayContainQuotes(text))
        if (auto r = recogniseTextUtility(text))
            return r;
    const auto normalized = normalize(format, text);
    if (!normalized)
        return std::nullopt;
    const std::string& t = *normalized;
    if (auto r = evaluate(t, context))
        return r;
    // Without brackets there is nothing to reduce, and a second attempt would repeat the first.
    if (t.find('(') == std::string::npos)
        return std::nullopt;
    const auto reduced = reduceGroups(t, context);
    // The card shows the text as it was before the groups were replaced, so the user does not see
    // the inserted values in place of the typed ones.
    if (auto r = wholeGroupResult(reduced ? *reduced : t, context)) {
        r->expression = displayExpression(t);
        return r;
    }
    if (reduced) {
        // Calls evaluate directly, so the reduced text is not reduced once more at this level.
        if (auto r = evaluate(*reduced, context)) {
            r->expression = displayExpression(t);
            return r;
        }
    }
    return std::nullopt;
}

} // namespace

// Tests for the ASCII double quote and for 0xE2, the first UTF-8 byte of curly quotes. Other
// characters, arrows among them, start with that byte too, so true means "maybe" and
// recogniseTextUtility decides.
bool mayContainQuotes(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x22 || b == 0xE2)
            return true;
    }
    return false;
}

// Turns a pace into a decimal number of minutes: "5:30 min/km" becomes "5.5 min/km", from 5 + 30 /
// 60. Text without both a colon and a slash returns early, and a failed match leaves the query
// unchanged.
std::string rewritePace(std::string_view query)
{
    if (query.find(':') == std::string_view::npos || query.find('/') == std::string_view::npos)
        return std::string(query);
    // The look-behind keeps the tail of a longer time out, so "1:05:30 min/" does not match.
    // Seconds must be 00 to 59. The look-ahead requires "min/" but leaves it in the text. Being
    // static, the pattern is built once.
    static const QRegularExpression pace(QStringLiteral(R"((?<![\d:])\d{1,2}:[0-5]\d(?=\s*min\s*/))"));
    const QString text = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    const auto match = pace.match(text);
    if (!match.hasMatch())
        return std::string(query);
    const QStringList parts = match.captured(0).split(u':');
    const auto minutes = parseDouble(parts.value(0).toStdString());
    const auto seconds = parseDouble(parts.value(1).toStdString());
    if (!minutes || !seconds)
        return std::string(query);
    QString rewritten = text;
    rewritten.replace(match.capturedStart(0), match.capturedLength(0), QString::fromStdString(formatNumber(*minutes + *seconds / 60)));
    return rewritten.toStdString();
}

// Writes tokens back in a form that can be tokenized again, unlike tokenText in the evaluator,
// which uses display symbols and skips some kinds of token.
std::string tokensText(const CalcTokens& tokens)
{
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i)
            out += ' ';
        const CalcToken& t = tokens[i];
        switch (t.kind) {
        case Kind::number:
        case Kind::compactNumber:
            // A whole number that fits in 64 bits is written as an integer; the rest goes through
            // formatDouble.
            if (std::trunc(t.number) == t.number && checkedInt64(t.number))
                out += std::to_string(*checkedInt64(t.number));
            else
                out += formatDouble(t.number);
            break;
        // The enum value is used directly as the radix, so the enumerators of CalcNumberBase must
        // keep the values 2, 8, 10 and 16.
        case Kind::intLiteral: {
            const int radix = static_cast<int>(t.base);
            const std::string prefix = t.base == CalcNumberBase::binary ? "0b"
                : t.base == CalcNumberBase::octal                       ? "0o"
                : t.base == CalcNumberBase::hexadecimal                 ? "0x"
                                                                        : "";
            out += prefix + toLower(digitsInRadix(t.integer, radix));
            break;
        }
        case Kind::ident: out += t.text; break;
        case Kind::arrow: out += "->"; break;
        case Kind::comma: out += ","; break;
        case Kind::op: {
            // Indexed by the numeric value of the operator. The list has to stay in the same order
            // as CalcOperator, and a new operator needs an entry here, or the lookup yields a
            // wrong sign or reads past the end.
            static constexpr std::string_view typed[] = {"+", "-", "*", "/", "^", "!", "%", "(", ")", "&", "|",
                                                         "~", "xor", "<<", ">>", "==", "\u2260", "<", ">", "\u2264", "\u2265"};
            out += typed[static_cast<int>(t.op)];
            break;
        }
        }
    }
    return out;
}

// Handles three kinds of source: a literal with a base prefix, a plain decimal number, and a
// calculation that has to be evaluated first. With base 16 as the target, 255 is shown as 0xFF.
std::optional<CalcResult> baseConversionResult(const CalcTokens& t, std::string_view query)
{
    const auto suffix = baseConversionSuffix(t);
    if (!suffix)
        return std::nullopt;
    const CalcTokens number(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(suffix->numberTokens));
    // The first word of the query, "255" in "255 to base 16". For a calculation it would be just
    // the first operand, so that branch replaces it by the computed value.
    std::string expression(query.substr(0, query.find_first_of(" \t\r\n")));
    std::uint64_t v = 0;
    std::string source;
    if (number.size() == 1 && number[0].kind == Kind::intLiteral) {
        v = number[0].integer;
        source = numberBaseName(number[0].base);
    } else if (number.size() == 1 && number[0].isNumber()) {
        const double x = number[0].number;
        // The bound is 2^64, the first value that no longer fits. Converting a double outside the
        // range to an unsigned integer is undefined, so the test has to come before the cast.
        if (!std::isfinite(x) || std::trunc(x) != x || x < 0 || x >= 18446744073709551616.0)
            return std::nullopt;
        v = static_cast<std::uint64_t>(x);
        source = calcText("Decimal");
    } else {
        const auto value = evaluateTokens(number);
        if (!value || !value->isPlain())
            return std::nullopt;
        const double x = value->effective();
        // A computed value stops at 2^53, because above that a double skips integers and the
        // digits shown could be wrong.
        if (std::trunc(x) != x || x < 0 || x > 9007199254740992.0)
            return std::nullopt;
        v = static_cast<std::uint64_t>(x);
        source = calcText("Decimal");
        expression = decimalWithGrouping(v);
    }
    const std::string digits = suffix->radix == 10 ? decimalWithGrouping(v) : suffix->prefix + digitsInRadix(v, suffix->radix);
    std::string copy;
    for (char c : digits)
        if (c != ',')
            copy += c;
    CalcResult r;
    r.expression = expression;
    r.sourceBadge = source;
    r.targetBadge = suffix->badge;
    r.payload = CalcResult::Value{digits, copy};
    r.canChain = true;
    return r;
}

// Order carries meaning here: several recognisers could read the same query, and the first one to
// answer wins. Dates and science work on the text, the later steps mainly on tokens. The query is
// expected to be normalized already.
std::optional<CalcResult> evaluate(std::string_view q, const CalcQueryContext& context)
{
    const CalcDateRecognisers* dates = context.dates;
    // A query made of ASCII letters alone can be answered by the single-word date recogniser and
    // nothing else. An empty query takes this path too.
    if (!containsNonLetter(q))
        return dates ? fromDates(dates->singleWordDateAnswer, q) : std::nullopt;
    // The rest after a question phrase is evaluated as a query of its own. If it has no answer,
    // the complete text still goes through the steps below.
    if (auto p = stripQuestionPrefix(q)) {
        if (auto r = evaluateSteps(*p, CalcNumberFormat::english(), context))
            return r;
    }
    if (dates) {
        if (auto r = fromDates(dates->answerCalendarPhrase, q))
            return r;
        if (auto r = fromDates(dates->datePhraseResult, q))
            return r;
        if (mayNameZoneOrTime(q))
            if (auto r = fromDates(dates->timeZoneResult, q)) {
                r->historyExpression = std::string(q);
                return r;
            }
    }
    // The callback lets the science recogniser evaluate parts of its query with everything known
    // here, within the same budget.
    const auto science = recogniseScienceQuery(q, [&context](std::string_view text) {
        return evaluateSteps(text, CalcNumberFormat::english(), context);
    });
    if (science.kind == ScienceOutcome::Kind::answer)
        return science.result;
    // A claimed query was recognised as science but has no result; returning stops the later steps
    // from giving it another reading.
    if (science.kind == ScienceOutcome::Kind::claimed)
        return std::nullopt;
    const auto tokenized = tokenize(rewritePace(q));
    if (!tokenized || tokenized->empty())
        return std::nullopt;
    CalcTokens T = *tokenized;
    if (auto rewritten = conversionPhraseRewrite(T))
        T = std::move(*rewritten);
    if (mentionsBillSplit(T))
        if (auto r = recogniseBillSplit(q, context.rates, context.localeCurrency))
            return r;
    if (auto r = trailingOperatorResult(T, q, context))
        return r;
    // A single token has nothing to calculate. A literal such as 0xFF is shown in decimal as 255,
    // a compact number is written out, and a plain number would just repeat itself, so it gets no
    // card.
    if (T.size() == 1) {
        const CalcToken& only = T[0];
        if (only.kind == Kind::intLiteral && only.base != CalcNumberBase::decimal) {
            CalcResult r;
            r.expression = std::string(q);
            r.sourceBadge = numberBaseName(only.base);
            r.targetBadge = calcText("Decimal");
            r.payload = CalcResult::Value{decimalWithGrouping(only.integer), std::to_string(only.integer)};
            r.canChain = true;
            return r;
        }
        if (only.kind == Kind::compactNumber)
            return expressionCard(std::string(q), only.number);
        return std::nullopt;
    }
    if (auto r = baseConversionResult(T, q))
        return r;
    if (auto r = recogniseFormatConversion(T, q))
        return r;
    // A value is final. A message is held back if parseConversion, asked without rates, sees a
    // currency conversion that lacks them; the call further down asks again with the real rates
    // and gives the proper card.
    if (auto r = answerExpression(T, q, context.rates, context.localeCurrency, false)) {
        if (r->isValue())
            return r;
        const auto parse = CalcCurrency::parseConversion(T, nullptr);
        if (!(parse && parse->kind == CalcCurrency::ConversionParse::Kind::unavailable))
            return r;
    }
    // A query that asks a trigonometric function for its value at a pole has no answer. The
    // conversions below would read it otherwise: "tan 90°" as the amount tan 90 (-1.995) in
    // degrees, shown in radians.
    if (reachesPole(T))
        return std::nullopt;
    if (auto c = recogniseUnitConversion(T)) {
        if (!c->compatible)
            return messageCard(q, calcText("Cannot convert %1 to %2.", unitCategoryTitle(c->from->category), unitCategoryTitle(c->to->category)));
        return conversionCard(c->amount, *c->from, *c->to, unitValuePayload(*c->to, c->value));
    }
    if (auto c = recogniseUnitPair(T))
        return conversionCard(c->amount, *c->from, *c->to, unitValuePayload(*c->to, c->value));
    if (auto parse = CalcCurrency::parseConversion(T, context.rates))
        return currencyCard(*parse, q);
    // Reached after the explicit conversions, so an amount with a target unit has been handled by
    // now.
    if (auto c = recogniseBareQuantity(T)) {
        if (c->showsFeetAndInches) {
            const std::string text = formatFeetInches(c->value);
            return conversionCard(c->amount, *c->from, *c->to, CalcResult::Value{text, text});
        }
        return conversionCard(c->amount, *c->from, *c->to, unitValuePayload(*c->to, c->value));
    }
    // From here on the recognisers look for phrases. Each gets both the tokens and the text and
    // returns nothing if the query is not its own.
    if (auto r = CalcPercent::recognisePercentQuery(T, q))
        return r;
    if (auto r = roundingPhraseAnswer(T, q))
        return r;
    if (auto r = CalcFinance::recogniseFinanceQuery(T, q))
        return r;
    if (auto r = recogniseGrowthQuery(T, q))
        return r;
    if (auto r = recogniseIntegerQuestion(T, q))
        return r;
    if (auto r = recogniseAggregatePhrase(T, q))
        return r;
    if (auto r = ratePhraseAnswer(T, q))
        return r;
    if (auto r = recogniseIngredientQuery(T, q))
        return r;
    if (auto r = pixelDensityAnswer(T, q))
        return r;
    if (auto r = recognisePitchQuery(T, q))
        return r;
    return std::nullopt;
}

// The outermost call, and the one place where the user's own number format is applied.
std::optional<CalcResult> evaluateQuery(std::string_view query, const CalcNumberFormat& format, const CalcQueryContext& context)
{
    return evaluateSteps(query, format, context);
}

} // namespace kv::calc
