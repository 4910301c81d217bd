/*
 * Turns the tokens of a calculator query into a result card, or into no answer when the query is
 * not a calculation worth showing. answerExpression cuts off a trailing conversion target, lets
 * the parser evaluate the rest, and chooses the card from the value's kind and the parser's counts
 * of operations, dimensions and currencies. An empty optional means "not answered here", whereas
 * an error card means the query was understood but could not be worked out. The recognise
 * functions are a separate path: they match fixed shapes of units and return the converted number
 * with its units instead of a card.
 */
#include "calculator/answer_expression.h"

#include "calculator/currency.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"
#include "calculator/units.h"

#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// Shows the query as it was typed, not rewritten from tokens, next to the message.
CalcResult errorResult(std::string_view query, std::string message)
{
    CalcResult r;
    r.expression = std::string(query);
    r.payload = CalcResult::Error{std::move(message)};
    r.canChain = true;
    return r;
}

// The number is formatted once: the card shows it with its thousands grouped, while the copied
// text stays ungrouped so that it can be pasted as a number.
CalcResult plainNumber(const CalcValue& v, std::string expression)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText("Result");
    const std::string copy = formatNumber(v.effective());
    r.payload = CalcResult::Value{groupThousands(copy), copy};
    r.canChain = true;
    return r;
}

// Zero is false and any other amount true. Unlike the other results built here, this one leaves
// canChain at its default.
CalcResult booleanResult(const CalcValue& v, const CalcTokens& body)
{
    CalcResult r;
    r.expression = prettyExpression(body);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText("Boolean");
    const std::string text = v.amount == 0 ? "false" : "true";
    r.payload = CalcResult::Value{text, text};
    return r;
}

// Sets isCurrency, which marks the answer as one that concerns money. Both texts end in the
// currency's code, and only the shown one is grouped.
CalcResult moneyResult(std::string expression, std::string source, const CurrencyDef& currency, double amount)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.sourceBadge = std::move(source);
    r.targetBadge = currency.name;
    const std::string copy = formatAmount(amount);
    r.payload = CalcResult::Value{groupThousands(copy) + " " + currency.code, copy + " " + currency.code};
    r.canChain = true;
    r.isCurrency = true;
    return r;
}

CalcResult unitAnswer(const UnitDef& unit, std::string text, double amount)
{
    CalcResult r;
    r.expression = std::move(text);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = unit.name;
    r.payload = unitValuePayload(unit, amount);
    r.canChain = true;
    return r;
}

// Wraps a value that has already been converted. A plain scalar has no unit or currency to name,
// so it gives no answer.
std::optional<CalcResult> convertedValueAnswer(const CalcValue& v, std::string text)
{
    if (v.kind == CalcValue::Kind::unit)
        return unitAnswer(*v.unit, std::move(text), v.amount);
    if (v.kind == CalcValue::Kind::currency)
        return moneyResult(std::move(text), calcText("Expression"), v.currencyDef, v.amount);
    return std::nullopt;
}

// True for a lone word, or a number and a word in either order: "kg", "5 kg", "usd 5". Anything
// longer, such as "2 + 3 kg", is a calculation.
bool isBareQuantity(const CalcTokens& t)
{
    if (t.size() == 1)
        return t[0].kind == Kind::ident;
    if (t.size() == 2)
        return (t[0].isNumber() && t[1].kind == Kind::ident) || (t[0].kind == Kind::ident && t[1].isNumber());
    return false;
}

bool isCurrencyAmountPair(const CalcToken& a, const CalcToken& b)
{
    const CalcToken* word = nullptr;
    if (a.kind == Kind::number && b.kind == Kind::ident)
        word = &b;
    else if (a.kind == Kind::ident && b.kind == Kind::number)
        word = &a;
    // Units win over currencies: a word that names both is not taken as money here.
    return word && !findUnit(word->text) && CalcCurrency::currencyWord(word->text);
}

