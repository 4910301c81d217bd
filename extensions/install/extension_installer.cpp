/*
 * Brings an extension from a store archive or a repository into the extensions folder, by way of a
 * private work folder made for that one install. install() owns that folder: it creates and locks
 * it, runs an operation that returns the folder to install, hands that to the catalog and removes
 * the rest. download() supplies the folder for an archive, checking names, entry count, unpacked
 * size and links in that order; installRepository() supplies it by fetching the sources and
 * building them. External tools share the client's cancellation token, and a failure comes back as
 * a StoreResult error that stops the steps after it.
 */
#include "extensions/install/extension_installer.h"

#include "extensions/install/extension_catalog.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kv::extensions {

namespace {

ExtensionStoreError fileError(const QString& what)
{
    return ExtensionStoreError::failed(what);
}

bool isHiddenName(const QString& name)
{
    return name.startsWith(u'.');
}

} // namespace

// Only the dependency step uses the manager's name; it is empty for the others. The switch has no
// default, so a compiler can warn when a new kind is not handled, and the last return covers a
// value outside the enum.
QString ExtensionInstallProgress::title() const
{
    switch (kind) {
    case Kind::downloading: return installText("Downloading…");
    case Kind::installingDependencies: return installText("Installing dependencies with ") + manager + QStringLiteral("…");
    case Kind::building: return installText("Building…");
    case Kind::installing: return installText("Installing…");
    }
    return {};
}

// Writes an object with exactly one key, the step's name, which is the form fromJson insists on. A
// dependency step run with npm could read {"installingDependencies":{"manager":"npm"}}.
QJsonObject ExtensionInstallProgress::toJson() const
{
    switch (kind) {
    case Kind::downloading: return {{"downloading", QJsonObject{}}};
    case Kind::installingDependencies: return {{"installingDependencies", QJsonObject{{"manager", manager}}}};
    case Kind::building: return {{"building", QJsonObject{}}};
    case Kind::installing: return {{"installing", QJsonObject{}}};
    }
    return {};
}

// Accepts an object with exactly one known step and ignores unknown keys. An empty object counts 0
// and {"building":{},"installing":{}} counts 2, so both are refused.
std::expected<ExtensionInstallProgress, QString> ExtensionInstallProgress::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    static const std::pair<const char*, Kind> cases[] = {{"downloading", Kind::downloading},
                                                         {"installingDependencies", Kind::installingDependencies},
                                                         {"building", Kind::building},
                                                         {"installing", Kind::installing}};
    std::optional<ExtensionInstallProgress> found;
    int count = 0;
    for (const auto& [key, kind] : cases) {
        if (!object.contains(QLatin1StringView(key)))
            continue;
        ++count;
        found = ExtensionInstallProgress{kind, {}};
        if (kind == Kind::installingDependencies) {
            // This step is incomplete without its manager, so a missing or non-string value ends
            // the reading at once, before the keys are counted.
            const QJsonValue manager = object.value(QLatin1StringView(key)).toObject().value("manager");
            if (!manager.isString())
                return std::unexpected(QStringLiteral("The data couldn't be read because it is missing."));
            found->manager = manager.toString();
        }
    }
    if (!value.isObject() || count != 1)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    return *found;
}

// Runs a tool with the configured search paths and the client's cancellation token. A returned
// result does not mean success: callers must look at the exit status themselves, and at truncated
// where cut-off output would matter.
StoreResult<CommandResult> ExtensionInstaller::run(const QString& executable, const QStringList& arguments, const QString& folder,
                                                   const std::optional<QString>& node, std::size_t outputCap) const
{
    CommandRun command{executable, arguments, folder, node, m_setup.additionalSearchPaths, m_setup.standardSearchPaths};
    command.outputCap = outputCap;
    return runInstallCommand(command, m_client.cancellation());
}

