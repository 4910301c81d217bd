/*
 * Answers the host calls through which extension scripts reach files, system data, child
 * processes, cryptography and compression in the manner of Node's modules. Each request enters
 * through call as a module name, a function name and a JSON array, is passed to the module's
 * method, and leaves as a JSON envelope with either a value or an error text and code; binary data
 * travels as base64 both ways. An instance keeps the descriptors its script opened, and under
 * m_runMutex the child of a blocking run and the flag that the command is ending. Children started
 * asynchronously live in one table shared by all instances, where ExtensionAsyncProcess reads from
 * them and waits for them on threads of their own. interrupt ends the blocking work; closeAllFiles
 * then abandons the children, closes the files and makes the instance ready again.
 */
#include "extensions/runtime/extension_node_shims.h"

#include "core/zlib.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/numbers.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <bit>
#include <charconv>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace kv::extensions {

namespace {

using Result = std::expected<QJsonValue, ShimError>;

ShimError error(QString message, QString code)
{
    return {std::move(message), std::move(code)};
}

std::unexpected<ShimError> fail(QString message, QString code)
{
    return std::unexpected(error(std::move(message), std::move(code)));
}

// Booleans count as 1 and 0. A missing argument, a text and a null all give nullopt, so that each
// caller picks its own default with value_or.
std::optional<double> number(const QJsonArray& args, qsizetype index)
{
    if (index >= args.size())
        return std::nullopt;
    const QJsonValue value = args[index];
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// Accepts true, false and the numbers 1 and 0. Another number, such as 2, is not taken for true
// but gives nullopt, and the caller's default applies.
std::optional<bool> boolean(const QJsonArray& args, qsizetype index)
{
    if (index >= args.size())
        return std::nullopt;
    const QJsonValue value = args[index];
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    return std::nullopt;
}

// A boolean option of a launch: true, or the number 1.
bool flag(const QJsonObject& options, QLatin1String key)
{
    const QJsonValue value = options.value(key);
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() == 1;
}

std::optional<QString> text(const QJsonArray& args, qsizetype index)
{
    if (index >= args.size() || !args[index].isString())
        return std::nullopt;
    return args[index].toString();
}

// Decodes a base64 argument. A missing argument, one that is not a text and one with invalid
// base64 all give an empty array, so a caller that must tell these from empty data has to check
// the argument itself.
QByteArray bytes(const QJsonArray& args, qsizetype index)
{
    auto value = text(args, index);
    if (!value)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(value->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QJsonValue base64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

QString withoutNul(const QString& argument)
{
    return QStringLiteral("The argument '") + argument + QStringLiteral("' must be a string without null bytes.");
}

// Checks in order: a missing or empty path gives EINVAL, a NUL inside gives ERR_INVALID_ARG_VALUE,
// and what remains has its leading "~" expanded. Whether the path exists is left to the system
// call that uses it, and `function` only fills the error text.
std::expected<QString, ShimError> pathArgument(const QJsonArray& args, qsizetype index, const QString& function)
{
    auto path = text(args, index);
    if (!path || path->isEmpty())
        return fail(QStringLiteral("fs.") + function + QStringLiteral(" needs a path."), QStringLiteral("EINVAL"));
    // The system would read the path only up to a NUL and act on another file.
    if (path->contains(QChar(u'\0')))
        return fail(withoutNul(QStringLiteral("path")), QStringLiteral("ERR_INVALID_ARG_VALUE"));
    return expandHome(*path);
}

QString quoted(const QString& path)
{
    return QStringLiteral(" '") + path + u'\'';
}

// A number outside the table gives "EIO": EROFS, for example, is reported with that code, although
// errnoError still describes it in the system's own words.
QString codeOf(int number)
{
    static const std::map<int, const char*> codes = {
        {EPERM, "EPERM"}, {ENOENT, "ENOENT"}, {ESRCH, "ESRCH"}, {EBADF, "EBADF"}, {EACCES, "EACCES"},
        {EEXIST, "EEXIST"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"}, {EINVAL, "EINVAL"}, {EMFILE, "EMFILE"},
        {ENOSPC, "ENOSPC"},
    };
    auto it = codes.find(number);
    return QString::fromLatin1(it == codes.end() ? "EIO" : it->second);
}

// Five common failures get fixed English texts, which do not change with the system's language;
// the others go to errnoError. ENOENT for "open" on /x becomes "ENOENT: no such file or directory,
// open '/x'", where the space before the quote comes from quoted.
ShimError pathError(const QString& syscall, const QString& path, int number)
{
    switch (number) {
    case EPERM:
        return error(QStringLiteral("EPERM: operation not permitted, ") + syscall + quoted(path), QStringLiteral("EPERM"));
    case ENOENT:
        return error(QStringLiteral("ENOENT: no such file or directory, ") + syscall + quoted(path), QStringLiteral("ENOENT"));
    case EACCES:
        return error(QStringLiteral("EACCES: permission denied, ") + syscall + quoted(path), QStringLiteral("EACCES"));
    case ENOTDIR:
        return error(QStringLiteral("ENOTDIR: not a directory, ") + syscall + quoted(path), QStringLiteral("ENOTDIR"));
    case EISDIR:
        return error(QStringLiteral("EISDIR: illegal operation on a directory, ") + syscall + quoted(path), QStringLiteral("EISDIR"));
    default:
        return ExtensionNodeShims::errnoError(syscall, path, number);
    }
}

// Two seconds and 500000000 nanoseconds become 2500 milliseconds; finer parts stay as a fraction.
double milliseconds(const statx_timestamp& t)
{
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Numbers are stored as doubles because JSON has no other kind. The mode keeps its file type bits,
// and the three type flags are read from those same bits, so a link shows up as one only if the
// caller asked statx not to follow it.
QJsonObject statRecord(const struct statx& st)
{
    // Not every file system keeps a birth time; the last status change stands in for it then.
    const statx_timestamp& birth = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    return {
        {QStringLiteral("size"), double(st.stx_size)}, {QStringLiteral("mode"), double(st.stx_mode)},
        {QStringLiteral("uid"), double(st.stx_uid)}, {QStringLiteral("gid"), double(st.stx_gid)},
        {QStringLiteral("atimeMs"), milliseconds(st.stx_atime)}, {QStringLiteral("mtimeMs"), milliseconds(st.stx_mtime)},
        {QStringLiteral("ctimeMs"), milliseconds(st.stx_ctime)}, {QStringLiteral("birthtimeMs"), milliseconds(birth)},
        {QStringLiteral("_isFile"), S_ISREG(st.stx_mode)}, {QStringLiteral("_isDirectory"), S_ISDIR(st.stx_mode)},
        {QStringLiteral("_isSymbolicLink"), S_ISLNK(st.stx_mode)},
    };
}

// Creates a folder and every missing parent; an existing folder is no failure. The error
// number of the step that failed, else 0.
int makePath(const QByteArray& path)
{
    // Tries the full path first, so the common case costs one call. With only /a present, /a/b/c
    // fails with ENOENT, the recursion makes /a/b, and the second attempt makes /a/b/c.
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        QByteArray parent = path;
        // Trailing slashes are dropped so that the last slash left separates the parent from the
        // final name: "/a/b//" has the parent "/a".
        while (parent.size() > 1 && parent.endsWith('/'))
            parent.chop(1);
        const qsizetype slash = parent.lastIndexOf('/');
        // A slash at position 0 means that the parent is the root, and no slash at all means a
        // single relative name. Neither leaves a parent to create, so the first error stands.
        if (slash > 0) {
            if (const int failed = makePath(parent.left(slash)))
                return failed;
            if (::mkdir(path.constData(), 0777) == 0)
                return 0;
            error = errno;
        }
    }
    // EEXIST counts as success if a folder is there, also through a link, which covers a folder
    // that another process made in the meantime. A file of that name keeps the error.
    struct stat st {};
    if (error == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return error;
}

// Reads a whole descriptor, failing once it passes `limit`.
std::expected<QByteArray, ShimError> readAll(int fd, std::int64_t limit, const QString& path)
{
    // The limit is tested before a piece is appended, so the result never holds more than `limit`
    // bytes, and a file of exactly that size still passes. Signals that interrupt a read are
    // ignored. The descriptor stays open on every return; closing it is the caller's part.
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(pathError(QStringLiteral("read"), path, errno));
        }
        if (n == 0)
            return data;
        if (data.size() + n > limit)
            return fail(QStringLiteral("EFBIG: file too large to read at once, read") + quoted(path), QStringLiteral("EFBIG"));
        data.append(buffer, n);
    }
}

// One write may take less than it was given, so the rest is offered again until all is written. On
// false, some of the bytes may already be in the file. The descriptor stays open for the caller to
// close.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += n;
    }
    return true;
}

// Follows links, so a link whose target is gone counts as missing. The "remove" function makes its
// own lstat for that case.
bool exists(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// Copies a file or a folder tree to `to`, which must not exist.
bool copyTree(const QString& from, const QString& to)
{
    // A link to a folder is not walked into, which keeps a link that points back up the tree from
    // leading to endless recursion. After a failure the part copied so far stays in `to`, and
    // clearing it is left to the caller.
    const QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().mkdir(to))
            return false;
        for (const auto& entry : QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!copyTree(from + u'/' + entry, to + u'/' + entry))
                return false;
        return true;
    }
    return QFile::copy(from, to);
}

bool removeTree(const QString& path);

// Copies the folder `from` into the existing folder `to`: an entry of the same name is replaced
// (a folder merged in turn); the other entries of `to` stay.
bool mergeTree(const QString& from, const QString& to)
{
    // Hidden and System bring in the dot files and the links without a target, which a plain
    // listing leaves out; without NoDotAndDotDot the recursion would enter the folder itself and
    // its parent. The first failure stops the merge, and the entries already merged stay.
    for (const auto& entry : QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString source = from + u'/' + entry, target = to + u'/' + entry;
        const QFileInfo sourceInfo(source), targetInfo(target);
        const bool folders = sourceInfo.isDir() && !sourceInfo.isSymLink() && targetInfo.isDir() && !targetInfo.isSymLink();
        // Two real folders are merged in turn. In all other cases the target is removed first,
        // because copyTree needs a free name. isSymLink is asked as well as exists, since exists
        // is false for a link with no target although the name is taken.
        if (folders ? !mergeTree(source, target)
                    : ((targetInfo.exists() || targetInfo.isSymLink()) && !removeTree(target)) || !copyTree(source, target))
            return false;
    }
    return true;
}

// A hidden name in the same folder: /d/a.txt gives /d/.a.txt. followed by 12 random hexadecimal
// digits. The same folder means the same file system, so the later rename over the destination can
// be done in one step.
QString sibling(const QString& destination)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A link to a folder is removed as a link, and the folder it points to keeps its contents.
bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

// Handles "~" alone and a leading "~/"; "~name/x" comes back unchanged. mid(1) keeps the slash, so
// "~/a" becomes the home folder followed by "/a".
QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

ShimError ExtensionNodeShims::errnoError(const QString& syscall, const std::optional<QString>& path, int number)
{
    // A negative number stands for the current errno. It is read here, ahead of the string work,
    // which might change it.
    if (number < 0)
        number = errno;
    QString message = codeOf(number) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(number)) + QStringLiteral(", ") + syscall;
    if (path)
        message += quoted(*path);
    return {message, codeOf(number)};
}

