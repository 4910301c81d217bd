// The mover and its memory against a window manager in memory: cycles, restore, windows the
// window manager will not move, minimum sizes, windows that go away, full screen and desktops.
#include "windows/window_mover.h"

#include "windows/space_switcher.h"

#include "platform/memory/memory_window_frames.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace kv {
namespace {

using ID = WindowCommand::ID;

class WindowMoverTest : public ::testing::Test {
protected:
    WindowMoverTest()
    {
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)}};
        frames.windows[42].frame = QRect(100, 100, 600, 400);
    }
    QRect frame(quintptr window = 42) const { return frames.windows.at(window).frame; }

    MemoryWindowFrames frames;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    WindowMover mover{frames, clock, scheduler};
    WindowMover::Options options{8, WindowCycle::sizes, false, false};
};

TEST_F(WindowMoverTest, RepeatingAHalfCyclesAndRestoreGoesBack)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 468);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 948);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    // Another command starts the cycle again but keeps the series' restore point.
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    EXPECT_EQ(frame(), QRect(724, 33, 708, 859));
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
}

TEST_F(WindowMoverTest, AWindowMovedByTheUserStartsANewSeries)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    frames.windows[42].frame.translate(2, 0); // within the tolerance: the series goes on
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 468);
    frames.windows[42].frame = QRect(300, 200, 500, 300); // moved by hand
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(300, 200, 500, 300));
}

TEST_F(WindowMoverTest, RestoreWithoutHistoryDoesNothing)
{
    EXPECT_FALSE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
    EXPECT_EQ(frames.writes, 0);
}

// The window manager's answer is waited for with the desktop's events handled, so the key of the
// next command can come in before the last one is remembered: it runs after it and continues
// its series, and the one after it too, in their order.
TEST_F(WindowMoverTest, CommandsThatComeWhileAWriteIsWaitedForRunAfterItInTheirOrder)
{
    std::vector<ID> pressed{ID::restore, ID::rightHalf};
    std::vector<QRect> written; // where each write had put the window when the next key came
    frames.afterWrite = [&](quintptr window) {
        if (pressed.empty())
            return;
        const ID next = pressed.front();
        pressed.erase(pressed.begin());
        EXPECT_TRUE(mover.apply(next, window, options));
        written.push_back(frame());
    };
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(written, (std::vector<QRect>{QRect(8, 33, 708, 859), QRect(100, 100, 600, 400)}));
    EXPECT_EQ(frame(), QRect(724, 33, 708, 859));
    frames.afterWrite = nullptr;
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
}

TEST_F(WindowMoverTest, AMoveTheWindowManagerIgnoresIsNotRemembered)
{
    frames.clearsMaximized = false;
    frames.windows[42].maximized = true;
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(mover.memory().record(42), nullptr);
    // Once the window takes moves again, "Restore" after a half still returns to the first frame.
    frames.windows[42].maximized = false;
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
}

// A busy window manager applies a half only after the read-back gave up, having seen nothing
// move or only the corner move: where the window ends up still counts as the half's, whether the
// next command comes at once or after the mover had a look, and "Restore" goes back.
TEST_F(WindowMoverTest, AHalfTheWindowManagerAppliesLateIsStillRestored)
{
    for (const bool cornerFirst : {false, true})
        for (const bool looksFirst : {false, true}) {
            SCOPED_TRACE(std::string(cornerFirst ? "corner first" : "nothing seen") + (looksFirst ? ", looked" : ", at once"));
            WindowMover late(frames, clock, scheduler);
            frames.windows[42] = {};
            frames.windows[42].frame = QRect(100, 100, 600, 400);
            frames.windows[42].landsLate = true;
            frames.windows[42].movesBeforeResizing = cornerFirst;
            late.apply(ID::leftHalf, 42, options);
            frames.windows[42].landsLate = false;
            frames.land(42);
            ASSERT_EQ(frame(), QRect(8, 33, 708, 859));
            if (looksFirst)
                scheduler.advance(WindowMover::kLateLandingPoll);
            ASSERT_TRUE(late.apply(ID::restore, 42, options));
            EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
            scheduler.advance(WindowMover::kLateLandingDeadline);
        }
}

// Followed only for a while: a window moved by hand long after a late half starts a new series.
TEST_F(WindowMoverTest, ALateLandingIsFollowedOnlyForAWhile)
{
    frames.windows[42].landsLate = true;
    mover.apply(ID::leftHalf, 42, options);
    frames.windows[42].landsLate = false;
    frames.land(42);
    scheduler.advance(WindowMover::kLateLandingDeadline + WindowMover::kLateLandingPoll);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    frames.windows[42].frame = QRect(300, 200, 500, 300); // moved by hand
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(300, 200, 500, 300));
}

