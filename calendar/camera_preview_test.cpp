/*
 * Runs CameraPreviewController against an in-memory camera source whose cameras, refusal and
 * unplugging are set by the test. The fixture wires the panel services to counters, so a test sees
 * how often the panel was shown and dismissed. Answers are gathered in vectors rather than single
 * flags, so a missing or repeated answer shows up as a wrong length.
 */
#include "calendar/camera_preview.h"

#include "platform/memory/memory_camera_source.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class CameraPreviewTest : public ::testing::Test {
protected:
    CameraPreviewTest()
    {
        CameraPreviewController::Services services;
        services.source = [this]() -> CameraSource& { return source; };
        services.showPanel = [this] { ++shows; };
        services.dismissPanel = [this] { ++dismissals; };
        preview = std::make_unique<CameraPreviewController>(std::move(services));
        meeting.id = meeting.title = QStringLiteral("Standup");
    }

    // Declared before the controller and so destroyed after it, since the controller's destructor
    // may still stop this source.
    MemoryCameraSource source;
    std::unique_ptr<CameraPreviewController> preview;
    MeetingEvent meeting;
    int shows = 0, dismissals = 0;
};

TEST_F(CameraPreviewTest, TheAnswerComesOnceAndTheCameraStopsWithIt)
{
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    std::vector<bool> answers, second;
    preview->present(meeting, QDateTime::currentDateTime(), [&](bool join) { answers.push_back(join); });
    // Checked with no waiting: the in-memory source reports its feed before present() returns.
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(preview->feed(), CameraFeed::live);
    EXPECT_TRUE(source.isRunning());
    ASSERT_TRUE(preview->frame());

    // A second request while the first is up is declined at once; the first still waits.
    preview->present(meeting, QDateTime::currentDateTime(), [&](bool join) { second.push_back(join); });
    EXPECT_EQ(second, std::vector<bool>{false});
    EXPECT_TRUE(answers.empty());

    preview->finish(true);
    preview->finish(false); // a late second key finds no question
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(preview->isPresenting());
}

TEST_F(CameraPreviewTest, WithoutAUsableCameraThePreviewStillAsks)
{
    struct Case {
        bool hasCamera;
        bool denied;
        CameraFeed feed;
    };
    // The first case has no camera at all, the second has one that refuses to open.
    for (const Case& c : {Case{false, false, CameraFeed::noCamera}, Case{true, true, CameraFeed::denied}}) {
        source.cameras.clear();
        if (c.hasCamera)
            source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
        source.denied = c.denied;
        std::vector<bool> answers;
        preview->present(meeting, QDateTime::currentDateTime(), [&](bool join) { answers.push_back(join); });
        EXPECT_EQ(preview->feed(), c.feed);
        EXPECT_FALSE(preview->frame());
        // Ends this question; while it stayed open, the next case's present() would be declined
        // and the feed would remain noCamera.
        preview->finish(false);
        EXPECT_EQ(answers, std::vector<bool>{false});
    }
    // A camera unplugged during the preview leaves the question up, without a picture.
    source.denied = false;
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    std::vector<bool> answers;
    preview->present(meeting, QDateTime::currentDateTime(), [&](bool join) { answers.push_back(join); });
    // Takes the feed from live to noCamera through onLost while the answer is still open.
    source.unplug();
    EXPECT_TRUE(preview->isPresenting());
    EXPECT_EQ(preview->feed(), CameraFeed::noCamera);
    preview->finish(true);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

} // namespace
} // namespace kv
