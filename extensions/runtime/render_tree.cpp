#include "extensions/runtime/render_tree.h"

#include "platform/numbers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QHash>
#include <QTimeZone>

#include <cmath>

namespace kv::extensions {

namespace {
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

RenderValue RenderValue::array(Array elements)
{
    RenderValue v;
    v.m_kind = Kind::Array;
    v.m_array = std::make_shared<const Array>(std::move(elements));
    return v;
}

RenderValue RenderValue::object(Object entries)
{
    RenderValue v;
    v.m_kind = Kind::Object;
    v.m_object = std::make_shared<const Object>(std::move(entries));
    return v;
}

RenderValue RenderValue::node(RenderNode node)
{
    RenderValue v;
    v.m_kind = Kind::Node;
    v.m_node = std::make_shared<const RenderNode>(std::move(node));
    return v;
}

const RenderValue::Array& RenderValue::arrayPayload() const
{
    return m_array ? *m_array : kEmptyArray;
}

const RenderValue::Object& RenderValue::objectPayload() const
{
    return m_object ? *m_object : kEmptyObject;
}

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

const RenderValue* RenderValue::entry(const QString& key) const
{
    if (m_kind != Kind::Object || !m_object)
        return nullptr;
    auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &it->second;
}

std::optional<double> RenderValue::parseDate(const QString& text)
{
    // Date, "T", time, optional fraction, then "Z" or an offset written without a colon.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{4})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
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
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime stamp(day, time, Qt::UTC);
    double seconds = double(stamp.toSecsSinceEpoch() - offsetSeconds);
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        seconds += parseDouble(("0" + fraction).toStdString()).value_or(0);
    return seconds;
}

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
            return date(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        }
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
        return *a.m_node == *b.m_node;
    case RenderValue::Kind::Null:
        return true;
    }
    return false;
}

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
    const auto integer = checkedInt64(id.toDouble());
    if (!integer)
        return std::nullopt;
    node.id = *integer;
    const QJsonObject propObject = props.toObject();
    for (auto it = propObject.begin(); it != propObject.end(); ++it)
        node.props.emplace(it.key(), RenderValue::fromJson(it.value()));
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
    if (const RenderValue* inner = value->entry(QStringLiteral("value")))
        return inner->stringValue();
    return std::nullopt;
}

std::optional<double> RenderNode::number(const QString& key) const
{
    const RenderValue* value = prop(key);
    return value ? value->doubleValue() : std::nullopt;
}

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

const RenderValue::Object* RenderNode::object(const QString& key) const
{
    const RenderValue* value = prop(key);
    if (!value || value->kind() != RenderValue::Kind::Object)
        return nullptr;
    return &value->objectPayload();
}

std::optional<RenderTree> RenderTree::fromJson(QByteArrayView json)
{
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

const RenderNode* RenderTree::activeScreen() const
{
    for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
        if (it->boolean(QStringLiteral("active")).value_or(false))
            return &*it;
    }
    return screens.empty() ? nullptr : &screens.back();
}

namespace {

size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Order-independent: the entries' hashes are summed.
size_t hashEntries(const RenderValue::Object& entries)
{
    size_t sum = 0;
    for (const auto& [key, value] : entries)
        sum += mix(::qHash(key), qHash(value));
    return sum;
}

} // namespace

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
    return mix(h, node.text ? ::qHash(*node.text) + 1 : 0);
}

size_t qHash(const RenderTree& tree, size_t seed)
{
    size_t h = seed;
    for (const auto& screen : tree.screens)
        h = mix(h, qHash(screen));
    return h;
}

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
