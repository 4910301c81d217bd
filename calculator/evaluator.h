#pragma once
// Evaluates a token list directly by recursive descent with precedence climbing, applying
// the value arithmetic (units, currencies, percentages, temperatures) at every operator.

#include "calculator/calc_types.h"

namespace kv::calc {

class CalcExpressionParser {
public:
    CalcExpressionParser(CalcTokens tokens, const CurrencyRates* rates);

    const CalcTokens tokens;
    const CurrencyRates* const rates;
    std::int64_t position = 0;
    std::int64_t operationCount = 0;
    std::int64_t dimensionCount = 0;
    bool usedCurrency = false;
    bool usedCurrencyRate = false;
    std::vector<std::string> currencyCodes;
    std::optional<std::string> issue;
    // A trigonometric function was asked for its value at a pole, where it has none.
    bool reachedPole = false;

    // The whole list as one expression; nothing unless every token is read.
    std::optional<CalcValue> parseTopLevel();
    std::optional<double> convertCurrency(const std::string& from, const std::string& to, double amount);
    // The value in the unit or currency named by `target` ("mi", "km/h", "eur").
    std::optional<CalcValue> convertValue(const CalcValue& value, std::string_view target);

    // Value arithmetic, public so recognisers and tests can use it on their own values.
    std::optional<CalcValue> makeValue(double baseAmount, const CalcDimension& dimension, UnitRef unit);
    std::optional<double> convertAmount(const UnitDef& from, const UnitDef& to, double amount);
    std::optional<CalcValue> addValues(bool subtract, const CalcValue& left, const CalcValue& right, bool implicit);
    std::optional<CalcValue> multiplyValues(const CalcValue& left, const CalcValue& right);
    std::optional<CalcValue> combineUnitValues(const CalcValue& left, const CalcValue& right, bool divide);
    std::optional<CalcValue> divideValues(const CalcValue& left, const CalcValue& right);
    std::optional<CalcValue> raiseValue(const CalcValue& value, double exponent);
    std::optional<CalcValue> rootValue(const CalcValue& value, double degree);
    std::optional<double> comparableAmount(const CalcValue& right, const CalcValue& left);
    std::optional<CalcValue> compareValues(CalcOperator op, const CalcValue& left, const CalcValue& right);

private:
    struct BinaryOperator {
        enum class Role { add, subtract, multiply, divide, power, modulo, bitwise, compare } role;
        CalcOperator op;
        int precedence;
        int rightPrecedence;
        bool consumes;
    };

    const CalcToken* peek(std::int64_t offset = 0) const;
    std::optional<CalcValue> parseBinary(int minimum);
    std::optional<CalcValue> parsePostfix();
    std::optional<CalcValue> parsePrimary();
    std::optional<BinaryOperator> nextBinaryOperator(const CalcValue& left) const;
    bool startsImplicitAddition(std::size_t index) const;
    std::optional<CalcValue> callListFunction(const std::string& name);
    std::optional<std::size_t> matchingParenIndex() const;
    std::optional<CalcValue> evaluateGroup(std::size_t end);
    std::optional<CalcValue> evaluateRange(std::size_t end);
    std::optional<CalcValue> applyOneArgumentFunction(const std::string& name, const CalcValue& x);
    void noteCurrency(const std::string& code);
    UnitRef unitOfValue(const CalcValue& value) const;
    void fail(std::string message) { issue = std::move(message); }

    int depth = 0;
};

// A token list as one expression without exchange rates; nothing for truth values.
std::optional<CalcValue> evaluateTokens(const CalcTokens& tokens);

// Where a trailing conversion starts within [begin, end): the index of its word and the
// target's text ("to km/h"), used for groups and function arguments.
std::optional<std::pair<std::size_t, std::string>> splitTrailingConversion(const CalcTokens& tokens, std::size_t begin, std::size_t end);
std::string tokenText(const CalcTokens& tokens, std::size_t begin, std::size_t end);
bool isConversionWord(const CalcToken& token);

} // namespace kv::calc