// While a late half is followed, a move by hand after it landed, or one instead of its landing,
// is the user's: the next command starts a new series from there, as after the following.
TEST_F(WindowMoverTest, AMoveByHandWhileALateLandingIsFollowedIsNotTakenForIt)
{
    for (const bool landsFirst : {true, false}) {
        SCOPED_TRACE(landsFirst ? "landed, then moved" : "moved instead");
        WindowMover late(frames, clock, scheduler);
        frames.windows[42] = {};
        frames.windows[42].frame = QRect(100, 100, 600, 400);
        frames.windows[42].landsLate = true;
        late.apply(ID::leftHalf, 42, options);
        frames.windows[42].landsLate = false;
        if (landsFirst) {
            frames.land(42);
            scheduler.advance(WindowMover::kLateLandingPoll);
        }
        frames.windows[42].late.reset();
        frames.windows[42].frame = QRect(900, 200, 500, 300); // moved by hand
        scheduler.advance(WindowMover::kLateLandingPoll);
        ASSERT_TRUE(late.apply(ID::leftHalf, 42, options));
        EXPECT_EQ(frame(), QRect(8, 33, 708, 859)) << "the half's series went on";
        ASSERT_TRUE(late.apply(ID::restore, 42, options));
        EXPECT_EQ(frame(), QRect(900, 200, 500, 300));
        scheduler.advance(WindowMover::kLateLandingDeadline);
    }
}

TEST_F(WindowMoverTest, AMaximisedWindowIsHalvedOnceItsStateIsCleared)
{
    frames.windows[42].maximized = true;
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
}

TEST_F(WindowMoverTest, ALargeMinimumSizeStaysAnchoredInsideTheBounds)
{
    frames.windows[42].minimum = QSize(900, 300);
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    // Right edge on the half's right edge (1432), inside the gap-inset visible frame.
    EXPECT_EQ(frame(), QRect(532, 33, 900, 859));
}

TEST_F(WindowMoverTest, IncrementsLeaveTheWindowAtTheHalfsCorner)
{
    frames.windows[42].increment = QSize(7, 13);
    frames.windows[42].minimum = QSize(10, 10);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().topLeft(), QPoint(8, 33));
    EXPECT_LE(frame().width(), 708);
    EXPECT_GT(frame().width(), 700);
    // The smaller frame that landed still continues the series.
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame().topLeft(), QPoint(100, 100));
}

