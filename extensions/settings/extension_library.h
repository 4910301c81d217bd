#pragma once
// The settings process's model of the installed extensions. It reads the extension folders and
// the stored preferences itself, and asks the main application for everything that changes the
// installed set (installs, imports, updates, removals) with extension calls over the settings
// link. What the main application knows of each extension (appearance overrides, command
// metadata, updates) comes from the status it pushes. Main thread only; scans and sweeps run
// off it.

#include "extensions/install/extension_cleanup.h"
#include "extensions/management/extension_command_metadata_store.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/extension_storage.h"
#include "extensions/settings/extension_call.h"
#include "platform/observable.h"
#include "settings/link/main_app_status.h"
#include "settings/link/settings_action.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace kv {
class MainAppLink;
class SecretStore;
class Scheduler;
}

namespace kv::extensions {

// What the library needs of the settings link. `request` never fails: `done` runs exactly
// once, on the main thread, with the result (a lost link is a result with an error).
class ExtensionMainApp {
public:
    virtual ~ExtensionMainApp() = default;
    using Progress = std::function<void(const ExtensionCallEvent&)>;
    // Returns what withdraws the call (its `done` then gets the empty result).
    virtual std::function<void()> request(const ExtensionCall& call, Progress progress,
                                          std::function<void(ExtensionCallResult)> done) = 0;
    // One-way; dropped while the link is not open.
    virtual void perform(const SettingsAction& action) = 0;
    virtual MainAppStatus::Extensions status() const = 0;
    [[nodiscard]] virtual Subscription observeStatus(std::function<void()> changed) = 0;
};

// The settings link as the library's main application; with no link every call is lost.
class MainAppLinkExtensions final : public ExtensionMainApp {
public:
    explicit MainAppLinkExtensions(MainAppLink* link) : m_link(link) {}
    std::function<void()> request(const ExtensionCall& call, Progress progress, std::function<void(ExtensionCallResult)> done) override;
    void perform(const SettingsAction& action) override;
    MainAppStatus::Extensions status() const override;
    Subscription observeStatus(std::function<void()> changed) override;

private:
    MainAppLink* m_link;
};

// A preference value in its case form on the link: {"string": {"_0": "…"}} and so on.
QJsonObject encodePreferenceValue(const ExtensionPreferenceValue& value);
std::optional<ExtensionPreferenceValue> decodePreferenceValue(const QJsonValue& value);
// The settings action that carries an edited preference to the main application.
SettingsAction setExtensionPreferenceAction(const QString& extension, const QString& key,
                                            const std::optional<ExtensionPreferenceValue>& value);

// The main application's side of an edited preference: stored by the kind the extension's
// manifest declares, so a password goes to the keyring and never into the plain data file,
// whatever the message says. A preference the extension does not declare, or a value that
// cannot be read, is refused with a reason; a keyring failure gives its text.
// The answer comes on the main thread: at once for a refusal or a plain value, once the keyring
// has answered for a password.
void applyPreferenceEdit(ExtensionStorage& storage, const InstalledExtension* installed, const QString& extension,
                         const QString& key, const std::optional<QJsonValue>& value,
                         std::function<void(std::expected<void, QString>)> done);

struct RaycastImportCandidate {
    InstalledExtension installed;
    bool isInstalled = false;
    friend bool operator==(const RaycastImportCandidate&, const RaycastImportCandidate&) = default;
};

// What a call that reports per-extension failures ended with. `error` is set when the call
// failed as a whole (the link lost, or the main application answering only with an error):
// then nothing can be said of the extensions, and it must not read as success.
struct ExtensionBatchOutcome {
    QStringList failures;
    std::optional<QString> error;
};

class ExtensionLibrary final : public QObject {
    Q_OBJECT
public:
    struct Folders {
        QString home;
        QString applicationSupport;
        QString temporary;
    };
    ExtensionLibrary(ExtensionMainApp& mainApp, Folders folders, SecretStore& secrets, Scheduler& scheduler,
                     QObject* parent = nullptr);
    ~ExtensionLibrary() override;