int ExtensionNodeShims::openFlags(std::int32_t wire)
{
    // Scripts send the BSD numbering; this is the one place it becomes Linux's.
    int flags = 0;
    // The two low bits are one value and not two flags: 1 writes, 2 does both, and 0 as well as 3
    // open for reading only. A wire value of 0x601 gives O_WRONLY here, then O_CREAT from 0x200
    // and O_TRUNC from 0x400.
    switch (wire & 0x3) {
    case 0x1: flags |= O_WRONLY; break;
    case 0x2: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    // Only these bits pass: a non-blocking descriptor would make the script's reads fail at
    // random, and the rest have no meaning for a plain file.
    if (wire & 0x8) flags |= O_APPEND;
    if (wire & 0x200) flags |= O_CREAT;
    if (wire & 0x400) flags |= O_TRUNC;
    if (wire & 0x800) flags |= O_EXCL;
    if (wire & 0x100) flags |= O_NOFOLLOW;
    // Added to every open, so that a program started later does not inherit the script's files by
    // accident.
    return flags | O_CLOEXEC;
}

namespace {
// How long a program whose command has ended has to quit after SIGTERM before SIGKILL.
constexpr auto kEndGrace = std::chrono::seconds(2);
} // namespace

ExtensionNodeShims::ExtensionNodeShims(ShimLimits limits)
    : m_limits(limits)
{
}

ExtensionNodeShims::~ExtensionNodeShims()
{
    closeAllFiles();
}

// Ends whatever blocks the script: the flag and the notification wake Atomics.wait, and the child
// of a blocking run is stopped. The flag is set under the mutex, so a waiter cannot test it and
// then miss the wake-up. It stays set until closeAllFiles, and a "run" that comes before then is
// refused.
void ExtensionNodeShims::interrupt()
{
    std::shared_ptr<ChildProcess> running;
    {
        std::lock_guard lock(m_runMutex);
        m_ending = true;
        running = m_running;
    }
    m_wake.notify_all();
    // Stopping can last the whole grace period, so it runs on a separate thread and the caller
    // goes on. The captured pointer keeps the child object alive meanwhile.
    if (running)
        startOwnThread([running] { running->stop(kEndGrace); });
}

// Returns the instance to its first state, so it can serve a further command: the ending flag is
// cleared, the children still tracked are abandoned and the open files closed. Call it after the
// interrupted call has returned, because a waiter that wakes to a cleared flag would go back to
// sleep for the rest of its time.
void ExtensionNodeShims::closeAllFiles()
{
    {
        std::lock_guard lock(m_runMutex);
        m_ending = false;
    }
    ExtensionAsyncProcess::abandonAll(this);
    for (const auto& [fd, owned] : m_files)
        ::close(owned);
    m_files.clear();
}

// Turns one request into one reply text. Arguments that are not a JSON array are treated as none,
// so the function called reports what it misses. `result` starts as the failure for an unknown
// module and stays so unless a branch replaces it; "atomics" with a function other than "wait"
// therefore ends as an unknown module too.
QString ExtensionNodeShims::call(const QString& module, const QString& function, const QString& argumentsJson)
{
    const auto document = QJsonDocument::fromJson(argumentsJson.toUtf8());
    const QJsonArray args = document.isArray() ? document.array() : QJsonArray();
    Result result = fail(QStringLiteral("Unknown host module '") + module + QStringLiteral("'."), QStringLiteral("ENOSYS"));
    if (module == QLatin1String("fs"))
        result = fs(function, args);
    else if (module == QLatin1String("os"))
        result = os(function, args);
    else if (module == QLatin1String("proc"))
        result = proc(function, args);
    else if (module == QLatin1String("crypto"))
        result = crypto(function, args);
    else if (module == QLatin1String("zlib"))
        result = zlib(function, args);
    else if (module == QLatin1String("atomics") && function == QLatin1String("wait")) {
        const auto timeout = number(args, 0);
        if (!timeout || !std::isfinite(*timeout) || *timeout < 0)
            result = fail(QStringLiteral("Atomics.wait needs a finite timeout."), QStringLiteral("EINVAL"));
        else {
            std::unique_lock lock(m_runMutex);
            // The timeout comes in milliseconds: 250 becomes 250000 microseconds. The cap of
            // 3.6e9, one hour, is applied before the cast, since a huge double would not fit the
            // integer. The mutex is free during the sleep, so interrupt can take it and end the
            // wait early; the script gets null in both cases.
            m_wake.wait_for(lock, std::chrono::microseconds(std::int64_t(std::min(*timeout * 1000.0, 3.6e9))), [&] { return m_ending; });
            result = QJsonValue(QJsonValue::Null);
        }
    }
    // The script side tells success from failure by `ok`. `value` is present only on success,
    // `error` and `code` only on failure.
    QJsonObject envelope;
    if (result) {
        envelope = {{QStringLiteral("ok"), true}, {QStringLiteral("value"), *result}};
    } else {
        envelope = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), result.error().message}, {QStringLiteral("code"), result.error().code}};
    }
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

// ------------------------------------------------------------------------------------------ fs

