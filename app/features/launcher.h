#pragma once
// The launcher in the running program: the coordinator that runs its entries (made on first
// use, with the features as they reach it), the fallback rows under a typed search, the start
// step that drops the shortcuts of user items that are gone, and a shortcut bound to an
// application. The screen, its row decorations and the palette stay in the core, as the screen
// outlives the palette that shows it. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "launcher/app_index.h"
#include "launcher/apps/application_scan.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/ui/entry_icons.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/root_palette_controller.h"
#include "palette/kit/menu_icons.h"
#include "platform/subscription.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <QObject>

#include <memory>
#include <vector>

namespace kv {

class AIChatSurfacesState;
class AppSettings;
class CustomCommandStore;
class CustomQuickActionStore;
class FallbackCoordinator;
class FallbackStore;
class IconThemeFollower;
class IconThemeNameSource;
class LauncherCoordinator;
class QuicklinkStore;
class RegionNumberFormatMonitor;
class Scheduler;
class SnippetsStore;
class UserDefaults;
struct AppCoreEnvironment;
struct AppEntry;
namespace calc {
class CalcMemo;
class CurrencyRateStore;
}
namespace kit {
class KitEnvironment;
}
namespace uninstall {
class UninstallSession;
}

// The core's stores whose items the launcher lists, runs or answers from.
struct LauncherStores {
    QuicklinkStore& quicklinks;
    CustomCommandStore& customCommands;
    CustomQuickActionStore& customQuickActions;
    SnippetsStore& snippets;
    FallbackStore& fallbacks;
    RegionNumberFormatMonitor& regionFormat;
    calc::CurrencyRateStore& currencyRates;
    calc::CalcMemo& calcMemo;
    AIChatSurfacesState& aiChats;
    uninstall::UninstallSession& uninstall;
};

// What the launcher reaches: the services, the stores above, and the kernel itself. The root
// screen lists every feature's rows and runs every feature's commands, so it finds the other
// modules through the kernel's list (the only module that does; the layers file names each).
struct LauncherReach {
    CoreServices& services;
    CoreServicesHost& kernel;
    LauncherStores stores;
    // The app menu's Quit: the program's orderly quit, then `done`.
    std::function<void(std::chrono::milliseconds deadline, std::function<void()> done)> shutdown;
    // Runs `task` once the start's steps have run (at once after them).
    std::function<void(std::function<void()> task)> afterStartSteps;
    // The support window from the app menu, which notes that the user was asked; none while the
    // program has no support window.
    std::function<bool()> hasSupportWindow;
    std::function<void()> showSupportWindow;
    // What a paste in the palette does for Quick AI's attachments.
    std::function<std::function<bool(PaletteMode)>()> quickAIPasteHandler;

    // The module of that type in the kernel's list: none once the modules have gone.
    template <typename Module>
    Module* findFeature() const
    {
        for (const auto& module : kernel.features())
            if (auto* found = dynamic_cast<Module*>(module.get()))
                return found;
        return nullptr;
    }
    template <typename Module>
    Module& feature() const
    {
        if (Module* found = findFeature<Module>())
            return *found;
        qFatal("a feature module is missing from the feature list");
    }
};

// What the launcher screen reaches through the application core: its rows from the catalogue,
// the ranking, favourites and hidden items, and what its rows do. Features that are not part of
// the program yet answer with nothing (no rows, no menu items) or say so to the user; none of
// them is faked.

// The palette and the features as the launcher coordinator reaches them when an entry runs.
// Features that are not part of the program yet are absent, so their entries do nothing.
class AppCoreLauncherServices final : public LauncherFeatures,
                                      public LauncherPalette,
                                      public SnippetEntryInserter,
                                      public QuicklinkEntryRunner {
public:
    explicit AppCoreLauncherServices(LauncherReach& reach) : m_reach(reach) {}

    // LauncherFeatures
    LauncherPalette* palette() override { return this; }
    BuiltInCommandRunner* builtInCommands() override;
    WindowCommandEntryRunner* windowCommands() override;
    WindowLayoutEntryRunner* windowLayouts() override;
    RoomEntryRunner* rooms() override; // rooms
    SystemActionEntryRunner* systemActions() override;
    CustomCommandEntryRunner* customCommands() override;
    QuickActionEntryRunner* quickActions() override;
    ExtensionCommandEntryRunner* extensions() override;
    MeetingEntryRunner* meetings() override; // calendar
    std::optional<QUrl> deepLink(const QString& entryID, const LauncherArguments& arguments) override;
    void commandChosen() override { m_reach.kernel.commandGiven(); }
    void openURL(const QUrl& url) override;
    void showFailure(const QString& message) override;
    void showUnavailable(const QString& name) override;

    // LauncherPalette
    void hide(bool focusBack) override;
    std::optional<QString> previousApplicationPath() const override { return std::nullopt; }
    std::optional<LauncherPasteTarget> pasteTarget() const override { return std::nullopt; }
    const std::map<QString, QString>& commandArguments() const override;

    // --- Snippets: a snippet entry goes to the window that was active before the palette ---
    SnippetEntryInserter* snippets() override { return this; }
    void insert(const QString& snippetID, const std::optional<LauncherPasteTarget>& target) override;

    // --- Quicklinks: a quicklink entry opens with the values typed beside the search field ---
    QuicklinkEntryRunner* quicklinks() override { return this; }
    void openQuicklink(const QString& id, bool forceDefaultApplication, const LauncherArguments& arguments) override;
    std::optional<LauncherArguments> arguments(const QString& id, const std::map<QString, QString>& commandArguments) const override;

private:
    LauncherReach& m_reach;
    // Ends the answers of links still opening when the services go.
    std::unique_ptr<QObject> m_linkContext = std::make_unique<QObject>();
};

class AppLauncherFeatures final : public launcher_ui::LauncherScreenFeatures, private HotKeyBindingLookup {
public:
    explicit AppLauncherFeatures(LauncherReach& reach);

