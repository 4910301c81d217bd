#pragma once
// A free-form JSON value: what passes through the program where the shape of the JSON is not
// fixed by a record type (tool schemas, MCP arguments and results, agent protocol messages).
// Text goes through QJsonDocument; this type converts to and from Qt's JSON values.
//
// Every number is a double (no separate integer case), so true and 1 stay different values
// while 3 and 3.0 are the same. Objects keep no key order. Strings compare under Unicode
// canonical equivalence. An immutable value: copies share their arrays and objects.

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <variant>
#include <vector>

class QJsonDocument;

namespace kv {

class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;

    JSONValue() = default; // null
    static JSONValue null() { return JSONValue(); }
    static JSONValue boolean(bool value);
    static JSONValue number(double value);
    static JSONValue string(QString value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The payloads; each asks for its own kind (false, 0, empty otherwise).
    bool toBool() const;
    double toNumber() const;
    QString toString() const;
    const Array& toArray() const;
    const Object& toObject() const;

    // Qt's JSON value for the writer. A number that is not finite passes on as a double;
    // QJsonDocument writes it as null rather than failing.
    QJsonValue toQJsonValue() const;
    static JSONValue fromQJsonValue(const QJsonValue& value);
    // A document's top-level array or object (null for an empty document).
    static JSONValue fromQJsonDocument(const QJsonDocument& document);
    // Any Qt value: Booleans, numbers, strings, lists, string-keyed maps and Qt JSON values
    // convert; everything else (a date, bytes) becomes null. Never fails.
    static JSONValue fromVariant(const QVariant& value);

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    // In the order of Kind.
    std::variant<bool, double, QString, std::shared_ptr<const Array>, std::shared_ptr<const Object>, std::monostate>
        m_value {std::monostate {}};
};

} // namespace kv