// The operation gets the work folder and returns the folder to install, which must lie inside it
// because the catalog may move it from there. On failure the operation's error is passed on; the
// work folder is removed in either case.
StoreResult<InstalledExtension> ExtensionInstaller::install(const ProgressCallback& progress, const Operation& operation) const
{
    // A new UUID keeps installs that run at the same time apart.
    const QString work = QDir(m_setup.temporaryFolder).absoluteFilePath(
        QString::fromLatin1(kWorkFolderPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // What an archive holds is nobody else's business while it is checked and built.
    if (!ensurePrivateDirectory(work))
        return std::unexpected(fileError(installText("Couldn't create the folder ") + work + u'.'));
    // Declared outside the inner block so that it outlives the lock.
    StoreResult<InstalledExtension> result;
    {
        // Held for the whole install; the clean-up passes a locked work folder by.
        const FileLock lock(work + u'/' + QString::fromLatin1(kWorkLockName));
        auto folder = operation(work);
        if (folder) {
            // The last step is reported only once the operation has succeeded. The callback may be
            // empty, so it is tested before each use in this file.
            if (progress)
                progress({ExtensionInstallProgress::Kind::installing, {}});
            // The folder lies in the work folder, which goes afterwards: its bulk may move.
            auto installed = catalog::installFromFolder(*folder, m_setup.extensionsRoot, catalog::Transfer::moveWhenPossible);
            if (installed)
                result = std::move(*installed);
            else
                result = std::unexpected(ExtensionStoreError::failed(installed.error().message()));
        } else {
            result = std::unexpected(folder.error());
        }
    }
    // The block above has ended, so the lock is released before the folder holding its lock file
    // is deleted. An error here is dropped on purpose: the outcome of the install is already
    // settled and a leftover folder does not change it.
    std::error_code ignored;
    fs::remove_all(fs::path(work.toStdString()), ignored);
    return result;
}

// Returns the first name that could point outside the target folder: an absolute path, one with a
// NUL character, or one with ".." as a whole piece. "a/../b" is refused even though it ends up
// inside, while "a..b" passes because only complete pieces are compared.
std::optional<QString> ExtensionInstaller::unsafeArchiveEntry(const QStringList& entryNames)
{
    for (const QString& name : entryNames) {
        if (name.startsWith(u'/') || name.contains(QChar(0)))
            return name;
        for (const QString& piece : name.split(u'/'))
            if (piece == u"..")
                return name;
    }
    return std::nullopt;
}

// Looks at what was really unpacked, since a list of names says nothing about where links lead.
// Returns the offending entry relative to the folder, or the folder's own path when it cannot be
// opened for the walk.
std::optional<QString> ExtensionInstaller::unsafeUnpackedEntry(const QString& expanded)
{
    const fs::path root = fs::path(expanded.toStdString()).lexically_normal();
    std::error_code error;
    // The folder may itself be reached through a link, as temporary folders sometimes are. Targets
    // that have been followed must be compared with the real location, or links that stay inside
    // would appear to leave.
    const fs::path physicalRoot = fs::canonical(root, error);
    if (error)
        return expanded;
    // Without the option to follow directory links, the walk does not descend through them, so it
    // cannot leave the tree or go round in a loop.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return expanded;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return expanded;
        // Asks about the entry itself; status() would follow a link and report its target.
        const fs::file_status status = it->symlink_status(error);
        const QString relative = QString::fromStdString(it->path().lexically_relative(root).string());
        if (error)
            return relative;
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(it->path(), error);
            // An absolute target is refused wherever it points, because the folder is moved or
            // copied to another place afterwards.
            if (error || target.is_absolute())
                return relative;
            const fs::path resolved = (it->path().parent_path() / target).lexically_normal();
            // A target is relative to the link's own folder. For a link at a/l, the target ../x
            // gives "x" and passes, while ../../x gives "../x", whose first piece shows that it
            // leaves the root.
            const fs::path inside = resolved.lexically_relative(root);
            if (inside.empty() || *inside.begin() == "..")
                return relative;
            // Read as text the target can stay inside while the file system, following a link
            // to "." and then "..", leads out: the links are resolved as they will be once installed.
            const fs::path followed = fs::weakly_canonical(it->path(), error);
            if (error)
                return relative;
            const fs::path physical = followed.lexically_relative(physicalRoot);
            if (physical.empty() || *physical.begin() == "..")
                return relative;
            // A link has passed its own checks by now. It is neither a regular file nor a
            // directory, so the test below would refuse it.
            continue;
        }
        // Leaves out devices, sockets and named pipes, which an extension has no use for.
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            return relative;
    }
    return std::nullopt;
}

