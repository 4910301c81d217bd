#pragma once
// Rooms in the running program: made at their start step (windows a previous run left parked
// come back), the Rooms screen, the palette's clean-up of the window picker's session, the four
// room commands, and the restore of parked windows at quit. The store, the ledger, the runner
// and the coordinator live in AppRooms. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

namespace kv {

class AppCore;
class AppRooms;

// The rooms of the running program's module; none before the start or once the modules have gone.
AppRooms* startedRooms(const AppCore& core);

class RoomsFeature final : public FeatureModule {
public:
    RoomsFeature(CoreServices& services, AppCore& core);
    ~RoomsFeature() override;

    std::string_view name() const override { return "rooms"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& assembly) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;
    void paletteDidHide() override;

    // None before the start.
    AppRooms* rooms() const { return m_rooms.get(); }

private:
    CoreServices& m_services;
    AppCore& m_core;
    std::unique_ptr<AppRooms> m_rooms;
};

} // namespace kv
