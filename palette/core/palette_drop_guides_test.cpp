/*
 * Checks the geometry functions with plain numbers and the guide controller through a recording
 * surface, so no real window is made. The controller makes its surface through a factory that also
 * leaves a raw pointer in the fixture, and the tests read from that pointer what the controller
 * last sent. Time moves only through the rig's scheduler, which lets flash and hide delays be
 * checked to the millisecond. The last test puts a window controller in front and follows a drag
 * through its hooks to the guides.
 */
#include "palette/core/palette_drop_guides.h"

#include "palette/core/palette_test_support.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Stands in for the guide window by storing the last value of each call and counting the calls
// that should be skipped when nothing changed. No fade runs here: the target alpha is stored at
// once, so visibility and alpha can be checked apart.
class RecordingSurface final : public DropGuideSurface {
public:
    bool isVisible() const override { return visible; }
    void setScreenFrame(const QRectF& frame) override
    {
        screenFrame = frame;
        // Counts calls, not differences, so a repeated identical frame would show up as an extra
        // change.
        ++frameChanges;
    }
    void setView(const PaletteDropGuideView& v) override
    {
        view = v;
        ++viewChanges;
    }
    void orderFrontTransparent() override
    {
        visible = true;
        // Starting from 0 means that an alpha of 1 in a test proves a fade was asked for after the
        // window was ordered in.
        alpha = 0;
    }
    void fadeTo(double a, Duration d) override
    {
        alpha = a;
        lastFade = d;
    }
    void orderOut() override { visible = false; }

    // Changes only through ordering in and out, never through alpha, so a window faded to 0 still
    // counts as visible until it is ordered out.
    bool visible = false;
    double alpha = 0;
    Duration lastFade{};
    QRectF screenFrame;
    PaletteDropGuideView view;
    int frameChanges = 0;
    int viewChanges = 0;
};

// A 1440 × 900 screen (y up); home of a 600-point palette with its top at y 720.
const QRectF kScreen(0, 0, 1440, 900);
// The home x centres the palette on the screen: (1440 − 600) / 2 = 420.
const QPointF kHome(420, 720);

TEST(DropGuideGeometry, OpacityFollowsTheDistanceFromHome)
{
    // The expected values follow 1 − (d − 36) / 180, held between 0 and 1: at 126 points that is 1
    // − 90 / 180 = 0.5, and at 216 it reaches 0. The last case moves straight down, which leaves
    // the vertical guides at full opacity and fades only the horizontal one, to about 0.64.
    struct Case {
        QPointF dragged;
        double vertical;
        double horizontal;
    };
    const Case cases[] = {
        {kHome + QPointF(36, 0), 1.0, 1.0},
        {kHome + QPointF(126, 0), 0.5, 0.5},
        {kHome + QPointF(216, 0), 0.0, 0.0},
        {kHome + QPointF(-400, 0), 0.0, 0.0},
        {kHome + QPointF(0, -100), 1.0, 1 - 64.0 / 180},
    };
    for (const Case& c : cases) {
        const auto view = dropGuideView(kHome, 600, kScreen, c.dragged, false, false);
        EXPECT_NEAR(verticalGuideStroke(view).opacity, c.vertical, 1e-9) << c.dragged.x() << "," << c.dragged.y();
        EXPECT_NEAR(horizontalGuideStroke(view).opacity, c.horizontal, 1e-9) << c.dragged.x() << "," << c.dragged.y();
    }
}