// Returns the folder holding package.json, somewhere under workFolder/expanded. The order matters:
// names, count and size are judged while the archive is still packed, links and special files only
// once it is on disk, and the chosen root once more at the end.
StoreResult<QString> ExtensionInstaller::download(const ExtensionListing& listing, const QString& workFolder,
                                                  const ProgressCallback& progress) const
{
    if (progress)
        progress({ExtensionInstallProgress::Kind::downloading, {}});
    const QString archive = workFolder + QStringLiteral("/extension.zip");
    // The download has a size limit of its own; the limit on unpacked bytes further down is a
    // separate one.
    if (auto fetched = m_client.fetchToFile(listing.downloadURL, archive, m_client.limits().archiveBytes); !fetched)
        return std::unexpected(fetched.error());
    const QString expanded = workFolder + QStringLiteral("/expanded");
    if (!QDir().mkpath(expanded))
        return std::unexpected(fileError(installText("Couldn't create the folder ") + expanded + u'.'));
    // The names are checked before anything is unpacked, so nothing lands outside the folder.
    auto listed = run(m_setup.unpacker, {QStringLiteral("-t"), QStringLiteral("-f"), archive}, workFolder, std::nullopt, kListingCap);
    if (!listed)
        return std::unexpected(listed.error());
    if (listed->status != 0)
        return std::unexpected(ExtensionStoreError::downloadFailed(outputExcerpt(listed->output)));
    // A listing cut off at its cap would leave the remaining names unchecked, so it is refused
    // even though the tool reported success.
    if (listed->truncated)
        return std::unexpected(ExtensionStoreError::downloadFailed(installText("the archive lists too many entries to check.")));
    const QStringList names = listed->output.split(u'\n', Qt::SkipEmptyParts);
    if (const auto bad = unsafeArchiveEntry(names))
        return std::unexpected(ExtensionStoreError::downloadFailed(installText("the archive holds an entry outside its folder: ") + *bad));
    if (names.size() > m_setup.maxEntries)
        return std::unexpected(ExtensionStoreError::downloadFailed(
            installText("the archive holds more than %1 entries, more than any extension needs.").arg(QLocale().toString(m_setup.maxEntries))));
    // Measured before anything is written: a small archive can unpack to enough to fill the disk.
    auto size = unpackedSize(archive, m_setup.maxUnpackedBytes);
    if (!size)
        return std::unexpected(size.error());
    // The comparison is needed here because unpackedSize() does not treat an oversized archive as
    // an error: it stops early and returns a number above the limit. An archive of exactly the
    // limit is accepted.
    if (*size > m_setup.maxUnpackedBytes)
        return std::unexpected(ExtensionStoreError::downloadFailed(
            installText("the archive unpacks to more than %1, more than any extension needs.").arg(QLocale().formattedDataSize(m_setup.maxUnpackedBytes, 0, QLocale::DataSizeTraditionalFormat))));
    auto unpacked = run(m_setup.unpacker, {QStringLiteral("-x"), QStringLiteral("-f"), archive, QStringLiteral("-C"), expanded}, workFolder,
                        std::nullopt);
    if (!unpacked)
        return std::unexpected(unpacked.error());
    if (unpacked->status != 0)
        return std::unexpected(ExtensionStoreError::downloadFailed(outputExcerpt(unpacked->output)));
    if (const auto bad = unsafeUnpackedEntry(expanded))
        return std::unexpected(ExtensionStoreError::downloadFailed(installText("the archive holds a link out of its folder or a special file: ") + *bad));
    // Archives may hold the extension directly or inside a folder, so the root can lie one level
    // below the place of unpacking.
    const auto root = extensionRoot(expanded);
    if (!root)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::notAnExtension));
    // Only the root is installed: a link that stays in the archive but leaves the root would,
    // once installed, name whatever lies beside the extension's folder.
    if (*root != expanded)
        if (const auto bad = unsafeUnpackedEntry(*root))
            return std::unexpected(ExtensionStoreError::downloadFailed(installText("the archive holds a link out of its folder or a special file: ") + *bad));
    return *root;
}

