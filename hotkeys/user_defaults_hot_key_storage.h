#pragma once
// The manager's storage over the program's user defaults (the domain mirrored between the two
// processes).

#include "hotkeys/hot_key_storage.h"
#include "platform/user_defaults.h"

namespace kv {

class UserDefaultsHotKeyStorage final : public HotKeyStorage {
public:
    explicit UserDefaultsHotKeyStorage(UserDefaults& defaults) : m_defaults(defaults) {}

    std::optional<QString> string(const QString& key) const override { return m_defaults.stringValue(key); }
    void setString(const QString& key, const QString& value) override
    {
        m_defaults.setValue(key, DefaultsValue::string(value));
    }
    void remove(const QString& key) override { m_defaults.removeValue(key); }
    // Element by element: an entry that is not a text is skipped, not the whole list.
    std::optional<QStringList> stringList(const QString& key) const override
    {
        const auto value = m_defaults.value(key);
        if (!value)
            return std::nullopt;
        const auto* array = value->asArray();
        if (!array)
            return QStringList{};
        QStringList list;
        for (const DefaultsValue& element : *array) {
            if (const QString* text = element.asString())
                list.push_back(*text);
        }
        return list;
    }
    void setStringList(const QString& key, const QStringList& value) override
    {
        m_defaults.setValue(key, DefaultsValue::stringArray(value));
    }

private:
    UserDefaults& m_defaults;
};

} // namespace kv
