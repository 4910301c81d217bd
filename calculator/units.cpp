/*
 * Turns unit names and unit expressions into shared unit definitions, and works out which units
 * suit a result. A registry is built once from a text table plus generated prefixes, and the name
 * lookups, the token parser and the preferred-unit table all read from it. The parser splits an
 * expression into products and factors, and each multiplication, division or power yields a new
 * compound unit with its own factor, symbol and dimension. Failure travels upward as a null unit
 * or an empty optional, so callers must check before dereferencing.
 */
#include "calculator/units.h"

#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/unit_table_text.h"
#include "platform/numbers.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

namespace kv::calc {

namespace {

// Empty pieces are dropped, so "a||b" split at '|' gives two parts, not three. The parts are views
// into the argument and must not outlive its storage. The last piece sets start to size + 1, which
// ends the loop.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

double tableNumber(std::string_view text)
{
    const auto value = parseDouble(text);
    if (!value) {
        // The table is part of the program: a number that does not parse is a defect.
        assert(false && "unit table number");
        // With NDEBUG the assert compiles to nothing, so the abort is what keeps an empty optional
        // from being dereferenced below.
        std::abort();
    }
    return *value;
}

// The three stages depend on their order. Table rows come first, the decimal prefixes then fill
// only keys that are still free, and the data rates and bit sizes at the end overwrite whatever
// holds their key.
UnitRegistry buildUnitRegistry()
{
    UnitRegistry registry;
    registry.reserve(1024);
    UnitCategory current = UnitCategory::length;
    for (std::string_view line : split(unitTableText, '\n')) {
        const auto fields = split(line, '|');
        // A line with a single field is a category heading and applies to the rows after it until
        // the next heading. Rows ahead of the first heading would count as length.
        if (fields.size() == 1) {
            const auto category = unitCategoryFromRaw(fields[0]);
            if (!category)
                std::abort();
            current = *category;
            continue;
        }
        // A row reads symbol, name, factor, aliases and an optional offset. Since split drops
        // empty fields, a blank field would lower the count and shift the later ones, so each
        // field present needs some text.
        if (fields.size() != 4 && fields.size() != 5)
            std::abort();
        auto unit = std::make_shared<UnitDef>();
        unit->symbol = std::string(fields[0]);
        unit->name = std::string(fields[1]);
        unit->category = current;
        unit->factor = tableNumber(fields[2]);
        unit->offset = fields.size() == 5 ? tableNumber(fields[4]) : 0.0;
        // Aliases of a row share one UnitDef. The symbol is not a key by itself, so it is found
        // here only if it is also listed as an alias. A repeated alias goes to the later row.
        for (std::string_view alias : split(fields[3], ','))
            registry[std::string(alias)] = unit;
    }

    struct Prefix {
        const char* symbol;
        const char* name;
        double multiplier;
    };
    static constexpr Prefix prefixes[] = {
        {"p", "Pico", 1e-12}, {"n", "Nano", 1e-09}, {"\u00B5", "Micro", 1e-06}, {"m", "Milli", 0.001},
        {"c", "Centi", 0.01}, {"d", "Deci", 0.1}, {"k", "Kilo", 1000}, {"M", "Mega", 1e6},
        {"G", "Giga", 1e9}, {"T", "Tera", 1e12}, {"P", "Peta", 1e15}};
    // Only these keys receive prefixes, and a key absent from the table is skipped. The gram is
    // listed rather than the kilogram, so "k" makes kg from g with factor 1000 times that of g.
    static constexpr const char* baseKeys[] = {"m", "g", "s", "hz", "n", "j", "w", "pa"};
    for (const auto& prefix : prefixes) {
        for (const char* key : baseKeys) {
            auto it = registry.find(key);
            if (it == registry.end())
                continue;
            const UnitDef& base = *it->second;
            auto unit = std::make_shared<UnitDef>();
            unit->symbol = prefix.symbol + base.symbol;
            unit->name = prefix.name + toLower(base.name);
            unit->category = base.category;
            unit->factor = base.factor * prefix.multiplier;
            const std::string lowerName = toLower(unit->name);
            // The symbol keeps its case as a key because mW and MW are different units. The name
            // is stored in lower case, with and without a final s: a base named "Meters" would
            // give "kilometers" and "kilometer".
            std::vector<std::string> keys = {unit->symbol, lowerName,
                                             lowerName.ends_with('s') ? lowerName.substr(0, lowerName.size() - 1) : lowerName};
            if (std::string_view(prefix.symbol) == "\u00B5") {
                keys.push_back("u" + base.symbol);
                keys.push_back("\u03BC" + base.symbol);
            }
            // try_emplace leaves an existing key alone, so a unit from the table, or from an
            // earlier prefix, wins over one generated here.
            for (const auto& k : keys)
                registry.try_emplace(k, unit);
        }
    }

    struct RatePrefix {
        const char* p;
        const char* q;
        double x;
    };
    static constexpr RatePrefix ratePrefixes[] = {
        {"", "", 1}, {"k", "Kilo", 1000}, {"M", "Mega", 1e6}, {"G", "Giga", 1e9}, {"T", "Tera", 1e12},
        {"Ki", "Kibi", 1024}, {"Mi", "Mebi", 1048576}, {"Gi", "Gibi", 1073741824}, {"Ti", "Tebi", 1099511627776}};
    // Factors count bytes, so a bit is 0.125: "k" gives 1000 for kB/s and 125 for kbit and kbit/s,
    // while "Ki" gives 1024 and 128.
    for (const auto& rp : ratePrefixes) {
        const std::string p = rp.p;
        const std::string q = rp.q;
        auto byteRate = std::make_shared<UnitDef>();
        byteRate->symbol = p + "B/s";
        byteRate->name = q.empty() ? "Bytes per Second" : q + "bytes per Second";
        byteRate->category = UnitCategory::dataRate;
        byteRate->factor = rp.x;
        registry[byteRate->symbol] = byteRate;
        // The empty prefix adds just B/s; the bit units below are generated for named prefixes
        // only.
        if (p.empty())
            continue;
        auto bits = std::make_shared<UnitDef>();
        bits->symbol = p + "bit";
        bits->name = q + "bits";
        bits->category = UnitCategory::digitalStorage;
        bits->factor = rp.x * 0.125;
        registry[bits->symbol] = bits;
        auto bitRate = std::make_shared<UnitDef>();
        bitRate->symbol = p + "bit/s";
        bitRate->name = q + "bits per Second";
        bitRate->category = UnitCategory::dataRate;
        bitRate->factor = rp.x * 0.125;
        registry[bitRate->symbol] = bitRate;
    }
    return registry;
}

// Tells the callers when a symbol needs brackets before a power or a division is attached to it.
bool hasSlashOrDot(std::string_view symbol)
{
    return symbol.find('/') != std::string_view::npos || symbol.find("\u00B7") != std::string_view::npos;
}

// The category says only that the unit is compound, so what it measures rests entirely on the
// dimension passed in. The currency must be present exactly when the dimension still contains one;
// both callers clear it when the exponent is zero.
UnitRef makeCompound(std::string symbol, double factor, const CalcDimension& dimension, std::optional<CurrencyDef> currency)
{
    auto unit = std::make_shared<UnitDef>();
    unit->symbol = std::move(symbol);
    unit->name = unitCategoryTitle(UnitCategory::compound);
    unit->category = UnitCategory::compound;
    unit->factor = factor;
    unit->derivedDimension = dimension;
    unit->currency = std::move(currency);
    return unit;
}

std::string replaceSuperscripts(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Each superscript takes two bytes in UTF-8, hence the step of two. Near the end of the
        // text compare shortens its range, so a single last byte is simply copied.
        if (text.compare(i, 2, "\u00B2") == 0) { out += '2'; i += 2; }
        else if (text.compare(i, 2, "\u00B3") == 0) { out += '3'; i += 2; }
        else out += text[i++];
    }
    return out;
}

} // namespace

