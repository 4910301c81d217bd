/*
 * Turns the JSON text of a render into a tree of nodes and typed values, answers lookups on node
 * props, and compares, hashes and writes values back as JSON. RenderTree::fromJson tries three
 * readers in turn, the narrowest first: one pass straight into the tree, then a small document of
 * its own, then QJsonDocument. Each path carries its own form of the rules for handlers, dates and
 * nodes, so a rule changed in one has to change in the others. Arrays, objects and nodes sit
 * behind shared pointers to const, and the lookups hand out pointers into them that last no longer
 * than the tree or value they came from.
 */
#include "extensions/runtime/render_tree.h"

#include "platform/numbers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QHash>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace kv::extensions {

namespace {
// The payload getters return references, so a value of another kind needs an empty container that
// outlives the call.
const RenderValue::Array kEmptyArray;
const RenderValue::Object kEmptyObject;
} // namespace

RenderValue RenderValue::string(QString text)
{
    RenderValue v;
    v.m_kind = Kind::String;
    v.m_text = std::move(text);
    return v;
}

RenderValue RenderValue::number(double value)
{
    RenderValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

RenderValue RenderValue::boolean(bool value)
{
    RenderValue v;
    v.m_kind = Kind::Bool;
    v.m_bool = value;
    return v;
}

// Seconds since 1970 in UTC. They share m_number with Kind::Number, so only the kind tells a date
// from a plain number.
RenderValue RenderValue::date(double seconds)
{
    RenderValue v;
    v.m_kind = Kind::Date;
    v.m_number = seconds;
    return v;
}

RenderValue RenderValue::handler(QString identifier)
{
    RenderValue v;
    v.m_kind = Kind::Handler;
    v.m_text = std::move(identifier);
    return v;
}

// The pointer does not keep the payload's type, so m_kind is the one record of what it points to;
// both have to be set together, here and in object() and node().
RenderValue RenderValue::array(Array elements)
{
    RenderValue v;
    v.m_kind = Kind::Array;
    v.m_payload = std::make_shared<const Array>(std::move(elements));
    return v;
}

RenderValue RenderValue::object(Object entries)
{
    RenderValue v;
    v.m_kind = Kind::Object;
    v.m_payload = std::make_shared<const Object>(std::move(entries));
    return v;
}

RenderValue RenderValue::node(RenderNode node)
{
    RenderValue v;
    v.m_kind = Kind::Node;
    v.m_payload = std::make_shared<const RenderNode>(std::move(node));
    return v;
}

// The kind is tested before the cast, because casting the payload of an object or node to an array
// would be undefined. Any other kind reads as an empty array.
const RenderValue::Array& RenderValue::arrayPayload() const
{
    return m_kind == Kind::Array && m_payload ? *static_cast<const Array*>(m_payload.get()) : kEmptyArray;
}

const RenderValue::Object& RenderValue::objectPayload() const
{
    return m_kind == Kind::Object && m_payload ? *static_cast<const Object*>(m_payload.get()) : kEmptyObject;
}

// Whole numbers below 1e15 in size are written as integers, so 3.0 gives "3" and not a form with a
// fraction. 2.5, and 1e15 itself, go on to formatDouble. NaN and the infinities fail the first
// test and get their fixed names before that.
QString numberText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        const auto integer = checkedInt64(value);
        return QString::number(integer.value_or(0));
    }
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::fromStdString(formatDouble(value));
}

