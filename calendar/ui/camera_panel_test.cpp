#include "calendar/ui/camera_panel.h"
#include "calendar/ui/camera_preview_panel.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/memory/memory_camera_source.h"
#include "platform/memory/memory_floating_window_state.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QAbstractButton>

#include "palette/kit/ui/kit_widget.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A panel that loses the keyboard closes, unless the loss is the window manager settling focus
// just after it opened (the palette hiding under it) or the click went to a dock.
TEST(CameraFocusWatchTest, ClosesOnFocusLossButNotForDocksOrTheFirstSettling)
{
    struct Case {
        const char* name;
        int heldPolls;   // polls the panel had the keyboard before losing it
        bool overDock;   // the pointer rests on a dock when it is lost
        bool cancelled;  // closed at the poll that sees the loss
        bool retaken;    // took the keyboard back instead
    };
    const Case cases[] = {
        {"settled, lost to another window", 3, false, true, false},
        {"lost while focus still settles", 1, false, false, true},
        {"settled, lost to a dock", 5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget panel;
        panel.resize(100, 100);
        panel.show();
        MemoryFloatingWindowState floating;
        int cancels = 0;
        CameraFocusWatch watch(panel, &floating, [&] { ++cancels; });
        watch.start();
        const quintptr own = quintptr(panel.winId());
        watch.poll();
        EXPECT_EQ(cancels, 0) << "a panel that never had the keyboard waits for it";
        floating.keyboardStays = true;
        floating.takeKeyboardFocus(own);
        for (int i = 0; i < c.heldPolls; ++i)
            watch.poll();
        EXPECT_EQ(floating.floated, std::vector<quintptr>{own}) << "asked once to stay on every workspace";
        floating.takeKeyboardFocus(4242); // another application's window
        floating.overDock = c.overDock;
        watch.poll();
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
        EXPECT_EQ(watch.isParked(), c.overDock);
        if (c.retaken) {
            // The panel asked for the keyboard back and counts as unsettled again: once it holds
            // it, a real loss closes it.
            floating.takeKeyboardFocus(own);
            for (int i = 0; i < 3; ++i)
                watch.poll();
            floating.takeKeyboardFocus(4242);
            watch.poll();
            EXPECT_EQ(cancels, 1);
        }
        if (c.overDock) {
            watch.poll();
            EXPECT_EQ(cancels, 0) << "the pointer may leave the dock; only the keyboard moving on counts";
            floating.overDock = false;
            floating.takeKeyboardFocus(own); // a click back into the panel
            watch.poll();
            EXPECT_FALSE(watch.isParked());
            floating.takeKeyboardFocus(4242);
            floating.overDock = true;
            watch.poll();
            ASSERT_TRUE(watch.isParked());
            floating.takeKeyboardFocus(777); // the click into another window
            watch.poll();
            EXPECT_EQ(cancels, 1);
        }
    }
}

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
    services.copyPNG = [](const QByteArray&) { return true; };
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));

    coordinator.open();
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        CameraPanel panel(coordinator, kit);
        EXPECT_EQ(panel.message(), QStringLiteral("No camera on this computer."));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->text(QAccessible::Description), panel.message())
            << "the reason drawn on the stage is heard too";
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
    const auto buttons = panel.findChildren<QAbstractButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](QAbstractButton* b) { return b->isVisible(); }), 4);
    QImage image(panel.size(), QImage::Format_ARGB32);
    panel.render(&image);
    EXPECT_GT(testing::distinctColours(image), 20);
    image.save(testing::screenshotFolder(QStringLiteral("calendar")) + QStringLiteral("/camera-live-dark.png"));
}

// Where a compositor runs, the panel is the kit's glass under its panel tint, rounded at 20
// with see-through corners, like the palette's other panels; without one the window's shape
// rounds it.
TEST(CameraPanelTest, TheBackdropIsThePanelGlassRoundedAtTwenty)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryCameraSource source;
    kit::KitEnvironment kit;
    CameraCoordinator::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [] {};
    services.dismissPanel = [] {};
    services.copyPNG = [](const QByteArray&) { return true; };
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));
    coordinator.open();

    const bool before = kit::translucentWindowsAvailable();
    kit::setTranslucentWindowsAvailable(true);
    {
        CameraPanel panel(coordinator, kit);
        EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(panel.mask().isEmpty());
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "the corner is see-through";
        EXPECT_EQ(qAlpha(image.pixel(1, image.height() - 2)), 0);
        // The glass under the tint, not an opaque window colour: the row shows what lies behind.
        const QRgb row = image.pixel(image.width() / 2, image.height() - 4);
        EXPECT_GT(qAlpha(row), 0);
        EXPECT_LT(qAlpha(row), 255);
    }
    kit::setTranslucentWindowsAvailable(false);
    {
        CameraPanel panel(coordinator, kit);
        EXPECT_FALSE(panel.mask().isEmpty()) << "without a compositor the window's shape rounds it";
    }
    kit::setTranslucentWindowsAvailable(before);
    coordinator.close();
}