// Lets the tool write the contents to its standard output, counts the bytes and throws them away,
// so nothing reaches the disk. The result is the full total up to the cap; above it, the count at
// the moment of stopping. With a cap of 100000 and two reads of 65536, it returns 131072.
StoreResult<qint64> ExtensionInstaller::unpackedSize(const QString& archive, qint64 cap) const
{
    const CancellationToken& cancel = m_client.cancellation();
    if (cancel.isCancelled())
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
    ProcessSpec spec;
    spec.executable = m_setup.unpacker.toStdString();
    spec.arguments = {"-x", "-O", "-f", archive.toStdString()};
    spec.workingDirectory = QFileInfo(archive).path().toStdString();
    // The tool has no input to wait for. Its error output is discarded because a pipe that nobody
    // reads could fill up and block it.
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return std::unexpected(fileError(installText("Couldn't start ") + QFileInfo(m_setup.unpacker).fileName() + QStringLiteral(": ")
                                         + QString::fromStdString(spawned.error().message())));
    const std::unique_ptr<ChildProcess> child = std::move(*spawned);
    const int fd = child->standardOutputFd();
    // A steady clock, so a change of the system time neither shortens nor extends the limit.
    const auto deadline = std::chrono::steady_clock::now() + CommandRun::kTimeLimit;
    qint64 total = 0;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        if (cancel.isCancelled()) {
            child->stop(std::chrono::seconds(1));
            return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            child->stop(std::chrono::seconds(1));
            return std::unexpected(ExtensionStoreError::downloadFailed(installText("timed out after 5 minutes")));
        }
        pollfd readable{fd, POLLIN, 0};
        // Waits at most 200 ms at a time, so that cancellation and the deadline are noticed even
        // while the tool writes nothing.
        const int ready = ::poll(&readable, 1, 200);
        if (ready < 0 && errno != EINTR) {
            child->stop(std::chrono::seconds(1));
            return std::unexpected(fileError(QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Zero means that the wait ran out, and a negative value can only be an interrupted call
        // here. Both go back to the checks at the top.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
        if (total > cap) {
            // The tool may have far more to write, so it is ended at once instead of being
            // drained. wait() then collects it, so no zombie process is left.
            child->kill();
            child->wait();
            return total;
        }
    }
    // A damaged archive also ends in end-of-file, so only the exit status shows whether the total
    // covers the whole of it.
    const ExitStatus status = child->wait();
    if (!status.succeeded())
        return std::unexpected(ExtensionStoreError::downloadFailed(installText("the archive could not be read through.")));
    return total;
}

// Looks for package.json at the top first, then one level down and no deeper. Entries are sorted
// by name, so with candidates "a" and "b" the result is "a" regardless of how the file system
// lists them.
std::optional<QString> ExtensionInstaller::extensionRoot(const QString& expanded)
{
    if (QFileInfo(expanded + QStringLiteral("/package.json")).exists())
        return expanded;
    const QFileInfoList entries = QDir(expanded).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (QFileInfo(entry.absoluteFilePath() + QStringLiteral("/package.json")).exists())
            return entry.absoluteFilePath();
    return std::nullopt;
}

// Used on both sides of a build: on fetched sources before work is spent on them, and on the
// finished folder, since a build can exit with 0 and still leave no manifest.
StoreResult<QString> ExtensionInstaller::validatedExtensionFolder(const QString& folder)
{
    if (QFileInfo(folder + QStringLiteral("/package.json")).isFile())
        return folder;
    return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::notAnExtension));
}