// Dates, handlers, arrays, objects, nodes and null have no text form and give nothing, even though
// a handler keeps its identifier in m_text.
std::optional<QString> RenderValue::stringValue() const
{
    switch (m_kind) {
    case Kind::String:
        return m_text;
    case Kind::Number:
        return numberText(m_number);
    case Kind::Bool:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

// Looser than the kind: true counts as 1, and a text is parsed as a number, giving nothing when
// parseDouble refuses it.
std::optional<double> RenderValue::doubleValue() const
{
    switch (m_kind) {
    case Kind::Number:
        return m_number;
    case Kind::Bool:
        return m_bool ? 1.0 : 0.0;
    case Kind::String:
        return parseDouble(m_text.toStdString());
    default:
        return std::nullopt;
    }
}

// The result points into the shared payload, so it must not be kept longer than a value that holds
// that payload. A value that is no object gives null, the same as an absent key.
const RenderValue* RenderValue::entry(const QString& key) const
{
    if (m_kind != Kind::Object || !m_payload)
        return nullptr;
    const Object& object = objectPayload();
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// Gives seconds since 1970. The clock time is first taken as if it were UTC and the offset is then
// subtracted: "2024-01-01T02:00:00+0200" has an offset of 7200 and gives 1704067200, which is
// midnight UTC.
std::optional<double> RenderValue::parseDate(const QString& text)
{
    // Date, "T", time, optional fraction, then "Z" or an offset written without a colon.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{4})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern only counts digits, so the ranges are checked here: 2024-02-30 and 25:00:00 both
    // match it and are refused by the validity test.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(3, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign sits in front of both hours and minutes, so it applies to their sum: "-0330"
        // gives -(3 * 3600 + 30 * 60) = -12600.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime stamp(day, time, Qt::UTC);
    double seconds = double(stamp.toSecsSinceEpoch() - offsetSeconds);
    // The capture includes its dot, so ".25" becomes "0.25" before parsing. The fraction is added
    // for dates before 1970 too, as it always counts forward in time: -1 and .25 give -0.75.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        seconds += parseDouble(("0" + fraction).toStdString()).value_or(0);
    return seconds;
}

// The order of the object tests decides the result: a text under "$fn" wins over everything beside
// it, then a text under "$date", then the shape of an element node, and what is left becomes a
// plain object.
RenderValue RenderValue::fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::String:
        return string(json.toString());
    case QJsonValue::Bool:
        return boolean(json.toBool());
    case QJsonValue::Double:
        return number(json.toDouble());
    case QJsonValue::Array: {
        Array elements;
        const QJsonArray array = json.toArray();
        elements.reserve(array.size());
        for (const auto& element : array)
            elements.push_back(fromJson(element));
        return RenderValue::array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (const auto fn = object.value(QLatin1String("$fn")); fn.isString())
            return handler(fn.toString());
        if (const auto stamp = object.value(QLatin1String("$date")); stamp.isString()) {
            if (auto seconds = parseDate(stamp.toString()))
                return date(*seconds);
            // A "$date" text that cannot be parsed stands for the present moment, so reading the
            // same JSON twice can give two values that compare unequal.
            return date(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        }
        // Text nodes and ids below 1 do not count as node values; such an object keeps its entries
        // as a plain object instead.
        if (auto parsed = RenderNode::fromJson(object); parsed && parsed->type != QLatin1String("#text") && parsed->id >= 1)
            return node(std::move(*parsed));
        Object entries;
        for (auto it = object.begin(); it != object.end(); ++it)
            entries.emplace(it.key(), fromJson(it.value()));
        return RenderValue::object(std::move(entries));
    }
    default:
        return {};
    }
}

// A text that does not parse, or whose top level is not an array, gives an empty list, which the
// caller cannot tell from "[]".
std::vector<RenderValue> RenderValue::list(QByteArrayView json)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    std::vector<RenderValue> values;
    const QJsonArray array = document.array();
    values.reserve(array.size());
    for (const auto& element : array)
        values.push_back(fromJson(element));
    return values;
}

// Goes the way back from fromJson, with two losses: a date keeps whole seconds only, and a node is
// written as null.
QJsonValue RenderValue::jsonObject() const
{
    switch (m_kind) {
    case Kind::String:
        return m_text;
    case Kind::Number:
        return m_number;
    case Kind::Bool:
        return m_bool;
    case Kind::Date: {
        // Rounded down rather than towards zero, so that dates before 1970 drop their fraction in
        // the same direction as later ones: 1.75 gives second 1 and -0.5 gives second -1, which is
        // 23:59:59 on the day before. The "Z" form written next is one that parseDate reads.
        const auto stamp = QDateTime::fromSecsSinceEpoch(qint64(std::floor(m_number)), Qt::UTC);
        QJsonObject tagged;
        tagged.insert(QStringLiteral("$date"), stamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")));
        return tagged;
    }
    case Kind::Handler:
        return QJsonObject{{QStringLiteral("$fn"), m_text}};
    case Kind::Array: {
        QJsonArray array;
        for (const auto& element : arrayPayload())
            array.append(element.jsonObject());
        return array;
    }
    case Kind::Object: {
        QJsonObject object;
        for (const auto& [key, value] : objectPayload())
            object.insert(key, value.jsonObject());
        return object;
    }
    case Kind::Node:
    case Kind::Null:
        return QJsonValue::Null;
    }
    return QJsonValue::Null;
}

// Nothing is converted: the number 1 and true differ here although doubleValue gives 1 for both. A
// number holding NaN is unequal even to itself, so an array or object that contains one differs
// from its own copy.
bool operator==(const RenderValue& a, const RenderValue& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case RenderValue::Kind::String:
    case RenderValue::Kind::Handler:
        return a.m_text == b.m_text;
    case RenderValue::Kind::Number:
    case RenderValue::Kind::Date:
        return a.m_number == b.m_number;
    case RenderValue::Kind::Bool:
        return a.m_bool == b.m_bool;
    case RenderValue::Kind::Array:
        return a.arrayPayload() == b.arrayPayload();
    case RenderValue::Kind::Object:
        return a.objectPayload() == b.objectPayload();
    case RenderValue::Kind::Node:
        // The dereference counts on a Node value having its payload, which node() sets along with
        // the kind.
        return *a.nodePayload() == *b.nodePayload();
    case RenderValue::Kind::Null:
        return true;
    }
    return false;
}

// An element needs a text type, a number as id, an object as props and an array as children;
// without one of them there is no node. A text node needs only its type, keeps the default id, and
// takes an empty text when "text" is missing or not a text.
std::optional<RenderNode> RenderNode::fromJson(const QJsonObject& json)
{
    const auto type = json.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    RenderNode node;
    node.type = type.toString();
    if (node.type == QLatin1String("#text")) {
        const auto text = json.value(QLatin1String("text"));
        node.text = text.isString() ? text.toString() : QString();
        return node;
    }
    const auto id = json.value(QLatin1String("id"));
    const auto props = json.value(QLatin1String("props"));
    const auto children = json.value(QLatin1String("children"));
    if (!id.isDouble() || !props.isObject() || !children.isArray())
        return std::nullopt;
    // 0 and negative ids pass here, so a child may have them; the limit of 1 applies where an
    // object is a prop value and might be a plain object instead.
    const auto integer = checkedInt64(id.toDouble());
    if (!integer)
        return std::nullopt;
    node.id = *integer;
    const QJsonObject propObject = props.toObject();
    for (auto it = propObject.begin(); it != propObject.end(); ++it)
        node.props.emplace(it.key(), RenderValue::fromJson(it.value()));
    // A child that is no object or does not read as a node is left out, while its siblings stay in
    // order and the parent is still valid.
    for (const auto& child : children.toArray()) {
        if (!child.isObject())
            continue;
        if (auto parsed = fromJson(child.toObject()))
            node.children.push_back(std::move(*parsed));
    }
    return node;
}

const RenderValue* RenderNode::prop(const QString& key) const
{
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

std::optional<QString> RenderNode::string(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value)
        return std::nullopt;
    if (auto text = value->stringValue())
        return text;
    // A prop may wrap its text in an object: {"value":"Red","size":2} gives "Red". One level is
    // unwrapped, so a "value" that is itself an object gives nothing.
    if (const RenderValue* inner = value->entry(QStringLiteral("value")))
        return inner->stringValue();
    return std::nullopt;
}

std::optional<double> RenderNode::number(const QString& key) const
{
    const RenderValue* value = prop(key);
    return value ? value->doubleValue() : std::nullopt;
}

// Stricter than number(): a text such as "true" gives nothing, not a guess.
std::optional<bool> RenderNode::boolean(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value)
        return std::nullopt;
    if (value->kind() == RenderValue::Kind::Bool)
        return value->boolPayload();
    if (value->kind() == RenderValue::Kind::Number)
        return value->numberPayload() != 0; // NaN is not zero
    return std::nullopt;
}