    launcher_ui::LauncherScreenSources sources(const QString& query, const std::optional<QString>& argumentEntryID) override;
    std::vector<std::int64_t> revisions() const override;

    // Row actions.
    void runEntry(const AppEntry& entry, const QString& query) override;
    void copyAnswer(const calc::CalcResult& result) override;
    void copyCalculation(const calc::CalcResult& result) override;
    void putAnswerInSearch(const calc::CalcResult& result) override;
    bool isComposing() const override;
    // --- Calendar: the lead card and the meeting rows ---
    void joinMeeting(const launcher_ui::MeetingCard& meeting) override;
    void copyMeetingLink(const launcher_ui::MeetingCard& meeting) override;
    std::optional<launcher_ui::MeetingCard> meetingForEntry(const AppEntry& entry) const override;
    // --- end calendar ---
    void copyColorText(const QString& text) override;
    void openFile(const launcher_ui::LauncherFileResult& file) override;
    void revealFile(const launcher_ui::LauncherFileResult& file) override;
    void revealEntry(const AppEntry& entry) override;
    void runFallback(const launcher_ui::FallbackItem& fallback, const QString& query) override;
    void configureFallbacks() override;
    std::optional<QString> deepLink(const AppEntry& entry) const override;
    void copyDeepLink(const QString& link) override;
    kit::PopoverMenuContent calcMenu(const calc::CalcResult& result) override;
    std::vector<kit::PopoverMenuItem> meetingMenu(const launcher_ui::MeetingCard& meeting) override;
    kit::PopoverMenuContent colorMenu(const calc::ColorValue& color) override;
    launcher_ui::LeadCardViews* leadCardViews() override;
    std::vector<kit::PopoverMenuItem> fileMenu(const launcher_ui::LauncherFileResult& file,
                                               const launcher_ui::FavoriteContext& favorite) override;
    bool fileRowCommand(const launcher_ui::LauncherFileResult& file, const PaletteRowCommand& command) override;
    std::optional<launcher_ui::CustomCommandArguments> customCommandArguments(const AppEntry& entry) const override;
    std::optional<std::vector<launcher_ui::ExtensionArgument>> extensionArguments(const AppEntry& entry) const override;
    launcher_ui::EntryActionLookups& entryLookups() override { return m_lookups; }

    // Screen features.
    bool hasFavoriteKey(const QString& key) const override;
    void toggleFavorite(const QString& key) override;
    void showConfirmation(const QString& text) override;
    void exchangeFavorites(const QString& first, const QString& second) override;
    void hideItem(const QString& key) override;
    void hideQuicklinkFromRoot(const QUuid& id) override;
    void hideCustomCommandFromRoot(const QUuid& id) override;
    void forgetRanking(const QString& key) override;
    bool editEntry(const AppEntry& entry) override;
    bool copyQuicklinkLink(const AppEntry& entry) override;
    std::optional<launcher_ui::QuicklinkArguments> quicklinkArguments(const AppEntry& entry) const override;
    void openMeetingInCalendar(const launcher_ui::MeetingCard& meeting) override;
    void showMeetingDetails(const launcher_ui::MeetingCard& meeting) override;
    bool isRunning(const AppEntry& entry) const override;
    void quit(const AppEntry& entry, bool force) override;
    void restart(const AppEntry& entry) override;
    void rowDropped() override;

private:
    // HotKeyBindingLookup
    std::int64_t revision() const override;
    bool hasBinding(const HotKeyAction& action) const override;

