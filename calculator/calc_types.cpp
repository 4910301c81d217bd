/*
 * Implements the lookups, comparisons and arithmetic of the calculator's value types. Physical
 * dimensions are vectors of exponents, which a unit either carries itself or takes from the table
 * of its category, and two units convert into each other when these agree. Categories and
 * operators are looked up by using the enum value as a table index, so the tables and the enums in
 * the header must keep the same order. Lookups that can fail return an empty optional. Texts for
 * the user pass through Qt's translation under one shared context.
 */
#include "calculator/calc_types.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include <QCoreApplication>

namespace kv::calc {

// One shared object that lives until the program ends, so the reference can be kept.
const CalcDimension& CalcDimension::dimensionless()
{
    static const CalcDimension zero{};
    return zero;
}

// Axes that are not listed stay 0, and an axis listed twice keeps its last exponent.
CalcDimension CalcDimension::of(std::initializer_list<std::pair<Axis, double>> parts)
{
    CalcDimension d;
    for (const auto& [axis, exponent] : parts)
        d.exponents[axis] = exponent;
    return d;
}

// There is no tolerance: exponents that differ by rounding, such as 0.1 + 0.2 against 0.3, make
// two dimensions unequal.
bool CalcDimension::operator==(const CalcDimension& other) const
{
    for (int i = 0; i < 8; ++i)
        if (!(exponents[i] == other.exponents[i]))
            return false;
    return true;
}

// Adding exponents is what multiplying two quantities does to their dimensions: speed (length 1,
// time -1) plus time 1 leaves length 1.
CalcDimension CalcDimension::operator+(const CalcDimension& other) const
{
    CalcDimension d;
    for (int i = 0; i < 8; ++i)
        d.exponents[i] = exponents[i] + other.exponents[i];
    return d;
}

// The counterpart for dividing quantities: length 1 minus time 1 gives the exponents of speed.
CalcDimension CalcDimension::operator-(const CalcDimension& other) const
{
    CalcDimension d;
    for (int i = 0; i < 8; ++i)
        d.exponents[i] = exponents[i] - other.exponents[i];
    return d;
}

// Raises a quantity to a power. Fractions work as well: area (length 2) times 0.5 is length 1, as
// for a square root.
CalcDimension CalcDimension::operator*(double power) const
{
    CalcDimension d;
    for (int i = 0; i < 8; ++i)
        d.exponents[i] = exponents[i] * power;
    return d;
}

// An exponent of -0, as left by multiplying 0 by a negative power, still counts as zero.
bool CalcDimension::isZero() const
{
    return *this == dimensionless();
}

// Has to agree with operator==, or equal dimensions would be missed in a hash container. Each step
// mixes in the running value, so the position of an exponent matters as well as its size.
std::size_t CalcDimension::hash() const
{
    std::size_t h = 1469598103934665603ull;
    for (double e : exponents) {
        const double value = e == 0 ? 0.0 : e; // -0 hashes like 0
        h ^= std::bit_cast<std::uint64_t>(value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
}

namespace {

struct CategoryInfo {
    UnitCategory category;
    // Untranslated identifier, matched exactly by unitCategoryFromRaw.
    const char* raw;
    const char* title;
    // Catalogue key of the title when it is not the title itself: "Time" alone is too
    // ambiguous for translators.
    const char* key;
    // Empty for temperature, angle and compound, whose category alone settles no dimension.
    std::optional<CalcDimension> dimension;
};

using D = CalcDimension;

// Row n must describe the enumerator with value n, because the lookups below index by value
// without searching. A new category needs its row at the same position, and the 34 in
// allUnitCategories raised with it. Dimensions need not be unique: energy and torque share theirs.
// QT_TRANSLATE_NOOP only marks a text for the translation catalogue, and the lookup happens when a
// title is asked for.
const std::vector<CategoryInfo>& categoryTable()
{
    static const std::vector<CategoryInfo> table = {
        {UnitCategory::length, "length", QT_TRANSLATE_NOOP("Kestrova", "Length"), nullptr, D::of({{D::length, 1}})},
        {UnitCategory::weight, "weight", QT_TRANSLATE_NOOP("Kestrova", "Weight"), nullptr, D::of({{D::mass, 1}})},
        {UnitCategory::temperature, "temperature", QT_TRANSLATE_NOOP("Kestrova", "Temperature"), nullptr, std::nullopt},
        {UnitCategory::time, "time", "Time", QT_TRANSLATE_NOOP("Kestrova", "unit-category-time"), D::of({{D::time, 1}})},
        {UnitCategory::area, "area", QT_TRANSLATE_NOOP("Kestrova", "Area"), nullptr, D::of({{D::length, 2}})},
        {UnitCategory::volume, "volume", QT_TRANSLATE_NOOP("Kestrova", "Volume"), nullptr, D::of({{D::length, 3}})},
        {UnitCategory::digitalStorage, "digitalStorage", QT_TRANSLATE_NOOP("Kestrova", "Digital Storage"), nullptr, D::of({{D::data, 1}})},
        {UnitCategory::angle, "angle", QT_TRANSLATE_NOOP("Kestrova", "Angle"), nullptr, std::nullopt},
        {UnitCategory::speed, "speed", QT_TRANSLATE_NOOP("Kestrova", "Speed"), nullptr, D::of({{D::length, 1}, {D::time, -1}})},
        {UnitCategory::pressure, "pressure", QT_TRANSLATE_NOOP("Kestrova", "Pressure"), nullptr, D::of({{D::length, -1}, {D::mass, 1}, {D::time, -2}})},
        {UnitCategory::dataRate, "dataRate", QT_TRANSLATE_NOOP("Kestrova", "Data Transfer Rate"), nullptr, D::of({{D::time, -1}, {D::data, 1}})},
        {UnitCategory::acceleration, "acceleration", QT_TRANSLATE_NOOP("Kestrova", "Acceleration"), nullptr, D::of({{D::length, 1}, {D::time, -2}})},
        {UnitCategory::force, "force", QT_TRANSLATE_NOOP("Kestrova", "Force"), nullptr, D::of({{D::length, 1}, {D::mass, 1}, {D::time, -2}})},
        {UnitCategory::energy, "energy", QT_TRANSLATE_NOOP("Kestrova", "Energy"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -2}})},
        {UnitCategory::power, "power", QT_TRANSLATE_NOOP("Kestrova", "Power"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -3}})},
        {UnitCategory::frequency, "frequency", QT_TRANSLATE_NOOP("Kestrova", "Frequency"), nullptr, D::of({{D::time, -1}})},
        {UnitCategory::electricCurrent, "electricCurrent", QT_TRANSLATE_NOOP("Kestrova", "Electric Current"), nullptr, D::of({{D::electricCurrent, 1}})},
        {UnitCategory::voltage, "voltage", QT_TRANSLATE_NOOP("Kestrova", "Voltage"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -3}, {D::electricCurrent, -1}})},
        {UnitCategory::resistance, "resistance", QT_TRANSLATE_NOOP("Kestrova", "Resistance"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -3}, {D::electricCurrent, -2}})},
        {UnitCategory::electricCharge, "electricCharge", QT_TRANSLATE_NOOP("Kestrova", "Electric Charge"), nullptr, D::of({{D::time, 1}, {D::electricCurrent, 1}})},
        {UnitCategory::volumeFlow, "volumeFlow", QT_TRANSLATE_NOOP("Kestrova", "Volume Flow Rate"), nullptr, D::of({{D::length, 3}, {D::time, -1}})},
        {UnitCategory::capacitance, "capacitance", QT_TRANSLATE_NOOP("Kestrova", "Capacitance"), nullptr, D::of({{D::length, -2}, {D::mass, -1}, {D::time, 4}, {D::electricCurrent, 2}})},
        {UnitCategory::inductance, "inductance", QT_TRANSLATE_NOOP("Kestrova", "Inductance"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -2}, {D::electricCurrent, -2}})},
        {UnitCategory::conductance, "conductance", QT_TRANSLATE_NOOP("Kestrova", "Conductance"), nullptr, D::of({{D::length, -2}, {D::mass, -1}, {D::time, 3}, {D::electricCurrent, 2}})},
        {UnitCategory::magneticFlux, "magneticFlux", QT_TRANSLATE_NOOP("Kestrova", "Magnetic Flux"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -2}, {D::electricCurrent, -1}})},
        {UnitCategory::magneticFluxDensity, "magneticFluxDensity", QT_TRANSLATE_NOOP("Kestrova", "Magnetic Flux Density"), nullptr, D::of({{D::mass, 1}, {D::time, -2}, {D::electricCurrent, -1}})},
        {UnitCategory::torque, "torque", QT_TRANSLATE_NOOP("Kestrova", "Torque"), nullptr, D::of({{D::length, 2}, {D::mass, 1}, {D::time, -2}})},
        {UnitCategory::substance, "substance", QT_TRANSLATE_NOOP("Kestrova", "Amount of Substance"), nullptr, D::of({{D::substance, 1}})},
        {UnitCategory::fuelEconomy, "fuelEconomy", QT_TRANSLATE_NOOP("Kestrova", "Fuel Economy"), nullptr, D::of({{D::length, -2}})},
        {UnitCategory::fuelConsumption, "fuelConsumption", QT_TRANSLATE_NOOP("Kestrova", "Fuel Consumption"), nullptr, D::of({{D::length, 2}})},
        {UnitCategory::pixels, "pixels", QT_TRANSLATE_NOOP("Kestrova", "Pixels"), nullptr, D::of({{D::pixels, 1}})},
        {UnitCategory::pixelArea, "pixelArea", QT_TRANSLATE_NOOP("Kestrova", "Pixel Area"), nullptr, D::of({{D::pixels, 2}})},
        {UnitCategory::pixelDensity, "pixelDensity", QT_TRANSLATE_NOOP("Kestrova", "Pixel Density"), nullptr, D::of({{D::length, -1}, {D::pixels, 1}})},
        {UnitCategory::compound, "compound", QT_TRANSLATE_NOOP("Kestrova", "Compound Units"), nullptr, std::nullopt},
    };
    return table;
}

} // namespace