// The currency to show an amount in besides its own: the region's, if that differs. When it is the
// same one, US dollars are paired with euros and any other currency with US dollars. Null when
// there is no region or its currency is unknown.
const CurrencyDef* counterCurrency(const std::optional<std::string>& region, const std::string& code)
{
    if (!region)
        return nullptr;
    const CurrencyDef* found = CalcCurrency::currencyWord(toLower(*region));
    if (!found)
        return nullptr;
    if (found->code != code)
        return found;
    return CalcCurrency::currencyWord(code == "USD" ? "eur" : "usd");
}

// A currency word is written before its amount only where an amount may begin: after a number
// it names that number's currency, and the number after it begins the next amount (5 usd 3 eur).
bool followsAnAmount(std::size_t i, const CalcTokens& tokens)
{
    if (i == 0)
        return false;
    const CalcToken& before = tokens[i - 1];
    if (before.kind == Kind::number || before.kind == Kind::compactNumber || before.kind == Kind::intLiteral)
        return true;
    // A closing bracket, a percent sign or a factorial ends an operand, so the amount before the
    // word is complete just as after a number.
    return before.kind == Kind::op
        && (before.op == CalcOperator::close || before.op == CalcOperator::percent || before.op == CalcOperator::factorial);
}

// Tells a sign from a binary plus or minus at position i. It is a sign at the start, after an
// operator that still awaits an operand, or after a word that is no value itself, such as a
// function's name. In "3 * -5" the minus is a sign, in "3 - 5" it is not.
bool isOperandStart(std::size_t i, const CalcTokens& tokens)
{
    if (i == 0)
        return true;
    const CalcToken& before = tokens[i - 1];
    if (before.kind == Kind::op)
        return !(before.op == CalcOperator::close || before.op == CalcOperator::percent || before.op == CalcOperator::factorial);
    if (before.kind == Kind::ident)
        return !(findUnit(before.text) || CalcCurrency::currencyWord(before.text) || namedConstant(before.text));
    return false;
}

} // namespace

CalcResult::Value unitValuePayload(const UnitDef& unit, double amount)
{
    const std::string t = formatNumber(amount);
    // Only the copied text drops the space for pixels; the shown one keeps it.
    const std::string gap = unit.category == UnitCategory::pixels ? "" : " ";
    return CalcResult::Value{groupThousands(t) + " " + unit.symbol, t + gap + unit.symbol};
}

std::optional<std::string> stripQuestionPrefix(std::string_view query)
{
    // A cheap way out before the query is copied to lower case. The letters are the first letters
    // of the phrases below, so a phrase beginning with another letter needs its letter added here
    // as well.
    if (query.size() < 9 || std::string_view("wWhHcCeE").find(query.front()) == std::string_view::npos)
        return std::nullopt;
    const std::string lower = toLower(query);
    static constexpr std::string_view phrases[] = {"what is ", "what's ", "whats ", "how much is ", "calculate ", "compute ", "evaluate "};
    for (std::string_view phrase : phrases) {
        if (!lower.starts_with(phrase))
            continue;
        // The phrases are ASCII, so their characters are single bytes of the query too.
        std::string_view rest = query.substr(phrase.size());
        // Trims spaces and tabs at both ends: "What is  2+2 " becomes "2+2", while a phrase
        // followed by blanks alone yields nothing.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        if (rest.empty())
            return std::nullopt;
        return std::string(rest);
    }
    return std::nullopt;
}

// Joins the half-open range from start to end with single spaces. Numbers are formatted anew from
// their values, so their original spelling is not kept.
std::string joinTokenText(const CalcTokens& tokens, std::size_t start, std::size_t end)
{
    std::string out;
    for (std::size_t i = start; i < end; ++i) {
        if (i > start)
            out += ' ';
        const CalcToken& t = tokens[i];
        if (t.kind == Kind::number)
            out += formatNumber(t.number);
        else if (t.kind == Kind::ident)
            out += t.text;
        else if (t.kind == Kind::op)
            out += operatorSymbol(t.op);
    }
    return out;
}

