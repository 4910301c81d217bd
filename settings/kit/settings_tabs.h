#pragma once
// What the settings window shows of each tab: its title, the symbol and tint of its icon tile,
// and the sidebar section it is listed in. Plain values, main thread or not.

#include "launcher/entry_icon.h"
#include "launcher/settings_tab.h"
#include "settings/link/wire_json.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kv {

enum class SettingsSection { general, launcher, features, advanced };

namespace SettingsTabs {

// The 24 tabs in declaration order.
const std::array<SettingsTab, 24>& all();
QString identifier(SettingsTab tab);
// Looked up in the interface language each time.
QString title(SettingsTab tab);
QString symbol(SettingsTab tab);
// `settingsTabIsShown`: whether the window lists and finds the tab.
bool isShown(SettingsTab tab);
IconTint tint(SettingsTab tab);
SettingsSection section(SettingsTab tab);
// Exact, case-sensitive; callers that take typed text lower-case it first.
std::optional<SettingsTab> fromIdentifier(QStringView text);

QJsonValue encode(SettingsTab tab);
// A string naming a tab; any other string fails with "Unknown tab <text>".
wire::Decoded<SettingsTab> decode(const QJsonValue& value, const wire::Path& path = {});

} // namespace SettingsTabs

namespace SettingsSections {
// The four sections in sidebar order.
const std::array<SettingsSection, 4>& all();
QString title(SettingsSection section);
// The section's tabs in sidebar order.
const std::vector<SettingsTab>& tabs(SettingsSection section);
} // namespace SettingsSections

} // namespace kv