// Only a real date is accepted. A plain number uses the same field and would otherwise pass for
// seconds since 1970.
std::optional<double> RenderNode::date(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value || value->kind() != RenderValue::Kind::Date)
        return std::nullopt;
    return value->numberPayload();
}

std::optional<QString> RenderNode::handler(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value || value->kind() != RenderValue::Kind::Handler)
        return std::nullopt;
    return value->text();
}

const RenderNode* RenderNode::node(const QString& key) const
{
    const RenderValue* value = prop(key);
    return value ? value->nodePayload() : nullptr;
}

// Null for a missing prop or another kind, so a caller can tell that from an object that is there
// but empty, which objectPayload() alone would not show.
const RenderValue::Object* RenderNode::object(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value || value->kind() != RenderValue::Kind::Object)
        return nullptr;
    return &value->objectPayload();
}

namespace {

// A strict reader for the render text the runtime script writes (JSON.stringify output): it reads
// the bytes once into a small document of its own and moves texts straight into the tree, without
// the QJsonDocument copy and its per-lookup conversions. It accepts only plain RFC 8259 JSON with
// unique keys, finite numbers and well-formed UTF-8 without lone surrogates or noncharacters;
// anything else (rare in what the script writes) is left to QJsonDocument, so both readers give
// the same tree for every input.
struct LiteJson {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    QString text;
    std::vector<LiteJson> items;  // array elements, or object values
    std::vector<QString> keys;    // object keys, parallel to `items`

    // A linear search over the keys. Readers refuse duplicate keys, so the first match is the one
    // match. The pointer leads into `items` and is lost when that vector grows.
    const LiteJson* value(QLatin1StringView key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &items[i];
        return nullptr;
    }
    // Casting const away is allowed because the object it was called on is not const.
    LiteJson* value(QLatin1StringView key) { return const_cast<LiteJson*>(std::as_const(*this).value(key)); }
};

// One reader serves one attempt: a failed read leaves m_at where it stopped, so the next attempt
// needs a new reader. It owns no bytes, so the text has to outlive it, both for the cursor and for
// the views that are the keys of m_shared.
class LiteJsonReader {
public:
    explicit LiteJsonReader(QByteArrayView json)
        : m_at(json.data())
        , m_end(json.data() + json.size())
    {
    }

    // The top-level object, or nothing when the text is not plain JSON of that form.
    std::optional<LiteJson> readDocument()
    {
        LiteJson document;
        skipSpace();
        // The top level has to be an object, and after it only white space may follow; "{} 1" is
        // refused.
        if (m_at == m_end || *m_at != '{' || !readValue(document, 0))
            return std::nullopt;
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return document;
    }

