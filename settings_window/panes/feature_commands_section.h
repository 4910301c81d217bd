#pragma once
// The section of a feature pane that lists the feature's built-in commands, each with its
// alias, its shortcut and whether the launcher offers it ("shown"; the visibility store keeps
// the hidden ones, so unticking hides). Feature panes place it with their tab and anchor.

#include "settings/values/launcher_settings_types.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_environment.h"

#include <set>

namespace kv {

class LauncherItemsTable;

struct FeatureCommandsWidgets {
    SettingsFormSection* section = nullptr;
    LauncherItemsTable* rows = nullptr;
};

FeatureCommandsWidgets addFeatureCommandsSection(SettingsForm& form, SettingsEnvironment& environment, SettingsTab owner,
                                                 const SettingsAnchor& anchor, const std::set<CommandID>& excluding = {});
// The same rows for the given commands, added to a section of the pane's own.
LauncherItemsTable* addFeatureCommandRows(SettingsForm& form, SettingsEnvironment& environment, SettingsFormSection& section,
                                          std::vector<AppEntry> entries);

} // namespace kv
