#pragma once
// The unit registry and the unit algebra: looking units up by what the user typed, reading
// unit expressions (kg*m/s^2), forming products, quotients and powers of units, and the few
// special conversions (reciprocals, arc and nautical miles, rates over time).

#include "calculator/calc_types.h"
#include "calculator/currency.h"

namespace kv::calc {

using UnitRegistry = StringMap<UnitRef>;

// Every unit key (aliases, SI-prefixed and data-rate forms) to its unit; keys match exactly.
const UnitRegistry& unitRegistry();
UnitRef findUnit(std::string_view key);
// The key as typed, else in lower case.
UnitRef unitNamed(std::string_view text);
// A registry key, else a currency word as a currency unit.
UnitRef lookupUnit(std::string_view text);
UnitRef currencyUnit(const CurrencyDef& currency);

// Unit expressions over tokens; `index` moves past what was read.
UnitRef parseUnitProduct(const CalcTokens& tokens, std::size_t& index, std::size_t end);
UnitRef parseUnitFactor(const CalcTokens& tokens, std::size_t& index, std::size_t end);
UnitRef parseCompoundUnit(const CalcTokens& tokens, std::size_t begin, std::size_t end);
inline UnitRef parseCompoundUnit(const CalcTokens& tokens) { return parseCompoundUnit(tokens, 0, tokens.size()); }

UnitRef raiseUnit(const UnitDef& unit, double power);
UnitRef combineUnits(const UnitDef& a, const UnitDef& b, bool divide);
bool isReciprocalConvertible(const UnitDef& source, const UnitDef& target, bool permit);
std::optional<double> convertArcAndNauticalMiles(const UnitDef& source, const UnitDef& target, double amount);
UnitRef distanceUnitForRate(const UnitDef& rate);
UnitRef unitForRateTimesDuration(const UnitDef& a, const UnitDef& b);
// The named unit shown for a dimension (newtons for length·mass·time⁻²).
UnitRef preferredUnit(const CalcDimension& dimension);

struct DefaultTarget {
    const char* key;
    bool showsFeetAndInches;
};
const DefaultTarget* defaultConversionTarget(std::string_view symbol);

// Two units of one kind named by a target such as "ft and in": larger first.
std::optional<std::pair<UnitRef, UnitRef>> mixedUnitPair(std::string_view text);
std::optional<std::string> mixedUnitText(const UnitDef& unit, const UnitDef& larger, const UnitDef& smaller, double amount);

} // namespace kv::calc
