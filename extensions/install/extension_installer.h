#pragma once
// Installs an extension through a temporary work folder: a store archive downloaded and
// unpacked (entries that would land outside the folder, more entries or more unpacked bytes than
// an extension needs refuse the archive before anything is written), or a repository
// folder downloaded, its dependencies installed and built with the extension's own build tool;
// the result goes into the catalogue last, so a failed install touches nothing installed. The
// work folder is removed on every path, and held locked while the install runs so that a
// clean-up never takes it. Blocking: runs on a worker thread.

#include "settings/values/extension_package_manager.h"
#include "extensions/install/extension_store_client.h"
#include "extensions/install/extension_tools.h"
#include "extensions/management/extension_manifest.h"

#include <QJsonObject>

#include <functional>

namespace kv::extensions {

struct ExtensionInstallProgress {
    enum class Kind { downloading, installingDependencies, building, installing };
    Kind kind = Kind::downloading;
    QString manager; // installingDependencies: the package manager's title

    QString title() const;
    QJsonObject toJson() const;
    // The error is the decoder's sentence.
    static std::expected<ExtensionInstallProgress, QString> fromJson(const QJsonValue& value);
    friend bool operator==(const ExtensionInstallProgress&, const ExtensionInstallProgress&) = default;
};

class ExtensionInstaller {
public:
    static constexpr const char* kWorkFolderPrefix = "kestrova-install-";
    // The file each running install holds locked inside its work folder.
    static constexpr const char* kWorkLockName = ".install.lock";
    // Unpacks store archives; refuses entries with ".." and absolute paths itself.
    static constexpr const char* kUnpacker = "/usr/bin/bsdtar";
    // The most of an archive's name listing that is read; an archive listing more is refused,
    // since names past it could not be checked.
    static constexpr std::size_t kListingCap = std::size_t(32) << 20;
    // The most an archive may unpack to, and the most entries it may hold: far above any
    // extension, far below what fills a disk.
    static constexpr qint64 kMaxUnpackedBytes = qint64(512) << 20;
    static constexpr int kMaxEntries = 20000;

    using ProgressCallback = std::function<void(const ExtensionInstallProgress&)>;
    // Takes the work folder, answers the folder to install.
    using Operation = std::function<StoreResult<QString>(const QString& workFolder)>;

    struct Setup {
        ExtensionPackageManager packageManager = ExtensionPackageManager::automatic;
        QStringList additionalSearchPaths;
        // The standard tool folders (below the home); tests give their own.
        QStringList standardSearchPaths;
        // Where work folders go: the program's own cache folder, made private (0700) when missing.
        QString temporaryFolder;
        QString extensionsRoot;
        QString unpacker = QString::fromLatin1(kUnpacker);
        qint64 maxUnpackedBytes = kMaxUnpackedBytes;
        int maxEntries = kMaxEntries;
    };

    ExtensionInstaller(ExtensionStoreClient client, Setup setup) : m_client(std::move(client)), m_setup(std::move(setup)) {}

    StoreResult<InstalledExtension> install(const ProgressCallback& progress, const Operation& operation) const;
    // The store install's operation: the archive fetched, unpacked into "expanded", checked.
    StoreResult<QString> download(const ExtensionListing& listing, const QString& workFolder, const ProgressCallback& progress) const;
    StoreResult<QString> build(const QString& source, const QString& output, const ProgressCallback& progress) const;
    // Download, build and install of a repository folder.
    StoreResult<InstalledExtension> installRepository(const ExtensionGitHubSource& source, const ProgressCallback& progress) const;

    static StoreResult<QString> validatedExtensionFolder(const QString& folder);
    static std::optional<QString> extensionRoot(const QString& expanded);
    // "dev" when the source holds a "Cargo.toml" outside hidden folders and node_modules.
    static QString buildEnvironment(const QString& source);
    // Entries that would unpack outside the folder, and links leading out of it or anything
    // that is not a file, folder or link; the first offending name.
    static std::optional<QString> unsafeArchiveEntry(const QStringList& entryNames);
    static std::optional<QString> unsafeUnpackedEntry(const QString& expanded);
    // The bytes the archive's files unpack to, counted as they stream out of the unpacker (never
    // written anywhere), up to one past `cap`; what the entries' headers claim does not count.
    StoreResult<qint64> unpackedSize(const QString& archive, qint64 cap) const;
    const Setup& setup() const { return m_setup; }

private:
    StoreResult<CommandResult> run(const QString& executable, const QStringList& arguments, const QString& folder,
                                   const std::optional<QString>& node, std::size_t outputCap = CommandRun::kOutputTail) const;

    ExtensionStoreClient m_client;
    Setup m_setup;
};

} // namespace kv::extensions
