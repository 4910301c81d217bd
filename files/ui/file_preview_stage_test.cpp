#include "files/ui/file_preview_stage.h"

#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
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
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.hasImage(); }));
    EXPECT_EQ(stage.stage(), PreviewStage::thumbnail);
    stage.setPath(link);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stage.stage() == PreviewStage::missing; }));
    EXPECT_FALSE(stage.hasImage());
}

} // namespace
} // namespace kv::files