// The first part of the pair is the number of tokens before the conversion, counted from the
// beginning of the list when start is 0; the second is the text of the target.
std::optional<std::pair<std::size_t, std::string>> findConversionTarget(const CalcTokens& tokens, std::size_t start, std::size_t end)
{
    return splitTrailingConversion(tokens, start, end);
}

// Builds pieces that are finally joined by single spaces. While glue is set, add attaches its text
// to the last piece instead of starting a new one; append attaches it regardless. For 2*(3+4) the
// opening bracket sets glue, so 3 joins it, and the closing one is appended to 4, giving "2 × (3 +
// 4)".
std::string prettyExpression(const CalcTokens& tokens)
{
    std::vector<std::string> pieces;
    bool glue = true;
    const auto add = [&](const std::string& text) {
        if (glue && !pieces.empty())
            pieces.back() += text;
        else
            pieces.push_back(text);
    };
    const auto append = [&](const std::string& text) {
        if (pieces.empty())
            pieces.push_back(text);
        else
            pieces.back() += text;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const CalcToken& t = tokens[i];
        switch (t.kind) {
        case Kind::number:
        case Kind::compactNumber:
            add(formatNumber(t.number));
            glue = false;
            break;
        case Kind::intLiteral:
            add(std::to_string(t.integer));
            glue = false;
            break;
        case Kind::ident: {
            const UnitRef unit = findUnit(t.text);
            const CurrencyDef* currency = CalcCurrency::currencyWord(t.text);
            // Writes the amount before its currency: "usd 5" becomes "5 USD". The number is
            // consumed here, so i moves past it; otherwise it would be printed twice.
            if (!unit && currency && i + 1 < tokens.size() && tokens[i + 1].isNumber() && !followsAnAmount(i, tokens)) {
                add(formatNumber(tokens[i + 1].number));
                pieces.push_back(currency->code);
                ++i;
                glue = false;
                break;
            }
            add(unit ? unit->symbol : currency ? currency->code : t.text);
            // A function's name keeps its bracket attached, as in "sqrt(", while any other word
            // before a bracket is followed by a space.
            glue = i + 1 < tokens.size() && tokens[i + 1].isOp(CalcOperator::open)
                && (oneArgumentFunction(t.text) || isMultiArgumentFunction(t.text));
            break;
        }
        case Kind::op:
            switch (t.op) {
            case CalcOperator::multiply: add("\u00D7"); glue = false; break;
            case CalcOperator::divide: add("\u00F7"); glue = false; break;
            case CalcOperator::factorial: append("!"); glue = false; break;
            case CalcOperator::percent: append("%"); glue = false; break;
            case CalcOperator::close: append(")"); glue = false; break;
            case CalcOperator::open: add("("); glue = true; break;
            case CalcOperator::add:
            case CalcOperator::subtract:
                add(t.op == CalcOperator::add ? "+" : "-");
                // A sign sticks to its operand, a binary operator stands apart: "3 × -5" but "3 -
                // 5".
                glue = isOperandStart(i, tokens);
                break;
            default: {
                static const std::pair<CalcOperator, const char*> texts[] = {
                    {CalcOperator::power, "^"}, {CalcOperator::bitAnd, "&"}, {CalcOperator::bitOr, "|"},
                    {CalcOperator::bitNot, "~"}, {CalcOperator::bitXor, "xor"}, {CalcOperator::shiftLeft, "<<"},
                    {CalcOperator::shiftRight, ">>"}, {CalcOperator::equal, "=="}, {CalcOperator::notEqual, "\u2260"},
                    {CalcOperator::less, "<"}, {CalcOperator::greater, ">"}, {CalcOperator::lessEqual, "\u2264"},
                    {CalcOperator::greaterEqual, "\u2265"}};
                for (const auto& [op, text] : texts)
                    if (op == t.op)
                        add(text);
                glue = false;
                break;
            }
            }
            break;
        case Kind::comma:
            append(",");
            glue = false;
            break;
        case Kind::arrow:
            add("\u2192");
            glue = false;
            break;
        }
    }
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k)
            out += ' ';
        out += pieces[k];
    }
    return out;
}

