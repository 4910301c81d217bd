#include "files/desktop/qt_file_desktop.h"

#include "testing/temp_home.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace kv::files {
namespace {

TEST(QtFileDesktopTest, ClipboardTrashAndMissingFiles)
{
    testing::TemporaryHome home;
    int pastes = 0;
    QtFileDesktop desktop([&] { ++pastes; });

    desktop.setClipboardText("/h/a.txt");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/h/a.txt");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls()) << "plain text only";
    const QString file = home.writeFile("Documents/old.txt", "x");
    desktop.setClipboardFile(QUrl::fromLocalFile(file));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(file)});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file);
    desktop.paste();
    EXPECT_EQ(pastes, 1);

    // The freedesktop trash of the (temporary) home.
    ASSERT_TRUE(desktop.moveToTrash(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QDir(home.paths().dataHome() + "/Trash/files").isEmpty());
    EXPECT_FALSE(desktop.moveToTrash(file));

    std::optional<QString> error;
    desktop.open(QUrl::fromLocalFile(file), [&](std::optional<QString> e) { error = e; });
    EXPECT_EQ(error, QString("The file doesn’t exist."));
}

} // namespace
} // namespace kv::files
