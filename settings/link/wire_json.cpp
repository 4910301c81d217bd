/*
 * Turns QJsonValue trees into compact text and back, and converts single values between C++ types
 * and their JSON form. For output, callers build a tree with the encode helpers and hand it to
 * write, which walks it recursively and gives up at a non-finite number. For input, parse yields a
 * tree, and the read functions check a value's JSON type before converting it. Failures come back
 * as DecodeError values, and readers built on other readers pass an inner error on unchanged. The
 * functions share no mutable state: the place in the document travels along as a Path argument.
 */
#include "settings/link/wire_json.h"

#include "platform/clock.h"
#include "platform/numbers.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace kv::wire {

namespace {

// Works on UTF-8 bytes rather than characters. The bytes that need escaping are ASCII, while those
// of multi-byte sequences are 0x80 or above, so the latter reach the default branch and are copied
// through unchanged.
void writeString(QByteArray& out, const QString& text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there, pass
        // the c < 0x20 test below and be written as a control escape.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

// Appends value to out, calling itself for nested arrays and objects. On false, out may already
// hold the start of the text, such as "[1," for an array whose second element is NaN, so the
// caller must discard it.
bool writeValue(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return true;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong) {
            out.append(QByteArray::number(v.toLongLong()));
            return true;
        }
        const double d = value.toDouble();
        // JSON has no notation for NaN or infinity, so one such number fails the whole write.
        if (!std::isfinite(d))
            return false;
        out.append(QByteArray::fromStdString(formatDouble(d)));
        return true;
    }
    case QJsonValue::String:
        writeString(out, value.toString());
        return true;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            if (!writeValue(out, element))
                return false;
        }
        out.append(']');
        return true;
    }
    case QJsonValue::Object: {
        out.append('{');
        // The named copy is needed because begin and end must come from the same object.
        // QJsonObject iterates in key order, so the text does not depend on the order of
        // insertion.
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, it.key());
            out.append(':');
            if (!writeValue(out, it.value()))
                return false;
        }
        out.append('}');
        return true;
    }
    }
    return false;
}

// Wording for the "found" half of mismatch messages. It names the JSON type and leaves the value
// out, so document content does not get into the error text.
QString kindName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Null is split off from other wrong types: null where a string was expected gives valueNotFound,
// a number there gives typeMismatch. Undefined does not count as null and is reported as a
// mismatch with "nothing".
DecodeError mismatch(const Path& path, const char* expected, const QJsonValue& found)
{
    if (found.isNull())
        return path.error(DecodeError::Kind::valueNotFound, QStringLiteral("Expected %1 but found null instead.").arg(QLatin1String(expected)));
    return path.error(DecodeError::Kind::typeMismatch,
                      QStringLiteral("Expected %1 but found %2 instead.").arg(QLatin1String(expected), kindName(found)));
}

} // namespace

std::optional<QByteArray> write(const QJsonValue& value)
{
    QByteArray out;
    // The buffer is local, so the partial output of a failed writeValue goes away with it.
    if (!writeValue(out, value))
        return std::nullopt;
    return out;
}

// An omitted payload still produces an object, as in {"closing":{}}. readCase depends on that,
// because it refuses null or a scalar in this place.
QJsonObject caseObject(const QString& name, QJsonObject payload)
{
    return QJsonObject{{name, payload}};
}

// QUuid::toString gives lower-case digits, hence toUpper. readUUID accepts either case.
QJsonValue encodeUUID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonValue encodeDate(const QDateTime& date)
{
    // Dividing as a double keeps the milliseconds: 978307201500 ms becomes 978307201.5 s, and less
    // the offset of 978307200 that leaves 1.5. The epoch count is in UTC, so the time zone of date
    // has no effect.
    const double seconds = static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0
        - static_cast<double>(kReferenceDateOffset.count());
    return seconds;
}