const UnitRegistry& unitRegistry()
{
    // Built on first use and unchanged afterwards; C++ guarantees that concurrent first calls
    // initialise it once.
    static const UnitRegistry registry = buildUnitRegistry();
    return registry;
}

UnitRef findUnit(std::string_view key)
{
    const auto& registry = unitRegistry();
    auto it = registry.find(key);
    return it == registry.end() ? nullptr : it->second;
}

// The exact spelling is tried first because case can tell units apart. Lower case is only the
// fallback, so "KM" can still reach "km".
UnitRef unitNamed(std::string_view text)
{
    if (auto unit = findUnit(text))
        return unit;
    return findUnit(toLower(text));
}

// Each call makes a new object, so two units of the same currency must be compared by content, not
// by pointer. The category is compound, and the currency dimension of power 1 marks it as money.
UnitRef currencyUnit(const CurrencyDef& currency)
{
    auto unit = std::make_shared<UnitDef>();
    unit->symbol = currency.code;
    unit->name = currency.name;
    unit->category = UnitCategory::compound;
    unit->derivedDimension = CalcDimension::of({{CalcDimension::currency, 1}});
    unit->currency = currency;
    return unit;
}

// Units take precedence over currency words with the same spelling. Unlike unitNamed, this does
// not retry the unit registry in lower case.
UnitRef lookupUnit(std::string_view text)
{
    if (auto unit = findUnit(text))
        return unit;
    if (const CurrencyDef* currency = CalcCurrency::currencyWord(text))
        return currencyUnit(*currency);
    return nullptr;
}

