#pragma once
// Extensions in the running program: the manager, the coordinator and the program's side of
// them (AppExtensions), made on first use and kept; the start step that reads the
// installed extensions and follows their switches, the command screen and the palette's hooks
// into the running command, the links of the extension schemes and a sign-in's redirect, what
// a running command keeps busy, and the shutdown step that ends its session. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "extensions/install/extension_install_service.h"
#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_manager.h"
#include "extensions/views/extension_command_screen.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/extension_palette_modifiers.h"
#include "launcher/apps/launcher_coordinator.h"

#include <QPointer>

#include <functional>
#include <memory>

class QUrl;

namespace kv {

namespace extensions {
class ExtensionFormView;
class ExtensionToastSlot;
}
class PaletteAssembly;
struct RootPaletteHooks;

// The manager and coordinator, and the program's side of them: the palette, message HUD,
// dialogs, consent and settings window (ExtensionPalette), the desktop clipboard with paste
// (ExtensionClipboard) and the desktop's applications, selection, opening, revealing and trash
// (ExtensionDesktop). Made on first use by the module below and kept for its life.
class AppExtensions final : public ExtensionCommandEntryRunner {
public:
    explicit AppExtensions(CoreServices& services);
    ~AppExtensions() override;

    extensions::ExtensionManager& manager() { return *m_manager; }
    extensions::ExtensionCoordinator& coordinator() { return *m_coordinator; }
    // The store side: installs, updates, the version store and the settings process's calls.
    extensions::ExtensionInstallService& installs() { return *m_installs; }

    // The start hook: lists the installed extensions once the feature's setting is read, and
    // follows the two settings from then on.
    void start();
    void shutdown(std::function<void()> done);
    // A URL of one of the extension schemes from another program; false when a pending sign-in
    // of an extension took it.
    void openURL(const QUrl& url);
    bool takeSignInCallback(const QUrl& url);

    // The command screen of view commands and the palette's hooks into the running command.
    // Both reach the feature only when used, so making the palette does not make the feature:
    // `made` answers it once made (none before, and none once its module has gone), `make`
    // makes it on first use.
    static void registerScreen(CoreServices& services, PaletteAssembly& assembly, std::function<AppExtensions*()> made,
                               std::function<AppExtensions&()> make);
    static void addPaletteHooks(CoreServices& services, RootPaletteHooks& hooks, std::function<AppExtensions*()> made);
    std::unique_ptr<PaletteScreen> makeScreen();
    extensions::ExtensionCommandServices screenServices();

    // ExtensionCommandEntryRunner
    void launch(const AppEntry& entry, const LauncherArguments& arguments) override;
    std::optional<QStringList> argumentNames(const AppEntry& entry) const override;
    std::optional<QUrl> deepLink(const AppEntry& entry, const LauncherArguments& arguments) const override;

private:
    class Palette;
    class Clipboard;
    class Desktop;
    CoreServices& m_core;
    std::unique_ptr<Palette> m_palette;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<Desktop> m_desktop;
    // The pictures of menu-bar commands' icons; made before, and gone after, the trays that show them.
    std::unique_ptr<extensions::ExtensionImageStore> m_menuBarImages;
    std::unique_ptr<extensions::ExtensionManager> m_manager;
    std::unique_ptr<extensions::ExtensionCoordinator> m_coordinator;
    std::unique_ptr<extensions::ExtensionInstallService> m_installs;
    std::vector<Subscription> m_subscriptions;
    // --- The command screen ---
    void refreshScreen();
    void forwardSelection();
    void navigationChanged(int depth);
    // Keys typed while the command is on its way to a screen wait for it (see
    // RootPaletteController::holdKeys): from the command screen's opening to the command's first
    // render, and from an action or Back until the screen it leads to has rendered.
    std::optional<std::uint64_t> holdPaletteKeys();
    void releasePaletteKeys(std::optional<std::uint64_t> hold);
    // Runs `settled` once the screen the command navigated to has rendered: at once when it did
    // not navigate since its last render.
    void whenViewSettles(std::function<void()> settled);
    void goBack(std::function<void()> settled);
    bool m_navigatedSinceRender = false;
    std::vector<std::function<void()>> m_awaitingRender;
    std::optional<std::uint64_t> m_launchHold;
    std::optional<QString> screenContextKey(const extensions::ExtensionScreen& screen) const;
    std::unique_ptr<extensions::ExtensionImageStore> m_images;
    std::unique_ptr<extensions::ExtensionAccessoryNotifier> m_accessoryNotifier;
    // Parented to the palette's content while it shows, else to nobody (and then deleted here).
    QPointer<extensions::ExtensionListView> m_listView;
    // The content of the command screen, kept like the list so that a render repaints only
    // what changed in it.
    QPointer<extensions::ExtensionCommandView> m_commandView;
    // The newest toast in the palette's footer; owned by the footer once the panel is made.
    QPointer<extensions::ExtensionToastSlot> m_toastSlot;
    void syncToastSlot();
    QWidget* makeToastSlot(QWidget* footer);
    // --- extension forms: the form view kept across renders ---
    QPointer<extensions::ExtensionFormView> m_formView;
    // --- end extension forms ---
    std::shared_ptr<extensions::ExtensionScreenCache> m_screenCache;
    extensions::ExtensionSelectionForwarder m_forwarder;
    extensions::ExtensionSearchState m_searchState;
    extensions::ExtensionAccessoryValues m_accessoryValues;
    std::optional<extensions::ExtensionSearchAccessory> currentAccessory();
    static std::optional<extensions::ExtensionSearchAccessory> shownAccessory(const std::function<AppExtensions*()>& made);
    void seedAccessory();
    void chooseAccessoryValue(const extensions::ExtensionSearchAccessory& accessory, const QString& value);
    void dispatch(const QString& handler, const QString& argumentsJson);
};


class ExtensionsFeature final : public FeatureModule {
public:
    explicit ExtensionsFeature(CoreServices& services);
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
    // The feature's side once made; none before, and none once the module has gone.
    std::function<AppExtensions*()> madeHandle() const;

    CoreServices& m_services;
    std::unique_ptr<AppExtensions> m_extensions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<ExtensionsFeature*> m_self;
};

} // namespace kv
