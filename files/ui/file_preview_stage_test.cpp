/*
 * Checks the choice of the stage as a plain table, then drives the real widget against files made
 * in a temporary home. Probes and thumbnails answer later through the event loop, so the tests
 * wait on a condition and check directly only what one call or one answer settles on the spot. The
 * last test installs a factory shared by the whole process and needs the media module on disk.
 */
#include "files/ui/file_preview_stage.h"

#include "files/ui/preview_modules.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace kv::files {
namespace {

TEST(FilePreviewStage, StageByProbeAndKind)
{
    using S = PreviewStage;
    const FileProbe file {true, false};
    const FileProbe gone {false, false};
    struct Row {
        std::optional<FileProbe> probe;
        FileKind kind;
        S stage;
    };
    // The first two rows pin the order of the checks: a probe not yet made wins over a film's
    // kind, and a file that is gone wins over an image's.
    const std::vector<Row> rows {
        {std::nullopt, FileKind::movie, S::thumbnail}, // not probed yet
        {gone, FileKind::image, S::missing},
        {file, FileKind::movie, S::movie},
        {file, FileKind::audio, S::audio},
        {file, FileKind::pdf, S::thumbnail},
        {FileProbe {true, true}, FileKind::folder, S::thumbnail},
        {file, FileKind::file, S::thumbnail},
    };
    for (const Row& row : rows)
        EXPECT_EQ(choosePreviewStage(row.probe, row.kind), row.stage) << int(row.kind);
    EXPECT_EQ(previewGlyph(FileKind::pdf), "doc.richtext");
    EXPECT_EQ(previewGlyph(FileKind::file), "doc");
}

TEST(FilePreviewStage, ProbesThenShowsTheThumbnailOrTheNotice)
{
    testing::TemporaryHome home;
    const QString picture = home.path() + "/p.png";
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
    const QString link = home.path() + "/dangling.png";
    ASSERT_TRUE(QFile::link(home.path() + "/nowhere.png", link));
    EXPECT_EQ(probeFile(picture), (FileProbe {true, false}));
    EXPECT_EQ(probeFile(home.path()), (FileProbe {true, true}));
    EXPECT_EQ(probeFile(link), FileProbe {});

    kit::KitEnvironment environment;
    FilePreviewStage stage(environment);
    stage.resize(400, 300);
    stage.setPath(picture);
    // Waits for the image, since the stage reads thumbnail even before the probe and would prove
    // nothing.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.hasImage(); }));
    EXPECT_EQ(stage.stage(), PreviewStage::thumbnail);
    stage.setPath(link);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.stage() == PreviewStage::missing; }));
    // No second wait: the answer that turns the stage to missing clears the image in the same
    // step.
    EXPECT_FALSE(stage.hasImage());
}

TEST(FilePreviewStage, ComingBackOnScreenLooksAtThePathAgain)
{
    testing::TemporaryHome home;
    const QString picture = home.path() + "/gone.png";
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(picture));

    kit::KitEnvironment environment;
    QWidget window;
    window.resize(400, 300);
    // Declared after the window, so it is destroyed first and leaves its parent; the other way
    // round the window would delete an object on the stack.
    FilePreviewStage stage(environment, &window);
    stage.resize(400, 300);
    window.show();
    stage.setPath(picture);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.hasImage() && stage.stage() == PreviewStage::thumbnail; }));

    // Deleted while another entry was shown: the same entry again shows the notice.
    stage.hide();
    ASSERT_TRUE(QFile::remove(picture));
    // The path does not change, so the new probe comes from the show event alone. Until it
    // answers, the kept one still says the file exists.
    stage.show();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.stage() == PreviewStage::missing; }));
    EXPECT_FALSE(stage.hasImage());

    // And put back: its thumbnail again.
    stage.hide();
    ASSERT_TRUE(image.save(picture));
    stage.show();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.stage() == PreviewStage::thumbnail && stage.hasImage(); }));
}

TEST(FilePreviewStage, SoundGetsAPausedPlayerOnlyWhileTheStageIsOnScreen)
{
    const QString module = QStringLiteral(KV_MODULE_DIR) + "/libkestrova-media.so";
    if (!QFileInfo::exists(module))
        GTEST_SKIP() << "built without Qt Multimedia";
    setPreviewPlayerFactory(modulePlayerFactory(module));
    testing::TemporaryHome home;
    // The type registry of the system, seen from inside the test home.
    QDir().mkpath(home.path() + "/usr/share");
    QFile::link("/usr/share/mime", home.path() + "/usr/share/mime");
    // Not playable: the player is handed it all the same.
    const QString sound = home.writeFile("Music/take.wav", "RIFF");
    const QString picture = home.path() + "/p.png";
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));

    kit::KitEnvironment environment;
    QWidget window;
    window.resize(400, 300);
    FilePreviewStage stage(environment, &window);
    stage.resize(400, 300);
    window.show();
    stage.setPath(sound);
    EXPECT_FALSE(stage.showsPlayer()); // the thumbnail stage until the probe answers
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.showsPlayer(); }));
    EXPECT_FALSE(stage.isPlaying()); // never by itself
    EXPECT_EQ(window.focusWidget(), nullptr);
    // Sound has no picture: the player leaves that area to the artwork drawn behind it.
    const auto players = stage.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(players.empty());
    // Starts as the wrong answer, so the false below must have come from the player.
    bool showsPicture = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(players.front(), "showsPicture", Q_RETURN_ARG(bool, showsPicture)));
    EXPECT_FALSE(showsPicture);
    EXPECT_FALSE(stage.hasArtwork()); // none in the file: the waveform symbol stands in

    window.hide(); // the palette put away: stopped and let go
    EXPECT_FALSE(stage.showsPlayer());
    window.show();
    // No wait is needed: the stage still has the probe from before the window was hidden and takes
    // up the player on it.
    EXPECT_TRUE(stage.showsPlayer());
    stage.setPath(picture);
    // The name alone makes the picture an image, so setPath takes the file from the player before
    // the new probe answers.
    EXPECT_FALSE(stage.showsPlayer());
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.hasImage(); }));
    // The factory outlives this test; emptying it leaves later stages in this process without a
    // player.
    setPreviewPlayerFactory({});
}

} // namespace
} // namespace kv::files
