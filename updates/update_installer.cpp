/*
 * Checks a downloaded update archive, unpacks it beside the running installation and later puts it
 * in the installation's place. stageArchive verifies the signature, has expandArchive unpack the
 * archive below the staging folder, compares the app.json found there with the release and the
 * running program, and returns a StagedUpdate with a hash of the tree. installStaged takes that
 * value later, computes the hash again, renames the tree to its versioned folder and repoints the
 * link. Between the two calls the staged state lives on disk, so the staging folder must stay
 * untouched until the swap.
 */
#include "updates/update_installer.h"

#include "updates/download_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLoggingCategory>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdateInstaller, "com.kestrova.updates")

namespace kv::updates {

namespace {

QString installerText(const char* english) { return QCoreApplication::translate("Updates", english); }

// Takes the number instead of reading errno itself, so that a caller can save it before clean-up
// calls overwrite it.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Maps a whole regular file for the life of the object, because OpenSSL checks Ed25519 in one call
// over one contiguous buffer and not piece by piece. An empty file ends with `ok` true, `data`
// null and `size` 0; a failed open, a folder or a failed mapping leaves `ok` false.
struct MappedFile {
    explicit MappedFile(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        // The type is read from the open descriptor, not from the path, so it describes the very
        // file that is mapped. Returning here leaves `ok` false, and the destructor still closes a
        // descriptor that was opened.
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            return;
        size = std::size_t(status.st_size);
        // mmap refuses a length of zero, so an empty file is accepted without a mapping.
        if (size == 0) {
            ok = true;
            return;
        }
        // Populated at once: faulting the pages in one by one costs more than the check.
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        // MAP_FAILED is not null; storing null instead keeps the destructor from unmapping an
        // address that was never mapped.
        if (data == MAP_FAILED) {
            data = nullptr;
            return;
        }
        ::madvise(data, size, MADV_SEQUENTIAL);
        ok = true;
    }
    ~MappedFile()
    {
        if (data)
            ::munmap(data, size);
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would unmap the same pages and close the same descriptor a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    int fd = -1;
    void* data = nullptr;
    std::size_t size = 0;
    bool ok = false;
};

// Hashes in pieces of up to 1 MiB, so memory use does not grow with the file. The result is 32 raw
// bytes, also for an empty file, and an empty array when the file cannot be opened.
QByteArray sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read <= 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.constData(), std::size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray sha256(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

// A relative path with no "..", no empty start and no NUL: where an entry may go.
std::optional<QString> safeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0)))
        return std::nullopt;
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& piece : pieces) {
        // Only a whole piece of two dots is refused: `a..b` passes, while `a/../b` is turned down
        // although it would stay inside.
        if (piece == QStringLiteral(".."))
            return std::nullopt;
        if (piece != QStringLiteral("."))
            kept.push_back(piece);
    }
    // `./kestrova-1.0.1//bin/` becomes `kestrova-1.0.1/bin`. A bare `./` leaves an empty string,
    // which is not the same as nullopt: expandArchive skips such an entry instead of refusing the
    // archive.
    return kept.join(u'/');
}

} // namespace

bool removeTree(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // The slashes are counted after cleaning, so `/home/` and `/home/x/..` both come down to
    // `/home`, whose single slash is refused; `/home/x` has two and passes.
    if (path.isEmpty() || !clean.startsWith(u'/') || clean.count(u'/') < 2)
        return false;
    // A folder that does not exist counts as removed, so callers can clear a path without asking
    // first whether it is there.
    return QDir(clean).removeRecursively();
}

bool verifySignature(const QString& archivePath, const QByteArray& signatureFile, const QString& publicKeyBase64)
{
    // The strict option matters: by default Qt skips characters that are not Base64 and decodes
    // the rest. Trimming comes first because the line break at the end of a signature file would
    // otherwise count as such an error.
    const auto decodedKey = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto decodedSignature = QByteArray::fromBase64Encoding(signatureFile.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodedKey || !decodedSignature)
        return false;
    const QByteArray* key = &decodedKey.decoded;
    const QByteArray* signature = &decodedSignature.decoded;
    // The lengths are checked before OpenSSL sees the arrays, since the calls below pass 32 and 64
    // as fixed sizes and would read past the end of shorter ones.
    if (key->size() != 32 || signature->size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), 32),
        EVP_PKEY_free);
    if (!publicKey)
        return false;
    const MappedFile file(archivePath);
    if (!file.ok)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, because Ed25519 hashes the message itself and OpenSSL rejects a separate
    // digest for it.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Gives an empty file a valid address to pass; with a size of zero the byte is not read as
    // message.
    static const unsigned char empty = 0;
    const auto* data = file.data ? static_cast<const unsigned char*>(file.data) : &empty;
    // Compared with 1 because a wrong signature gives 0 and other errors may give a negative
    // number, which would count as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()), 64, data,
                            file.size) == 1;
}

