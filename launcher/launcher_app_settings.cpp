/*
 * Hands the index two getters that read the settings anew at each call, so the settings object
 * must outlive them.
 */
#include "launcher/launcher_app_settings.h"

#include "settings/app_settings.h"

namespace kv {

LauncherSearchSettings launcherSearchSettings(const AppSettings& settings)
{
    const AppSettings* s = &settings;
    return {[s] { return s->rootSearchSensitivity.value(); }, [s] { return s->launcherShowsSuggestions.value(); }};
}

} // namespace kv
