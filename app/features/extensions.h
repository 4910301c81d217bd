#pragma once
// Extensions in the running program: the manager, the coordinator and the program's side of
// them (app/app_extensions.*), made on first use and kept; the start step that reads the
// installed extensions and follows their switches, the command screen and the palette's hooks
// into the running command, the links of the extension schemes and a sign-in's redirect, what
// a running command keeps busy, and the shutdown step that ends its session. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

class QUrl;

namespace kv {

class AppCore;
class AppExtensions;

class ExtensionsFeature final : public FeatureModule {
public:
    ExtensionsFeature(CoreServices& services, AppCore& core);
    ~ExtensionsFeature() override;

    std::string_view name() const override { return "extensions"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    std::optional<BusyReason> busyReason() const override;
    bool takeURLBeforeLinks(const QUrl& url) override;
    bool takeURLAfterLinks(const QUrl& url) override;

    // Made on first use and kept.
    AppExtensions& extensions();
    bool hasExtensions() const { return m_extensions != nullptr; }
    AppExtensions* extensionsIfMade() const { return m_extensions.get(); }

private:
    CoreServices& m_services;
    AppCore& m_core;
    std::unique_ptr<AppExtensions> m_extensions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<ExtensionsFeature*> m_self;
};

} // namespace kv
