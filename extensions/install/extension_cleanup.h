#pragma once
// Leftovers of installs and removals: work folders of installs that were cut off, and support
// folders and stored-data files of extensions no longer installed. Finds, measures (allocated
// space) and removes them. A work folder whose install is still running (its lock is held, in
// any process) is never a leftover. Synchronous file work for a worker thread; never fails.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv::extensions {

struct ExtensionCleanupRoots {
    QString temp;
    QString support;
    QString data;
    static ExtensionCleanupRoots standard(const QString& temporaryFolder, const QString& applicationSupport);
};

struct ExtensionCleanupReport {
    int items = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const ExtensionCleanupReport&, const ExtensionCleanupReport&) = default;
};

namespace cleanup {
QString storageName(const QString& extensionName);
QStringList temporaryLeftovers(const QString& temporaryFolder);
QStringList leftovers(const QStringList& installedNames, const ExtensionCleanupRoots& roots);
std::int64_t size(const QString& location);
ExtensionCleanupReport scan(const QStringList& installedNames, const ExtensionCleanupRoots& roots);
ExtensionCleanupReport clean(const QStringList& installedNames, const ExtensionCleanupRoots& roots);
void removeTemporaryLeftovers(const QString& temporaryFolder);
} // namespace cleanup

} // namespace kv::extensions
