#include "calendar/ui/camera_panel.h"

#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_camera_source.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(CameraPanelTest, ShowsThePictureOrWhyThereIsNoneInLightAndDark)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryCameraSource source;
    kit::KitEnvironment kit;
    CameraCoordinator::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [] {};
    services.dismissPanel = [] {};
    services.copyPNG = [](const QByteArray&) {};
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));

    coordinator.open();
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        CameraPanel panel(coordinator, kit);
        EXPECT_EQ(panel.message(), QStringLiteral("No camera on this computer."));
        QImage image(panel.size(), QImage::Format_ARGB32);
        panel.render(&image);
        EXPECT_GT(testing::distinctColours(image), 4);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/camera-none-dark.png") : QStringLiteral("/camera-none-light.png")));
    }
    coordinator.close();

    source.cameras = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}};
    coordinator.open();
    CameraPanel panel(coordinator, kit);
    panel.show();
    EXPECT_TRUE(panel.message().isEmpty());
    const auto buttons = panel.findChildren<QPushButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isVisible(); }), 4);
    QImage image(panel.size(), QImage::Format_ARGB32);
    panel.render(&image);
    EXPECT_GT(testing::distinctColours(image), 20);
    image.save(testing::screenshotFolder(QStringLiteral("calendar")) + QStringLiteral("/camera-live-dark.png"));
}

TEST(CameraPanelTest, OpensCentredAcrossAndAboveTheMiddleOfTheFreeArea)
{
    struct Case {
        QRect available;
        QSize size;
        QPoint origin;
    };
    const Case cases[] = {
        // 1000 high: the middle is at 500, the panel's middle stands 80 above it.
        {QRect(0, 0, 1600, 1000), QSize(480, 380), QPoint(560, 230)},
        // A second screen to the right with a panel bar along its top edge.
        {QRect(1920, 32, 2560, 1408), QSize(480, 380), QPoint(2960, 433)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraPanelOrigin(c.available, c.size), c.origin) << c.available.x();
}

} // namespace
} // namespace kv
