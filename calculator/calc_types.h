#pragma once
// The value types the calculator passes between tokenizer, evaluator and recognisers.
// All text is UTF-8 in std::string: the engine runs on every keystroke, and staying out of
// QString keeps it cheap and usable from the fuzzer without a Qt event loop.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::calc {

// Exponents of the eight base quantities of a physical quantity.
struct CalcDimension {
    enum Axis { length, mass, time, data, electricCurrent, pixels, currency, substance };
    std::array<double, 8> exponents{};

    static const CalcDimension& dimensionless();
    static CalcDimension of(std::initializer_list<std::pair<Axis, double>> parts);

    double operator[](Axis axis) const { return exponents[axis]; }
    // Exponent-wise: 0 equals -0, a NaN exponent makes dimensions unequal.
    bool operator==(const CalcDimension& other) const;
    CalcDimension operator+(const CalcDimension& other) const;
    CalcDimension operator-(const CalcDimension& other) const;
    CalcDimension operator*(double power) const;
    bool isZero() const;
    std::size_t hash() const;
};

struct CalcDimensionHash {
    std::size_t operator()(const CalcDimension& d) const { return d.hash(); }
};

enum class UnitCategory {
    length, weight, temperature, time, area, volume, digitalStorage, angle, speed, pressure,
    dataRate, acceleration, force, energy, power, frequency, electricCurrent, voltage, resistance,
    electricCharge, volumeFlow, capacitance, inductance, conductance, magneticFlux,
    magneticFluxDensity, torque, substance, fuelEconomy, fuelConsumption, pixels, pixelArea,
    pixelDensity, compound
};

// Every category in declaration order.
const std::array<UnitCategory, 34>& allUnitCategories();
std::optional<UnitCategory> unitCategoryFromRaw(std::string_view raw);
std::string_view unitCategoryRaw(UnitCategory category);
// The display title used in messages ("Length", "Volume Flow Rate", "Compound Units"), in
// the interface language.
std::string unitCategoryTitle(UnitCategory category);
std::optional<CalcDimension> unitCategoryDimension(UnitCategory category);

// A badge, title or message of an answer in the interface language. The English text is the
// key, and is what shows when no installed translation knows it; "%1" in a key takes `arg`.
std::string calcText(const char* english);
std::string calcText(const std::string& english);
std::string calcText(const char* english, const std::string& arg);
std::string calcText(const char* english, const std::string& first, const std::string& second);

struct CurrencyDef {
    std::string code;
    std::string name;
    bool operator==(const CurrencyDef&) const = default;
};

struct UnitDef {
    std::string symbol;
    std::string name;
    UnitCategory category = UnitCategory::compound;
    double factor = 1;
    double offset = 0;
    std::optional<CalcDimension> derivedDimension;
    std::optional<CurrencyDef> currency;

    // derivedDimension, else the category's base dimension; none for temperature and angle.
    std::optional<CalcDimension> dimension() const;
    double currencyExponent() const;
    bool isCompatible(const UnitDef& other) const;
    bool operator==(const UnitDef& other) const;
};
using UnitRef = std::shared_ptr<const UnitDef>;

struct CurrencyRates {
    std::string base;
    std::map<std::string, double> rates;
    double fetchedAt = 0; // seconds since 2001-01-01 UTC

    // Units of `code` per unit of the base; "SATS" derives from BTC; bad entries count as none.
    std::optional<double> rate(std::string_view code) const;
    bool operator==(const CurrencyRates&) const = default;
};

enum class CalcNumberBase { binary = 2, octal = 8, decimal = 10, hexadecimal = 16 };
// "Binary", "Hexadecimal" ... in the interface language.
std::string numberBaseName(CalcNumberBase base);
std::optional<CalcNumberBase> numberBaseWord(std::string_view word);

enum class CalcOperator {
    add, subtract, multiply, divide, power, factorial, percent, open, close, bitAnd, bitOr,
    bitNot, bitXor, shiftLeft, shiftRight, equal, notEqual, less, greater, lessEqual, greaterEqual
};
// The display symbol ("«" for shiftLeft, "≡" for equal); typed input uses other spellings.
std::string_view operatorSymbol(CalcOperator op);
std::optional<CalcOperator> operatorFromRaw(std::string_view raw);
int bindingPower(CalcOperator op);
std::optional<double> applyIntegerOperator(CalcOperator op, double a, double b);