// A window whose own smallest size is larger than the frame asked for is told of, each time the
// command is pressed, even once it no longer moves; a fit, or one a size increment rounded a
// few pixels down, is not.
TEST_F(WindowMoverTest, AFrameTheWindowCannotShrinkToIsToldOfEveryTime)
{
    struct Case {
        const char* what;
        QSize minimum;
        QSize increment;
        ID command;
        int presses;
        int told;
    };
    const Case cases[] = {
        {"too wide for a half", QSize(900, 300), QSize(1, 1), ID::leftHalf, 2, 2},
        {"too tall for a quarter", QSize(300, 600), QSize(1, 1), ID::topLeftQuarter, 1, 1},
        {"fits", QSize(100, 100), QSize(1, 1), ID::leftHalf, 1, 0},
        {"increments round down", QSize(10, 10), QSize(7, 13), ID::leftHalf, 1, 0},
        {"a move asks for no size", QSize(900, 600), QSize(1, 1), ID::moveLeft, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frames.windows[42] = {};
        frames.windows[42].frame = QRect(100, 100, 600, 400);
        frames.windows[42].minimum = c.minimum;
        frames.windows[42].increment = c.increment;
        WindowMover fresh{frames, clock, scheduler};
        std::vector<std::pair<QSizeF, QSizeF>> told;
        for (int i = 0; i < c.presses; ++i)
            fresh.apply(c.command, 42, options, false, {}, [&](const QSizeF& asked, const QSizeF& landed) { told.emplace_back(asked, landed); });
        ASSERT_EQ(int(told.size()), c.told);
        for (const auto& [asked, landed] : told) {
            EXPECT_TRUE(landed.width() > asked.width() + 2 || landed.height() > asked.height() + 2);
            EXPECT_EQ(landed, QSizeF(frame().size()));
        }
    }
    // A custom size says so the same way.
    frames.windows[42].minimum = QSize(900, 300);
    CustomWindowSize small;
    small.name = QStringLiteral("Small");
    small.width = {400, CustomWindowSize::Dimension::Unit::points};
    small.height = {300, CustomWindowSize::Dimension::Unit::points};
    int toldOfSize = 0;
    mover.apply(small, 42, 8, {}, [&](const QSizeF&, const QSizeF& landed) {
        ++toldOfSize;
        EXPECT_EQ(landed.width(), 900);
    });
    EXPECT_EQ(toldOfSize, 1);
}

// A command that leaves the window where it was says why, as far as the window manager lets it
// be known; one that moved it, or was told as too small, says nothing more.
TEST_F(WindowMoverTest, ACommandThatMovesNothingTellsWhy)
{
    using Refusal = WindowMover::Refusal;
    struct Case {
        const char* what;
        std::function<void(MemoryWindowFrames&)> arrange;
        ID command;
        std::optional<Refusal> told;
    };
    const Case cases[] = {
        {"gone", [](MemoryWindowFrames& f) { f.windows.erase(42); }, ID::leftHalf, Refusal::gone},
        {"the window manager does not let it move", [](MemoryWindowFrames& f) { f.windows[42].movable = false; }, ID::leftHalf,
         Refusal::notMovable},
        {"kept maximised without a word",
         [](MemoryWindowFrames& f) {
             f.clearsMaximized = false;
             f.windows[42].maximized = true;
         },
         ID::leftHalf, Refusal::ignored},
        {"moved", [](MemoryWindowFrames&) {}, ID::leftHalf, std::nullopt},
        {"too small says so instead", [](MemoryWindowFrames& f) { f.windows[42].minimum = QSize(900, 300); }, ID::leftHalf,
         std::nullopt},
        // Held larger with no smallest size in its hints: the size it has is no smallest size.
        {"held larger for another reason",
         [](MemoryWindowFrames& f) {
             f.windows[42].minimum = QSize(900, 300);
             f.windows[42].tellsMinimum = false;
         },
         ID::leftHalf, Refusal::notResized},
        {"full screen it cannot leave",
         [](MemoryWindowFrames& f) {
             f.windows[42].fullScreen = true;
             f.windows[42].fullScreenAnswer = MemoryWindowFrames::FullScreenRequest::unsupported;
         },
         ID::leftHalf, Refusal::fullScreenKept},
        {"full screen it does not leave in time",
         [](MemoryWindowFrames& f) {
             f.windows[42].fullScreen = true;
             f.windows[42].fullScreenAnswer = MemoryWindowFrames::FullScreenRequest::requestedWithError;
             f.holdsFullScreenState = true;
         },
         ID::leftHalf, Refusal::fullScreenKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWindowFrames fresh;
        fresh.screens = frames.screens;
        fresh.windows[42].frame = QRect(100, 100, 600, 400);
        c.arrange(fresh);
        WindowMover mover{fresh, clock, scheduler};
        std::vector<Refusal> told;
        mover.apply(c.command, 42, options, false, {}, [](const QSizeF&, const QSizeF&) {}, [&](Refusal why) { told.push_back(why); });
        scheduler.advance(WindowMover::kFullScreenDeadline + WindowMover::kFullScreenSettle);
        EXPECT_EQ(told, c.told ? std::vector<Refusal>{*c.told} : std::vector<Refusal>{});
    }
    // A layout's write says the same, and tells a window the window manager keeps in place
    // while it is full screen.
    frames.windows[42].fullScreen = true;
    frames.windows[42].movable = false;
    std::vector<Refusal> told;
    std::optional<std::optional<QRectF>> landed;
    WindowMover::writeFrameLater(
        frames, 42, QRectF(0, 25, 720, 875), {}, std::nullopt, QRectF(frame()), true,
        [&](std::optional<QRectF> at) { landed = at; }, [&](Refusal why) { told.push_back(why); });
    ASSERT_TRUE(landed.has_value());
    EXPECT_FALSE(landed->has_value());
    EXPECT_EQ(told, std::vector<Refusal>{Refusal::fullScreen});
}

TEST_F(WindowMoverTest, AFixedSizeWindowIsOnlyMoved)
{
    frames.windows[42].resizable = false;
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    EXPECT_EQ(frame(), QRect(832, 33, 600, 400));
    frames.windows[42].movable = false;
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options));
}

