// Cloud sync in the running program; see cloud_sync.h.

#include "app/features/cloud_sync.h"

#include "app/features/cloud_sync_app.h"
#include "app/kernel/app_core_environment.h"
#include "platform/session_state.h"
#include "settings/app_settings.h"
#include "snippets/snippets_store.h"
#include "notes/notes_coordinator.h"

namespace kv {

CloudSyncFeature::CloudSyncFeature(CoreServices& services, CloudSyncStores stores)
    : m_services(services), m_stores(std::move(stores))
{
}

CloudSyncFeature::~CloudSyncFeature() = default;

std::vector<FeatureStep> CloudSyncFeature::shutdownSteps()
{
    // A waiting state is written now; sync itself is not stopped.
    return {{"flushCloudSync", [this] {
                 if (m_sync)
                     m_sync->coordinator().flush();
             }}};
}

std::vector<FeatureStep> CloudSyncFeature::teardownSteps()
{
    // Its sources hold the stores, the settings bindings and the extension feature, which go
    // after it.
    return {{"cloudSync", [this] { m_sync.reset(); }}};
}

void CloudSyncFeature::firstScanDelivered()
{
    start();
}

void CloudSyncFeature::paletteDidShow()
{
    // The server may have news from another computer.
    if (m_sync)
        m_sync->coordinator().serverMayHaveChanged();
}

void CloudSyncFeature::start()
{
    if (m_sync)
        return;
    AppSettings& settings = m_services.settings;
    m_sync = std::make_unique<AppCloudSync>(m_services, m_stores);
    m_sync->coordinator().setEnabled(settings.iCloudSyncEnabled.value());
    m_services.observe({trackValue(settings.iCloudSyncEnabled)}, [this] {
        if (m_sync)
            m_sync->coordinator().setEnabled(m_services.settings.iCloudSyncEnabled.value());
    });
    // Waking from sleep: the other computers may have sent changes meanwhile.
    if (SessionStateSource* session = m_services.environment.sessionState) {
        auto asleep = std::make_shared<bool>(session->state().asleep);
        m_reactions.push_back(session->observe([this, session, asleep] {
            const bool now = session->state().asleep;
            if (*asleep && !now && m_sync)
                m_sync->coordinator().serverMayHaveChanged();
            *asleep = now;
        }));
    }
    // A feature switched on (or its store done loading) takes what waited for it at once.
    const auto mayBeReady = [this] {
        if (m_sync)
            m_sync->coordinator().sourcesMayBeReady();
    };
    m_reactions.push_back(settings.notesEnabled.observe([mayBeReady](bool) { mayBeReady(); }));
    m_reactions.push_back(settings.snippetsEnabled.observe([mayBeReady](bool) { mayBeReady(); }));
    m_reactions.push_back(settings.aiEnabled.observe([mayBeReady](bool) { mayBeReady(); }));
    m_reactions.push_back(settings.clipboardEnabled.observe([mayBeReady](bool) { mayBeReady(); }));
    m_reactions.push_back(m_stores.snippets.isStarted.observe([mayBeReady](bool) { mayBeReady(); }));
    m_reactions.push_back(m_stores.notes.isLoaded.observe([mayBeReady](bool) { mayBeReady(); }));
    m_services.observe({trackValue(settings.iCloudSyncDisabledCategories), trackValue(settings.iCloudSyncOptedInCategories)}, [this] {
        if (m_sync)
            m_sync->coordinator().serverMayHaveChanged();
    });
}

} // namespace kv
