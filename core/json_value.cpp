/*
 * Holds JSON as a variant whose active index doubles as its kind, and converts it to and from Qt's
 * types by recursion, going one level deeper for each level of nesting. Factories choose the
 * index, accessors look for it and fall back to a neutral value, and equality switches on it.
 * Arrays and objects sit behind shared pointers to const, so copying a value is cheap and no copy
 * can change another.
 */
#include "core/json_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {

JSONValue JSONValue::boolean(bool value)
{
    JSONValue v;
    // The literal index must match the position in both Kind and the variant, since kind() just
    // casts index(). Naming it also rules out an implicit conversion between bool and double.
    v.m_value.emplace<0>(value);
    return v;
}

JSONValue JSONValue::number(double value)
{
    JSONValue v;
    v.m_value.emplace<1>(value);
    return v;
}

JSONValue JSONValue::string(QString value)
{
    JSONValue v;
    v.m_value.emplace<2>(std::move(value));
    return v;
}

JSONValue JSONValue::array(Array elements)
{
    JSONValue v;
    // The vector is moved into one shared allocation; later copies of the value only add a
    // reference to it.
    v.m_value.emplace<3>(std::make_shared<const Array>(std::move(elements)));
    return v;
}

JSONValue JSONValue::object(Object members)
{
    JSONValue v;
    v.m_value.emplace<4>(std::make_shared<const Object>(std::move(members)));
    return v;
}

bool JSONValue::toBool() const
{
    const bool* value = std::get_if<0>(&m_value);
    return value && *value;
}

double JSONValue::toNumber() const
{
    const double* value = std::get_if<1>(&m_value);
    return value ? *value : 0.0;
}

QString JSONValue::toString() const
{
    const QString* value = std::get_if<2>(&m_value);
    return value ? *value : QString();
}

const JSONValue::Array& JSONValue::toArray() const
{
    // The static gives the fallback reference something that outlives the call. A reference to a
    // real array lasts only as long as some copy of the value holds it.
    static const Array empty;
    const auto* value = std::get_if<3>(&m_value);
    return value ? **value : empty;
}

const JSONValue::Object& JSONValue::toObject() const
{
    static const Object empty;
    const auto* value = std::get_if<4>(&m_value);
    return value ? **value : empty;
}

QJsonValue JSONValue::toQJsonValue() const
{
    switch (kind()) {
    case Kind::boolean:
        return QJsonValue(toBool());
    case Kind::number:
        return QJsonValue(toNumber());
    case Kind::string:
        return QJsonValue(toString());
    case Kind::array: {
        QJsonArray array;
        for (const JSONValue& element : toArray())
            array.append(element.toQJsonValue());
        return array;
    }
    case Kind::object: {
        QJsonObject object;
        for (const auto& [key, member] : toObject())
            object.insert(key, member.toQJsonValue());
        return object;
    }
    case Kind::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

JSONValue JSONValue::fromQJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(static_cast<std::size_t>(source.size()));
        for (const QJsonValue& element : source)
            elements.push_back(fromQJsonValue(element));
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.begin(); it != source.end(); ++it)
            members.insert_or_assign(it.key(), fromQJsonValue(it.value()));
        return object(std::move(members));
    }
    case QJsonValue::Null:
    // Undefined, which Qt returns for a missing key, becomes null, so the two cannot be told apart
    // afterwards.
    case QJsonValue::Undefined:
        break;
    }
    return null();
}

JSONValue JSONValue::fromQJsonDocument(const QJsonDocument& document)
{
    if (document.isArray())
        return fromQJsonValue(document.array());
    if (document.isObject())
        return fromQJsonValue(document.object());
    return null();
}

JSONValue JSONValue::fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        // Integers beyond 2^53 can lose their last digits: 9007199254740993 becomes
        // 9007199254740992.
        return number(value.toDouble());
    case QMetaType::QString:
        return string(value.toString());
    // toList turns a string list into a list of string variants, so both types share one path and
    // each element is converted by its own type.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Array elements;
        for (const QVariant& element : value.toList())
            elements.push_back(fromVariant(element));
        return array(std::move(elements));
    }
    case QMetaType::QVariantMap: {
        Object members;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            members.insert_or_assign(it.key(), fromVariant(it.value()));
        return object(std::move(members));
    }
    case QMetaType::QVariantHash: {
        Object members;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            members.insert_or_assign(it.key(), fromVariant(it.value()));
        return object(std::move(members));
    }
    case QMetaType::QJsonValue:
        return fromQJsonValue(value.toJsonValue());
    case QMetaType::QJsonObject:
        return fromQJsonValue(value.toJsonObject());
    case QMetaType::QJsonArray:
        return fromQJsonValue(value.toJsonArray());
    case QMetaType::QJsonDocument:
        return fromQJsonDocument(value.toJsonDocument());
    default:
        return null();
    }
}

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Plain equality comes first, so strings are normalised only when their spelling differs:
    // U+00E9 decomposes to e followed by U+0301 and then matches that pair.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// Keys compare as strings do, under canonical equivalence.
std::map<QString, const JSONValue*> canonicalMembers(const JSONValue::Object& object)
{
    // The pointers refer into the argument, which must outlive the map. emplace keeps the first of
    // two keys that normalise alike, so the result can be smaller than the object.
    std::map<QString, const JSONValue*> members;
    for (const auto& [key, value] : object)
        members.emplace(key.normalized(QString::NormalizationForm_D), &value);
    return members;
}

} // namespace

bool operator==(const JSONValue& a, const JSONValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::boolean:
        return a.toBool() == b.toBool();
    case JSONValue::Kind::number:
        // Plain double comparison: 0 equals -0, and NaN equals nothing, so a value with NaN
        // anywhere inside is unequal even to its own copy.
        return a.toNumber() == b.toNumber();
    case JSONValue::Kind::string:
        return canonicallyEqual(a.toString(), b.toString());
    case JSONValue::Kind::array:
        return a.toArray() == b.toArray();
    case JSONValue::Kind::object: {
        const JSONValue::Object& left = a.toObject();
        const JSONValue::Object& right = b.toObject();
        if (left.size() != right.size())
            return false;
        // Success settles it when the keys are spelled alike. Failure does not, since a key may be
        // composed on one side and decomposed on the other, so the normalised maps decide.
        if (left == right)
            return true;
        const auto l = canonicalMembers(left), r = canonicalMembers(right);
        if (l.size() != r.size())
            return false;
        // Both maps are sorted by normalised key and have the same size, so walking them in step
        // pairs matching keys, and ri needs no end check of its own.
        for (auto li = l.begin(), ri = r.begin(); li != l.end(); ++li, ++ri) {
            if (li->first != ri->first || !(*li->second == *ri->second))
                return false;
        }
        return true;
    }
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

} // namespace kv
