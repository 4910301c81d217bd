#include "app/settings_file_stores.h"

#include "platform/user_defaults.h"

#include <array>
#include <utility>

namespace kv {

namespace {

template <typename E, std::size_t N>
BoundProperty<E> aiChoice(UserDefaults& defaults, ObserverList<>& observers, QString key,
                               std::array<std::pair<E, std::int64_t>, N> raw, E fallback)
{
    return {[&defaults, key, raw, fallback] {
                const auto stored = defaults.value(key);
                const std::optional<std::int64_t> number = stored ? stored->asInteger() : std::nullopt;
                for (const auto& [value, code] : raw)
                    if (number && *number == code)
                        return value;
                return fallback;
            },
            [&defaults, &observers, key, raw](E value) {
                for (const auto& [candidate, code] : raw)
                    if (candidate == value)
                        defaults.setValue(key, DefaultsValue::integer(code));
                observers.notify();
            }};
}

BoundProperty<bool> aiFlag(UserDefaults& defaults, ObserverList<>& observers, QString key, bool fallback)
{
    return {[&defaults, key, fallback] {
                const auto stored = defaults.value(key);
                const std::optional<bool> value = stored ? stored->asBool() : std::nullopt;
                return value.value_or(fallback);
            },
            [&defaults, &observers, key](bool value) {
                defaults.setValue(key, DefaultsValue::boolean(value));
                observers.notify();
            }};
}

BoundProperty<QString> aiText(UserDefaults& defaults, ObserverList<>& observers, QString key)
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

DefaultsAISettingsFile::DefaultsAISettingsFile(UserDefaults& defaults) : m_defaults(defaults)
{
    UserDefaults& d = m_defaults;
    ObserverList<>& o = m_observers;
    m_store.webSearchEnabled = aiFlag(d, o, QStringLiteral("aiWebSearch"), false);
    m_store.choicesEnabled = aiFlag(d, o, QStringLiteral("aiChoices"), true);
    m_store.expandsReasoning = aiFlag(d, o, QStringLiteral("aiExpandsReasoning"), false);
    m_store.usageMenuBarEnabled = aiFlag(d, o, QStringLiteral("aiUsageMenuBar"), false);
    m_store.usageAlertsEnabled = aiFlag(d, o, QStringLiteral("aiUsageAlerts"), true);
    m_store.systemPrompt = aiText(d, o, QStringLiteral("aiSystemPrompt"));
    m_store.systemPromptEnabled = aiFlag(d, o, QStringLiteral("aiSystemPromptEnabled"), true);
    m_store.retention = aiChoice<AIRetention, 4>(
        d, o, QStringLiteral("aiRetentionDays"),
        {{{AIRetention::week, 7}, {AIRetention::month, 30}, {AIRetention::threeMonths, 90}, {AIRetention::forever, -1}}},
        AIRetention::forever);
    m_store.opensTo = aiChoice<AIOpensTo, 2>(d, o, QStringLiteral("aiOpensTo"),
                                                  {{{AIOpensTo::recent, 0}, {AIOpensTo::newConversation, 1}}}, AIOpensTo::recent);
    m_store.newChatAfter = aiChoice<AINewChatAfter, 5>(
        d, o, QStringLiteral("aiNewChatAfterMinutes"),
        {{{AINewChatAfter::twoMinutes, 2}, {AINewChatAfter::fiveMinutes, 5}, {AINewChatAfter::tenMinutes, 10},
          {AINewChatAfter::thirtyMinutes, 30}, {AINewChatAfter::never, -1}}},
        AINewChatAfter::fiveMinutes);
    m_store.toolRounds = aiChoice<AIToolRounds, 5>(
        d, o, QStringLiteral("aiToolRounds"),
        {{{AIToolRounds::ten, 10}, {AIToolRounds::twentyFive, 25}, {AIToolRounds::fifty, 50}, {AIToolRounds::hundred, 100},
          {AIToolRounds::unlimited, -1}}},
        AIToolRounds::twentyFive);
    m_store.observe = [this](std::function<void()> callback) { return m_observers.add(std::move(callback)); };
    m_quickActions.targetLanguage = aiText(d, m_quickActionObservers, QStringLiteral("quickActionLanguage"));
    m_quickActions.observe = [this](std::function<void()> callback) {
        return m_quickActionObservers.add(std::move(callback));
    };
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