TEST(DropGuideGeometry, LinesSitJustOutsideThePaletteWithDashesFittedToItsWidth)
{
    // The screen starts at x 100 to show that its origin is taken off: 420 − 100 = 320, and the
    // y-up 720 becomes 900 − 720 = 180 from the top.
    const auto view = dropGuideView(kHome, 600, QRectF(100, 0, 1440, 900), kHome, false, false);
    EXPECT_EQ(view.topLeft, QPointF(320, 180)); // top-left origin of the screen
    const auto vertical = verticalGuideStroke(view);
    // The lines stand 2 points out on each side, hence 320 − 2 = 318 and 600 + 4 = 604, and 1
    // point above the top.
    EXPECT_EQ(vertical.origin, QPointF(318, 179));
    EXPECT_EQ(vertical.width, 604);
    EXPECT_EQ(vertical.dashes, (std::vector<double>{8, 12}));
    EXPECT_NEAR(vertical.dashPhase, 15, 1e-9); // (14 − 179) mod 20, taken positive

    const auto horizontal = horizontalGuideStroke(view);
    ASSERT_EQ(horizontal.dashes.size(), 2u);
    // The gap stays 12 and the dash is stretched so that whole periods fill the line: 604 / 20 is
    // about 30, and 30 periods of 604 / 30 cover it exactly.
    EXPECT_NEAR(horizontal.dashes[0], 604.0 / 30 - 12, 1e-9); // n = 30: about 8.13
    EXPECT_EQ(horizontal.dashes[1], 12);
    EXPECT_GE(horizontal.dashPhase, 0);
    EXPECT_LT(horizontal.dashPhase, horizontal.dashes[0] + 12);

    // A palette narrower than one dash still gets one.
    const auto narrow = horizontalGuideStroke(dropGuideView(kHome, 4, kScreen, kHome, false, false));
    EXPECT_NEAR(narrow.dashes[0], 8 - 12, 1e-9);
}

class DropGuideControllerTest : public ::testing::Test {
protected:
    testing::PaletteRig rig;
    // Not owned: the controller holds the surface. Null until the factory has run, so tests must
    // show the guides before reading it.
    RecordingSurface* surface = nullptr;
    int surfacesMade = 0;
    // Declared after the rig because it keeps references to the rig's settings and scheduler;
    // members are destroyed in reverse, so those outlive it.
    PaletteDropGuideController guides{rig.settings, rig.scheduler, [this] {
                                          ++surfacesMade;
                                          auto s = std::make_unique<RecordingSurface>();
                                          surface = s.get();
                                          return s;
                                      }};
};

TEST_F(DropGuideControllerTest, ShowFadesInAndUpdatesOnlyOnChange)
{
    rig.settings.animationsEnabled.set(true);
    guides.dragMoved(kHome, 600, kScreen, kHome + QPointF(10, 0), true);
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->visible);
    EXPECT_EQ(surface->alpha, 1);
    EXPECT_EQ(surface->lastFade, PaletteDropGuideController::kFade);
    EXPECT_EQ(surface->view.horizontalDistance, 10);

    // Taken after the show, so the checks below count only what the later moves add and don't
    // depend on how many calls a show makes.
    const int views = surface->viewChanges;
    const int frames = surface->frameChanges;
    guides.dragMoved(kHome, 600, kScreen, kHome + QPointF(10, 0), false);
    EXPECT_EQ(surface->viewChanges, views);
    guides.dragMoved(kHome, 600, kScreen, kHome + QPointF(40, 0), false);
    EXPECT_EQ(surface->viewChanges, views + 1);
    EXPECT_EQ(surface->frameChanges, frames); // same screen
    EXPECT_EQ(surface->view.width, 600);      // the width given at show stays
    // Passes another width and another screen at once: the screen must be taken over, the width
    // must not.
    guides.dragMoved(kHome, 700, QRectF(1440, 0, 1920, 1080), kHome, false);
    EXPECT_EQ(surface->frameChanges, frames + 1);
    EXPECT_EQ(surface->view.width, 600);
}

