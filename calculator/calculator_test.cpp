// Tables of the engine's behaviour; each row can fail for its own reason.
#include "calculator/answer_expression.h"
#include "calculator/currency.h"
#include "calculator/currency_rates_json.h"
#include "calculator/evaluate_query.h"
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
#include "calculator/tokenizer.h"
#include "calculator/units.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <clocale>
#include <cmath>

namespace kv::calc {
namespace {

using K = CalcToken::Kind;

// Short names for the token constructors, so that the tables below read close to the text they
// stand for.
CalcToken num(double v) { return CalcToken::makeNumber(v); }
// Numbers written with a magnitude or an exponent, such as 5k or 1e3, carry their own token kind,
// so a table row can tell them from the same value typed out in full.
CalcToken compact(double v) { return CalcToken::makeCompact(v); }
CalcToken id(const char* s) { return CalcToken::makeIdent(s); }
CalcToken op(CalcOperator o) { return CalcToken::makeOp(o); }

// Gives nothing both when the text does not split into tokens and when the tokens have no value.
// No rates are passed, so anything that must convert between currencies fails here.
std::optional<CalcValue> eval(std::string_view text)
{
    auto tokens = tokenize(text);
    if (!tokens)
        return std::nullopt;
    CalcExpressionParser parser(*tokens, nullptr);
    return parser.parseTopLevel();
}

// Separates a refusal with a reason from a silent one: an expression may leave both members empty,
// as a division by zero does.
struct Issue {
    std::optional<CalcValue> value;
    std::optional<std::string> issue;
};

Issue evalWithIssue(std::string_view text, const CurrencyRates* rates = nullptr)
{
    auto tokens = tokenize(text);
    if (!tokens)
        return {};
    CalcExpressionParser parser(*tokens, rates);
    auto v = parser.parseTopLevel();
    // The parser records its message while parsing, so it is read only after parseTopLevel has
    // returned.
    return {v, parser.issue};
}

const CurrencyRates& testRates()
{
    static const CurrencyRates rates{"USD", {{"EUR", 0.9}, {"GBP", 0.8}, {"BTC", 0.00001}, {"JPY", 150}}, 0};
    return rates;
}

// Runs the whole path from typed text to an answer card, unlike eval, which stops at the parser's
// value. A phrase or a conversion is therefore recognised only through this helper.
std::optional<CalcResult> query(std::string_view text, const CurrencyRates* rates = nullptr,
                                CalcNumberFormat format = CalcNumberFormat::english())
{
    CalcQueryContext context;
    context.rates = rates;
    return evaluateQuery(text, format, context);
}

// Folds the three outcomes into one string, so a table can expect a value, an error text or no
// answer at all in the same column.
std::string displayOf(std::string_view text, const CurrencyRates* rates = nullptr)
{
    auto r = query(text, rates);
    if (!r)
        return "<none>";
    if (auto e = r->error())
        return "error: " + e->message;
    return r->value()->display;
}

TEST(Tokenizer, ReadsTheSpecialCases)
{
    struct Row {
        const char* text;
        std::vector<CalcToken> tokens;
    };
    // Many rows come in pairs where the surroundings decide. (1,000) is one grouped number, while
    // in sqrt(1,000) the comma parts two arguments, 1 and 0. 5k is five thousand, but before "to
    // c" the k is a unit. $5m means millions, 5m means metres.
    const std::vector<Row> rows = {
        {"", {}},
        {"   ", {}},
        {"1,234.5", {num(1234.5)}},
        {"1, 2", {num(1), CalcToken::makeComma(), num(2)}},
        {"max(1,2)", {id("max"), op(CalcOperator::open), num(1), CalcToken::makeComma(), num(2), op(CalcOperator::close)}},
        {"(1,000)", {op(CalcOperator::open), num(1000), op(CalcOperator::close)}},
        {"sqrt(1,000)", {id("sqrt"), op(CalcOperator::open), num(1), CalcToken::makeComma(), num(0), op(CalcOperator::close)}},
        {"0xff", {CalcToken::makeInt(255, CalcNumberBase::hexadecimal)}},
        {"0b101", {CalcToken::makeInt(5, CalcNumberBase::binary)}},
        {"0o17", {CalcToken::makeInt(15, CalcNumberBase::octal)}},
        {"1e3", {compact(1000)}},
        {"2.5e-3", {compact(0.0025)}},
        {"3 million", {compact(3000000)}},
        {"5k", {compact(5000)}},
        {"5kg", {num(5), id("kg")}},
        {"5k to c", {num(5), id("k"), id("to"), id("c")}},
        {"$5m", {id("usd"), compact(5000000)}},
        {"5m", {num(5), id("m")}},
        {"\u20AC20", {id("eur"), num(20)}},
        {"usd100", {id("usd"), num(100)}},
        {"1/2 cup", {num(0.5), id("cup")}},
        {"1 1/2 cups", {num(1.5), id("cups")}},
        {"3/4", {num(3), op(CalcOperator::divide), num(4)}},
        {"1/0 cup", {num(1), op(CalcOperator::divide), num(0), id("cup")}},
        {"5'11\"", {num(5), id("ft"), num(11), id("inch")}},
        {"10 % 3", {num(10), id("mod"), num(3)}},
        {"10% of 50", {num(10), op(CalcOperator::percent), id("of"), num(50)}},
        {"3 x 4", {num(3), op(CalcOperator::multiply), num(4)}},
        {"3x4", {num(3), op(CalcOperator::multiply), num(4)}},
        {"2 xor 3", {num(2), id("xor"), num(3)}},
        {"6 divided by 2", {num(6), op(CalcOperator::divide), num(2)}},
        {"2 raised to the power of 3", {num(2), op(CalcOperator::power), num(3)}},
        {"2 to the 3", {num(2), op(CalcOperator::power), num(3)}},
        {"plus 3", {id("plus"), num(3)}},
        {"5 squared", {num(5), op(CalcOperator::power), num(2)}},
        {"10 per cent", {num(10), op(CalcOperator::percent)}},
        {"60 km per hour", {num(60), id("km"), op(CalcOperator::divide), id("hour")}},
        {"squared root of 9", {id("square"), id("root"), id("of"), num(9)}},
        {"100 km/h", {num(100), id("km/h")}},
        {"10 km\u00B2", {num(10), id("km2")}},
        {"2 ** 3", {num(2), op(CalcOperator::power), num(3)}},
        {"5 != 3", {num(5), op(CalcOperator::notEqual), num(3)}},
        {"a \u2192 b", {id("a"), CalcToken::makeArrow(), id("b")}},
        {"2+2=", {num(2), op(CalcOperator::add), num(2)}},
        {"1.2.3", {num(1.2), num(0.3)}},
        {"MW mw", {id("MW"), id("mw")}},
        // Our own result texts put back in the search field read again.
        {"6 kg\u00B7m", {num(6), id("kg"), op(CalcOperator::multiply), id("m")}},
    };
    for (const auto& row : rows) {
        const auto tokens = tokenize(row.text);
        // Stops at the first text that does not split, since the comparison after it reads the
        // optional's content.
        ASSERT_TRUE(tokens) << row.text;
        EXPECT_EQ(*tokens, row.tokens) << row.text;
    }
    // Each text must be refused as a whole, not read in part: 1e400 is too large for a double, and
    // a sign the tokenizer does not know spoils the complete input. The character « is refused
    // although it is the symbol shown for a shift.
    for (const char* bad : {"1e400", "it's", "x = 5", "3 # 4", "1 \u00AB 2"})
        EXPECT_FALSE(tokenize(bad)) << bad;
}

TEST(Operators, SymbolsAndIntegerRules)
{
    EXPECT_EQ(operatorSymbol(CalcOperator::shiftLeft), "\u00AB");
    EXPECT_EQ(operatorSymbol(CalcOperator::equal), "\u2261");
    EXPECT_FALSE(operatorFromRaw("<<"));
    // The limit is on the result, not just the shift: 1 moved by 52 places is 2^52 and fits, while
    // 3 moved by 52 is above 2^53, where doubles no longer hold every whole number.
    EXPECT_EQ(applyIntegerOperator(CalcOperator::shiftLeft, 1, 52), 4503599627370496.0);
    EXPECT_FALSE(applyIntegerOperator(CalcOperator::shiftLeft, 3, 52));
    EXPECT_FALSE(applyIntegerOperator(CalcOperator::shiftLeft, 1, 63));
    EXPECT_FALSE(applyIntegerOperator(CalcOperator::shiftLeft, 1, -1));
    // The operand here is 2^53 itself, which is already refused, so whole-number operations work
    // strictly below it. A fractional operand is refused as well.
    EXPECT_FALSE(applyIntegerOperator(CalcOperator::bitAnd, 9007199254740992.0, 1));
    EXPECT_FALSE(applyIntegerOperator(CalcOperator::bitAnd, 1.5, 1));
}

TEST(Evaluator, PlainArithmeticAndPrecedence)
{
    struct Row {
        const char* text;
        double value;
    };
    // The values pin precedence. Powers group from the right, so 2 ^ 3 ^ 2 is 2^9 = 512, and they
    // bind tighter than a leading minus, so -2^2 is -4. A percentage added to a number is a share
    // of that number: 200 + 10% is 220, and 10% + 10% is 0.1 + 0.01 = 0.11.
    const std::vector<Row> rows = {
        {"2 + 3 * 4", 14}, {"2 ^ 3 ^ 2", 512}, {"2 power 3", 8}, {"7 mod 3", 1}, {"-2^2", -4},
        {"6 xor 3", 5}, {"2 pi", 6.283185307179586}, {"2(3 + 4)", 14}, {"3 sqrt 16", 12},
        {"2 square root 9", 6}, {"10% of 200", 20}, {"50% * 4", 2}, {"-10%", -0.1}, {"5!", 120},
        {"0!", 1}, {"-3!", -6}, {"sqrt 16 + 9", 13}, {"sqrt(16 + 9)", 5}, {"log 8 base 2", 3},
        {"root 3 of 27", 3}, {"cube root of -8", -2}, {"gcd(12, 18)", 6}, {"8-3-2", 3},
        {"1 | 2 ^ 3", 9}, {"6 & 3 << 1", 6}, {"-16 >> 2", -4}, {"~0", -1}, {"-7 mod 3", -1},
        {"10 % 3", 1}, {"200 + 10%", 220}, {"200 - 10%", 180}, {"10% + 10%", 0.11}, {"50 / 10%", 500},
        {"10 km / 2 km", 5}, {"5 km/m", 5000}, {"round(2.345, 2)", 2.35}, {"round(1234, -2)", 1200},
        {"median(5, 1, 3, 2)", 2.5}, {"stddev(2, 4, 4, 4, 5, 5, 7, 9)", 2.138089935299395},
        {"lcm(4, 6)", 12}, {"lcm(4, 0)", 0}, {"round(-2.5)", -3}, {"sign(-0)", 0},
        {"2 times 3 plus 1", 7}, {"2 to the power of 10", 1024},
        // A constant in brackets, alone or as a function's operand.
        {"(pi)", 3.141592653589793}, {"ln(e)", 1}, {"sqrt(pi)", 1.7724538509055159}, {"2 * (tau)", 12.566370614359172},
    };
    for (const auto& row : rows) {
        const auto v = eval(row.text);
        ASSERT_TRUE(v) << row.text;
        EXPECT_TRUE(v->isPlain()) << row.text;
        // The tolerance grows with the expected value but does not fall below 1e-12, which keeps
        // rows expecting 0 meaningful. For 512 it is about 5e-10.
        EXPECT_NEAR(v->effective(), row.value, 1e-12 * std::max(1.0, std::fabs(row.value))) << row.text;
    }
    // 170! is about 7.3e306 and still fits a double, while 171! does not and is refused in the
    // next test.
    EXPECT_TRUE(eval("170!"));
    EXPECT_TRUE(eval("sin 30 deg"));
    EXPECT_NEAR(eval("sin 30 deg")->amount, 0.5, 1e-12);
}

TEST(Evaluator, RefusesWhatHasNoValue)
{
    // The rows cover several kinds of refusal: results beyond a double, arguments outside a
    // function's domain, unfinished input, units a function cannot take, and chained comparisons.
    // Each must give no value instead of infinity, NaN or a partial result.
    for (const char* text : {"171!", "2.5!", "(-1)!", "5 km%", "10%%", "root 1 of 27", "root 2.5 of 27",
                             "count(1 km, 2 km)", "max()", "max(1,", "(1 < 2) + 1", "1 < 2 < 3", "5 km h",
                             "2 +", "h", "5 / 0", "sqrt(-1)", "log(0)", "acos(2)", "root(-8, 2)",
                             "1 << 64", "2^53 & 1", "50% & 1", "stddev(5)", "gcd(2.5, 5)", "round(5, 400)",
                             "5 ft 3", "5 km to m", "square root of -4",
                             // Poles, where float rounding alone would give ±1.6e16 or so.
                             "tan(90°)", "tan(-270 deg)", "tan(pi/2)", "sec(90°)", "cot(180°)", "csc(180°)", "csc(0)"})
        EXPECT_FALSE(eval(text)) << text;
    // Just beside a pole there is a value.
    for (const char* text : {"tan(89.99°)", "tan(45°)", "cot(90°)", "sec(60°)", "csc(30°)", "tan(1)"})
        EXPECT_TRUE(eval(text)) << text;
    // Zeros away from the origin are 0, not the 1e-16 the rounding of pi leaves; near the origin
    // a tiny value is the true one.
    for (const char* text : {"sin(180°)", "sin(-360 deg)", "sin(pi)", "cos(90°)", "cos(270°)", "tan(180°)", "cot(90°)"}) {
        const auto v = eval(text);
        ASSERT_TRUE(v) << text;
        // Compared exactly, because a tolerance would let through the tiny remainder the test is
        // about. The sine of the nearest double to pi is about 1.2e-16, not 0.
        EXPECT_EQ(v->amount, 0.0) << text;
    }
    // An argument near the origin has a tiny sine that is the right answer, so treating every
    // small result as 0 would be wrong.
    EXPECT_EQ(eval("sin(1e-20)")->amount, 1e-20);
    // Away from the zeros the library's value is kept as it is, down to the last bit: it is not
    // tidied to 0.5 at this level.
    EXPECT_EQ(eval("sin(30°)")->amount, 0.49999999999999994);
}

TEST(Evaluator, QuantitiesKeepTheirUnits)
{
    struct Row {
        const char* text;
        double amount;
        const char* symbol;
    };
    // A sum takes the unit on its right, so 1 km + 500 m is 1500 m and the reverse is 1.5 km.
    // Parts written side by side take the first one: 5 ft 3 in is 5.25 ft. A bare number borrows
    // the other side's unit, so 10 - 3 km is 7 km.
    const std::vector<Row> rows = {
        {"1 km + 500 m", 1500, "m"}, {"500 m + 1 km", 1.5, "km"}, {"5 ft 3 in", 5.25, "ft"},
        {"1 h 30 min", 1.5, "hr"}, {"5 km + 3", 8, "km"}, {"3 + 5 km", 8, "km"}, {"10 - 3 km", 7, "km"},
        {"20 \u00B0C + 5 \u00B0C", 25, "\u00B0C"}, {"30 \u00B0C - 20 \u00B0C", 10, "\u00B0C"},
        {"5 km + 10%", 5.5, "km"}, {"round 2.6 km", 3, "km"}, {"max(1 km, 500 m)", 1, "km"},
        {"sum(1 m, 50 cm)", 1.5, "m"}, {"round(2.346 kg, 2)", 2.35, "kg"}, {"(5 km in m) + 1", 5001, "m"},
        {"2 km in m + 5", 2005, "m"}, {"3 m * 2 m", 6, "m\u00B2"}, {"1 kW * 2 h", 2, "kWh"},
        {"60 km/h * 2 h", 120, "km"}, {"2 h * 60 km/h", 120, "km"}, {"3 h * 500 mA", 1500, "mAh"},
        {"(3 m)^2", 9, "m\u00B2"}, {"sqrt(9 m2)", 3, "m"}, {"1 m 20 cm * 2", 2.4, "m"},
        // A power written right after a unit applies to the unit, not the quantity.
        {"3 m^2", 3, "m\u00B2"}, {"9.8 m/s^2", 9.8, "m/s\u00B2"}, {"(km)", 1, "km"}, {"(km/h)", 1, "km/h"},
    };
    for (const auto& row : rows) {
        const auto v = eval(row.text);
        ASSERT_TRUE(v) << row.text;
        // The kind is asserted first because a plain number has no unit to look up in the two
        // lines that follow.
        ASSERT_EQ(v->kind, CalcValue::Kind::unit) << row.text;
        EXPECT_NEAR(v->amount, row.amount, 1e-9 * std::fabs(row.amount)) << row.text;
        EXPECT_EQ(v->unit->symbol, row.symbol) << row.text;
    }
    const auto force = eval("2 kg * 3 m/s^2");
    ASSERT_TRUE(force);
    // Kilogram times metre per second squared has the dimension of force, so the product is named
    // by its own unit, newton, and the amount is simply 2 * 3.
    EXPECT_EQ(force->unit->symbol, "N");
    EXPECT_DOUBLE_EQ(force->amount, 6);
    const auto frequency = eval("1 / 2 s");
    ASSERT_TRUE(frequency);
    // A number divided by a time has the dimension of a frequency, and the result is filed under
    // that category instead of staying a nameless compound.
    EXPECT_EQ(frequency->unit->category, UnitCategory::frequency);
    // Volume over distance and distance over volume both count as fuel figures. The category of
    // each side decides, so dividing a distance by a weight does not.
    EXPECT_TRUE(eval("10 L / 100 km")->isFuelRatio);
    EXPECT_TRUE(eval("100 km / 10 L")->isFuelRatio);
    EXPECT_FALSE(eval("100 km / 8 kg")->isFuelRatio);
}

TEST(Evaluator, ComparisonsToleranceAndTruth)
{
    struct Row {
        const char* text;
        double truth;
    };
    // Amounts equal up to binary rounding compare equal.
    const std::vector<Row> rows = {
        {"3 > 2", 1}, {"3 km > 2 mi", 0}, {"1 m == 100 cm", 1}, {"1 ft == 12 in", 1},
        {"0.1 + 0.2 == 0.3", 1}, {"0.1 + 0.2 != 0.3", 0}, {"0.1 + 0.2 > 0.3", 0}, {"0.1 + 0.2 >= 0.3", 1},
        {"1+2<4", 1}, {"2 <= 1", 0},
    };
    for (const auto& row : rows) {
        const auto v = eval(row.text);
        ASSERT_TRUE(v) << row.text;
        EXPECT_TRUE(v->isBoolean) << row.text;
        // A comparison yields 1 or 0 with the boolean mark set. In binary 0.1 + 0.2 is
        // 0.30000000000000004, so without a tolerance the row with == would be 0 and the one with
        // > would be 1.
        EXPECT_EQ(v->amount, row.truth) << row.text;
    }
}

TEST(Evaluator, EveryMessageOfValueArithmetic)
{
    struct Row {
        const char* text;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"2 kg + 3 m", "Cannot add Weight and Length."},
        {"2 kg - 3 usd", "Cannot subtract Weight and Currency."},
        {"3 usd + 2 kg", "Cannot add Currency and Weight."},
        {"20 \u00B0C + 68 \u00B0F", "Cannot combine temperatures with different units."},
        {"30 \u00B0C / 2 \u00B0C", "Division of temperature values is not supported."},
        {"5 usd * 3 eur", "Multiplication of these unit values is not supported."},
        {"3 km > 2 kg", "Cannot compare values with different dimensions."},
        {"max(1 km, 5 kg)", "Cannot compare values with different dimensions."},
        {"100 usd / 50 eur", "Exchange rates unavailable \u2014 check your connection."},
        {"(5 km to kg) + 1", "Cannot convert Length to Weight."},
        {"(5 km to eur) + 1", "Cannot convert Length to Currency."},
        {"(5 usd to km) + 1", "Cannot convert Currency to Length."},
    };
    for (const auto& row : rows) {
        // No rates are passed, so the row that divides dollars by euros must explain that they are
        // unavailable. The remaining rows fail on kinds of unit, a matter rates could not change.
        const auto result = evalWithIssue(row.text);
        EXPECT_FALSE(result.value) << row.text;
        EXPECT_EQ(result.issue.value_or("<none>"), row.message) << row.text;
    }
    // Having rates that lack one currency is another case than having none: the message names the
    // missing code.
    const auto missing = evalWithIssue("5 usd + 3 chf", &testRates());
    EXPECT_EQ(missing.issue.value_or(""), "No exchange rate for CHF.");
    // Dividing by zero gives neither a value nor a message, so the user sees no answer instead of
    // an error card.
    EXPECT_FALSE(evalWithIssue("5 / 0").issue);
}

TEST(Evaluator, MoneyAndConversions)
{
    const auto ratio = evalWithIssue("100 usd / 50 eur", &testRates());
    ASSERT_TRUE(ratio.value);
    // 50 EUR are 50 / 0.9 = 55.56 USD, so the ratio is 1.8 and carries no currency.
    EXPECT_NEAR(ratio.value->amount, 100 / (50 / 0.9), 1e-12);
    const auto sum = evalWithIssue("5 usd 3 eur", &testRates());
    ASSERT_TRUE(sum.value);
    EXPECT_EQ(sum.value->currencyDef.code, "USD");
    // Amounts side by side add up in the first currency: 3 EUR become 3.33 USD and the total is
    // 8.33 USD.
    EXPECT_NEAR(sum.value->amount, 5 + 3 / 0.9, 1e-12);
    // One currency and a percentage need no conversion, so this works without rates: 50 plus a
    // tenth of 50 is 55.
    const auto tax = evalWithIssue("50 usd + 10%");
    ASSERT_TRUE(tax.value);
    EXPECT_NEAR(tax.value->amount, 55, 1e-12);

    // The token list is empty because only the conversion function is exercised. The parser is
    // reused on purpose, so that what one call leaves behind shows in the next.
    CalcExpressionParser parser({}, nullptr);
    EXPECT_EQ(parser.convertCurrency("USD", "USD", 5), 5);
    EXPECT_FALSE(parser.issue);
    EXPECT_FALSE(parser.convertCurrency("USD", "EUR", 5));
    // Codes are noted even when the conversion fails, and each once: USD was passed three times
    // and appears a single time, in the order first met.
    EXPECT_EQ(parser.currencyCodes, (std::vector<std::string>{"USD", "EUR"}));
    // Here the euro is the base and the dollar has the rate: 11 USD / 1.1 = 10 EUR. A conversion
    // must not assume that the dollar is the base.
    const CurrencyRates eurBase{"EUR", {{"USD", 1.1}}, 0};
    CalcExpressionParser withRates({}, &eurBase);
    EXPECT_NEAR(*withRates.convertCurrency("USD", "EUR", 11), 10, 1e-12);

    const auto arc = eval("(1 arcmin to nmi) + 0");
    ASSERT_TRUE(arc);
    // One minute of arc along the earth's surface is one nautical mile, so an angle may be
    // converted to that length although the two dimensions differ.
    EXPECT_NEAR(arc->amount, 1, 1e-12);
    const auto kelvin = eval("(5 \u00B0C to K) + 0");
    ASSERT_TRUE(kelvin);
    // Temperatures convert with an offset as well as a factor: 5 + 273.15 = 278.15.
    EXPECT_NEAR(kelvin->amount, 278.15, 1e-9);
}

TEST(Units, RegistryKeysAndAlgebra)
{
    // The exact size is pinned, so adding or removing a unit key must be matched here. It also
    // catches a key that silently replaces another one.
    EXPECT_EQ(unitRegistry().size(), 1034u);
    struct Row {
        const char* key;
        const char* symbol;
        double factor;
    };
    // Letter case is part of a key where it changes the meaning: mHz is a thousandth of a hertz,
    // while MHz and the loosely typed mhz are a million. Data units count in bytes, so bps is 1/8
    // = 0.125 and Kibit is 1024 / 8 = 128.
    const std::vector<Row> rows = {
        {"mhz", "MHz", 1e6}, {"mHz", "mHz", 1e-3}, {"MHz", "MHz", 1e6}, {"mw", "mW", 1e-3}, {"MW", "MW", 1e6},
        {"Bps", "Bps", 1}, {"bps", "bps", 0.125}, {"kBps", "kBps", 1000}, {"kB/s", "kB/s", 1000},
        {"KiB/s", "KiB/s", 1024}, {"Kibit", "Kibit", 128}, {"Mbit/s", "Mbit/s", 125000},
        {"mbit/s", "Mbps", 125000}, {"kbit/s", "kbit/s", 125}, {"nm", "nm", 1e-9}, {"ug", "\u00B5g", 1e-9},
        {"um", "\u00B5m", 1e-6}, {"workday", "workdays", 28800},
    };
    for (const auto& row : rows) {
        const UnitRef unit = findUnit(row.key);
        ASSERT_TRUE(unit) << row.key;
        EXPECT_EQ(unit->symbol, row.symbol) << row.key;
        EXPECT_NEAR(unit->factor, row.factor, 1e-12 * row.factor) << row.key;
    }
    // The lookup takes only the exact key. Ambiguous spellings such as Mb are absent, and so is m
    // with a superscript two, which the tokenizer turns into m2 before any lookup.
    for (const char* absent : {"MB", "Mb", "M", "mL", "ML", "gr", "m\u00B2", "short ton"})
        EXPECT_FALSE(findUnit(absent)) << absent;

    // Dereferences without a test, so it may only be given text known to split into tokens.
    const auto tokens = [](const char* t) { return *tokenize(t); };
    const UnitRef newton = parseCompoundUnit(tokens("kg*m/s^2"));
    ASSERT_TRUE(newton);
    // The symbol follows what was typed, not the named unit of the same dimension. Only asking for
    // the preferred unit of that dimension turns it into N.
    EXPECT_EQ(newton->symbol, "kg\u00B7m/s\u00B2");
    EXPECT_EQ(preferredUnit(*newton->dimension())->symbol, "N");
    EXPECT_EQ(parseCompoundUnit(tokens("km / hr"))->symbol, "km/hr");
    // The brackets in the divisor must survive in the symbol, since m/s·s would read as another
    // unit.
    EXPECT_EQ(parseCompoundUnit(tokens("m/(s*s)"))->symbol, "m/(s\u00B7s)");
    EXPECT_EQ(parseCompoundUnit(tokens("(m/s)^2"))->symbol, "(m/s)\u00B2");
    EXPECT_EQ(parseCompoundUnit(tokens("m^-2"))->symbol, "m^-2");
    // The size of an exponent is limited. A power of -2 is accepted above, while 17 is beyond what
    // is read as a unit.
    EXPECT_FALSE(parseCompoundUnit(tokens("m^17")));
    EXPECT_FALSE(parseCompoundUnit(tokens("c*s")));
    EXPECT_FALSE(parseCompoundUnit(tokens("usd/eur")));
    EXPECT_FALSE(parseCompoundUnit(tokens("eur*eur")));
    // A currency over itself cancels and leaves a unit without a currency, whereas two different
    // currencies cannot form a unit at all.
    EXPECT_FALSE(parseCompoundUnit(tokens("eur/eur"))->currency);
    // Letter case decides again: nm is the nanometre, a length, while Nm is the newton metre,
    // which has the dimension of energy.
    EXPECT_TRUE(findUnit("j")->isCompatible(*findUnit("nm")) == false);
    EXPECT_TRUE(findUnit("j")->isCompatible(*findUnit("Nm")));
    EXPECT_FALSE(unitForRateTimesDuration(*findUnit("s"), *findUnit("kw")));
}

TEST(Units, DimensionsCompareAndHashByExponent)
{
    using D = CalcDimension;
    const D speed = D::of({{D::length, 1}, {D::time, -1}});
    D negativeZero = speed;
    // Subtracting exponents can leave -0.0, whose bits differ from 0.0 although the two compare
    // equal. Equal values must have equal hashes, or the dimension would be missed in a hash
    // table.
    negativeZero.exponents[D::mass] = -0.0;
    EXPECT_EQ(negativeZero, speed);
    EXPECT_EQ(negativeZero.hash(), speed.hash());
    // Dividing a unit by itself subtracts equal exponents, and the result must count as
    // dimensionless.
    EXPECT_TRUE((speed - speed).isZero());
    EXPECT_EQ(speed * 2, D::of({{D::length, 2}, {D::time, -2}}));
    EXPECT_EQ(speed + D::of({{D::time, 1}}), D::of({{D::length, 1}}));
    D undefined = speed;
    // NaN is unequal even to itself, so a dimension containing one does not equal its own copy.
    undefined.exponents[D::data] = std::nan("");
    EXPECT_FALSE(undefined == undefined);
    // Roots give fractional exponents, which stay distinct from whole ones.
    EXPECT_FALSE(speed * 0.5 == speed);
}

TEST(Units, CategoriesAndCompatibility)
{
    // Each category must come back from its stored name. Two categories sharing a name would fail
    // here, because the second would read back as the first.
    for (UnitCategory category : allUnitCategories())
        EXPECT_EQ(unitCategoryFromRaw(unitCategoryRaw(category)), category) << unitCategoryRaw(category);
    // One position inside the list and the last one are pinned, which shows up an insertion or a
    // reordering as well as a change at the end.
    EXPECT_EQ(allUnitCategories()[25], UnitCategory::magneticFluxDensity);
    EXPECT_EQ(allUnitCategories().back(), UnitCategory::compound);
    EXPECT_FALSE(unitCategoryFromRaw("Length"));
    EXPECT_FALSE(unitCategoryFromRaw(""));

    // Builds a unit that differs from its siblings only in category and dimension, so that only
    // those two can decide compatibility in the rows below.
    const auto unit = [](UnitCategory category, std::optional<CalcDimension> derived = std::nullopt) {
        return UnitDef{"u", "unit", category, 1, 0, derived, std::nullopt};
    };
    using D = CalcDimension;
    const UnitDef euro = *currencyUnit({"EUR", "Euro"});
    const UnitDef dollar = *currencyUnit({"USD", "US Dollar"});
    struct Row {
        UnitDef a, b;
        bool compatible;
    };
    // Energy and torque are apart as categories but share a dimension, so they are compatible. A
    // compound unit without a stated dimension fits nothing, not even another like it. Currencies
    // go together with each other but not with a dimensionless unit.
    const std::vector<Row> rows = {
        {unit(UnitCategory::energy), unit(UnitCategory::torque), true},
        {unit(UnitCategory::compound, D::of({{D::length, 1}, {D::mass, 1}, {D::time, -2}})), unit(UnitCategory::force), true},
        {unit(UnitCategory::temperature), unit(UnitCategory::temperature), true},
        {unit(UnitCategory::temperature), unit(UnitCategory::angle), false},
        {unit(UnitCategory::compound), unit(UnitCategory::compound), false},
        {euro, dollar, true},
        {euro, unit(UnitCategory::length), false},
        {euro, unit(UnitCategory::compound, D::dimensionless()), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.a.isCompatible(row.b), row.compatible) << unitCategoryRaw(row.a.category) << " " << unitCategoryRaw(row.b.category);
        // The same pair is tried the other way round, because compatibility has to hold in both
        // directions.
        EXPECT_EQ(row.b.isCompatible(row.a), row.compatible) << unitCategoryRaw(row.b.category) << " " << unitCategoryRaw(row.a.category);
    }

    const UnitDef celsius{"\u00B0C", "Celsius", UnitCategory::temperature, 1, 273.15, std::nullopt, std::nullopt};
    UnitDef same = celsius;
    EXPECT_EQ(same, celsius);
    // Celsius and kelvin have the same factor and differ in the offset, so equality has to take
    // the offset into account.
    same.offset = 0;
    EXPECT_FALSE(same == celsius);
    UnitDef undefined = celsius;
    // With NaN as its factor a unit is unequal to its own copy, just as for dimensions.
    undefined.factor = std::nan("");
    UnitDef alsoUndefined = undefined;
    EXPECT_FALSE(alsoUndefined == undefined);
    EXPECT_FALSE(euro == dollar);
}

// A catalogue that knows only the keys it is given, as an installed translation would.
class KeyedCatalogue : public QTranslator {
public:
    explicit KeyedCatalogue(std::map<std::string, QString> texts) : texts(std::move(texts)) {}
    // The base class reports itself empty when no translation file was loaded, and Qt refuses to
    // install an empty translator.
    bool isEmpty() const override { return false; }
    // Answers only for one context and ignores the disambiguation and plural arguments. Returning
    // a null string says the text is unknown, and Qt then goes on to the source text.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QLatin1String(context) != QLatin1String("Kestrova"))
            return {};
        const auto it = texts.find(source);
        return it == texts.end() ? QString() : it->second;
    }

private:
    std::map<std::string, QString> texts;
};

