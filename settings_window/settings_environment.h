#pragma once
// What the settings window gives its panes: the stores and services of the settings process,
// the window's navigation state, and the registry of panes by tab that feature panes join.
// Main thread only.

#include "sync/cloud_sync_coordinator.h"
#include "launcher/app_entry.h"
#include "dictation/dictation_capture.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/observable.h"
#include "platform/paths.h"
#include "platform/subscription.h"
#include "settings/link/main_app_status.h"
#include "settings/link/settings_action.h"
#include "settings/kit/settings_navigation_state.h"

#include <QJsonObject>
#include <QPixmap>
#include <QStringList>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QObject;
class QWidget;

namespace kv {

class CustomWindowSizeStore;
class SettingsRow;
class RoomStore;
class WindowLayoutStore;
namespace kit {
class KitEnvironment;
struct DialogRequest;
}
struct WindowLayout;
struct WindowLayoutEditRequest;

class AliasStore;
class CustomCommandCoordinator;
class CustomCommandStore;
class AppIndex;
class AppSettings;
class HotKeyManager;
class HotKeyAction;
class LoginItem;
class MainAppLink;
class PermissionProbes;
class QuicklinkCoordinator;
class QuicklinkStore;
class FallbackStore;
class SnippetsStore;
class CustomQuickActionStore;
class QuickActionSettingsStore;
class AISettingsStore;
class KeychainSecretStore;
class AIModelDiscoveryService;
class InstalledAIManager;
class ChatGPTSubscriptionManager;
class ChatPresetStore;
class MCPSettingsStore;
class MCPSecretStore;
class Scheduler;
class SettingsEditorPresenter;
class VisibilityStore;
namespace extensions {
struct ExtensionsPaneServices;
}

struct SettingsEnvironment {
    AppSettings& settings;
    Scheduler& scheduler;
    LoginItem& loginItem;
    AppIndex& appIndex;
    VisibilityStore& visibility;
    AliasStore& aliases;
    HotKeyManager& hotKeys;
    PermissionProbes& permissions;
    // The kit this process's settings views draw with.
    kit::KitEnvironment& kit;
    Paths paths;
    // The link to the main application; none in tests of a pane alone.
    MainAppLink* mainApp = nullptr;
    // In a Wayland session: what to bind in the desktop's own keyboard settings once the
    // shortcuts portal turned out to offer none (empty before and where it offers them); none
    // outside Wayland.
    Observable<std::optional<DesktopShortcutGuidance>>* desktopShortcutGuidance = nullptr;
    // How the desktop starts this program: "kestrova", or its path when the PATH does not find it.
    QString program = QStringLiteral("kestrova");
    // Told when the applications were scanned again.
    std::function<Subscription(std::function<void()>)> observeApps;
    // An entry's icon at a side in pixels; empty when there is none.
    std::function<QPixmap(const AppEntry&, int)> icons;
    // The region's number format sample for the calculator row ("1,234,567.89" rewritten), and
    // a way to hear when the region's format changes.
    std::function<QString()> systemNumberSample;
    std::function<Subscription(std::function<void()>)> observeSystemNumberFormat;
    // The keyboard input sources the launcher may switch to (`InputSourceSwitcher`), and a
    // way to hear when the desktop's layouts change; empty where there are none.
    std::function<std::vector<std::pair<QString, QString>>(const std::optional<QString>& current)> inputSources;
    std::function<Subscription(std::function<void()>)> observeInputSources;
    // The commands links may run without asking: (key, name) pairs, and their removal.
    std::function<std::vector<std::pair<QString, QString>>()> allowedLinks;
    std::function<void(const QString& key)> removeAllowedLink;
    // The "Copy Deeplink" item of shortcut recorders: an action's link, if it has one, and the copy.
    std::function<std::optional<QString>(const HotKeyAction&)> shortcutDeepLink;
    std::function<void(const QString&)> copyShortcutDeepLink;
    // The program's version ("1.4.0") and build number; "—" is shown for a missing one.
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;
    // --- Custom window sizes: this process's store, and the main application's deletion of a
    // size with its references; none where the pane does not show them.
    CustomWindowSizeStore* customWindowSizes = nullptr;
    std::function<void(const QUuid&)> deleteCustomWindowSize;
    // --- end custom window sizes ---
    // --- Window layouts: this process's store, and the editor panel for a request (`dismiss`
    // closes it); none where the pane does not show them.
    // --- Rooms: this process's copy of the store, and the display whose layout a row names.
    RoomStore* rooms = nullptr;
    std::function<std::optional<QString>()> roomDisplayKey;
    WindowLayoutStore* windowLayouts = nullptr;
    std::function<QWidget*(const WindowLayoutEditRequest&, std::function<void()> dismiss)> windowLayoutEditor;
    // The windows on screen as a new, unsaved layout under a fresh name; none when there is no
    // window to capture. `leftOut` receives the sentence naming windows it could not hold.
    std::function<std::optional<WindowLayout>(QString* leftOut)> captureWindowLayout;
    // --- end window layouts ---
    // --- Quicklinks: this process's library and coordinator; none where the pane is not shown.
    QuicklinkStore* quicklinks = nullptr;
    QuicklinkCoordinator* quicklinkCoordinator = nullptr;
    // --- end Quicklinks ---
    // --- Fallbacks: this process's store of their order and switched-off set; none where the
    // pane is not shown.
    FallbackStore* fallbacks = nullptr;
    // --- Custom commands: this process's store and coordinator; none where the pane is not shown.
    CustomCommandStore* customCommands = nullptr;
    CustomCommandCoordinator* customCommandCoordinator = nullptr;
    // --- end custom commands ---
    // --- Quick actions: this process's stores, the AI connections the model picker offers, and
    // the main application's deletion of a custom action with its references; none where the
    // pane is not shown.
    CustomQuickActionStore* customQuickActions = nullptr;
    QuickActionSettingsStore* quickActionSettings = nullptr;
    AISettingsStore* aiSettings = nullptr;
    std::function<void(const QUuid&)> deleteCustomQuickAction;
    // --- end quick actions ---
    // --- AI settings: the keyring store of API keys and the model discovery of the connection
    // editor; none where there is no keyring or network.
    KeychainSecretStore* aiApiKeys = nullptr;
    // The connections' request headers, kept beside their keys.
    KeychainSecretStore* aiRequestHeaders = nullptr;
    AIModelDiscoveryService* aiDiscovery = nullptr;
    // This process's checks of the installed coding agents; none where the pane shows no status.
    InstalledAIManager* installedAI = nullptr;
    // This process's look at the ChatGPT subscription; none where Codex is not watched.
    ChatGPTSubscriptionManager* chatGPT = nullptr;
    // This process's chat presets; none where the pane does not list them.
    ChatPresetStore* chatPresets = nullptr;
    // Looks again for a model server on this computer (the local model); none where nobody looks.
    std::function<void()> probeLocalModel;
    // --- end AI settings ---
    // --- MCP servers: this process's copy of the server list and its read of their keyring
    // records; none where the section is not shown. `callMCP` answers the section's calls
    // instead of the link (tests): a status or none, or a failure's text (null: cancelled).
    MCPSettingsStore* mcpServers = nullptr;
    MCPSecretStore* mcpSecrets = nullptr;
    std::function<std::function<void()>(const QJsonObject& call, std::function<void(std::expected<std::optional<QJsonValue>, QString>)> done)>
        callMCP;
    // --- end MCP servers ---
    // --- Snippets: this process's own library (running while snippets are on), for the panes.
    SnippetsStore* snippets = nullptr;
    // The program and arguments that open the desktop's keyboard settings page, or none where
    // the desktop has none; unset: the running desktop's (tests give their own).
    std::function<std::optional<QStringList>()> keyboardSettingsCommand;
    // Where actions for the main application go instead of the link (tests).
    std::function<void(SettingsActionKind)> performAction;
    // Where actions with a payload go instead of the link, when set (tests).
    std::function<void(const SettingsAction&)> performActionWithPayload;
    // Told the sentence shown when an action cannot reach the main application, instead of the
    // message box (tests).
    std::function<void(const QString&)> showMainAppUnreachable;
    // This process's question dialog (one at a time: a second is answered with its cancel
    // action at once); none where a pane asks in a message box of its own.
    std::function<void(kit::DialogRequest, std::function<void(int)>)> presentDialog;
    // The main application's status and its changes, instead of the link's (tests).
    std::function<MainAppStatus()> status;
    std::function<Subscription(std::function<void()>)> observeStatus;
    // Asks for folders (message, parent window), instead of the folder dialog (tests).
    std::function<QStringList(const QString& message, QWidget* parent)> chooseFolders;
    // Asks for one executable (message, starting folder, parent window), instead of the file
    // dialog (tests); none when the user cancelled.
    std::function<std::optional<QString>(const QString& message, const QString& folder, QWidget* parent)> chooseExecutable;
    // --- Cloud sync: the sync server's account in this process's keyring; empty where there
    // is no keyring (the pane then says so and cannot connect).
    std::function<std::expected<std::optional<CloudSyncAccount>, QString>()> readSyncAccount;
    std::function<std::expected<void, QString>(const CloudSyncAccount&)> writeSyncAccount;
    // --- end cloud sync ---
    // --- Dictation: the microphones the menu offers (none: no microphone), and whether the X
    // server reports a held key without repeated presses (none: it does).
    std::function<std::vector<MicrophoneDevice>()> dictationMicrophones;
    std::function<bool()> detectableAutoRepeat;
    // --- end dictation ---
    // Whether the desktop runs a system tray that shows items; `answer` runs later, and not at
    // all once `context` is gone. None: taken as running.
    std::function<void(QObject* context, std::function<void(bool running)> answer)> askSystemTray;
    // --- Extensions: the library of installed extensions and what its pane asks of the
    // process; none where the pane is not shown.
    extensions::ExtensionsPaneServices* extensionSettings = nullptr;
};

// Sends an action to the main application. While it cannot be reached (no link, the link
// closed, the window closing) nothing is sent and the user is told why and how to go on; the
// answer is whether the action went out. The telling itself is in main_app_unreachable.h.
bool settingsPerform(SettingsEnvironment& environment, SettingsActionKind kind);
bool settingsPerform(SettingsEnvironment& environment, const SettingsAction& action);
// Sends a notice the main application can miss without harm (look again, a status wanted):
// while it cannot be reached nothing is sent and nothing is said.
void settingsNotify(SettingsEnvironment& environment, SettingsActionKind kind);
void settingsNotify(SettingsEnvironment& environment, const SettingsAction& action);
// The main application's last status; before the first one arrives, the initial one.
MainAppStatus settingsStatus(const SettingsEnvironment& environment);
// Told when a new status arrives; nothing is told while there is no link.
Subscription observeSettingsStatus(SettingsEnvironment& environment, std::function<void()> changed);
// A row whose switch puts an icon in the system tray says, while the switch is on, when the
// desktop runs no tray for it and what to do: otherwise the switch would seem to do nothing.
// The desktop is asked again each time the switch is turned on.
void explainMissingSystemTray(SettingsEnvironment& environment, SettingsRow* row, QAbstractButton* trayswitch);
// The same for a row whose choice of showing an icon is not a switch: `wanted` tells whether it
// shows one now; the answer is to be called whenever that may have changed.
std::function<void()> explainMissingSystemTray(SettingsEnvironment& environment, SettingsRow* row, std::function<bool()> wanted);
// The folders the user chose, in the order chosen; none when cancelled. Several at once,
// folders only, confirmed with "Add".
QStringList settingsChooseFolders(SettingsEnvironment& environment, const QString& message, QWidget* parent);
// One folder, the panel opening in `startFolder` (home when empty); none when cancelled.
QString settingsChooseFolder(SettingsEnvironment& environment, const QString& message, const QString& startFolder, QWidget* parent);
std::optional<QString> settingsChooseExecutable(SettingsEnvironment& environment, const QString& message, const QString& folder,
                                                QWidget* parent);

struct SettingsPaneContext {
    SettingsEnvironment& environment;
    SettingsNavigationState& navigation;
    SettingsEditorPresenter* presenter = nullptr;
};

using SettingsPaneFactory = std::function<QWidget*(SettingsPaneContext&)>;

class SettingsPaneRegistry {
public:
    void add(SettingsTab tab, SettingsPaneFactory factory) { m_factories[tab] = std::move(factory); }
    bool has(SettingsTab tab) const { return m_factories.contains(tab); }
    // A new pane for `tab`, or none while no feature has joined for it.
    QWidget* make(SettingsTab tab, SettingsPaneContext& context) const
    {
        const auto it = m_factories.find(tab);
        return it == m_factories.end() ? nullptr : it->second(context);
    }

private:
    std::map<SettingsTab, SettingsPaneFactory> m_factories;
};

} // namespace kv