// Picks the value for the build tool's -e argument: "dev" when a Cargo.toml lies anywhere in the
// extension's own sources, otherwise "dist". A source folder that cannot be opened also gives
// "dist".
QString ExtensionInstaller::buildEnvironment(const QString& source)
{
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(source.toStdString()), fs::directory_options::none, error);
    if (error)
        return QStringLiteral("dist");
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return QStringLiteral("dist");
        const QString name = QString::fromStdString(it->path().filename().string());
        // Dependencies are installed before this runs, so node_modules is already filled. A
        // Cargo.toml shipped by some package there says nothing about the extension and must not
        // change the answer.
        if (isHiddenName(name) || name == u"node_modules") {
            it.disable_recursion_pending();
            continue;
        }
        if (name == u"Cargo.toml")
            return QStringLiteral("dev");
    }
    return QStringLiteral("dist");
}

// Installs the dependencies, then builds in one of two ways. With the extension's own ray tool the
// result goes to output; otherwise the package manager's build runs in place and source itself is
// returned, with output left unused. Callers must therefore use the returned folder and not assume
// output.
StoreResult<QString> ExtensionInstaller::build(const QString& source, const QString& output, const ProgressCallback& progress) const
{
    // The additional folders come first in the list that both the package manager and node are
    // looked up in.
    const QStringList folders = m_setup.additionalSearchPaths + m_setup.standardSearchPaths;
    const auto manager = package_manager::resolve(m_setup.packageManager, folders);
    if (!manager)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::noPackageManager));
    const auto node = package_manager::findNode(folders);
    if (!node)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::noNode));
    if (progress)
        progress({ExtensionInstallProgress::Kind::installingDependencies, package_manager::title(manager->manager)});
    // Joins the two ways a command can fail: no result at all, whose error is passed on, and a
    // non-zero exit, which becomes a build error with an excerpt of the output.
    const auto succeeded = [](const StoreResult<CommandResult>& result) -> StoreResult<void> {
        if (!result)
            return std::unexpected(result.error());
        if (result->status != 0)
            return std::unexpected(ExtensionStoreError::buildFailed(outputExcerpt(result->output)));
        return {};
    };
    if (auto installed = succeeded(run(manager->executable, package_manager::installArguments(manager->manager), source, node)); !installed)
        return std::unexpected(installed.error());
    if (progress)
        progress({ExtensionInstallProgress::Kind::building, {}});
    // Looked for only after the dependencies are in, because it is they that put it into
    // node_modules.
    const QFileInfo ray(source + QStringLiteral("/node_modules/.bin/ray"));
    if (ray.isFile() && ray.isExecutable()) {
        const QStringList arguments{QStringLiteral("build"), QStringLiteral("-e"), buildEnvironment(source), QStringLiteral("-o"), output,
                                    QStringLiteral("--non-interactive")};
        if (auto built = succeeded(run(ray.filePath(), arguments, source, node)); !built)
            return std::unexpected(built.error());
        return validatedExtensionFolder(output);
    }
    if (auto built = succeeded(run(manager->executable, package_manager::buildArguments(manager->manager), source, node)); !built)
        return std::unexpected(built.error());
    // In this branch the source folder is what gets installed, so the dependencies would go along
    // with it. A failed removal therefore fails the build; with ray this is not needed, as its
    // output is a separate folder.
    std::error_code error;
    fs::remove_all(fs::path((source + QStringLiteral("/node_modules")).toStdString()), error);
    if (error)
        return std::unexpected(fileError(QString::fromStdString(error.message())));
    return validatedExtensionFolder(source);
}

// Fetches into "source" and gives the build "build" beside it, both inside the work folder, so
// install() clears away whatever is not installed. The lambda may capture by reference because
// install() calls it before returning.
StoreResult<InstalledExtension> ExtensionInstaller::installRepository(const ExtensionGitHubSource& source, const ProgressCallback& progress) const
{
    return install(progress, [&](const QString& work) -> StoreResult<QString> {
        if (progress)
            progress({ExtensionInstallProgress::Kind::downloading, {}});
        const QString folder = work + QStringLiteral("/source");
        if (auto downloaded = m_client.downloadFolder(source, folder); !downloaded)
            return std::unexpected(downloaded.error());
        return then(validatedExtensionFolder(folder),
                    [&](const QString& valid) { return build(valid, work + QStringLiteral("/build"), progress); });
    });
}

} // namespace kv::extensions