TEST_F(WindowMoverTest, ADestroyedWindowIsForgottenSoItsIdCanBeReused)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    frames.destroy(42);
    EXPECT_EQ(mover.memory().record(42), nullptr);
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options)); // gone
    // A new window with the same id has no restore point of the old one.
    frames.windows[42].frame = QRect(8, 33, 708, 859);
    EXPECT_FALSE(mover.apply(ID::restore, 42, options));
}

// Full screen: the window leaves it, settles for 0.75 s and only then takes the command; a move
// to another display puts it back into full screen there, and "Restore" returns to full screen.
class WindowMoverFullScreenTest : public WindowMoverTest {
protected:
    WindowMoverFullScreenTest()
    {
        frames.screens.push_back({2, QRect(1440, 0, 1280, 1024), QRect(1440, 0, 1280, 1024)});
        auto& w = frames.windows[42];
        w.frameBeforeFullScreen = w.frame;
        w.fullScreen = true;
        w.frame = QRect(0, 0, 1440, 900);
    }
    bool fullScreen() const { return frames.windows.at(42).fullScreen; }
};

TEST_F(WindowMoverFullScreenTest, ACommandWaitsUntilTheWindowHasLeftFullScreenAndRestoreGoesBack)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_FALSE(fullScreen());
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400)); // not placed yet
    scheduler.advance(std::chrono::milliseconds(749));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
    EXPECT_FALSE(mover.hasFullScreenTransition(42));
    const WindowActionRecord* record = mover.memory().record(42);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->restoresFullScreen);
    EXPECT_FALSE(record->appliedFullScreen);
    // The series' restore point was full screen: restore asks for it again.
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_TRUE(fullScreen());
    EXPECT_TRUE(mover.memory().record(42)->appliedFullScreen);
    // Already back in full screen: nothing more to do.
    EXPECT_FALSE(mover.apply(ID::restore, 42, options));
}

TEST_F(WindowMoverFullScreenTest, AMoveToTheNextDisplayReentersFullScreenThere)
{
    frames.windows[42].fullScreenFrame = QRect(1440, 0, 1280, 1024);
    ASSERT_TRUE(mover.apply(ID::nextDisplay, 42, options, true));
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fullScreen());
    const WindowActionRecord* record = mover.memory().record(42);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->appliedFullScreen);
    EXPECT_EQ(record->screenID, 2);
    EXPECT_TRUE(frames.windows.at(42).frameBeforeFullScreen.intersects(QRect(1440, 0, 1280, 1024)));
}

TEST_F(WindowMoverFullScreenTest, ANewerCommandCancelsThePendingPlacement)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    scheduler.advance(std::chrono::milliseconds(300));
    mover.cancelFullScreenTransition(42);
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    EXPECT_EQ(frame(), QRect(724, 33, 708, 859));
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(frame(), QRect(724, 33, 708, 859)); // the left half never comes
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(WindowMoverFullScreenTest, UnsupportedAndUnconfirmedChanges)
{
    using Refusal = WindowMover::Refusal;
    std::vector<Refusal> told;
    const auto tell = [&](Refusal why) { told.push_back(why); };
    const auto noSize = [](const QSizeF&, const QSizeF&) {};
    // A window that cannot leave full screen: nothing happens and nothing is remembered, and the
    // command says the window stays full screen rather than seeming to do nothing.
    frames.windows[42].fullScreenAnswer = WindowFrames::FullScreenRequest::unsupported;
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options, false, {}, noSize, tell));
    EXPECT_EQ(mover.memory().record(42), nullptr);
    EXPECT_FALSE(mover.hasFullScreenTransition(42));
    EXPECT_EQ(told, std::vector<Refusal>{Refusal::fullScreenKept});
    told.clear();

    // Unconfirmed, and the window manager never lets go: given up after two seconds, and said so.
    frames.windows[42].fullScreenAnswer = WindowFrames::FullScreenRequest::requestedWithError;
    frames.holdsFullScreenState = true;
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options, false, {}, noSize, tell));
    scheduler.advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(mover.hasFullScreenTransition(42));
    EXPECT_TRUE(told.empty());
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_FALSE(mover.hasFullScreenTransition(42));
    EXPECT_EQ(mover.memory().record(42), nullptr);
    EXPECT_EQ(frame(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(told, std::vector<Refusal>{Refusal::fullScreenKept});
    told.clear();

    // A newer command that replaces the wait leaves the first one nothing to say.
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options, false, {}, noSize, tell));
    mover.cancelFullScreenTransition(42);
    scheduler.advance(std::chrono::seconds(3));
    EXPECT_TRUE(told.empty());

    // Unconfirmed, and the change shows 0.3 s later: placed 0.75 s after that.
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options, false, {}, noSize, tell));
    scheduler.advance(std::chrono::milliseconds(300));
    frames.holdsFullScreenState = false;
    frames.setFullScreen(42, false);
    scheduler.advance(std::chrono::milliseconds(700));
    EXPECT_NE(frame(), QRect(8, 33, 708, 859));
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
    EXPECT_TRUE(told.empty());
}

