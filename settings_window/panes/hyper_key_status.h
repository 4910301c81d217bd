#pragma once
// The hyper key's status as the main application reports it (a row of the Hyper Key section,
// with what is wrong and the way to the diagnostics), and the diagnostics section under it.

#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_environment.h"

#include <QStringList>

#include <optional>

namespace kv {

// Adds the status row to `hyperSection` and the diagnostics section right after it; both follow
// the published status and the chosen key, and ask the main application for fresh ones.
void addHyperKeyStatus(SettingsForm& form, SettingsFormSection& hyperSection, SettingsEnvironment& environment);

// The program and arguments that open the keyboard settings page of the desktop named by
// `currentDesktop` (XDG_CURRENT_DESKTOP's colon-separated names): GNOME's Settings and Plasma's
// System Settings have one; none for any other desktop.
std::optional<QStringList> keyboardSettingsCommand(const QString& currentDesktop);

} // namespace kv
