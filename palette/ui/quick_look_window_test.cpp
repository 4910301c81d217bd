#include "palette/ui/quick_look_window.h"

#include "platform/memory/memory_keyboard_layout.h"
#include "platform/scheduler.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
    QuickLookWindow& window() { return *static_cast<QuickLookWindow*>(quickLook.panel()); }

    QTemporaryDir dir;
    QtScheduler scheduler;
    MemoryKeyboardLayout layout;
    PaletteQuickLookController quickLook{
        scheduler, [this] { return std::make_unique<QuickLookWindow>(quickLook, &layout); }, [] { return true; }};
};

TEST_F(QuickLookWindowTest, ShowsImagesTextAndOtherFilesWithoutRunningThem)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(image.save(png));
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
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    quickLook.toggle(QUrl::fromLocalFile(script), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::text);
    const QString binary = write(QStringLiteral("blob.bin"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10));
    quickLook.toggle(QUrl::fromLocalFile(binary), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::info);
    EXPECT_TRUE(window().shownText().startsWith(QStringLiteral("blob.bin\n")));
    EXPECT_FALSE(QFile::exists(script + QStringLiteral(".ran")));

    // A file that is gone, or a long text, still shows something sensible.
    quickLook.toggle(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))), QString());
    EXPECT_EQ(window().shownKind(), QuickLookKind::info);
    const QString big = write(QStringLiteral("big.txt"), QByteArray(QuickLookWindow::kTextLimit + 10, 'a'));
    quickLook.toggle(QUrl::fromLocalFile(big), QString());
    EXPECT_EQ(window().shownText().size(), QuickLookWindow::kTextLimit + 2); // cut, with an ellipsis line
}

TEST_F(QuickLookWindowTest, KeysCloseThePreviewAndEndTheControl)
{
    const QString notes = write(QStringLiteral("notes.txt"), "text");
    quickLook.toggle(QUrl::fromLocalFile(notes), QString());
    ASSERT_TRUE(window().isVisible());
    QTest::keyClick(&window(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(quickLook.item()); // hiding the window ended the palette's control

    quickLook.toggle(QUrl::fromLocalFile(notes), QString());
    QTest::keyClick(&window(), Qt::Key_Down);
    EXPECT_TRUE(window().isVisible());
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
}

} // namespace
} // namespace kv
