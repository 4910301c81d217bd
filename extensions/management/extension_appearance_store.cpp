/*
 * Keeps a map of chosen symbols in memory and mirrors it, whole, into one user-defaults value. The
 * constructor fills the map once; set() then changes it, saves it and notifies, in that order, so
 * an observer that reads overrides() finds the new state already stored. Without defaults the map
 * still works for as long as the object lives, but nothing is read or saved.
 */
#include "extensions/management/extension_appearance_store.h"

#include "platform/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kv::extensions {

ExtensionAppearanceStore::ExtensionAppearanceStore(UserDefaults* defaults) : m_defaults(defaults)
{
    if (!m_defaults)
        return;
    const auto stored = m_defaults->value(QString::fromLatin1(kKey));
    const QByteArray* data = stored ? stored->asData() : nullptr;
    if (!data)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    std::map<QString, ExtensionAppearance> read;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An entry that is no object converts to an empty one, so its symbol is undefined and the
        // check below covers that shape too.
        const QJsonValue symbol = it.value().toObject().value(QStringLiteral("symbol"));
        // A map with an entry of another shape is not such a map at all.
        if (!symbol.isString())
            return;
        read[it.key()] = ExtensionAppearance{symbol.toString()};
    }
    // Reached only when every entry passed: an early return leaves the map empty, not half filled.
    m_overrides = std::move(read);
}

std::optional<ExtensionAppearance> ExtensionAppearanceStore::appearance(const QString& extension) const
{
    const auto it = m_overrides.find(extension);
    return it == m_overrides.end() ? std::nullopt : std::optional(it->second);
}

void ExtensionAppearanceStore::set(const std::optional<ExtensionAppearance>& appearance, const QString& extension)
{
    if (appearance)
        m_overrides[extension] = *appearance;
    else
        m_overrides.erase(extension);
    save();
    m_observers.notify();
}

void ExtensionAppearanceStore::save()
{
    if (!m_defaults)
        return;
    QJsonObject object;
    for (const auto& [name, appearance] : m_overrides)
        object.insert(name, QJsonObject{{QStringLiteral("symbol"), appearance.symbol}});
    m_defaults->setValue(QString::fromLatin1(kKey), DefaultsValue::data(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace kv::extensions
