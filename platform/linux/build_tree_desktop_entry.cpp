#include "platform/linux/build_tree_desktop_entry.h"

#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv {

namespace {

// The line by which an entry is known as one a build tree wrote, and so its own to rewrite.
constexpr char kBuildTreeMark[] = "X-Kestrova-Build-Tree=true";

QString buildTreeEntryFileName() { return QLatin1String(kBundleIdentifier) + QStringLiteral(".desktop"); }

// Desktop-entry Exec values quote arguments with double quotes; a value string escapes its
// backslashes and line breaks.
QByteArray quotedExecArgument(const QString& path)
{
    QString quoted = path;
    for (const char c : {'\\', '"', '`', '$'})
        quoted.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray desktopEntryValue(const QString& text)
{
    QByteArray value = text.toUtf8();
    value.replace('\\', "\\\\");
    value.replace('\n', "\\n");
    return value;
}

} // namespace

QByteArray buildTreeDesktopEntryText(const QString& executable)
{
    QByteArray text = "[Desktop Entry]\nType=Application\nName=Kestrova\nComment=Keyboard launcher and command palette (run from "
                      "its build tree)\n";
    // An Exec line, once escaped, is a value string too.
    text += "Exec=" + desktopEntryValue(QString::fromUtf8(quotedExecArgument(executable))) + '\n';
    const QString icon = QFileInfo(executable).absolutePath() + QStringLiteral("/icons/256x256/apps/") + QLatin1String(kBundleIdentifier)
                         + QStringLiteral(".png");
    if (QFileInfo(icon).isFile())
        text += "Icon=" + desktopEntryValue(icon) + '\n';
    // Out of the desktop's application lists: the launcher's own copy is started from the build tree.
    text += "Terminal=false\nNoDisplay=true\nStartupWMClass=kestrova\n";
    text += kBuildTreeMark;
    text += '\n';
    return text;
}

std::expected<bool, QString> keepBuildTreeDesktopEntry(const Paths& paths, const QStringList& dataDirs, const QString& executable)
{
    for (const QString& dir : dataDirs)
        if (!dir.isEmpty() && QFileInfo::exists(QDir(dir).filePath(QStringLiteral("applications/") + buildTreeEntryFileName())))
            return false;
    const QString path = paths.userApplicationsFolder() + QLatin1Char('/') + buildTreeEntryFileName();
    const QByteArray wanted = buildTreeDesktopEntryText(executable);
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = existing.read(64 * 1024);
        existing.close();
        if (text == wanted || !text.split('\n').contains(QByteArray(kBuildTreeMark)))
            return false;
    }
    if (!QDir().mkpath(paths.userApplicationsFolder()))
        return std::unexpected(QStringLiteral("Couldn't make the folder %1.").arg(paths.userApplicationsFolder()));
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    file.write(wanted);
    if (!file.commit())
        return std::unexpected(file.errorString());
    return true;
}

} // namespace kv