TEST(Units, CategoryTitlesFollowTheInterfaceLanguage)
{
    EXPECT_EQ(unitCategoryTitle(UnitCategory::time), "Time");
    EXPECT_EQ(unitCategoryTitle(UnitCategory::dataRate), "Data Transfer Rate");
    {
        // "Time" itself is not the key of the category's title, so a translation of the word
        // for another use must not reach it.
        KeyedCatalogue catalogue({{"unit-category-time", QStringLiteral("Zeit")}, {"Length", QStringLiteral("L\u00E4nge")}, {"Time", QStringLiteral("Uhrzeit")}});
        ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
        // The time title is found under its own key and not under the bare word, so Uhrzeit must
        // not appear. Length is keyed by its English title, and Weight, absent from the catalogue,
        // stays English.
        EXPECT_EQ(unitCategoryTitle(UnitCategory::time), "Zeit");
        EXPECT_EQ(unitCategoryTitle(UnitCategory::length), "L\u00E4nge");
        EXPECT_EQ(unitCategoryTitle(UnitCategory::weight), "Weight");
        QCoreApplication::removeTranslator(&catalogue);
    }
    // Back to English as soon as the catalogue is gone, so titles must be looked up at each call
    // and not remembered.
    EXPECT_EQ(unitCategoryTitle(UnitCategory::time), "Time");
}

