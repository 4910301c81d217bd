/*
 * Each change of the setting or the desktop scheme reruns one pure function over both current
 * values, and the result goes into the observable.
 */
#include "settings/appearance_mode.h"

#include "settings/app_settings.h"

namespace kv {

bool isDarkAppearance(AppAppearance choice, std::optional<SystemColorScheme> desktop, const QColor& paletteWindow)
{
    switch (choice) {
    case AppAppearance::light: return false;
    case AppAppearance::dark: return true;
    case AppAppearance::system: break;
    }
    if (desktop == SystemColorScheme::dark)
        return true;
    if (desktop == SystemColorScheme::light)
        return false;
    // An empty desktop value equals neither scheme and lands here; lightness runs from 0 to 255,
    // so 127 counts as dark and 128 as light.
    return paletteWindow.lightness() < 128;
}

AppearanceMode::AppearanceMode(AppSettings& settings, SystemAppearance& desktop, QColor paletteWindow)
    : m_settings(settings), m_desktop(desktop), m_paletteWindow(paletteWindow)
{
    update();
    m_settingSubscription = m_settings.appearance.observe([this](AppAppearance) { update(); });
    m_desktopSubscription = m_desktop.observe([this](SystemColorScheme) { update(); });
}

void AppearanceMode::update()
{
    m_isDark.set(isDarkAppearance(m_settings.appearance.value(), m_desktop.colorScheme(), m_paletteWindow));
}

} // namespace kv
