#pragma once
// File search in the running program: the index, its session and coordinator, the screen and
// the launcher's file rows (app/features/file_search_app.*). Its start step applies the File Search
// settings and follows them, its shutdown step stops a running build; "Search Files", its links
// and its fallback row open the screen. Main thread only.

#include "app/features/file_search_app.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

namespace kv {

class FavoritesStore;

class FileSearchFeature final : public FeatureModule {
public:
    // `favorites`: the launcher's favourites, which file rows can join.
    FileSearchFeature(CoreServices& services, FavoritesStore& favorites);
    ~FileSearchFeature() override;

    std::string_view name() const override { return "fileSearch"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& assembly) override;
    void addPaletteSessions(PaletteSessions& sessions) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;

    AppFileSearch& search() { return m_search; }
    const AppFileSearch& search() const { return m_search; }

private:
    CoreServices& m_services;
    AppFileSearch m_search;
};

} // namespace kv