namespace {

// The checks run from cheap to specific, and their order matters, since each relies on what the
// earlier ones ruled out. The parser is built in the caller's evaluation, which stays empty if the
// function returns before parsing; afterwards the caller can still read which currencies were
// used.
std::optional<CalcResult> answerTokens(const CalcTokens& tokens, std::string_view query, const CurrencyRates* rates,
                                       const std::optional<std::string>& region, bool nested, std::optional<CalcExpressionParser>& evaluation)
{
    // A single integer literal is no calculation.
    if (tokens.size() == 1 && tokens[0].kind == Kind::intLiteral)
        return std::nullopt;
    CalcTokens body = tokens;
    std::optional<std::string> target;
    if (auto split = findConversionTarget(tokens, 0, tokens.size())) {
        // The body keeps only what comes before the conversion, so in "2 kg + 3 kg to lb" the
        // parser never sees "to lb".
        body.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(split->first));
        target = split->second;
    }
    // A bare quantity with an ordinary target, like "5 kg to lb", is not answered here;
    // recogniseUnitConversion matches that shape for units. Timespan and duration go on, because
    // they name a format rather than a unit.
    if (target && *target != "timespan" && *target != "duration" && isBareQuantity(body)
        && (findUnit(*target) || CalcCurrency::currencyWord(*target)))
        return std::nullopt;

