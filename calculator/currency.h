#pragma once
// The calculator's vocabulary of money: currency words and symbols, the crypto codes the rate
// feed asks for, and reading a token list as a conversion between two currencies.

#include "calculator/calc_types.h"

#include <string>
#include <string_view>
#include <unordered_map>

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

// The outcome of reading a conversion between two currencies.
struct ConversionParse {
    enum class Kind { converted, mismatch, noRate, unavailable };
    Kind kind = Kind::unavailable;
    // converted: the amount read, both currencies and the converted amount.
    double input = 0;
    CurrencyDef from;
    CurrencyDef to;
    double output = 0;
    // mismatch: the kinds named in the message ("Weight", "Currency").
    std::string fromTitle;
    std::string toTitle;
    // noRate: the code without a usable rate.
    std::string code;

    static ConversionParse converted(double input, CurrencyDef from, CurrencyDef to, double output)
    {
        ConversionParse p;
        p.kind = Kind::converted;
        p.input = input;
        p.from = std::move(from);
        p.to = std::move(to);
        p.output = output;
        return p;
    }
    static ConversionParse mismatch(std::string fromTitle, std::string toTitle)
    {
        ConversionParse p;
        p.kind = Kind::mismatch;
        p.fromTitle = std::move(fromTitle);
        p.toTitle = std::move(toTitle);
        return p;
    }
    static ConversionParse noRate(std::string code)
    {
        ConversionParse p;
        p.kind = Kind::noRate;
        p.code = std::move(code);
        return p;
    }
    static ConversionParse unavailable() { return {}; }
};

CalcTokens moveLeadingCurrency(const CalcTokens& tokens);
std::optional<ConversionParse> parseConversion(const CalcTokens& tokens, const CurrencyRates* rates);
std::optional<ConversionParse> parseAdjacentConversion(const CalcTokens& tokens, const CurrencyRates* rates);

} // namespace CalcCurrency

// One currency symbol scalar to its lower-case code ("$" → "usd").
std::optional<std::string_view> currencySymbolCode(char32_t symbol);

// What a conversion without any rates says: that no source is set and how to set one, or that
// the rates could not be fetched. The rate store tells it which; any thread.
void setRateSourceMissing(bool missing);
std::string exchangeRatesUnavailableMessage();

} // namespace kv::calc
