/*
 * Drives the preview window through its controller: each test toggles URLs of files in a temporary
 * folder and reads back the kind, title, text or visibility. Toggling another file replaces what
 * is shown, while toggling the same one again closes the window, and the tests rely on both.
 */
#include "palette/ui/quick_look_window.h"

#include "platform/memory/memory_keyboard_layout.h"
#include "platform/scheduler.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kv {
namespace {

class QuickLookWindowTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The cast holds because the factory below builds no other kind of panel.
    QuickLookWindow& window() { return *static_cast<QuickLookWindow*>(quickLook.panel()); }

    QTemporaryDir dir;
    QtScheduler scheduler;
    MemoryKeyboardLayout layout;
    // Declared last and so destroyed first, while the scheduler and the layout its window points
    // to still exist.
    PaletteQuickLookController quickLook{
        scheduler, [this] { return std::make_unique<QuickLookWindow>(quickLook, &layout); }, [] { return true; }};
};

TEST_F(QuickLookWindowTest, ShowsImagesTextAndOtherFilesWithoutRunningThem)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(image.save(png));
    // An empty title is passed, and the file's name is expected in its place.
    quickLook.toggle(QUrl::fromLocalFile(png), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::image);
    EXPECT_EQ(window().shownTitle(), QStringLiteral("red.png"));

    const QString notes = write(QStringLiteral("notes.txt"), "first line\nsecond line\n");
    quickLook.toggle(QUrl::fromLocalFile(notes), QStringLiteral("My notes"));
    EXPECT_EQ(window().shownKind(), QuickLookKind::text);
    EXPECT_EQ(window().shownTitle(), QStringLiteral("My notes"));
    EXPECT_EQ(window().shownText(), QStringLiteral("first line\nsecond line\n"));

    // An executable script is shown as text, a binary as its kind and size; neither runs.
    const QString script = write(QStringLiteral("run.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
    // Made executable so that the check for the ".ran" file means something: the script could run
    // if it were launched.
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    quickLook.toggle(QUrl::fromLocalFile(script), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::text);
    // The length is given because the bytes contain zeros, where a plain literal would end. The
    // literal is split after \x7f because the E would be read as another hex digit.
    const QString binary = write(QStringLiteral("blob.bin"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10));
    quickLook.toggle(QUrl::fromLocalFile(binary), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::info);
    // Only the title line is compared; the kind, size and date below it vary with the system and
    // locale.
    EXPECT_TRUE(window().shownText().startsWith(QStringLiteral("blob.bin\n")));
    EXPECT_FALSE(QFile::exists(script + QStringLiteral(".ran")));

    // A file that is gone, or a long text, still shows something sensible.
    quickLook.toggle(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::info);
    // Ten bytes over the limit: 262144 letters are kept, and the line break and the ellipsis add
    // one unit each, 262146 in all.
    const QString big = write(QStringLiteral("big.txt"), QByteArray(QuickLookWindow::kTextLimit + 10, 'a'));
    quickLook.toggle(QUrl::fromLocalFile(big), QString());
    EXPECT_EQ(window().shownText().size(), QuickLookWindow::kTextLimit + 2); // cut, with an ellipsis line
}

// A name that is not UTF-8 is shown from its own bytes, never from the file its text stands for.
TEST_F(QuickLookWindowTest, ANameThatIsNotUtf8ShowsItsOwnFile)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    // Uses the system calls because a QFile name passes through QString, which cannot carry the
    // lone byte E9.
    auto writeBytes = [](const QByteArray& path, const QByteArray& content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
        ::close(fd);
    };
    writeBytes(folder + "/caf\xe9.txt", "the latin-1 name");
    // What the name's text encodes back to: the file a lossy conversion would open instead.
    writeBytes(folder + "/caf\xef\xbf\xbd.txt", "another file");
    // Slashes stay as they are and E9 becomes %E9, so the URL keeps the exact byte that the
    // title's text has lost.
    const QUrl url = QUrl::fromEncoded("file://" + (folder + "/caf\xe9.txt").toPercentEncoding("/"), QUrl::StrictMode);
    quickLook.toggle(url, QStringLiteral("caf\uFFFD.txt"));
    EXPECT_EQ(window().shownKind(), QuickLookKind::text);
    EXPECT_EQ(window().shownText(), QStringLiteral("the latin-1 name"));
    EXPECT_EQ(window().shownTitle(), QStringLiteral("caf\uFFFD.txt"));

    // The file with the replacement character in its name is still there, so falling back to the
    // name's text would show "another file" as text.
    ASSERT_EQ(::unlink((folder + "/caf\xe9.txt").constData()), 0);
    quickLook.toggle(url, QStringLiteral("caf\uFFFD.txt")); // closes
    quickLook.toggle(url, QStringLiteral("caf\uFFFD.txt"));
    EXPECT_EQ(window().shownKind(), QuickLookKind::info) << "gone, and not stood in for";
}

TEST_F(QuickLookWindowTest, KeysCloseThePreviewAndEndTheControl)
{
    const QString notes = write(QStringLiteral("notes.txt"), "text");
    quickLook.toggle(QUrl::fromLocalFile(notes), QString());
    ASSERT_TRUE(window().isVisible());
    // The window itself closes only on Escape and Space, so this close has to come through the
    // controller's handleKey.
    QTest::keyClick(&window(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(quickLook.item()); // hiding the window ended the palette's control

    quickLook.toggle(QUrl::fromLocalFile(notes), QString());
    // A key that moves through the list must leave the preview open.
    QTest::keyClick(&window(), Qt::Key_Down);
    EXPECT_TRUE(window().isVisible());
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
}

} // namespace
} // namespace kv