// The stage spans the panel's 560 points over the row: Mirror and Switch Camera at the start,
// Close then Take Photo at the end, 8 apart and 12 in; Close and Take Photo show their keys on
// hover, and Mirror looks pressed while the picture is mirrored.
TEST(CameraPanelTest, TheRowHoldsItsButtonsInOrderUnderAFullWidthStage)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryCameraSource source;
    source.cameras = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}};
    kit::KitEnvironment kit;
    CameraCoordinator::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [] {};
    services.dismissPanel = [] {};
    services.copyPNG = [](const QByteArray&) { return true; };
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));
    coordinator.open();
    CameraPanel panel(coordinator, kit, nullptr, &scheduler);
    panel.show();
    EXPECT_EQ(panel.width(), 560);
    const auto button = [&](const char* name) { return panel.findChild<kit::ModalActionButton*>(QString::fromLatin1(name)); };
    auto* mirror = button("cameraMirror");
    auto* flip = button("cameraSwitch");
    auto* close = button("cameraClose");
    auto* photo = button("cameraTakePhoto");
    ASSERT_TRUE(mirror && flip && close && photo);
    EXPECT_EQ(mirror->geometry().left(), 12);
    EXPECT_EQ(flip->geometry().left(), mirror->geometry().right() + 1 + 8);
    EXPECT_EQ(photo->geometry().right() + 1, 560 - 12);
    EXPECT_EQ(close->geometry().right() + 1 + 8, photo->geometry().left());
    EXPECT_GE(close->geometry().top(), 315 + 12) << "the row reaches into the stage";
    EXPECT_EQ(photo->role(), kit::ModalButtonRole::primary);
    EXPECT_EQ(close->role(), kit::ModalButtonRole::cancel);
    EXPECT_NE(kit::tooltipControllerOf(close), nullptr) << "Close shows no esc key cap";
    EXPECT_NE(kit::tooltipControllerOf(photo), nullptr) << "Take Photo shows no return key cap";
    EXPECT_EQ(kit::tooltipControllerOf(mirror), nullptr);

    const bool mirrored = coordinator.mirrored();
    EXPECT_EQ(mirror->role(), mirrored ? kit::ModalButtonRole::primary : kit::ModalButtonRole::cancel);
    coordinator.toggleMirrored();
    panel.refresh();
    EXPECT_EQ(mirror->role(), mirrored ? kit::ModalButtonRole::cancel : kit::ModalButtonRole::primary);
    coordinator.close();
}

// The panel has no title bar: a drag from anywhere on its background moves it.
TEST(CameraPanelTest, ADragOnTheBackgroundMovesThePanel)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryCameraSource source;
    kit::KitEnvironment kit;
    CameraCoordinator::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [] {};
    services.dismissPanel = [] {};
    services.copyPNG = [](const QByteArray&) { return true; };
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));
    coordinator.open();
    CameraPanel panel(coordinator, kit, nullptr, &scheduler);
    panel.move(100, 100);
    panel.show();
    const QPoint start = panel.pos();
    const QPoint inside(200, 100); // on the stage
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inside), QPointF(panel.mapToGlobal(inside)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &press);
    const QPoint to = inside + QPoint(40, 25);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(panel.mapToGlobal(inside) + QPoint(40, 25)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(panel.mapToGlobal(inside) + QPoint(40, 25)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &release);
    EXPECT_EQ(panel.pos(), start + QPoint(40, 25));
    coordinator.close();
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

// Both panels are kept between openings: a changed interface size resizes them and a changed
// look repaints them while they are up, and either reaches the next opening.
TEST(CameraPanelTest, PanelsFollowTheInterfaceSizeAndLookWhileKept)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryCameraSource source;
    kit::KitEnvironment kit;
    CameraCoordinator::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [] {};
    services.dismissPanel = [] {};
    services.copyPNG = [](const QByteArray&) { return true; };
    services.showMessage = [](const QString&, kit::DialogTone) {};
    CameraCoordinator coordinator(scheduler, std::move(services));
    coordinator.open();
    CameraPanel camera(coordinator, kit);
    CameraPreviewController::Services previewServices;
    previewServices.source = [&]() -> CameraSource& { return source; };
    previewServices.showPanel = [] {};
    previewServices.dismissPanel = [] {};
    CameraPreviewController preview(std::move(previewServices));
    CameraPreviewPanel previewPanel(preview, kit);

    struct Painted : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    };
    for (QWidget* panel : std::initializer_list<QWidget*>{&camera, &previewPanel}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        const double width = panel == &camera ? CameraPanel::panelWidth : CameraPreviewPanel::panelWidth;
        kit.setInterfaceSize(InterfaceSize::standard);
        panel->show();
        ASSERT_TRUE(testing::waitUntil([&] { return panel->isVisible(); }));
        EXPECT_EQ(panel->width(), int(width));
        kit.setInterfaceSize(InterfaceSize::larger);
        EXPECT_EQ(panel->width(), int(kit.scaled(width)));
        const auto buttons = panel->findChildren<kit::ModalActionButton*>();
        for (const auto* button : buttons)
            EXPECT_LE(button->geometry().bottom(), panel->height() - int(kit.scaled(12))) << "the row laid out again";

        Painted painted;
        panel->installEventFilter(&painted);
        kit.setAppearance(kit.isDark() ? kit::Appearance::light : kit::Appearance::dark);
        EXPECT_TRUE(testing::waitUntil([&] { return painted.count > 0; })) << "repainted in the new look";
        panel->removeEventFilter(&painted);
        panel->hide();
    }
    kit.setInterfaceSize(InterfaceSize::standard);
}

} // namespace
} // namespace kv
