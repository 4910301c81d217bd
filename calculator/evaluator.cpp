/*
 * Evaluates a token list to a number, an amount with a unit, or money, by recursive descent.
 * parseBinary handles operators by precedence, parsePostfix attaches units, percent and factorial,
 * and parsePrimary reads operands, which may lead back into groups and function calls. All of them
 * share the token list and one read position, and leave the position behind what they used. An
 * empty result means no answer; where the reason is worth telling, fail records a message first.
 * Along the way the parser counts operations and dimensions and notes the currencies involved, for
 * the caller to inspect.
 */
#include "calculator/evaluator.h"

#include "calculator/currency.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"
#include "calculator/units.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// Nesting beyond this is not a launcher query; refusing keeps the recursion bounded.
constexpr int maximumDepth = 200;

// Carries over the kind, unit and currency but not the percent, boolean or fuel ratio flags.
// Callers that may hold a percentage therefore pass effective() as the amount.
CalcValue sameKind(const CalcValue& model, double amount)
{
    CalcValue v;
    v.amount = amount;
    v.kind = model.kind;
    v.unit = model.unit;
    v.currencyDef = model.currencyDef;
    return v;
}

// Tests the effective amount, the one that later steps calculate with.
bool finite(const CalcValue& v)
{
    return std::isfinite(v.effective());
}

// Operators that stand between two operands. Percent, factorial, bitwise not and the brackets are
// missing on purpose, as they are read in parsePostfix and parsePrimary.
bool isBinaryOp(CalcOperator op)
{
    switch (op) {
    case CalcOperator::add: case CalcOperator::subtract: case CalcOperator::multiply: case CalcOperator::divide:
    case CalcOperator::power: case CalcOperator::bitAnd: case CalcOperator::bitOr: case CalcOperator::bitXor:
    case CalcOperator::shiftLeft: case CalcOperator::shiftRight: case CalcOperator::equal:
    case CalcOperator::notEqual: case CalcOperator::less: case CalcOperator::greater:
    case CalcOperator::lessEqual: case CalcOperator::greaterEqual:
        return true;
    default:
        return false;
    }
}

bool isComparison(CalcOperator op)
{
    return op == CalcOperator::equal || op == CalcOperator::notEqual || op == CalcOperator::less
        || op == CalcOperator::greater || op == CalcOperator::lessEqual || op == CalcOperator::greaterEqual;
}

// The constant is the largest double below 0.5. Adding 0.5 itself would push 0.49999999999999994
// up to 1, while here it stays 0. 2.5 still gives 3, because the sum rounds to 3 before it is cut.
// copysign makes -2.5 go to -3.
double roundHalfAway(double x)
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

bool isWholeNumber(double x)
{
    return roundHalfAway(x) == x;
}

bool isUnitKey(std::string_view word)
{
    return findUnit(word) != nullptr;
}

const CurrencyDef* currencyOf(std::string_view word)
{
    return CalcCurrency::currencyWord(word);
}

// Amounts that differ only by binary rounding (1 ft against 12 in, 0.1 + 0.2 against 0.3)
// count as equal: an exact comparison would call them different.
bool nearlyEqual(double a, double b)
{
    // Catches equal infinities, whose difference is not a number, and also two zeros.
    if (a == b)
        return true;
    // The tolerance is relative to the larger amount. 0.1 + 0.2 and 0.3 differ by about 5.5e-17
    // against a limit of 3e-13. Compared with zero, no other amount passes, however small.
    return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

// Says just that the word can introduce a target. Whether a unit or base really follows is checked
// by the callers.
bool isConversionWord(const CalcToken& t)
{
    return t.kind == Kind::arrow || t.isIdent("to") || t.isIdent("in") || t.isIdent("as");
}

// Joins the tokens in [begin, end) with spaces, using display signs for operators. The text also
// serves as a lookup key for conversion targets, so a change in its form affects which targets are
// found.
std::string tokenText(const CalcTokens& tokens, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin)
            out += ' ';
        const CalcToken& t = tokens[i];
        switch (t.kind) {
        case Kind::number: {
            // Negative zero becomes plain zero, so it is not written with a minus sign.
            double v = t.number == 0 ? 0.0 : t.number;
            // Up to 2^53 each whole number is exact in a double and can be printed in full.
            if (std::trunc(v) == v && std::fabs(v) <= 9007199254740992.0)
                out += formatNumber(v);
            else
                out += generalText(v, 10);
            break;
        }
        case Kind::ident: out += t.text; break;
        case Kind::op: out += operatorSymbol(t.op); break;
        default: break;
        }
    }
    return out;
}

// Finds a conversion at the end of a range and returns the index of its word together with the
// target text. For "5 ft to m" that is 2 and "m". The target has to reach exactly to the end, and
// a conversion inside inner brackets is left to those brackets.
std::optional<std::pair<std::size_t, std::string>> splitTrailingConversion(const CalcTokens& tokens, std::size_t begin, std::size_t end)
{
    int depth = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const CalcToken& t = tokens[i];
        if (t.isOp(CalcOperator::open))
            ++depth;
        else if (t.isOp(CalcOperator::close))
            --depth;
        if (i + 1 >= end || depth != 0 || !isConversionWord(t))
            continue;
        // A single word is taken without checking that it is a unit; convertValue decides that
        // later.
        if (i + 2 == end && tokens[i + 1].kind == Kind::ident)
            return std::make_pair(i, tokens[i + 1].text);
        // Three tokens after the conversion word may name a pair of units instead of one.
        if (i + 4 == end && mixedUnitPair(tokenText(tokens, i + 1, end)))
            return std::make_pair(i, tokenText(tokens, i + 1, end));
        std::size_t cursor = i + 1;
        // A product of units counts just if it uses up the rest of the range.
        if (parseUnitProduct(tokens, cursor, end) && cursor == end)
            return std::make_pair(i, tokenText(tokens, i + 1, end));
    }
    return std::nullopt;
}

// Keeps its own copy of the tokens but just a pointer to the rates. The pointer may be null, and
// the rates have to outlive the parser.
CalcExpressionParser::CalcExpressionParser(CalcTokens list, const CurrencyRates* currencyRates)
    : tokens(std::move(list))
    , rates(currencyRates)
{
}

// Looks relative to the read position without moving it. A negative offset looks back, as
// parsePrimary does with -1. Outside the list the result is null, so callers can test it in place
// of a bounds check.
const CalcToken* CalcExpressionParser::peek(std::int64_t offset) const
{
    const std::int64_t index = position + offset;
    if (index < 0 || index >= static_cast<std::int64_t>(tokens.size()))
        return nullptr;
    return &tokens[static_cast<std::size_t>(index)];
}

