/*
 * Installs extension folders, removes them and lists those that can be imported. An install checks
 * the source, builds a full copy in a hidden staging folder inside the extensions root, and only
 * then swaps it in by renaming, so a failed copy leaves the earlier install as it was. Recovery
 * after a stop relies on the hidden names the install gives its folders, so the two must change
 * together. Installing and scanning share one test for built commands.
 */
#include "extensions/install/extension_catalog.h"

#include "platform/paths.h"

#include "extensions/install/extension_store.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace kv::extensions {

namespace {

fs::path toPath(const QString& path)
{
    return fs::path(path.toStdString());
}

QString fromPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Compares by the rules of the user's locale without regard to case. The sort is stable, so equal
// titles stay in the order they were found.
void sortByTitle(std::vector<InstalledExtension>& list)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(list, [&](const auto& a, const auto& b) { return collator.compare(a.manifest.title, b.manifest.title) < 0; });
}

// A command counts as built when a regular file named after it, with .js added, lies directly in
// the folder. The names keep the manifest's order.
std::vector<QString> builtCommands(const ExtensionManifest& manifest, const QString& folder)
{
    std::vector<QString> names;
    for (const auto& command : manifest.commands)
        if (QFileInfo(folder + u'/' + command.name + QStringLiteral(".js")).isFile())
            names.push_back(command.name);
    return names;
}

} // namespace

// What value holds depends on the kind: the source path for notAnExtension, the extension's title
// for noBuiltCommands and wrongPlatform, and the reason itself for copyFailed and unreadable.
QString ExtensionCatalogInstallError::message() const
{
    switch (kind) {
    case Kind::notAnExtension:
        return QFileInfo(value).fileName() + installText(" doesn't contain a Raycast extension (no package.json with commands).");
    case Kind::noBuiltCommands:
        return value + installText(" has no built command bundles. Kestrova installs prebuilt extensions — run `ray build` in the extension "
                          "folder first, or import one from an installed Raycast.");
    case Kind::wrongPlatform: return value + installText(" doesn't support Linux.");
    case Kind::copyFailed: return installText("Couldn't install the extension: ") + value;
    case Kind::unreadable: return value;
    }
    return value;
}

