#include "platform/desktop_trash.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace kv {
namespace {

// The home's data folder does not exist yet, as in a fresh account: the Trash is made, the item
// lands in it (not in the working folder), and its info file names the place escaped, so a file
// manager puts back a name with "%", "#" or accented letters where it came from.
TEST(DesktopTrash, MakesTheHomeTrashAndNamesThePlaceEscaped)
{
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/fresh/share");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString folder = home.path() + QStringLiteral("/Docs #2");
    QDir().mkpath(folder);
    for (const QString name : {QStringLiteral("Résumé 50% #1.txt"), QStringLiteral("A%41.txt"), QStringLiteral("plain.txt")}) {
        const QString path = folder + u'/' + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_FALSE(moveToDesktopTrash(path).has_value()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Trash/files/") + name)) << name.toStdString();
        QFile info(data + QStringLiteral("/Trash/info/") + name + QStringLiteral(".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray place;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("Path="))
                place = line.mid(5);
        EXPECT_EQ(QUrl::fromPercentEncoding(place).toStdString(), QFileInfo(path).absoluteFilePath().toStdString());
        EXPECT_EQ(place.toStdString(), QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/").toStdString());
    }
    EXPECT_EQ(moveToDesktopTrash(folder + QStringLiteral("/gone.txt")).value_or(TrashRefusal{}).kind, TrashFailure::refused);
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace
} // namespace kv