// A numbered base's badge is a sentence of the catalogue around its number, as the named ones are.
TEST(EvaluateQuery, ANumberedBaseBadgeFollowsTheInterfaceLanguage)
{
    // The number is a placeholder in the catalogue's sentence, so one translation serves every
    // base that has no name of its own.
    KeyedCatalogue catalogue({{"Base %1", QStringLiteral("Basis %1")}, {"Decimal", QStringLiteral("Dezimal")}});
    ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
    const auto r = query("100 in base 36");
    QCoreApplication::removeTranslator(&catalogue);
    ASSERT_TRUE(r && r->value());
    EXPECT_EQ(r->sourceBadge.value_or(""), "Dezimal");
    EXPECT_EQ(r->targetBadge.value_or(""), "Basis 36");
    // 100 is 2 * 36 + 28, and digit 28 is S when the letters start with A as 10, hence 2S.
    EXPECT_EQ(r->value()->display, "2S");
}

// The text of a token list is fed back to the tokenizer for sub-queries, so it must read
// back as the same tokens.
TEST(Tokenizer, TokensTextReadsBackAsTheSameTokens)
{
    // The texts cover operators, number bases, arrows, units and numbers whose written form is
    // easily spoiled, such as 1e-7 and 123456789.125. A writer that rounded to ten digits would
    // fail on the last of these.
    for (const char* text : {"2 + 3 * 4 - 5 / 6", "2 ^ 3 ^ 2", "5! + 10%", "(1 + 2) * 3", "0xff & 0b101 | 0o17",
                             "~5 xor 3", "1 << 3 >> 1", "1 == 1", "1 \u2260 2", "1 < 2", "2 > 1", "1 \u2264 2",
                             "2 \u2265 1", "max(1, 2)", "5 km -> m", "0.1 + 1e-7 + 123456789.125", "5k + 3 million",
                             "100 usd to eur", "9007199254740993 + 1", "-0.5", "1e300 * 10"}) {
        const auto tokens = tokenize(text);
        ASSERT_TRUE(tokens) << text;
        const std::string written = tokensText(*tokens);
        const auto again = tokenize(written);
        ASSERT_TRUE(again) << text << " -> " << written;
        // The sizes are compared first, since the loop reads both lists by the same index.
        ASSERT_EQ(again->size(), tokens->size()) << text << " -> " << written;
        for (std::size_t i = 0; i < tokens->size(); ++i) {
            const CalcToken& a = (*tokens)[i];
            const CalcToken& b = (*again)[i];
            // A compact number is written out in full and reads back as a number of the same value.
            if (a.isNumber() && b.isNumber())
                EXPECT_EQ(a.number, b.number) << text << " -> " << written;
            else
                EXPECT_TRUE(a == b) << text << " -> " << written << " at " << i;
        }
    }
}

TEST(NumberText, Formats)
{
    // Up to 2^53 whole numbers are written in full; beyond it, ten significant digits with an
    // exponent are used. Ten digits also hide binary noise, so 0.30000000000000004 prints as 0.3.
    EXPECT_EQ(formatNumber(-0.0), "0");
    EXPECT_EQ(formatNumber(9007199254740992.0), "9007199254740992");
    EXPECT_EQ(formatNumber(9007199254740994.0), "9.007199255e+15");
    EXPECT_EQ(formatNumber(1e16), "1e+16");
    EXPECT_EQ(formatNumber(0.1 + 0.2), "0.3");
    EXPECT_EQ(formatNumber(1.0 / 3), "0.3333333333");
    EXPECT_EQ(formatNumber(0.000015), "1.5e-05");
    EXPECT_EQ(formatNumber(211.99999999999997), "212");
    EXPECT_EQ(groupThousands("-1234567.891"), "-1,234,567.891");
    EXPECT_EQ(groupThousands("-100"), "-100");
    EXPECT_EQ(groupThousands("1e+20"), "1e+20");
    EXPECT_EQ(groupThousands("12345.6789"), "12,345.6789");
    // A negative amount that rounds to nothing must not keep its minus sign.
    EXPECT_EQ(formatAmount(-1e-12), "0.00");
    // Amounts below a cent keep more digits, so that a small price does not turn into 0.00, while
    // 0.0099999 is close enough to a cent to be written as one.
    EXPECT_EQ(formatAmount(0.009999), "0.009999");
    EXPECT_EQ(formatAmount(0.0099999), "0.01");
    EXPECT_EQ(formatAmount(1234.5), "1234.50");
    // 93784 s are 86400 + 2 * 3600 + 3 * 60 + 4.
    EXPECT_EQ(formatDuration(93784), "1 day 2 hr 3 min 4 s");
    EXPECT_EQ(formatDuration(-90), "-1 min 30 s");
    EXPECT_EQ(formatDuration(0.25), "0.25 s");
    // 59.5 s rounds to 60, which has to carry into the minutes instead of showing as 60 s.
    EXPECT_EQ(formatDuration(59.5), "1 min");
    EXPECT_EQ(formatFeetInches(5.5), "5 feet 6 inches");
    // In binary 1 + 1/12 feet is not exactly thirteen inches, so the inch count must be rounded.
    // The words follow the number: one foot, one inch.
    EXPECT_EQ(formatFeetInches(1 + 1.0 / 12), "1 foot 1 inch");
    EXPECT_EQ(formatFeetInches(-0.25), "-3 inches");
    // Runs of spaces and line breaks become a single space, and those at either end go.
    EXPECT_EQ(displayExpression("  2*3 \r\n /4 "), "2\u00D73 \u00F74");
    // A sign with a combining mark is another character: kept as typed.
    EXPECT_EQ(displayExpression("2*\u0338 3 /\u20E5 4"), "2*\u0338 3 /\u20E5 4");
}

