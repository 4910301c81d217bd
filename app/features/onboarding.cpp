#include "app/features/onboarding.h"

#include "hotkeys/hot_key_services.h"
#include "hotkeys/key_shortcut.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QStringList>

namespace kv {

void storeFirstRunShortcut(CoreServices& services)
{
    static const QString suggestedKey = QStringLiteral("launcherShortcutSuggested");
    if (services.defaults.value(suggestedKey))
        return;
    services.defaults.setValue(suggestedKey, DefaultsValue::boolean(true));
    const HotKeyAction launcher = HotKeyAction::togglePalette();
    HotKeyManager& manager = services.hotKeys.manager;
    if (!manager.binding(launcher)) {
        // Command-Space on the desktop the program was made for: Ctrl+Space here.
        constexpr int kSpaceKeyCode = 49;
        constexpr std::uint32_t kCommandModifier = 0x0100;
        const HotKeyBinding suggested = HotKeyBinding::combo(KeyShortcut{kSpaceKeyCode, kCommandModifier});
        if (!manager.conflictDescription(suggested, launcher, true))
            manager.setBinding(suggested, launcher);
    }
    // Said once, where the user looks: how to open the palette again, and where to change it.
    QString message;
    if (const auto bound = manager.binding(launcher); bound && !manager.bindingProblem(launcher)) {
        QStringList caps;
        for (const QString& cap : bound->keyCaps())
            caps << cap;
        message = QCoreApplication::translate("AppCore", "%1 opens Kestrova. Change it in Settings → General.")
                      .arg(caps.join(u'+'));
    }
    else
        message = QCoreApplication::translate("AppCore", "Set a shortcut to open Kestrova in Settings → General.");
    services.showMessage(message, kit::DialogTone::neutral);
}

OnboardingFeature::OnboardingFeature(CoreServices& services, ActivationPolicy& activation,
                                     OnboardingCoordinator::RaycastImporter importer)
    : m_services(services)
    , m_activation(activation)
    , m_importer(std::move(importer))
{
}

OnboardingFeature::~OnboardingFeature() = default;

OnboardingCoordinator& OnboardingFeature::coordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_unique<OnboardingCoordinator>(m_services, m_activation, m_importer);
    return *m_coordinator;
}

QWidget* OnboardingFeature::shownWindow() const
{
    return m_coordinator ? m_coordinator->shownWindow() : nullptr;
}

bool OnboardingFeature::bringForward()
{
    if (!m_coordinator)
        return false;
    // While the intro plays the window is still to be revealed by it; showing it now would cut
    // the intro short, and opening the palette over it would hide it.
    if (m_coordinator->isIntroPlaying())
        return true;
    if (m_coordinator->isWindowOpen()) {
        m_coordinator->bringToFront();
        return true;
    }
    return false;
}

void OnboardingFeature::fillTables(FeatureTables& tables)
{
    tables.bringWindowForward["onboarding"] = [this] { return bringForward(); };
    tables.firstStartWithoutFlow = [this] { storeFirstRunShortcut(m_services); };
}

} // namespace kv
