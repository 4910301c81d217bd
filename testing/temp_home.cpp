/*
 * Points the process's home and XDG variables into a fresh temporary folder and puts the old
 * values back on destruction. The constructor saves each variable before it overwrites any, and
 * the destructor replays that map, so nested instances must end in reverse order. The environment
 * is shared by the whole process, threads included.
 */
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace kv::testing {

namespace {
// Every variable the constructor sets must be listed here, or the destructor leaves it pointing
// into the deleted folder.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",
                                  "XDG_CONFIG_DIRS"};
}

TemporaryHome::TemporaryHome() : m_dir(QDir::tempPath() + QStringLiteral("/kestrova-home-XXXXXX"))
{
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, distinct from one set to empty, so the destructor
        // unsets it again.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    QDir home(m_path);
    for (const char* sub : {".config", ".local/share", ".cache", ".local/state", "run", "usr/share"})
        home.mkpath(QString::fromLatin1(sub));
    // The runtime folder must be open to its owner alone (0700), whatever the umask gave it.
    QFile::setPermissions(m_path + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto set = [](const char* name, const QString& value) { ::setenv(name, QFile::encodeName(value).constData(), 1); };
    set("HOME", m_path);
    set("XDG_CONFIG_HOME", m_path + QStringLiteral("/.config"));
    set("XDG_DATA_HOME", m_path + QStringLiteral("/.local/share"));
    set("XDG_CACHE_HOME", m_path + QStringLiteral("/.cache"));
    set("XDG_STATE_HOME", m_path + QStringLiteral("/.local/state"));
    set("XDG_RUNTIME_DIR", m_path + QStringLiteral("/run"));
    set("XDG_DATA_DIRS", m_path + QStringLiteral("/usr/share"));
    set("XDG_CONFIG_DIRS", m_path + QStringLiteral("/etc/xdg"));
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

QString TemporaryHome::writeFile(const QString& relative, const QByteArray& contents) const
{
    const QString full = m_path + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return full;
}

} // namespace kv::testing