    // The render text as the runtime script writes it, read straight into the tree in one pass:
    // element nodes with their keys in the order id, type, props, children; text nodes as type,
    // text; handlers as a lone "$fn". Anything else ends the pass with nothing, and the caller
    // reads the text again through the document, so both give the same tree wherever this one
    // succeeds.
    std::optional<RenderTree> readTree()
    {
        skipSpace();
        if (!take('{') || !readKey(QLatin1StringView("children")) || !take('['))
            return std::nullopt;
        RenderTree tree;
        // The list is read to its end even past nodes that are not screens: these have to be
        // well-formed but are then dropped. An item that is no node at all ends the pass, and the
        // document reader, which skips such items, takes over.
        const bool read = readItems(']', [&] {
            RenderNode node;
            if (!readNode(node, 1))
                return false;
            if (node.type == QLatin1String("__screen"))
                tree.screens.push_back(std::move(node));
            return true;
        });
        // "children" must be the one key at the top level, so the closing brace has to come right
        // after its array.
        if (!read || !take('}'))
            return std::nullopt;
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return tree;
    }

private:
    // Limits how deep readValue may recurse. A quarter of it is 128, and 128 levels of up to three
    // document levels each come to 384, below the 512 allowed here.
    static constexpr int kMaxDepth = 512;
    // A level of the one-pass read spans up to three of the document's, so it stops well before
    // the document would and never accepts a text the document refuses.
    static constexpr int kMaxDirectDepth = kMaxDepth / 4;

