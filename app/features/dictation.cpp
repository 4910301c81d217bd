// Dictation in the running program; see dictation.h.

#include "app/features/dictation.h"

#include "app/features/dictation_app.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_services.h"
#include "settings/app_settings.h"

namespace kv {

DictationFeature::DictationFeature(CoreServices& services) : m_services(services) {}

DictationFeature::~DictationFeature()
{
    release();
}

void DictationFeature::release()
{
    HotKeyManager& manager = m_services.hotKeys.manager;
    manager.onDictationPressed = nullptr;
    manager.onDictationReleased = nullptr;
    manager.onDictationCancelled = nullptr;
    m_dictation.reset();
}

std::vector<FeatureStep> DictationFeature::startSteps()
{
    // A volume lowered for a dictation by a program that died comes back first.
    return {{"restoreDictationVolume", [this] { start(); }}};
}

void DictationFeature::start()
{
    m_dictation = std::make_unique<AppDictation>(m_services);
    m_dictation->ducker.restoreSavedVolume();
    // Applied before the keys below are taken, so the values at launch cancel nothing.
    const auto applyHotKeySettings = [this] {
        HotKeyManager& hotKeys = m_services.hotKeys.manager;
        hotKeys.setDictationHoldToTalk(m_services.settings.dictationMode.value() == DictationMode::pushToTalk);
        hotKeys.setDictationEnabled(m_services.settings.dictationEnabled.value());
    };
    applyHotKeySettings();
    m_services.observe({trackValue(m_services.settings.dictationEnabled), trackValue(m_services.settings.dictationMode)},
                       applyHotKeySettings);
    HotKeyManager& manager = m_services.hotKeys.manager;
    manager.onDictationPressed = [this] { m_dictation->pressed(); };
    manager.onDictationReleased = [this] { m_dictation->released(); };
    manager.onDictationCancelled = [this] { m_dictation->cancelled(); };
}

std::vector<FeatureStep> DictationFeature::shutdownSteps()
{
    // A dictation in progress ends and the lowered volume comes back before anything else.
    return {{"stopDictation", [this] {
                 if (m_dictation)
                     m_dictation->stop();
             }}};
}

void DictationFeature::fillTables(FeatureTables& tables)
{
    tables.hotKeyKinds[HotKeyAction::Kind::dictation].allows = [this](const HotKeyAction&) {
        return m_services.settings.dictationEnabled.value();
    };
}

void DictationFeature::finishQuit(std::function<void()> done)
{
    // The volume's last step and the speech worker end first.
    if (m_dictation)
        m_dictation->finishQuit(std::move(done));
    else
        done();
}

std::vector<FeatureStep> DictationFeature::teardownSteps()
{
    return {{"dictation", [this] { release(); }}};
}

} // namespace kv