QJsonValue encodeURL(const QUrl& url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

// Base64 output is plain ASCII, so the Latin-1 conversion loses nothing. The default encoding pads
// with "=", which readData needs for its length check.
QJsonValue encodeData(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QJsonValue encodeUInt64(quint64 value)
{
    // QJsonValue has no unsigned integer type. Values up to 9223372036854775807 are stored exactly
    // as qint64, larger ones as the nearest double.
    if (value > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return static_cast<double>(value);
    return static_cast<qint64>(value);
}

// Returns an extended copy and leaves this path alone, so a caller can derive the paths of several
// siblings from one parent.
Path Path::child(const QString& key) const
{
    Path p = *this;
    p.m_components.append(key);
    return p;
}

// Array positions share the text list with keys, so index 2 is recorded as "Index 2".
Path Path::child(qsizetype index) const
{
    Path p = *this;
    p.m_components.append(QStringLiteral("Index %1").arg(index));
    return p;
}

DecodeError Path::error(DecodeError::Kind kind, const QString& description) const
{
    return DecodeError{kind, m_components, description};
}

Decoded<QJsonValue> parse(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // The parser's own message and offset are dropped in favour of a fixed text, and the coding
    // path is empty because no position in the tree exists yet.
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(Path().error(DecodeError::Kind::corruptData, QStringLiteral("The given data was not valid JSON.")));
    if (doc.isArray())
        return QJsonValue(doc.array());
    return QJsonValue(doc.object());
}

// Counts how many of the known names occur as keys. Unknown keys are ignored, so
// {"closing":{},"other":2} is still read as "closing", while none or two known names fail. A name
// listed twice in caseNames would be counted twice and refused.
Decoded<CaseValue> readCase(const QJsonValue& value, std::span<const QString> caseNames, const Path& path)
{
    if (!value.isObject())
        return std::unexpected(mismatch(path, "an object", value));
    const QJsonObject object = value.toObject();
    std::optional<QString> found;
    int count = 0;
    for (const QString& name : caseNames) {
        if (object.contains(name)) {
            ++count;
            found = name;
        }
    }
    if (count != 1)
        return std::unexpected(path.error(DecodeError::Kind::typeMismatch, QStringLiteral("Invalid number of keys found, expected one.")));
    const Path payloadPath = path.child(*found);
    const QJsonValue payload = object.value(*found);
    // From here on errors carry the case name in their path, since the key was found and its
    // content is at fault.
    if (!payload.isObject()) {
        DecodeError e = mismatch(payloadPath, "an object", payload);
        e.kind = DecodeError::Kind::typeMismatch; // null is a mismatch here, not a missing value
        return std::unexpected(e);
    }
    return CaseValue{*found, payload.toObject(), payloadPath};
}

Decoded<CaseValue> readCase(const QJsonValue& value, std::initializer_list<QString> caseNames, const Path& path)
{
    // The span points into the caller's initializer list, which lives until the call expression
    // ends. CaseValue holds its own copies, so the result does not depend on the list.
    return readCase(value, std::span<const QString>(caseNames.begin(), caseNames.size()), path);
}

Decoded<QJsonValue> member(const QJsonObject& object, const QString& key, const Path& path)
{
    // A missing key is reported at the path of the enclosing object, a null one at the path of the
    // key itself.
    if (!object.contains(key))
        return std::unexpected(path.error(DecodeError::Kind::keyNotFound, QStringLiteral("No value associated with key “%1”.").arg(key)));
    const QJsonValue v = object.value(key);
    if (v.isNull())
        return std::unexpected(path.child(key).error(DecodeError::Kind::valueNotFound, QStringLiteral("Expected a value but found null instead.")));
    return v;
}

std::optional<QJsonValue> optionalMember(const QJsonObject& object, const QString& key)
{
    // value() gives Undefined for a key that is not there, so one lookup covers both a missing key
    // and null.
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v;
}

Decoded<bool> readBool(const QJsonValue& value, const Path& path)
{
    if (!value.isBool())
        return std::unexpected(mismatch(path, "a Boolean", value));
    return value.toBool();
}

Decoded<qint64> readInt64(const QJsonValue& value, const Path& path)
{
    if (!value.isDouble())
        return std::unexpected(mismatch(path, "a number", value));
    // An integer is taken as stored, which stays exact beyond 2^53. Other numbers must pass
    // checkedInt64, which refuses 2.5, for example.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (auto whole = checkedInt64(value.toDouble()))
        return *whole;
    return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("The number does not fit in a whole number.")));
}

Decoded<quint64> readUInt64(const QJsonValue& value, const Path& path)
{
    if (!value.isDouble())
        return std::unexpected(mismatch(path, "a number", value));
    const QVariant v = value.toVariant();
    // A negative integer fails this test, falls through to the double check and is refused there
    // by d >= 0.
    if (v.typeId() == QMetaType::LongLong && v.toLongLong() >= 0)
        return static_cast<quint64>(v.toLongLong());
    const double d = value.toDouble();
    // The range must be checked before the cast, as converting an out-of-range double is undefined
    // behaviour. The bound is 2^64 with a strict comparison, because the largest quint64, 2^64 -
    // 1, has no exact double and would round up to it.
    if (std::isfinite(d) && d >= 0 && d < 18446744073709551616.0 && std::trunc(d) == d)
        return static_cast<quint64>(d);
    return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("The number does not fit in an unsigned whole number.")));
}

Decoded<double> readDouble(const QJsonValue& value, const Path& path)
{
    if (!value.isDouble())
        return std::unexpected(mismatch(path, "a number", value));
    return value.toDouble();
}