// The context must be the one used in the QT_TRANSLATE_NOOP marks, otherwise the catalogue entry
// is not found. The result is UTF-8.
std::string calcText(const char* english)
{
    return QCoreApplication::translate("Kestrova", english).toStdString();
}

std::string calcText(const std::string& english)
{
    return calcText(english.c_str());
}

// The argument goes in after the lookup, since the catalogue knows the text with its "%1" still in
// place.
std::string calcText(const char* english, const std::string& arg)
{
    return QCoreApplication::translate("Kestrova", english).arg(QString::fromStdString(arg)).toStdString();
}

std::string calcText(const char* english, const std::string& first, const std::string& second)
{
    // Both values are filled in by one arg() call. Chained calls would also replace a "%1" or "%2"
    // that happens to occur inside the first value.
    return QCoreApplication::translate("Kestrova", english)
        .arg(QString::fromStdString(first), QString::fromStdString(second))
        .toStdString();
}

// Exact, case-sensitive match; an unknown name gives nothing.
std::optional<UnitCategory> unitCategoryFromRaw(std::string_view raw)
{
    for (const auto& info : categoryTable())
        if (raw == info.raw)
            return info.category;
    return std::nullopt;
}

// There is no range check, so the value must be a real enumerator. The view points to a string
// literal and stays valid.
std::string_view unitCategoryRaw(UnitCategory category)
{
    return categoryTable()[static_cast<std::size_t>(category)].raw;
}