    CalcExpressionParser& parser = evaluation.emplace(body, rates);
    const auto value = parser.parseTopLevel();
    if (!value) {
        // An issue is a reason the user can be told. Without one the tokens are simply not an
        // expression.
        if (parser.issue)
            return errorResult(query, *parser.issue);
        return std::nullopt;
    }
    const CalcValue& v = *value;
    // No unit or currency occurred, so the value is a plain number or a truth value, and neither
    // can be converted to a target.
    if (parser.dimensionCount == 0) {
        if (v.isBoolean)
            return target ? std::nullopt : std::optional<CalcResult>(booleanResult(v, body));
        if (target)
            return std::nullopt;
        // A lone number is not worth an answer, as it would only repeat itself. At the top level
        // more than one token is enough, so "(5)" is answered even without an operation; a nested
        // list needs an operation.
        if (parser.operationCount > 0 || (!nested && tokens.size() > 1))
            // A nested list comes as the spaced-out text of its tokens ("( 2 + 3 )"), so its
            // calculation is written from the tokens instead.
            return plainNumber(v, nested ? prettyExpression(body) : displayExpression(query));
        return std::nullopt;
    }
    if (v.isBoolean)
        return target ? std::nullopt : std::optional<CalcResult>(booleanResult(v, body));
    // Rates matter only where two currencies met; an amount in one currency, alone or with
    // plain numbers, is answered in that currency even while no rates are known.
    if (parser.usedCurrency && !parser.usedCurrencyRate && parser.currencyCodes.size() > 1) {
        if (!rates)
            return errorResult(query, exchangeRatesUnavailableMessage());
        // Checked before any result is built, so the first currency without a rate is named in the
        // error.
        for (const auto& code : parser.currencyCodes)
            if (!rates->rate(code))
                return errorResult(query, calcText("No exchange rate for %1.", code));
    }
    // Each path in this block returns, so the code after it deals only with values that have no
    // target. The source badge names the unit unless something was calculated, and is empty for a
    // plain amount of money.
    if (target) {
        const std::string source = parser.operationCount > 0 ? calcText("Expression") : (v.kind == CalcValue::Kind::unit ? v.unit->name : "");
        if (*target == "timespan" || *target == "duration") {
            if (v.kind != CalcValue::Kind::unit || v.unit->category != UnitCategory::time)
                return std::nullopt;
            // The factor of a time unit converts to seconds: 1.5 hours at 3,600 gives 5,400.
            const double seconds = v.amount * v.unit->factor;
            if (!std::isfinite(seconds))
                return std::nullopt;
            CalcResult r;
            r.expression = prettyExpression(body);
            r.sourceBadge = source;
            r.targetBadge = calcText("Timespan");
            const std::string text = formatDuration(seconds);
            r.payload = CalcResult::Value{text, text};
            r.canChain = true;
            return r;
        }
        if (auto pair = mixedUnitPair(*target)) {
            const auto& [larger, smaller] = *pair;
            // Both units of the pair are to share a category with the value, and the larger one is
            // tested on behalf of the two.
            if (v.kind != CalcValue::Kind::unit || v.unit->category != larger->category)
                return std::nullopt;
            const auto text = mixedUnitText(*v.unit, *larger, *smaller, v.amount);
            if (!text)
                return std::nullopt;
            CalcResult r;
            r.expression = prettyExpression(body);
            r.sourceBadge = source;
            r.targetBadge = v.unit->category == UnitCategory::time ? calcText("Timespan") : larger->name + " \u2192 " + smaller->name;
            r.payload = CalcResult::Value{*text, *text};
            r.canChain = true;
            return r;
        }
        // convertValue can set the parser's issue when it fails, so the issue is read after the
        // attempt. An issue from parsing itself has already been returned above.
        if (auto converted = parser.convertValue(v, *target))
            return convertedValueAnswer(*converted, prettyExpression(body));
        if (parser.issue)
            return errorResult(query, *parser.issue);
        return std::nullopt;
    }
    switch (v.kind) {
    case CalcValue::Kind::unit: {
        const UnitDef& u = *v.unit;
        // A nested list is answered even when it is a bare quantity, so this must stay ahead of
        // the checks that refuse one.
        if (nested)
            return unitAnswer(u, prettyExpression(body), v.amount);
        if (parser.operationCount == 0 && parser.dimensionCount == 1 && !body.empty() && body.back().kind == Kind::ident
            && findUnit(body.back().text))
            return std::nullopt;
        // Without an operation, a quantity needs at least two dimensions to count as a
        // calculation.
        if (parser.dimensionCount <= 1 && parser.operationCount < 1)
            return std::nullopt;
        // Matches a price per unit, such as "5 usd / kg", and shows it in the counter currency.
        // The first two tokens must be the amount and its currency, the third the slash, and the
        // rest a whole unit.
        if (u.currency && body.size() > 3 && body[2].isOp(CalcOperator::divide) && u.symbol.starts_with(u.currency->code + "/")
            && isCurrencyAmountPair(body[0], body[1])
            && parseCompoundUnit(body, 3, body.size())) {
            if (const CurrencyDef* k = counterCurrency(region, u.currency->code)) {
                // Skips the code and the slash: "USD/kg" leaves "kg", and with euros as the
                // counter currency the target becomes "EUR / kg". If that conversion fails, the
                // price is answered in its own currency below.
                const std::string rest = u.symbol.substr(u.currency->code.size() + 1);
                if (auto converted = parser.convertValue(v, k->code + " / " + rest))
                    if (auto answer = convertedValueAnswer(*converted, prettyExpression(body)))
                        return answer;
            }
        }
        return unitAnswer(u, prettyExpression(body), v.amount);
    }
    case CalcValue::Kind::currency: {
        if (parser.operationCount > 0)
            return moneyResult(prettyExpression(body), calcText("Expression"), v.currencyDef, v.amount);
        // Written from the value rather than the tokens, so "usd 5" and "5 usd" both read "5 USD".
        const std::string expression = groupThousands(formatNumber(v.amount)) + " " + v.currencyDef.code;
        if (!nested && rates) {
            if (const CurrencyDef* k = counterCurrency(region, v.currencyDef.code)) {
                const auto r1 = rates->rate(v.currencyDef.code);
                const auto r2 = rates->rate(k->code);
                if (r1 && r2) {
                    // Rates are amounts per one unit of a common base, so dividing by the first
                    // gives the base and multiplying by the second the target: 50 at rates 1.25
                    // and 0.8 is 40 in the base, then 32. An overflowing result falls through to
                    // the unconverted amount.
                    const double x = v.amount / *r1 * *r2;
                    if (std::isfinite(x))
                        return moneyResult(expression, v.currencyDef.name, *k, x);
                }
            }
        }
        return moneyResult(expression, calcText("Expression"), v.currencyDef, v.amount);
    }
    // Dimensions were present but cancelled out, as in "10 km / 2 km", which leaves 5.
    case CalcValue::Kind::scalar:
        if (parser.operationCount > 0)
            return plainNumber(v, prettyExpression(body));
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<CalcResult> answerExpression(const CalcTokens& tokens, std::string_view query, const CurrencyRates* rates,
                                           const std::optional<std::string>& region, bool nested)
{
    // Held here rather than in answerTokens, because the currencies the parser met are needed
    // after that function has returned.
    std::optional<CalcExpressionParser> evaluation;
    auto r = answerTokens(tokens, query, rates, region, nested, evaluation);
    // Two currencies in one calculation were brought together at the exchange rates, so the
    // answer rests on them even when it is not an amount of money (a ratio, a price per
    // kilogram, a comparison): the card then says how fresh the rates are and offers a refresh.
    if (r && r->isValue() && evaluation && evaluation->currencyCodes.size() >= 2)
        r->isCurrency = true;
    return r;
}

// Expects a source unit, a conversion word and a target unit at the end, with an optional amount
// before them: "km to mi" converts 1, "(2 + 3) km to mi" converts 5. An empty result means the
// tokens have another shape or give no usable number.
std::optional<UnitConversion> recogniseUnitConversion(const CalcTokens& t)
{
    const std::size_t n = t.size();
    if (n < 3 || !isConversionWord(t[n - 2]) || t[n - 1].kind != Kind::ident || t[n - 3].kind != Kind::ident)
        return std::nullopt;
    UnitRef target = findUnit(t[n - 1].text);
    UnitRef source = findUnit(t[n - 3].text);
    if (!target || !source)
        return std::nullopt;
    double amount = 1;
    if (n > 3) {
        const auto v = evaluateTokens(CalcTokens(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n - 3)));
        // The amount must be a plain number; one that carries a unit of its own is turned down.
        if (!v || !v->isPlain())
            return std::nullopt;
        amount = v->effective();
    }
    const auto converted = [&](double value) -> std::optional<UnitConversion> {
        if (!std::isfinite(value))
            return std::nullopt;
        return UnitConversion{true, amount, source, target, value};
    };
    if (source->category != target->category) {
        // For units that are each other's inverse, the amount is brought to its base, inverted,
        // then divided by the target's factor: 4 at factor 2 is 8, and 1 / 8 over a target factor
        // of 0.5 is 0.25. A base of zero has no inverse.
        if (isReciprocalConvertible(*source, *target, false)) {
            if (amount * source->factor == 0)
                return std::nullopt;
            return converted(1 / (amount * source->factor) / target->factor);
        }
        if (auto arc = convertArcAndNauticalMiles(*source, *target, amount))
            return converted(*arc);
        // Both units are known but do not convert. The false flag lets the caller tell this from
        // tokens that are no conversion at all; the value 0 carries no meaning.
        return UnitConversion{false, amount, source, target, 0};
    }
    // Goes through the category's base: factor and offset lead to it, the target's are undone. If
    // the base is kelvin, 100 °C with factor 1 and offset 273.15 is 373.15, and a target of factor
    // 5/9 and offset 255.372 gives 212 °F.
    return converted((amount * source->factor + source->offset - target->offset) / target->factor);
}

std::optional<UnitConversion> recogniseUnitPair(const CalcTokens& t)
{
    if (t.size() != 2 || t[0].kind != Kind::ident || t[1].kind != Kind::ident)
        return std::nullopt;
    UnitRef a = findUnit(t[0].text);
    UnitRef b = findUnit(t[1].text);
    if (!a || !b || a->category != b->category)
        return std::nullopt;
    // Two units side by side convert one of the first into the second, so the source's factor
    // stands for the amount times the factor.
    const double value = (a->factor + a->offset - b->offset) / b->factor;
    if (!std::isfinite(value))
        return std::nullopt;
    return UnitConversion{true, 1, a, b, value};
}

namespace {

// The table unit a quantity ends in, and how many tokens name it: its word (m2, km²), or the
// word of its stem raised with a caret to the table's power (m^2, cm^3), which is the same unit.
std::optional<std::pair<UnitRef, std::size_t>> trailingTableUnit(const CalcTokens& t)
{
    const std::size_t n = t.size();
    // Four tokens at least, so that an amount remains in front of the three that spell the unit.
    if (n >= 4 && t[n - 1].kind == Kind::number && (t[n - 1].number == 2 || t[n - 1].number == 3)
        && t[n - 2].isOp(CalcOperator::power) && t[n - 3].kind == Kind::ident && findUnit(t[n - 3].text)) {
        const std::string key = t[n - 3].text + (t[n - 1].number == 2 ? "2" : "3");
        std::size_t cursor = n - 3;
        // parseUnitFactor moves the cursor past what it read. It has to end exactly at n, or the
        // caret was not part of one whole unit.
        const UnitRef raised = parseUnitFactor(t, cursor, n);
        // Only where the table's unit of that name is the stem's power (square metres for m^2).
        if (UnitRef table = findUnit(key); table && raised && cursor == n && raised->dimension() == table->dimension()
                                           && std::abs(raised->factor - table->factor) <= 1e-12 * std::abs(table->factor))
            return std::pair{table, std::size_t(3)};
    }
    // The list must not be empty, which the caller's size check ensures. A last word of just "k"
    // is not taken as a unit here.
    if (t.back().kind != Kind::ident || t.back().text == "k")
        return std::nullopt;
    if (UnitRef unit = findUnit(t.back().text))
        return std::pair{unit, std::size_t(1)};
    return std::nullopt;
}

} // namespace

// Converts a quantity that names no target, such as "5 km", to the default one listed for its
// unit. A unit without an entry gives no result.
std::optional<DefaultConversion> recogniseBareQuantity(const CalcTokens& t)
{
    if (t.size() < 2)
        return std::nullopt;
    const auto trailing = trailingTableUnit(t);
    if (!trailing || trailing->second >= t.size())
        return std::nullopt;
    const UnitRef& source = trailing->first;
    const DefaultTarget* entry = defaultConversionTarget(source->symbol);
    if (!entry)
        return std::nullopt;
    UnitRef target = findUnit(entry->key);
    if (!target)
        return std::nullopt;
    // What precedes the unit may itself be a calculation: "2 + 3 km" takes 5 as its amount. It
    // must come out as a plain number.
    const auto v = evaluateTokens(CalcTokens(t.begin(), t.end() - std::ptrdiff_t(trailing->second)));
    if (!v || !v->isPlain())
        return std::nullopt;
    const double amount = v->effective();
    // The same route through the base as in recogniseUnitConversion, offsets included.
    const double value = (amount * source->factor + source->offset - target->offset) / target->factor;
    if (!std::isfinite(value))
        return std::nullopt;
    return DefaultConversion{amount, source, target, value, entry->showsFeetAndInches};
}

} // namespace kv::calc
