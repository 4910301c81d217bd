#pragma once
// The extension manager's store side: installs from the store, from a folder, from a source
// repository and imports, the version store with the pending updates, the update check,
// uninstalls, and the start-up sweep of leftover work folders. Installs run on threads of their
// own (network, unpacking, package managers) and answer on the main thread. Also the main
// application's answer to the settings process's extension calls.

#include "extensions/install/extension_installer.h"
#include "extensions/install/extension_version_store.h"
#include "extensions/management/extension_manager.h"
#include "platform/cancellation.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <map>
#include <set>
#include <memory>

namespace kv {
class UserDefaults;
}

namespace kv::extensions {

class ExtensionInstallService final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        ExtensionManager& manager;
        UserDefaults& defaults;
        QString home;
        QString applicationSupport;
        QString temporaryFolder;
    };
    template <typename T>
    using Done = std::function<void(StoreResult<T>)>;
    using Progress = ExtensionInstaller::ProgressCallback;

    explicit ExtensionInstallService(Environment environment, QObject* parent = nullptr);
    ~ExtensionInstallService() override;

    // Sweeps leftover work folders, then checks for updates once the first scan is in.
    void start();
    // Reads the installed list once extensions are on (at start, or when switched on later);
    // until then the list counts as not yet known.
    void scanWhenEnabled();
    // Whether the manager's installed list has been read since start.
    bool hasScanned() const { return m_scanned; }
    // Runs `done` once the first scan is in (at once when it is).
    void whenScanned(std::function<void()> done);

    ExtensionVersionStore& versionStore() { return m_versions; }
    const std::map<QString, ExtensionListing>& pendingUpdates() const { return m_pending; }
    // The names whose update runs now.
    const std::set<QString>& updating() const { return m_updating; }
    // Told when the pending updates or the running ones change.
    [[nodiscard]] Subscription observeUpdates(std::function<void()> changed) { return m_updatesChanged.add(std::move(changed)); }
    std::vector<InstalledExtension> storeInstalledExtensions() const;
    ExtensionStoreEndpoints endpoints() const;

    // Each returns what cancels it.
    std::function<void()> installListing(const ExtensionListing& listing, Progress progress, Done<InstalledExtension> done);
    std::function<void()> installFromStore(const QString& handle, const QString& name, Done<InstalledExtension> done);
    std::function<void()> installGitHub(const ExtensionGitHubSource& source, Progress progress, Done<InstalledExtension> done);
    void installFromFolder(const QString& folder, Done<InstalledExtension> done);
    void importExtensions(const QStringList& folders, std::function<void(int)> progress, std::function<void(QStringList failures)> done);
    void update(const QStringList& names, std::function<void(QStringList failures)> done);
    void checkForUpdates(std::function<void()> done = {});
    void forgetStoreVersion(const QString& name);
    void uninstall(const InstalledExtension& extension, std::function<void(std::expected<void, QString>)> done);

    // One extension call of the settings process in its case form; `done` gets the
    // ExtensionCallResult ("failures", "error", "installedTitle"). Returns what cancels it.
    static bool isKnownCall(const QJsonObject& call);
    std::function<void()> handleCall(const QJsonObject& call, std::function<void(const QJsonValue& event)> onProgress,
                                      std::function<void(QJsonObject result)> done);

private:
    ExtensionInstaller makeInstaller(const CancellationToken& token, bool userTools) const;
    std::function<void()> runInstall(std::function<StoreResult<InstalledExtension>(const ExtensionInstaller&)> work, bool userTools,
                                     Done<InstalledExtension> done);
    Progress mainThreadProgress(Progress progress);

    Environment m_environment;
    ExtensionVersionStore m_versions;
    std::map<QString, ExtensionListing> m_pending;
    std::set<QString> m_updating;
    ObserverList<> m_updatesChanged;
    bool m_scanned = false;
    std::vector<std::function<void()>> m_scanWaiters;
    Subscription m_installedWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv::extensions