// Number texts must not follow the process locale: Qt programs set LC_NUMERIC from the
// environment, and a German locale would otherwise print "0,3".
TEST(NumberText, IgnoresTheProcessLocale)
{
    // A null result means the locale is not installed. Only that is kept in mind for the end,
    // because a later setlocale call may overwrite the text the pointer refers to.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(formatNumber(0.1 + 0.2), "0.3");
    EXPECT_EQ(formatAmount(1234.5), "1234.50");
    EXPECT_EQ(displayOf("1.5 * 2"), "3");
    EXPECT_EQ(displayOf("5 km to mi"), "3.106855961 mi");
    // The locale belongs to the whole process, so it is put back before the possible skip, which
    // leaves the test at once.
    std::setlocale(LC_ALL, "C");
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; the C locale rows ran";
}

TEST(NumberFormat, NormalizeAndApply)
{
    CalcNumberFormat german;
    german.decimalSeparator = ',';
    german.groupingSeparator = U'.';
    // With a point for grouping and a comma for decimals, the points go and the comma turns into a
    // point. Semicolons part the arguments, since a comma cannot.
    EXPECT_EQ(normalize(german, "1.234,5 + 2"), "1234.5 + 2");
    EXPECT_EQ(normalize(german, "max(1,5;2)"), "max(1.5, 2)");
    EXPECT_EQ(normalize(german, ",5"), ".5");
    EXPECT_EQ(normalize(german, "5,"), "5.");
    // In this style a point must group three digits, so 1.5 is neither a grouped nor a decimal
    // number and is refused instead of being guessed at. Texts such as 17.30 after "until" are
    // left alone.
    EXPECT_FALSE(normalize(german, "1.5"));
    EXPECT_FALSE(normalize(german, "1,2,3"));
    EXPECT_EQ(normalize(german, "1.2.3"), "1.2.3");
    EXPECT_EQ(normalize(german, "12:30"), "12:30");
    EXPECT_EQ(normalize(german, "until 17.30"), "until 17.30");
    EXPECT_EQ(apply(german, "1,234.5", false), "1.234,5");
    EXPECT_EQ(apply(german, "1234.5", false), "1234,5");
    // The last argument says whether the text is an expression whose argument commas should turn
    // into semicolons. In plain text the same commas stay, as the next row shows.
    EXPECT_EQ(apply(german, "max(1, 2)", true), "max(1; 2)");
    EXPECT_EQ(apply(german, "max(1, 2)", false), "max(1, 2)");
    // Inside a call a comma parts arguments even without a space, so 1,000 is taken as two of
    // them, in line with how the tokenizer reads such a call.
    EXPECT_EQ(apply(german, "max(1,000, 2)", true), "max(1;000; 2)");

    CalcNumberFormat indian;
    // The group next to the decimal point keeps three digits and those further left get two:
    // 1,234,567 becomes 12,34,567.
    indian.secondaryGrouping = 2;
    EXPECT_EQ(normalize(indian, "1,23,456.7"), "1,23,456.7");
    EXPECT_EQ(apply(indian, "1,234,567.89", false), "12,34,567.89");
    CalcNumberFormat swiss;
    swiss.groupingSeparator = U'\'';
    EXPECT_EQ(normalize(swiss, "1'234.5"), "1234.5");
    EXPECT_FALSE(normalize(swiss, "1.2'3.4"));
    CalcNumberFormat noGrouping;
    noGrouping.decimalSeparator = ',';
    // With no grouping sign at all the thousands separators are dropped, not replaced.
    noGrouping.groupingSeparator.reset();
    EXPECT_EQ(apply(noGrouping, "1,234.5", false), "1234,5");

    CalcResult error;
    error.expression = "1,234.5 kg + 2 m";
    error.sourceBadge = "1.5";
    error.payload = CalcResult::Error{"Cannot add Weight and Length."};
    // Only the calculation on the card is rewritten. The badge "1.5" and the error text must come
    // through as they were, even though the badge looks like a number.
    const CalcResult shown = applyToResult(german, error);
    EXPECT_EQ(shown.expression, "1.234,5 kg + 2 m");
    EXPECT_EQ(shown.sourceBadge, error.sourceBadge);
    EXPECT_EQ(shown.payload, error.payload);

    // A query typed in the German style gives the canonical answer.
    const auto r = query("1.234,5 * 2", nullptr, german);
    ASSERT_TRUE(r);
    // Reading a German query and showing the answer in German style are separate steps. The query
    // gives the plain English form; the copied text has no grouping, while the displayed one does.
    EXPECT_EQ(r->value()->copyText, "2469");
    EXPECT_EQ(r->value()->display, "2,469");
}

TEST(Currency, WordsAndConversions)
{
    // Short codes and words are told apart: sol is the crypto coin, while the plural soles is the
    // Peruvian currency.
    EXPECT_EQ(CalcCurrency::currencyWord("sol")->code, "SOL");
    EXPECT_EQ(CalcCurrency::currencyWord("soles")->code, "PEN");
    EXPECT_EQ(CalcCurrency::currencyWord("dollars")->code, "USD");
    EXPECT_EQ(CalcCurrency::currencyWord("kronor")->code, "SEK");
    EXPECT_EQ(CalcCurrency::cryptoCodes().size(), 23u);
    EXPECT_EQ(currencySymbolCode(U'\u00A5'), "jpy");

    const CurrencyRates rates{"USD", {{"EUR", 0.9}, {"BTC", 0.00001}, {"ZZZ", -1}}, 0};
    // The base currency has no entry in the table, yet it must have a rate of exactly 1.
    EXPECT_EQ(rates.rate("USD"), 1.0);
    // A satoshi is a hundred-millionth of a bitcoin, so its rate follows from the BTC one: 0.00001
    // * 100,000,000 = 1000.
    EXPECT_NEAR(*rates.rate("SATS"), 1000.0, 1e-9);
    // A rate below zero is treated as missing, so that it cannot turn an amount negative.
    EXPECT_FALSE(rates.rate("ZZZ"));
    EXPECT_FALSE(rates.rate("GBP"));

    struct Row {
        const char* text;
        const char* display;
    };
    // An amount left out counts as 1, and a percentage scales it: 10% of a dollar at 0.9 is 0.09
    // EUR. The yen is absent from these rates, unlike in the shared ones, so its row ends in an
    // error.
    const std::vector<Row> rows = {
        {"100 usd to eur", "90.00 EUR"},
        {"usd to eur", "0.90 EUR"},
        {"100 usd eur", "90.00 EUR"},
        {"usd 100 in eur", "90.00 EUR"},
        {"10% usd to eur", "0.09 EUR"},
        {"1 btc to sats", "100,000,000.00 SATS"},
        {"1 usd to usd", "1.00 USD"},
        {"5 kg to eur", "error: Cannot convert Weight to Currency."},
        {"5 eur to kg", "error: Cannot convert Currency to Weight."},
        {"1 usd to gbp", "error: No exchange rate for GBP."},
        {"convert 5 usd into eur", "4.50 EUR"},
        {"20000 jpy to usd", "error: No exchange rate for JPY."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(displayOf(row.text, &rates), row.display) << row.text;
    // Passing no rates at all gives the general message, not the one that names a currency.
    EXPECT_EQ(displayOf("100 usd to eur"), "error: Exchange rates unavailable \u2014 check your connection.");
    EXPECT_EQ(displayOf("5 usd + 3 eur"), "error: Exchange rates unavailable \u2014 check your connection.");
    // An amount in one currency needs no rates: before the first fetch, and for a currency the
    // rates leave out, it is answered in its own currency.
    const std::vector<Row> oneCurrency = {
        {"usd 5", "5.00 USD"},
        {"5 usd + 1 usd", "6.00 USD"},
        {"$5 * 2", "10.00 USD"},
        {"10 usd / 2 usd", "5"},
    };
    // Dividing dollars by dollars cancels the currency, so the last answer is a plain 5 instead of
    // 5.00 USD.
    for (const auto& row : oneCurrency)
        EXPECT_EQ(displayOf(row.text), row.display) << row.text;
    const auto alone = query("usd 5");
    ASSERT_TRUE(alone && alone->value());
    EXPECT_EQ(alone->sourceBadge, "Expression");
    EXPECT_TRUE(alone->isCurrency);
    EXPECT_EQ(displayOf("5 chf", &rates), "5.00 CHF");
    // The same 5 CHF that stand alone without a rate cannot be added to dollars, because the sum
    // needs one.
    EXPECT_EQ(displayOf("5 chf + 1 usd", &rates), "error: No exchange rate for CHF.");
    // An unknown word gives no answer instead of an error, so ordinary search text does not bring
    // up a card.
    EXPECT_EQ(displayOf("5 foo to eur", &rates), "<none>");
}

TEST(EvaluateQuery, CardsOfTheEntry)
{
    // The fields are the parts of a card: the calculation as shown, the two badges, the answer as
    // displayed and the text put on the clipboard, which leaves out the grouping commas.
    struct Row {
        const char* text;
        const char* expression;
        const char* source;
        const char* target;
        const char* display;
        const char* copy;
    };
    // A trailing operator is still shown but does not count: 12* answers 12. Typed signs are
    // replaced by × and ÷ for display. A group converted to another base shows its value, so (3+4)
    // appears as 7. In 5:30 min/km the colon is read as 5.5 minutes, and 5.5 * 1.609344 =
    // 8.851392.
    const std::vector<Row> rows = {
        {"2+2", "2+2", "Expression", "Result", "4", "4"},
        {"2+2 ?", "2+2", "Expression", "Result", "4", "4"},
        {"6 * 7", "6 \u00D7 7", "Expression", "Result", "42", "42"},
        {"what is 15% of 80", "15% of 80", "Expression", "Result", "12", "12"},
        {"0xff", "0xff", "Hexadecimal", "Decimal", "255", "255"},
        {"5k", "5k", "Expression", "Result", "5,000", "5000"},
        {"255 to hex", "255", "Decimal", "Hexadecimal", "0xFF", "0xFF"},
        {"100 in base 36", "100", "Decimal", "Base 36", "2S", "2S"},
        {"0b1010 as dec", "0b1010", "Binary", "Decimal", "10", "10"},
        {"0b1010\tas dec", "0b1010", "Binary", "Decimal", "10", "10"},
        {"(3+4) to hex", "7", "Decimal", "Hexadecimal", "0x7", "0x7"},
        {"12*", "12\u00D7", "Expression", "Result", "12", "12"},
        {"(2+3)*", "(2 + 3) \u00D7", "Expression", "Result", "5", "5"},
        {"10%*", "10%\u00D7", "Expression", "Result", "0.1", "0.1"},
        {"3 km +", "3 km +", "Expression", "Kilometers", "3 km", "3 km"},
        {"5 km to mi", "5 km", "Kilometers", "Miles", "3.106855961 mi", "3.106855961 mi"},
        {"km in mi", "1 km", "Kilometers", "Miles", "0.6213711922 mi", "0.6213711922 mi"},
        {"100 c to f", "100 \u00B0C", "Celsius", "Fahrenheit", "212 \u00B0F", "212 \u00B0F"},
        {"30 mpg to l/100km", "30 mpg", "Miles per Gallon", "Liters per 100 Kilometers", "7.840486111 L/100km", "7.840486111 L/100km"},
        {"1 deg to nmi", "1 deg", "Degrees", "Nautical Miles", "60 nmi", "60 nmi"},
        {"50% km to m", "0.5 km", "Kilometers", "Meters", "500 m", "500 m"},
        {"km mi", "1 km", "Kilometers", "Miles", "0.6213711922 mi", "0.6213711922 mi"},
        {"1.8 m", "1.8 m", "Meters", "Feet", "5 feet 10.86614173 inches", "5 feet 10.86614173 inches"},
        {"10 km", "10 km", "Kilometers", "Miles", "6.213711922 mi", "6.213711922 mi"},
        // A unit's power written with a caret is the table's unit of that power, as its digit form.
        {"3 m2", "3 m\u00B2", "Square Meters", "Square Feet", "32.29173125 ft\u00B2", "32.29173125 ft\u00B2"},
        {"3 m^2", "3 m\u00B2", "Square Meters", "Square Feet", "32.29173125 ft\u00B2", "32.29173125 ft\u00B2"},
        {"2 cm^3", "2 cm\u00B3", "Cubic Centimeters", "Milliliters", "2 mL", "2 mL"},
        {"1.5 km^2", "1.5 km\u00B2", "Square Kilometers", "Square Miles", "0.5791532378 mi\u00B2", "0.5791532378 mi\u00B2"},
        {"1920 px to px", "1,920 px", "Pixels", "Pixels", "1,920 px", "1920px"},
        {"5 km + 3 km", "5 km + 3 km", "Expression", "Kilometers", "8 km", "8 km"},
        {"3 > 2", "3 > 2", "Expression", "Boolean", "true", "true"},
        {"90 min as timespan", "90 min", "Minutes", "Timespan", "1 hr 30 min", "1 hr 30 min"},
        {"71 in to ft and in", "71 in", "Inches", "Feet \u2192 Inches", "5 ft 11 in", "5 ft 11 in"},
        {"5 ft to ft and in", "5 ft", "Feet", "Feet \u2192 Inches", "5 ft", "5 ft"},
        {"152.4 cm to ft and in", "152.4 cm", "Centimeters", "Feet \u2192 Inches", "5 ft", "5 ft"},
        {"(1 km + 200 m) / 2", "(1 km + 200 m) \u00F7 2", "Expression", "Meters", "600 m", "600 m"},
        {"5:30 min/km to min/mi", "5.5 min \u00F7 km", "Expression", "Compound Units", "8.851392 min/mi", "8.851392 min/mi"},
        {"2 * (3 + 4)", "2 \u00D7 (3 + 4)", "Expression", "Result", "14", "14"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r) << row.text;
        // The message after the assertion is built only when it fails, and then the result holds
        // an error to read from.
        ASSERT_TRUE(r->isValue()) << row.text << ": " << r->error()->message;
        EXPECT_EQ(r->expression, row.expression) << row.text;
        EXPECT_EQ(r->sourceBadge.value_or(""), row.source) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
        EXPECT_EQ(r->value()->copyText, row.copy) << row.text;
    }
    // These texts must give no card at all. A lone number, constant or unit name holds nothing to
    // work out, and a word such as hello is an ordinary search.
    for (const char* text : {"pi", "km", "hello", "42", "today", "1e30 to hex", "whatis 2", "5 khz", "5 k",
                             "kg mi", "0 mpg to l/100km", ")2+3(", "3 m^4", "m^2"})
        EXPECT_FALSE(query(text)) << text;
    // A pole stays a pole when the argument in brackets is a calculation of its own: the group's
    // ten-digit answer, typed back, would put tan just beside the pole at about -4.9e9.
    // Nor is the angle after a function name without brackets read as the unit of its answer
    // (tan 90 taken as -1.995 degrees, shown in radians).
    for (const char* text : {"tan(pi/2)", "sec(pi / 2)", "tan(3*pi/2)", "cot(2*pi)", "2 * tan(tau/4)",
                             "tan 90\u00B0", "tan 90 deg", "sec 90 deg", "cot 180 deg", "tan 90 deg to rad",
                             "tan 100 grad"})
        EXPECT_FALSE(query(text)) << text << ": " << displayOf(text);
    EXPECT_EQ(displayOf("5 kg to m"), "error: Cannot convert Weight to Length.");
    // The length limit lies between 256 and 257 characters. The last row has 256 and is still
    // answered; the middle one is as long but asks for a factorial far beyond a double.
    EXPECT_FALSE(query(std::string(257, '1')));
    EXPECT_TRUE(query(std::string(255, '1') + "!") == std::nullopt);
    EXPECT_TRUE(query("1+" + std::string(254, '1')));
}

// The calculation on the card names every amount with its own currency, whether the code is
// written before or after the number.
TEST(EvaluateQuery, MoneyCalculationsShowEachAmountWithItsCode)
{
    struct Row {
        const char* text;
        const char* expression;
        const char* display;
    };
    // Amounts side by side add up in the first currency, while with a plus the right-hand one
    // wins: 5 USD are 4.50 EUR, which with 3 more makes 7.50 EUR. For pounds, 5 / 0.9 + 3 = 8.56
    // USD, times 0.8 is 6.84.
    const std::vector<Row> rows = {
        {"5 usd 3 eur", "5 USD 3 EUR", "8.33 USD"},
        {"usd 5 3 eur", "5 USD 3 EUR", "8.33 USD"},
        {"5 eur 3 usd to gbp", "5 EUR 3 USD", "6.84 GBP"},
        {"usd 5 + eur 3", "5 USD + 3 EUR", "7.50 EUR"},
        {"2 * usd 5", "2 \u00D7 5 USD", "10.00 USD"},
        {"(usd 5) * 2", "(5 USD) \u00D7 2", "10.00 USD"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text, &testRates());
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->expression, row.expression) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
}

// An answer that brought two currencies together rests on the exchange rates, money or not;
// one currency alone, or money over money of the same currency, does not.
TEST(EvaluateQuery, AnswersThatConvertCurrenciesSayTheyRestOnTheRates)
{
    struct Row {
        const char* text;
        bool isCurrency;
    };
    // The first two answers are a ratio and a truth value, so the mark cannot be derived from the
    // unit of the result. It has to record that a conversion took place on the way.
    const std::vector<Row> rows = {
        {"100 usd / 50 eur", true}, {"20 usd > 15 eur", true}, {"10 usd/kg to eur/kg", true},
        {"5 usd + 3 eur", true}, {"20 usd / 5 usd", false}, {"12 usd / 3 kg", false}, {"2 + 3", false},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text, &testRates());
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->isCurrency, row.isCurrency) << row.text;
    }
}