UnitRef raiseUnit(const UnitDef& unit, double power)
{
    const auto dimension = unit.dimension();
    if (!dimension)
        return nullptr;
    const double currencyExponent = unit.currencyExponent() * power;
    // Money may appear only to the power -1, 0 or 1, so squaring a price or taking its square root
    // is refused. The negated comparison also rejects NaN.
    if (!(std::fabs(currencyExponent) <= 1) || std::trunc(currencyExponent) != currencyExponent)
        return nullptr;
    const double factor = std::pow(unit.factor, power);
    // pow can overflow to infinity or underflow to zero, and either would ruin later conversions,
    // which divide by factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return nullptr;
    // Brackets keep the power on the whole symbol: "m/s" squared becomes "(m/s)²", whereas "m/s²"
    // would square only the second.
    std::string symbol = hasSlashOrDot(unit.symbol) ? "(" + unit.symbol + ")" : unit.symbol;
    if (power == 2)
        symbol += "\u00B2";
    else if (power == 3)
        symbol += "\u00B3";
    else
        symbol += "^" + formatNumber(power);
    std::optional<CurrencyDef> currency;
    if (currencyExponent != 0)
        currency = unit.currency;
    return makeCompound(std::move(symbol), factor, *dimension * power, std::move(currency));
}

// Units in two different currencies are not combined, since no exchange rate is applied here. With
// the same currency the exponents add or cancel: USD/kg divided by USD gives exponent 0 and a unit
// without currency, while USD times USD gives 2 and is refused.
UnitRef combineUnits(const UnitDef& a, const UnitDef& b, bool divide)
{
    const auto da = a.dimension();
    const auto db = b.dimension();
    if (!da || !db)
        return nullptr;
    if (a.currency && b.currency && !(*a.currency == *b.currency))
        return nullptr;
    const double s = divide ? -1 : 1;
    const double currencyExponent = a.currencyExponent() + s * b.currencyExponent();
    if (std::fabs(currencyExponent) > 1)
        return nullptr;
    double factor = 0;
    std::string symbol;
    if (divide) {
        factor = a.factor / b.factor;
        // Only the divisor needs brackets: m divided by "m/s" must read "m/(m/s)". Without them,
        // reading from left to right would divide by s again.
        symbol = a.symbol + "/" + (hasSlashOrDot(b.symbol) ? "(" + b.symbol + ")" : b.symbol);
    } else {
        factor = a.factor * b.factor;
        symbol = a.symbol + "\u00B7" + b.symbol;
    }
    if (!(factor > 0) || !std::isfinite(factor))
        return nullptr;
    std::optional<CurrencyDef> currency;
    if (currencyExponent != 0)
        currency = a.currency ? a.currency : b.currency;
    return makeCompound(std::move(symbol), factor, divide ? *da - *db : *da + *db, std::move(currency));
}

