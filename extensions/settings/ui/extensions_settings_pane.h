#pragma once
// The Extensions tab of the settings window: the switch, the four ways to install, the
// installed extensions with their own settings, what works, and leftover files. It works on the
// settings process's extension library and asks the main application for every change of the
// installed set. Main thread only.

#include "extensions/settings/extension_settings_model.h"
#include "palette/kit/dialog_request.h"
#include "settings_window/settings_environment.h"

#include <QObject>

namespace kv {
class SettingsForm;
}

namespace kv::extensions {

// What a path preference asks the user for. An application is one of the desktop entries the
// launcher lists, so the chooser starts among them.
enum class PreferencePathKind { file, folder, application };

// What the pane needs beyond the settings window's environment.
struct ExtensionsPaneServices {
    ExtensionLibrary& library;
    StoreSearchService store;
    // Asks the user; answers with the chosen action's index.
    std::function<void(kit::DialogRequest, std::function<void(int)>)> presentDialog;
    // The short message after a clean-up.
    std::function<void(const QString&)> showMessage;
    // A file, folder or application for a path preference; none when cancelled.
    std::function<std::optional<QString>(PreferencePathKind kind, QWidget* parent)> choosePath;
    // A store install handed over by a link; the pane takes it and clears it.
    Observable<std::optional<StoreInstallRequest>> pendingStoreInstall{std::nullopt};
};

SettingsForm* makeExtensionsSettingsPane(SettingsPaneContext& context);

// Texts of the pane's dialogs.
kit::DialogRequest enableExtensionsDialog();
kit::DialogRequest uninstallDialog(const InstalledExtension& extension, bool synced);
kit::DialogRequest cleanUpDialog(const ExtensionCleanupReport& report);

} // namespace kv::extensions
