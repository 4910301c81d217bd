/*
 * Finds a package manager and node in given folders and runs one install or build command to its
 * end. The package_manager functions supply the folders, the executable and the arguments; the
 * caller puts them into a CommandRun. runInstallCommand then builds the child's environment from
 * it, blocks while output is captured, and sorts the outcome into cancelled, not started, timed
 * out or finished with a status. Nothing is kept between calls, so each run depends only on its
 * CommandRun, its token and this process's environment.
 */
#include "extensions/install/extension_tools.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <chrono>
#include <map>
#include <memory>

namespace kv::extensions {

namespace {

// The first folder with a match wins. A directory of that name or a file without execute
// permission is passed over and the search goes on. Gives the path as joined, with links left
// unresolved.
std::optional<QString> findExecutable(const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo candidate(folder + u'/' + name);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return std::nullopt;
}

} // namespace

namespace package_manager {

QString title(ExtensionPackageManager manager)
{
    switch (manager) {
    case ExtensionPackageManager::automatic: return installText("Automatic");
    case ExtensionPackageManager::pnpm: return QStringLiteral("pnpm");
    case ExtensionPackageManager::npm: return QStringLiteral("npm");
    case ExtensionPackageManager::yarn: return QStringLiteral("Yarn");
    case ExtensionPackageManager::bun: return QStringLiteral("Bun");
    }
    return {};
}

// Lifecycle scripts are switched off so that installing dependencies does not run code they bring
// along. `automatic` has no arguments: it has to go through resolve() first, which gives back a
// concrete manager.
QStringList installArguments(ExtensionPackageManager manager)
{
    switch (manager) {
    case ExtensionPackageManager::automatic: return {};
    case ExtensionPackageManager::npm:
        return {QStringLiteral("install"), QStringLiteral("--ignore-scripts"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")};
    default: return {QStringLiteral("install"), QStringLiteral("--ignore-scripts")};
    }
}

QStringList buildArguments(ExtensionPackageManager manager)
{
    if (manager == ExtensionPackageManager::automatic)
        return {};
    return {QStringLiteral("run"), QStringLiteral("build")};
}

// Order decides which copy wins: a node in /usr/bin is taken before one in ~/.volta/bin. For nvm
// and fnm only the fixed names "current" and "default" are searched, not the folders of single
// versions.
QStringList searchPaths(const QString& home)
{
    return {QStringLiteral("/usr/local/bin"),
            QStringLiteral("/usr/bin"),
            QStringLiteral("/bin"),
            home + QStringLiteral("/.local/bin"),
            home + QStringLiteral("/.volta/bin"),
            home + QStringLiteral("/.bun/bin"),
            home + QStringLiteral("/.asdf/shims"),
            home + QStringLiteral("/.local/share/mise/shims"),
            home + QStringLiteral("/.local/share/fnm/aliases/default/bin"),
            home + QStringLiteral("/.nvm/versions/node/current/bin"),
            home + QStringLiteral("/.yarn/bin"),
            home + QStringLiteral("/.npm-global/bin")};
}

std::optional<Resolved> resolve(ExtensionPackageManager choice, const QStringList& folders)
{
    const auto concrete = [&](ExtensionPackageManager manager) -> std::optional<Resolved> {
        // The length is passed along because a view's data need not end in a null character.
        const QString name = QString::fromLatin1(rawValue(manager).data(), qsizetype(rawValue(manager).size()));
        if (auto executable = findExecutable(name, folders))
            return Resolved{manager, *executable};
        return std::nullopt;
    };
    // A named choice has no fallback: with yarn chosen and only npm present, the answer is
    // nothing.
    if (choice != ExtensionPackageManager::automatic)
        return concrete(choice);
    // Each manager is looked for in all folders before the next is tried, so pnpm in the last
    // folder still beats npm in the first.
    for (auto manager : {ExtensionPackageManager::pnpm, ExtensionPackageManager::bun, ExtensionPackageManager::yarn, ExtensionPackageManager::npm})
        if (auto found = concrete(manager))
            return found;
    return std::nullopt;
}

std::optional<QString> findNode(const QStringList& folders)
{
    return findExecutable(QStringLiteral("node"), folders);
}

} // namespace package_manager

// Node's folder leads so that scripts which start plain `node` get the one that was chosen. With
// node at /n/bin/node, custom /x and standard /bin the result is "/n/bin:/x:/bin".
QString commandSearchPath(const CommandRun& run)
{
    QStringList folders;
    if (run.node)
        folders << QFileInfo(*run.node).path();
    folders << run.additionalSearchPaths << run.standardSearchPaths;
    return folders.join(u':');
}

// A command that ran and failed is still a value here, not an error: the caller must look at the
// status.
StoreResult<CommandResult> runInstallCommand(const CommandRun& run, const CancellationToken& cancel)
{
    if (cancel.isCancelled())
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH; the other inherited variables stay, apart from the two set
    // next.
    environment.insert(QStringLiteral("PATH"), commandSearchPath(run));
    environment.insert(QStringLiteral("CI"), QStringLiteral("1"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    ProcessSpec spec;
    spec.executable = run.executable.toStdString();
    for (const QString& argument : run.arguments)
        spec.arguments.push_back(argument.toStdString());
    std::vector<std::string> variables;
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toStdString());
    spec.environment = std::move(variables);
    spec.workingDirectory = run.workingFolder.toStdString();
    // A tool that asks a question reads end of file at once and does not wait for an answer until
    // the time limit.
    spec.standardInput = ProcessSpec::Stream::null;
    spec.mergeStandardError = true;
    CaptureLimits limits;
    limits.timeLimit = run.timeLimit;
    limits.outputCap = run.outputCap;
    limits.keep = CaptureLimits::Keep::tail;
    // Shared with the callback, since the token may be cancelled after this function has returned.
    limits.stop = std::make_shared<CaptureStop>();
    cancel.onCancel([stop = limits.stop] { stop->stop(); });
    const auto started = std::chrono::steady_clock::now();
    auto captured = runCaptured(std::move(spec), limits);
    const bool ranToTheLimit = std::chrono::steady_clock::now() - started >= run.timeLimit;
    if (!captured)
        return std::unexpected(ExtensionStoreError::failed(installText("Couldn't start ") + QFileInfo(run.executable).fileName() + QStringLiteral(": ")
                                                           + QString::fromStdString(captured.error().message())));
    // Tested before the time-out, so a run that was both cancelled and out of time counts as
    // cancelled.
    if (captured->stopped || cancel.isCancelled())
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
    // The kept tail can begin in the middle of a character; fromUtf8 puts a replacement character
    // there.
    const QString output = QString::fromUtf8(captured->output);
    // A tool that catches the SIGTERM of the time-out may still exit with 0 with its work half
    // done, so what ran to the limit is a time-out whatever its status. Before the limit, only
    // output that a helper it started kept open did not end: the tool's own status stands.
    if (captured->timedOut && (ranToTheLimit || captured->status.signaled))
        return CommandResult{-1, installText("timed out after 5 minutes"), false};
    // The shell's convention: a child ended by signal 9 gives 137, by signal 15 gives 143.
    const int status = captured->status.signaled ? 128 + captured->status.code : captured->status.code;
    return CommandResult{status, output, captured->truncated};
}

QString outputExcerpt(const QString& output)
{
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    // With eight lines, mid(2) keeps the last six; with three, the start would be -3 and is raised
    // to 0. Lines of blanks count among the six, but if nothing else is left trimming empties the
    // text and "no output" is given.
    const QString excerpt = lines.mid(std::max<qsizetype>(0, lines.size() - 6)).join(u'\n').trimmed();
    return excerpt.isEmpty() ? installText("no output") : excerpt;
}

} // namespace kv::extensions