// Badges and messages are looked up in the interface language as the answer is made, keyed
// by their English text; a badge the catalogue does not know stays English.
TEST(EvaluateQuery, BadgesAndMessagesFollowTheInterfaceLanguage)
{
    // The catalogue leaves out Decimal and Gas Constant on purpose, so the rows can show known and
    // unknown badges side by side. Sentences are keyed with their placeholders still in them.
    KeyedCatalogue catalogue({
        {"Expression", QStringLiteral("Ausdruck")},
        {"Result", QStringLiteral("Ergebnis")},
        {"Per Person", QStringLiteral("Pro Person")},
        {"Hexadecimal", QStringLiteral("Hexadezimal")},
        {"Average", QStringLiteral("Durchschnitt")},
        {"Discounted", QStringLiteral("Rabattiert")},
        {"Exchange rates unavailable \u2014 check your connection.", QStringLiteral("Keine Wechselkurse.")},
        {"No exchange rate for %1.", QStringLiteral("Kein Kurs f\u00FCr %1.")},
        {"Length", QStringLiteral("L\u00E4nge")},
        {"Weight", QStringLiteral("Gewicht")},
        {"Currency", QStringLiteral("W\u00E4hrung")},
        {"Cannot add %1 and %2.", QStringLiteral("%1 und %2 lassen sich nicht addieren.")},
        {"Cannot subtract %1 and %2.", QStringLiteral("%1 und %2 lassen sich nicht subtrahieren.")},
        {"Cannot convert %1 to %2.", QStringLiteral("%1 l\u00E4sst sich nicht in %2 umrechnen.")},
    });
    ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
    struct Row {
        const char* text;
        const char* source;
        const char* target;
        const char* display;
    };
    const std::vector<Row> rows = {
        {"2+2", "Ausdruck", "Ergebnis", "4"},
        {"split 120 between 4", "Ausdruck", "Pro Person", "30"},
        {"0x1F", "Hexadezimal", "Decimal", "31"},
        {"average of 2, 4 and 9", "Ausdruck", "Durchschnitt", "5"},
        {"20% off 50", "Ausdruck", "Rabattiert", "40"},
        // Found through the badge of the scaled number's own answer.
        {"2 * gas constant", "Gas Constant", "Ergebnis", "16.62892524 J/(mol\u00B7K)"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        // A failed row is noted and passed over instead of ending the test, so the other rows
        // still run and the removal of the catalogue at the end is reached.
        EXPECT_TRUE(r && r->isValue()) << row.text;
        if (!r || !r->isValue())
            continue;
        EXPECT_EQ(r->sourceBadge.value_or(""), row.source) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    EXPECT_EQ(displayOf("5 usd + 3 eur"), "error: Keine Wechselkurse.");
    EXPECT_EQ(displayOf("5 chf + 1 usd", &testRates()), "error: Kein Kurs f\u00FCr CHF.");
    // A message built around category names is one sentence of the catalogue, not English words
    // around translated names.
    const struct {
        const char* text;
        const char* message;
    } messages[] = {
        {"2 kg + 3 m", "error: Gewicht und L\u00E4nge lassen sich nicht addieren."},
        {"2 kg - 3 usd", "error: Gewicht und W\u00E4hrung lassen sich nicht subtrahieren."},
        {"5 km to kg", "error: L\u00E4nge l\u00E4sst sich nicht in Gewicht umrechnen."},
        {"5 kg to m", "error: Gewicht l\u00E4sst sich nicht in L\u00E4nge umrechnen."},
        {"5 usd to km", "error: W\u00E4hrung l\u00E4sst sich nicht in L\u00E4nge umrechnen."},
        {"5 kg to eur", "error: Gewicht l\u00E4sst sich nicht in W\u00E4hrung umrechnen."},
    };
    // The translated sentences put the verb last, which works only if the category names are
    // filled into the placeholders of the complete sentence.
    for (const auto& row : messages)
        EXPECT_EQ(displayOf(row.text, &testRates()), row.message) << row.text;
    QCoreApplication::removeTranslator(&catalogue);
    // An answer made after the removal is English again, so no badge is kept from the time of the
    // catalogue.
    EXPECT_EQ(query("2+2")->targetBadge, "Result");
}

// Without any rate source the answer says how to set one, in the interface language like the
// other messages; the variable's name is not a word to translate.
TEST(EvaluateQuery, TheMissingRateSourceIsToldInTheInterfaceLanguage)
{
    KeyedCatalogue catalogue({{"No exchange-rate source is set. Set %1 to a rate feed\u2019s https:// address, "
                               "or leave it unset for the European Central Bank\u2019s daily rates.",
                               QStringLiteral("Keine Kursquelle: %1 auf eine https://-Adresse setzen.")}});
    ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
    // The setting lies outside the query and outlasts this test, so it is switched back below;
    // otherwise later tests would get this sentence instead of the one about unavailable rates.
    setRateSourceMissing(true);
    EXPECT_EQ(displayOf("5 usd + 3 eur"), "error: Keine Kursquelle: KESTROVA_CURRENCY_FEED_URL auf eine https://-Adresse setzen.");
    setRateSourceMissing(false);
    QCoreApplication::removeTranslator(&catalogue);
}

TEST(EvaluateQuery, AnswersChainBackIntoTheEngine)
{
    // The products and quotients here end in compound units, whose symbols contain dots, slashes
    // and superscripts. Those are what a user gets back when the answer is put into the search
    // field again.
    for (const char* text : {"2 kg * 3 m", "4 usd/kg * 2", "6 m * 2 s", "(2 m/s)^2", "1 / 2 m", "9.8 m/s^2 * 2 kg * 3 m"}) {
        const auto r = query(text);
        ASSERT_TRUE(r && r->isValue()) << text;
        ASSERT_TRUE(r->canChain) << text;
        const auto again = query(r->value()->copyText);
        ASSERT_TRUE(tokenize(r->value()->copyText)) << text << " -> " << r->value()->copyText;
        // A copied amount with a compound unit may have no card of its own, since there is nothing
        // to convert it to. So a text with a space between number and unit only has to split into
        // tokens, while one without a space must be answered.
        EXPECT_TRUE(again || r->value()->copyText.find(' ') != std::string::npos) << text << " -> " << r->value()->copyText;
    }
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Phrases, TokenPatterns)
{
    const auto pattern = tokenPattern("_ is what in _");
    const auto captures = matchTokenPattern(pattern, *tokenize("5 kg is what in lb"));
    ASSERT_TRUE(captures);
    // The underscore takes any number of tokens, here the amount together with its unit, up to the
    // next fixed word of the pattern.
    EXPECT_EQ((*captures)[0], (CalcTokens{CalcToken::makeNumber(5), CalcToken::makeIdent("kg")}));
    EXPECT_EQ((*captures)[1], (CalcTokens{CalcToken::makeIdent("lb")}));
    EXPECT_FALSE(matchTokenPattern(pattern, *tokenize("5 kg is what")));
    // A gap must hold at least one token, so a sentence with nothing before "is" or nothing after
    // "in" does not match.
    EXPECT_FALSE(matchTokenPattern(pattern, *tokenize("is what in lb")));
    // With two gaps in a row there is no word to tell where the first one ends, so such a pattern
    // does not match even two plain numbers.
    EXPECT_FALSE(matchTokenPattern(tokenPattern("_ _"), *tokenize("1 2")));
}

TEST(Phrases, ConversionRewriting)
{
    struct Row {
        const char* text;
        const char* rewritten; // tokens of the expected list, or "" for no rewrite
    };
    // The rewriting turns a worded question into the short form amount, unit, to, unit. An article
    // counts as one, so "a mile" becomes 1 mile, while a bare mile is left alone. Two currencies
    // side by side pass as they are, but two length units need a joining word.
    const std::vector<Row> rows = {
        {"convert 5 usd into eur", "5 usd to eur"},
        {"convert 5 km to mi", "5 km to mi"},
        {"convert 5 usd eur", "5 usd eur"},
        {"convert 5 km mi", ""},
        {"how many feet in a mile", "1 mile to feet"},
        {"how many seconds are in 3 hours", "3 hours to seconds"},
        {"how many grams per 2 cups", "2 cups to grams"},
        {"how many feet in mile", ""},
        {"how do I", ""},
        {"feet in 2 miles", "2 miles to feet"},
        {"blue in 2 miles", ""},
        {"exchange rate for usd to eur", "1 usd to eur"},
        {"rate usd in eur", "1 usd in eur"},
        {"rate usd eur", ""},
        {"10 km is how many miles", "10 km to miles"},
        {"100 usd is how much in eur", "100 usd to eur"},
        {"10 km is miles", ""},
    };
    for (const auto& row : rows) {
        const auto result = conversionPhraseRewrite(*tokenize(row.text));
        // An empty expected text stands for no rewrite. It must not be split into tokens for the
        // comparison, because an empty token list is a result and not the absence of one.
        if (*row.rewritten == 0)
            EXPECT_FALSE(result) << row.text;
        else
            EXPECT_EQ(result, tokenize(row.rewritten)) << row.text;
    }
}

// Every name of the function and constant tables, called as the parser reads it.
TEST(Evaluator, EveryFunctionAndConstantOfTheTables)
{
    // The deviation is that of a sample. For 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the squares
    // sum to 32, so it is the root of 32 / 7 = 2.138. Dividing by one less than the count is also
    // why a single number has no deviation.
    const std::vector<std::pair<const char*, double>> rows = {
        {"sqrt(16)", 4}, {"log(1000)", 3}, {"ln(20)", 2.995732273553991}, {"sin(0.5)", 0.479425538604203},
        {"cos(0.5)", 0.8775825618903728}, {"tan(0.5)", 0.5463024898437905}, {"abs(-3)", 3}, {"floor(2.7)", 2},
        {"ceil(2.1)", 3}, {"round(-2.5)", -3}, {"cot(0.5)", 1.830487721712452}, {"sec(0.5)", 1.139493927324549},
        {"csc(0.5)", 2.085829642933488}, {"asin(0.5)", 0.5235987755982989}, {"acos(0.5)", 1.0471975511965979},
        {"atan(0.5)", 0.4636476090008061}, {"arcsin(0.5)", 0.5235987755982989}, {"arccos(0.5)", 1.0471975511965979},
        {"arctan(0.5)", 0.4636476090008061}, {"sinh(0.5)", 0.5210953054937474}, {"cosh(0.5)", 1.1276259652063807},
        {"tanh(0.5)", 0.46211715726000974}, {"asinh(0.5)", 0.48121182505960347}, {"acosh(2)", 1.3169578969248166},
        {"atanh(0.5)", 0.5493061443340548}, {"cbrt(-27)", -3}, {"exp(2)", 7.38905609893065}, {"log2(8)", 3},
        {"sign(-4)", -1}, {"trunc(-2.7)", -2},
        {"hypot(3, 4)", 5}, {"round(2.345, 2)", 2.35}, {"log(8, 2)", 3}, {"gcd(12, 18, -24)", 6}, {"lcm(4, 6)", 12},
        {"atan2(1, 2)", 0.4636476090008061}, {"pow(2, 10)", 1024}, {"root(27, 3)", 3}, {"fmod(7, 3)", 1},
        {"min(3, 7, 2)", 2}, {"max(3, 7, 2)", 7}, {"sum(1, 2, 3)", 6}, {"avg(1, 2, 4)", 2.3333333333333335},
        {"mean(1, 2, 4)", 2.3333333333333335}, {"average(1, 2, 4)", 2.3333333333333335}, {"median(5, 1, 3, 2)", 2.5},
        {"count(7, 8, 9)", 3}, {"stddev(2, 4, 4, 4, 5, 5, 7, 9)", 2.138089935299395},
        {"stdev(2, 4, 4, 4, 5, 5, 7, 9)", 2.138089935299395},
        {"2pi", 6.283185307179586}, {"tau/4", 1.5707963267948966}, {"\u03C0 + 0", 3.141592653589793},
        {"\u03C4 + 0", 6.283185307179586}, {"e + 0", 2.718281828459045}, {"phi + 0", 1.618033988749895},
        {"half * 10", 5}, {"sin(30\u00B0)", 0.5}, {"log 8 base 2", 3}, {"sqrt 16", 4}, {"3 sqrt 4", 6}, {"5!", 120},
        {"-3!", -6},
    };
    for (const auto& [text, expected] : rows) {
        const auto r = query(text);
        ASSERT_TRUE(r && r->isValue()) << text;
        // The copied text has no grouping commas, so std::stod reads it to the end. It carries
        // about ten significant digits, which is why the tolerance is wider than in the tests that
        // look at the parser's value directly.
        EXPECT_NEAR(std::stod(r->value()->copyText), expected, 1e-9 * std::max(1.0, std::abs(expected))) << text;
    }
    // Names outside the tables are no calls.
    for (const char* text : {"log10(100)", "factorial(5)", "sqrt(-1)", "stddev(5)", "round(5, 400)", "gcd(2.5, 5)"})
        EXPECT_FALSE(query(text) && query(text)->isValue()) << text;
}

// Every row of the percent tables: the adjustments, the tax and change words, and the ratios.
TEST(Phrases, EveryRowOfThePercentTables)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // The small words decide: 20% from 50 is a share, 10, while 20% increase from 50 is 60. Tax in
    // 120 is the part already included, 120 - 120 / 1.2 = 20. With "with" the amount is added to
    // the whole first: 20 / (20 + 80) is 20%. After adding 20, the change is 20 / (120 - 20).
    const std::vector<Row> rows = {
        {"10% tip on 80", "Tip", "8"}, {"10% tip of 80", "Tip", "8"}, {"20% off 50", "Discounted", "40"},
        {"20% off of 50", "Discounted", "40"}, {"take 20% off 50", "Discounted", "40"}, {"20% of 50", "Result", "10"},
        {"20% from 50", "Result", "10"}, {"20% on 50", "Increased", "60"}, {"10 is 20% of what", "Total", "50"},
        {"40 is 20% off what", "Total", "50"}, {"60 is 20% on what", "Total", "50"}, {"20% of what is 10", "Total", "50"},
        {"20% off what is 40", "Total", "50"}, {"20% on what is 60", "Total", "50"},
        {"20% tax in 120", "Tax", "20"}, {"20% vat in 120", "Tax", "20"}, {"20% gst in 120", "Tax", "20"},
        {"20% increase from 50", "Increased", "60"}, {"20% decrease from 50", "Decreased", "40"},
        {"20% increase on 50", "Increased", "60"}, {"20% decrease on 50", "Decreased", "40"},
        {"20% increase of 50", "Increased", "60"}, {"20% decrease of 50", "Decreased", "40"},
        {"30 as % of 120", "Percentage", "25%"}, {"30 as a % of 120", "Percentage", "25%"},
        {"30 is what % of 120", "Percentage", "25%"}, {"80 is what % off 100", "Percent Change", "20%"},
        {"120 is what % on 100", "Percent Change", "20%"}, {"50 to 75 is what %", "Percent Change", "50%"},
        {"50 to 75 as %", "Percent Change", "50%"}, {"what % is 30 of 120", "Percentage", "25%"},
        {"30 is % of 120", "Percentage", "25%"}, {"30 is what % 120", "Percentage", "25%"},
        {"30 as % 120", "Percentage", "25%"}, {"20 is what % with 80", "Percentage", "20%"},
        {"20 as % with 80", "Percentage", "20%"}, {"30 out of 120", "Percentage", "25%"},
        {"80 as discount off 100", "Percent Change", "20%"}, {"80 is what discount off 100", "Percent Change", "20%"},
        {"% change from 50 to 75", "Percent Change", "50%"}, {"% increase from 50 to 75", "Percent Change", "50%"},
        {"% decrease from 100 to 80", "Percent Change", "-20%"}, {"what % change is 50 to 75", "Percent Change", "50%"},
        {"120 as % after adding 20", "Percent Change", "20%"}, {"120 as % after 20", "Percent Change", "20%"},
        {"120 is what % after adding 20", "Percent Change", "20%"}, {"120 is what % after 20", "Percent Change", "20%"},
        {"0.25 as %", "Percentage", "25%"}, {"0.25 is what %", "Percentage", "25%"},
        {"20% is 50, what is 30%", "Proportion", "75"}, {"100 + 20% gst", "Total", "120"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        // The badge is compared as well as the number, because two readings can give the same
        // figure, such as a share of 20% and a change of 20%.
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
}

TEST(Phrases, BillSplittingAndPercentages)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // A split may contain a calculation of its own: 20% off 200 is 160, and among 4 that is 40. If
    // 50 is 20%, the whole is 250, so 30% of it is 75, but 30 without the sign is 30 / 250 = 12%.
    // A ratio is divided by the common factor: 12 to 18 by 6 gives 2 : 3.
    const std::vector<Row> rows = {
        {"split 120 between 4", "Per Person", "30"},
        {"split 20% off 200 among 4", "Per Person", "40"},
        {"84.50 split 3 ways", "Per Person", "28.16666667"},
        {"84.50 split between 3 people", "Per Person", "28.16666667"},
        {"84.50 between 3", "Per Person", "28.16666667"},
        {"120 / 4 people", "Per Person", "30"},
        {"split 100 among 10000 people", "Per Person", "0.01"},
        {"15% tip on 80", "Tip", "12"},
        {"20% off 50", "Discounted", "40"},
        {"20% on 50", "Increased", "60"},
        {"10 is 20% of what", "Total", "50"},
        {"20% vat in 120", "Tax", "20"},
        {"20% decrease from 50", "Decreased", "40"},
        {"if 50 is 20%, what is 30%", "Proportion", "75"},
        {"30 as % of 120", "Percentage", "25%"},
        {"80 is what % off 100", "Percent Change", "20%"},
        {"50 to 75 is what %", "Percent Change", "50%"},
        {"20 is what % with 80", "Percentage", "20%"},
        {"120 as % after adding 20", "Percent Change", "20%"},
        {"0.25 as %", "Percentage", "25%"},
        {"3 / 4 as %", "Percentage", "75%"},
        {"if 50 is 20%, what is 30", "Percentage", "12%"},
        {"% decrease from 100 to 80", "Percent Change", "-20%"},
        {"15% discount off 50", "Discounted", "42.5"},
        {"100 + 20% vat", "Total", "120"},
        {"ratio of 12 to 18", "Ratio", "2 : 3"},
        {"ratio of -4 to 6", "Ratio", "-2 : 3"},
        {"ratio of 0 to 5", "Ratio", "0 : 1"},
        {"how many feet in a mile", "Feet", "5,280 ft"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The number of people must be written in digits and be at most 10000, and a word before
    // "people" breaks the phrase. Ratios take whole numbers only, and 0 to 0 has none.
    for (const char* text : {"split 100 between 4 hungry people", "split 100 among 10001 people", "split 100 4 in",
                             "split 100 between four", "ratio of 1.5 to 3", "ratio of 0 to 0"})
        EXPECT_FALSE(query(text)) << text;
    // The card keeps the sentence as typed instead of the division behind it.
    EXPECT_EQ(query("split 120 between 4")->expression, "split 120 between 4");
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Science, MolarMassAndConstants)
{
    struct Row {
        const char* text;
        const char* source;
        const char* target;
        const char* display;
    };
    // Masses add up by count: water is 2 * 1.008 + 15.999 = 18.015. The dot in copper sulfate
    // joins five waters, 159.602 + 5 * 18.015 = 249.677. Bracket shapes need not match, so [SO4)
    // counts as a group. Constants can be calculated with: light over sound is 299792458 / 343.
    const std::vector<Row> rows = {
        {"molar mass of H2O", "H2O", "Molar Mass", "18.015 g/mol"},
        {"Molar Mass of NaCl", "NaCl", "Molar Mass", "58.44 g/mol"},
        {"CuSO4\u00B75H2O molar mass", "CuSO4\u00B75H2O", "Molar Mass", "249.677 g/mol"},
        {"molecular weight of Ca(OH)2", "Ca(OH)2", "Molar Mass", "74.092 g/mol"},
        {"molar mass of Fe2(SO4)3", "Fe2(SO4)3", "Molar Mass", "399.858 g/mol"},
        {"molar mass of Fe2[SO4)3", "Fe2[SO4)3", "Molar Mass", "399.858 g/mol"},
        {"molar mass of h2o", "h2o", "Molar Mass", "18.015 g/mol"},
        {"speed of light", "Speed Of Light", "Value", "299,792,458 m/s"},
        {"the speed of light", "Speed Of Light", "Value", "299,792,458 m/s"},
        {"proton mass", "Proton Mass", "Value", "1.672621924e-27 kg"},
        {"avogadro number", "Avogadro Number", "Value", "6.02214076e+23"},
        {"absolute zero", "Absolute Zero", "Value", "-273.15 \u00B0C"},
        {"standard gravity", "Standard Gravity", "Value", "9.80665 m/s2"},
        {"earth radius", "Earth Radius", "Value", "6,371 km"},
        {"speed of light in km/h", "Speed Of Light", "Kilometers per Hour", "1,079,252,849 km/h"},
        {"speed of light / speed of sound", "Speed Of Light", "Result", "874,030.4898"},
        // Constants whose units include "·" or a kelvin are usable in an expression too.
        {"2 * gas constant", "Gas Constant", "Result", "16.62892524 J/(mol\u00B7K)"},
        {"2 * gravitational constant", "Gravitational Constant", "Compound Units", "1.33486e-10 m\u00B3/(kg\u00B7s\u00B2)"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->sourceBadge.value_or(""), row.source) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The copied text drops the grouping commas but keeps the unit.
    EXPECT_EQ(query("speed of light")->value()->copyText, "299792458 m/s");
    // Lower-case formulas are read only in some cases: h2o gives an answer above, while nacl and
    // co2 do not. Brackets eight deep are refused too. A single word of a constant's name is not
    // enough to find it.
    for (const char* text : {"molar mass of nacl", "molar mass of co2", "molar mass of", "molar mass of water",
                             "molar mass of ((((((((H))))))))", "light", "electron", "mass of electron", "lightspeed"})
        EXPECT_FALSE(query(text)) << text;
    // A count of zero is accepted. The length of the digits is what is limited: six are read and
    // seven are refused.
    EXPECT_TRUE(formulaMass("H0"));
    EXPECT_FALSE(formulaMass("H1234567"));
    EXPECT_TRUE(formulaMass("H123456"));
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(TextUtilities, QuotedText)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // Length counts characters as a reader sees them, so an e followed by a combining accent is
    // one and héllo has 5 in either spelling. Asking for more characters than there are gives the
    // whole text, and words are counted without the spaces around them.
    const std::vector<Row> rows = {
        {"length of \u201Ch\u00E9llo\u201D", "Characters", "5"},
        {"length of \"he\u0301llo\"", "Characters", "5"},
        {"length of \"\"", "Characters", "0"},
        {"count words in \"  a  b \"", "Words", "2"},
        {"\u201CHello World\u201D to lowercase", "Result", "hello world"},
        {"UPPER CASE \u201Cmixed\u201D", "Result", "MIXED"},
        {"title case \"hello wORLD\"", "Result", "Hello World"},
        {"capitalize \"(hello) \u00BFqu\u00C9?\"", "Result", "(Hello) \u00BFQu\u00E9?"},
        {"reverse \"abc\"", "Result", "cba"},
        {"first 10 chars of \"abc\"", "Result", "abc"},
        {"last 2 words of \"one two three\"", "Result", "two three"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The phrase must be complete and nothing may follow it. An unclosed quote, a negative count
    // and a text that leaves nothing to show all give no answer.
    for (const char* text : {"\u201CHello World\u201D lowercase", "uppercase \u201Cabc\u201D please", "trim \"   \"",
                             "reverse \"\"", "first -1 chars of \"abc\"", "length of \"abc"})
        EXPECT_FALSE(query(text)) << text;
    // This is only a quick test ahead of the real reading: it may say yes to text without any
    // quotes, such as one with an ellipsis.
    EXPECT_TRUE(mayContainQuotes("5 \u2026"));
    EXPECT_FALSE(mayContainQuotes("1 \u00AB 2"));
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(FormatConversions, Notations)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
        const char* copy;
    };
    // Rounding can carry: 9.9999999999 becomes 10, so the mantissa must go back to 1 and the
    // exponent up to 1. Half a radian is 28.64789 degrees; 0.64789 * 60 gives 38 minutes, and the
    // remaining 0.8734 * 60 gives 52.4 seconds. Hours are not cut at two digits, so 360000 s is
    // 100:00:00.
    const std::vector<Row> rows = {
        {"12345 in sci", "Scientific", "1.2345e4", "1.2345e4"},
        {"0.00012 to scientific notation", "Scientific", "1.2e-4", "1.2e-4"},
        {"-5 in sci", "Scientific", "-5e0", "-5e0"},
        {"0 to scientific notation", "Scientific", "0e0", "0e0"},
        {"9.9999999999 in sci", "Scientific", "1e1", "1e1"},
        {"0.5 rad to dms", "Degrees, Minutes, Seconds", "28\u00B0 38\u2032 52.4\u2033", "28\u00B0 38\u2032 52.4\u2033"},
        {"90 to dms", "Degrees, Minutes, Seconds", "90\u00B0 0\u2032 0\u2033", "90\u00B0 0\u2032 0\u2033"},
        {"-12.25 to dms", "Degrees, Minutes, Seconds", "-12\u00B0 15\u2032 0\u2033", "-12\u00B0 15\u2032 0\u2033"},
        {"90 min in hms", "Hours, Minutes, Seconds", "1h 30m 0s", "1h 30m 0s"},
        {"3723.5 s as lap time", "Lap Time", "01:02:03.5", "01:02:03.5"},
        {"75.25 s as laptime", "Lap Time", "00:01:15.25", "00:01:15.25"},
        {"0.001 s as lap time", "Lap Time", "00:00:00.001", "00:00:00.001"},
        {"360000 s as lap time", "Lap Time", "100:00:00", "100:00:00"},
        {"0 s to lap time", "Lap Time", "00:00:00", "00:00:00"},
        {"50% as number", "Result", "0.5", "0.5"},
        {"1234567 to number", "Result", "1,234,567", "1234567"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
        EXPECT_EQ(r->value()->copyText, row.copy) << row.text;
    }
    // The recogniser is called directly, because through the whole engine another one might answer
    // the same text. A bare number passes as degrees but not as a time, and an amount of money is
    // not turned into a number.
    for (const char* text : {"to sci", "5 kg sci", "90 to hms", "5 kg to dms", "-5 s as lap time", "$5 in num"})
        EXPECT_FALSE(recogniseFormatConversion(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Rounding, FractionsAndRoundingPhrases)
{
    struct Row {
        const char* text;
        const char* display;
    };
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Steps may be numbers, words or
    // fractions: 17 to the nearest 5 is 15, and 2.26 to the nearest quarter is 2.25. The last ten
    // below 12.5 is 10 and the next one above is 20. Units and currencies stay with the number.
    const std::vector<Row> rows = {
        {"0.75 as a fraction", "3/4"}, {"0.1 + 0.2 to fraction", "3/10"}, {"2 as frac", "2"}, {"50% as a fraction", "1/2"},
        {"1.75 as a mixed number", "1 3/4"}, {"1.75 as mixed fraction", "1 3/4"}, {"-1.75 in a mixed fraction", "-1 3/4"},
        {"0.5 as a mixed number", "1/2"}, {"3.14159 to 2 dp", "3.14"}, {"3.14159 rounded to 2 decimal places", "3.14"},
        {"round 3.14159 to 2 digits", "3.14"}, {"7.5 to 0 dp", "8"}, {"2.5 rounded", "3"}, {"-2.5 rounded", "-3"},
        {"2.5 rounded down", "2"}, {"round 2.5 up", "3"}, {"1250 to the nearest hundred", "1,300"},
        {"1234 rounded down to the nearest ten", "1,230"}, {"17 to the nearest 5", "15"}, {"round up 17 to 5", "20"},
        {"round 12.5 to the next ten", "20"}, {"round 12.5 to the last ten", "10"}, {"2.26 to the nearest quarter", "2.25"},
        {"2.26 to the nearest 4th", "2.25"}, {"$12.5 rounded", "13.00 USD"}, {"12.5 km rounded", "13 km"},
    };
    for (const auto& row : rows) {
        const auto r = roundingPhraseAnswer(*tokenize(row.text), row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // A value with no simple fraction is refused instead of being approximated. The words must
    // agree as well: rounding down to the next ten contradicts itself, and "17 rounded to 5" does
    // not say that 5 is a step.
    for (const char* text : {"0.333333 as a fraction", "1e9 as a fraction", "5 km as a fraction", "1.75 mixed as a fraction",
                             "3.14159 to 16 dp", "3.14159 to 2.5 dp", "round up 2.5", "round up 2.5 up", "17 rounded to 5",
                             "round down 12.5 to the next ten", "2 to the nearest 1st"})
        EXPECT_FALSE(roundingPhraseAnswer(*tokenize(text), text)) << text;
    EXPECT_TRUE(roundingPhraseAnswer(*tokenize("$12.5 rounded"), "$12.5 rounded")->isCurrency);
}

// Rounding works on the decimals typed, not on their nearest binary value: 1.005 is stored as
// 1.00499999…, and scaling 0.3 by ten gives 2.9999999999999996.
TEST(Rounding, FollowsTheDecimalsTyped)
{
    struct Row {
        const char* text;
        const char* display;
    };
    // The rows also cover numbers that need no rounding: 0.3 divided by 0.1 is 2.9999999999999996
    // in binary, so simply rounding down would lose a whole step and give 0.2. The rows with
    // 1.0049 and 1.0051 lie just either side of the half.
    const std::vector<Row> phrases = {
        {"1.005 to 2 dp", "1.01"}, {"round 1.005 to 2 decimal places", "1.01"}, {"-1.005 to 2 dp", "-1.01"},
        {"8.345 to 2 dp", "8.35"}, {"1.0049 to 2 dp", "1"}, {"1.0051 to 2 dp", "1.01"},
        {"1.1 rounded up to 1 dp", "1.1"}, {"0.3 rounded down to the nearest 0.1", "0.3"},
        {"0.7 rounded up to the nearest 0.1", "0.7"}, {"4.35 rounded down to 1 dp", "4.3"},
    };
    for (const auto& row : phrases) {
        const auto r = roundingPhraseAnswer(*tokenize(row.text), row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    struct Value {
        const char* text;
        double value;
    };
    for (const Value& row : std::vector<Value>{{"round(1.005, 2)", 1.01}, {"round(-1.005, 2)", -1.01},
                                               {"round(8.345, 2)", 8.35}, {"round(1.0049, 2)", 1}}) {
        const auto v = eval(row.text);
        ASSERT_TRUE(v) << row.text;
        // Compared without a tolerance: the result has to be the very double that the expected
        // decimal stands for.
        EXPECT_EQ(v->amount, row.value) << row.text;
    }
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Phrases, Aggregates)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // Items may be parted by commas, by "and" or by both, and one may be a calculation in
    // brackets. Names for the same thing share a badge, so midpoint and halfway are both shown as
    // an average: (10 + 20) / 2 = 15.
    const std::vector<Row> rows = {
        {"average of 2, 4 and 9", "Average", "5"}, {"midpoint between 10 and 20", "Average", "15"},
        {"halfway between 10 and 20", "Average", "15"}, {"smaller of 3 and 7", "Minimum", "3"},
        {"greatest common divisor of 12 and 18", "Result", "6"}, {"Average of 2 and 4", "Average", "3"},
        {"max of (1 + 2) and 3", "Maximum", "3"},
        {"std dev of 2, 4, 4, 4, 5, 5, 7, 9", "Standard Deviation", "2.138089935"},
        {"total of 1000 and 2000", "Sum", "3,000"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // An aggregate in words needs at least two items with nothing missing between or after them.
    // Words between the name and "of", as in "total cost of", make it another sentence.
    for (const char* text : {"gcd of 2.5 and 5", "average of 7", "average of", "sum of 1 and and 2", "sum of 1,",
                             "total cost of 5 and 6", "count 3"})
        EXPECT_FALSE(recogniseAggregatePhrase(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(IntegerQuestions, WordedQuestions)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // A remainder takes the sign of the number divided, so -7 / 3 leaves -1. A multiplier "of" 100
    // is 150 / 100 = 1.5x, while "on" counts only the increase, 50 / 100 = 0.5x, and "off" the
    // decrease. The large prime lies 111 below 2^53; 2^53 itself is even and answered with false.
    const std::vector<Row> rows = {
        {"remainder of 17 / 5", "Remainder", "2"}, {"remainder of -7 / 3", "Remainder", "-1"},
        {"remainder of 5.5 / 2", "Remainder", "1.5"}, {"is 1 prime", "Prime Number", "false"},
        {"is 2 prime", "Prime Number", "true"}, {"is 37 a prime number", "Prime Number", "true"},
        {"is 9007199254740881 prime", "Prime Number", "true"}, {"is 9007199254740992 prime", "Prime Number", "false"},
        {"clamp 15 between 0 and 10", "Clamped", "10"}, {"clamp 15 0 10", "Clamped", "10"},
        {"clamp 5 km from 1 km to 3 km", "Clamped", "3 km"}, {"3 root of 27", "Root", "3"},
        {"3 root of -27", "Root", "-3"}, {"3 is to 4 as what is to 8", "Proportion", "6"},
        {"3 to 4 as 6 to what", "Proportion", "8"}, {"5 choose 2", "Combinations", "10"},
        {"2 permutations of 5", "Permutations", "20"}, {"log base 2 of 8", "Logarithm", "3"},
        {"8 is 2 to what power", "Logarithm", "3"}, {"150 as multiplier of 100", "Multiplier", "1.5x"},
        {"150 as a multiplier on 100", "Multiplier", "0.5x"}, {"80 is what multiplier off 100", "Multiplier", "0.2x"},
        {"100 to 150 as multiplier", "Multiplier", "1.5x"}, {"3 in multiplier", "Multiplier", "3x"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // Refusing differs from answering false: 1e16 is beyond the range where every whole number is
    // exact, so nothing can be said of it. Limits given in the wrong order are refused, not
    // swapped.
    for (const char* text : {"remainder of 10 / 0", "is 1e16 prime", "is 4.5 prime", "is 50% prime", "clamp 5 between 10 and 0"})
        EXPECT_FALSE(recogniseIntegerQuestion(*tokenize(text), text)) << text;
    // The border is the same as for the factorial: with 170 the count still fits a double, with
    // 171 it does not.
    EXPECT_EQ(countArrangements(false, 170, 170).has_value(), true);
    EXPECT_FALSE(countArrangements(false, 171, 171));
    EXPECT_EQ(countArrangements(true, 5, 0), 1.0);
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Finance, LoansGrowthAndReturns)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // The loan is paid in 360 months, and 360 * 1073.643246 - 200000 gives the interest. Growth
    // compounds yearly unless told otherwise: 1000 * 1.05^10 = 1628.89. At 0% the usual payment
    // formula would divide by zero, so 1200 / 12 = 100 needs its own path. For 1000 a month at 4%,
    // 12000 / 0.04 = 300000 is needed.
    const std::vector<Row> rows = {
        {"monthly payment on 200000 at 5% for 30 years", "Monthly Payment", "1,073.643246"},
        {"total interest on 200000 at 5% for 30 years", "Total Interest", "186,511.5686"},
        {"1000 at 5% for 10 years", "Future Value", "1,628.894627"},
        {"1000 at 5% for 10 years compounded monthly", "Future Value", "1,647.009498"},
        {"present value of 1000 at 5% for 10 years", "Present Value", "613.9132535"},
        {"interest on 1000 at 5% over 10 years", "Interest", "628.8946268"},
        {"annual return on 1000 that grew to 2000 after 5 years", "Return", "14.8698355%"},
        {"monthly return on 1000 invested 2000 returned over 5 years", "Return", "1.16194403%"},
        {"1000 invested 500 returned", "Return", "-50%"},
        {"1000 invested 1500 returned as a %", "Return", "50%"},
        {"monthly payment on 1200 at 0% for 1 year", "Monthly Payment", "100"},
        {"monthly payment on $200000 at 5% for 30 years", "Monthly Payment", "1,073.64 USD"},
        {"investment required for 1000 usd/month at 4%", "Investment", "300,000.00 USD"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The rate needs its percent sign and the term its unit, because leaving either out makes the
    // sentence mean something else. A percentage cannot be the amount invested, and a term of 1001
    // years is too long.
    for (const char* text : {"1000 at 5 for 10 years", "1000 at 5% for 10", "1000 at 5% for 1001 years", "5% at 3% for 2 years"})
        EXPECT_FALSE(CalcFinance::recogniseFinanceQuery(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Growth, EveryPhrases)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // A percentage compounds and a plain number adds: 10 to 100 at 5 a day takes 90 / 5 = 18 days,
    // while doubling at 5% takes ln 2 / ln 1.05 = 14.2 years. The step and the term may differ, so
    // a year of 10% monthly decay is 100 * 0.9^12 = 28.24.
    const std::vector<Row> rows = {
        {"1000 after 10 years at 5% every year", "Future Value", "1,628.894627"},
        {"100 after 1 year at 10% decay every month", "Future Value", "28.24295365"},
        {"years from 100 to 200 at 5% every year", "Duration", "14.20669908 yr"},
        {"months from 100 to 200 at 5% every year", "Duration", "170.480389 mo"},
        {"days from 10 to 100 at 5 every day", "Duration", "18 day"},
        {"growth every year from 100 to 200 over 5 years", "Growth Rate", "14.8698355%"},
        {"decay every year from 100 to 50 over 2 years", "Growth Rate", "29.28932188%"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The phrase needs its "every" part, a term that is a time and not negative, and a target the
    // growth can reach: with a positive rate 200 does not come down to 100.
    for (const char* text : {"1000 after 10 years at 5%", "1000 after -1 years at 5% every year",
                             "years from 200 to 100 at 5% every year", "growth every year from 100 to 200 over 5 kg"})
        EXPECT_FALSE(recogniseGrowthQuery(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(RatePhrases, TransfersSpeedUpsAndRates)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // Sizes are in bytes and line speeds in bits: 50 Mbps is 6.25 MB/s, so 4000 MB take 640 s, or
    // 10 min 40 s. Playing at double speed halves two hours, and the time saved is the other half.
    // For the flow, 5 L a minute over 120 minutes gives 600 L.
    const std::vector<Row> rows = {
        {"download 1 GB at 100 MB/s", "Duration", "10 s"},
        {"download 4 GB at 50 Mbps", "Duration", "10 min 40 s"},
        {"2 hours at 2x", "Duration", "1 hr"},
        {"time saved on 2 hours at 2x speed", "Time Saved", "1 hr"},
        {"60 mph is what per minute", "Rate", "1 mi/min"},
        {"5 l/min for 2 hours", "Total", "600 L"},
    };
    for (const auto& row : rows) {
        const auto r = ratePhraseAnswer(*tokenize(row.text), row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // Asked through the whole engine, to show that no other recogniser takes the sentence first
    // and that the answer is marked as money.
    const auto money = query("$20/h for 3 hours");
    ASSERT_TRUE(money && money->isValue());
    EXPECT_EQ(money->value()->display, "60.00 USD");
    EXPECT_TRUE(money->isCurrency);
    // The second quantity has to be a real rate: 100 MB is a size, $20 a plain amount and 60 km a
    // distance. A speed of zero or below would give an endless or negative time, so it is refused.
    for (const char* text : {"download 1 GB at 100 MB", "fetch 1 GB at 100 MB/s", "2 hours at 0x", "2 hours at -2x",
                             "2 hours at 2x faster", "10 at 2x", "60 mph is what per km", "60 km is what per hour", "$20 for 3 hours"})
        EXPECT_FALSE(ratePhraseAnswer(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(PixelDensityAndPitch, Phrases)
{
    struct Row {
        const char* text;
        const char* target;
        const char* display;
    };
    // The density is the diagonal in pixels over the one in inches: the root of 2560² + 1440² is
    // 2937.2, and divided by 27 that is 108.79. Notes are tuned to A4 = 440 Hz with twelve equal
    // steps to the octave, so Bb4 is 440 * 2^(1/12), and 1000 Hz goes to the nearest note, B5.
    const std::vector<Row> rows = {
        {"1920 px to in at 96 ppi", "Inches", "20 in"},
        {"1920 px in cm with 96 ppi", "Centimeters", "50.8 cm"},
        {"5 in to px at 300 ppi", "Pixels", "1,500 px"},
        {"ppi of 27 inch display at 2560 x 1440", "Pixels per Inch", "108.7855393 ppi"},
        {"ppi of 27 at 2560 x 1440", "Pixels per Inch", "108.7855393 ppi"},
        {"440 hz to note", "Pitch", "A4"},
        {"440 hz \u2192 note", "Pitch", "A4"},
        {"27.5 hz to note", "Pitch", "A0"},
        {"1000 hz in pitch", "Pitch", "B5"},
        {"c4 in hz", "Hertz", "261.6255653 Hz"},
        {"bb4 in hz", "Hertz", "466.1637615 Hz"},
        {"a4 to khz", "Kilohertz", "0.44 kHz"},
    };
    for (const auto& row : rows) {
        const auto r = query(row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // Without "to" and a unit there is nothing to convert to, and the density has to be given in
    // ppi. The screen size must be a length above zero, since it is the divisor.
    for (const char* text : {"1920 px at 96 ppi", "5 kg to px at 300 ppi", "1920 px to in at 96 px",
                             "ppi of 27 inch at 2560 x 1440 pixels", "ppi of 0 at 1920 x 1080", "ppi of 27 kg at 1920 x 1080"})
        EXPECT_FALSE(pixelDensityAnswer(*tokenize(text), text)) << text;
    // A note needs its octave, because the letter alone names a pitch in several of them, and both
    // notes and frequencies outside the covered range are refused.
    for (const char* text : {"5 hz to note", "a10 in hz", "a in hz"})
        EXPECT_FALSE(recognisePitchQuery(*tokenize(text), text)) << text;
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(Ingredients, DensitiesAndConversions)
{
    struct Row {
        const char* text;
        const char* expression;
        const char* target;
        const char* display;
    };
    // Volume and weight are joined by the ingredient's density: two cups of flour at 125 g each
    // are 250 g. Whole wheat flour has its own 120 g, so the longer name must be tried before
    // plain flour. From kilograms to pounds the density plays no part.
    const std::vector<Row> rows = {
        {"density of water", "density of water", "Density", "1 g/cm\u00B3"},
        {"honey density", "honey density", "Density", "1.432869212 g/cm\u00B3"},
        {"2 cups flour to g", "2 cup flour", "Grams", "250 g"},
        {"1 tbsp honey in g", "1 tbsp honey", "Grams", "21.1875 g"},
        {"500 g butter to cups", "500 g butter", "Cups", "2.202643172 cup"},
        {"1 cup of sugar as grams", "1 cup sugar", "Grams", "200 g"},
        {"2 kg flour to lb", "2 kg flour", "Pounds", "4.409245244 lb"},
        {"1 cup whole wheat flour to g", "1 cup whole wheat flour", "Grams", "120 g"},
    };
    for (const auto& row : rows) {
        const auto r = recogniseIngredientQuery(*tokenize(row.text), row.text);
        ASSERT_TRUE(r && r->isValue()) << row.text;
        EXPECT_EQ(r->expression, row.expression) << row.text;
        EXPECT_EQ(r->targetBadge.value_or(""), row.target) << row.text;
        EXPECT_EQ(r->value()->display, row.display) << row.text;
    }
    // The name has to match completely, so cold water is not water. An amount, an ingredient and a
    // weight or volume are all needed: without an ingredient the text is an ordinary unit
    // conversion.
    for (const char* text : {"density of cold water", "2 kg to lb", "flour to g", "3 m flour in g"})
        EXPECT_FALSE(recogniseIngredientQuery(*tokenize(text), text)) << text;
    // The same question typed as a normal query must reach this recogniser and not be refused
    // earlier for its unknown word.
    const auto viaEntry = query("2 cups flour to g");
    ASSERT_TRUE(viaEntry);
    EXPECT_EQ(viaEntry->value()->display, "250 g");
}

} // namespace
} // namespace kv::calc

namespace kv::calc {
namespace {

TEST(CurrencyRatesJson, RoundTripAndBadFiles)
{
    // The time ends in .25, which binary holds exactly, so a writer that cut or rounded the
    // fraction would show up in the equality below.
    const CurrencyRates rates{"USD", {{"EUR", 0.9}, {"BTC", 0.00001}}, 787654321.25};
    const auto decoded = decodeCurrencyRates(encodeCurrencyRates(rates));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rates, rates);
    EXPECT_TRUE(decoded->skippedCodes.empty());

    // Each kind of damage has its own error: a member that is absent, one of the wrong type, and
    // text that is not JSON at all. In the first row fetchedAt is missing; in the second the rates
    // are an array instead of an object.
    EXPECT_EQ(decodeCurrencyRates(R"({"base":"USD","rates":{"EUR":0.9}})").error(), CurrencyRatesDecodeError::missingMember);
    EXPECT_EQ(decodeCurrencyRates(R"({"base":"USD","rates":[0.9],"fetchedAt":1})").error(), CurrencyRatesDecodeError::wrongType);
    EXPECT_EQ(decodeCurrencyRates("not json").error(), CurrencyRatesDecodeError::notJson);

    const auto partial = decodeCurrencyRates(R"({"base":"USD","rates":{"EUR":0.9,"GBP":"x"},"fetchedAt":5,"extra":true})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->rates.rates.size(), 1u);
    // One bad rate does not cost the others: GBP is left out and named in the list, EUR stays, and
    // the unknown extra member is ignored.
    EXPECT_EQ(partial->skippedCodes, std::vector<std::string>{"GBP"});
}

} // namespace
} // namespace kv::calc
