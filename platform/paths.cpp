/*
 * Works out the user's base folders from the home folder and the XDG variables, and creates
 * folders with owner-only access. Paths itself only computes names; ensurePrivateDirectory does
 * the creating for the other functions. Those that return std::expected report failure as a
 * sentence for the user, while restrictToOwner and keepToolkitSettingsPrivate return nothing on
 * failure.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// An empty result means unset, empty or relative, and callers then keep their default.
QString envPath(const char* name)
{
    const QByteArray value = qgetenv(name);
    // The XDG rules ignore relative values.
    if (value.isEmpty() || value.at(0) != '/')
        return {};
    return QDir::cleanPath(QString::fromLocal8Bit(value));
}

} // namespace

Paths Paths::forHome(const QString& home)
{
    Paths paths;
    paths.m_home = QDir::cleanPath(home);
    paths.m_configHome = paths.m_home + QStringLiteral("/.config");
    paths.m_dataHome = paths.m_home + QStringLiteral("/.local/share");
    paths.m_cacheHome = paths.m_home + QStringLiteral("/.cache");
    paths.m_stateHome = paths.m_home + QStringLiteral("/.local/state");
    return paths;
}

Paths Paths::fromEnvironment()
{
    QString home = envPath("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    // Defaults first, then overrides: with HOME=/home/u and XDG_CACHE_HOME=cache the relative
    // value is dropped and /home/u/.cache stays.
    Paths paths = forHome(home);
    if (auto v = envPath("XDG_CONFIG_HOME"); !v.isEmpty())
        paths.m_configHome = v;
    if (auto v = envPath("XDG_DATA_HOME"); !v.isEmpty())
        paths.m_dataHome = v;
    if (auto v = envPath("XDG_CACHE_HOME"); !v.isEmpty())
        paths.m_cacheHome = v;
    if (auto v = envPath("XDG_STATE_HOME"); !v.isEmpty())
        paths.m_stateHome = v;
    // Has no default under the home folder, so it is empty when the variable is unset or relative.
    paths.m_runtimeDir = envPath("XDG_RUNTIME_DIR");
    return paths;
}

QString Paths::applicationSupport() const
{
    return m_dataHome + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
}

QString Paths::caches() const
{
    return m_cacheHome + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
}

QString Paths::autostartFolder() const
{
    return m_configHome + QStringLiteral("/autostart");
}

QString Paths::userApplicationsFolder() const
{
    return m_dataHome + QStringLiteral("/applications");
}

// Creates missing parents first by calling itself: with only /a present, /a/b/c makes /a/b and
// then /a/b/c. A folder that already exists is accepted with its permissions untouched.
std::expected<void, QString> ensurePrivateDirectory(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return {};
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        if (auto parent = ensurePrivateDirectory(clean.left(slash)); !parent)
            return parent;
    }
    const QByteArray native = QFile::encodeName(clean);
    // EEXIST is let through because another process may have made the folder since the check
    // above; the next check tells a folder from a file.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(QStringLiteral("Couldn’t create the folder “%1”: %2.")
                                   .arg(clean, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!QFileInfo(clean).isDir())
        return std::unexpected(QStringLiteral("Couldn’t create the folder “%1”: a file has that name.").arg(clean));
    return {};
}

std::expected<void, QString> ensureOwnPrivateDirectory(const QString& path)
{
    if (auto made = ensurePrivateDirectory(path); !made)
        return made;
    // cleanPath drops a trailing slash, which would make lstat follow a link. A link to a folder
    // passes ensurePrivateDirectory but is refused here.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(QStringLiteral("Couldn’t use the folder “%1”.").arg(path));
    // 0755 becomes 0700; a folder without group or other bits is left alone.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), st.st_mode & 0700) != 0)
        return std::unexpected(QStringLiteral("Couldn’t make the folder “%1” private: %2.")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

void restrictToOwner(const QString& path)
{
    namespace fs = std::filesystem;
    const auto narrow = [](const fs::path& entry) {
        std::error_code error;
        // Looks at the entry itself, so a link is skipped rather than its target changed through
        // it.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error || fs::is_symlink(status))
            return;
        if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
            fs::permissions(entry, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove | fs::perm_options::nofollow, error);
    };
    const fs::path root(QFile::encodeName(path).toStdString());
    // The iterator yields only what lies below the root, so the root is narrowed on its own.
    narrow(root);
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; !error && it != end; it.increment(error))
        narrow(it->path());
}

void keepToolkitSettingsPrivate(const Paths& paths)
{
    const QString folder = paths.configHome() + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    if (!ensureOwnPrivateDirectory(folder))
        return; // no folder of ours to hold them: Qt keeps its own place
    // Affects only QSettings objects created later, so this has to run before the first one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/QtProject.conf"));
    // The mode counts only when open creates the file, hence the fchmod for one that exists;
    // without O_TRUNC its contents stay. O_NOFOLLOW makes open fail on a link.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// component may hold several levels, as missing parents are made too.
std::expected<QString, QString> userDirectory(const QString& base, const QString& component)
{
    const QString path = base + QLatin1Char('/') + component;
    if (auto made = ensurePrivateDirectory(path); !made)
        return std::unexpected(made.error());
    return path;
}

} // namespace kv
