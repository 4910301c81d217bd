#pragma once
// Keeps a KitEnvironment and the motion switch in step with the user's settings: the interface
// size, the animations setting and the effective dark appearance. A template over the setting
// type so the kit does not link the settings store; the application core instantiates it with
// AppSettings' settings.
//
//   KitSettingsBinding binding(environment, settings.interfaceSize, settings.animationsEnabled,
//                              appearanceMode.isDark());

#include "palette/kit/kit_environment.h"
#include "platform/observable.h"
#include "platform/subscription.h"

namespace kv::kit {

template <typename SizeSetting, typename BoolSetting>
class KitSettingsBinding {
public:
    KitSettingsBinding(KitEnvironment& environment, SizeSetting& interfaceSize, BoolSetting& animationsEnabled,
                       Observable<bool>& isDark)
        : m_environment(environment)
    {
        environment.setInterfaceSize(interfaceSize.value());
        Motion::setAnimationsEnabled(animationsEnabled.value());
        environment.setAppearance(isDark.value() ? Appearance::dark : Appearance::light);
        m_size = interfaceSize.observe([this](const InterfaceSize& size) { m_environment.setInterfaceSize(size); });
        m_animations = animationsEnabled.observe([](const bool& on) { Motion::setAnimationsEnabled(on); });
        m_dark = isDark.observe([this](const bool& dark) {
            m_environment.setAppearance(dark ? Appearance::dark : Appearance::light);
        });
    }

private:
    KitEnvironment& m_environment;
    Subscription m_size;
    Subscription m_animations;
    Subscription m_dark;
};

} // namespace kv::kit
