#pragma once
// The Window Management pane of the settings window, in the settings process: the feature's
// switch, how window commands behave (cycling, gap, wrapping across displays, keeping
// proportions) and one section per group of window commands, each command with its alias, its
// shortcut and whether the launcher lists it. Edits go straight into the settings and stores;
// the defaults mirror carries them to the main application, whose window commands read them.
// Main thread only.

#include "settings/values/window_management_types.h"

#include <QString>

namespace kv {

class SettingsForm;
struct SettingsPaneContext;

// The line under "Cycling" for the mode chosen.
QString windowCycleNote(WindowCycle cycle);

SettingsForm* makeWindowManagementSettingsPane(SettingsPaneContext& context);

} // namespace kv
