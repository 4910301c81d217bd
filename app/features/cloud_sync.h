#pragma once
// Cloud sync in the running program: made once the application index's first scan delivered
// (its sources read the catalogue), run while "iCloudSyncEnabled" is on, asked to look at the
// server again as the palette shows, on waking from sleep and when the synced categories
// change, its waiting state written at quit. The sync itself is app/features/cloud_sync_app.*.
// Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"

#include <memory>
#include <vector>

namespace kv {

class AppCloudSync;
class AppCore;

class CloudSyncFeature final : public FeatureModule {
public:
    CloudSyncFeature(CoreServices& services, AppCore& core);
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
    AppCore& m_core;
    std::unique_ptr<AppCloudSync> m_sync;
    std::vector<Subscription> m_reactions;
};

} // namespace kv