struct CalcToken {
    enum class Kind { number, compactNumber, intLiteral, ident, op, arrow, comma };
    Kind kind = Kind::number;
    double number = 0;
    std::uint64_t integer = 0;
    CalcNumberBase base = CalcNumberBase::decimal;
    std::string text;
    CalcOperator op = CalcOperator::add;

    static CalcToken makeNumber(double v) { CalcToken t; t.kind = Kind::number; t.number = v; return t; }
    static CalcToken makeCompact(double v) { CalcToken t; t.kind = Kind::compactNumber; t.number = v; return t; }
    static CalcToken makeInt(std::uint64_t v, CalcNumberBase b) { CalcToken t; t.kind = Kind::intLiteral; t.integer = v; t.base = b; return t; }
    static CalcToken makeIdent(std::string s) { CalcToken t; t.kind = Kind::ident; t.text = std::move(s); return t; }
    static CalcToken makeOp(CalcOperator o) { CalcToken t; t.kind = Kind::op; t.op = o; return t; }
    static CalcToken makeArrow() { CalcToken t; t.kind = Kind::arrow; return t; }
    static CalcToken makeComma() { CalcToken t; t.kind = Kind::comma; return t; }

    bool isNumber() const { return kind == Kind::number || kind == Kind::compactNumber; }
    bool isIdent(std::string_view word) const { return kind == Kind::ident && text == word; }
    bool isOp(CalcOperator o) const { return kind == Kind::op && op == o; }
    bool operator==(const CalcToken& other) const;
};
using CalcTokens = std::vector<CalcToken>;

struct CalcValue {
    enum class Kind { unit, currency, scalar };
    double amount = 0;
    Kind kind = Kind::scalar;
    UnitRef unit;             // set when kind == unit
    CurrencyDef currencyDef;  // set when kind == currency
    bool isPercent = false;
    bool isBoolean = false;
    bool isFuelRatio = false;

    static CalcValue scalar(double amount) { CalcValue v; v.amount = amount; return v; }
    static CalcValue inUnit(double amount, UnitRef unit)
    {
        CalcValue v; v.amount = amount; v.kind = Kind::unit; v.unit = std::move(unit); return v;
    }
    static CalcValue money(double amount, CurrencyDef currency)
    {
        CalcValue v; v.amount = amount; v.kind = Kind::currency; v.currencyDef = std::move(currency); return v;
    }
    // A percentage counts as its hundredth wherever it is used as a number.
    double effective() const { return isPercent ? amount / 100 : amount; }
    bool isPlain() const { return kind == Kind::scalar; }
};

struct CalcResult {
    struct Value {
        std::string display;
        std::string copyText;
        bool operator==(const Value&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    // The answer or a message, never both. (A plain tagged pair rather than std::variant, which
    // the clang used for fuzzing cannot instantiate with libstdc++ 12.)
    class Payload {
    public:
        Payload() = default;
        Payload(Value v)
            : m_value(std::move(v))
        {
        }
        Payload(Error e)
            : m_error(std::move(e))
            , m_isError(true)
        {
        }
        const Value* value() const { return m_isError ? nullptr : &m_value; }
        Value* value() { return m_isError ? nullptr : &m_value; }
        const Error* error() const { return m_isError ? &m_error : nullptr; }
        bool operator==(const Payload& other) const
        {
            return m_isError == other.m_isError && (m_isError ? m_error == other.m_error : m_value == other.m_value);
        }

    private:
        Value m_value;
        Error m_error;
        bool m_isError = false;
    };

    std::string expression;
    std::optional<std::string> sourceBadge;
    std::optional<std::string> targetBadge;
    Payload payload;
    bool canChain = false;
    bool isCurrency = false;
    // What the history keeps as the calculation when `expression` shows a reading rather than
    // the question: a time-zone answer shows the local clock ("10:00" beside "19:00 Tokyo"),
    // which alone would leave a history entry that no longer says what was asked.
    std::optional<std::string> historyExpression;

    bool isValue() const { return payload.value() != nullptr; }
    const Value* value() const { return payload.value(); }
    const Error* error() const { return payload.error(); }
    bool operator==(const CalcResult&) const = default;
};

} // namespace kv::calc