std::string unitCategoryTitle(UnitCategory category)
{
    const CategoryInfo& info = categoryTable()[static_cast<std::size_t>(category)];
    const char* key = info.key ? info.key : info.title;
    const QString translated = QCoreApplication::translate("Kestrova", key);
    // translate() hands back its input when it finds no translation. Getting the key itself back
    // therefore means falling back to the English title, so that "Time" is shown and not
    // "unit-category-time".
    if (info.key && translated == QLatin1String(info.key))
        return info.title;
    return translated.toStdString();
}

const std::array<UnitCategory, 34>& allUnitCategories()
{
    static const std::array<UnitCategory, 34> all = [] {
        std::array<UnitCategory, 34> cases{};
        // Relies on the enumerators running from 0 to 33 without gaps.
        for (std::size_t i = 0; i < cases.size(); ++i)
            cases[i] = static_cast<UnitCategory>(i);
        return cases;
    }();
    return all;
}

std::optional<CalcDimension> unitCategoryDimension(UnitCategory category)
{
    return categoryTable()[static_cast<std::size_t>(category)].dimension;
}

std::optional<CalcDimension> UnitDef::dimension() const
{
    if (derivedDimension)
        return derivedDimension;
    return unitCategoryDimension(category);
}

// 0 also when the unit has no dimension at all. No category in the table has a currency exponent,
// so a nonzero result comes from derivedDimension.
double UnitDef::currencyExponent() const
{
    const auto d = dimension();
    return d ? (*d)[CalcDimension::currency] : 0;
}

