#include "platform/linux/autostart_login_item.h"

#include <QFile>
#include <QSaveFile>

namespace kv {

AutostartLoginItem::AutostartLoginItem(const Paths& paths, QString executable)
    : m_paths(paths), m_executable(std::move(executable))
{
}

QString AutostartLoginItem::entryPath() const
{
    return m_paths.autostartFolder() + QLatin1Char('/') + QLatin1String(kBundleIdentifier) + QStringLiteral(".desktop");
}

bool AutostartLoginItem::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::expected<void, QString> AutostartLoginItem::setEnabled(bool enabled)
{
    if (!enabled) {
        if (QFile::exists(entryPath()) && !QFile::remove(entryPath()))
            return std::unexpected(QStringLiteral("Couldn't remove the autostart entry."));
        return {};
    }
    if (auto made = ensurePrivateDirectory(m_paths.autostartFolder()); !made)
        return std::unexpected(made.error());
    // Desktop-entry Exec values quote arguments with double quotes; the path is the only one.
    QString exec = m_executable;
    for (const char c : {'\\', '"', '`', '$'})
        exec.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    file.write("[Desktop Entry]\nType=Application\nName=Kestrova\nExec=\"" + exec.toUtf8() + "\"\n"
               "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace kv
