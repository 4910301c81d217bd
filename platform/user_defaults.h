#pragma once
// User defaults: a flat key space (keys may hold "/" and ":") of typed values per domain.
// Kinds stay apart: a stored Boolean is not an integer, an integer is not a double and a text
// holding digits is not a number. Only the readers that mimic loose conversions (toBool,
// toInteger) cross kinds, and they say so. Main thread only.

#include "platform/observable.h"
#include "platform/subscription.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kv {

// A date as stored: seconds since 2001-01-01T00:00:00Z.
struct DefaultsDate {
    double referenceSeconds = 0;
    bool operator==(const DefaultsDate&) const = default;
};

class DefaultsValue {
public:
    enum class Kind { boolean, integer, real, string, data, date, array, dictionary };
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<QString, DefaultsValue>;

    DefaultsValue() : m_value(false) {}
    static DefaultsValue boolean(bool v) { return DefaultsValue(Storage(std::in_place_index<0>, v)); }
    static DefaultsValue integer(std::int64_t v) { return DefaultsValue(Storage(std::in_place_index<1>, v)); }
    static DefaultsValue real(double v) { return DefaultsValue(Storage(std::in_place_index<2>, v)); }
    static DefaultsValue string(QString v) { return DefaultsValue(Storage(std::in_place_index<3>, std::move(v))); }
    static DefaultsValue data(QByteArray v) { return DefaultsValue(Storage(std::in_place_index<4>, std::move(v))); }
    static DefaultsValue date(DefaultsDate v) { return DefaultsValue(Storage(std::in_place_index<5>, v)); }
    static DefaultsValue array(Array v) { return DefaultsValue(Storage(std::in_place_index<6>, std::move(v))); }
    static DefaultsValue dictionary(Dictionary v) { return DefaultsValue(Storage(std::in_place_index<7>, std::move(v))); }
    static DefaultsValue stringArray(const QStringList& list);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }

    // Exact kind accessors: nothing when the value is of another kind.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    const QString* asString() const { return std::get_if<3>(&m_value); }
    const QByteArray* asData() const { return std::get_if<4>(&m_value); }
    std::optional<DefaultsDate> asDate() const;
    const Array* asArray() const { return std::get_if<6>(&m_value); }
    const Dictionary* asDictionary() const { return std::get_if<7>(&m_value); }
    // An array whose every element is a text; nothing otherwise.
    std::optional<QStringList> asStringArray() const;
    // A number of either kind as a double (not a Boolean).
    std::optional<double> asNumber() const;

    // Loose readings in the manner of preference stores: a Boolean from a number (non-zero),
    // from "true"/"yes"/"1" texts (any case); an integer from a Boolean (0/1), a double
    // (truncated when in range) or a text of digits. Anything else reads as false / 0.
    bool toBool() const;
    std::int64_t toInteger() const;

    // Same kind and equal payloads; doubles compare as doubles (NaN equals nothing).
    bool operator==(const DefaultsValue& other) const;

private:
    using Storage = std::variant<bool, std::int64_t, double, QString, QByteArray, DefaultsDate, Array, Dictionary>;
    explicit DefaultsValue(Storage s) : m_value(std::move(s)) {}
    Storage m_value;
};

// One user-defaults domain.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> value(const QString& key) const = 0;
    // Stores the value; observers hear of it only when the stored value really changed.
    virtual void setValue(const QString& key, DefaultsValue value) = 0;
    virtual void removeValue(const QString& key) = 0;
    virtual std::map<QString, DefaultsValue> dictionaryRepresentation() const = 0;
    // Puts pending changes on disk now (a no-op for domains without a file).
    virtual std::expected<void, QString> flush() = 0;

    // Called synchronously, after the change is in place, with the key that changed.
    [[nodiscard]] Subscription observe(std::function<void(const QString& key)> callback)
    {
        return m_observers.add(std::move(callback));
    }

    // Convenience readers over value().
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringArrayValue(const QString& key) const;

protected:
    void notifyChanged(const QString& key) { m_observers.notify(key); }

private:
    ObserverList<QString> m_observers;
};

// The in-memory core shared by the backends: a map plus change notification.
class MapUserDefaults : public UserDefaults {
public:
    std::optional<DefaultsValue> value(const QString& key) const override;
    void setValue(const QString& key, DefaultsValue value) override;
    void removeValue(const QString& key) override;
    std::map<QString, DefaultsValue> dictionaryRepresentation() const override { return m_values; }

protected:
    // Called after every real change, before observers run.
    virtual void changed() {}
    std::map<QString, DefaultsValue> m_values;
};

} // namespace kv