Decoded<QString> readString(const QJsonValue& value, const Path& path)
{
    if (!value.isString())
        return std::unexpected(mismatch(path, "a string", value));
    return value.toString();
}

Decoded<QUuid> readUUID(const QJsonValue& value, const Path& path)
{
    auto text = readString(value, path);
    if (!text)
        return std::unexpected(text.error());
    // The pattern runs first because QUuid::fromString also takes the form with braces and signals
    // bad text just by returning a null UUID. The expression is static so that it is built once.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(*text).hasMatch())
        return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("Attempted to decode a UUID from an invalid string.")));
    return QUuid::fromString(*text);
}

Decoded<QUrl> readURL(const QJsonValue& value, const Path& path)
{
    auto text = readString(value, path);
    if (!text)
        return std::unexpected(text.error());
    // StrictMode refuses malformed text instead of repairing it. Nothing here asks for a scheme,
    // so a relative URL passes.
    const QUrl url = QUrl::fromEncoded(text->toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || text->isEmpty())
        return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("Invalid URL string.")));
    return url;
}

Decoded<QDateTime> readDate(const QJsonValue& value, const Path& path)
{
    auto seconds = readDouble(value, path);
    if (!seconds)
        return std::unexpected(seconds.error());
    // Reverses encodeDate: 1.5 gives (1.5 + 978307200) * 1000 = 978307201500 ms. Rounding comes
    // before checkedInt64 because binary fractions can land slightly off a whole millisecond, and
    // that check refuses fractions.
    const double ms = (*seconds + static_cast<double>(kReferenceDateOffset.count())) * 1000.0;
    auto whole = checkedInt64(std::round(ms));
    if (!whole)
        return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("The date is out of range.")));
    return QDateTime::fromMSecsSinceEpoch(*whole, Qt::UTC);
}

Decoded<QByteArray> readData(const QJsonValue& value, const Path& path)
{
    auto text = readString(value, path);
    if (!text)
        return std::unexpected(text.error());
    // Without the abort option Qt skips characters outside the alphabet. It also tolerates missing
    // padding, so the length test is what refuses "AP8" where "AP8=" is meant.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text->size() % 4 != 0)
        return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("Encountered Data is not valid Base64.")));
    return *decoded;
}

Decoded<QJsonObject> readObject(const QJsonValue& value, const Path& path)
{
    if (!value.isObject())
        return std::unexpected(mismatch(path, "an object", value));
    return value.toObject();
}

Decoded<QJsonArray> readArray(const QJsonValue& value, const Path& path)
{
    if (!value.isArray())
        return std::unexpected(mismatch(path, "an array", value));
    return value.toArray();
}

Decoded<QString> readRawValue(const QJsonValue& value, std::span<const QString> rawValues, const Path& path)
{
    auto text = readString(value, path);
    if (!text)
        return std::unexpected(text.error());
    // The comparison is exact and case-sensitive. The error leaves out the text that was read.
    for (const QString& raw : rawValues) {
        if (raw == *text)
            return *text;
    }
    return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("Cannot initialize the value from an unknown raw value.")));
}

Decoded<std::vector<std::pair<QJsonValue, QJsonValue>>> readAlternatingPairs(const QJsonValue& value, const Path& path)
{
    auto array = readArray(value, path);
    if (!array)
        return std::unexpected(array.error());
    // Beyond reporting the error, this check keeps at(i + 1) below in range.
    if (array->size() % 2 != 0)
        return std::unexpected(path.error(DecodeError::Kind::corruptData, QStringLiteral("Expected collection of key-value pairs; encountered odd-length array instead.")));
    std::vector<std::pair<QJsonValue, QJsonValue>> pairs;
    for (qsizetype i = 0; i < array->size(); i += 2) {
        const QJsonValue key = array->at(i);
        const QJsonValue val = array->at(i + 1);
        // A repeated key overwrites the value but keeps its first position: ["a",1,"b",2,"a",3]
        // gives (a,3), (b,2). The linear search needs just equality on QJsonValue, at a cost that
        // grows with the square of the number of distinct keys.
        auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
        if (same != pairs.end())
            same->second = val;
        else
            pairs.emplace_back(key, val);
    }
    return pairs;
}

// Keeps the order of pairs and does not look for repeated keys; readAlternatingPairs would merge
// those on the way back.
QJsonArray writeAlternatingPairs(const std::vector<std::pair<QJsonValue, QJsonValue>>& pairs)
{
    QJsonArray array;
    for (const auto& [key, val] : pairs) {
        array.append(key);
        array.append(val);
    }
    return array;
}

} // namespace kv::wire