    // The next character after white space, taken when it is `c`.
    bool take(char c)
    {
        // On a mismatch the white space is gone but the character stays, so a caller can try
        // another one, as readItems does with a comma and then the closing bracket.
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // The items of an array or object whose opening bracket was taken: none, or items separated
    // by commas, then `close`.
    template <typename ReadItem>
    bool readItems(char close, ReadItem&& readItem)
    {
        if (take(close))
            return true;
        // After a comma another item is required, so "[1,]" fails: the item reader meets the
        // bracket where a value should start.
        for (;;) {
            if (!readItem())
                return false;
            if (!take(','))
                return take(close);
        }
    }

    // A key that must be `expected`, and its colon.
    bool readKey(QLatin1StringView expected)
    {
        skipSpace();
        const auto length = expected.size();
        // The 3 stands for two quotes and a colon, so "id" needs at least 5 bytes left; testing
        // that first keeps the comparison within the text. Bytes are compared raw, so a key
        // spelled with escapes does not match and the pass ends.
        if (m_end - m_at < length + 3 || m_at[0] != '"' || std::memcmp(m_at + 1, expected.data(), size_t(length)) != 0
            || m_at[length + 1] != '"')
            return false;
        m_at += length + 2;
        return take(':');
    }

    // An element node with an id of 1 or more, or a text node; anything else fails the pass.
    bool readNode(RenderNode& node, int depth)
    {
        if (depth >= kMaxDirectDepth || !take('{'))
            return false;
        skipSpace();
        // The first key tells the two forms apart: "type" starts a text node, "id" an element. An
        // element that puts its type first fails the "#text" test below and is left to the
        // document.
        if (m_end - m_at > 6 && std::memcmp(m_at, "\"type\"", 6) == 0) {
            // A text node: {"type":"#text","text":…}
            if (!readKey(QLatin1StringView("type")) || !take('"'))
                return false;
            // take() has consumed the opening quote, but readString starts on it, so the cursor
            // steps back.
            --m_at;
            if (!readString(node.type, true) || node.type != QLatin1String("#text"))
                return false;
            if (!take(',') || !readKey(QLatin1StringView("text")))
                return false;
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return false;
            QString text;
            if (!readString(text))
                return false;
            node.text = std::move(text);
            return take('}');
        }
        if (!readKey(QLatin1StringView("id")))
            return false;
        skipSpace();
        double id = 0;
        if (!readNumber(id))
            return false;
        // The pass gives up on ids below 1 because this method reads both children and prop
        // values, and the rules differ there: a child with id 0 stays a node, while a prop value
        // with id 0 is a plain object.
        const auto integer = checkedInt64(id);
        if (!integer || *integer < 1)
            return false;
        node.id = *integer;
        if (!take(',') || !readKey(QLatin1StringView("type")))
            return false;
        skipSpace();
        if (m_at == m_end || *m_at != '"' || !readString(node.type, true) || node.type == QLatin1String("#text"))
            return false;
        if (!take(',') || !readKey(QLatin1StringView("props")) || !take('{'))
            return false;
        const bool props = readItems('}', [&] {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return false;
            QString key;
            if (!readString(key, true) || !take(':'))
                return false;
            skipSpace();
            RenderValue value;
            // emplace reports false for a key that is already there, which turns a duplicate prop
            // into a failed pass.
            return readDirectValue(value, depth + 1) && node.props.emplace(std::move(key), std::move(value)).second;
        });
        if (!props || !take(',') || !readKey(QLatin1StringView("children")) || !take('['))
            return false;
        const bool children = readItems(']', [&] {
            // The child is filled in place. The reference to it stays valid during the recursion,
            // since that adds to the child's own list and not to this one.
            node.children.emplace_back();
            return readNode(node.children.back(), depth + 1);
        });
        return children && take('}');
    }

    // Expects the cursor on the first character of the value, so callers skip white space
    // beforehand. On failure `out` may already be changed, which does no harm because the whole
    // pass is then given up.
    bool readDirectValue(RenderValue& out, int depth)
    {
        if (m_at == m_end || depth >= kMaxDirectDepth)
            return false;
        switch (*m_at) {
        case '"': {
            QString text;
            if (!readString(text))
                return false;
            out = RenderValue::string(std::move(text));
            return true;
        }
        case 't':
            out = RenderValue::boolean(true);
            return literal("true", 4);
        case 'f':
            out = RenderValue::boolean(false);
            return literal("false", 5);
        case 'n':
            out = RenderValue();
            return literal("null", 4);
        case '[': {
            ++m_at;
            RenderValue::Array elements;
            const bool read = readItems(']', [&] {
                skipSpace();
                elements.emplace_back();
                return readDirectValue(elements.back(), depth + 1);
            });
            if (!read)
                return false;
            out = RenderValue::array(std::move(elements));
            return true;
        }
        case '{':
            return readDirectObject(out, depth);
        // Whatever starts none of the other forms is tried as a number; readNumber refuses it
        // unless it begins with a digit or a minus sign and a digit.
        default: {
            double number = 0;
            if (!readNumber(number))
                return false;
            out = RenderValue::number(number);
            return true;
        }
        }
    }

    // A handler, an element node, or a plain object whose keys name neither.
    bool readDirectObject(RenderValue& out, int depth)
    {
        // Kept so that the cursor can go back to the brace when the object turns out to be a node,
        // as readNode takes the brace itself.
        const char* start = m_at;
        ++m_at;
        skipSpace();
        if (m_end - m_at > 5 && std::memcmp(m_at, "\"$fn\"", 5) == 0) {
            if (!readKey(QLatin1StringView("$fn")))
                return false;
            skipSpace();
            QString identifier;
            if (m_at == m_end || *m_at != '"' || !readString(identifier) || !take('}'))
                return false;
            out = RenderValue::handler(std::move(identifier));
            return true;
        }
        // An "id" in first place commits to a node. A plain object such as {"id":5,"name":"x"}
        // therefore ends the pass, and the document reader sorts it out.
        if (m_end - m_at > 4 && std::memcmp(m_at, "\"id\"", 4) == 0) {
            m_at = start;
            RenderNode node;
            if (!readNode(node, depth))
                return false;
            out = RenderValue::node(std::move(node));
            return true;
        }
        RenderValue::Object entries;
        // Counts how many of the four keys of an element occur. Duplicates are refused, so 4 means
        // that all are present in an order readNode does not take, and the object might be a node.
        // With 3 or fewer it cannot be one, and the plain object is the right result.
        int nodeKeys = 0;
        const bool read = readItems('}', [&] {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return false;
            QString key;
            if (!readString(key, true) || !take(':'))
                return false;
            // Tagged values and what could read as a node are left to the document.
            if (key == QLatin1String("$fn") || key == QLatin1String("$date"))
                return false;
            if (key == QLatin1String("id") || key == QLatin1String("type") || key == QLatin1String("props")
                || key == QLatin1String("children"))
                ++nodeKeys;
            skipSpace();
            RenderValue value;
            return readDirectValue(value, depth + 1) && entries.emplace(std::move(key), std::move(value)).second;
        });
        if (!read || nodeKeys == 4)
            return false;
        out = RenderValue::object(std::move(entries));
        return true;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // Does not look at what follows the word: "truex" passes here and fails in the caller, which
    // needs a comma or a closing bracket next.
    bool literal(const char* word, size_t length)
    {
        if (size_t(m_end - m_at) < length || std::memcmp(m_at, word, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    // Builds the document form of one value. Only brackets add to the depth, so texts and numbers
    // are still read at the deepest level.
    bool readValue(LiteJson& out, int depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return depth < kMaxDepth && readObject(out, depth + 1);
        case '[':
            return depth < kMaxDepth && readArray(out, depth + 1);
        case '"':
            out.kind = LiteJson::Kind::String;
            return readString(out.text);
        case 't':
            out.kind = LiteJson::Kind::Bool;
            out.boolean = true;
            return literal("true", 4);
        case 'f':
            out.kind = LiteJson::Kind::Bool;
            return literal("false", 5);
        case 'n':
            out.kind = LiteJson::Kind::Null;
            return literal("null", 4);
        default:
            out.kind = LiteJson::Kind::Number;
            return readNumber(out.number);
        }
    }

    bool readObject(LiteJson& out, int depth)
    {
        out.kind = LiteJson::Kind::Object;
        ++m_at;
        return readItems('}', [&] {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return false;
            QString key;
            if (!readString(key, true))
                return false;
            // Duplicate keys are left to QJsonDocument's rule.
            for (const QString& seen : out.keys)
                if (seen == key)
                    return false;
            if (!take(':'))
                return false;
            skipSpace();
            // Four places fit the id, type, props and children of an element, so its lists do not
            // have to grow.
            if (out.keys.empty()) {
                out.keys.reserve(4);
                out.items.reserve(4);
            }
            // Element types repeat on every node: their texts are shared like the keys'.
            const bool typeName = key == QLatin1StringView("type");
            // From here `key` is empty, which is why the test for "type" comes before it. Both
            // lists grow together, so that keys[i] always belongs to items[i].
            out.keys.push_back(std::move(key));
            out.items.emplace_back();
            if (typeName && m_at != m_end && *m_at == '"') {
                out.items.back().kind = LiteJson::Kind::String;
                return readString(out.items.back().text, true);
            }
            return readValue(out.items.back(), depth);
        });
    }

    bool readArray(LiteJson& out, int depth)
    {
        out.kind = LiteJson::Kind::Array;
        ++m_at;
        return readItems(']', [&] {
            skipSpace();
            out.items.emplace_back();
            return readValue(out.items.back(), depth);
        });
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON number form by hand before converting, because from_chars takes forms that
    // JSON forbids, such as "1." or "inf". For "01" the walk stops after the 0, and the caller
    // then fails on the 1.
    bool readNumber(double& out)
    {
        const char* begin = m_at;
        if (m_at != m_end && *m_at == '-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        if (*m_at == '0')
            ++m_at;
        else
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        bool integral = true;
        if (m_at != m_end && *m_at == '.') {
            integral = false;
            ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        }
        // Integers that fit 64 bits are read as integers first, as QJsonDocument does (so "-0"
        // is 0), then widened.
        if (integral) {
            std::int64_t whole = 0;
            // An integer too large for 64 bits, such as 9223372036854775808, reports an error here
            // and is read as a double further down.
            const auto [end, error] = std::from_chars(begin, m_at, whole);
            if (error == std::errc() && end == m_at) {
                out = double(whole);
                return true;
            }
        }
        const auto [end, error] = std::from_chars(begin, m_at, out);
        if (out == 0)
            out = 0.0; // QJsonDocument keeps integral values as integers, which have no -0
        // A value beyond the range of a double, such as 1e999, is refused here, so the text goes
        // on to the next reader.
        return error == std::errc() && end == m_at && std::isfinite(out);
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(char16_t& out)
    {
        if (m_end - m_at < 4)
            return false;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        m_at += 4;
        out = char16_t(value);
        return true;
    }

    // One UTF-8 sequence of two to four bytes, well-formed and not a noncharacter.
    bool readUtf8(QString& out)
    {
        const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(m_at[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        char32_t code = 0;
        // Limits for the second byte, narrowed for four lead bytes: E0 and F0 raise the lower one
        // to refuse codes written longer than needed, ED lowers the upper one to keep surrogates
        // out, and F4 lowers it to stay within 0x10FFFF. Leads C0 and C1 could only start codes
        // that are too long, so the ranges begin at C2.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Comes before the loop so that a sequence cut off at the end of the text is not read past
        // it; the lead byte was already seen by the caller.
        if (m_end - m_at < length)
            return false;
        for (int i = 1; i < length; ++i) {
            const unsigned char next = byte(i);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
                return false;
            // Each further byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // The second test ignores the lowest bit and the plane, so it finds the last two codes of
        // every plane, such as 0xFFFE and 0x1FFFF.
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            return false;
        m_at += length;
        // Codes above 16 bits become a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its upper
        // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((code - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(code)));
        }
        return true;
    }

    // `shared`: a text that recurs (keys, element types) is made once per read and shared.
    bool readString(QString& out, bool shared = false)
    {
        ++m_at; // the opening quote
        // Most texts are plain ASCII without escapes: taken in one piece.
        const char* start = m_at;
        while (m_at != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                const QByteArrayView bytes(start, m_at - start);
                if (shared) {
                    // Only texts that the quick loop reads to their closing quote are shared; one
                    // with escapes or bytes outside ASCII is built anew each time, even when
                    // `shared` is set.
                    auto it = m_shared.constFind(bytes);
                    if (it == m_shared.cend())
                        it = m_shared.insert(bytes, QString::fromLatin1(bytes));
                    out = *it;
                } else {
                    out = QString::fromLatin1(bytes);
                }
                ++m_at;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_at;
        }
        // Keeps the plain part read so far, and the slower loop goes on from the character that
        // stopped the quick one. Everything up to there is ASCII, so reading it as Latin-1 changes
        // nothing.
        out = QString::fromLatin1(start, m_at - start);
        while (m_at != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                // readUtf8 moves the cursor past the whole sequence itself, so the loop must not
                // step again.
                if (!readUtf8(out))
                    return false;
                continue;
            }
            if (c != '\\') {
                out.append(QLatin1Char(char(c)));
                ++m_at;
                continue;
            }
            if (++m_at == m_end)
                return false;
            // Steps past the escape letter as well, so readHex4 starts on the first digit.
            const char escape = *m_at++;
            switch (escape) {
            case '"': out.append(u'"'); break;
            case '\\': out.append(u'\\'); break;
            case '/': out.append(u'/'); break;
            case 'b': out.append(u'\b'); break;
            case 'f': out.append(u'\f'); break;
            case 'n': out.append(u'\n'); break;
            case 'r': out.append(u'\r'); break;
            case 't': out.append(u'\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!readHex4(unit))
                    return false;
                // A low surrogate may only come as the second half of a pair, which the branch
                // below reads together with its first half; met here, it stands alone.
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t second = 0;
                    if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                        return false;
                    m_at += 2;
                    if (!readHex4(second) || !QChar::isLowSurrogate(second))
                        return false;
                    const char32_t code = QChar::surrogateToUcs4(unit, second);
                    if ((code & 0xFFFE) == 0xFFFE)
                        return false;
                    out.append(QChar(unit));
                    out.append(QChar(second));
                } else {
                    if ((unit >= 0xFDD0 && unit <= 0xFDEF) || unit >= 0xFFFE)
                        return false;
                    out.append(QChar(unit));
                }
                break;
            }
            default:
                return false;
            }
        }
        // Reached when the text ends before a closing quote.
        return false;
    }

    // The next byte not yet read; it moves forward except where a method steps back to a brace or
    // quote.
    const char* m_at;
    const char* m_end;
    QHash<QByteArrayView, QString> m_shared; // views into the text being read
};

std::optional<RenderNode> liteNode(LiteJson& json);

// Follows RenderValue::fromJson case by case, but moves texts and keys out of `json`, so a
// LiteJson can be converted once.
RenderValue liteValue(LiteJson& json)
{
    switch (json.kind) {
    case LiteJson::Kind::String:
        return RenderValue::string(std::move(json.text));
    case LiteJson::Kind::Bool:
        return RenderValue::boolean(json.boolean);
    case LiteJson::Kind::Number:
        return RenderValue::number(json.number);
    case LiteJson::Kind::Array: {
        RenderValue::Array elements;
        elements.reserve(json.items.size());
        for (auto& element : json.items)
            elements.push_back(liteValue(element));
        return RenderValue::array(std::move(elements));
    }
    case LiteJson::Kind::Object: {
        if (const LiteJson* fn = json.value(QLatin1StringView("$fn")); fn && fn->kind == LiteJson::Kind::String)
            return RenderValue::handler(fn->text);
        if (const LiteJson* stamp = json.value(QLatin1StringView("$date")); stamp && stamp->kind == LiteJson::Kind::String) {
            if (auto seconds = RenderValue::parseDate(stamp->text))
                return RenderValue::date(*seconds);
            return RenderValue::date(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        }
        // A node value: what reads as an element node with an id of 1 or more.
        const LiteJson* type = json.value(QLatin1StringView("type"));
        // All that liteNode asks for is checked before it is called, because it moves the type out
        // of `json` at its start. Had it failed after that, the plain object built below would
        // have lost its "type" text.
        const LiteJson* id = json.value(QLatin1StringView("id"));
        const LiteJson* props = json.value(QLatin1StringView("props"));
        const LiteJson* children = json.value(QLatin1StringView("children"));
        if (type && type->kind == LiteJson::Kind::String && type->text != QLatin1String("#text") && id
            && id->kind == LiteJson::Kind::Number && props && props->kind == LiteJson::Kind::Object && children
            && children->kind == LiteJson::Kind::Array) {
            if (const auto integer = checkedInt64(id->number); integer && *integer >= 1) {
                if (auto node = liteNode(json))
                    return RenderValue::node(std::move(*node));
            }
        }
        RenderValue::Object entries;
        for (size_t i = 0; i < json.keys.size(); ++i)
            entries.emplace(std::move(json.keys[i]), liteValue(json.items[i]));
        return RenderValue::object(std::move(entries));
    }
    case LiteJson::Kind::Null:
        break;
    }
    return {};
}

// The counterpart of RenderNode::fromJson with the same conditions, except that it empties `json`
// as it goes. A failure after the type was moved leaves `json` incomplete, so callers drop it
// then.
std::optional<RenderNode> liteNode(LiteJson& json)
{
    LiteJson* type = json.value(QLatin1StringView("type"));
    if (!type || type->kind != LiteJson::Kind::String)
        return std::nullopt;
    RenderNode node;
    node.type = std::move(type->text);
    if (node.type == QLatin1String("#text")) {
        LiteJson* text = json.value(QLatin1StringView("text"));
        node.text = text && text->kind == LiteJson::Kind::String ? std::move(text->text) : QString();
        return node;
    }
    LiteJson* id = json.value(QLatin1StringView("id"));
    LiteJson* props = json.value(QLatin1StringView("props"));
    LiteJson* children = json.value(QLatin1StringView("children"));
    if (!id || id->kind != LiteJson::Kind::Number || !props || props->kind != LiteJson::Kind::Object || !children
        || children->kind != LiteJson::Kind::Array)
        return std::nullopt;
    const auto integer = checkedInt64(id->number);
    if (!integer)
        return std::nullopt;
    node.id = *integer;
    for (size_t i = 0; i < props->keys.size(); ++i)
        node.props.emplace(std::move(props->keys[i]), liteValue(props->items[i]));
    node.children.reserve(children->items.size());
    for (auto& child : children->items) {
        // As in the other reader, a child that is no object or no node is left out without failing
        // its parent.
        if (child.kind != LiteJson::Kind::Object)
            continue;
        if (auto parsed = liteNode(child))
            node.children.push_back(std::move(*parsed));
    }
    return node;
}

} // namespace

std::optional<RenderTree> RenderTree::fromJson(QByteArrayView json)
{
    // Every attempt starts with a new reader at the first byte, since a failed pass stops
    // somewhere inside the text.
    if (auto tree = LiteJsonReader(json).readTree())
        return tree;
    if (auto document = LiteJsonReader(json).readDocument()) {
        LiteJson* children = document->value(QLatin1StringView("children"));
        // No further reader is tried here: the text was read in full as valid JSON, so a missing
        // or wrong "children" is final and gives no tree.
        if (!children || children->kind != LiteJson::Kind::Array)
            return std::nullopt;
        RenderTree tree;
        for (auto& child : children->items) {
            if (child.kind != LiteJson::Kind::Object)
                continue;
            auto node = liteNode(child);
            if (node && node->type == QLatin1String("__screen"))
                tree.screens.push_back(std::move(*node));
        }
        return tree;
    }
    // Reached by texts that the strict reader refuses, such as those with duplicate keys or lone
    // surrogates, and by texts that are not JSON, which give nothing. This is the one path that
    // copies the bytes.
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto children = document.object().value(QLatin1String("children"));
    if (!children.isArray())
        return std::nullopt;
    RenderTree tree;
    for (const auto& child : children.toArray()) {
        if (!child.isObject())
            continue;
        auto node = RenderNode::fromJson(child.toObject());
        if (node && node->type == QLatin1String("__screen"))
            tree.screens.push_back(std::move(*node));
    }
    return tree;
}

// Searches from the end, so of several active screens the last one wins, and without an active one
// the last screen counts: of A active, B active and C, B is chosen. The pointer leads into
// `screens` and is lost when that list changes.
const RenderNode* RenderTree::activeScreen() const
{
    for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
        if (it->boolean(QStringLiteral("active")).value_or(false))
            return &*it;
    }
    return screens.empty() ? nullptr : &screens.back();
}

namespace {

// The order of calls matters for the result, which suits array elements and children; hashEntries
// adds its results up instead where order must not count.
size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Order-independent: the entries' hashes are summed.
size_t hashEntries(const RenderValue::Object& entries)
{
    size_t sum = 0;
    // Key and value are mixed before adding, so swapping the values of two keys changes the terms
    // of the sum: {a:1,b:2} and {a:2,b:1} are hashed from different pairs.
    for (const auto& [key, value] : entries)
        sum += mix(::qHash(key), qHash(value));
    return sum;
}

} // namespace

// Has to agree with operator==: values that compare equal must hash alike. The kind goes in first,
// as values of different kinds are never equal, and this sets a text apart from a handler with the
// same characters.
size_t qHash(const RenderValue& value, size_t seed)
{
    size_t h = mix(seed, size_t(value.kind()));
    switch (value.kind()) {
    case RenderValue::Kind::String:
    case RenderValue::Kind::Handler:
        return mix(h, ::qHash(value.text()));
    case RenderValue::Kind::Number:
    case RenderValue::Kind::Date: {
        const double number = value.numberPayload() == 0 ? 0.0 : value.numberPayload(); // -0 hashes as +0
        return mix(h, ::qHash(number));
    }
    case RenderValue::Kind::Bool:
        return mix(h, value.boolPayload() ? 1 : 2);
    case RenderValue::Kind::Array:
        for (const auto& element : value.arrayPayload())
            h = mix(h, qHash(element));
        return h;
    case RenderValue::Kind::Object:
        return mix(h, hashEntries(value.objectPayload()));
    case RenderValue::Kind::Node:
        return mix(h, qHash(*value.nodePayload()));
    case RenderValue::Kind::Null:
        return h;
    }
    return h;
}

size_t qHash(const RenderNode& node, size_t seed)
{
    size_t h = mix(seed, ::qHash(node.id));
    h = mix(h, ::qHash(node.type));
    h = mix(h, hashEntries(node.props));
    for (const auto& child : node.children)
        h = mix(h, qHash(child));
    // The added 1 keeps a text whose hash is 0 apart from a node that has no text.
    return mix(h, node.text ? ::qHash(*node.text) + 1 : 0);
}

// A tree without screens hashes to the seed itself.
size_t qHash(const RenderTree& tree, size_t seed)
{
    size_t h = seed;
    for (const auto& screen : tree.screens)
        h = mix(h, qHash(screen));
    return h;
}

// The first child of the active screen that is not a text node; texts in front of it are passed
// over. Null when there is no screen or it holds nothing but texts.
const RenderNode* RenderTree::rootElement() const
{
    const RenderNode* screen = activeScreen();
    if (!screen)
        return nullptr;
    for (const auto& child : screen->children) {
        if (child.type != QLatin1String("#text"))
            return &child;
    }
    return nullptr;
}

} // namespace kv::extensions