ExtensionNodeShims::Result ExtensionNodeShims::fs(const QString& function, const QJsonArray& args)
{
    auto path = [&](qsizetype index) { return pathArgument(args, index, function); };
    const QString f = function;
    if (f == QLatin1String("open")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // The runtime shares the program's descriptors; one script cannot take them all.
        if (m_files.size() > 255)
            return fail(QStringLiteral("EMFILE: too many open files, open") + quoted(*p), QStringLiteral("EMFILE"));
        // Flags that are missing or do not fit 32 bits fall back to 0, which opens for reading
        // only.
        const auto flags = checkedInt32(number(args, 1).value_or(0), true).value_or(0);
        // The mode as an unsigned 16-bit number, as the wire gives it.
        const auto mode = std::uint16_t(checkedInt64(number(args, 2).value_or(0666), true).value_or(0666) & 0xFFFF);
        const int fd = ::open(QFile::encodeName(*p).constData(), openFlags(flags), mode_t(mode));
        if (fd < 0)
            return std::unexpected(pathError(QStringLiteral("open"), *p, errno));
        // The descriptor's number is also the handle the script gets. The table is what gives the
        // script its right to it: close, read and write look it up here, so a number the script
        // made up cannot reach another descriptor of the program. The test above lets 256 files be
        // open at once.
        m_files[fd] = fd;
        return QJsonValue(fd);
    }
    if (f == QLatin1String("close") || f == QLatin1String("read") || f == QLatin1String("write")) {
        const auto fd = checkedInt32(number(args, 0).value_or(-1), true).value_or(-1);
        auto it = m_files.find(fd);
        if (it == m_files.end())
            return fail(QStringLiteral("EBADF: bad file descriptor, ") + f, QStringLiteral("EBADF"));
        if (f == QLatin1String("close")) {
            const int descriptor = it->second;
            // The entry goes before the close, because the system may give the same number to
            // another open right after. On Linux the descriptor is released even when close is
            // interrupted, so EINTR counts as success and must not lead to a second close.
            m_files.erase(it);
            if (::close(descriptor) != 0 && errno != EINTR)
                return std::unexpected(errnoError(QStringLiteral("close")));
            return QJsonValue(QJsonValue::Null);
        }
        // A position reads or writes there and leaves the descriptor's own position alone; none,
        // or a negative one as in Node, uses and advances it. One past 64 bits is refused.
        std::int64_t position = -1;
        if (const auto given = number(args, 2)) {
            const std::optional<std::int64_t> checked = checkedInt64(*given, true);
            if (!checked)
                return std::unexpected(errnoError(f, std::nullopt, EINVAL));
            position = *checked;
        }
        const bool positioned = position >= 0;
        if (f == QLatin1String("read")) {
            // A missing or negative length reads nothing, and a longer one than maxFileRead is cut
            // to it without an error. The script may therefore get fewer bytes than it asked for.
            const std::int64_t length = std::clamp<std::int64_t>(checkedInt64(number(args, 1).value_or(0), true).value_or(0), 0, m_limits.maxFileRead);
            QByteArray data(qsizetype(length), Qt::Uninitialized);
            ssize_t n = 0;
            do
                n = positioned ? ::pread(fd, data.data(), size_t(length), off_t(position)) : ::read(fd, data.data(), size_t(length));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return std::unexpected(errnoError(QStringLiteral("read")));
            // The buffer was made for the full length without being filled, so it has to shrink to
            // what was read. At the end of the file this leaves an empty text.
            data.resize(n);
            return base64(data);
        }
        // Every byte or an error: a short write is not the script's to finish.
        const QByteArray data = bytes(args, 1);
        // Counts the bytes written so far. For a write at position 10 of 100 bytes where the
        // system first takes 60, the second turn writes the other 40 at position 70.
        qsizetype done = 0;
        while (done < data.size()) {
            const size_t left = size_t(data.size() - done);
            const ssize_t n = positioned ? ::pwrite(fd, data.constData() + done, left, off_t(position + done)) : ::write(fd, data.constData() + done, left);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing while bytes remain sets no errno, so it is reported as
            // EIO; going round again could loop forever.
            if (n <= 0)
                return std::unexpected(errnoError(QStringLiteral("write"), std::nullopt, n == 0 ? EIO : errno));
            done += n;
        }
        return QJsonValue(double(done));
    }
    if (f == QLatin1String("readFile") || f == QLatin1String("readRange")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // Without O_NONBLOCK, opening a named pipe that nobody writes to would hang here. The flag
        // is taken off again before reading, so the reads themselves wait as usual.
        const int fd = ::open(QFile::encodeName(*p).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::unexpected(pathError(QStringLiteral("open"), *p, errno));
        struct stat st {};
        // Linux lets a folder be opened for reading and fails only at the read. Testing here gives
        // the script EISDIR for "open" at once.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return std::unexpected(pathError(QStringLiteral("open"), *p, EISDIR));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (f == QLatin1String("readFile")) {
            auto data = readAll(fd, m_limits.maxFileRead, *p);
            ::close(fd);
            if (!data)
                return std::unexpected(data.error());
            return base64(*data);
        }
        // A negative or unusable offset becomes 0. Unlike "readFile", which fails with EFBIG past
        // the limit, a range is quietly cut to maxFileRead, and a range that begins past the end
        // of the file is empty.
        const std::int64_t offset = std::max<std::int64_t>(0, checkedInt64(number(args, 1).value_or(0), true).value_or(0));
        const std::int64_t length = std::clamp<std::int64_t>(checkedInt64(number(args, 2).value_or(0), true).value_or(0), 0, m_limits.maxFileRead);
        QByteArray data(qsizetype(length), Qt::Uninitialized);
        const ssize_t n = length ? ::pread(fd, data.data(), size_t(length), off_t(offset)) : 0;
        ::close(fd);
        if (n < 0)
            return std::unexpected(errnoError(QStringLiteral("read"), *p));
        data.resize(n);
        return base64(data);
    }
    if (f == QLatin1String("writeFile")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        const QByteArray data = bytes(args, 1);
        const QByteArray name = QFile::encodeName(*p);
        // An append opens the file without O_CREAT and writes at its end. If that open fails, as
        // it does for a file that does not exist yet, the code goes on to the ordinary write
        // below, which creates it.
        if (boolean(args, 2).value_or(false)) {
            const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                const bool ok = writeAll(fd, data);
                ::close(fd);
                if (!ok)
                    return std::unexpected(errnoError(QStringLiteral("write"), *p));
                return QJsonValue(QJsonValue::Null);
            }
        }
        // O_TRUNC empties an existing file before the data is written, so a write that fails
        // halfway does not bring the old contents back.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || !writeAll(fd, data)) {
            if (fd >= 0)
                ::close(fd);
            return fail(QStringLiteral("EACCES: could not write '") + *p + u'\'', QStringLiteral("EACCES"));
        }
        ::close(fd);
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("exists")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        return QJsonValue(exists(*p));
    }
    if (f == QLatin1String("stat")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // statx rather than stat, because the plain structure on Linux has no birth time.
        // STATX_BTIME asks for it, and statRecord looks in the mask to see whether the file system
        // supplied it.
        struct statx st {};
        const QByteArray name = QFile::encodeName(*p);
        // A true second argument describes the link itself, as lstat does; otherwise the link's
        // target is described.
        const int flags = boolean(args, 1).value_or(false) ? AT_SYMLINK_NOFOLLOW : 0;
        if (::statx(AT_FDCWD, name.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
            return std::unexpected(pathError(QStringLiteral("stat"), *p, errno));
        return statRecord(st);
    }
    if (f == QLatin1String("readdir")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // An unreadable folder is an error, never an empty list.
        DIR* folder = ::opendir(QFile::encodeName(*p).constData());
        if (!folder)
            return std::unexpected(pathError(QStringLiteral("scandir"), *p, errno));
        QStringList names;
        for (;;) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart. It must be cleared before each call, or an older error would be taken for a
            // failed listing.
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QFile::decodeName(entry->d_name);
        }
        // Saved before closedir, which may change errno.
        const int listingError = errno;
        ::closedir(folder);
        if (listingError != 0)
            return std::unexpected(pathError(QStringLiteral("scandir"), *p, listingError));
        QJsonArray entries;
        for (const QString& name : std::as_const(names)) {
            const QString full = *p + (p->endsWith(u'/') ? QString() : QStringLiteral("/")) + name;
            // stat looks through a link and lstat at it, so one entry can carry two flags: a link
            // to a folder is both a directory and a symbolic link here. If the target is gone,
            // only the link flag is true. Everything found that is not a folder counts as a file
            // in this listing.
            struct stat target {}, link {};
            const bool found = ::stat(QFile::encodeName(full).constData(), &target) == 0;
            const bool isLink = ::lstat(QFile::encodeName(full).constData(), &link) == 0 && S_ISLNK(link.st_mode);
            entries.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("parentPath"), *p},
                                       {QStringLiteral("_isFile"), found && !S_ISDIR(target.st_mode)},
                                       {QStringLiteral("_isDirectory"), found && S_ISDIR(target.st_mode)},
                                       {QStringLiteral("_isSymbolicLink"), isLink}});
        }
        return entries;
    }
    if (f == QLatin1String("mkdir")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // The recursive form accepts a folder that is already there and returns the path with "~"
        // expanded. The plain form returns null and fails if the name is taken or the parent is
        // missing.
        if (boolean(args, 1).value_or(false)) {
            if (const int failed = makePath(QFile::encodeName(*p)))
                return std::unexpected(errnoError(QStringLiteral("mkdir"), *p, failed));
            return QJsonValue(*p);
        }
        if (::mkdir(QFile::encodeName(*p).constData(), 0777) != 0)
            return std::unexpected(errnoError(QStringLiteral("mkdir"), *p));
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("utimes")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // The first entry is the access time and the second the modification time, taken from
        // arguments 1 and 2 in seconds.
        timeval times[2];
        for (int i = 0; i < 2; ++i) {
            constexpr double limit = 9223372036854775808.0; // 2^63
            const auto value = number(args, i + 1);
            // The upper bound itself is refused and the lower one allowed, since a signed 64-bit
            // number reaches from -2^63 to 2^63 - 1. The cast to time_t below depends on this
            // test, and on the refusal of NaN and infinity.
            if (!value || !std::isfinite(*value) || *value < -limit || *value >= limit)
                return fail(QStringLiteral("fs.utimes needs valid timestamps."), QStringLiteral("EINVAL"));
            // floor rather than a cast, so that the microseconds are not negative for times before
            // 1970: -1.25 becomes -2 seconds and 750000 microseconds.
            double seconds = std::floor(*value);
            double micros = std::round((*value - seconds) * 1e6);
            // Rounding can reach a full second: 1.9999999 gives 1 second and 1000000 microseconds,
            // which utimes would refuse, so it is carried over to 2 seconds and 0.
            if (micros >= 1e6) {
                seconds += 1;
                micros = 0;
            }
            times[i].tv_sec = time_t(seconds);
            times[i].tv_usec = suseconds_t(micros);
        }
        if (::utimes(QFile::encodeName(*p).constData(), times) != 0)
            return std::unexpected(errnoError(QStringLiteral("utimes"), *p));
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("remove")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // A path that stat cannot find may still be a link whose target is gone, and lstat finds
        // that one. If nothing is there at all, a true third argument makes it a success;
        // otherwise it is ENOENT.
        if (!exists(*p)) {
            struct stat link {};
            if (::lstat(QFile::encodeName(*p).constData(), &link) == 0) {
                QFile::remove(*p); // a dangling link
                return QJsonValue(QJsonValue::Null);
            }
            if (boolean(args, 2).value_or(false))
                return QJsonValue(QJsonValue::Null);
            return fail(QStringLiteral("ENOENT: no such file or directory, unlink '") + *p + u'\'', QStringLiteral("ENOENT"));
        }
        if (!removeTree(*p))
            return std::unexpected(pathError(QStringLiteral("unlink"), *p, EACCES));
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("rename") || f == QLatin1String("copyFile")) {
        auto from = path(0);
        if (!from)
            return std::unexpected(from.error());
        auto to = path(1);
        if (!to)
            return std::unexpected(to.error());
        const QByteArray source = QFile::encodeName(*from), target = QFile::encodeName(*to);
        if (f == QLatin1String("rename")) {
            // rename(2) replaces the destination atomically; only across file systems is the
            // source copied beside the destination and moved over it.
            if (::rename(source.constData(), target.constData()) == 0)
                return QJsonValue(QJsonValue::Null);
            if (errno != EXDEV)
                return std::unexpected(errnoError(QStringLiteral("rename"), *from));
        }
        // A rename that gets this far failed with EXDEV, so it is carried out as a copy followed
        // by the removal of the source. That is why both functions share the rest, with `call`
        // naming the right one in the errors.
        const bool move = f == QLatin1String("rename");
        const QString call = move ? QStringLiteral("rename") : QStringLiteral("copyfile");
        struct stat st {};
        // Checked before anything is written, so a missing source, or a link that leads nowhere,
        // fails with the destination untouched.
        if (::stat(source.constData(), &st) != 0)
            return std::unexpected(pathError(call, *from, errno));
        // A folder in the way is never deleted to make room: a file does not replace it (as
        // rename(2) refuses), a moved folder replaces only an empty one, and a copied folder
        // is merged into it.
        struct stat existing {};
        if (::stat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            if (!S_ISDIR(st.st_mode))
                return std::unexpected(pathError(call, *to, EISDIR));
            if (!move) {
                if (!mergeTree(*from, *to))
                    return std::unexpected(errnoError(call, *to, EIO));
                return QJsonValue(QJsonValue::Null);
            }
            // Hidden and System are included so that a folder holding nothing but a dot file does
            // not pass for empty.
            if (!QDir(*to).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                return std::unexpected(errnoError(call, *to, ENOTEMPTY));
        }
        // The copy is made beside the destination and moved over it, so that a failed copy
        // leaves the destination as it was.
        const QString temporary = sibling(*to);
        if (!copyTree(*from, temporary)) {
            removeTree(temporary);
            return std::unexpected(errnoError(call, *to, EIO));
        }
        if (::rename(QFile::encodeName(temporary).constData(), target.constData()) != 0) {
            // Kept aside, because removing the temporary copy makes system calls that can
            // overwrite errno.
            const int saved = errno;
            removeTree(temporary);
            return std::unexpected(errnoError(call, *to, saved));
        }
        // The source goes last, once the copy stands under its final name. A failure at an earlier
        // step leaves the source whole.
        if (move)
            removeTree(*from);
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("realpath")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // With a null buffer realpath allocates the result itself, so it has to be given back with
        // free once it is decoded.
        char* resolved = ::realpath(QFile::encodeName(*p).constData(), nullptr);
        if (!resolved)
            return fail(QStringLiteral("ENOENT: no such file or directory, realpath '") + *p + u'\'', QStringLiteral("ENOENT"));
        const QString result = QFile::decodeName(resolved);
        ::free(resolved);
        return QJsonValue(result);
    }
    if (f == QLatin1String("chmod")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        const auto mode = number(args, 1);
        if (!mode)
            return fail(QStringLiteral("fs.chmod needs a mode."), QStringLiteral("EINVAL"));
        if (!exists(*p))
            return fail(QStringLiteral("ENOENT: no such file or directory, chmod '") + *p + u'\'', QStringLiteral("ENOENT"));
        // The mask keeps the permission bits along with setuid, setgid and sticky, and drops the
        // file type. A mode taken from "stat", such as 0100644, can thus be passed back as it is
        // and sets 0644.
        if (::chmod(QFile::encodeName(*p).constData(), mode_t(checkedInt64(*mode, true).value_or(0) & 07777)) != 0)
            return std::unexpected(errnoError(QStringLiteral("chmod"), *p));
        return QJsonValue(QJsonValue::Null);
    }
    if (f == QLatin1String("mkdtemp")) {
        auto p = path(0);
        if (!p)
            return std::unexpected(p.error());
        // The argument is a prefix and not a folder: "/tmp/x-" gives "/tmp/x-" followed by six
        // random hexadecimal digits in capitals. Missing parent folders are created along the way.
        const QString created = *p + QUuid::createUuid().toString(QUuid::Id128).toUpper().left(6);
        if (const int failed = makePath(QFile::encodeName(created)))
            return std::unexpected(errnoError(QStringLiteral("mkdtemp"), created, failed));
        return QJsonValue(created);
    }
    return fail(QStringLiteral("fs.") + function + QStringLiteral(" is not supported."), QStringLiteral("ENOSYS"));
}