// Keeps each code once, in the order of first use.
void CalcExpressionParser::noteCurrency(const std::string& code)
{
    if (std::find(currencyCodes.begin(), currencyCodes.end(), code) == currencyCodes.end())
        currencyCodes.push_back(code);
}

// Both rates are taken relative to one common currency, so the amount is divided by the first and
// multiplied by the second: 10 with rates 0.8 and 1.6 gives 20. The currencies are noted even if
// the conversion then fails.
std::optional<double> CalcExpressionParser::convertCurrency(const std::string& from, const std::string& to, double amount)
{
    usedCurrency = true;
    noteCurrency(from);
    noteCurrency(to);
    // Comes before the check for rates, so sums within one currency work without any exchange
    // data.
    if (from == to)
        return amount;
    if (!rates) {
        fail(exchangeRatesUnavailableMessage());
        return std::nullopt;
    }
    const auto rf = rates->rate(from);
    if (!rf) {
        fail(calcText("No exchange rate for %1.", from));
        return std::nullopt;
    }
    const auto rt = rates->rate(to);
    if (!rt) {
        fail(calcText("No exchange rate for %1.", to));
        return std::nullopt;
    }
    const double result = amount / *rf * *rt;
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

// Builds the result of a calculation done in base units. A dimension that cancelled out gives a
// plain number, whatever unit was passed. Otherwise the given unit is used, or the preferred one
// for the dimension, and without either there is no value.
std::optional<CalcValue> CalcExpressionParser::makeValue(double baseAmount, const CalcDimension& dimension, UnitRef unit)
{
    if (!std::isfinite(baseAmount))
        return std::nullopt;
    if (dimension.isZero())
        return CalcValue::scalar(baseAmount);
    if (!unit)
        unit = preferredUnit(dimension);
    if (!unit)
        return std::nullopt;
    // Pure money leaves as a currency value and not as an amount in a unit, so later steps treat
    // it like money that was typed.
    if (dimension == CalcDimension::of({{CalcDimension::currency, 1}}) && unit->currency)
        return CalcValue::money(baseAmount, *unit->currency);
    // Back from base units: a base amount of 1500 in a unit with factor 1000 becomes 1.5.
    const double amount = baseAmount / unit->factor;
    if (!std::isfinite(amount))
        return std::nullopt;
    return CalcValue::inUnit(amount, std::move(unit));
}

// Goes through the base unit, with offsets for scales that do not start at the same zero. From
// factor 1 and offset 273.15 to factor 1 and offset 0, 20 becomes 293.15. The formula does not
// check that the units match; callers do that first.
std::optional<double> CalcExpressionParser::convertAmount(const UnitDef& from, const UnitDef& to, double x)
{
    // Units that contain money also need an exchange rate, fetched by converting an amount of 1.
    // It is raised to the power the currency has in the unit, so a currency in the denominator
    // divides instead of multiplying.
    if (from.currency && to.currency && !(*from.currency == *to.currency)) {
        const auto r = convertCurrency(from.currency->code, to.currency->code, 1);
        if (!r || !from.dimension())
            return std::nullopt;
        x *= std::pow(*r, from.currencyExponent());
    }
    return (x * from.factor + from.offset - to.offset) / to.factor;
}

// Adds or subtracts with two rules for the resulting unit. A written operator gives the right
// operand's unit, so 1 ft + 6 in is 18 in. Implicit addition, where two amounts simply follow each
// other, keeps the left one, so 5 ft 6 in is 5.5 ft.
std::optional<CalcValue> CalcExpressionParser::addValues(bool subtract, const CalcValue& left, const CalcValue& right, bool implicit)
{
    const bool minus = subtract && !implicit;
    const double s = minus ? -1 : 1;
    // The whole sentence is looked up, so a translation may order its words as its language does.
    const auto cannot = [minus](const std::string& a, const std::string& b) {
        return minus ? calcText("Cannot subtract %1 and %2.", a, b) : calcText("Cannot add %1 and %2.", a, b);
    };
    using VK = CalcValue::Kind;
    // A percentage on the right is taken of the left side: 200 + 10% is 1.1 times 200, so 220.
    // This has to come before the scalar branch, which would add it as an ordinary number.
    if (right.isPercent)
        return sameKind(left, (1 + s * right.amount / 100) * left.effective());
    if (left.kind == VK::scalar) {
        if (right.kind == VK::scalar)
            return CalcValue::scalar(left.effective() + s * right.effective());
        // Two amounts placed side by side must both have a dimension; otherwise no sum is meant.
        if (implicit)
            return std::nullopt;
        // A bare number takes on the unit of the other side, so 5 + 3 m is 8 m.
        return sameKind(right, left.effective() + s * right.amount);
    }
    if (right.kind == VK::scalar) {
        if (implicit)
            return std::nullopt;
        return sameKind(left, left.amount + s * right.effective());
    }
    if (left.kind == VK::unit && right.kind == VK::currency) {
        fail(cannot(unitCategoryTitle(left.unit->category), CalcCurrency::currencyLabel()));
        return std::nullopt;
    }
    if (left.kind == VK::currency && right.kind == VK::unit) {
        fail(cannot(CalcCurrency::currencyLabel(), unitCategoryTitle(right.unit->category)));
        return std::nullopt;
    }
    if (left.kind == VK::unit) {
        const UnitDef& lu = *left.unit;
        const UnitDef& ru = *right.unit;
        if (!lu.isCompatible(ru)) {
            fail(cannot(unitCategoryTitle(lu.category), unitCategoryTitle(ru.category)));
            return std::nullopt;
        }
        // Temperature scales have different zero points, so converting one operand and adding
        // would mix an absolute reading with a difference. The same scale on both sides is
        // accepted.
        if (lu.category == UnitCategory::temperature && lu.symbol != ru.symbol) {
            fail(calcText("Cannot combine temperatures with different units."));
            return std::nullopt;
        }
        if (!implicit) {
            const auto l = convertAmount(lu, ru, left.amount);
            if (!l)
                return std::nullopt;
            return sameKind(right, *l + s * right.amount);
        }
        const auto r = convertAmount(ru, lu, right.amount);
        if (!r)
            return std::nullopt;
        return sameKind(left, left.amount + *r);
    }
    // Money and money.
    if (!implicit) {
        // Same rule as for units: the left amount is converted and the sum is in the right
        // currency.
        const auto l = convertCurrency(left.currencyDef.code, right.currencyDef.code, left.amount);
        if (!l)
            return std::nullopt;
        return sameKind(right, *l + s * right.amount);
    }
    const auto r = convertCurrency(right.currencyDef.code, left.currencyDef.code, right.amount);
    if (!r)
        return std::nullopt;
    return sameKind(left, left.amount + *r);
}

// Lets money take part in unit arithmetic through the unit registered under its lower-case code. A
// plain number has no unit and gives null, which callers have to test.
UnitRef CalcExpressionParser::unitOfValue(const CalcValue& value) const
{
    if (value.kind == CalcValue::Kind::unit)
        return value.unit;
    if (value.kind == CalcValue::Kind::currency)
        return lookupUnit(toLower(value.currencyDef.code));
    return nullptr;
}

// A plain factor scales the other side and keeps its unit. Money times money has no meaning here
// and gets a message; the remaining pairs go on to combineUnitValues.
std::optional<CalcValue> CalcExpressionParser::multiplyValues(const CalcValue& left, const CalcValue& right)
{
    using VK = CalcValue::Kind;
    if (left.kind == VK::scalar) {
        if (right.kind == VK::scalar)
            return CalcValue::scalar(left.effective() * right.effective());
        return sameKind(right, left.effective() * right.amount);
    }
    if (right.kind == VK::scalar)
        return sameKind(left, left.amount * right.effective());
    if (left.kind == VK::currency && right.kind == VK::currency) {
        fail(calcText("Multiplication of these unit values is not supported."));
        return std::nullopt;
    }
    return combineUnitValues(left, right, false);
}

// Multiplies or divides two amounts that both have units, including money. The first part covers
// pairs without currency whose result has a known unit; the rest builds a compound unit from the
// two operands.
std::optional<CalcValue> CalcExpressionParser::combineUnitValues(const CalcValue& left, const CalcValue& right, bool divide)
{
    UnitRef lu = unitOfValue(left);
    UnitRef ru = unitOfValue(right);
    if (!lu || !ru)
        return std::nullopt;
    double leftAmount = left.effective();
    double rightAmount = right.effective();
    const auto ld = lu->dimension();
    const auto rd = ru->dimension();
    if (!lu->currency && !ru->currency && ld && rd) {
        // Dimensions add when multiplying and subtract when dividing, so a length divided by a
        // time has length 1 and time -1.
        const CalcDimension d = divide ? *ld - *rd : *ld + *rd;
        UnitRef target;
        // Asked before preferredUnit, so a rate multiplied by a duration can end in a unit that
        // suits the rate. With metres and seconds as base, 60 km/h times 2 h is 120000, and a
        // target of km turns that into 120.
        if (!divide)
            target = unitForRateTimesDuration(*lu, *ru);
        if (!target)
            target = preferredUnit(d);
        // With all dimensions cancelled no unit is needed, because makeValue then returns a plain
        // number.
        if (d.isZero() || target) {
            const double base = divide ? leftAmount * lu->factor / (rightAmount * ru->factor)
                                       : leftAmount * lu->factor * (rightAmount * ru->factor);
            return makeValue(base, d, target);
        }
    }
    // Two currencies in one unit are brought to the left one first. The right amount is scaled by
    // the exchange rate, raised to the power its currency has.
    if (lu->currency && ru->currency && !(*lu->currency == *ru->currency)) {
        const auto r = convertCurrency(ru->currency->code, lu->currency->code, 1);
        if (!r || !rd)
            return std::nullopt;
        rightAmount *= std::pow(*r, ru->currencyExponent());
        // Works on a copy, because a UnitRef is shared and changing the unit in place would alter
        // it for everyone who holds it.
        auto replaced = std::make_shared<UnitDef>(*ru);
        std::string symbol = replaced->symbol;
        const std::string& from = ru->currency->code;
        // The search goes on behind each inserted code, so replaced text is not searched again.
        for (std::size_t at = symbol.find(from); at != std::string::npos; at = symbol.find(from, at + lu->currency->code.size()))
            symbol.replace(at, from.size(), lu->currency->code);
        replaced->symbol = symbol;
        replaced->currency = lu->currency;
        ru = replaced;
    }
    UnitRef compound = combineUnits(*lu, *ru, divide);
    if (!compound || !compound->dimension()) {
        fail(calcText("Multiplication of these unit values is not supported."));
        return std::nullopt;
    }
    // Recorded for the caller, since this result has money inside a unit and is no plain currency
    // amount.
    if (lu->currency || ru->currency)
        usedCurrencyRate = true;
    const double base = divide ? leftAmount * lu->factor / (rightAmount * ru->factor)
                               : leftAmount * lu->factor * (rightAmount * ru->factor);
    UnitRef target;
    if (!divide)
        target = unitForRateTimesDuration(*lu, *ru);
    if (!target)
        target = preferredUnit(*compound->dimension());
    // Last choice: the amount stays in the compound unit built from the operands.
    if (!target)
        target = compound;
    return makeValue(base, *compound->dimension(), target);
}

// Chooses by the kinds of both sides. Matching units or currencies cancel to a plain number, a
// number divided by a unit gives a reciprocal unit, and different dimensions form a compound one.
// Division by zero gives no value.
std::optional<CalcValue> CalcExpressionParser::divideValues(const CalcValue& left, const CalcValue& right)
{
    using VK = CalcValue::Kind;
    const double t = right.effective();
    if (t == 0)
        return std::nullopt;
    std::optional<CalcValue> result;
    // Handles a number divided by an amount with a unit. 10 / 2 h becomes 10 / (2 * 3600) in base
    // units if the hour has factor 3600, and is then expressed in the preferred unit or in the
    // reciprocal itself.
    const auto reciprocal = [&](const UnitRef& unit) -> std::optional<CalcValue> {
        if (!unit)
            return std::nullopt;
        UnitRef p = raiseUnit(*unit, -1);
        if (!p || !p->dimension())
            return std::nullopt;
        if (p->currency)
            usedCurrencyRate = true;
        UnitRef target = preferredUnit(*p->dimension());
        if (!target)
            target = p;
        return makeValue(left.effective() / (t * unit->factor), *p->dimension(), target);
    };
    if (left.kind == VK::scalar) {
        if (right.kind == VK::scalar)
            result = CalcValue::scalar(left.effective() / t);
        else
            result = reciprocal(unitOfValue(right));
    } else if (right.kind == VK::scalar) {
        result = sameKind(left, left.effective() / t);
    } else if (left.kind == VK::currency && right.kind == VK::currency) {
        // Both amounts have to be in one currency before they are divided, and the result is a
        // ratio without a currency.
        const auto converted = convertCurrency(right.currencyDef.code, left.currencyDef.code, right.amount);
        if (!converted || *converted == 0)
            return std::nullopt;
        result = CalcValue::scalar(left.amount / *converted);
    } else if (left.kind == VK::unit && right.kind == VK::unit) {
        const UnitDef& lu = *left.unit;
        const UnitDef& ru = *right.unit;
        if (lu.isCompatible(ru) && !lu.currency && !ru.currency) {
            // A ratio of temperatures would depend on where the scale puts its zero, so it is
            // refused with a message.
            if (lu.category == UnitCategory::temperature) {
                fail(calcText("Division of temperature values is not supported."));
                return std::nullopt;
            }
            // Factors bring both sides to base units: 1 km / 100 m is 1000 / 100, so 10.
            result = CalcValue::scalar(left.amount * lu.factor / (right.amount * ru.factor));
        } else if (lu.isCompatible(ru)) {
            result = combineUnitValues(left, right, true);
        } else {
            result = combineUnitValues(left, right, true);
            const auto lengthAndVolume = [](UnitCategory a, UnitCategory b) {
                return (a == UnitCategory::volume && b == UnitCategory::length) || (a == UnitCategory::length && b == UnitCategory::volume);
            };
            // Marks volume per length and length per volume. convertValue passes the mark on, as
            // it bears on whether the amount may be converted by inverting it.
            if (result && lengthAndVolume(lu.category, ru.category))
                result->isFuelRatio = true;
        }
    } else {
        result = combineUnitValues(left, right, true);
    }
    if (!result || !finite(*result))
        return std::nullopt;
    return result;
}

// Raises both the amount and the dimension. 2 km squared is computed in base units as (1000 *
// 2)^2, so 4000000 with the metre as base, and makeValue then divides by the factor of the target.
// Money cannot be raised and gives no value.
std::optional<CalcValue> CalcExpressionParser::raiseValue(const CalcValue& value, double p)
{
    if (value.kind == CalcValue::Kind::unit) {
        const auto d = value.unit->dimension();
        if (!d)
            return std::nullopt;
        const CalcDimension raised = *d * p;
        UnitRef target = preferredUnit(raised);
        if (!target)
            target = raiseUnit(*value.unit, p);
        if (!target)
            return std::nullopt;
        return makeValue(std::pow(value.unit->factor * value.amount, p), raised, target);
    }
    if (value.kind == CalcValue::Kind::scalar) {
        const double r = std::pow(value.effective(), p);
        // pow returns no number for a negative base with a fractional exponent, and infinity on
        // overflow. Both end here.
        if (!std::isfinite(r))
            return std::nullopt;
        return CalcValue::scalar(r);
    }
    return std::nullopt;
}

// Takes the root as a power of 1 / n, with special treatment for odd roots of negative amounts.
std::optional<CalcValue> CalcExpressionParser::rootValue(const CalcValue& value, double n)
{
    // True for 1, 3, 5 and so on: 3 - 2 * 1 is 1, while 4 gives 0 and 2.5 gives 0.5.
    const bool oddWhole = n > 0 && n - 2 * std::trunc(n / 2) == 1;
    if (oddWhole && value.effective() < 0) {
        // pow(-8, 1/3) is not a number, so the root of 8 is taken and the sign put back, which
        // gives -2.
        CalcValue negated = sameKind(value, -value.effective());
        auto r = raiseValue(negated, 1 / n);
        if (!r)
            return std::nullopt;
        r->amount = -r->amount;
        return r;
    }
    auto r = raiseValue(value, 1 / n);
    if (!r || !finite(*r))
        return std::nullopt;
    return r;
}

// Expresses the right value in the unit or currency of the left. Note the order of the parameters,
// right before left. A result of an earlier comparison cannot be compared again.
std::optional<double> CalcExpressionParser::comparableAmount(const CalcValue& right, const CalcValue& left)
{
    using VK = CalcValue::Kind;
    if (left.isBoolean || right.isBoolean)
        return std::nullopt;
    if (left.kind == VK::currency && right.kind == VK::currency)
        return convertCurrency(right.currencyDef.code, left.currencyDef.code, right.effective());
    if (left.kind == VK::scalar && right.kind == VK::scalar)
        return right.effective();
    if (left.kind == VK::unit && right.kind == VK::unit && left.unit->isCompatible(*right.unit))
        return convertAmount(*right.unit, *left.unit, right.effective());
    fail(calcText("Cannot compare values with different dimensions."));
    return std::nullopt;
}

// Gives 1 or 0 as a number with the boolean flag set, which parseBinary uses to stop further
// arithmetic on it.
std::optional<CalcValue> CalcExpressionParser::compareValues(CalcOperator op, const CalcValue& left, const CalcValue& right)
{
    const auto r = comparableAmount(right, left);
    if (!r || !std::isfinite(*r))
        return std::nullopt;
    const double l = left.effective();
    // Near equality takes part in every comparison, so two amounts that differ by rounding alone
    // are "<=" and ">=" but neither "<" nor ">".
    const bool same = nearlyEqual(l, *r);
    bool holds = false;
    switch (op) {
    case CalcOperator::equal: holds = same; break;
    case CalcOperator::notEqual: holds = !same; break;
    case CalcOperator::less: holds = l < *r && !same; break;
    case CalcOperator::greater: holds = l > *r && !same; break;
    case CalcOperator::lessEqual: holds = l < *r || same; break;
    case CalcOperator::greaterEqual: holds = l > *r || same; break;
    default: return std::nullopt;
    }
    CalcValue result = CalcValue::scalar(holds ? 1 : 0);
    result.isBoolean = true;
    return result;
}

// Converts an amount with a unit, or money, to the target named by the text. A target that is
// known but of the wrong kind leaves a message; an unknown word just gives no value. Plain numbers
// have nothing to convert from.
std::optional<CalcValue> CalcExpressionParser::convertValue(const CalcValue& value, std::string_view target)
{
    using VK = CalcValue::Kind;
    if (value.kind == VK::unit) {
        const UnitDef& u = *value.unit;
        UnitRef t = findUnit(target);
        // A text with spaces may be a unit made of several tokens, such as a quotient, which
        // findUnit did not find as one name.
        if (!t && target.find(' ') != std::string_view::npos) {
            if (auto list = tokenize(target))
                t = parseCompoundUnit(*list);
        }
        if (!t) {
            if (currencyOf(target))
                fail(calcText("Cannot convert %1 to %2.", unitCategoryTitle(u.category), CalcCurrency::currencyLabel()));
            return std::nullopt;
        }
        std::optional<double> amount;
        if (u.isCompatible(*t)) {
            amount = convertAmount(u, *t, value.effective());
        } else if (isReciprocalConvertible(u, *t, value.isFuelRatio)) {
            const double b = value.effective() * u.factor;
            if (b == 0)
                return std::nullopt;
            amount = 1 / b / t->factor;
        } else if (auto arc = convertArcAndNauticalMiles(u, *t, value.effective())) {
            amount = arc;
        } else {
            fail(calcText("Cannot convert %1 to %2.", unitCategoryTitle(u.category), unitCategoryTitle(t->category)));
            return std::nullopt;
        }
        if (!amount || !std::isfinite(*amount))
            return std::nullopt;
        return CalcValue::inUnit(*amount, t);
    }
    if (value.kind == VK::currency) {
        if (const CurrencyDef* to = currencyOf(target)) {
            const auto amount = convertCurrency(value.currencyDef.code, to->code, value.effective());
            if (!amount)
                return std::nullopt;
            return CalcValue::money(*amount, *to);
        }
        if (UnitRef t = findUnit(target)) {
            fail(calcText("Cannot convert %1 to %2.", CalcCurrency::currencyLabel(), unitCategoryTitle(t->category)));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Evaluates the complete list. Tokens left over at the end mean that the text was not understood,
// so there is no partial answer.
std::optional<CalcValue> CalcExpressionParser::parseTopLevel()
{
    position = 0;
    auto v = parseBinary(0);
    if (!v || position != static_cast<std::int64_t>(tokens.size()) || !finite(*v))
        return std::nullopt;
    // A compound unit can end up with nothing but money in it, or with no dimension at all. It is
    // then turned into an amount of money or a plain number, and this counts as an operation. If
    // that fails, the compound value is kept.
    if (v->kind == CalcValue::Kind::unit && v->unit->category == UnitCategory::compound) {
        if (const auto d = v->unit->dimension();
            d && (d->isZero() || *d == CalcDimension::of({{CalcDimension::currency, 1}}))) {
            ++operationCount;
            if (auto simplified = makeValue(v->amount * v->unit->factor, *d, v->unit))
                return simplified;
        }
    }
    return v;
}

// True if a new amount starts at this index: a number, or a currency word with a number behind it.
// A word that is also a unit is read as the unit and does not count.
bool CalcExpressionParser::startsImplicitAddition(std::size_t index) const
{
    if (index >= tokens.size())
        return false;
    const CalcToken& t = tokens[index];
    if (t.kind == Kind::number || t.kind == Kind::compactNumber || t.kind == Kind::intLiteral)
        return true;
    return t.kind == Kind::ident && !isUnitKey(t.text) && currencyOf(t.text) && index + 1 < tokens.size()
        && tokens[index + 1].isNumber();
}

// Tells how the next token continues the expression, without moving the position. consumes is
// false where no operator was written, so the token stays to be read as the right operand. The
// right precedence is one higher for operators that group from the left.
std::optional<CalcExpressionParser::BinaryOperator> CalcExpressionParser::nextBinaryOperator(const CalcValue& left) const
{
    using Role = BinaryOperator::Role;
    const CalcToken* t = peek();
    if (!t)
        return std::nullopt;
    if (t->kind == Kind::ident) {
        if (t->text == "mod") return BinaryOperator{Role::modulo, CalcOperator::percent, 20, 21, true};
        // Equal precedences on both sides group from the right, so 2 power 3 power 2 is 2 power 9,
        // which is 512.
        if (t->text == "power") return BinaryOperator{Role::power, CalcOperator::power, 30, 30, true};
        if (t->text == "xor") return BinaryOperator{Role::bitwise, CalcOperator::bitXor, 6, 7, true};
        if (t->text == "of") return BinaryOperator{Role::multiply, CalcOperator::multiply, 20, 21, true};
        // A constant or function name right after a value means multiplication, as in 2 pi.
        if (namedConstant(t->text) || oneArgumentFunction(t->text) || isMultiArgumentFunction(t->text))
            return BinaryOperator{Role::multiply, CalcOperator::multiply, 20, 21, false};
        if ((t->text == "square" || t->text == "cube") && peek(1) && peek(1)->isIdent("root"))
            return BinaryOperator{Role::multiply, CalcOperator::multiply, 20, 21, false};
    }
    if (t->kind == Kind::op) {
        if (isBinaryOp(t->op)) {
            const int p = bindingPower(t->op);
            Role role = Role::bitwise;
            switch (t->op) {
            case CalcOperator::add: role = Role::add; break;
            case CalcOperator::subtract: role = Role::subtract; break;
            case CalcOperator::multiply: role = Role::multiply; break;
            case CalcOperator::divide: role = Role::divide; break;
            case CalcOperator::power: role = Role::power; break;
            default: role = isComparison(t->op) ? Role::compare : Role::bitwise; break;
            }
            // Power keeps p on the right for the same right-to-left grouping; the others take p +
            // 1, so 10 - 4 - 3 is 3.
            return BinaryOperator{role, t->op, p, t->op == CalcOperator::power ? p : p + 1, true};
        }
        // A bracket after a value multiplies: 2(3+4) is 14.
        if (t->op == CalcOperator::open)
            return BinaryOperator{Role::multiply, CalcOperator::multiply, 20, 21, false};
    }
    // Amounts standing side by side add up, as in 5 ft 6 in. At 40 this binds tighter than "of" at
    // 20, so 50% of 5 ft 6 in takes half of the whole length. The left side must have a dimension,
    // so that "5 3" is not read as 8.
    if (!left.isPlain() && startsImplicitAddition(static_cast<std::size_t>(position)))
        return BinaryOperator{Role::add, CalcOperator::add, 40, 41, false};
    return std::nullopt;
}

// Precedence climbing: reads one operand, then folds in operators as long as their precedence is
// at least the minimum. A weaker operator is left in place for the caller. The loop gives left
// grouping, the recursive call for the right side gives nesting.
std::optional<CalcValue> CalcExpressionParser::parseBinary(int minimum)
{
    if (++depth > maximumDepth) {
        // The guard below does not exist yet, so this path has to undo its own count.
        --depth;
        return std::nullopt;
    }
    // Lowers the depth again on each of the many return paths that follow.
    struct DepthGuard {
        int& d;
        ~DepthGuard() { --d; }
    } guard{depth};

    auto left = parsePostfix();
    if (!left || !finite(*left))
        return std::nullopt;
    while (true) {
        const CalcToken* t = peek();
        // Handles a conversion in the middle, where a binary operator follows the target unit; one
        // at the end of a range is split off elsewhere. The limit of 15 keeps the right operand of
        // a tighter operator from being converted on its own: in "2 of 3 ft to m + 1 m" the
        // product is converted.
        if (minimum <= 15 && t && isConversionWord(*t)) {
            std::size_t cursor = static_cast<std::size_t>(position) + 1;
            const std::size_t start = cursor;
            UnitRef unit = parseUnitProduct(tokens, cursor, tokens.size());
            if (unit && cursor < tokens.size() && tokens[cursor].kind == Kind::op && isBinaryOp(tokens[cursor].op)) {
                // Continues at the operator behind the unit, now with the converted amount on the
                // left.
                position = static_cast<std::int64_t>(cursor);
                ++operationCount;
                left = convertValue(*left, tokenText(tokens, start, cursor));
                if (!left)
                    return std::nullopt;
                continue;
            }
        }
        const auto op = nextBinaryOperator(*left);
        if (!op || op->precedence < minimum)
            return left;
        // For implicit multiplication or addition the token is the start of the right operand and
        // has to stay.
        if (op->consumes)
            ++position;
        ++operationCount;
        auto right = parseBinary(op->rightPrecedence);
        if (!right)
            return std::nullopt;
        // The result of a comparison cannot be an operand, so 1 < 2 < 3 has no answer.
        if (left->isBoolean || right->isBoolean)
            return std::nullopt;
        std::optional<CalcValue> result;
        using Role = BinaryOperator::Role;
        switch (op->role) {
        // No written operator means implicit addition, which changes the unit of the sum.
        case Role::add: result = addValues(false, *left, *right, !op->consumes); break;
        case Role::subtract: result = addValues(true, *left, *right, false); break;
        case Role::multiply: result = multiplyValues(*left, *right); break;
        case Role::divide: result = divideValues(*left, *right); break;
        case Role::power:
            // An exponent with a unit has no meaning.
            if (!right->isPlain())
                return std::nullopt;
            result = raiseValue(*left, right->effective());
            break;
        case Role::modulo:
            if (!left->isPlain() || !right->isPlain())
                return std::nullopt;
            // fmod takes the sign of the left side, so -7 mod 3 is -1. Modulo by zero is not a
            // number and is rejected by the check after the switch.
            result = CalcValue::scalar(std::fmod(left->effective(), right->effective()));
            break;
        case Role::bitwise: {
            if (!left->isPlain() || !right->isPlain())
                return std::nullopt;
            const auto r = applyIntegerOperator(op->op, left->effective(), right->effective());
            if (!r)
                return std::nullopt;
            result = CalcValue::scalar(*r);
            break;
        }
        case Role::compare: result = compareValues(op->op, *left, *right); break;
        }
        if (!result || !finite(*result))
            return std::nullopt;
        left = result;
    }
}

// Reads an operand and then whatever is attached to its right: unit, currency, percent, factorial
// or a further unit factor. These bind tighter than binary operators, and the loop allows several
// in a row, as in 3! m.
std::optional<CalcValue> CalcExpressionParser::parsePostfix()
{
    auto v = parsePrimary();
    if (!v)
        return std::nullopt;
    while (const CalcToken* t = peek()) {
        if (t->kind == Kind::ident) {
            // Just a plain number can take a unit or currency. In 5 ft 6 in the loop ends after
            // "ft", and the rest is left to the operator step.
            if (!v->isPlain() || v->isPercent || v->isBoolean)
                break;
            if (UnitRef unit = findUnit(t->text)) {
                ++position;
                ++dimensionCount;
                // A power written right after a unit word belongs to the unit: 3 m^2 is three
                // square metres, not (3 m)².
                if (const CalcToken* next = peek(); next && next->isOp(CalcOperator::power)) {
                    // Goes back to the unit word, because parseUnitFactor reads the word together
                    // with its power. If it returns the unit unchanged, the position stays behind
                    // the word and "^" is read as an ordinary operator.
                    std::size_t cursor = static_cast<std::size_t>(position) - 1;
                    if (UnitRef raised = parseUnitFactor(tokens, cursor, tokens.size()); raised && raised != unit) {
                        unit = raised;
                        position = static_cast<std::int64_t>(cursor);
                    }
                }
                v = CalcValue::inUnit(v->amount, unit);
                continue;
            }
            if (const CurrencyDef* currency = currencyOf(t->text)) {
                ++position;
                v = CalcValue::money(v->amount, *currency);
                usedCurrency = true;
                noteCurrency(currency->code);
                ++dimensionCount;
                continue;
            }
            // A word that is neither unit nor currency, such as "mod" or "of", belongs to the
            // caller.
            break;
        }
        if (t->isOp(CalcOperator::percent)) {
            // A second percent sign, or one after an amount with a unit, makes the whole
            // expression invalid.
            if (!v->isPlain() || v->isPercent || v->isBoolean)
                return std::nullopt;
            v->isPercent = true;
            ++position;
            continue;
        }
        if (t->isOp(CalcOperator::factorial)) {
            const double n = v->amount;
            // Needs a whole number from 0 to 170, because 171! is beyond the range of a double.
            if (!v->isPlain() || v->isPercent || v->isBoolean || n < 0 || !isWholeNumber(n) || n > 170)
                return std::nullopt;
            // 0! and 1! skip the loop and stay 1.
            double product = 1;
            for (int k = 2; k <= static_cast<int>(n); ++k)
                product *= k;
            v = CalcValue::scalar(product);
            ++position;
            continue;
        }
        // Joins units written as a product or quotient, such as 60 km / h, into one unit. The
        // amount stays 60, because the change of scale is carried by the factor of the compound
        // unit.
        if ((t->isOp(CalcOperator::multiply) || t->isOp(CalcOperator::divide)) && peek(1) && peek(1)->kind == Kind::ident) {
            if (v->isPlain())
                break;
            UnitRef leftUnit = unitOfValue(*v);
            if (!leftUnit)
                break;
            std::size_t cursor = static_cast<std::size_t>(position) + 1;
            UnitRef rightUnit = parseUnitFactor(tokens, cursor, tokens.size());
            if (!rightUnit)
                break;
            // In "20 USD / EUR 5" the word belongs to the number after it, so this is a division
            // of two amounts and is left to parseBinary.
            if (cursor < tokens.size() && tokens[cursor].isNumber())
                break;
            UnitRef compound = combineUnits(*leftUnit, *rightUnit, t->isOp(CalcOperator::divide));
            if (!compound)
                break;
            if (compound->currency)
                usedCurrencyRate = true;
            ++dimensionCount;
            const double amount = v->amount;
            v = CalcValue::inUnit(amount, compound);
            position = static_cast<std::int64_t>(cursor);
            continue;
        }
        break;
    }
    return v;
}

// Applies the function according to what the argument is: a plain number directly, an angle in its
// base unit, roots through the dimension arithmetic. The name must be a known function, as f is
// called without a test.
std::optional<CalcValue> CalcExpressionParser::applyOneArgumentFunction(const std::string& name, const CalcValue& x)
{
    const auto f = oneArgumentFunction(name);
    static constexpr std::string_view trig[] = {"sin", "cos", "tan", "cot", "sec", "csc"};
    const bool isTrig = std::find(std::begin(trig), std::end(trig), name) != std::end(trig);
    if (x.isPlain()) {
        const double r = f(x.effective());
        if (!std::isfinite(r)) {
            // Recorded for trigonometric names alone. Other functions can leave the finite range
            // too, but that is not a pole that reachesPole should report.
            reachedPole = reachedPole || isTrig;
            return std::nullopt;
        }
        return CalcValue::scalar(r);
    }
    if (x.kind == CalcValue::Kind::unit && x.unit->category == UnitCategory::angle && isTrig) {
        // The factor brings the angle to the base unit before the function sees it, so with the
        // radian as base, 180 degrees arrive as pi.
        const double r = f(x.effective() * x.unit->factor);
        if (!std::isfinite(r)) {
            reachedPole = true;
            return std::nullopt;
        }
        return CalcValue::scalar(r);
    }
    // Halves the dimension along with the amount, so the root of 9 m^2 is 3 m.
    if (name == "sqrt")
        return raiseValue(x, 0.5);
    if (name == "cbrt")
        return rootValue(x, 3);
    // Rounding works on the amount as written and keeps the unit: floor of 2.7 m is 2 m, not a
    // figure in some other unit.
    if (name == "abs" || name == "floor" || name == "ceil" || name == "round" || name == "trunc") {
        const double r = f(x.amount);
        if (!std::isfinite(r))
            return std::nullopt;
        return sameKind(x, r);
    }
    return std::nullopt;
}

// Reads one operand. For words the order of the tests matters: written-out roots, constants,
// functions, then units and currencies. A name that fits several groups gets the first reading.
std::optional<CalcValue> CalcExpressionParser::parsePrimary()
{
    const CalcToken* t = peek();
    if (!t || t->kind == Kind::arrow || t->kind == Kind::comma)
        return std::nullopt;
    if (t->isNumber()) {
        ++position;
        return CalcValue::scalar(t->number);
    }
    if (t->kind == Kind::intLiteral) {
        ++position;
        // A literal above 2^53 can lose its last digits here, since the parser calculates in
        // doubles.
        return CalcValue::scalar(static_cast<double>(t->integer));
    }
    if (t->kind == Kind::op) {
        switch (t->op) {
        case CalcOperator::add:
        case CalcOperator::subtract: {
            const bool negate = t->op == CalcOperator::subtract;
            ++position;
            // 25 lies between "of" at 20 and the word "power" at 30, so -2 power 2 is -4, while
            // the sign is applied before "of" or "mod".
            auto x = parseBinary(25);
            if (!x || x->isBoolean)
                return std::nullopt;
            if (!negate)
                return x;
            // sameKind drops the percent flag, so the effective value is what gets negated.
            return sameKind(*x, -x->effective());
        }
        case CalcOperator::open: {
            const auto close = matchingParenIndex();
            if (!close)
                return std::nullopt;
            ++position;
            auto v = evaluateGroup(*close);
            if (!v)
                return std::nullopt;
            // The group was read up to its closing bracket, which is stepped over here.
            position = static_cast<std::int64_t>(*close) + 1;
            return v;
        }
        case CalcOperator::bitNot: {
            ++position;
            auto x = parseBinary(25);
            if (!x || !x->isPlain() || x->isBoolean)
                return std::nullopt;
            const auto r = applyIntegerOperator(CalcOperator::bitNot, x->effective(), 0);
            if (!r)
                return std::nullopt;
            return CalcValue::scalar(*r);
        }
        default:
            return std::nullopt;
        }
    }
    // A word.
    const std::string w = t->text;
    const CalcToken* next = peek(1);
    if ((w == "square" || w == "cube") && next && next->isIdent("root")) {
        // Skips "square root" or "cube root", then an optional "of".
        position += 2;
        if (peek() && peek()->isIdent("of"))
            ++position;
        // Takes one operand with its suffixes but no binary operator, so square root of 9 + 16 is
        // 3 + 16, which is 19.
        auto x = parsePostfix();
        if (!x || x->isBoolean)
            return std::nullopt;
        ++operationCount;
        return rootValue(*x, w == "square" ? 2 : 3);
    }
    if (w == "root" && next && next->isNumber() && peek(2) && peek(2)->isIdent("of")) {
        const double n = next->number;
        // Skips "root", the number and "of", so that root 4 of 16 reads 16 next and gives 2.
        position += 3;
        if (n < 2 || !isWholeNumber(n))
            return std::nullopt;
        auto x = parsePostfix();
        if (!x || x->isBoolean)
            return std::nullopt;
        ++operationCount;
        return rootValue(*x, n);
    }
    if (const auto constant = namedConstant(w)) {
        ++position;
        return CalcValue::scalar(*constant);
    }
    // Without an opening bracket the name may still work below as a function of one argument.
    if (isMultiArgumentFunction(w) && next && next->isOp(CalcOperator::open))
        return callListFunction(w);
    if (oneArgumentFunction(w)) {
        ++position;
        auto x = parsePostfix();
        if (!x || x->isBoolean)
            return std::nullopt;
        ++operationCount;
        // "log 8 base 2" passes 8 and 2 on as two arguments and gives 3. Both have to be plain
        // numbers.
        if (w == "log" && peek() && peek()->isIdent("base")) {
            ++position;
            if (!x->isPlain())
                return std::nullopt;
            auto b = parsePostfix();
            if (!b || !b->isPlain() || b->isBoolean)
                return std::nullopt;
            const auto r = evaluateFunction("log", {x->effective(), b->effective()});
            if (!r)
                return std::nullopt;
            // With no dimension this returns a plain number, and it also turns down a result that
            // is not finite.
            return makeValue(*r, CalcDimension::dimensionless(), nullptr);
        }
        return applyOneArgumentFunction(w, *x);
    }
    const CalcToken* before = peek(-1);
    // After a division sign a unit without a number stands for one of it, so "/ h" divides by 1 h.
    if (before && before->isOp(CalcOperator::divide)) {
        if (UnitRef unit = findUnit(w)) {
            ++position;
            ++dimensionCount;
            return CalcValue::inUnit(1, unit);
        }
    }
    // Elsewhere a unit word cannot begin an operand. The test also stops a word that is both unit
    // and currency from being read as money below.
    if (isUnitKey(w))
        return std::nullopt;
    // The currency may stand before its number, as in USD 5; both tokens are used up.
    if (const CurrencyDef* currency = currencyOf(w); currency && next && next->isNumber()) {
        position += 2;
        usedCurrency = true;
        noteCurrency(currency->code);
        ++dimensionCount;
        return CalcValue::money(next->number, *currency);
    }
    return std::nullopt;
}

// Has to be called with the position on the opening bracket, which raises the level from 0 to 1.
// The closing bracket met at level 1 is then its partner. Returns nothing if the bracket is not
// closed.
std::optional<std::size_t> CalcExpressionParser::matchingParenIndex() const
{
    int level = 0;
    for (std::size_t i = static_cast<std::size_t>(position); i < tokens.size(); ++i) {
        if (tokens[i].isOp(CalcOperator::open)) {
            ++level;
        } else if (tokens[i].isOp(CalcOperator::close)) {
            if (level == 1)
                return i;
            --level;
        }
    }
    return std::nullopt;
}

// Evaluates from the position up to end, with an optional conversion as the last part, as in (5 ft
// to in). After a conversion the position is not at end, so the callers set it themselves.
std::optional<CalcValue> CalcExpressionParser::evaluateGroup(std::size_t end)
{
    const auto conversion = splitTrailingConversion(tokens, static_cast<std::size_t>(position), end);
    auto v = evaluateRange(conversion ? conversion->first : end);
    if (!v)
        return std::nullopt;
    if (conversion) {
        ++operationCount;
        v = convertValue(*v, conversion->second);
    }
    return v;
}

// Evaluates the tokens from the position up to end. A range that consists of a unit or currency
// name alone counts as one of it, so (km) is 1 km. An empty range gives no value.
std::optional<CalcValue> CalcExpressionParser::evaluateRange(std::size_t end)
{
    const auto start = static_cast<std::size_t>(position);
    if (start >= end)
        return std::nullopt;
    const CalcToken& first = tokens[start];
    if (end - start == 1 && first.kind == Kind::ident) {
        if (UnitRef unit = findUnit(first.text)) {
            position = static_cast<std::int64_t>(end);
            ++dimensionCount;
            return CalcValue::inUnit(1, unit);
        }
        if (const CurrencyDef* currency = currencyOf(first.text)) {
            usedCurrency = true;
            noteCurrency(currency->code);
            position = static_cast<std::int64_t>(end);
            ++dimensionCount;
            return CalcValue::money(1, *currency);
        }
        // A constant in brackets is still its number: sin(pi), ln(e).
        if (!namedConstant(first.text))
            return std::nullopt;
    }
    // Covers a group that is a unit written in several tokens, such as (km/h). If it is not one,
    // the range is parsed as an expression.
    if (first.kind == Kind::ident && end - start > 1) {
        if (UnitRef unit = parseCompoundUnit(tokens, start, end)) {
            position = static_cast<std::int64_t>(end);
            ++dimensionCount;
            if (unit->currency)
                usedCurrencyRate = true;
            return CalcValue::inUnit(1, unit);
        }
    }
    // Parse the range as a list of its own so that nothing past `end` is read.
    CalcExpressionParser inner(CalcTokens(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.begin() + static_cast<std::ptrdiff_t>(end)), rates);
    // The inner parser starts at the current depth, so the nesting limit holds across brackets and
    // not just inside one list.
    inner.depth = depth;
    auto v = inner.parseBinary(0);
    // What the inner parser counted and noted is added even if it failed, and its message replaces
    // the current one.
    operationCount += inner.operationCount;
    dimensionCount += inner.dimensionCount;
    usedCurrency = usedCurrency || inner.usedCurrency;
    usedCurrencyRate = usedCurrencyRate || inner.usedCurrencyRate;
    for (const auto& code : inner.currencyCodes)
        noteCurrency(code);
    if (inner.issue)
        issue = inner.issue;
    // The inner parser has to use up its whole list; something left over means that the group was
    // not understood.
    if (!v || inner.position != static_cast<std::int64_t>(end - start))
        return std::nullopt;
    position = static_cast<std::int64_t>(end);
    return v;
}

// Called with the position on the function name. Reads the arguments up to the closing bracket,
// brings them to a common unit where the function allows units, and evaluates. Each argument may
// have a conversion of its own.
std::optional<CalcValue> CalcExpressionParser::callListFunction(const std::string& name)
{
    // Steps over the name and the opening bracket.
    position += 2;
    if (position >= static_cast<std::int64_t>(tokens.size()))
        return std::nullopt;
    std::vector<CalcValue> arguments;
    while (true) {
        // Finds the end of the argument: a comma or closing bracket at level 0. Commas inside
        // inner brackets belong to the inner call.
        int level = 0;
        std::size_t i = static_cast<std::size_t>(position);
        for (; i < tokens.size(); ++i) {
            const CalcToken& t = tokens[i];
            if (t.isOp(CalcOperator::open))
                ++level;
            else if (t.isOp(CalcOperator::close)) {
                if (level == 0)
                    break;
                --level;
            } else if (t.kind == Kind::comma && level == 0) {
                break;
            }
        }
        if (i >= tokens.size())
            return std::nullopt;
        // An empty argument list fails here, because the range is empty. So there is at least one
        // argument when front() is called below.
        auto v = evaluateGroup(i);
        if (!v || v->isBoolean)
            return std::nullopt;
        arguments.push_back(*v);
        position = static_cast<std::int64_t>(i) + 1;
        if (tokens[i].isOp(CalcOperator::close))
            break;
        if (position >= static_cast<std::int64_t>(tokens.size()))
            return std::nullopt;
    }
    ++operationCount;
    std::vector<double> numbers;
    // For a unit-aware function all amounts are converted to the unit of the first argument: 1 km
    // and 500 m go in as 1 and 0.5, and the result is in km.
    const bool keepsUnit = isUnitAwareFunction(name);
    const CalcValue& first = arguments.front();
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const CalcValue& a = arguments[k];
        // The second argument of round is not an amount to be rounded, so it has to be a plain
        // number even if the first has a unit.
        if (name == "round" && k == 1) {
            if (!a.isPlain())
                return std::nullopt;
            numbers.push_back(a.effective());
            continue;
        }
        if (!keepsUnit) {
            if (!a.isPlain())
                return std::nullopt;
            numbers.push_back(a.effective());
            continue;
        }
        if (first.kind == CalcValue::Kind::scalar && a.kind == CalcValue::Kind::scalar) {
            numbers.push_back(a.effective());
        } else if (first.kind == CalcValue::Kind::currency && a.kind == CalcValue::Kind::currency) {
            const auto c = convertCurrency(a.currencyDef.code, first.currencyDef.code, a.effective());
            if (!c)
                return std::nullopt;
            numbers.push_back(*c);
        } else if (first.kind == CalcValue::Kind::unit && a.kind == CalcValue::Kind::unit && first.unit->isCompatible(*a.unit)) {
            const auto c = convertAmount(*a.unit, *first.unit, a.effective());
            if (!c)
                return std::nullopt;
            numbers.push_back(*c);
        } else {
            fail(calcText("Cannot compare values with different dimensions."));
            return std::nullopt;
        }
    }
    const auto r = evaluateFunction(name, numbers);
    if (!r)
        return std::nullopt;
    // The numbers were expressed in the first argument's unit, so the result is as well.
    if (keepsUnit)
        return sameKind(first, *r);
    return CalcValue::scalar(*r);
}

// Shortcut for callers that need a value and nothing else. It has no exchange rates, so mixing two
// currencies gives no value; comparisons are refused, and a message left in the parser is not
// passed on.
std::optional<CalcValue> evaluateTokens(const CalcTokens& tokens)
{
    CalcExpressionParser parser(tokens, nullptr);
    auto v = parser.parseTopLevel();
    if (!v || v->isBoolean)
        return std::nullopt;
    return v;
}

} // namespace kv::calc
