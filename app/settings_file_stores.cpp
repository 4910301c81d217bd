/*
 * Backs the settings file's quick-action language and its window-management values with the stores
 * that already hold them. Reads and writes branch on the key: command shortcuts and aliases are
 * translated to and from the live shortcut and alias stores, while the other window values are
 * kept as rendered JSON text in one user-defaults dictionary. A write returns the issues it found
 * instead of throwing them away, and the entries that did decode are still applied. Observers are
 * told of changes from either side, since one subscription spans the local observer list and both
 * live stores.
 */
#include "app/settings_file_stores.h"

#include "launcher/alias_store.h"
#include "launcher/apps/launcher_settings_section.h"
#include "platform/user_defaults.h"
#include "windows/window_management_file_format.h"

#include <utility>

namespace kv {

namespace {

// Both closures hold references to the defaults and the observer list, so those two must outlive
// the property. A missing value reads as an empty string.
BoundProperty<QString> defaultsText(UserDefaults& defaults, ObserverList<>& observers, QString key)
{
    return {[&defaults, key] { return defaults.stringValue(key).value_or(QString()); },
            [&defaults, &observers, key](QString value) {
                defaults.setValue(key, DefaultsValue::string(std::move(value)));
                observers.notify();
            }};
}

// The value must have the shape its key expects: a key ending in ".shortcuts" or ".aliases" gives
// an empty object, any other an empty array.
SettingsFileJSON windowFileDefault(SettingsFileKey key)
{
    const QString name = keyText(key);
    if (name.endsWith(QLatin1String(".shortcuts")) || name.endsWith(QLatin1String(".aliases")))
        return SettingsFileJSON::object({});
    return SettingsFileJSON(SettingsFileJSON::Array{});
}

} // namespace

// The store's closures point at this object's own observer list, so the object has to stay at one
// address while the store is in use.
DefaultsQuickActionSettingsFile::DefaultsQuickActionSettingsFile(UserDefaults& defaults)
{
    m_store.targetLanguage = defaultsText(defaults, m_observers, QStringLiteral("quickActionLanguage"));
    m_store.observe = [this](std::function<void()> callback) { return m_observers.add(std::move(callback)); };
}

SettingsFileJSON KeptWindowManagementSettingsFile::read(SettingsFileKey key) const
{
    if (key == SettingsFileKey::windowShortcuts)
        return commandShortcuts();
    if (key == SettingsFileKey::windowAliases)
        return commandAliases();
    // The dictionary pointer below points into this local, which therefore has to live until the
    // lookup is done.
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    const auto* kept = stored ? stored->asDictionary() : nullptr;
    if (kept) {
        const auto it = kept->find(keyText(key));
        if (it != kept->end())
            if (const auto* textValue = it->second.asString())
                if (auto json = readJSON(textValue->toUtf8()))
                    return *json;
    }
    // Reached when nothing is kept for the key, and also when the entry is not a string or does
    // not parse as JSON.
    return windowFileDefault(key);
}

SettingsFileIssues KeptWindowManagementSettingsFile::write(SettingsFileKey key, const SettingsFileJSON& value)
{
    if (key == SettingsFileKey::windowShortcuts)
        return applyCommandShortcuts(key, value);
    if (key == SettingsFileKey::windowAliases)
        return applyCommandAliases(key, value);
    // An unchanged value causes neither a write nor a notification. With nothing kept, writing []
    // to a list key equals the default from read(), so no entry is created.
    if (value == read(key))
        return {};
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    // Starting from a copy of the stored dictionary keeps the other keys' entries, because
    // setValue replaces the whole dictionary.
    DefaultsValue::Dictionary kept;
    if (stored && stored->asDictionary())
        kept = *stored->asDictionary();
    kept.insert_or_assign(keyText(key), DefaultsValue::string(value.rendered()));
    m_defaults.setValue(QLatin1String(kDefaultsKey), DefaultsValue::dictionary(std::move(kept)));
    // Comes after the store, so an observer that calls read() gets the new value.
    m_observers.notify();
    return {};
}

Subscription KeptWindowManagementSettingsFile::observe(std::function<void()> callback)
{
    // Shared because three separate subscriptions call the same callback.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    subscriptions->push_back(m_observers.add([shared] { (*shared)(); }));
    // Command shortcut and alias writes do not notify m_observers here; their changes reach the
    // callback through these two stores.
    subscriptions->push_back(m_shortcuts.observe([shared] { (*shared)(); }));
    subscriptions->push_back(m_aliases.observeRevision([shared](const std::int64_t&) { (*shared)(); }));
    return Subscription([subscriptions] { subscriptions->clear(); });
}

// The window commands' shortcuts and aliases: the hot key manager and the alias store hold them.

namespace {

QString commandText(WindowCommand::ID id)
{
    // The size is passed explicitly because a string_view need not end in a null character.
    const std::string_view raw = WindowCommand::rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

QString commandEntryID(WindowCommand::ID id)
{
    return QString::fromLatin1(WindowCommand::kEntryPrefix.data(), qsizetype(WindowCommand::kEntryPrefix.size())) + commandText(id);
}

} // namespace

SettingsFileJSON KeptWindowManagementSettingsFile::commandShortcuts() const
{
    // Commands without a shortcut are left out, and the map orders the rest by command ID.
    std::map<WindowCommand::ID, QString> texts;
    for (const WindowCommand& command : WindowCommand::all())
        if (auto text = m_shortcuts.shortcutText(HotKeyAction::windowCommand(commandText(command.id))))
            texts.emplace(command.id, *text);
    return WindowManagementFileFormat::commandShortcutsValue(texts);
}

SettingsFileJSON KeptWindowManagementSettingsFile::commandAliases() const
{
    std::map<WindowCommand::ID, QString> texts;
    for (const WindowCommand& command : WindowCommand::all())
        if (auto alias = m_aliases.alias(commandEntryID(command.id)))
            texts.emplace(command.id, *alias);
    return WindowManagementFileFormat::commandAliasesValue(texts);
}

SettingsFileIssues KeptWindowManagementSettingsFile::applyCommandShortcuts(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto decoded = WindowManagementFileFormat::decodeCommandShortcuts(value);
    // A value that cannot be decoded as a whole changes no shortcut; single bad entries are only
    // reported below.
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    std::vector<LauncherShortcuts::Wanted> wanted;
    for (const auto& [id, text] : decoded->texts)
        wanted.push_back({HotKeyAction::windowCommand(commandText(id)), text, QStringLiteral("“%1”").arg(commandText(id))});
    // Unbindings happen now; new shortcuts are bound once the whole file has been read.
    SettingsFileIssues resolved = m_shortcuts.resolve(wanted, key);
    issues.insert(issues.end(), std::make_move_iterator(resolved.begin()), std::make_move_iterator(resolved.end()));
    return issues;
}

SettingsFileIssues KeptWindowManagementSettingsFile::applyCommandAliases(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto decoded = WindowManagementFileFormat::decodeCommandAliases(value);
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    // Applied at once, unlike new shortcuts. An entry without text is passed on as an empty alias,
    // and commands absent from the decoded texts are not touched.
    for (const auto& [id, text] : decoded->texts)
        m_aliases.setAlias(text.value_or(QString()), commandEntryID(id));
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    return issues;
}

} // namespace kv