// ------------------------------------------------------------------------------------------ os

namespace {

// The processor's name as the kernel gives it ("model name" on x86, "Model" or nothing on some
// ARM boards), else the architecture.
QString cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("model name") || line.startsWith("Model")) {
                // Takes the text after the colon without its surrounding blanks. A line with no
                // text there is passed over, and the search goes on with the next one.
                const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
                if (!value.isEmpty())
                    return QString::fromUtf8(value);
            }
    return QSysInfo::currentCpuArchitecture();
}

} // namespace

ExtensionNodeShims::Result ExtensionNodeShims::os(const QString& function, const QJsonArray&)
{
    struct sysinfo info {};
    if (function == QLatin1String("uptime")) {
        // This clock starts at boot and, unlike the monotonic one, also counts the time the
        // machine was suspended. The result is in seconds with a fraction.
        timespec boot {};
        if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
            return std::unexpected(errnoError(QStringLiteral("clock_gettime")));
        return QJsonValue(double(boot.tv_sec) + double(boot.tv_nsec) / 1e9);
    }
    if (function == QLatin1String("freemem")) {
        if (::sysinfo(&info) != 0)
            return fail(QStringLiteral("Could not read free memory."), QStringLiteral("EIO"));
        // The kernel counts memory in units of mem_unit bytes, which need not be 1, so the product
        // is the size in bytes. It is formed in doubles to stay clear of integer overflow.
        return QJsonValue(double(info.freeram) * double(info.mem_unit));
    }
    if (function == QLatin1String("loadavg")) {
        double loads[3];
        if (::getloadavg(loads, 3) < 3)
            return fail(QStringLiteral("Could not read system load averages."), QStringLiteral("EIO"));
        return QJsonArray{loads[0], loads[1], loads[2]};
    }
    if (function == QLatin1String("networkInterfaces")) {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return std::unexpected(errnoError(QStringLiteral("getifaddrs")));
        // The records hold copies of all texts and numbers, so the system's list can be freed
        // before they are used, on success and on failure alike.
        auto records = interfaceRecords(list);
        ::freeifaddrs(list);
        if (!records)
            return std::unexpected(records.error());
        return *records;
    }
    if (function == QLatin1String("cpus")) {
        QFile stat(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Could not read CPU load (") + stat.errorString() + QStringLiteral(")."), QStringLiteral("EIO"));
        // The file's text, the tick rate and the model are handed in, so cpuRecords depends on
        // nothing but its arguments.
        auto records = cpuRecords(stat.readAll(), ::sysconf(_SC_CLK_TCK), cpuModel());
        if (!records)
            return std::unexpected(records.error());
        return *records;
    }
    return fail(QStringLiteral("os.") + function + QStringLiteral(" is not supported."), QStringLiteral("ENOSYS"));
}

// Makes one record per numbered processor line. At 100 ticks per second a tick is 10 ms, so a user
// count of 250 becomes 2500. If the rate is unknown (sysconf gives -1), 10 ms is assumed. A text
// without any processor line is an error and not an empty list.
std::expected<QJsonArray, ShimError> ExtensionNodeShims::cpuRecords(const QByteArray& procStat, long ticksPerSecond, const QString& model)
{
    // Node reports milliseconds; the kernel counts in clock ticks.
    const double msPerTick = ticksPerSecond > 0 ? 1000.0 / double(ticksPerSecond) : 10.0;
    QJsonArray records;
    for (const QByteArray& line : procStat.split('\n')) {
        // "cpu0 user nice system idle iowait irq …"; the bare "cpu" line is the sum of all.
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The name and six counts are needed, because index 6, the irq count, is the highest one
        // read below. iowait at index 5 is left out of the record.
        if (fields.size() < 7)
            continue;
        const auto ticks = [&](int index) {
            std::uint64_t value = 0;
            const QByteArray& field = fields[index];
            // A field that is not a number leaves the value at 0, so one odd field does not spoil
            // the whole record.
            std::from_chars(field.constData(), field.constData() + field.size(), value);
            return double(value) * msPerTick;
        };
        records.append(QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("speed"), 0},
                                   {QStringLiteral("times"), QJsonObject{{QStringLiteral("user"), ticks(1)}, {QStringLiteral("nice"), ticks(2)},
                                                                          {QStringLiteral("sys"), ticks(3)}, {QStringLiteral("idle"), ticks(4)},
                                                                          {QStringLiteral("irq"), ticks(6)}}}});
    }
    if (records.isEmpty())
        return fail(QStringLiteral("Could not read CPU load (no processors listed)."), QStringLiteral("EIO"));
    return records;
}

std::optional<int> ExtensionNodeShims::prefixLength(const unsigned char* mask, int length)
{
    int ones = 0;
    for (int i = 0; i < length; ++i)
        ones += std::popcount(unsigned(mask[i]));
    for (int i = 0; i < length; ++i) {
        // The share of the ones that byte i must hold. With 20 ones the bytes hold 8, 8, 4 and 0,
        // so the third must be 0xF0. Zero bits are treated apart and expect a byte of 0.
        const int bits = std::clamp(ones - i * 8, 0, 8);
        const unsigned expected = bits == 0 ? 0u : (0xFFu << (8 - bits)) & 0xFFu;
        if (mask[i] != expected)
            return std::nullopt;
    }
    return ones;
}

// Makes one record per address and not per interface: a card with an IPv4 and an IPv6 address
// appears twice under the same name. The list is only read, and freeing it stays with the caller.
std::expected<QJsonArray, ShimError> ExtensionNodeShims::interfaceRecords(const ::ifaddrs* list)
{
    QJsonArray records;
    for (const ::ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING))
            continue;
        // An entry may have no address at all, so the pointer is tested before its family is read.
        // Entries of other families, such as link-level ones, are left out.
        if (!entry->ifa_addr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        const int family = entry->ifa_addr->sa_family;
        const bool v4 = family == AF_INET;
        const int length = v4 ? 4 : 16;
        const auto bytesOf = [&](const sockaddr* address) {
            std::array<unsigned char, 16> bytes{};
            if (!address)
                return bytes;
            if (v4)
                std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
            else
                std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
            return bytes;
        };
        const auto address = bytesOf(entry->ifa_addr);
        // A mask of another family than its address is no mask of it.
        const auto mask = bytesOf(entry->ifa_netmask && entry->ifa_netmask->sa_family == family ? entry->ifa_netmask : nullptr);
        char addressText[INET6_ADDRSTRLEN] = {}, maskText[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(family, address.data(), addressText, sizeof addressText)
            || !::inet_ntop(family, mask.data(), maskText, sizeof maskText))
            return std::unexpected(errnoError(QStringLiteral("inet_ntop")));
        const QString text = QString::fromLatin1(addressText);
        // A mask whose ones are not contiguous has no prefix length; `cidr` is then null, while
        // `netmask` still shows the mask as it is.
        const std::optional<int> prefix = prefixLength(mask.data(), length);
        QJsonObject record{{QStringLiteral("name"), QString::fromLocal8Bit(entry->ifa_name)},
                           {QStringLiteral("address"), text},
                           {QStringLiteral("netmask"), QString::fromLatin1(maskText)},
                           {QStringLiteral("family"), v4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6")},
                           {QStringLiteral("mac"), QStringLiteral("00:00:00:00:00:00")},
                           {QStringLiteral("internal"), (flags & IFF_LOOPBACK) != 0},
                           {QStringLiteral("cidr"), prefix ? QJsonValue(text + u'/' + QString::number(*prefix)) : QJsonValue(QJsonValue::Null)}};
        // Only IPv6 addresses have a scope, so the field is absent from IPv4 records.
        if (!v4)
            record.insert(QStringLiteral("scopeid"), double(reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_scope_id));
        records.append(record);
    }
    return records;
}

// ------------------------------------------------------------------------------------ child_process

