#pragma once
// The palette side of extension commands: decides where a chosen command runs (on the command
// screen, with the palette hidden, or in the background), asks for missing preferences before a
// no-view command runs, carries out extension links (asking the user first when a link from
// another program would run a command), and shows the extension dialogs. It keeps no state of
// its own; the manager owns sessions, the palette side is reached through ExtensionPalette.
// Main thread.

#include "extensions/management/extension_deep_link.h"
#include "extensions/management/extension_manager.h"
#include "palette/kit/dialog_request.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv::extensions {

// What the coordinator needs of the program: the palette, the message HUD, the dialog panel,
// the settings window and the consent of links from outside.
class ExtensionPalette {
public:
    virtual ~ExtensionPalette() = default;
    virtual bool isVisible() const = 0;
    virtual bool isShowingCommandScreen() const = 0;
    virtual void hide(bool focusBack) = 0;
    // Switches the palette to the command screen (opening it when hidden), with a query.
    // False when the program cannot show that screen; the caller then tells the user why.
    virtual bool showCommandScreen(const std::optional<QString>& query) = 0;
    // Shows the palette again on the running command's screen as the user left it: its query and
    // its levels stay.
    virtual bool resumeCommandScreen() { return showCommandScreen(std::nullopt); }
    virtual void showLauncher() = 0;
    virtual void resetToLauncher() = 0;
    // Back to the screen the palette showed before; false when there was none.
    virtual bool popScreen() = 0;
    virtual void setQuery(const QString& query) = 0;
    virtual void showMessage(const QString& message, kit::DialogTone tone) = 0;
    virtual void present(kit::DialogRequest request, std::function<void(int)> answer) = 0;
    virtual bool isShowingDialog() const = 0;
    // Settings on the Extensions tab, on the extension's row when one is named.
    virtual void openExtensionSettings(const std::optional<QString>& extensionName) = 0;
    // The settings window's store panel on one listing; without a settings window of its own,
    // the extension settings.
    virtual void openStoreInstall(const QString& handle, const QString& name)
    {
        (void)handle;
        (void)name;
        openExtensionSettings(std::nullopt);
    }
    // Asks before a link from another program runs the command, showing all its input; runs
    // `run` once allowed (at once for a link the user always allows).
    virtual void askLinkConsent(const QString& title, const QString& entryID, const ExtensionDeepLink& link,
                                std::function<void()> run) = 0;
    virtual bool extensionsEnabled() const = 0;
    // Drops every launcher trace of these entries: shortcut (and a recording of one), alias,
    // favourite place, hidden flag and ranking history.
    virtual void forgetCommands(const std::vector<QString>& entryIDs) = 0;
    // Whether cloud sync carries extensions, so that an uninstall reaches the user's other computers.
    virtual bool syncsExtensions() const = 0;
};

enum class ExtensionLinkSource { outside, extension };

class ExtensionCoordinator {
public:
    ExtensionCoordinator(ExtensionManager& manager, ExtensionPalette& palette);
    ~ExtensionCoordinator();

    ExtensionManager& manager() { return m_manager; }
    ExtensionPalette& palette() { return m_palette; }

    void launch(const AppEntry& entry, ExtensionManager::LaunchRequest request);
    void runHotKey(const QString& entryID);
    // A link from another program or from a running extension.
    void handleDeepLink(const ExtensionDeepLink& link, ExtensionLinkSource source);
    void openStoreInstall(const ExtensionDeepLink::StoreInstall& install);
    // Routes a URL of one of the extension schemes.
    void openURL(const QUrl& url, ExtensionLinkSource source);
    void openPreferences(const InstalledExtension& extension);
    void applyEnabledSetting(bool enabled);
    // The commands of an uninstalled extension leave the launcher's stores.
    void forgetCommands(const std::vector<QString>& entryIDs);
    std::optional<std::vector<ExtensionCommandArgument>> inlineArguments(const AppEntry& entry) const;
    // `done` hears whether the command went back a view (its screen renders after it) or ended,
    // once the palette has left it.
    void goBack(std::function<void(bool popped)> done = {});
    void closeToRoot();

    // ---- Dialogs. One shows at a time: asking while one waits answers false at once.
    void confirm(const ExtensionAlert& alert, std::function<void(bool)> answer);
    void promptForPreferences(const InstalledExtension& extension, const std::vector<ExtensionPreferenceDeclaration>& missing,
                              std::function<void(bool)> answer);
    void confirmEnable(std::function<void(bool)> answer);
    void confirmUninstall(const InstalledExtension& extension, std::function<void(bool)> answer);
    void confirmCleanUp(qint64 items, qint64 bytes, std::function<void(bool)> answer);
    // "Open With": one button per application, then "Cancel"; answers the chosen index.
    void chooseApplication(const QString& fileName, const QStringList& applications, std::function<void(std::optional<int>)> answer);

    static QString disabledMessage();

private:
    void present(kit::DialogRequest request, std::function<void(bool)> answer);
    void launchResolved(const InstalledExtension& extension, const ExtensionCommand& command, ExtensionManager::LaunchRequest request);
    void launchWithPreferencesRead(const ExtensionCommandRef& ref, ExtensionManager::LaunchRequest request);
    // Reads the extension's password values ahead; a keyring slow to give them is told of.
    // `screenCommand`: the command whose screen opens without waiting for the answer, if any.
    void noticeKeyringWait(const QString& extensionName, const QString& screenCommand = {});

    void reportNoViewFailure(const ExtensionSessionState& state);

    ExtensionManager& m_manager;
    ExtensionPalette& m_palette;
    std::shared_ptr<ExtensionCoordinator*> m_self;
    Subscription m_failures;
};

} // namespace kv::extensions