namespace {

// A power after a unit name read as one word with a slash ("m/s" in m/s^2) belongs to the
// part after the slash, as it would if the name had been written out unit by unit.
UnitRef raiseSlashName(std::string_view name, const UnitDef& unit, double power)
{
    const std::size_t slash = name.rfind('/');
    // A slash at either end leaves one half empty, so there is nothing to take apart and the power
    // applies to the whole unit.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size())
        return raiseUnit(unit, power);
    UnitRef numerator = lookupUnit(name.substr(0, slash));
    UnitRef denominator = lookupUnit(name.substr(slash + 1));
    if (!numerator || !denominator)
        return raiseUnit(unit, power);
    UnitRef raised = raiseUnit(*denominator, power);
    UnitRef combined = raised ? combineUnits(*numerator, *raised, true) : nullptr;
    if (!combined)
        return nullptr;
    // Prefer the named unit when the table has one ("m/s2" for m/s^2).
    if (power == 2 || power == 3) {
        // For "m/s" and 2 the key is "m/s2". The dimension and the factor, within one part in
        // 10^12, must both agree, so a key that merely happens to match cannot change the value.
        if (UnitRef named = findUnit(std::string(name) + formatNumber(power));
            named && named->dimension() == combined->dimension() && std::fabs(named->factor - combined->factor) <= 1e-12 * combined->factor)
            return named;
    }
    return combined;
}

} // namespace

// Reads a unit word or a bracketed product, then an optional power. On success index stands after
// the last token used; on failure it may already have moved, so a caller that wants to continue
// must pass a copy.
UnitRef parseUnitFactor(const CalcTokens& tokens, std::size_t& index, std::size_t end)
{
    if (index >= end)
        return nullptr;
    UnitRef base;
    const CalcToken& first = tokens[index];
    const bool slashName = first.kind == CalcToken::Kind::ident && first.text.find('/') != std::string::npos;
    if (first.kind == CalcToken::Kind::ident) {
        base = lookupUnit(first.text);
        // A superscript power is read into the word ("s²" becomes s2); inside a unit
        // expression it means the power even where the table has no squared form of the unit.
        if (!base && first.text.size() > 1 && (first.text.back() == '2' || first.text.back() == '3')) {
            // With no entry for "h2", the stem "h" is looked up and squared. Only the registry is
            // searched for the stem, so a currency word followed by 2 or 3 is not read as a power.
            if (UnitRef stem = findUnit(std::string_view(first.text).substr(0, first.text.size() - 1)))
                base = raiseUnit(*stem, first.text.back() == '2' ? 2 : 3);
        }
        if (!base)
            return nullptr;
        ++index;
    } else if (first.isOp(CalcOperator::open)) {
        ++index;
        // The inner product stops at the first token it cannot use, which must be the closing
        // bracket.
        base = parseUnitProduct(tokens, index, end);
        if (!base || index >= end || !tokens[index].isOp(CalcOperator::close))
            return nullptr;
        ++index;
    } else {
        return nullptr;
    }
    if (index < end && tokens[index].isOp(CalcOperator::power)) {
        ++index;
        bool negative = false;
        if (index < end && tokens[index].isOp(CalcOperator::subtract)) {
            negative = true;
            ++index;
        }
        // The exponent must be one number token of at most 16, with an optional minus before it.
        // Writing the limit as a negated <= makes NaN fail too.
        if (index >= end || tokens[index].kind != CalcToken::Kind::number || !(tokens[index].number <= 16))
            return nullptr;
        const double power = negative ? -tokens[index].number : tokens[index].number;
        ++index;
        return slashName ? raiseSlashName(first.text, *base, power) : raiseUnit(*base, power);
    }
    return base;
}

// Works from left to right, so m/s/s is (m/s)/s. An operator whose right side is no unit, or
// cannot be combined, is left unread: in "km * 3" the result is km and index stays on the
// operator.
UnitRef parseUnitProduct(const CalcTokens& tokens, std::size_t& index, std::size_t end)
{
    UnitRef current = parseUnitFactor(tokens, index, end);
    if (!current)
        return nullptr;
    while (index < end && (tokens[index].isOp(CalcOperator::multiply) || tokens[index].isOp(CalcOperator::divide))) {
        const bool divide = tokens[index].isOp(CalcOperator::divide);
        std::size_t probe = index + 1;
        UnitRef factor = parseUnitFactor(tokens, probe, end);
        if (!factor)
            break;
        UnitRef combined = combineUnits(*current, *factor, divide);
        if (!combined)
            break;
        current = std::move(combined);
        index = probe;
    }
    return current;
}

UnitRef parseCompoundUnit(const CalcTokens& tokens, std::size_t begin, std::size_t end)
{
    std::size_t index = begin;
    UnitRef unit = parseUnitProduct(tokens, index, end);
    // Leftover tokens make the whole range invalid, so a partly understood expression is not
    // accepted as a unit.
    return unit && index == end ? unit : nullptr;
}