namespace {

// A command with a slash is a path, used as it stands apart from "~". Any other name is looked for
// in each folder in turn, and the first match wins. Testing for a regular file matters because a
// folder usually has its execute bit set too and would pass access alone.
std::optional<QString> resolveExecutable(const QString& command)
{
    auto executable = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
    };
    if (command.contains(u'/')) {
        const QString path = expandHome(command);
        return executable(path) ? std::optional<QString>(path) : std::nullopt;
    }
    // This is the PATH of the program itself; an `env` given for the child plays no part in
    // finding it.
    QStringList folders = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    // Placed after the entries of PATH, so they help only when PATH lacks the command, as it may
    // when the program was started with a short environment.
    folders << QStringLiteral("/opt/homebrew/bin") << QStringLiteral("/opt/homebrew/sbin") << QStringLiteral("/usr/local/bin")
            << QStringLiteral("/usr/bin") << QStringLiteral("/bin") << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    for (const QString& folder : folders) {
        const QString candidate = folder + u'/' + command;
        if (executable(candidate))
            return candidate;
    }
    return std::nullopt;
}

struct Started {
    std::shared_ptr<ChildProcess> child;
    QString command;
};

// `descriptors`: the files of the extension's open descriptors that stand in for standard
// input, output and error (-1: the default stream).
std::expected<Started, ShimError> spawnChild(const QJsonObject& options, bool detached, const std::array<int, 3>& descriptors)
{
    const QString command = options.value(QLatin1String("command")).toString();
    if (command.isEmpty())
        return fail(QStringLiteral("No command given."), QStringLiteral("EINVAL"));
    // Texts with a NUL would reach the system cut short: another program, argument or folder.
    const auto hasNul = [](const QJsonValue& value) {
        const auto nul = [](const QJsonValue& v) { return v.isString() && v.toString().contains(QChar(u'\0')); };
        if (value.isArray()) {
            const QJsonArray list = value.toArray();
            return std::any_of(list.begin(), list.end(), nul);
        }
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // For an object, which here is `env`, the names count as well as the values, since
            // both end up in one "name=value" text.
            for (auto it = object.begin(); it != object.end(); ++it)
                if (it.key().contains(QChar(u'\0')) || nul(it.value()))
                    return true;
            return false;
        }
        return nul(value);
    };
    for (const char* key : {"command", "args", "cwd", "env"})
        if (hasNul(options.value(QLatin1String(key))))
            return fail(withoutNul(QLatin1String(key)), QStringLiteral("ERR_INVALID_ARG_VALUE"));
    ProcessSpec spec;
    // The shell gets the whole command line as one text and takes it apart itself. `args` is not
    // looked at in this form.
    if (flag(options, QLatin1String("shell"))) {
        spec.executable = "/bin/sh";
        spec.arguments = {"-c", command.toStdString()};
    } else {
        auto program = resolveExecutable(command);
        if (!program)
            return fail(QStringLiteral("ENOENT: no such file or directory, spawn '") + command + u'\'', QStringLiteral("ENOENT"));
        spec.executable = QFile::encodeName(*program).toStdString();
        const QJsonValue list = options.value(QLatin1String("args"));
        if (list.isArray()) {
            std::vector<std::string> arguments;
            // The arguments are taken as a whole or not at all. Dropping just the one that is not
            // a text would move the later ones to other places.
            bool texts = true;
            for (const auto& a : list.toArray()) {
                texts &= a.isString();
                arguments.push_back(a.toString().toStdString());
            }
            if (texts)
                spec.arguments = std::move(arguments);
        }
    }
    if (const QString cwd = options.value(QLatin1String("cwd")).toString(); !cwd.isEmpty())
        spec.workingDirectory = QFile::encodeName(expandHome(cwd)).toStdString();
    // As with the arguments, one value that is not a text leaves the spec's environment at its
    // default. Otherwise the object becomes the whole list of "name=value" entries.
    if (const QJsonValue env = options.value(QLatin1String("env")); env.isObject()) {
        std::vector<std::string> entries;
        bool texts = true;
        const QJsonObject object = env.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            texts &= it.value().isString();
            entries.push_back((it.key() + u'=' + it.value().toString()).toStdString());
        }
        if (texts)
            spec.environment = std::move(entries);
    }
    std::optional<QByteArray> input;
    // A descriptor for standard input takes precedence over `input`. Text that is not valid base64
    // counts as no input, and the child then reads from the null stream.
    if (const QJsonValue in = options.value(QLatin1String("input")); in.isString() && descriptors[0] < 0) {
        auto decoded = QByteArray::fromBase64Encoding(in.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            input = *decoded;
    }
    spec.standardInput = input ? ProcessSpec::Stream::pipe : ProcessSpec::Stream::null;
    // A detached child's output goes nowhere: nobody would read a pipe, and a full pipe would
    // stall it.
    spec.standardOutput = detached ? ProcessSpec::Stream::null : ProcessSpec::Stream::pipe;
    spec.standardError = detached ? ProcessSpec::Stream::null : ProcessSpec::Stream::pipe;
    // An open file of the extension overrides the choice made above, whether that was a pipe or
    // the null stream. The log file of a detached child depends on this step coming last.
    ProcessSpec::Stream* streams[3] = {&spec.standardInput, &spec.standardOutput, &spec.standardError};
    for (int i = 0; i < 3; ++i)
        if (descriptors[i] >= 0)
            *streams[i] = ProcessSpec::Stream::descriptor;
    spec.descriptors = descriptors;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return fail(QStringLiteral("Could not run '") + command + QStringLiteral("': ") + QString::fromStdString(child.error().message()),
                    QStringLiteral("ENOENT"));
    std::shared_ptr<ChildProcess> process = std::move(*child);
    if (input) {
        // The child may never read its input (or start a program that keeps the pipe and never
        // reads): the quit counts this thread, so the write waits on the quit as well and
        // gives up when it comes, instead of holding the quit for its whole bound and beyond.
        const int fd = process->takeStandardInputFd();
        // The write has to be able to stop when the program quits, and a blocking descriptor would
        // hold the thread inside the system call. The thread owns the descriptor and a copy of the
        // data; its close afterwards is what shows the child the end of its input.
        setNonBlocking(fd);
        startOwnThread([fd, data = *input] {
            kv::writeAll(fd, std::as_bytes(std::span(data.constData(), std::size_t(data.size()))), &quitSignal());
            ::close(fd);
        });
    }
    return Started{process, command};
}

struct Drained {
    QByteArray out, err;
    ExitStatus status;
    bool timedOut = false;
    bool overflowed = false; // a stream passed `cap`: kept up to it, the child stopped
};

// Reads both pipes to their ends at once, so neither can fill and stall the child, then
// reaps it. With a time limit the child's group gets SIGTERM when it passes. A stream that
// passes `cap` (Node's maxBuffer) keeps what fits and ends the child, as Node does, rather than
// reading on for as long as a runaway child writes.
Drained drain(ChildProcess& child, int outFd, int errFd, std::optional<std::chrono::milliseconds> limit, std::int64_t cap)
{
    // The loop goes on until both descriptors are negative. poll skips a negative descriptor, so a
    // stream that has ended, or that was not a pipe from the start, needs no special treatment.
    Drained result;
    const auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* sinks[2] = {&result.out, &result.err};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int timeout = -1;
        if (deadline && !result.timedOut) {
            // Once the limit has passed the child is told to end, but reading continues without a
            // time limit until the pipes close. What the child prints on its way out is thus still
            // collected.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                result.timedOut = true;
                child.terminate();
            } else {
                // Capped at a minute so that the value fits poll's int; a longer limit is waited
                // out over several turns.
                timeout = int(std::min<long long>(left, 60000));
            }
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer has gone and left no data reports POLLHUP without POLLIN. The
            // read must happen then too, as its result of 0 is what marks the stream as ended.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // With a cap of 10 and 8 bytes kept there is room for 2: of 5 new bytes 2 are
                // added and the stream counts as overflowed. Filling the cap exactly does not
                // count, since nothing was lost.
                const std::int64_t room = cap - sinks[i]->size();
                sinks[i]->append(buffer, qsizetype(std::min<std::int64_t>(n, room)));
                if (n > room)
                    result.overflowed = true;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
        // What is left in the pipes is not read. stop gives the child its grace to quit and yields
        // the status, so the wait further down is not needed on this path.
        if (result.overflowed) {
            result.status = child.stop(kEndGrace);
            return result;
        }
    }
    // Both streams can end while the child still runs, for instance if it closed them itself. The
    // time limit has to cover that part too, or the wait below could last without end.
    if (deadline && !result.timedOut) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (!child.waitFor(std::max(left, std::chrono::milliseconds(0)))) {
            result.timedOut = true;
            child.terminate();
        }
    }
    result.status = child.wait();
    return result;
}

// The name Node gives the signal that ended a child ("SIGTERM", "SIGINT", …).
QJsonValue signalName(const ExitStatus& status)
{
    if (!status.signaled)
        return QJsonValue(QJsonValue::Null);
    // sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, and null for a number
    // that has no name. Signal 40 then becomes "SIG40".
    if (const char* abbreviation = ::sigabbrev_np(status.code))
        return QStringLiteral("SIG") + QString::fromLatin1(abbreviation);
    return QStringLiteral("SIG") + QString::number(status.code);
}

// For a child that a signal ended, `status` carries the signal's number and `signal` its name;
// after an ordinary exit `signal` is null. The two flags are added only when true, so a missing
// one means false.
QJsonObject resultRecord(const Drained& drained)
{
    QJsonObject record{{QStringLiteral("stdout"), base64(drained.out)}, {QStringLiteral("stderr"), base64(drained.err)},
                       {QStringLiteral("status"), drained.status.code}, {QStringLiteral("signal"), signalName(drained.status)}};
    if (drained.timedOut)
        record.insert(QStringLiteral("timedOut"), true);
    if (drained.overflowed)
        record.insert(QStringLiteral("maxBufferExceeded"), true);
    return record;
}

// A missing limit, zero, a negative number and NaN all mean that there is none; the test is
// written as !(x > 0) so that NaN falls on this side.
std::optional<std::chrono::milliseconds> timeLimit(const QJsonObject& options)
{
    const QJsonValue value = options.value(QLatin1String("timeout"));
    if (!value.isDouble() || !(value.toDouble() > 0))
        return std::nullopt;
    // The cap of 1e12 milliseconds, over thirty years, keeps the cast in range. It also keeps the
    // sum with the steady clock's present time in range, since 1e12 ms is 1e18 ns and a signed
    // 64-bit count ends near 9.2e18.
    return std::chrono::milliseconds(std::int64_t(std::min(value.toDouble(), 1e12)));
}

