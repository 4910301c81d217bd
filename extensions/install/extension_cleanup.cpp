/*
 * Finds what installs and removals left behind by comparing the entries of three folders with the
 * names still installed. The scan and the clean-up share one search, so a report and a later
 * removal judge by the same rules. Nothing is remembered between calls: each reads the folders
 * afresh, and the result holds only for that moment.
 */
#include "extensions/install/extension_cleanup.h"

#include "extensions/install/extension_installer.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/file_lock.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kv::extensions {

namespace {

// Hidden entries are left out, as QDir::Hidden isn't asked for, so names with a leading dot are
// never leftovers. QDir::System adds broken links and special files. A missing folder gives an
// empty list.
QFileInfoList visibleEntries(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Uses lstat, so a link counts as 0 instead of its target's size; folders count as 0 too.
// st_blocks is in units of 512 bytes: 8 blocks are 4096 bytes, even for a file holding one byte.
std::int64_t allocatedSize(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return std::int64_t(info.st_blocks) * 512;
}

// A location that is already gone counts as success, since remove_all reports no error for it. A
// link is removed itself, not its target.
bool removeAll(const QString& location)
{
    std::error_code error;
    fs::remove_all(fs::path(location.toStdString()), error);
    return !error;
}

} // namespace

ExtensionCleanupRoots ExtensionCleanupRoots::standard(const QString& temporaryFolder, const QString& applicationSupport)
{
    return {temporaryFolder, applicationSupport + QStringLiteral("/extension-support"), applicationSupport + QStringLiteral("/extension-data")};
}

namespace cleanup {

QString storageName(const QString& extensionName)
{
    return extensionSupportFolderName(extensionName);
}

QStringList temporaryLeftovers(const QString& temporaryFolder)
{
    QStringList found;
    for (const QFileInfo& entry : visibleEntries(temporaryFolder)) {
        if (!entry.fileName().startsWith(QLatin1StringView(ExtensionInstaller::kWorkFolderPrefix)))
            continue;
        // An install under way holds its lock.
        if (FileLock::isHeldElsewhere(entry.absoluteFilePath() + u'/' + QLatin1StringView(ExtensionInstaller::kWorkLockName)))
            continue;
        found << entry.absoluteFilePath();
    }
    return found;
}

// The names must be the complete list of installed extensions. Whatever they don't cover is
// reported, so an empty list marks every visible support folder and .json data file as a leftover.
QStringList leftovers(const QStringList& installedNames, const ExtensionCleanupRoots& roots)
{
    std::set<QString> keep;
    // A store's file may have either of its names (an extension's own folder has one).
    std::set<QString> keepData;
    for (const QString& name : installedNames) {
        keep.insert(storageName(name));
        keepData.insert(ExtensionStorage::fileName(name));
        keepData.insert(ExtensionStorage::legacyFileName(name));
    }
    QStringList found = temporaryLeftovers(roots.temp);
    for (const QFileInfo& entry : visibleEntries(roots.support))
        if (!keep.contains(entry.fileName()))
            found << entry.absoluteFilePath();
    for (const QFileInfo& entry : visibleEntries(roots.data)) {
        const QString name = entry.fileName();
        // Other kinds of files in the data folder are passed over, not treated as leftovers.
        if (!name.endsWith(QStringLiteral(".json")) || name.size() == 5)
            continue;
        if (!keepData.contains(name))
            found << entry.absoluteFilePath();
    }
    return found;
}

std::int64_t size(const QString& location)
{
    const fs::path path(location.toStdString());
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(path, error)))
        return allocatedSize(path);
    std::int64_t total = 0;
    // Unreadable subfolders are skipped and links to folders inside the tree aren't entered, so
    // the total can be lower than the real use but takes in nothing from behind such links.
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
    if (error)
        return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        total += allocatedSize(it->path());
    }
    return total;
}

ExtensionCleanupReport scan(const QStringList& installedNames, const ExtensionCleanupRoots& roots)
{
    ExtensionCleanupReport report;
    for (const QString& location : leftovers(installedNames, roots)) {
        ++report.items;
        report.bytes += size(location);
    }
    return report;
}

ExtensionCleanupReport clean(const QStringList& installedNames, const ExtensionCleanupRoots& roots)
{
    ExtensionCleanupReport report;
    for (const QString& location : leftovers(installedNames, roots)) {
        // Measured first, because nothing is left to measure after the removal.
        const std::int64_t bytes = size(location);
        // Only what is really gone is counted, so the report can be smaller than the one from a
        // scan just before.
        if (!removeAll(location) || QFileInfo::exists(location))
            continue;
        ++report.items;
        report.bytes += bytes;
    }
    return report;
}

void removeTemporaryLeftovers(const QString& temporaryFolder)
{
    for (const QString& location : temporaryLeftovers(temporaryFolder))
        removeAll(location);
}

} // namespace cleanup

} // namespace kv::extensions
