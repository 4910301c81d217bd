#pragma once
// The rendered tree of a command as the runtime script posts it, and the values of props and
// host-call arguments. Everything here is a plain immutable value: reading never fails, and a
// tree is handed between threads by copy.

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv::extensions {

struct RenderNode;

class RenderValue {
public:
    enum class Kind { String, Number, Bool, Date, Handler, Array, Object, Node, Null };
    using Array = std::vector<RenderValue>;
    using Object = std::map<QString, RenderValue>;

    RenderValue() = default; // null
    static RenderValue string(QString text);
    static RenderValue number(double value);
    static RenderValue boolean(bool value);
    // `seconds` since 1970-01-01T00:00:00Z, with fraction.
    static RenderValue date(double seconds);
    static RenderValue handler(QString identifier);
    static RenderValue array(Array elements);
    static RenderValue object(Object entries);
    static RenderValue node(RenderNode node);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Raw payloads; each is meaningful only for its own kind.
    const QString& text() const { return m_text; } // string and handler
    double numberPayload() const { return m_number; } // number and date (seconds)
    bool boolPayload() const { return m_bool; }
    const Array& arrayPayload() const;
    const Object& objectPayload() const;
    const RenderNode* nodePayload() const
    {
        return m_kind == Kind::Node ? static_cast<const RenderNode*>(m_payload.get()) : nullptr;
    }

    std::optional<QString> stringValue() const;
    std::optional<double> doubleValue() const;
    // The entry of an object value, absent for other kinds or a missing key.
    const RenderValue* entry(const QString& key) const;

    static RenderValue fromJson(const QJsonValue& json);
    // One value per element of a JSON array; an empty list for anything else.
    static std::vector<RenderValue> list(QByteArrayView json);
    static std::optional<double> parseDate(const QString& text);
    QJsonValue jsonObject() const;

    friend bool operator==(const RenderValue& a, const RenderValue& b);

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    QString m_text;
    double m_number = 0;
    // The array, object or node of those kinds, shared by copies. One pointer for the three:
    // a long list holds several values an item.
    std::shared_ptr<const void> m_payload;
};

struct RenderNode {
    std::int64_t id = 0;
    QString type;
    RenderValue::Object props;
    std::vector<RenderNode> children;
    std::optional<QString> text;

    static std::optional<RenderNode> fromJson(const QJsonObject& json);

    const RenderValue* prop(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<double> date(const QString& key) const;
    std::optional<QString> handler(const QString& key) const;
    const RenderNode* node(const QString& key) const;
    const RenderValue::Object* object(const QString& key) const;

    friend bool operator==(const RenderNode& a, const RenderNode& b) = default;
};

struct RenderTree {
    std::vector<RenderNode> screens;

    static std::optional<RenderTree> fromJson(QByteArrayView json);
    const RenderNode* activeScreen() const;
    const RenderNode* rootElement() const;

    friend bool operator==(const RenderTree& a, const RenderTree& b) = default;
};

// Text of a number: plain integers below 1e15 in magnitude, else the shortest round trip.
QString numberText(double value);

// Hashes that agree with equality: +0 and -0 alike, objects and props independent of key order.
size_t qHash(const RenderValue& value, size_t seed = 0);
size_t qHash(const RenderNode& node, size_t seed = 0);
size_t qHash(const RenderTree& tree, size_t seed = 0);

} // namespace kv::extensions

template <>
struct std::hash<kv::extensions::RenderValue> {
    size_t operator()(const kv::extensions::RenderValue& value) const { return kv::extensions::qHash(value); }
};
