#pragma once
// The MCP servers section of the AI pane over the settings process's link and stores.

namespace kv {

class SettingsFormSection;
class SettingsForm;
struct SettingsPaneContext;

// None where this process keeps no server list.
SettingsFormSection* addMCPServersSection(SettingsForm& form, SettingsPaneContext& context);

} // namespace kv
