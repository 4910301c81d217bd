#include "calendar/camera_coordinator.h"

#include "platform/memory/memory_camera_source.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QImage>

#include <utility>

#include <gtest/gtest.h>

namespace kv {
namespace {

class CameraCoordinatorTest : public ::testing::Test {
protected:
    CameraCoordinatorTest() : scheduler(clock)
    {
        CameraCoordinator::Services services;
        services.source = [this]() -> CameraSource& { return source; };
        services.showPanel = [this] { ++shows; };
        services.dismissPanel = [this] { ++dismissals; };
        services.copyPNG = [this](const QByteArray& png) {
            copied = png;
            return clipboardTakes;
        };
        services.showMessage = [this](const QString& m, kit::DialogTone) { messages.push_back(m); };
        coordinator = std::make_unique<CameraCoordinator>(scheduler, std::move(services));
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    MemoryCameraSource source;
    std::unique_ptr<CameraCoordinator> coordinator;
    int shows = 0, dismissals = 0;
    QByteArray copied;
    bool clipboardTakes = true;
    std::vector<QString> messages;
};

TEST_F(CameraCoordinatorTest, APhotoIsCopiedMirroredLikeThePicture)
{
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    coordinator->open();
    ASSERT_EQ(coordinator->feed(), CameraFeed::live);
    EXPECT_FALSE(coordinator->canSwitchCamera());
    coordinator->open(); // only raises the open panel
    EXPECT_EQ(shows, 2);
    // The generated picture has a white mark in its top-left corner; mirrored it is top-right.
    const QImage shown = *coordinator->frame();
    EXPECT_EQ(shown.pixel(shown.width() - 1, 0), 0xffffffffu);
    coordinator->takePhoto();
    EXPECT_EQ(dismissals, 1);
    // The photo is encoded off the main thread: the panel is gone before the clipboard has it.
    EXPECT_TRUE(copied.isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(messages.back(), QStringLiteral("Photo copied"));
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(copied, "PNG"));
    EXPECT_EQ(photo.pixel(photo.width() - 1, 0), 0xffffffffu);
    EXPECT_NE(photo.pixel(0, 0), 0xffffffffu);
    EXPECT_FALSE(source.isRunning());

    coordinator->open();
    coordinator->toggleMirrored();
    copied.clear();
    coordinator->takePhoto();
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    ASSERT_TRUE(photo.loadFromData(copied, "PNG"));
    EXPECT_EQ(photo.pixel(0, 0), 0xffffffffu);
}

// A photo the clipboard does not take is said to have failed, not to have been copied.
TEST_F(CameraCoordinatorTest, APhotoTheClipboardRefusesIsNotReportedAsCopied)
{
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    coordinator->open();
    ASSERT_EQ(coordinator->feed(), CameraFeed::live);
    clipboardTakes = false;
    coordinator->takePhoto();
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), QStringLiteral("Couldn't copy the photo to the clipboard."));
}

// A photo taken just before the panel was closed still reaches the clipboard, and the camera
// stops once it has answered; one taken from an earlier panel does not close a newer one.
TEST_F(CameraCoordinatorTest, APhotoTakenBeforeClosingStillArrives)
{
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    source.stallCaptures = true;
    coordinator->open();
    coordinator->takePhoto();
    coordinator->close();
    EXPECT_FALSE(coordinator->isOpen());
    EXPECT_TRUE(source.isRunning()) << "kept for the photo under way";
    ASSERT_TRUE(source.stalledCapture);
    source.stalledCapture(source.latestFrame());
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(messages.back(), QStringLiteral("Photo copied"));
    EXPECT_FALSE(source.isRunning());

    copied.clear();
    coordinator->open();
    coordinator->takePhoto();
    auto answer = std::exchange(source.stalledCapture, {});
    coordinator->close();
    // Opened again before the photo answered: the panel comes back on the running camera, which
    // is not started anew (that would drop the photo, which would then end at its deadline).
    coordinator->open();
    ASSERT_TRUE(coordinator->isOpen());
    EXPECT_EQ(coordinator->feed(), CameraFeed::live);
    answer(source.latestFrame());
    EXPECT_TRUE(coordinator->isOpen()) << "the newer panel stays";
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(messages.back(), QStringLiteral("Photo copied"));
    EXPECT_TRUE(source.isRunning()) << "the newer panel still shows the camera";
    // And the newer panel takes its own photo.
    coordinator->takePhoto();
    ASSERT_TRUE(source.stalledCapture);
    std::exchange(source.stalledCapture, {})(source.latestFrame());
    EXPECT_FALSE(coordinator->isOpen());
}

TEST_F(CameraCoordinatorTest, APhotoKeepsTheMirroringItWasTakenWith)
{
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    source.stallCaptures = true;
    coordinator->open();
    coordinator->takePhoto(); // mirrored, as the picture is
    coordinator->toggleMirrored();
    ASSERT_TRUE(source.stalledCapture);
    source.stalledCapture(MemoryCameraSource::generatedFrame(QStringLiteral("front")));
    ASSERT_TRUE(testing::waitUntil([&] { return !copied.isEmpty(); }));
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(copied, "PNG"));
    EXPECT_EQ(photo.pixel(photo.width() - 1, 0), 0xffffffffu);
    EXPECT_NE(photo.pixel(0, 0), 0xffffffffu);