TEST_F(WindowMoverFullScreenTest, ACustomSizeLeavesFullScreenForGoodAndKeepsTheRestorePoint)
{
    CustomWindowSize size;
    size.width = {400, CustomWindowSize::Dimension::Unit::points};
    size.height = {50, CustomWindowSize::Dimension::Unit::percent};
    size.anchor = WindowLayoutAnchor::right;
    ASSERT_TRUE(mover.apply(size, 42, 0));
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(fullScreen());
    // Right edge, middle row: 243.75 to 681.25, edges rounded.
    EXPECT_EQ(frame(), QRect(1040, 244, 400, 437));
    const WindowActionRecord* record = mover.memory().record(42);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->command);
    EXPECT_FALSE(record->appliedFullScreen);
    EXPECT_TRUE(record->restoresFullScreen);
    // Restore goes back to full screen, where the series started.
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_TRUE(fullScreen());
}

TEST_F(WindowMoverTest, TheFullScreenToggleRestartsTheSeriesFromItsScreen)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options)); // step 1
    mover.recordFullScreen(42, true);
    const WindowActionRecord* record = mover.memory().record(42);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->step, 0);
    EXPECT_EQ(record->originScreenID, record->screenID);
    EXPECT_TRUE(record->appliedFullScreen);
    mover.recordFullScreen(7, true); // no record: nothing is written
    EXPECT_EQ(mover.memory().record(7), nullptr);
}

// A window manager that answers full-screen requests in its own time (KWin): each is carried
// out and answered when the test says.
class LaterFullScreenFrames : public MemoryWindowFrames {
public:
    struct Asked {
        quintptr window = 0;
        bool on = false;
        std::function<void(FullScreenRequest)> done;
    };
    std::vector<Asked> asked;

    void setFullScreenLater(quintptr window, bool on, std::function<void(FullScreenRequest)> done) override
    {
        asked.push_back({window, on, std::move(done)});
    }
    // The oldest request is carried out and answered.
    void answer()
    {
        Asked request = std::move(asked.front());
        asked.erase(asked.begin());
        request.done(setFullScreen(request.window, request.on));
    }
    // The oldest request is answered as taken but not confirmed yet: the window is still in
    // the state it was, as KWin busy past the confirmation's time leaves it.
    void answerUnconfirmed()
    {
        Asked request = std::move(asked.front());
        asked.erase(asked.begin());
        request.done(FullScreenRequest::requestedWithError);
    }
};

// A toggle pressed again while the window manager takes the first one past its confirmation
// goes from the state the first asked for, so two toggles end where they began.
TEST_F(WindowMoverTest, ASecondToggleGoesFromTheStateAnUnconfirmedFirstAskedFor)
{
    LaterFullScreenFrames later;
    later.screens = frames.screens;
    later.windows[42].frame = QRect(100, 100, 600, 400);
    WindowMover held(later, clock, scheduler);
    held.toggleFullScreen(42);
    held.toggleFullScreen(42);
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_TRUE(later.asked[0].on);
    later.answerUnconfirmed();
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_FALSE(later.asked[0].on) << "the second toggle asked for full screen again";
    later.answer();
    // A later toggle, with nothing under way, reads the window's own state again.
    held.toggleFullScreen(42);
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_TRUE(later.asked[0].on);
    later.answer();

    // Pressed again just after an unconfirmed answer, while the window still reads as it was:
    // from the state asked for; once that has had its time, from the window's own again.
    held.toggleFullScreen(42);
    later.answerUnconfirmed();
    held.toggleFullScreen(42);
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_TRUE(later.asked[0].on) << "the toggle after an unconfirmed one asked for the same state again";
    later.answerUnconfirmed();
    clock.advanceBy(std::chrono::seconds(3));
    held.toggleFullScreen(42);
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_FALSE(later.asked[0].on) << "an unconfirmed request outlived its time";
}

