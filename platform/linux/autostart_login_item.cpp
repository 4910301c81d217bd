/*
 * Switches starting at login on and off through one desktop entry file, which is the sole record
 * of the setting. Nothing is cached: querying, switching and upgrading each go back to the file,
 * so a change made by the desktop's settings is seen at the next call. The upgrade recognises an
 * old entry by its whole text and then rewrites it through the same path as switching on.
 */
#include "platform/linux/autostart_login_item.h"
#include "platform/whole_save_file.h"

#include <QFile>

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
    // Whole trimmed lines are compared, so a trailing carriage return does not hide a match.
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
        // A missing entry counts as already off, so switching off twice succeeds.
        if (QFile::exists(entryPath()) && !QFile::remove(entryPath()))
            return std::unexpected(QStringLiteral("Couldn't remove the autostart entry."));
        return {};
    }
    if (auto made = ensurePrivateDirectory(m_paths.autostartFolder()); !made)
        return std::unexpected(made.error());
    WholeSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    // Started in the background at login: not every session sets DESKTOP_AUTOSTART_ID for the
    // programs it autostarts, and without it a start opens the palette, at every login.
    file.write("[Desktop Entry]\nType=Application\nName=Kestrova\n" + execLine(true) + "\n"
               "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

QByteArray AutostartLoginItem::execLine(bool background) const
{
    // Desktop-entry Exec values quote arguments with double quotes.
    QString exec = m_executable;
    // The backslash has to come first. Handled last, it would double the backslashes added for the
    // other characters: a"b would become a\\"b instead of a\"b.
    for (const char c : {'\\', '"', '`', '$'})
        exec.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    // A single percent sign starts a field code in an Exec line, so a folder named 50% is written
    // as 50%%.
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return "Exec=\"" + exec.toUtf8() + "\"" + (background ? " hide" : "");
}

void AutostartLoginItem::upgradeEarlierEntry()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.read(64 * 1024);
    file.close();
    // Built from the current executable path, so an entry that starts a program elsewhere does not
    // match and stays.
    const QByteArray earlier = "[Desktop Entry]\nType=Application\nName=Kestrova\n" + execLine(false) + "\n"
                               "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    if (text == earlier)
        (void)setEnabled(true);
}

} // namespace kv