namespace catalog {

QString installFolderName(const QString& extensionName)
{
    QString name = extensionName;
    // A slash would make a nested folder: scope/tool becomes scope-tool, one folder directly under
    // the root.
    name.replace(u'/', u'-');
    return name;
}

std::expected<InstalledExtension, ExtensionCatalogInstallError> installFromFolder(const QString& source, const QString& extensionsRoot,
                                                                                  Transfer transfer)
{
    using Kind = ExtensionCatalogInstallError::Kind;
    const auto manifest = ExtensionManifest::load(source);
    if (!manifest)
        return std::unexpected(ExtensionCatalogInstallError{Kind::notAnExtension, source});
    if (!manifest->supportsPlatform())
        return std::unexpected(ExtensionCatalogInstallError{Kind::wrongPlatform, manifest->title});
    // Only these bundles are copied below, so an extension with some commands unbuilt still
    // installs, as long as one is built.
    const std::vector<QString> built = builtCommands(*manifest, source);
    if (built.empty())
        return std::unexpected(ExtensionCatalogInstallError{Kind::noBuiltCommands, manifest->title});

    const QString destination = QDir(extensionsRoot).absoluteFilePath(installFolderName(manifest->name));
    const auto failed = [](const QString& why) { return std::unexpected(ExtensionCatalogInstallError{Kind::copyFailed, why}); };
    // A hidden folder is passed by every scan, so such an install would be reported done and then
    // never listed; one named like a copy set aside would even be swept away at the next start.
    if (installFolderName(manifest->name).startsWith(u'.'))
        return failed(installText("its name, %1, begins with a dot, which would hide its folder.").arg(manifest->name));
    // A source inside the destination would be deleted by the swap before it was complete.
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalDestination = QFileInfo(destination).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, as on a first install. Without
    // that check the prefix would be a bare slash and match every absolute source. The slash added
    // to the prefix keeps a source in tools-old from counting as inside tools.
    if (!canonicalDestination.isEmpty()
        && (canonicalSource == canonicalDestination || canonicalSource.startsWith(canonicalDestination + u'/')))
        return failed(installText("the folder to install from lies inside the installed extension's folder."));

    if (!ensureOwnPrivateDirectory(extensionsRoot))
        return failed(installText("couldn't create the folder ") + extensionsRoot + u'.');
    // Copied aside (a hidden name: scans pass it by) and swapped in once complete.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Staging lies in the extensions root so that the final rename stays within one folder. The
    // token keeps the names of simultaneous installs apart. Its 36 characters, a UUID without
    // braces, are what recoverInterruptedInstalls looks for.
    const fs::path staging = toPath(extensionsRoot) / ("." + installFolderName(manifest->name).toStdString() + ".installing-" + token.toStdString());
    std::error_code error;
    const auto cleanUp = [&] {
        // A separate code, so that cleaning up does not overwrite the error whose message is
        // returned afterwards.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    const fs::path from = toPath(source);
    fs::create_directories(staging, error);
    if (!error)
        fs::copy_file(from / "package.json", staging / "package.json", error);
    // The first failure stays in error and ends each of these loops, so the single check after
    // them covers the whole copy.
    for (const QString& name : built) {
        if (error)
            break;
        const std::string file = name.toStdString() + ".js";
        fs::copy_file(from / file, staging / file, error);
    }
    for (const char* folder : {"assets", "node_modules"}) {
        if (error)
            break;
        // Both folders are optional. symlink_status looks at the entry itself, so a link counts as
        // present even when its target is missing.
        if (!fs::exists(fs::symlink_status(from / folder)))
            continue;
        if (transfer == Transfer::moveWhenPossible) {
            // A rename that fails, for example because the source is on another file system, is
            // not an error: the folder is copied instead. One that succeeds takes the folder out
            // of the source, so with moveWhenPossible the caller must be ready to give the source
            // up.
            std::error_code moved;
            fs::rename(from / folder, staging / folder, moved);
            if (!moved)
                continue;
        }
        // Links are copied as links; otherwise the copy would follow them and duplicate what they
        // point to.
        fs::copy(from / folder, staging / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    }
    if (error) {
        cleanUp();
        return failed(QString::fromStdString(error.message()));
    }
    // From here until the swap the work is still on the staging folder, so a failure only has to
    // delete that.
    if (auto marked = markAssetExecutables(fromPath(staging)); !marked) {
        cleanUp();
        return failed(marked.error());
    }
    // An extension's scripts and what they keep are the user's alone, whatever the archive said.
    restrictToOwner(fromPath(staging));
    auto readBack = ExtensionManifest::load(fromPath(staging));
    // Shows that the copied manifest can be read before the earlier install is touched.
    if (!readBack) {
        cleanUp();
        return std::unexpected(ExtensionCatalogInstallError{Kind::unreadable, readBack.error()});
    }

    // Two installs of one extension at once would each move the other's folder away between their
    // own two moves, and one of them would fail: the swaps take turns (the copies above and the
    // removal of the earlier folder below need not).
    static std::mutex swapping;
    // Covers the installs of this process. The early returns below release it through the
    // destructor.
    std::unique_lock swapTurn(swapping);
    const fs::path target = toPath(destination);
    const fs::path replaced = toPath(extensionsRoot) / ("." + installFolderName(manifest->name).toStdString() + ".replaced-" + token.toStdString());
    const bool hadInstall = fs::exists(fs::symlink_status(target));
    if (hadInstall) {
        // The earlier folder is moved aside first because a rename cannot replace a directory that
        // has content. It is kept until the new one is in place, so it can be put back.
        fs::rename(target, replaced, error);
        if (error) {
            cleanUp();
            return failed(QString::fromStdString(error.message()));
        }
    }
    fs::rename(staging, target, error);
    if (error) {
        std::error_code ignored;
        // The result is ignored so that the message returned is that of the failed swap.
        if (hadInstall)
            fs::rename(replaced, target, ignored);
        cleanUp();
        return failed(QString::fromStdString(error.message()));
    }
    // Read before the next swap can move the folder away again.
    readBack = ExtensionManifest::load(destination);
    swapTurn.unlock();
    if (hadInstall) {
        std::error_code ignored;
        fs::remove_all(replaced, ignored);
    }
    if (!readBack)
        return std::unexpected(ExtensionCatalogInstallError{Kind::unreadable, readBack.error()});
    return InstalledExtension{std::move(*readBack), destination, std::nullopt};
}

// Puts an earlier install back where a reinstall was cut short and returns the other leftover
// folders without deleting them. It must not run during an install, whose staging folder would
// look like a leftover.
QStringList recoverInterruptedInstalls(const QString& extensionsRoot)
{
    // The suffix is anchored at the end, so a name may contain dots itself: .my.tool.replaced-
    // followed by the token gives my.tool.
    static const QRegularExpression aside(QStringLiteral("^\\.(.+)\\.(installing|replaced)-[0-9a-fA-F-]{36}$"));
    QStringList leftovers;
    // Hidden is needed because these names begin with a dot, which the listing would otherwise
    // pass over.
    const QFileInfoList entries = QDir(extensionsRoot).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = aside.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        const QString installed = QDir(extensionsRoot).absoluteFilePath(match.captured(1));
        // Stopped between the two moves of a reinstall: the earlier install is the one to keep.
        if (match.captured(2) == u"replaced" && !QFileInfo(installed).exists() && !QFileInfo(installed).isSymLink()
            && QDir().rename(entry.absoluteFilePath(), installed))
            continue;
        // A staging folder may be half copied, so it is never put in place; a replaced folder is
        // not needed while its extension is installed.
        leftovers << entry.absoluteFilePath();
    }
    return leftovers;
}

std::expected<void, QString> remove(const InstalledExtension& extension, const QString& applicationSupport)
{
    std::error_code error;
    // remove_all does not treat a missing path as an error, so an extension without a support
    // folder can be removed too.
    fs::remove_all(toPath(applicationSupport) / "extension-support" / extensionSupportFolderName(extension.manifest.name).toStdString(), error);
    fs::remove_all(toPath(extension.directory), error);
    if (error)
        return std::unexpected(QString::fromStdString(error.message()));
    return {};
}

// The order matters: when both roots hold the same extension, scanImportable keeps the one from
// the first.
QStringList importRoots(const QString& home)
{
    return {home + QStringLiteral("/.config/raycast/extensions"), home + QStringLiteral("/.config/raycast-x/extensions")};
}

std::vector<InstalledExtension> scanImportable(const QString& home)
{
    std::vector<InstalledExtension> list;
    std::set<QString> names;
    for (const QString& root : importRoots(home)) {
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            auto manifest = ExtensionManifest::load(entry.absoluteFilePath());
            // Comes before the name is recorded, so an unbuilt copy in the first root does not
            // hide a built one in the second.
            if (!manifest || !manifest->supportsPlatform() || builtCommands(*manifest, entry.absoluteFilePath()).empty())
                continue;
            // Duplicates are found by the manifest's name, not the folder's, since the same
            // extension can lie in differently named folders.
            if (!names.insert(manifest->name).second)
                continue;
            list.push_back({std::move(*manifest), entry.absoluteFilePath(), std::nullopt});
        }
    }
    sortByTitle(list);
    return list;
}

} // namespace catalog

} // namespace kv::extensions
