/*
 * Checks the window toolkit against a window held in memory, so no window system is needed. The
 * fake applies each request to its rectangle, with the deviations a case switches on, and keeps a
 * record of the writes. The frame table compares both the frame returned and that record, because
 * two paths through setFrame can return the same frame after a different number of moves. The
 * remaining tests pass plain values and compare the results.
 */
#include "app/kernel/window_access.h"

#include <gtest/gtest.h>

namespace kv::ax {
namespace {

// A window as a window manager treats it: a minimum size, an optional refusal of moves, an
// offset it adds to the first move (a frame it did not account for), and reads that may fail.
class FakeWindow final : public WindowElement {
public:
    // The move-only cases in the frame table work out their results from this place and size.
    QRectF rect{100, 100, 400, 300};
    // setSize still answers true when this raises the size, so setFrame can learn of it only by
    // reading the window back.
    QSizeF minimum{0, 0};
    bool refusesMoves = false;
    QPointF firstMoveOffset{0, 0};
    bool unreadableAfterWrites = false;
    bool normal = true;
    std::optional<bool> minimized = false;
    // Counts accepted moves only; a refused one leaves it at 0.
    int positionWrites = 0;
    std::vector<QSizeF> sizeWrites;

    std::optional<QPointF> position() const override
    {
        // Failing the position alone is enough, since frame() needs both reads. Before the first
        // accepted move the window still reads normally.
        if (unreadableAfterWrites && positionWrites > 0)
            return std::nullopt;
        return rect.topLeft();
    }
    std::optional<QSizeF> size() const override { return rect.size(); }
    bool setPosition(QPointF origin) override
    {
        if (refusesMoves)
            return false;
        // The post-increment gives the offset to the first move only, so a second move lands
        // exactly.
        rect.moveTopLeft(positionWrites++ == 0 ? origin + firstMoveOffset : origin);
        return true;
    }
    bool setSize(QSizeF size) override
    {
        // Recorded before the minimum is applied: the list holds what was asked, not what the
        // window became.
        sizeWrites.push_back(size);
        rect.setSize(size.expandedTo(minimum));
        return true;
    }
    std::optional<bool> isNormalWindow() const override { return normal; }
    std::optional<bool> isMinimized() const override { return minimized; }
    std::optional<bool> isFullScreen() const override { return false; }
};

TEST(WindowAccess, GeometryFlipsAroundTheAnchorScreen)
{
    EXPECT_EQ(Geometry::fromScreens({}).anchorHeight, 0);
    // The anchor screen is listed second and has another height, so taking simply the first frame
    // would give 1200 and fail.
    const Geometry geometry = Geometry::fromScreens({{-1920, 0, 1920, 1200}, {0, 0, 1920, 1080}});
    EXPECT_EQ(geometry.anchorHeight, 1080);
    // 1080 - (0 + 100) = 980.
    EXPECT_EQ(geometry.flip({0, 0, 100, 100}), QRectF(0, 980, 100, 100));
    EXPECT_EQ(geometry.flip(geometry.flip({5, 7, 30, 40})), QRectF(5, 7, 30, 40));
    EXPECT_EQ(Geometry::fromScreens({{100, 50, 800, 600}}).anchorHeight, 600); // none at the origin: the first
    EXPECT_EQ(roundHalfAway(10.5), 11);
    EXPECT_EQ(roundHalfAway(-10.5), -11);
}

TEST(WindowAccess, FrameTable)
{
    const QRectF screen(0, 0, 1280, 800);
    // An empty anchor means centre on both axes, and empty bounds mean no clamp. For the far
    // corner, 880 + (300 - 400) = 780 and 500 + (200 - 300) = 400, already inside the screen. For
    // the clamped move, x stops at 1280 - 400 = 880 and y at 800 - 300 = 500.
    struct Case {
        const char* name;
        QRectF target;
        bool resize;
        Anchor anchor;
        std::optional<QRectF> bounds;
        std::function<void(FakeWindow&)> setUp;
        std::optional<QRectF> result;
        // The centred move-only case ends at (100, 100), where the window began, so this count
        // alone shows that a move was requested.
        int positionWrites;
    } cases[] = {
        {"resized and moved exactly", {0, 0, 640, 800}, true, {}, {}, [](FakeWindow&) {}, QRectF(0, 0, 640, 800), 1},
        {"1.5 px off is left alone", {0, 0, 640, 800}, true, {}, {}, [](FakeWindow& w) { w.firstMoveOffset = {1.5, 0}; },
         QRectF(1.5, 0, 640, 800), 1},
        {"2.5 px off is moved once more", {0, 0, 640, 800}, true, {}, {},
         [](FakeWindow& w) { w.firstMoveOffset = {0, 2.5}; }, QRectF(0, 0, 640, 800), 2},
        {"minimum size larger: centred on whole pixels", {0, 0, 301, 200}, true, {}, {},
         [](FakeWindow& w) { w.minimum = {400, 300}; }, QRectF(-50, -50, 400, 300), 2},
        {"minimum size larger: clamped into the bounds", {0, 0, 301, 200}, true, {}, screen,
         [](FakeWindow& w) { w.minimum = {400, 300}; }, QRectF(0, 0, 400, 300), 2},
        {"minimum size larger: anchored at the far corner", {880, 500, 300, 200}, true,
         {AnchorPosition::max, AnchorPosition::max}, screen, [](FakeWindow& w) { w.minimum = {400, 300}; },
         QRectF(780, 400, 400, 300), 2},
        {"refused move", {0, 0, 640, 800}, true, {}, {}, [](FakeWindow& w) { w.refusesMoves = true; }, std::nullopt, 0},
        {"unreadable after resizing gives the target", {0, 0, 640, 800}, true, {}, {},
         [](FakeWindow& w) { w.unreadableAfterWrites = true; }, QRectF(0, 0, 640, 800), 1},
        {"move only keeps the size, centred", {0, 0, 600, 500}, false, {}, {}, [](FakeWindow&) {},
         QRectF(100, 100, 400, 300), 1},
        {"move only, clamped", {1100, 700, 100, 100}, false, {AnchorPosition::min, AnchorPosition::min}, screen,
         [](FakeWindow&) {}, QRectF(880, 500, 400, 300), 1},
        {"move only, refused", {0, 0, 600, 500}, false, {}, {}, [](FakeWindow& w) { w.refusesMoves = true; },
         std::nullopt, 0},
        {"move only, unreadable gives the current frame", {0, 0, 600, 500}, false, {}, {},
         [](FakeWindow& w) { w.unreadableAfterWrites = true; }, QRectF(100, 100, 400, 300), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        c.setUp(window);
        // A copy, taken before setFrame changes the rectangle: the undo check below needs the old
        // size.
        const QRectF current = window.rect;
        EXPECT_EQ(setFrame(window, c.target, current, c.anchor, c.resize, c.bounds), c.result);
        EXPECT_EQ(window.positionWrites, c.positionWrites);
        // Exactly two requests: the target's size, then the old one. A third would mean that
        // setFrame went on after the refusal.
        if (c.resize && window.refusesMoves) { // the first size request is undone
            EXPECT_EQ(window.sizeWrites, (std::vector<QSizeF>{c.target.size(), current.size()}));
        }
    }
}

TEST(WindowAccess, PrimaryWindowSkipsOtherRolesMinimisedAndFrameless)
{
    FakeWindow panel, minimised, unknownState, plain;
    panel.normal = false;
    minimised.minimized = true;
    unknownState.minimized = std::nullopt; // unreadable counts as not minimised
    // The panel is turned down both as the focused window and in the list. The window of unknown
    // state comes before the plain one and so wins.
    EXPECT_EQ(primaryWindow(&panel, &minimised, {&panel, &unknownState, &plain}), &unknownState);
    // The main window goes before a listed one that would pass as well.
    EXPECT_EQ(primaryWindow(nullptr, &plain, {&unknownState}), &plain);
    EXPECT_EQ(primaryWindow(&panel, nullptr, {&minimised}), nullptr);
}

TEST(WindowAccess, ScreensGoLeftToRightAndThoseWithoutIdentityAreLeftOut)
{
    using Screen = WindowFrames::Screen;
    using Display = WindowFrames::Display;
    EXPECT_TRUE(screenList({}, {}).empty());
    // Fresh identities differ from one another, so each comparison below tells exactly which
    // screen took the place.
    const QUuid left = QUuid::createUuid(), upper = QUuid::createUuid(), lower = QUuid::createUuid();
    // Side by side, and one above the second: the upper of the two at x = 1920 comes first.
    const std::vector<Screen> screens{
        {1, {1920, 1080, 1920, 1080}, {}}, {2, {0, 0, 1920, 1080}, {}}, {3, {1920, 0, 1920, 1080}, {}}, {-1, {3840, 0, 800, 600}, {}}};
    // Listed in another order than the sorted screens, so the pairing has to go by id. The last
    // display matches the fourth screen but has no identity, which drops that screen.
    const std::vector<Display> displays{{1, "DP-2", lower}, {2, "DP-1", left}, {3, "HDMI-1", upper}, {-1, "", std::nullopt}};
    const auto list = screenList(screens, displays);
    // An assertion that stops the test, because the lines below index up to list[2].
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].uuid, left);
    EXPECT_EQ(list[0].name, "DP-1");
    EXPECT_EQ(list[1].uuid, upper);
    EXPECT_EQ(list[2].uuid, lower);
    EXPECT_EQ(list[2].screen.frame, QRect(1920, 1080, 1920, 1080));
}

TEST(WindowAccess, SelectedTextPrefersTheFocusedFieldAndEmptyReadsAsNone)
{
    EXPECT_EQ(selectedText(QString("field"), QString("primary")), "field");
    // Empty and absent are different inputs here, and both must let the primary selection through
    // or give none.
    EXPECT_EQ(selectedText(QString(""), QString("primary")), "primary");
    EXPECT_EQ(selectedText(std::nullopt, QString("")), std::nullopt);
    EXPECT_EQ(selectedText(std::nullopt, std::nullopt), std::nullopt);
}

} // namespace
} // namespace kv::ax