bool isReciprocalConvertible(const UnitDef& source, const UnitDef& target, bool permit)
{
    const auto ds = source.dimension();
    const auto dt = target.dimension();
    if (!ds || !dt)
        return false;
    const auto fuel = [](UnitCategory c) { return c == UnitCategory::fuelEconomy || c == UnitCategory::fuelConsumption; };
    // Reciprocal dimensions add up to zero: length^-2 plus length^2 cancels. Two units of the same
    // kind would give length^-4 and return false, as they need no inversion. The permit flag lets
    // a source outside the fuel categories through, but the target must still be a fuel unit.
    if (fuel(target.category) && (fuel(source.category) || permit))
        return (*ds + *dt).isZero();
    // Besides fuel, only speed and pace are inverted, in either direction. Other reciprocal pairs,
    // such as seconds and hertz, return false.
    const CalcDimension speed = CalcDimension::of({{CalcDimension::length, 1}, {CalcDimension::time, -1}});
    const CalcDimension pace = CalcDimension::of({{CalcDimension::length, -1}, {CalcDimension::time, 1}});
    return (*ds == speed && *dt == pace) || (*ds == pace && *dt == speed);
}

std::optional<double> convertArcAndNauticalMiles(const UnitDef& source, const UnitDef& target, double amount)
{
    // One arcminute corresponds to 1852 m, so a radian is 1852 * 10800 / pi metres. One degree,
    // 0.0174533 rad, gives 111120 m, or 60 nautical miles.
    constexpr double metresPerRadian = 6366707.019493707;
    if (source.category == UnitCategory::angle && target.symbol == "nmi")
        return amount * source.factor * metresPerRadian / target.factor;
    if (source.symbol == "nmi" && target.category == UnitCategory::angle)
        return amount * source.factor / metresPerRadian / target.factor;
    return std::nullopt;
}

UnitRef distanceUnitForRate(const UnitDef& rate)
{
    // Registry keys spell powers with plain digits, so "m³/s" must become "m3/s" before its first
    // part can be found as "m3".
    const std::string text = replaceSuperscripts(rate.symbol);
    std::string candidate;
    if (text == "mph")
        candidate = "mi";
    else if (text == "kn")
        candidate = "nmi";
    else {
        const auto pieces = split(text, '/');
        if (pieces.empty())
            return nullptr;
        candidate = std::string(pieces.front());
    }
    // A symbol without a slash comes back unchanged, which means there is no separate unit to take
    // from it.
    if (candidate == text)
        return nullptr;
    UnitRef unit = unitNamed(candidate);
    if (!unit)
        return nullptr;
    const auto du = unit->dimension();
    const auto dr = rate.dimension();
    // The rate's dimension times time must equal that of the unit found. This accepts km for km/h
    // but refuses m for m/s², where one factor of time is still left over.
    if (!du || !dr || !(*du == *dr + CalcDimension::of({{CalcDimension::time, 1}})))
        return nullptr;
    return unit;
}

// The operands may come in either order; if both are times, the first is taken as the duration. A
// unit derived from the rate's symbol is preferred, and the hour-based units for current and power
// are a fallback for duration units with a factor of at least 60.
UnitRef unitForRateTimesDuration(const UnitDef& a, const UnitDef& b)
{
    const UnitDef& timeUnit = a.category == UnitCategory::time ? a : b;
    const UnitDef& rate = a.category == UnitCategory::time ? b : a;
    if (timeUnit.category != UnitCategory::time)
        return nullptr;
    if (auto unit = distanceUnitForRate(rate))
        return unit;
    if (timeUnit.factor >= 60) {
        if (rate.category == UnitCategory::electricCurrent)
            return findUnit(rate.factor <= 0.001 ? "mah" : "ah");
        if (rate.category == UnitCategory::power)
            return findUnit(rate.factor >= 1000 ? "kwh" : "wh");
    }
    return nullptr;
}