QString stagingFolder(const InstalledApp& app, const QString& tag)
{
    // A slash in a tag would make nested folders: `release/1.0.1` becomes
    // `.kestrova-release_1.0.1.staging`. The start and end of the name must match the pattern in
    // removeStagingFolders, or leftovers are not found.
    QString safeTag = tag;
    safeTag.replace(u'/', u'_');
    return app.prefix() + QStringLiteral("/lib/.kestrova-") + safeTag + QStringLiteral(".staging");
}

void removeStagingFolders(const InstalledApp& app)
{
    const QString lib = app.prefix() + QStringLiteral("/lib");
    // QDir::Hidden is needed because the names begin with a dot. A staged update still waiting for
    // its swap matches too, so calling this before installStaged throws that update away.
    const QStringList leftovers = QDir(lib).entryList({QStringLiteral(".kestrova-*.staging")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : leftovers)
        removeTree(lib + u'/' + name);
}

namespace {

// libarchive is loaded at the first update that is installed, not with the program: it and
// the libraries it brings (compression, XML, crypto) were about a tenth of the libraries every
// start loaded and relocated, for a step that runs a few times a year.
#define KV_TAR_FUNCTIONS(X) X(archive_entry_filetype) X(archive_entry_hardlink) X(archive_entry_mode) X(archive_entry_pathname) X(archive_entry_pathname_utf8) X(archive_entry_set_pathname_utf8) X(archive_entry_set_perm) X(archive_entry_symlink) X(archive_errno) X(archive_error_string) X(archive_read_data_block) X(archive_read_new) X(archive_read_next_header) X(archive_read_open_filename) X(archive_read_support_filter_gzip) X(archive_read_support_format_tar) X(archive_write_close) X(archive_write_data_block) X(archive_write_disk_new) X(archive_write_disk_set_options) X(archive_write_finish_entry) X(archive_write_header) X(archive_read_free) X(archive_write_free)

// Holds one pointer per listed function, under the function's own name, so a further libarchive
// call needs only a further entry in the list. decltype takes the type from the header without
// making the program link against the symbol.
struct Tar {
#define KV_TAR_MEMBER(name) decltype(&::name) name = nullptr;
    KV_TAR_FUNCTIONS(KV_TAR_MEMBER)
#undef KV_TAR_MEMBER
    QString error; // why the library could not be loaded; empty once it is
};

// Loaded once, on first use, from any thread.
const Tar& tarLibrary()
{
    // The language lets one thread run this initialisation while others wait for it. A failure is
    // kept as well: later calls get the same `error` without another try.
    static const Tar loaded = [] {
        Tar tar;
        // Never unloaded: its functions may be in use on another thread.
        auto* library = new QLibrary(QStringLiteral("archive"), 13);
        if (!library->load()) {
            tar.error = library->errorString();
            return tar;
        }
// The first missing function sets the message and later ones leave it alone. expandArchive turns
// back on a non-empty `error`, so it does not call through a null pointer.
#define KV_TAR_RESOLVE(name)                                                                                           \
    tar.name = reinterpret_cast<decltype(&::name)>(library->resolve(#name));                                             \
    if (!tar.name && tar.error.isEmpty())                                                                                 \
        tar.error = QStringLiteral("libarchive lacks " #name);
        KV_TAR_FUNCTIONS(KV_TAR_RESOLVE)
#undef KV_TAR_RESOLVE
        return tar;
    }();
    return loaded;
}

} // namespace

// Judges one entry at a time by name, type, mode and link target, moves its path below `root`,
// then writes it. A bad entry can follow good ones that are already on disk, which is why `fail`
// removes the whole folder and not just the last entry.
std::expected<void, std::pair<ExpandError, QString>> expandArchive(const QString& archivePath, const QString& into,
                                                                   const CancellationToken& token, ExpandLimits limits)
{
    // Asked for before the folder is touched, so a library that does not load leaves the disk as
    // it was.
    const Tar& tar = tarLibrary();
    if (!tar.error.isEmpty())
        return std::unexpected(std::pair{ExpandError::failed, tar.error});
    // Files left by an earlier run would otherwise end up in the new tree and in its hash.
    removeTree(into);
    if (!QDir().mkpath(into))
        return std::unexpected(std::pair{ExpandError::failed, installerText("The folder could not be made.")});
    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    auto fail = [&](ExpandError error, QString why) -> std::expected<void, std::pair<ExpandError, QString>> {
        removeTree(into);
        return std::unexpected(std::pair{error, std::move(why)});
    };
    // The deleters are the pointers resolved at load time, so each return below also frees the
    // handle through the loaded library.
    std::unique_ptr<archive, decltype(Tar::archive_read_free)> reader(tar.archive_read_new(), tar.archive_read_free);
    tar.archive_read_support_filter_gzip(reader.get());
    tar.archive_read_support_format_tar(reader.get());
    if (tar.archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return fail(ExpandError::failed, QString::fromUtf8(tar.archive_error_string(reader.get())));
    std::unique_ptr<archive, decltype(Tar::archive_write_free)> writer(tar.archive_write_disk_new(), tar.archive_write_free);
    // Entries are checked above and written below `into` by their absolute path; libarchive
    // still refuses ".." and writing through a link.
    tar.archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    const QString root = QDir::cleanPath(into);
    // A write the disk refused is the disk's problem, not the archive's: say where and why.
    auto writeFailure = [&]() -> std::expected<void, std::pair<ExpandError, QString>> {
        const int error = tar.archive_errno(writer.get());
        // A full disk, a used-up quota, a file size limit, a device error or a read-only mount is
        // reported with the folder above `root`, since `root` itself is about to be removed. Other
        // errors keep libarchive's own text.
        if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO || error == EROFS)
            return fail(ExpandError::failed, saveFailureText(QFileInfo(root).path(), error));
        return fail(ExpandError::failed, QString::fromUtf8(tar.archive_error_string(writer.get())));
    };
    std::int64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = tar.archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return fail(ExpandError::failed, QString::fromUtf8(tar.archive_error_string(reader.get())));
        if (token.isCancelled())
            return fail(ExpandError::cancelled, installerText("Cancelled."));
        // The UTF-8 form can be null when the stored name does not convert; the raw bytes are then
        // read as UTF-8 instead.
        const QString name = QString::fromUtf8(tar.archive_entry_pathname_utf8(entry) ? tar.archive_entry_pathname_utf8(entry)
                                                                                  : tar.archive_entry_pathname(entry));
        const auto relative = safeRelativePath(name);
        if (!relative)
            return fail(ExpandError::refused, installerText("The archive names a path outside its folder: %1").arg(name));
        // An archive packed from `.` begins with an entry for the folder itself, which mkpath has
        // already made.
        if (relative->isEmpty())
            continue;
        const mode_t type = tar.archive_entry_filetype(entry);
        const mode_t mode = tar.archive_entry_mode(entry);
        // A hard link shows in its link name and not reliably in the file type, so the type check
        // below cannot stand in for this one.
        if (tar.archive_entry_hardlink(entry))
            return fail(ExpandError::refused, installerText("The archive holds a hard link: %1").arg(name));
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail(ExpandError::refused, installerText("The archive holds a device or other special file: %1").arg(name));
        if (mode & (S_ISUID | S_ISGID))
            return fail(ExpandError::refused, installerText("The archive asks for elevated privileges: %1").arg(name));
        if (type == AE_IFLNK) {
            // The target is resolved as text from the link's own folder. `kestrova-1.0.1/link` to
            // `../../../etc` cleans to `../../etc` and is refused; `kestrova-1.0.1/bin/a` to
            // `../lib/x` cleans to `kestrova-1.0.1/lib/x` and passes.
            const QString target = QString::fromUtf8(tar.archive_entry_symlink(entry));
            const QString parent = QFileInfo(*relative).path();
            const QString resolved = QDir::cleanPath((parent == QStringLiteral(".") ? QString() : parent + u'/') + target);
            if (target.isEmpty() || target.startsWith(u'/') || resolved == QStringLiteral("..")
                || resolved.startsWith(QStringLiteral("../")))
                return fail(ExpandError::refused, installerText("The archive holds a link that leads outside: %1").arg(name));
        }
        tar.archive_entry_set_pathname_utf8(entry, (root + u'/' + *relative).toUtf8().constData());
        // Keeps the nine permission bits: 0100755 becomes 0755 and a sticky 01777 becomes 0777. As
        // ARCHIVE_EXTRACT_PERM is not among the options, the process's umask still applies.
        tar.archive_entry_set_perm(entry, mode & 0777);
        if (tar.archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return writeFailure();
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = tar.archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    return fail(ExpandError::failed, QString::fromUtf8(tar.archive_error_string(reader.get())));
                // Counts unpacked bytes over all entries and before the write, so the block that
                // would pass the limit is not written. A size claimed in a header plays no part.
                total += std::int64_t(size);
                if (total > limits.maxBytes)
                    return fail(ExpandError::refused, installerText("The archive unpacks to more than it may."));
                if (token.isCancelled())
                    return fail(ExpandError::cancelled, installerText("Cancelled."));
                if (std::chrono::steady_clock::now() > deadline)
                    return fail(ExpandError::timedOut, installerText("Unpacking took longer than two minutes."));
                if (tar.archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return writeFailure();
            }
        }
        // Finishing an entry closes its file, so an error that the single writes did not show can
        // still appear here.
        if (tar.archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return writeFailure();
    }
    // Folder times are set at the close, after the files inside are written, so the tree is
    // complete only once this succeeds.
    if (tar.archive_write_close(writer.get()) != ARCHIVE_OK)
        return writeFailure();
    return {};
}

// A 27-byte program with mode 0755 gives the line `bin/kestrova`, `100755`, `27` and its digest in
// hex, parted by tabs. Paths are relative and times are left out, so moving the tree does not
// change the hash.
QByteArray treeManifestHash(const QString& folder)
{
    const QString root = QDir::cleanPath(folder);
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself; stat would describe what it points to, and S_ISLNK below
        // would not hold.
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString line = path.mid(root.size() + 1) + u'\t' + QString::number(status.st_mode, 8) + u'\t'
            + QString::number(qint64(status.st_size));
        if (S_ISLNK(status.st_mode)) {
            QByteArray target(4096, '\0');
            // readlink adds no terminating zero, so its return value alone tells where the target
            // ends.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
            line += u'\t' + QString::fromUtf8(target.left(length < 0 ? 0 : int(length)));
        } else if (S_ISREG(status.st_mode)) {
            line += u'\t' + QString::fromLatin1(sha256OfFile(path).toHex());
        }
        lines.push_back(line);
    }
    // The iterator promises no order, and without sorting two equal trees could give different
    // hashes.
    lines.sort();
    return sha256(lines.join(u'\n').toUtf8());
}

namespace {

// The identifier an unpacked program's app.json names, when it names one as text.
QString stagedIdentifier(const QString& appFolder)
{
    QFile file(appFolder + QStringLiteral("/share/kestrova/app.json"));
    // The size is checked before readAll, so at most about 1 MiB is taken into memory. Text that
    // is no JSON object, or an identifier that is no string, ends as an empty string below.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("identifier")).toString();
}

} // namespace

// Once the archive is unpacked its file is deleted, so after a later failure it has to be fetched
// again; after a failed signature or unpacking it is still there. Failures after unpacking remove
// `expanded` but leave the staging folder around it.
std::expected<StagedUpdate, UpdateFailure> stageArchive(const QString& archive, const QByteArray& signatureFile,
                                                        const AvailableRelease& release, const InstalledApp& running,
                                                        const CancellationToken& token)
{
    using K = UpdateFailure::Kind;
    // Nothing unsigned is unpacked: the key this installation trusts must have signed it.
    if (!verifySignature(archive, signatureFile, running.updatePublicKey))
        return std::unexpected(UpdateFailure{K::identityMismatch, {}, {}});
    const QString staging = stagingFolder(running, release.tag);
    const QString expanded = staging + QStringLiteral("/expanded");
    if (const auto unpacked = expandArchive(archive, expanded, token); !unpacked) {
        // Cancelling is reported as a failed download, here and further down; the other unpacking
        // errors become extractFailed with their own sentence.
        if (unpacked.error().first == ExpandError::cancelled)
            return std::unexpected(UpdateFailure{K::downloadFailed, installerText("Cancelled."), {}});
        return std::unexpected(UpdateFailure{K::extractFailed, unpacked.error().second, {}});
    }
    QFile::remove(archive);
    QString appFolder;
    // The program's folder is found by its app.json and not by its name. Sorting makes the choice
    // the same each time should several folders hold one.
    const QStringList tops = QDir(expanded).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& top : tops)
        if (QFileInfo(expanded + u'/' + top + QStringLiteral("/share/kestrova/app.json")).isFile()) {
            appFolder = expanded + u'/' + top;
            break;
        }
    auto failWith = [&](UpdateFailure failure) -> std::expected<StagedUpdate, UpdateFailure> {
        removeTree(expanded);
        return std::unexpected(std::move(failure));
    };
    if (appFolder.isEmpty())
        return failWith({K::noAppInArchive, {}, {}});
    const auto info = InstalledApp::read(appFolder + QStringLiteral("/share/kestrova/app.json"));
    // The raw JSON is asked again to tell a missing version from another program. An empty running
    // identifier is excluded, as it would equal the empty answer for a file that names none.
    if (!info) {
        // The right program without a version as text is an unknown version of it.
        if (stagedIdentifier(appFolder) == running.identifier && !running.identifier.isEmpty())
            return failWith({K::versionMismatch, release.version.description(), installerText("unknown")});
        return failWith({K::bundleMismatch, {}, {}});
    }
    if (info->identifier != running.identifier)
        return failWith({K::bundleMismatch, {}, {}});
    // Versions are compared as text, so `v1.0.1` does not match `1.0.1`.
    if (info->version != release.version.description())
        return failWith({K::versionMismatch, release.version.description(), info->version});
    if (!QFileInfo(appFolder + QStringLiteral("/bin/kestrova")).isExecutable())
        return failWith({K::noAppInArchive, {}, {}});
    if (token.isCancelled())
        return failWith({K::downloadFailed, installerText("Cancelled."), {}});
    return StagedUpdate{appFolder, staging, release.version, treeManifestHash(appFolder)};
}

// The order keeps the link on a complete tree: the new folder has its final name before the link
// moves, and the old one goes after that. A swap ended by `checks.step` also returns success and
// leaves everything as it stands, so success alone does not prove that the link moved.
std::expected<void, UpdateFailure> installStaged(const StagedUpdate& staged, const InstalledApp& running,
                                                 const InstallChecks& checks)
{
    using K = UpdateFailure::Kind;
    auto step = [&](const char* name) { return !checks.step || checks.step(name); };
    auto fail = [&](QString detail) -> std::expected<void, UpdateFailure> {
        removeTree(staged.stagingFolder);
        return std::unexpected(UpdateFailure{K::replaceFailed, std::move(detail), {}});
    };
    if (staged.appFolder.isEmpty() || staged.stagingFolder.isEmpty())
        return std::unexpected(UpdateFailure{K::replaceFailed, staged.appFolder, {}});
    if (checks.executableUnchanged && !checks.executableUnchanged())
        return fail(running.folder);
    const QString link = running.currentLink();
    const QString linkTarget = QFile::symLinkTarget(link);
    // If the link no longer leads to the folder this process runs from, the installation has
    // changed since the start, and replacing the link would undo that. A missing link gives an
    // empty target and fails here too.
    if (QDir::cleanPath(linkTarget) != QDir::cleanPath(running.folder))
        return fail(link);
    // Time passes between staging and quit; a file added, removed or altered in the staged tree
    // since then shows as another hash.
    if (treeManifestHash(staged.appFolder) != staged.codeHash)
        return fail(staged.appFolder);
    const QString lib = running.prefix() + QStringLiteral("/lib");
    const QString folderName = QStringLiteral("kestrova-") + staged.version.description();
    const QString destination = lib + u'/' + folderName;
    if (!step("rename"))
        return {};
    // An earlier swap that ended before the link moved can leave a full folder here, and rename
    // does not replace a folder that is not empty. The folder in use is exempt.
    if (QDir::cleanPath(destination) != QDir::cleanPath(running.folder) && QFileInfo::exists(destination))
        removeTree(destination);
    if (::rename(QFile::encodeName(staged.appFolder).constData(), QFile::encodeName(destination).constData()) != 0)
        return fail(systemError(errno));
    if (!step("link"))
        return {};
    // symlink cannot replace an existing name, so the link is made under a temporary one and
    // renamed over the old link. That happens in one step, with no moment in which the link is
    // missing.
    const QString fresh = lib + QStringLiteral("/.kestrova.link-") + QString::number(::getpid());
    ::unlink(QFile::encodeName(fresh).constData());
    if (::symlink(QFile::encodeName(folderName).constData(), QFile::encodeName(fresh).constData()) != 0
        || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        // Saved first, because the unlink and the removal below can change errno.
        const int error = errno;
        ::unlink(QFile::encodeName(fresh).constData());
        removeTree(destination);
        return fail(systemError(error));
    }
    if (!step("clean"))
        return {};
    if (QDir::cleanPath(destination) != QDir::cleanPath(running.folder))
        removeTree(running.folder);
    removeTree(staged.stagingFolder);
    return {};
}

} // namespace kv::updates