// The table of asynchronous children. An entry's pipes are closed when the last of its holders
// (the table, a read, the wait, the ending of its session) lets it go.
struct AsyncChild {
    AsyncChild() = default;
    // The destructor closes the pipes, so a copy would close them a second time. Entries are
    // shared through shared_ptr instead.
    AsyncChild(const AsyncChild&) = delete;
    AsyncChild& operator=(const AsyncChild&) = delete;
    ~AsyncChild()
    {
        for (int fd : {outFd, errFd})
            if (fd >= 0)
                ::close(fd);
    }
    std::shared_ptr<ChildProcess> child;
    int outFd = -1;
    int errFd = -1;
    // A point in time and not a length, so that a wait that begins late gets only what is left of
    // the limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A read of each stream in progress: scripts read both streams at once, each in turn.
    bool readingOut = false;
    bool readingErr = false;
    // A wait has taken the child: neither reads nor another wait find it any more, but it stays
    // in the table until it ends so that the end of its session still reaches it.
    bool waited = false;
    // Serves as a mark for abandonAll, which compares it but does not look behind it.
    const void* owner = nullptr;
};
// Guards the table and also the three flags of each entry. It is held for short steps only and not
// during a read of a pipe or a wait for a child, which would block every other child's calls.
std::mutex tableMutex;
std::map<pid_t, std::shared_ptr<AsyncChild>> table;

} // namespace

std::array<int, 3> ExtensionNodeShims::stdioDescriptors(const QJsonValue& stdio) const
{
    // Starts with all three at the default. A list of [null, 7, 7] gives {-1, 7, 7} if the
    // extension holds 7 open, so output and error share that file. Short lists leave the rest at
    // -1, and a value that is not a list counts as an empty one.
    std::array<int, 3> descriptors{-1, -1, -1};
    const QJsonArray entries = stdio.toArray();
    for (int i = 0; i < 3 && i < entries.size(); ++i) {
        // Only a number naming a descriptor the extension holds open; anything else is the default.
        const auto fd = entries[i].isDouble() ? checkedInt32(entries[i].toDouble(), true) : std::nullopt;
        if (fd && m_files.contains(*fd))
            descriptors[i] = *fd;
    }
    return descriptors;
}

ExtensionNodeShims::Result ExtensionNodeShims::proc(const QString& function, const QJsonArray& args)
{
    if (function == QLatin1String("kill")) {
        const auto pid = number(args, 0), signal = number(args, 1);
        const auto pidValue = pid ? checkedInt32(*pid) : std::nullopt;
        const auto signalValue = signal ? checkedInt32(*signal) : std::nullopt;
        if (!pidValue || !signalValue)
            return fail(QStringLiteral("kill EINVAL"), QStringLiteral("EINVAL"));
        // These targets would strike the program itself: 0 is its own process group, -1 every
        // process it may signal, and the other two its own pid and its group by number. Signal
        // number 0 is let through; it sends nothing and only tests whether the process exists.
        if (*pidValue == 0 || *pidValue == -1 || *pidValue == ::getpid() || *pidValue == -::getpgrp())
            return fail(QStringLiteral("kill EPERM"), QStringLiteral("EPERM"));
        if (::kill(*pidValue, *signalValue) != 0) {
            const QString code = codeOf(errno);
            return fail(QStringLiteral("kill ") + code, code);
        }
        return QJsonValue(QJsonValue::Null);
    }
    // The options object is looked for before the function name, so an unknown function without
    // one is answered with "No command given."
    if (args.isEmpty() || !args[0].isObject())
        return fail(QStringLiteral("No command given."), QStringLiteral("EINVAL"));
    const QJsonObject options = args[0].toObject();
    if (function != QLatin1String("run") && function != QLatin1String("start"))
        return fail(QStringLiteral("child_process.") + function + QStringLiteral(" is not supported."), QStringLiteral("ENOSYS"));
    if (function == QLatin1String("run")) {
        // An early refusal, so that no program is started for a command that has already ended.
        // The lock is released before the start, so the flag is tested again once the child is
        // known.
        std::lock_guard lock(m_runMutex);
        if (m_ending)
            return fail(QStringLiteral("The command has ended."), QStringLiteral("ECANCELED"));
    }
    const bool detached = function == QLatin1String("start") && flag(options, QLatin1String("detached"));
    auto started = spawnChild(options, detached, stdioDescriptors(options.value(QLatin1String("stdio"))));
    if (!started)
        return std::unexpected(started.error());
    auto& child = started->child;
    if (function == QLatin1String("run")) {
        {
            std::lock_guard lock(m_runMutex);
            // The child is published and the flag tested under one lock. An interrupt that came
            // earlier is seen here, and a later one finds the child in m_running, so in neither
            // order does the child escape.
            m_running = child;
            // Ended while it was being started: it goes at once.
            if (m_ending)
                startOwnThread([child] { child->stop(kEndGrace); });
        }
        // Taking the descriptors hands them to this function, which closes them after drain has
        // returned.
        const int out = child->takeStandardOutputFd(), err = child->takeStandardErrorFd();
        // The caller's maxBuffer, within the host's own bound.
        std::int64_t cap = m_limits.maxCapturedOutput;
        // The script can lower the bound but not raise it. A negative value or one that is not a
        // number leaves the host's limit in force.
        if (const QJsonValue given = options.value(QLatin1String("maxBuffer")); given.isDouble() && given.toDouble() >= 0)
            cap = std::int64_t(std::min(given.toDouble(), double(cap)));
        Drained drained = drain(*child, out, err, timeLimit(options), cap);
        ::close(out);
        ::close(err);
        {
            std::lock_guard lock(m_runMutex);
            // From here on an interrupt has nothing to stop; the child has been waited for
            // already.
            m_running.reset();
        }
        return resultRecord(drained);
    }
    const pid_t pid = child->pid();
    if (detached) {
        // Not tracked, but still reaped once it ends: it may outlive the program, whose quit
        // does not wait for it.
        startUnwaitedThread([child] { child->wait(); });
        return QJsonValue(double(pid));
    }
    // The entry is filled in completely before it enters the table, because from then on other
    // threads can reach it.
    auto entry = std::make_shared<AsyncChild>();
    entry->child = child;
    entry->outFd = child->takeStandardOutputFd();
    entry->errFd = child->takeStandardErrorFd();
    entry->owner = this;
    if (auto limit = timeLimit(options)) {
        entry->deadline = std::chrono::steady_clock::now() + *limit;
        // A weak pointer, so that a long limit does not keep the object of a finished child alive.
        // This thread enforces the limit while nobody waits for the child; a wait applies the same
        // deadline from the entry itself.
        std::weak_ptr<ChildProcess> weak = child;
        // Sleeps out the limit whether or not the child ends before it: the quit does not wait.
        startUnwaitedThread([weak, limit = *limit] {
            std::this_thread::sleep_for(limit);
            if (auto c = weak.lock(); c && !c->hasExited())
                c->terminate();
        });
    }
    std::lock_guard lock(tableMutex);
    table[pid] = entry;
    return QJsonValue(double(pid));
}

namespace ExtensionAsyncProcess {

namespace {
enum class Taking { readOut, readErr, wait };

// Finds a child and reserves it for one use in a single step under the lock, so two callers cannot
// both get it. The result is null for an unknown pid, for a child that a wait has taken, for a
// stream already being read, and for a wait while a read is in progress. Reads of the two streams
// do not hinder each other.
std::shared_ptr<AsyncChild> take(pid_t pid, Taking taking)
{
    std::lock_guard lock(tableMutex);
    auto it = table.find(pid);
    if (it == table.end() || it->second->waited)
        return nullptr;
    auto entry = it->second;
    switch (taking) {
    case Taking::readOut:
        // exchange sets the flag and returns what it was: true means that another read holds this
        // stream.
        if (std::exchange(entry->readingOut, true))
            return nullptr;
        break;
    case Taking::readErr:
        if (std::exchange(entry->readingErr, true))
            return nullptr;
        break;
    case Taking::wait:
        // Collecting reads the pipes too: not while a read does.
        if (entry->readingOut || entry->readingErr)
            return nullptr;
        // Not undone anywhere: after a wait has begun, the child's output belongs to that wait,
        // and its record is the last the script hears of the child.
        entry->waited = true;
        break;
    }
    return entry;
}

std::optional<pid_t> pidArgument(const std::vector<RenderValue>& args)
{
    auto number = !args.empty() ? args[0].doubleValue() : std::nullopt;
    auto pid = number ? checkedInt32(*number) : std::nullopt;
    return pid ? std::optional<pid_t>(*pid) : std::nullopt;
}

QString notStarted()
{
    return QStringLiteral("No running child process with that pid.");
}
} // namespace

void read(std::vector<RenderValue> args, QObject* context, HostCallReply reply)
{
    const auto pid = pidArgument(args);
    const RenderValue* which = args.size() > 1 ? &args[1] : nullptr;
    // Only the number 2 selects standard error. A missing argument or any other value means
    // standard output.
    const bool error = which && which->doubleValue() == 2.0 && which->kind() == RenderValue::Kind::Number;
    auto entry = pid ? take(*pid, error ? Taking::readErr : Taking::readOut) : nullptr;
    if (!entry)
        return reply(std::unexpected(notStarted()));
    // A read lasts until the child writes or ends, which may be never: on a thread of its own,
    // or a few children that write nothing would hold every thread of the shared pool (as many
    // as there are processors), and the reads of the next child, which would end them, would
    // wait behind them.
    runOnOwnThread(context, [entry, error]() -> std::optional<QByteArray> {
        const int fd = error ? entry->errFd : entry->outFd;
        std::optional<QByteArray> chunk;
        char buffer[65536];
        // One successful read makes one chunk of at most 65536 bytes, which may be less than the
        // child has written; the script calls again for more. The end of the stream, a read error
        // and a missing pipe (-1, for which the loop does not run) all leave `chunk` empty.
        for (ssize_t n = -1; fd >= 0;) {
            n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                chunk = QByteArray(buffer, n);
            if (n >= 0 || errno != EINTR)
                break;
        }
        // Released here rather than on the main thread, which may never run the reply once
        // the command has ended.
        std::lock_guard lock(tableMutex);
        (error ? entry->readingErr : entry->readingOut) = false;
        return chunk;
    }, [reply = std::move(reply)](std::optional<QByteArray> chunk) {
        // An empty reply tells the script that the stream has ended, which differs from the error
        // given for a pid that is not in the table.
        if (!chunk)
            return reply(std::optional<QJsonValue>());
        reply(std::optional<QJsonValue>(base64(*chunk)));
    });
}

void wait(std::vector<RenderValue> args, QObject* context, HostCallReply reply)
{
    const auto pid = pidArgument(args);
    auto entry = pid ? take(*pid, Taking::wait) : nullptr;
    if (!entry)
        return reply(std::unexpected(notStarted()));
    // As long as the child runs: on a thread of its own, as a read is.
    runOnOwnThread(context, [entry, pid = *pid] {
        std::optional<std::chrono::milliseconds> left;
        // A deadline that has already passed gives 0 and not a negative time. drain then ends the
        // child on its first turn and reports it as timed out.
        if (entry->deadline)
            left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(*entry->deadline - std::chrono::steady_clock::now()));
        // The bound here is 256 MiB for each stream, 268435456 bytes. Output that earlier reads
        // took is gone from the pipe and not part of this record.
        Drained drained = drain(*entry->child, entry->outFd, entry->errFd, left, std::int64_t(256) << 20);
        {
            std::lock_guard lock(tableMutex);
            // By now the child has been reaped and the system may have given its pid to a new one.
            // Comparing the entry as well as the pid keeps that new child in the table. An entry
            // that abandonAll took out is simply not found.
            if (auto it = table.find(pid); it != table.end() && it->second == entry)
                table.erase(it);
        }
        return resultRecord(drained);
    }, [reply = std::move(reply)](QJsonObject record) { reply(std::optional<QJsonValue>(record)); });
}