UnitRef preferredUnit(const CalcDimension& dimension)
{
    static const std::unordered_map<CalcDimension, UnitRef, CalcDimensionHash> table = [] {
        std::unordered_map<CalcDimension, UnitRef, CalcDimensionHash> map;
        static constexpr const char* keys[] = {"m", "kg", "s", "m2", "m3", "b", "m/s", "pa", "bps", "m/s2", "n", "j",
                                               "w", "hz", "a", "v", "ohm", "as", "m3/s", "px", "px2", "ppi", "farad",
                                               "henry", "siemens", "wb", "tesla", "mol"};
        for (const char* key : keys) {
            UnitRef unit = findUnit(key);
            if (!unit)
                continue;
            // Assignment lets a later key replace an earlier one of equal dimension, so the order
            // of the list decides which unit is preferred.
            if (auto d = unit->dimension())
                map[*d] = unit;
        }
        return map;
    }();
    auto it = table.find(dimension);
    return it == table.end() ? nullptr : it->second;
}

// Keys are display symbols and targets are lookup names, so "°C" leads to "f". Pairs need not
// mirror each other: yd goes to m, but m goes to ft. The returned pointer refers to a static table
// and stays valid.
const DefaultTarget* defaultConversionTarget(std::string_view symbol)
{
    static const StringMap<DefaultTarget> table = [] {
        StringMap<DefaultTarget> map;
        const auto add = [&](std::initializer_list<std::pair<const char*, const char*>> list) {
            for (const auto& [from, to] : list)
                map[from] = DefaultTarget{to, false};
        };
        add({{"mm", "in"}, {"cm", "in"}, {"km", "mi"}, {"dm", "cm"}, {"in", "cm"}, {"ft", "m"}, {"yd", "m"}, {"mi", "km"}});
        // The only entry whose second field is true, which is why it bypasses the add helper.
        map["m"] = DefaultTarget{"ft", true};
        add({{"mg", "g"}, {"g", "oz"}, {"kg", "lb"}, {"oz", "g"}, {"lb", "kg"}});
        add({{"\u00B0C", "f"}, {"\u00B0F", "c"}, {"K", "c"}});
        add({{"ms", "s"}, {"s", "ms"}, {"min", "s"}, {"hr", "min"}, {"day", "hr"}, {"week", "day"}, {"mo", "day"},
             {"yr", "day"}, {"workdays", "hr"}});
        add({{"mm\u00B2", "in2"}, {"cm\u00B2", "in2"}, {"m\u00B2", "ft2"}, {"km\u00B2", "mi2"}, {"in\u00B2", "cm2"},
             {"ft\u00B2", "m2"}, {"yd\u00B2", "m2"}, {"mi\u00B2", "km2"}, {"acre", "m2"}, {"ha", "acre"}, {"dm\u00B2", "cm2"}});
        add({{"mL", "floz"}, {"L", "gal"}, {"cup", "ml"}, {"tbsp", "ml"}, {"tsp", "ml"}, {"gal", "l"}, {"qt", "l"},
             {"pt", "ml"}, {"fl oz", "ml"}, {"cL", "ml"}, {"dL", "ml"}, {"mm\u00B3", "ml"}, {"cm\u00B3", "ml"},
             {"dm\u00B3", "l"}, {"m\u00B3", "l"}, {"in\u00B3", "ml"}, {"ft\u00B3", "l"}, {"yd\u00B3", "l"}});
        add({{"L/s", "l/min"}, {"L/min", "l/h"}, {"L/h", "l/min"}, {"m\u00B3/s", "l/s"}, {"m\u00B3/h", "l/min"},
             {"gal/min", "l/min"}});
        add({{"mpg", "km/l"}, {"km/L", "mpg"}});
        add({{"bit", "b"}, {"B", "bit"}, {"kB", "kib"}, {"MB", "mib"}, {"GB", "gib"}, {"TB", "tib"}, {"PB", "tb"},
             {"KiB", "kb"}, {"MiB", "mb"}, {"GiB", "gb"}, {"TiB", "tb"}});
        add({{"deg", "rad"}, {"rad", "deg"}, {"grad", "deg"}, {"turn", "deg"}, {"arcmin", "deg"}, {"arcsec", "deg"}});
        add({{"km/h", "mph"}, {"mph", "kmh"}, {"m/s", "kmh"}, {"kn", "kmh"}, {"ft/s", "mph"}});
        add({{"bar", "psi"}, {"psi", "bar"}, {"atm", "psi"}, {"mbar", "psi"}, {"kPa", "psi"}, {"hPa", "psi"},
             {"mmHg", "psi"}, {"Torr", "psi"}});
        add({{"Mbps", "kbps"}, {"Gbps", "mbps"}, {"Kbps", "bps"}, {"bps", "kbps"}, {"Tbps", "gbps"}, {"Bps", "bps"},
             {"kBps", "kbps"}, {"MBps", "mbps"}, {"GBps", "gbps"}, {"TBps", "tbps"}});
        add({{"Wh", "kwh"}, {"mWh", "wh"}, {"kWh", "wh"}, {"MWh", "kwh"}});
        add({{"W", "kw"}, {"mW", "w"}, {"kW", "w"}, {"MW", "kw"}});
        add({{"A", "ma"}, {"mA", "a"}, {"\u00B5A", "ma"}, {"MA", "a"}});
        add({{"V", "mv"}, {"mV", "v"}, {"kV", "v"}, {"MV", "kv"}});
        add({{"\u03A9", "kohm"}, {"m\u03A9", "ohm"}, {"k\u03A9", "ohm"}, {"M\u03A9", "kohm"}});
        add({{"As", "ah"}, {"Ah", "mah"}, {"mAh", "ah"}, {"MAh", "ah"}});
        add({{"px", "rem"}, {"rem", "px"}, {"em", "px"}});
        add({{"ppi", "px/cm"}, {"px/cm", "ppi"}, {"px/mm", "ppi"}, {"px/m", "ppi"}});
        return map;
    }();
    auto it = table.find(symbol);
    return it == table.end() ? nullptr : &it->second;
}

