#pragma once
// Snippets in the running program: the coordinator (made on first use) with its reach into the
// palette, the file manager and the window in front, the start step that feeds the library to
// the launcher, the keyword listener and the hot keys and runs the listener and the store while
// snippets are on, the snippets screen and editor with its placeholder menu, the two commands
// and the `snippet` hot-key kind, and where typed and inserted text goes. The library, the
// keyword listener and the text injector stay in the core, which builds them before any module
// and hands them to it.
// Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "palette/kit/popover_menu.h"
#include "platform/subscription.h"
#include "snippets/injection/injection_target.h"
#include "snippets/snippet_repository.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppSettings;
class HealthTicker;
class KeySynthesizer;
class KeywordKeySource;
class SnippetCoordinator;
struct SnippetCoordinatorServices;
class SnippetKeywordListener;
class SnippetsStore;

// What the module is handed: the library, the keyword listener, and the ticker that watches
// the listener's health.
struct SnippetsStores {
    SnippetsStore& store;
    SnippetKeywordListener& keywords;
    HealthTicker& health;
};

// Where a snippet chosen in the palette goes: the editor of ours or the other program's window
// that was in front before the palette showed.
std::optional<InjectionTarget> paletteInjectionTarget(const CoreServices& services);

class SnippetsFeature final : public FeatureModule {
public:
    SnippetsFeature(CoreServices& services, SnippetsStores stores);
    ~SnippetsFeature() override;

    std::string_view name() const override { return "snippets"; }
    std::vector<FeatureStep> shutdownSteps() override;
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    // While a borrowed clipboard still holds text on its way into another program.
    std::optional<BusyReason> busyReason() const override;

    SnippetCoordinator& coordinator();
    bool hasCoordinator() const { return m_coordinator != nullptr; }
    // Keywords are on but typed keys cannot be watched here (no X11 session).
    bool needKeyAccess() const;
    // Lets go of the library's callbacks, the hot key and the coordinator before the core lets
    // go of the injector and the palette they reach.
    void stop();

private:
    void start();
    void addPaletteServices(SnippetCoordinatorServices& services);
    std::map<CommandID, std::function<void()>> commands();
    // The library's launcher entries, and switching the feature on and off.
    void syncLauncherEntries();
    void applySetting();

    CoreServices& m_services;
    SnippetsStores m_stores;
    std::unique_ptr<SnippetCoordinator> m_coordinator;
    // Work this module posts finds out whether it still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    std::vector<Subscription> m_subscriptions;
    // The editor's placeholder menu while the palette shows it as its input menu.
    std::optional<kit::PopoverMenuContent> m_placeholderMenu;
    // The snippets body the palette shows, for Ctrl+C on its template's selection.
    std::shared_ptr<QPointer<QWidget>> m_shownSnippetsBody = std::make_shared<QPointer<QWidget>>();
};

} // namespace kv