TEST_F(DropGuideControllerTest, AFlashLastsUntilAfterTheLastSnap)
{
    guides.show(kHome, 600, kScreen, kHome);
    guides.flash(PaletteDragSession::GuideAxis::vertical);
    EXPECT_TRUE(surface->view.verticalFlash);
    EXPECT_FALSE(surface->view.horizontalFlash);
    rig.scheduler.advance(300ms);
    guides.flash(PaletteDragSession::GuideAxis::both);
    EXPECT_TRUE(surface->view.horizontalFlash);
    // A timer left over from the first snap would have fired at 480 ms, so the vertical flash
    // surviving here shows that the second snap restarted the wait.
    rig.scheduler.advance(400ms); // 0.7 s after the first snap, 0.4 s after the second
    EXPECT_TRUE(surface->view.verticalFlash);
    // Brings the time since the second snap to exactly 480 ms, where both axes go out together.
    rig.scheduler.advance(80ms);
    EXPECT_FALSE(surface->view.verticalFlash);
    EXPECT_FALSE(surface->view.horizontalFlash);
}

TEST_F(DropGuideControllerTest, HideOrdersOutAfterTheFadeUnlessShownAgain)
{
    // Without animations the fade gets a zero duration, while the order-out still waits its 240
    // ms.
    rig.settings.animationsEnabled.set(false);
    guides.show(kHome, 600, kScreen, kHome);
    EXPECT_EQ(surface->lastFade, Duration::zero());
    guides.flash(PaletteDragSession::GuideAxis::horizontal);
    guides.hide();
    EXPECT_FALSE(guides.isFlashing());
    EXPECT_EQ(surface->alpha, 0);
    EXPECT_TRUE(surface->visible); // the order-out waits for the fade even without animations
    rig.scheduler.advance(100ms);
    guides.show(kHome, 600, kScreen, kHome);
    // Runs well past the moment the earlier hide would have ordered the window out, so a pending
    // hide that the new show failed to cancel would be caught.
    rig.scheduler.advance(1s);
    EXPECT_TRUE(surface->visible);
    EXPECT_EQ(surface->alpha, 1);

    guides.hide();
    rig.scheduler.advance(240ms);
    EXPECT_FALSE(surface->visible);
    guides.hide(); // hidden already: nothing more
    EXPECT_FALSE(guides.isHidePending());
    guides.show(kHome, 600, kScreen, kHome);
    EXPECT_EQ(surfacesMade, 1); // one window for every drag
}

TEST_F(DropGuideControllerTest, TheWindowControllerDrivesTheGuidesWhileDragging)
{
    // A fresh rig whose window controller reports to these guides.
    testing::PaletteRig dragRig;
    // Must be declared before the window controller, whose hooks hold a reference to it. The
    // factory reuses the fixture's pointer, which from here on means this controller's surface.
    PaletteDropGuideController dragGuides(dragRig.settings, dragRig.scheduler, [this] {
        auto s = std::make_unique<RecordingSurface>();
        surface = s.get();
        return s;
    });
    PaletteWindowController window(dragRig.state, dragRig.settings, dragRig.windows, dragRig.scheduler, dragRig.clock,
                                   [] { return std::make_unique<testing::FakePanel>(); },
                                   PaletteWindowHooks{
                                       .showGuides = [&](QPointF home, double width, QRectF frame, QPointF anchor,
                                                         bool first) { dragGuides.dragMoved(home, width, frame, anchor, first); },
                                       .flashGuides = [&](auto axis) { dragGuides.flash(axis); },
                                       .hideGuides = [&] { dragGuides.hide(); },
                                   });
    dragRig.settings.paletteDraggable.set(true);
    window.show();
    window.beginDrag();
    PalettePanelHost* panel = window.panel();
    // The test moves the fake panel by hand and then reports the move itself; that report is what
    // reaches the guides through the hook.
    panel->setFrame(panel->frame().translated(120, 200));
    window.panelDidMove();
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->visible);
    EXPECT_GT(surface->view.horizontalDistance, 0);
    window.endDrag();
    // Ending the drag only starts the hide, so the clock has to pass the fade before the window is
    // gone.
    dragRig.scheduler.advance(1s);
    EXPECT_FALSE(surface->visible);
}

} // namespace
} // namespace kv
