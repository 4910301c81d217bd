#pragma once
// The index's view of the application settings: the root search's sensitivity and whether the
// browse list shows suggestions.

#include "launcher/app_index.h"

namespace kv {

class AppSettings;

LauncherSearchSettings launcherSearchSettings(const AppSettings& settings);

} // namespace kv
