#pragma once
// Quicklinks in the running program: the store's changes refresh the launcher's entries, the
// coordinator (made on first use) reaches windows, dialogs, the clipboard and the desktop
// through the core's services, and the quicklink commands, hot keys, fallback rows and deep
// links run it. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "quicklinks/quicklink_coordinator.h"
#include "quicklinks/quicklink_launcher.h"
#include "quicklinks/quicklink_store.h"
#include "palette/kit/popover_menu.h"
#include "platform/subscription.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class QuicklinksFeature final : public FeatureModule {
public:
    // `store` is the core's library ("quicklinks.sqlite3", shared with the settings process).
    QuicklinksFeature(CoreServices& services, QuicklinkStore& store);
    ~QuicklinksFeature() override;

    std::string_view name() const override { return "quicklinks"; }
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& assembly) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;

    QuicklinkStore& store() const { return m_store; }
    QuicklinkCoordinator& coordinator();
    bool hasCoordinator() const { return m_coordinator != nullptr; }
    // Opens links and files with the desktop's applications; window layouts use it too.
    QuicklinkLauncher& launcher();
    // The other process changed the library: read it again and refresh what shows it.
    void reload();

private:
    void start();
    // A "create-quicklink" link: its records offered for import, or the editor filled in.
    void performLink(const CommandLinkPlan& plan);
    std::optional<QString> applicationName(const QString& bundleID) const;

    CoreServices& m_services;
    QuicklinkStore& m_store;
    std::unique_ptr<QuicklinkLauncher> m_launcher;
    std::unique_ptr<QuicklinkCoordinator> m_coordinator;
    // The editor's open menu (placeholders, icons or applications), shown as the palette's input menu.
    std::optional<kit::PopoverMenuContent> m_editorMenu;
    std::vector<Subscription> m_subscriptions;
    // Where a new library's creation on a worker reports back; gone with the feature.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<QuicklinksFeature*> m_self;
};

} // namespace kv
