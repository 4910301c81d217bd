#include "app/settings_file_stores.h"

#include "platform/user_defaults.h"

#include <utility>

namespace kv {

namespace {

BoundProperty<QString> defaultsText(UserDefaults& defaults, ObserverList<>& observers, QString key)
{
    return {[&defaults, key] { return defaults.stringValue(key).value_or(QString()); },
            [&defaults, &observers, key](QString value) {
                defaults.setValue(key, DefaultsValue::string(std::move(value)));
                observers.notify();
            }};
}

SettingsFileJSON windowFileDefault(SettingsFileKey key)
{
    const QString name = keyText(key);
    if (name.endsWith(QLatin1String(".shortcuts")) || name.endsWith(QLatin1String(".aliases")))
        return SettingsFileJSON::object({});
    return SettingsFileJSON(SettingsFileJSON::Array{});
}

} // namespace

DefaultsQuickActionSettingsFile::DefaultsQuickActionSettingsFile(UserDefaults& defaults)
{
    m_store.targetLanguage = defaultsText(defaults, m_observers, QStringLiteral("quickActionLanguage"));
    m_store.observe = [this](std::function<void()> callback) { return m_observers.add(std::move(callback)); };
}

SettingsFileJSON KeptWindowManagementSettingsFile::read(SettingsFileKey key) const
{
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    const auto* kept = stored ? stored->asDictionary() : nullptr;
    if (kept) {
        const auto it = kept->find(keyText(key));
        if (it != kept->end())
            if (const auto* textValue = it->second.asString())
                if (auto json = readJSON(textValue->toUtf8()))
                    return *json;
    }
    return windowFileDefault(key);
}

SettingsFileIssues KeptWindowManagementSettingsFile::write(SettingsFileKey key, const SettingsFileJSON& value)
{
    if (value == read(key))
        return {};
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    DefaultsValue::Dictionary kept;
    if (stored && stored->asDictionary())
        kept = *stored->asDictionary();
    kept.insert_or_assign(keyText(key), DefaultsValue::string(value.rendered()));
    m_defaults.setValue(QLatin1String(kDefaultsKey), DefaultsValue::dictionary(std::move(kept)));
    m_observers.notify();
    return {};
}

} // namespace kv