    void copyText(const QString& text);

    LauncherReach& m_reach;
    launcher_ui::EntryActionLookups m_lookups;
};

// The launcher's part of the palette's root view: the commands of the compact bar and what
// running one does, the application menu of the footer's circle button, and the sentence that
// a screen the Tab key would open is not part of the program yet.
RootPaletteHooks launcherPaletteHooks(LauncherReach& reach);
// The compact bar's widget for the palette's panel.
struct PaletteCompactBarViews;
PaletteCompactBarViews launcherCompactBarViews(LauncherReach& reach, Scheduler& scheduler, kit::KitEnvironment& kit);

// What launcher rows show beside their entries: icons from the icon cache (decoded off the main
// thread; a row without its icon yet shows the placeholder and repaints when it arrives), the
// alias, the key caps of the entry's own shortcut and the running dot. The cache follows the
// desktop's icon theme once the portal answers (asked on the first turn of the event loop, as
// the session bus is still being connected at start) and the application's light or dark look.
class LauncherRowDecorations final {
public:
    // `defaults` is where the system's icon style is read.
    LauncherRowDecorations(LauncherReach& reach, Scheduler& scheduler, kit::KitEnvironment& kit, const UserDefaults& defaults);
    ~LauncherRowDecorations();

    launcher_ui::LauncherListDecorations decorations();
    IconCache& iconCache() { return m_cache; }
    // Runs after every invalidation of the icons (another theme or look), so shown rows reload.
    std::function<void()> onIconsInvalidated;

private:
    void followDesktopTheme();
    void releaseWhileHidden();
    void prepareIcons();
    // What the icon cache keeps while the palette is put away: the next show's first rows.
    static constexpr qint64 kHiddenIconBytes = 1024 * 1024, kHiddenRowBytes = 1024 * 1024;

    LauncherReach& m_reach;
    kit::KitEnvironment& m_kit;
    IconCache m_cache;
    std::unique_ptr<launcher_ui::EntryIconLoader> m_loader;
    // The same cache for the file icons of popover menus and header menu buttons.
    std::unique_ptr<kit::MenuIconSource> m_menuIcons;
    std::unique_ptr<IconThemeNameSource> m_themeNames;
    std::unique_ptr<IconThemeFollower> m_follower;
    Subscription m_generation;
    Subscription m_iconStyle;
    // Which applications run is read again shortly after each show (never on the way up) and
    // the rows repaint when it changed.
    Subscription m_paletteShown;
    Subscription m_running;
    ScheduledTask m_runningRefresh;
    ScheduledTask m_releaseHidden;
    QMetaObject::Connection m_appearance;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_started = false; // the start's steps have run: icons may be prepared
};


class LauncherFeature final : public FeatureModule {
public:
    explicit LauncherFeature(LauncherReach reach);
    ~LauncherFeature() override;

    std::string_view name() const override { return "launcher"; }
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;

    LauncherCoordinator& coordinator();
    // The rows under a typed search that hand the text to another feature; made on first use.
    FallbackCoordinator& fallbacks();
    // Runs an entry through the coordinator (it records the visit and hands the entry to the
    // feature that owns its kind); a built-in command that takes the typed text gets it.
    void runEntry(const AppEntry& entry, const QString& query);
    // A shortcut bound to an application: hides it when it is in front, else brings it
    // forward, else starts it.
    void toggleApplication(const QString& bundleID);
    // What the launcher screen's parts, made with the palette, reach.
    LauncherReach& reach() { return m_reach; }

private:
    void loadUserItemBindings();

    LauncherReach m_reach;
    CoreServices& m_services;
    std::unique_ptr<AppCoreLauncherServices> m_launcherServices;
    std::unique_ptr<LauncherCoordinator> m_coordinator;
    std::unique_ptr<FallbackCoordinator> m_fallbacks;
    // Held weakly by the wait for the custom quick actions' first read.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