// The toggle, a command that leaves full screen first and "Restore" back to full screen are
// answered once the window manager has answered; a toggle pressed again before that goes from
// the state the first one left, and a mover gone before the answer calls nothing.
TEST_F(WindowMoverTest, FullScreenAnsweredLaterIsWaitedForWithoutHoldingTheCaller)
{
    LaterFullScreenFrames later;
    later.screens = frames.screens;
    later.windows[42].frame = QRect(100, 100, 600, 400);
    auto held = std::make_unique<WindowMover>(later, clock, scheduler);
    using Request = WindowFrames::FullScreenRequest;
    std::vector<std::pair<Request, bool>> toggles;
    const auto toggled = [&toggles](Request answer, bool on) { toggles.emplace_back(answer, on); };

    held->toggleFullScreen(42, toggled);
    held->toggleFullScreen(42, toggled);
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_TRUE(later.asked[0].on);
    EXPECT_TRUE(toggles.empty());
    EXPECT_TRUE(held->isWriting(42));
    later.answer();
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_FALSE(later.asked[0].on) << "the second toggle went from the state before the first";
    later.answer();
    EXPECT_EQ(toggles, (std::vector<std::pair<Request, bool>>{{Request::requested, true}, {Request::requested, false}}));
    EXPECT_FALSE(held->isWriting(42));

    held->toggleFullScreen(42, toggled);
    later.answer();
    ASSERT_TRUE(later.windows[42].fullScreen);
    std::optional<bool> halved;
    EXPECT_TRUE(held->apply(ID::leftHalf, 42, options, false, [&halved](bool moved) { halved = moved; }));
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_FALSE(later.asked[0].on);
    EXPECT_TRUE(held->hasFullScreenTransition(42));
    scheduler.advance(std::chrono::seconds(3)); // no time runs out while the window manager is asked
    EXPECT_EQ(later.windows[42].frame, QRect(0, 0, 1440, 900));
    later.answer();
    EXPECT_EQ(halved, true);
    scheduler.advance(std::chrono::milliseconds(750));
    EXPECT_EQ(later.windows[42].frame, QRect(8, 33, 708, 859));

    std::optional<bool> restored;
    EXPECT_TRUE(held->apply(ID::restore, 42, options, false, [&restored](bool back) { restored = back; }));
    ASSERT_EQ(later.asked.size(), 1u);
    EXPECT_TRUE(later.asked[0].on);
    EXPECT_FALSE(restored.has_value());
    EXPECT_FALSE(held->memory().record(42)->appliedFullScreen);
    later.answer();
    EXPECT_EQ(restored, true);
    EXPECT_TRUE(held->memory().record(42)->appliedFullScreen);

    held->toggleFullScreen(42, toggled);
    held.reset();
    later.answer();
    EXPECT_EQ(toggles.size(), 3u);
}

TEST(SpaceSwitcher, GoesOneDesktopAlongAndStopsAtTheEnds)
{
    MemoryWindowFrames frames;
    SpaceSwitcher spaces(frames);
    using R = SpaceSwitcher::Result;
    const auto switched = [&spaces](bool next) {
        std::optional<R> result;
        spaces.switchSpace(next, [&result](R r) { result = r; });
        return result;
    };
    EXPECT_EQ(switched(true), R::unavailable); // a window manager without desktops
    frames.desktops = 3;
    struct Case {
        int from;
        bool next;
        R result;
        int to;
    };
    for (const Case& c : {Case{0, false, R::atEdge, 0}, Case{0, true, R::switched, 1}, Case{1, false, R::switched, 0},
                          Case{2, true, R::atEdge, 2}}) {
        frames.desktop = c.from;
        EXPECT_EQ(switched(c.next), c.result) << c.from << (c.next ? " next" : " previous");
        EXPECT_EQ(frames.desktop, c.to);
    }
}

TEST(WindowActionMemory, KeepsTheMostRecentlyTouchedWindows)
{
    WindowActionMemory<int> memory(64);
    for (int key = 0; key < 65; ++key) {
        memory.store(key, {});
        memory.touch(key);
    }
    EXPECT_EQ(memory.size(), 64u);
    EXPECT_EQ(memory.record(0), nullptr);
    memory.touch(1); // present: moves to the end
    EXPECT_EQ(memory.order().back(), 1);
    EXPECT_EQ(memory.size(), 64u);
    memory.forget(1000); // no record: nothing changes
    EXPECT_EQ(memory.order().size(), 64u);
}

} // namespace
} // namespace kv
