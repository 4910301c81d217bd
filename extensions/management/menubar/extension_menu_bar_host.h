#pragma once
// The host context of one menu-bar run: it answers for its own extension (name, storage,
// subtitle, preferences, launches) as the extension manager does, and leaves the user alone
// unless the user is involved (the run was launched by them, or they opened its menu): no
// toasts, no HUD and no dialog otherwise, and no palette windows at all.

#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/extension_host_bridge.h"

#include <QPointer>

namespace kv::extensions {

class ExtensionManager;

class ExtensionMenuBarHost final : public ExtensionHostContext {
public:
    ExtensionMenuBarHost(InstalledExtension owner, ExtensionCommandRef reference, bool interactive, ExtensionManager& manager);

    void enableInteraction() { m_interactive = true; }
    bool isInteractive() const { return m_interactive; }

    std::optional<QString> activeExtensionName() const override { return m_owner.manifest.name; }
    bool isBackgroundRefresh() const override { return !m_interactive; }
    ExtensionStorage& storage() override;
    void closeWindow(bool) override {}
    void reopenPalette() override;
    void popToRoot() override {}
    void clearSearchBar() override {}
    void openPreferences(const QString& target) override;
    void updateCommandMetadata(const std::optional<QString>& subtitle) override;
    qint64 showToast(const ExtensionToast&) override { return 0; }
    void updateToast(qint64, const ExtensionToast&) override {}
    void hideToast(qint64) override {}
    void showHUD(const QString& text) override;
    void confirmAlert(const ExtensionAlert& alert, std::function<void(bool)> answer) override;
    std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) override;
    std::expected<void, QString> showInFileManager(const QString& path) override;
    std::expected<void, QString> trash(const std::vector<QString>& paths) override;
    void openWith(const QString& path, std::function<void()> done) override;
    std::expected<void, QString> launchCommand(const QString& name, const std::optional<QString>& extensionName,
                                               const std::map<QString, QString>& arguments,
                                               const std::optional<QString>& fallbackText, bool background,
                                               const std::map<QString, RenderValue>& context) override;
    std::expected<void, QString> openSignInPage(const QUrl& url) override;
    bool answersSystemQueries() const override { return true; }
    void querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply) override;

private:
    InstalledExtension m_owner;
    ExtensionCommandRef m_reference;
    bool m_interactive = false;
    QPointer<ExtensionManager> m_manager;
};

} // namespace kv::extensions