bool UnitDef::isCompatible(const UnitDef& other) const
{
    // A shared category is enough, which is how temperature and angle units match among themselves
    // without a dimension. Compound is excluded because it collects units of unrelated dimensions.
    if (category == other.category && category != UnitCategory::compound)
        return true;
    const auto a = dimension();
    const auto b = other.dimension();
    // Units of different categories still match on equal dimensions, as energy and torque do. A
    // missing dimension on either side means no match.
    return a && b && *a == *b;
}

// Compares the stored fields exactly. A unit that spells out its category's dimension in
// derivedDimension is not equal to one that leaves it empty, though dimension() gives the same for
// both.
bool UnitDef::operator==(const UnitDef& other) const
{
    if (this == &other)
        return true;
    return symbol == other.symbol && name == other.name && category == other.category
        && factor == other.factor && offset == other.offset
        && derivedDimension == other.derivedDimension && currency == other.currency;
}

std::optional<double> CurrencyRates::rate(std::string_view code) const
{
    // One bitcoin is 100,000,000 satoshi, so a BTC rate of 0.00002 gives 2000. This comes before
    // the table, so an entry named "SATS" in `rates` is not consulted.
    if (code == "SATS") {
        const auto btc = rate("BTC");
        if (!btc)
            return std::nullopt;
        return *btc * 100000000.0;
    }
    // Zero, negative and non-finite entries are passed over. The map compares by std::string,
    // hence the temporary.
    if (auto it = rates.find(std::string(code)); it != rates.end() && it->second > 0 && std::isfinite(it->second))
        return it->second;
    // Reached when the base has no usable entry of its own; one unit of the base is worth exactly
    // 1.
    if (code == base)
        return 1.0;
    return std::nullopt;
}