    const std::vector<InstalledExtension>& installed() const { return m_installed.value(); }
    [[nodiscard]] Subscription observeInstalled(std::function<void()> changed)
    {
        return m_installed.observe([changed = std::move(changed)](const auto&) { changed(); });
    }
    const std::map<QString, std::optional<ExtensionPreferenceValue>>& editedPreferences() const { return m_edited; }
    [[nodiscard]] Subscription observeEdits(std::function<void()> changed) { return m_editObservers.add(std::move(changed)); }
    ExtensionMainApp& mainApp() { return m_mainApp; }
    const Folders& folders() const { return m_folders; }
    QString extensionsFolder() const { return m_folders.applicationSupport + QStringLiteral("/extensions"); }

    // Rescans the installed extensions off the main thread; the last scan to end wins.
    void reload(std::function<void()> done = {});
    void importCandidates(std::function<void(std::vector<RaycastImportCandidate>)> done);
    void importFromRaycast(const std::vector<InstalledExtension>& extensions, std::function<void(int imported)> progress,
                           std::function<void(ExtensionBatchOutcome)> done);
    void update(const QStringList& names, std::function<void(ExtensionBatchOutcome)> done);
    // Reloads, then answers with the installed title (empty when none was named) or the error.
    std::function<void()> installGitHub(const ExtensionGitHubSource& source, std::function<void(const ExtensionInstallProgress&)> progress,
                                        std::function<void(std::expected<QString, ExtensionCallError>)> done);
    // Any other call: sent, then the installed list reloaded, then `done` with the result.
    std::function<void()> send(const ExtensionCall& call, ExtensionMainApp::Progress progress,
                               std::function<void(ExtensionCallResult)> done);
    void measureLeftovers(std::function<void(ExtensionCleanupReport)> done);
    void cleanUpLeftovers(std::function<void(ExtensionCleanupReport)> done);

    std::optional<QString> appearance(const QString& extension) const;
    ExtensionCommandMetadata commandMetadata(const QString& extension, const QString& command) const;
    bool isMenuBarEnabled(const QString& extension, const QString& command) const;
    // Where the read of an extension's password values from the keyring stands. The installed
    // list never waits for it: a password row shows the value once it is read, says it waits
    // after a moment, and says why when the keyring gave nothing.
    enum class PasswordRead { notAsked, reading, slow, read, failed };
    PasswordRead passwordRead(const QString& extension) const;
    std::optional<ExtensionPreferenceValue> preferenceValue(const QString& extension, const QString& preference);
    void setPreference(const QString& extension, const QString& preference, const std::optional<ExtensionPreferenceValue>& value);
    // For a process ending without the main application having taken its edits (it went away,
    // or did not answer the close): the password values edited here are put into the keyring
    // from this process, so that none typed is lost. What could not be kept, each with the
    // keyring's sentence. Waits for the keyring; for the process's end only.
    struct UnkeptPassword {
        QString extensionTitle;
        QString reason;
    };
    std::vector<UnkeptPassword> keepEditedPasswords();

Q_SIGNALS:
    void passwordReadChanged(const QString& extension);

private:
    QStringList installedNames() const;
    void readPasswords();
    void readPasswordsOf(const QString& extension);

    ExtensionMainApp& m_mainApp;
    Folders m_folders;
    SecretStore& m_secrets;
    std::unique_ptr<ExtensionStorage> m_storage;
    // The password values of the extensions that declare one, read from the keyring after each
    // scan, in turn with the storage's other keyring calls and off the main thread: a row never
    // waits on the secret service.
    std::map<QString, TextMap> m_passwords;
    struct PasswordReadState {
        PasswordRead state = PasswordRead::notAsked;
        bool out = false;
        // Asked again while a read was out: the values may have changed since it began.
        bool again = false;
    };
    std::map<QString, PasswordReadState> m_passwordReads;
    Observable<std::vector<InstalledExtension>> m_installed;
    std::map<QString, std::optional<ExtensionPreferenceValue>> m_edited;
    ObserverList<> m_editObservers;
};

// What a preference row shows for a value: its text form and its checkbox state.
QString preferenceValueText(const ExtensionPreferenceValue& value);
bool preferenceValueFlag(const ExtensionPreferenceValue& value);

} // namespace kv::extensions