// Accepts exactly two units, as in "ft in" or "ft and in", and returns the larger first whatever
// the order typed. Equal factors are refused because neither unit could hold the remainder of the
// other.
std::optional<std::pair<UnitRef, UnitRef>> mixedUnitPair(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (std::string_view piece : split(text, ' '))
        if (piece != "and" && piece != "&")
            pieces.push_back(piece);
    if (pieces.size() != 2)
        return std::nullopt;
    UnitRef a = unitNamed(pieces[0]);
    UnitRef b = unitNamed(pieces[1]);
    if (!a || !b || a->category != b->category || a->category == UnitCategory::temperature
        || a->category == UnitCategory::compound || a->factor == b->factor)
        return std::nullopt;
    if (a->factor < b->factor)
        std::swap(a, b);
    return std::make_pair(a, b);
}

// Expects larger to have the greater factor, as mixedUnitPair returns them. The amount is first
// expressed in the smaller unit: 5.5 ft is 66 in, and with a ratio of 12 that makes 5 ft and 6 in.
std::optional<std::string> mixedUnitText(const UnitDef& unit, const UnitDef& larger, const UnitDef& smaller, double amount)
{
    double c = std::fabs(amount) * unit.factor / smaller.factor;
    if (!std::isfinite(c))
        return std::nullopt;
    // Times are rounded to whole smaller units, so 90.4 min shows as 1 hr 30 min. The constant is
    // the largest double below 0.5; adding 0.5 itself would turn 0.49999999999999994 into 1.
    if (unit.category == UnitCategory::time)
        c = std::trunc(c + std::copysign(0.49999999999999994, c));
    const double d = larger.factor / smaller.factor;
    double whole = std::floor(c / d);
    double rest = c - d * whole;
    // A remainder this small against the ratio is rounding noise, and the subtraction can even
    // leave it slightly negative. Clearing it avoids a stray second part.
    if (rest < 1e-10 * d)
        rest = 0;
    // The ratio of two table factors is seldom exact (0.3048 / 0.0254 is 12.000000000000002), so
    // the remainder is set against the ratio as shown too: 5 ft has a remainder of 11.99… inches,
    // which shows as 12 and is a whole foot, not "4 ft 12 in".
    const auto shownRatio = parseDouble(formatNumber(d));
    if (const auto shown = parseDouble(formatNumber(rest)); shown && (*shown >= d || (shownRatio && *shown >= *shownRatio))) {
        whole += 1;
        rest = 0;
    }
    std::string text;
    if (whole > 0)
        text = groupThousands(formatNumber(whole)) + " " + larger.symbol;
    // The smaller part is omitted when it is zero, except when there is no larger part either: an
    // amount of 0 still prints as "0 in".
    if (rest > 0 || text.empty()) {
        if (!text.empty())
            text += ' ';
        text += groupThousands(formatNumber(rest)) + " " + smaller.symbol;
    }
    // The split was done on the absolute value, so one minus sign covers both parts: -5.5 ft reads
    // "-5 ft 6 in".
    return amount < 0 ? "-" + text : text;
}

} // namespace kv::calc
