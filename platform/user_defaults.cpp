/*
 * Reads, converts and compares typed preference values, and keeps them in an in-memory map that
 * reports its changes. The exact readers answer only for their own kind, while toBool and
 * toInteger convert and fall back to false or 0. The map's two writers share one order: alter
 * m_values, call changed(), then notify observers, and they stop early when nothing would change.
 */
#include "platform/user_defaults.h"

#include "platform/numbers.h"

#include <cmath>

namespace kv {

DefaultsValue DefaultsValue::stringArray(const QStringList& list)
{
    Array array;
    array.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list)
        array.push_back(string(s));
    return DefaultsValue::array(std::move(array));
}

std::optional<bool> DefaultsValue::asBool() const
{
    // The number in get_if is the type's position in Storage, and kind() casts that same position
    // to Kind, so the variant, the enum and these numbers must be reordered together.
    if (const bool* b = std::get_if<0>(&m_value))
        return *b;
    return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::asInteger() const
{
    if (const auto* i = std::get_if<1>(&m_value))
        return *i;
    return std::nullopt;
}

std::optional<double> DefaultsValue::asReal() const
{
    if (const auto* d = std::get_if<2>(&m_value))
        return *d;
    return std::nullopt;
}

std::optional<DefaultsDate> DefaultsValue::asDate() const
{
    if (const auto* d = std::get_if<5>(&m_value))
        return *d;
    return std::nullopt;
}

// One element that is no text rejects the whole array, while an empty array gives an empty list
// rather than nothing.
std::optional<QStringList> DefaultsValue::asStringArray() const
{
    const Array* array = asArray();
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(array->size()));
    for (const DefaultsValue& element : *array) {
        const QString* s = element.asString();
        if (!s)
            return std::nullopt;
        list.push_back(*s);
    }
    return list;
}

std::optional<double> DefaultsValue::asNumber() const
{
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    if (auto i = asInteger())
        return static_cast<double>(*i);
    return asReal();
}

bool DefaultsValue::toBool() const
{
    switch (kind()) {
    case Kind::boolean:
        return *asBool();
    case Kind::integer:
        return *asInteger() != 0;
    case Kind::real:
        // NaN differs from 0, so it reads as true.
        return *asReal() != 0;
    case Kind::string: {
        const QString s = asString()->trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        const auto n = parseInt64(s.toStdString());
        return n && *n != 0;
    }
    default:
        return false;
    }
}

std::int64_t DefaultsValue::toInteger() const
{
    switch (kind()) {
    case Kind::boolean:
        return *asBool() ? 1 : 0;
    case Kind::integer:
        return *asInteger();
    case Kind::real:
        // A value outside the integer range gives nothing, which becomes 0: 2.9 reads as 2, 1e300
        // as 0.
        return checkedInt64(*asReal(), true).value_or(0);
    case Kind::string: {
        const std::string s = asString()->trimmed().toStdString();
        // Whole numbers are tried first because going through a double could change the last
        // digits of a long one.
        if (auto n = parseInt64(s))
            return *n;
        if (auto d = parseDouble(s))
            return checkedInt64(*d, true).value_or(0);
        return 0;
    }
    default:
        return 0;
    }
}

bool DefaultsValue::operator==(const DefaultsValue& other) const
{
    // Differing kinds must be ruled out before other.asReal() is dereferenced below.
    if (m_value.index() != other.m_value.index())
        return false;
    if (kind() == Kind::real)
        return *asReal() == *other.asReal(); // NaN never equals
    // Arrays and dictionaries compare their elements with this same operator, so kinds stay apart
    // inside them as well, and a NaN anywhere within makes two containers unequal.
    return m_value == other.m_value;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const auto v = value(key);
    if (v && v->asString())
        return *v->asString();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArrayValue(const QString& key) const
{
    const auto v = value(key);
    if (!v)
        return std::nullopt;
    return v->asStringArray();
}

std::optional<DefaultsValue> MapUserDefaults::value(const QString& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void MapUserDefaults::setValue(const QString& key, DefaultsValue value)
{
    auto it = m_values.find(key);
    // Storing an equal value ends here without a notification. NaN never equals itself, so storing
    // it again counts as a change each time.
    if (it != m_values.end() && it->second == value)
        return;
    m_values.insert_or_assign(key, std::move(value));
    changed();
    notifyChanged(key);
}

void MapUserDefaults::removeValue(const QString& key)
{
    // erase returns how many entries went, so removing an absent key stays silent.
    if (m_values.erase(key) == 0)
        return;
    changed();
    notifyChanged(key);
}

} // namespace kv
