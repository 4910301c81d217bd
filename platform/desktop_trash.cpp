#include "platform/desktop_trash.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

Q_LOGGING_CATEGORY(lcDesktopTrash, "com.kestrova.trash")

namespace kv {

void escapeTrashInfoPath(const QString& original, const QString& pathInTrash)
{
    const QFileInfo trashed(pathInTrash);
    const QString infoPath = trashed.dir().path() + QStringLiteral("/../info/") + trashed.fileName() + QStringLiteral(".trashinfo");
    QFile info(infoPath);
    if (!info.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    // The place as Qt may have written it raw: the item's path, or its end below the top of
    // its file system for a trash there; a line escaped already matches neither.
    const QFileInfo item(original);
    const QByteArray rawPaths[] = {QFile::encodeName(item.absoluteFilePath()),
                                   QFile::encodeName(QFileInfo(item.absolutePath()).canonicalFilePath() + u'/' + item.fileName())};
    const auto isRaw = [&](const QByteArray& value) {
        return std::any_of(std::begin(rawPaths), std::end(rawPaths),
                           [&](const QByteArray& raw) { return !value.isEmpty() && (raw == value || raw.endsWith('/' + value)); });
    };
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QByteArray value = line.mid(5);
        if (!isRaw(value))
            continue;
        const QByteArray escaped = value.toPercentEncoding("/");
        if (escaped != value) {
            line = "Path=" + escaped;
            changed = true;
        }
    }
    if (!changed)
        return;
    WholeSaveFile rewritten(infoPath);
    const QByteArray bytes = lines.join('\n');
    if (rewritten.open(QIODevice::WriteOnly) && rewritten.write(bytes) == bytes.size() && rewritten.commit())
        return;
    // The item is in the Trash all the same; only a file manager's Restore may miss its folder.
    qCWarning(lcDesktopTrash).noquote() << "Couldn't rewrite" << infoPath << "with its place escaped:" << rewritten.errorString();
}

std::optional<TrashRefusal> moveToDesktopTrash(const QString& path)
{
    // The home Trash is made here first (the Trash layout lets any program make it), or nothing
    // is moved: Qt would otherwise put the item in ./files of wherever the program started.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    if (!dataHome.isEmpty() && !QFileInfo(homeTrash).isDir() && QDir().mkpath(dataHome))
        QDir(dataHome).mkdir(QStringLiteral("Trash"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (dataHome.isEmpty() || !QFileInfo(homeTrash).isDir())
        return TrashRefusal{TrashFailure::noTrashFolder, {}};
    QFile file(path);
    if (!file.moveToTrash())
        return TrashRefusal{TrashFailure::refused, file.errorString()};
    // Once moved, the file's name is its place in the Trash.
    escapeTrashInfoPath(path, file.fileName());
    return std::nullopt;
}

} // namespace kv
