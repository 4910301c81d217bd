// The hyper key in the running program; see hyper_key.h.

#include "app/features/hyper_key.h"

#include "app/kernel/app_core_environment.h"
#include "hotkeys/hot_key_services.h"
#include "settings/app_settings.h"
#include "keyboard/hyper_key_engine.h"
#include "keyboard/hyper_key_manager.h"

namespace kv {

HyperKeyFeature::HyperKeyFeature(CoreServices& services) : m_services(services) {}

HyperKeyFeature::~HyperKeyFeature()
{
    m_services.hotKeys.secureInput.onChange = nullptr;
}

std::vector<FeatureStep> HyperKeyFeature::startSteps()
{
    return {{"hyperKey", [this] {
                 const AppCoreEnvironment& environment = m_services.environment;
                 m_hyperKey = std::make_unique<HyperKeyManager>(m_services.settings, m_services.defaults, environment.hyperKeymap,
                                                                [] { return HyperKeyManager::systemBootID(); });
                 m_hyperKey->onProblem = [this](const QString& sentence) { m_services.showFailure(sentence); };
                 m_hyperKey->switchInputSource = [this] { m_services.hotKeys.inputSources.toggleASCII(); };
                 if (environment.sessionState)
                     m_hyperKey->followSession(*environment.sessionState);
                 m_hyperKey->setInstanceLock(m_services.paths.runtimeDir() + QStringLiteral("/com.kestrova.hyper-key.lock"));
                 m_hyperKey->start();
                 // Told when a password field or another program's keyboard grab keeps keys away.
                 // Followed once the hyper key first works: reading it tries a keyboard grab,
                 // which nobody else needs done.
                 m_services.hotKeys.secureInput.onChange = [this](bool on) {
                     if (m_hyperKey)
                         m_hyperKey->secureInputChanged(on);
                 };
                 followSecureInput();
                 // The shortcut recorder (settings, onboarding) records Hyper while the key works.
                 m_subscriptions.push_back(m_hyperKey->observeStatus([this](const HyperKeyManager::Status&) {
                     syncRecorder();
                     followSecureInput();
                 }));
                 m_subscriptions.push_back(m_services.settings.hyperKey.observe([this](const auto&) { syncRecorder(); }));
                 m_subscriptions.push_back(m_services.settings.hyperKeyIncludesShift.observe([this](const bool&) { syncRecorder(); }));
                 syncRecorder();
             }}};
}

void HyperKeyFeature::followSecureInput()
{
    SecureInputMonitor& monitor = m_services.hotKeys.secureInput;
    if (m_hyperKey && m_hyperKey->status() == HyperKeyManager::Status::running && !monitor.isListening())
        monitor.start();
}

void HyperKeyFeature::syncRecorder()
{
    const bool running = m_hyperKey && m_hyperKey->status() == HyperKeyManager::Status::running;
    applyHyperKeyToRecorder(m_services.hotKeys.manager.capture(),
                            running ? hyperKeyRouteFor(m_services.settings.hyperKey.value()) : HyperKeyRoute{},
                            m_services.settings.hyperKeyIncludesShift.value());
}

std::vector<FeatureStep> HyperKeyFeature::shutdownSteps()
{
    // The keyboard is given back while the X connection is still open.
    return {{"stopHyperKey", [this] {
                 m_services.hotKeys.secureInput.onChange = nullptr;
                 if (m_hyperKey)
                     m_hyperKey->stop(true);
             }}};
}

void HyperKeyFeature::followSettings()
{
    // The shortcuts held with the hyper key follow whether it includes Shift.
    m_services.observe({trackValue(m_services.settings.hyperKeyIncludesShift)}, [this] {
        if (m_services.settings.hyperKey.value() != HyperKeyPhysicalKey::none)
            m_services.hotKeys.manager.applyHyperShift(m_services.settings.hyperKeyIncludesShift.value());
    });
}

} // namespace kv
