#pragma once
// The calculator's vocabulary of money: currency words and symbols, the crypto codes the rate
// feed asks for, and reading a token list as a conversion between two currencies.

#include "calculator/calc_types.h"

#include <string_view>
#include <unordered_map>
#include <variant>

namespace kv::calc {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

namespace CalcCurrency {

// Lower-case word or code to currency ("usd", "euros", "bitcoin", "sats", "dollar").
const StringMap<CurrencyDef>& currencyWords();
const CurrencyDef* currencyWord(std::string_view word);
const std::vector<std::string>& cryptoCodes();
// The display word used in messages for the money side ("Currency").
std::string currencyLabel();

struct Converted {
    double input;
    CurrencyDef from;
    CurrencyDef to;
    double output;
};
struct Mismatch {
    std::string from;
    std::string to;
};
struct NoRate {
    std::string code;
};
struct Unavailable {};
using ConversionParse = std::variant<Converted, Mismatch, NoRate, Unavailable>;

CalcTokens moveLeadingCurrency(const CalcTokens& tokens);
std::optional<ConversionParse> parseConversion(const CalcTokens& tokens, const CurrencyRates* rates);
std::optional<ConversionParse> parseAdjacentConversion(const CalcTokens& tokens, const CurrencyRates* rates);

} // namespace CalcCurrency

// One currency symbol scalar to its lower-case code ("$" → "usd").
std::optional<std::string_view> currencySymbolCode(char32_t symbol);

} // namespace kv::calc
