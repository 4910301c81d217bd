// Dictation in the running program; see dictation.h.

#include "app/features/dictation.h"

#include "ai/window/ui/ai_chat_window.h"
#include "app/features/dictation_app.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_services.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "snippets/ui/text_edit_injectable_view.h"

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

ChatComposerDictation DictationFeature::composerDictation()
{
    ChatComposerDictation dictation;
    const auto appDictation = [this]() -> AppDictation* { return m_dictation.get(); };
    dictation.enabled = [this] { return m_services.settings.dictationEnabled.value(); };
    dictation.modelInstalled = [this, appDictation] {
        AppDictation* d = appDictation();
        return d && d->models().installedModels.value().contains(m_services.settings.dictationModel.value());
    };
    dictation.state = [appDictation](const InjectableTextView& view) {
        using State = ChatComposerDictation::State;
        AppDictation* d = appDictation();
        if (!d || !d->hasCoordinator())
            return State::idle;
        const std::optional<DictationField> field = d->coordinator().field.value();
        if (!field || field->editor != &view)
            return State::idle;
        return field->isTranscribing ? State::transcribing : State::listening;
    };
    dictation.toggle = [appDictation](InjectableTextView& view) {
        if (AppDictation* d = appDictation())
            d->coordinator().toggle(view);
    };
    dictation.cancelInto = [appDictation](const InjectableTextView& view) {
        AppDictation* d = appDictation();
        if (!d || !d->hasCoordinator())
            return;
        const std::optional<DictationField> field = d->coordinator().field.value();
        if (field && field->editor == &view)
            d->coordinator().cancel();
    };
    dictation.openSettings = [this] { m_services.showSettings(SettingsRequest{QStringLiteral("dictation"), {}, {}}); };
    dictation.observe = [this, appDictation](std::function<void()> changed) {
        // The button follows the switch, the model and the coordinator's field.
        std::vector<Subscription> parts;
        parts.push_back(m_services.settings.dictationEnabled.observe([changed](bool) { changed(); }));
        parts.push_back(m_services.settings.dictationModel.observe([changed](DictationModel) { changed(); }));
        // A model downloaded or removed with the chat open changes the button's help at once.
        if (AppDictation* d = appDictation())
            parts.push_back(d->models().installedModels.observe([changed](const std::set<DictationModel>&) { changed(); }));
        // The coordinator is made at the first dictation; the composer observes again after it.
        if (AppDictation* d = appDictation(); d && d->hasCoordinator())
            parts.push_back(d->coordinator().field.observe([changed](const std::optional<DictationField>&) { changed(); }));
        auto held = std::make_shared<std::vector<Subscription>>(std::move(parts));
        return Subscription([held] { held->clear(); });
    };
    dictation.viewFor = [](QPlainTextEdit& text) { return injectableTextEditor(text); };
    return dictation;
}


} // namespace kv