void abandonAll(const void* owner)
{
    // The entries are moved out under the lock and dealt with after it is released. Each thread
    // below holds its entry, so the pipes stay open until it is done, and one slow child does not
    // delay the ending of the others.
    std::vector<std::shared_ptr<AsyncChild>> abandoned;
    {
        std::lock_guard lock(tableMutex);
        for (auto it = table.begin(); it != table.end();) {
            if (it->second->owner == owner) {
                abandoned.push_back(it->second);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The command that started them has ended, and nobody will read or wait for them any more:
    // they end with it (with the programs they started in their group), instead of running on
    // unseen for the life of the program. A read or wait still in progress then sees the end.
    // One that ends by itself within the grace (a launcher handing a file or link over to the
    // desktop) is only reaped, so that what it started stays. Programs a command means to
    // outlive it are started detached and never enter the table.
    for (auto& entry : abandoned)
        startOwnThread([entry] {
            // Two periods follow each other: 2 seconds to end by itself, and then stop with its
            // own 2 seconds between SIGTERM and SIGKILL. A stubborn child is therefore gone after
            // about 4 seconds.
            if (!entry->child->waitFor(kEndGrace))
                entry->child->stop(kEndGrace);
        });
}

// Counts the children of all instances. One that is being waited for is included until its output
// is collected and its end seen.
std::size_t trackedCount()
{
    std::lock_guard lock(tableMutex);
    return table.size();
}

} // namespace ExtensionAsyncProcess

// ------------------------------------------------------------------------------------------ crypto

namespace {

// "hash" and "hmac" read the name lower-cased and nothing else, so "SHA256" works and
// "sha-256" does not.
const EVP_MD* messageDigestNamed(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("md5"))
        return EVP_md5();
    if (n == QLatin1String("sha1"))
        return EVP_sha1();
    if (n == QLatin1String("sha256"))
        return EVP_sha256();
    if (n == QLatin1String("sha384"))
        return EVP_sha384();
    if (n == QLatin1String("sha512"))
        return EVP_sha512();
    return nullptr;
}

// Key derivation is looser: hyphens are dropped wherever they stand ("SHA-256"), MD5 is not
// offered and SHA-224 is.
const EVP_MD* derivationDigestNamed(const QString& name)
{
    const QString n = name.toLower().remove(u'-');
    if (n == QLatin1String("sha1"))
        return EVP_sha1();
    if (n == QLatin1String("sha224"))
        return EVP_sha224();
    if (n == QLatin1String("sha256"))
        return EVP_sha256();
    if (n == QLatin1String("sha384"))
        return EVP_sha384();
    if (n == QLatin1String("sha512"))
        return EVP_sha512();
    return nullptr;
}

} // namespace

ExtensionNodeShims::Result ExtensionNodeShims::crypto(const QString& function, const QJsonArray& args)
{
    if (function == QLatin1String("uuid"))
        return QJsonValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    if (function == QLatin1String("random")) {
        // A missing, zero or negative count gives an empty text and no error. A count above
        // maxRandomBytes is refused before the buffer is allocated.
        const std::int64_t count = checkedInt64(number(args, 0).value_or(0), true).value_or(0);
        if (count <= 0)
            return QJsonValue(QString());
        if (count > m_limits.maxRandomBytes)
            return fail(QStringLiteral("The value of \"size\" is out of range."), QStringLiteral("ERR_OUT_OF_RANGE"));
        QByteArray data(qsizetype(count), Qt::Uninitialized);
        // The count is passed as an int, so maxRandomBytes has to stay within that range.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), int(count)) != 1)
            return fail(QStringLiteral("Could not generate random bytes."), QStringLiteral("EIO"));
        return base64(data);
    }
    if (function == QLatin1String("hash") || function == QLatin1String("hmac")) {
        const bool hmac = function == QLatin1String("hmac");
        // SHA-256 is the default if no name is given. An unknown name is an error that repeats the
        // name as the script wrote it.
        const QString name = text(args, 0).value_or(QStringLiteral("sha256"));
        const EVP_MD* md = messageDigestNamed(name);
        if (!md)
            return fail((hmac ? QStringLiteral("Unsupported HMAC algorithm '") : QStringLiteral("Unsupported hash algorithm '")) + name + QStringLiteral("'."),
                        QStringLiteral("ENOSYS"));
        const QByteArray data = bytes(args, 1);
        // Large enough for any digest OpenSSL offers; `length` receives the size actually written,
        // 32 for SHA-256, and only that part is returned.
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (hmac) {
            const QByteArray key = bytes(args, 2);
            if (!HMAC(md, key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out, &length))
                return fail(QStringLiteral("HMAC failed."), QStringLiteral("EIO"));
        } else if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1) {
            return fail(QStringLiteral("Digest failed."), QStringLiteral("EIO"));
        }
        return base64(QByteArray(reinterpret_cast<const char*>(out), int(length)));
    }
    if (function == QLatin1String("pbkdf2")) {
        const QString name = text(args, 0).value_or(QString());
        const EVP_MD* md = derivationDigestNamed(name);
        if (!md)
            return fail(QStringLiteral("Invalid digest: ") + name, QStringLiteral("ERR_CRYPTO_INVALID_DIGEST"));
        // Numbers lose their fractions; one out of every range reads as out of range.
        const auto integer = [&](qsizetype index, std::int64_t fallback) {
            const auto value = number(args, index);
            return value ? checkedInt64(*value, true).value_or(std::numeric_limits<std::int64_t>::min()) : fallback;
        };
        // A missing argument takes the fallback, 0 iterations or a length of -1, and a number that
        // does not fit 64 bits becomes the smallest integer. Both lie below the accepted ranges,
        // so one test on each value catches every case.
        const std::int64_t iterations = integer(3, 0);
        const std::int64_t keylen = integer(4, -1);
        if (iterations < 1 || iterations > 2147483647)
            return fail(QStringLiteral("The value of \"iterations\" is out of range."), QStringLiteral("ERR_OUT_OF_RANGE"));
        // The buffer is allocated whole, so the length stops well below Node's 2^31 - 1.
        if (keylen < 0 || keylen > m_limits.maxKeyLength)
            return fail(QStringLiteral("The value of \"keylen\" is out of range."), QStringLiteral("ERR_OUT_OF_RANGE"));
        const QByteArray password = bytes(args, 1), salt = bytes(args, 2);
        QByteArray key(qsizetype(keylen), Qt::Uninitialized);
        // A length of 0 returns an empty key without calling OpenSSL. The casts to int rely on the
        // two range checks above for the iterations and the key length.
        if (keylen > 0 && PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                             int(salt.size()), int(iterations), md, int(keylen), reinterpret_cast<unsigned char*>(key.data())) != 1)
            return fail(QStringLiteral("PBKDF2 failed (OpenSSL status 0)."), QStringLiteral("EIO"));
        return base64(key);
    }
    if (function == QLatin1String("scrypt")) {
        // password, salt, key length, cost N, block size r, parallelism p, memory limit in bytes
        const double keylen = number(args, 2).value_or(-1);
        if (!(keylen >= 0) || keylen > double(m_limits.maxKeyLength) || keylen != std::floor(keylen))
            return fail(QStringLiteral("The value of \"keylen\" is out of range."), QStringLiteral("ERR_OUT_OF_RANGE"));
        // The defaults fit together: 128 * 16384 * 8 is 16 MiB, half of the 32 MiB allowed.
        // Doubling the cost to 32768 needs exactly 32 MiB and still passes, because only more than
        // the limit is refused.
        const double cost = number(args, 3).value_or(16384), blockSize = number(args, 4).value_or(8),
                     parallelism = number(args, 5).value_or(1), maxmem = number(args, 6).value_or(32 << 20);
        // Whole numbers from 1 to 2^32 - 1, which a double holds exactly, so the casts to 64-bit
        // integers below lose nothing.
        const auto whole = [](double v) { return v >= 1 && v <= 4294967295.0 && v == std::floor(v); };
        // A power of two shares no bit with the number below it: 16384 & 16383 is 0. The cost 1
        // passes that test and is excluded separately, as scrypt needs more than 1.
        const bool powerOfTwo = whole(cost) && cost > 1 && (std::uint64_t(cost) & (std::uint64_t(cost) - 1)) == 0;
        // The memory scrypt needs, 128 * N * r bytes, is checked here so that a limit too small
        // for the parameters gives Node's error rather than OpenSSL's.
        if (!powerOfTwo || !whole(blockSize) || !whole(parallelism) || !(maxmem >= 0)
            || 128.0 * cost * blockSize > maxmem)
            return fail(QStringLiteral("Invalid scrypt params: memory limit exceeded or parameters out of range."),
                        QStringLiteral("ERR_CRYPTO_INVALID_SCRYPT_PARAMS"));
        const QByteArray password = bytes(args, 0), salt = bytes(args, 1);
        QByteArray key(qsizetype(keylen), Qt::Uninitialized);
        // OpenSSL counts some working space on top of 128 * N * r. The extra MiB keeps parameters
        // that just meet the script's limit in the test above from failing here.
        if (keylen > 0 && EVP_PBE_scrypt(password.constData(), size_t(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                         size_t(salt.size()), std::uint64_t(cost), std::uint64_t(blockSize), std::uint64_t(parallelism),
                                         std::uint64_t(maxmem) + (1 << 20), reinterpret_cast<unsigned char*>(key.data()), size_t(keylen)) != 1)
            return fail(QStringLiteral("Invalid scrypt params: memory limit exceeded or parameters out of range."),
                        QStringLiteral("ERR_CRYPTO_INVALID_SCRYPT_PARAMS"));
        return base64(key);
    }
    if (function == QLatin1String("cipher")) {
        const QString mode = text(args, 0).value_or(QString());
        const bool decrypt = boolean(args, 1).value_or(false);
        // Arguments 2 to 4 are the key, the initialization vector and the data; argument 5
        // switches padding off when false.
        const QByteArray key = bytes(args, 2), iv = bytes(args, 3), input = bytes(args, 4);
        const bool padding = boolean(args, 5).value_or(true);
        if (mode != QLatin1String("cbc") && mode != QLatin1String("ecb"))
            return fail(QStringLiteral("Unknown cipher"), QStringLiteral("ERR_CRYPTO_UNKNOWN_CIPHER"));
        // AES works on blocks of 16 bytes, and CBC needs a vector of that size. ECB uses none, so
        // whatever came for it is ignored.
        if (mode == QLatin1String("cbc") && iv.size() != 16)
            return fail(QStringLiteral("Invalid initialization vector"), QStringLiteral("ERR_CRYPTO_INVALID_IV"));
        const QString wrongLength = QStringLiteral("error:1C80006B:Provider routines::wrong final block length");
        // Padded data is never empty and fills whole blocks: encrypting 16 bytes gives 32. Input
        // of 0 or 20 bytes therefore cannot be decrypted and is refused before OpenSSL sees it.
        if (decrypt && padding && (input.isEmpty() || input.size() % 16 != 0))
            return fail(wrongLength, QStringLiteral("ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH"));
        // The key's length alone picks AES-128, -192 or -256; the script side checks it against
        // the cipher's name.
        const EVP_CIPHER* cipher = nullptr;
        const bool cbc = mode == QLatin1String("cbc");
        switch (key.size()) {
        case 16: cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
        case 24: cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
        case 32: cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
        default: return fail(QStringLiteral("AES failed (a key of %1 bytes is not an AES key).").arg(key.size()), QStringLiteral("EIO"));
        }
        // Without padding nothing fills up the last block, so the input must be a multiple of 16
        // in both directions. Empty input is allowed here.
        if (!padding && input.size() % 16 != 0)
            return fail(wrongLength, QStringLiteral("ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH"));
        const auto openSSLFailure = [] {
            return fail(QStringLiteral("AES failed (OpenSSL refused the operation)."), QStringLiteral("EIO"));
        };
        // Frees the context on every one of the returns below, and copes with a null one if the
        // allocation failed.
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        // Padding adds at most one block of 16 bytes, so 32 more than the input is always enough.
        // The array is cut to the real size at the end.
        QByteArray out(input.size() + 32, Qt::Uninitialized);
        int written = 0, final = 0;
        if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                      cbc ? reinterpret_cast<const unsigned char*>(iv.constData()) : nullptr, decrypt ? 0 : 1) != 1)
            return openSSLFailure();
        // Follows the initialization, which sets up the context, and precedes the first data,
        // since the setting decides how the last block is treated.
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
        if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                             reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1)
            return openSSLFailure();
        // While decrypting, this step checks and removes the padding. A wrong key or damaged data
        // usually shows up here, which is why the failure is reported as a bad decrypt.
        if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &final) != 1)
            return fail(QStringLiteral("error:1C800064:Provider routines::bad decrypt"), QStringLiteral("ERR_OSSL_BAD_DECRYPT"));
        out.resize(written + final);
        return base64(out);
    }
    if (function == QLatin1String("gcmSeal") || function == QLatin1String("gcmOpen")) {
        const bool seal = function == QLatin1String("gcmSeal");
        // The arguments are the key, the nonce, the data and the additional data that is
        // authenticated but not encrypted. Opening takes the tag as a fifth one, whereas sealing
        // produces it.
        const QByteArray key = bytes(args, 0), nonce = bytes(args, 1), input = bytes(args, 2), aad = bytes(args, 3);
        const QByteArray tag = seal ? QByteArray() : bytes(args, 4);
        const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 24 ? EVP_aes_192_gcm() : key.size() == 32 ? EVP_aes_256_gcm() : nullptr;
        if (!cipher)
            return fail(QStringLiteral("The key is not a valid AES key."), QStringLiteral("EUNKNOWN"));
        if (nonce.isEmpty())
            return fail(QStringLiteral("The nonce is not valid."), QStringLiteral("EUNKNOWN"));
        if (!seal && (tag.size() < 12 || tag.size() > 16))
            return fail(QStringLiteral("The authentication tag is not valid."), QStringLiteral("EUNKNOWN"));
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        auto u = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
        QByteArray out(input.size() + 16, Qt::Uninitialized);
        int length = 0, final = 0;
        // The order matters: the cipher is chosen first without a key, then the nonce length is
        // set, and then key and nonce are given together; before that OpenSSL would assume a nonce
        // of 12 bytes. The additional data goes in ahead of the real data, with a null output. The
        // last step overwrites `length`, so it ends as the size of the data alone. The chain stops
        // at the first step that fails.
        const bool ok = ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, seal ? 1 : 0) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
            && EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce), seal ? 1 : 0) == 1
            && (aad.isEmpty() || EVP_CipherUpdate(ctx.get(), nullptr, &length, u(aad), int(aad.size())) == 1)
            && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, u(input), int(input.size())) == 1;
        if (!ok)
            return fail(QStringLiteral("AES-GCM failed."), QStringLiteral("EUNKNOWN"));
        if (seal) {
            if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &final) != 1)
                return fail(QStringLiteral("AES-GCM failed."), QStringLiteral("EUNKNOWN"));
            // The tag covers all the data and exists only after the final step, so it cannot be
            // fetched any earlier.
            QByteArray sealedTag(16, Qt::Uninitialized);
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, sealedTag.data());
            out.resize(length + final);
            return QJsonObject{{QStringLiteral("ciphertext"), base64(out)}, {QStringLiteral("tag"), base64(sealedTag)}};
        }
        // Copied because the control call takes a pointer that is not const. The tag has to be set
        // before the final step, which does the comparison. When it does not match, the decrypted
        // bytes in `out` are dropped and the script gets null, so that it can tell this case from
        // a wrong argument.
        QByteArray expected = tag;
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(expected.size()), expected.data());
        if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &final) != 1)
            return QJsonValue(QJsonValue::Null); // the tag does not verify
        out.resize(length + final);
        return base64(out);
    }
    return fail(QStringLiteral("crypto.") + function + QStringLiteral(" is not supported."), QStringLiteral("ENOSYS"));
}

