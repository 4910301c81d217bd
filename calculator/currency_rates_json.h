#pragma once
// The JSON form of a set of exchange rates, as the rates file keeps it:
// {"base": "USD", "rates": {"EUR": 0.9, …}, "fetchedAt": <seconds since 2001-01-01 UTC>}.

#include "calculator/calc_types.h"

#include <QByteArray>

#include <expected>

namespace kv::calc {

enum class CurrencyRatesDecodeError { notJson, missingMember, wrongType };

struct DecodedCurrencyRates {
    CurrencyRates rates;
    // Codes whose rate was not a number; they are left out rather than failing the whole set.
    std::vector<std::string> skippedCodes;
};

QByteArray encodeCurrencyRates(const CurrencyRates& rates);
std::expected<DecodedCurrencyRates, CurrencyRatesDecodeError> decodeCurrencyRates(const QByteArray& json);

} // namespace kv::calc