std::string numberBaseName(CalcNumberBase base)
{
    switch (base) {
    case CalcNumberBase::binary: return calcText(QT_TRANSLATE_NOOP("Kestrova", "Binary"));
    case CalcNumberBase::octal: return calcText(QT_TRANSLATE_NOOP("Kestrova", "Octal"));
    case CalcNumberBase::decimal: return calcText(QT_TRANSLATE_NOOP("Kestrova", "Decimal"));
    case CalcNumberBase::hexadecimal: return calcText(QT_TRANSLATE_NOOP("Kestrova", "Hexadecimal"));
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

// Matches lowercase words only, so "Hex" gives nothing unless the caller lowers it first.
std::optional<CalcNumberBase> numberBaseWord(std::string_view word)
{
    if (word == "bin" || word == "binary") return CalcNumberBase::binary;
    if (word == "oct" || word == "octal") return CalcNumberBase::octal;
    if (word == "dec" || word == "decimal") return CalcNumberBase::decimal;
    if (word == "hex" || word == "hexadecimal") return CalcNumberBase::hexadecimal;
    return std::nullopt;
}

namespace {
// Both arrays are indexed by the value of CalcOperator and must follow its order entry for entry.
constexpr std::string_view operatorSymbols[] = {
    "+", "-", "*", "/", "^", "!", "%", "(", ")", "&", "|", "~", "⊻", "«", "»", "≡", "≠", "<", ">", "≤", "≥"};
// A larger number binds tighter: '*' at 20 goes before '+' at 10, and comparisons at 2 come last.
// Factorial, the parentheses and '~' do not stand between two operands and have 0.
constexpr int operatorPowers[] = {10, 10, 20, 20, 30, 0, 20, 0, 0, 7, 5, 0, 6, 8, 8, 2, 2, 2, 2, 2, 2};
} // namespace

std::string_view operatorSymbol(CalcOperator op)
{
    return operatorSymbols[static_cast<int>(op)];
}

// Compares whole UTF-8 symbols, so "«" is found while "<<" is not. The 21 must equal the length of
// operatorSymbols.
std::optional<CalcOperator> operatorFromRaw(std::string_view raw)
{
    for (int i = 0; i < 21; ++i)
        if (operatorSymbols[i] == raw)
            return static_cast<CalcOperator>(i);
    return std::nullopt;
}

int bindingPower(CalcOperator op)
{
    return operatorPowers[static_cast<int>(op)];
}

// Gives nothing when an operand is not a whole number, when the result would be too large to be
// exact as a double, or when the operator is not a bitwise one.
std::optional<double> applyIntegerOperator(CalcOperator op, double a, double b)
{
    // Below this limit each whole number has its own double. At the limit that ends, as 2^53 + 1
    // rounds to 2^53, so the limit itself is excluded.
    constexpr double limit = 9007199254740992.0; // 2^53
    const auto integral = [&](double x) { return std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < limit; };
    // Also keeps the casts below in range. `b` is checked for bitNot too, although that operator
    // ignores it.
    if (!integral(a) || !integral(b))
        return std::nullopt;
    const auto x = static_cast<std::int64_t>(a);
    const auto y = static_cast<std::int64_t>(b);
    std::int64_t result = 0;
    switch (op) {
    case CalcOperator::bitAnd: result = x & y; break;
    case CalcOperator::bitOr: result = x | y; break;
    case CalcOperator::bitXor: result = x ^ y; break;
    // In two's complement ~x is -x - 1, so ~5 is -6.
    case CalcOperator::bitNot: result = ~x; break;
    case CalcOperator::shiftLeft: {
        // C++ leaves shifts by a negative count or by 64 and more undefined.
        if (y < 0 || y > 63)
            return std::nullopt;
        const auto shifted = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y);
        // Shifting back has to restore x, otherwise bits were lost or the sign changed: 1 shifted
        // by 63 becomes the smallest 64-bit value, and that shifted back is -1.
        if ((shifted >> y) != x)
            return std::nullopt;
        result = shifted;
        break;
    }
    case CalcOperator::shiftRight:
        if (y < 0 || y > 63)
            return std::nullopt;
        // Keeps the sign and rounds down, so -5 shifted by 1 is -3.
        result = x >> y;
        break;
    default:
        return std::nullopt;
    }
    // Operands within the limit can still lead outside it: 1 shifted by 52 passes, by 53 it does
    // not.
    if (result >= 9007199254740992LL || result <= -9007199254740992LL)
        return std::nullopt;
    return static_cast<double>(result);
}

// Compares only the fields that the kind uses, so leftovers in the others do not matter.
bool CalcToken::operator==(const CalcToken& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::number:
    // A number and a compactNumber of the same value are still unequal, because the kinds were
    // compared first.
    case Kind::compactNumber: return number == other.number;
    // The base counts as well: 255 written in hexadecimal and in decimal are different tokens.
    case Kind::intLiteral: return integer == other.integer && base == other.base;
    case Kind::ident: return text == other.text;
    case Kind::op: return op == other.op;
    case Kind::arrow:
    case Kind::comma: return true;
    }
    return false;
}

} // namespace kv::calc