// ------------------------------------------------------------------------------------------ zlib

ExtensionNodeShims::Result ExtensionNodeShims::zlib(const QString& function, const QJsonArray& args)
{
    // Each name maps to a container around the same deflate data: gzip, zlib or none. maxInflate
    // bounds the output of the decoding functions, where a small input can grow enormously; the
    // encoding ones run without a limit.
    const QByteArray input = bytes(args, 0);
    std::expected<QByteArray, ZlibError> output = std::unexpected(ZlibError::corrupt);
    if (function == QLatin1String("gzip"))
        output = Zlib::gzip(input);
    else if (function == QLatin1String("gunzip"))
        output = Zlib::gunzip(input, m_limits.maxInflate);
    else if (function == QLatin1String("deflate")) {
        auto raw = Zlib::rawStream(input, Zlib::Direction::encode, Zlib::kNoLimit);
        // Builds the zlib container by hand: two header bytes, the raw deflate data and the
        // Adler-32 checksum with its high byte first. The checksum is that of the uncompressed
        // input, because the reader compares it with what it has unpacked.
        if (raw)
            output = QByteArray("\x78\x9c", 2) + *raw + Zlib::bigEndianBytes(Zlib::adler32(input));
        else
            output = raw;
    } else if (function == QLatin1String("inflate"))
        output = Zlib::inflate(input, m_limits.maxInflate);
    else if (function == QLatin1String("deflateRaw"))
        output = Zlib::rawStream(input, Zlib::Direction::encode, Zlib::kNoLimit);
    else if (function == QLatin1String("inflateRaw"))
        output = Zlib::rawStream(input, Zlib::Direction::decode, m_limits.maxInflate);
    else
        return fail(QStringLiteral("zlib.") + function + QStringLiteral(" is not supported."), QStringLiteral("ENOSYS"));
    if (!output) {
        // The three kinds of failure become texts for the script; all share one code, so the text
        // is what tells them apart.
        switch (output.error()) {
        case ZlibError::notGzip:
            return fail(QStringLiteral("incorrect header check"), QStringLiteral("EUNKNOWN"));
        case ZlibError::corrupt:
            return fail(QStringLiteral("invalid or incomplete deflate data"), QStringLiteral("EUNKNOWN"));
        case ZlibError::tooLarge:
            return fail(QStringLiteral("The output is larger than the limit of %1 bytes.").arg(m_limits.maxInflate), QStringLiteral("EUNKNOWN"));
        }
    }
    return base64(*output);
}

// Returns the IPv4 addresses of a host as texts, in the resolver's order and without duplicates.
// An empty name and a failed lookup both give an empty list, so the caller learns no reason. The
// call blocks until the resolver has answered.
QStringList ExtensionNodeShims::lookupHost(const QString& host)
{
    QStringList addresses;
    if (host.isEmpty())
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver lists each address several times, once for every type it
    // knows.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0 || !list)
        return addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[1025];
        // NI_NUMERICHOST writes the address in digits and asks no name server for its name. An
        // entry that cannot be written is left out, and the others still count.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QString address = QString::fromLatin1(text);
        if (!addresses.contains(address))
            addresses << address;
    }
    ::freeaddrinfo(list);
    return addresses;
}

} // namespace kv::extensions