    // A frame whose pixels do not fill it cannot be encoded: nothing is copied, and it says so.
    copied.clear();
    coordinator->open();
    coordinator->takePhoto();
    ASSERT_TRUE(source.stalledCapture);
    source.stalledCapture(CameraFrame{4, 4, QByteArray(3, '\0')});
    ASSERT_TRUE(testing::waitUntil([&] { return messages.back() == QStringLiteral("Couldn't take the photo"); }));
    EXPECT_TRUE(copied.isEmpty());
}

TEST_F(CameraCoordinatorTest, SwitchingGoesRoundTheCameras)
{
    source.cameras = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}, {QStringLiteral("c"), QStringLiteral("C")}};
    coordinator->open();
    EXPECT_TRUE(coordinator->canSwitchCamera());
    std::vector<QString> seen{*source.currentDevice()};
    for (int i = 0; i < 3; ++i) {
        coordinator->switchCamera();
        seen.push_back(*source.currentDevice());
    }
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
}

TEST_F(CameraCoordinatorTest, DeniedAndMissingCamerasOpenThePanelWithTheirSentence)
{
    coordinator->open();
    EXPECT_EQ(coordinator->feed(), CameraFeed::noCamera);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(coordinator->frame(), std::nullopt);
    coordinator->takePhoto(); // Return without a picture does nothing
    EXPECT_EQ(source.captures, 0);
    coordinator->close();
    source.cameras = {{QStringLiteral("a"), QStringLiteral("A")}};
    source.denied = true;
    coordinator->open();
    EXPECT_EQ(coordinator->feed(), CameraFeed::denied);
}

TEST_F(CameraCoordinatorTest, AStalledPhotoAndAnUnpluggedCameraCloseThePanelAndSaySo)
{
    source.cameras = {{QStringLiteral("a"), QStringLiteral("A")}};
    source.stallCaptures = true;
    coordinator->open();
    coordinator->takePhoto();
    coordinator->takePhoto(); // one photo at a time
    EXPECT_EQ(source.captures, 1);
    EXPECT_TRUE(coordinator->isOpen());
    scheduler.advance(CameraCoordinator::kPhotoDeadline);
    EXPECT_FALSE(coordinator->isOpen());
    EXPECT_EQ(messages.back(), QStringLiteral("Couldn't take the photo: the camera did not answer."));
    EXPECT_TRUE(copied.isEmpty());

    source.stallCaptures = false;
    coordinator->open();
    ASSERT_TRUE(coordinator->isOpen());
    source.unplug();
    EXPECT_FALSE(coordinator->isOpen());
    EXPECT_EQ(messages.back(), QStringLiteral("The camera went away."));
    EXPECT_EQ(coordinator->feed(), CameraFeed::noCamera);
}

} // namespace
} // namespace kv
