#pragma once
// The installed-extension catalogue's folder operations: installing a built extension from a
// folder (copied aside first and swapped into place, so a failed reinstall keeps the working
// one), removing one, the execute bit of programs among an extension's assets, and the
// extensions another installed launcher already built, for import. The folders are the whole
// state; every operation is synchronous file work for a worker thread.

#include "extensions/management/extension_manifest.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <vector>

namespace kv::extensions {

struct ExtensionCatalogInstallError {
    enum class Kind { notAnExtension, noBuiltCommands, wrongPlatform, copyFailed, unreadable };
    Kind kind = Kind::copyFailed;
    // The source folder, the extension's title, the copy's failure, or (unreadable) the
    // read-back manifest's own sentence.
    QString value;
    QString message() const;
    friend bool operator==(const ExtensionCatalogInstallError&, const ExtensionCatalogInstallError&) = default;
};

namespace catalog {
// The folder an extension is installed in below the extensions root: "/" becomes "-".
QString installFolderName(const QString& extensionName);
// How the files reach the install: copied, or moved where the source is a throwaway folder (an
// install's work folder) on the same file system, falling back to a copy.
enum class Transfer { copy, moveWhenPossible };
// Installs the built extension in `source` into `extensionsRoot`; the new folder replaces an
// earlier install of the same name only once it is complete.
std::expected<InstalledExtension, ExtensionCatalogInstallError> installFromFolder(const QString& source, const QString& extensionsRoot,
                                                                                  Transfer transfer = Transfer::copy);
// After a program that stopped in the middle of an install: an earlier install that was set
// aside for its replacement and never swapped back is put back in place, and answers the
// hidden copies that are left, for removal. Run before any install of this process starts.
QStringList recoverInterruptedInstalls(const QString& extensionsRoot);
// Removes the extension's support folder (quietly) and its folder; the error when the latter
// cannot be removed.
std::expected<void, QString> remove(const InstalledExtension& extension, const QString& applicationSupport);
// Where another installed launcher keeps the extensions it built.
QStringList importRoots(const QString& home);
// The import candidates: one per manifest name (the first root wins), sorted by title.
std::vector<InstalledExtension> scanImportable(const QString& home);
} // namespace catalog

} // namespace kv::extensions
