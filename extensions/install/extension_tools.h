#pragma once
// The outside tools of an install: which package manager and `node` to use, found only in the
// user's custom search paths and a fixed list of tool folders (never the inherited "PATH"), and
// the one way they are run: own process group, a controlled environment, the tail of the
// combined output, five minutes at most, stopped on cancellation.

#include "settings/values/extension_package_manager.h"
#include "extensions/install/extension_store.h"
#include "platform/cancellation.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kv::extensions {

namespace package_manager {
QString title(ExtensionPackageManager manager);
QStringList installArguments(ExtensionPackageManager manager);
QStringList buildArguments(ExtensionPackageManager manager);
// The standard tool folders below `home`, in the order they are searched.
QStringList searchPaths(const QString& home);
struct Resolved {
    ExtensionPackageManager manager;
    QString executable;
};
// A concrete manager and its executable, looked for in `folders` (the custom search paths, then
// the standard ones); `automatic` prefers pnpm, bun, yarn, then npm.
std::optional<Resolved> resolve(ExtensionPackageManager choice, const QStringList& folders);
std::optional<QString> findNode(const QStringList& folders);
} // namespace package_manager

struct CommandResult {
    // The exit status, or -1 for a time-out (a signal gives 128 + its number).
    int status = 0;
    QString output;
    // More output came than the run keeps; `output` is its tail.
    bool truncated = false;
};

struct CommandRun {
    static constexpr Duration kTimeLimit = std::chrono::minutes(5);
    static constexpr std::size_t kOutputTail = 65536;

    QString executable;
    QStringList arguments;
    QString workingFolder;
    std::optional<QString> node;
    QStringList additionalSearchPaths;
    QStringList standardSearchPaths;
    Duration timeLimit = kTimeLimit;
    std::size_t outputCap = kOutputTail;
};

// "PATH" of an install's child: node's folder, the custom paths, then the standard folders.
QString commandSearchPath(const CommandRun& run);
// Blocks until the child ends; a launch failure or a cancellation is the error.
StoreResult<CommandResult> runInstallCommand(const CommandRun& run, const CancellationToken& cancel);
// The last six non-empty lines of an output, or "no output".
QString outputExcerpt(const QString& output);

} // namespace kv::extensions
