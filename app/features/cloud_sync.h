#pragma once
// Cloud sync in the running program: made once the application index's first scan delivered
// (its sources read the catalogue), run while "iCloudSyncEnabled" is on, asked to look at the
// server again as the palette shows, on waking from sleep and when the synced categories
// change, its waiting state written at quit. The sync itself is app/features/cloud_sync_app.*.
// Main thread only.

#include "ai/mcp/mcp_server_sync_source.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/clock.h"
#include "platform/subscription.h"
#include "settings/settings_file_key.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AIChatSurfacesState;
class AppCloudSync;
class ChatPresetStore;
class CustomQuickActionStore;
class FallbackStore;
class NotesStore;
class QuicklinkStore;
class SettingsBindingSet;
class SnippetsStore;
class SyncSource;

// What sync reads and writes beyond the services: the core's stores of the synced categories,
// and what other features keep that syncs (each asked for as sync is made, after the first
// scan, when every module exists).
struct CloudSyncStores {
    FallbackStore& fallbacks;
    SnippetsStore& snippets;
    NotesStore& notes;
    QuicklinkStore& quicklinks;
    AIChatSurfacesState& chats;
    ChatPresetStore& chatPresets;
    CustomQuickActionStore& quickActions;
    // The settings file's bindings, the synced settings.
    std::function<SettingsBindingSet&()> settingsBindings;
    // When the settings file's edit that gave a setting its value was saved, while the file is on.
    std::function<std::optional<WallTime>(SettingsFileKey)> settingsFileEditedAt;
    // Reads in an edit of the settings file not yet read back, while the file is on.
    std::function<void()> settingsFileTakeInEdit;
    // The AI chat's MCP servers.
    MCPServerSyncSource::Closures mcpServers;
    // The source of the installed extensions.
    std::function<std::unique_ptr<SyncSource>()> extensions;
};

class CloudSyncFeature final : public FeatureModule {
public:
    CloudSyncFeature(CoreServices& services, CloudSyncStores stores);
    ~CloudSyncFeature() override;

    std::string_view name() const override { return "cloudSync"; }
    std::vector<FeatureStep> shutdownSteps() override;
    std::vector<FeatureStep> teardownSteps() override;
    void firstScanDelivered() override;
    void paletteDidShow() override;

    // None before the first scan, and none once the core's teardown let it go.
    AppCloudSync* sync() const { return m_sync.get(); }

private:
    void start();

    CoreServices& m_services;
    CloudSyncStores m_stores;
    std::unique_ptr<AppCloudSync> m_sync;
    std::vector<Subscription> m_reactions;
};

} // namespace kv
