#pragma once
// Whether the application shows itself dark: the user's choice wins; "system" follows the
// desktop's preference, and where the desktop states none, the lightness of the palette the
// application started with.

#include "platform/appearance.h"
#include "platform/observable.h"
#include "settings/setting_value_types.h"

#include <QColor>

#include <memory>

namespace kv {

class AppSettings;

bool isDarkAppearance(AppAppearance choice, std::optional<SystemColorScheme> desktop, const QColor& paletteWindow);

// Follows the setting and the desktop and publishes the result (observers hear only of real
// changes). Main thread only.
class AppearanceMode {
public:
    AppearanceMode(AppSettings& settings, SystemAppearance& desktop, QColor paletteWindow);
    const Observable<bool>& isDark() const { return m_isDark; }
    Observable<bool>& isDark() { return m_isDark; }

private:
    void update();
    AppSettings& m_settings;
    SystemAppearance& m_desktop;
    QColor m_paletteWindow;
    Observable<bool> m_isDark;
    Subscription m_settingSubscription;
    Subscription m_desktopSubscription;
};

} // namespace kv
