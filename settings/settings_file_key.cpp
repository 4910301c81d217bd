/*
 * Turns the compile-time key table into Qt strings and answers lookups in both directions. texts()
 * converts the table once, and the other functions draw on it directly or through section(). The
 * reverse map and the section list are likewise built on their first call and then kept.
 */
#include "settings/settings_file_key.h"

#include <QHash>

namespace kv {

namespace {
const std::array<QString, kSettingsFileKeyCount>& texts()
{
    static const auto table = [] {
        std::array<QString, kSettingsFileKeyCount> t;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Only the text is taken, so entry i must belong to the enumerator whose value is i.
            const auto raw = RawEnum<SettingsFileKey>::cases[i].second;
            t[i] = QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
        }
        return t;
    }();
    return table;
}
} // namespace

QString keyText(SettingsFileKey key) { return texts()[static_cast<std::size_t>(key)]; }

QString section(SettingsFileKey key)
{
    const QString& t = texts()[static_cast<std::size_t>(key)];
    // For "ai.enabled" the dot is at index 2, which leaves "ai".
    return t.left(t.indexOf(QLatin1Char('.')));
}

QString keyName(SettingsFileKey key)
{
    const QString& t = texts()[static_cast<std::size_t>(key)];
    return t.mid(t.indexOf(QLatin1Char('.')) + 1);
}

std::optional<SettingsFileKey> settingsFileKey(const QString& text)
{
    static const QHash<QString, SettingsFileKey> byText = [] {
        QHash<QString, SettingsFileKey> map;
        for (int i = 0; i < kSettingsFileKeyCount; ++i)
            map.insert(texts()[static_cast<std::size_t>(i)], static_cast<SettingsFileKey>(i));
        return map;
    }();
    const auto it = byText.constFind(text);
    if (it == byText.constEnd())
        return std::nullopt;
    return *it;
}

const QStringList& settingsFileSections()
{
    static const QStringList sections = [] {
        QStringList list;
        for (int i = 0; i < kSettingsFileKeyCount; ++i) {
            const QString s = section(static_cast<SettingsFileKey>(i));
            // Looking at the last entry alone is enough because a section's keys are adjacent; a
            // split section would be listed twice.
            if (list.isEmpty() || list.last() != s)
                list.push_back(s);
        }
        return list;
    }();
    return sections;
}

} // namespace kv
