// Running a layout against a fake desktop on a manual clock: open windows placed, launches
// waited for and placed as their windows appear, failures and time-outs in the report, the front
// window raised unless the user went elsewhere, cancellation, and capture as the inverse.
#include "windows/window_layout_runner.h"

#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Runner = WindowLayoutRunner;

// The visible frame equals the full one and starts at zero, so the left half is (0, 0, 500, 800)
// and the right half starts at x = 500.
const WindowLayoutScreen kScreen{{"aaaa", "Built-in"}, {1, QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800)}};

struct FakeWindow {
    quintptr id;
    QString bundleID;
    std::int64_t pid;
    QRectF frame;
    bool movable = true;
};

// A desktop in memory whose time moves only through `scheduler.advance`. The runner's callbacks
// capture its address, so it has to stay in place and outlive the runs started on it. `clock` is
// declared before `scheduler`, which is built from it.
struct Desktop {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    // Time spent in suspend: counted by the continuous clock, not by the monotonic one.
    Duration asleep{};
    std::vector<FakeWindow> windows;
    // Being listed here only lets the runner open an application; whether a window follows is up
    // to `startDelay`.
    std::set<QString> installed{"term.desktop", "web.desktop", "fixed.desktop"};
    // Application → how long after its open its next window appears.
    std::map<QString, Duration> startDelay;
    // Argument → the error its opening is answered with.
    std::map<QString, QString> argumentErrors;
    std::optional<Runner::Frontmost> front;
    std::vector<quintptr> raised;
    QStringList opened;
    // The first window added is 100 and the next 101; the tests name windows by these numbers.
    quintptr nextID = 100;
    bool trusted = true;
    // How long the window manager takes to answer a write (none: at once), and how many were
    // under way at most.
    std::optional<Duration> writeDelay;
    // Raised on a delayed write and lowered just before its answer, so `mostWriting` above 1 would
    // mean overlapping writes.
    int writing = 0, mostWriting = 0;

    // The process ID is the length of the bundle ID: 12 for term.desktop, 11 for web.desktop, 13
    // for fixed.desktop. Windows of one application share it and these three stay apart.
    void addWindow(const QString& bundle, QRectF frame = QRectF(10, 10, 300, 200), bool movable = true)
    {
        windows.push_back({nextID++, bundle, std::int64_t(bundle.size()), frame, movable});
    }
    // Without an entry in `startDelay` the open is recorded but no window ever comes, which is how
    // the tests reach the time limit.
    void open(const QString& bundle)
    {
        opened << bundle;
        const auto delay = startDelay.find(bundle);
        if (delay != startDelay.end())
            scheduler.schedule(delay->second, [this, bundle] { addWindow(bundle); });
    }
    // Builds a new runner on each call, all acting on this same desktop.
    Runner runner()
    {
        Runner::Environment e;
        e.trusted = [this] { return trusted; };
        e.snapshot = [this](bool requireMovable) {
            Runner::Snapshot s;
            s.screens = {kScreen};
            for (const auto& w : windows) {
                if (requireMovable && !w.movable)
                    continue;
                // Handles count the windows in this one snapshot, so a window's handle can change
                // when others are left out. Only the window ID stays the same between snapshots.
                const int handle = int(s.windows.size());
                s.windows.push_back({handle, w.bundleID, w.frame, QString::number(w.id)});
                s.elements[handle] = {w.bundleID, w.pid, w.id};
            }
            return s;
        };
        // The frame changes at the call itself, even when the answer is delayed, so a test can see
        // a write before it is answered. An immovable or unknown window keeps things as they are
        // and is answered with false.
        e.place = [this](quintptr id, const WindowLayoutPlan::Placement& p, Runner::Environment::PlaceDone done) {
            bool placed = false;
            for (auto& w : windows)
                if (w.id == id && w.movable) {
                    w.frame = p.frame;
                    placed = true;
                    break;
                }
            // Answering inside the call makes the runner go on to the next write from within this
            // one, so without a delay the open windows are done before `run` returns.
            if (!writeDelay)
                return done(placed, {});
            mostWriting = std::max(mostWriting, ++writing);
            scheduler.schedule(*writeDelay, [this, placed, done = std::move(done)] {
                --writing;
                done(placed, {});
            });
        };
        e.installed = [this](const QString& bundle) { return installed.count(bundle) != 0; };
        e.openApplication = [this](const QString& bundle) { open(bundle); };
        e.openArgument = [this](const QString& argument, const QString& bundle, Runner::OpenDone done) {
            // A failing argument opens nothing: `opened` stays as it was and no window is
            // scheduled.
            if (argumentErrors.count(argument))
                return done(argumentErrors[argument]);
            open(bundle);
            done(std::nullopt);
        };
        e.frontmost = [this] { return front; };
        e.raise = [this](const WindowInventory::Element& element) { raised.push_back(element.window); };
        e.scheduler = &scheduler;
        e.clock = &clock;
        // Runs ahead of the scheduler's clock by the time spent asleep, so raising `asleep` brings
        // the deadline nearer without firing any timer.
        e.continuousNow = [this] { return clock.monotonicNow().time_since_epoch() + asleep; };
        return Runner(std::move(e));
    }
    // Points into the vector, so the result is good only until the next window is added; null for
    // an unknown ID.
    const FakeWindow* window(quintptr id) const
    {
        for (const auto& w : windows)
            if (w.id == id)
                return &w;
        return nullptr;
    }
};

// Half the screen's width on the one screen there is; the height keeps the entry's default, which
// fills the screen.
WindowLayoutEntry entry(const char* bundle, WindowLayoutAnchor anchor, std::optional<QString> argument = std::nullopt)
{
    WindowLayoutEntry e;
    e.bundleID = QString::fromLatin1(bundle);
    e.display = kScreen.display;
    e.widthFraction = 0.5;
    e.anchor = anchor;
    e.argument = std::move(argument);
    return e;
}

// `front` is an index into `entries`, negative for no front entry. It is read after the move,
// hence from `layout.entries`.
WindowLayout layoutOf(std::vector<WindowLayoutEntry> entries, int front = -1)
{
    WindowLayout layout;
    layout.usesPreferredGap = false;
    layout.entries = std::move(entries);
    if (front >= 0)
        layout.frontmostEntryID = layout.entries[std::size_t(front)].id;
    return layout;
}

// An empty `report` means the run has not called back yet. `run` has to be held, since releasing
// it ends the run silently.
struct Outcome {
    std::optional<WindowLayoutRunReport> report;
    std::shared_ptr<Runner::Run> run;
};

// The gap is 0, and the runner is a temporary that is gone when this returns: the run goes on with
// its own copy of the environment.
Outcome start(Desktop& d, const WindowLayout& layout)
{
    Outcome out;
    out.run = d.runner().run(layout, 0, [&out](WindowLayoutRunReport r) { out.report = std::move(r); });
    return out;
}

TEST(WindowLayoutRunner, PlacesOpenWindowsThenLaunchedOnesAsTheyAppearAndRaisesTheFront)
{
    Desktop d;
    d.addWindow("term.desktop");
    d.startDelay["web.desktop"] = std::chrono::milliseconds(900);
    const auto layout = layoutOf({entry("term.desktop", WindowLayoutAnchor::left), entry("web.desktop", WindowLayoutAnchor::right)}, 1);
    Outcome out = start(d, layout);
    // Written before `run` returned, as the fake answers at once.
    EXPECT_EQ(d.window(100)->frame, QRectF(0, 0, 500, 800));
    ASSERT_FALSE(out.report); // waiting for the browser's window
    // The window comes at 900 ms, between the polls at 800 and 1000, so the run ends at 1000 ms
    // and far from the ten-second limit.
    d.scheduler.advance(std::chrono::milliseconds(1100)); // no waiting once everything came
    ASSERT_TRUE(out.report);
    // One open window and one launched window: both count as applied, only the second as launched.
    EXPECT_EQ(out.report->applied, 2);
    EXPECT_EQ(out.report->launched, 1);
    EXPECT_TRUE(out.report->notOpened.isEmpty());
    EXPECT_EQ(d.window(101)->frame, QRectF(500, 0, 500, 800));
    EXPECT_EQ(d.raised, std::vector<quintptr>{101});
}

// The window manager answers each write later: the run goes on only once it has, one write at a
// time, and the report and the raise come after the last answer.
TEST(WindowLayoutRunner, EachWriteIsAnsweredBeforeTheNextAndTheReportWaitsForTheLast)
{
    Desktop d;
    d.writeDelay = std::chrono::milliseconds(50);
    d.addWindow("term.desktop");
    d.addWindow("web.desktop");
    const auto layout = layoutOf({entry("term.desktop", WindowLayoutAnchor::left), entry("web.desktop", WindowLayoutAnchor::right)}, 1);
    Outcome out = start(d, layout);
    // The first write goes out during `run`; its answer is due at 50 ms.
    EXPECT_EQ(d.window(100)->frame, QRectF(0, 0, 500, 800));
    EXPECT_EQ(d.window(101)->frame, QRectF(10, 10, 300, 200)) << "written before the first write was answered";
    d.scheduler.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(d.window(101)->frame, QRectF(500, 0, 500, 800));
    // The second write has been made but not answered, so neither the report nor the raise may
    // come yet.
    EXPECT_FALSE(out.report);
    EXPECT_TRUE(d.raised.empty());
    // The second answer arrives at 100 ms. Nothing has to be launched, so the run ends there
    // without a poll.
    d.scheduler.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(out.report);
    EXPECT_EQ(out.report->applied, 2);
    EXPECT_EQ(d.raised, std::vector<quintptr>{101});
    EXPECT_EQ(d.mostWriting, 1);
}

// A run cancelled while a write is still being answered (another layout started) writes no
// more windows and opens no applications, so it cannot undo the newer layout's frames.
TEST(WindowLayoutRunner, ACancelledRunStopsWritingAtTheAnswerItWaitsFor)
{
    Desktop d;
    d.writeDelay = std::chrono::milliseconds(50);
    d.addWindow("term.desktop");
    d.addWindow("web.desktop");
    // The third entry has no open window and would be launched once the writes are done, which
    // gives the cancelled run something to leave out.
    Outcome out = start(d, layoutOf({entry("term.desktop", WindowLayoutAnchor::left), entry("web.desktop", WindowLayoutAnchor::right),
                                     entry("fixed.desktop", WindowLayoutAnchor::left)},
                                    1));
    EXPECT_EQ(d.window(100)->frame, QRectF(0, 0, 500, 800));
    // The first write is under way here. Its answer at 50 ms finds the flag, drops the second
    // placement and skips the launch.
    out.run->cancel();
    d.scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(d.window(101)->frame, QRectF(10, 10, 300, 200));
    EXPECT_TRUE(d.opened.isEmpty());
    ASSERT_TRUE(out.report);
    // The write already made is still counted when its answer comes.
    EXPECT_EQ(out.report->applied, 1);
    EXPECT_TRUE(d.raised.empty());
}

TEST(WindowLayoutRunner, FailuresEndInTheReportAfterTheFullWait)
{
    Desktop d;
    // The immovable window is still taken for its entry, so fixed.desktop is not launched a second
    // time.
    d.addWindow("fixed.desktop", QRectF(10, 10, 300, 200), false);
    d.argumentErrors["https://bad"] = "The address is not valid.";
    const auto layout = layoutOf({entry("fixed.desktop", WindowLayoutAnchor::left), entry("gone.desktop", WindowLayoutAnchor::right),
                                  entry("web.desktop", WindowLayoutAnchor::center, "https://bad")},
                                 0);
    Outcome out = start(d, layout);
    // Two launches are pending although neither could be opened; at 9 s the limit of 10 is not
    // reached.
    d.scheduler.advance(std::chrono::seconds(9));
    EXPECT_FALSE(out.report);
    // At 11 s the limit has passed and a poll has noticed it.
    d.scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(out.report);
    EXPECT_EQ(out.report->applied, 0); // the fixed window could not move
    EXPECT_EQ(out.report->launched, 0);
    // A missing application is reported by its ID, a failed argument by the error's text.
    EXPECT_EQ(out.report->failed, (QStringList{"gone.desktop", "The address is not valid."}));
    // The two lists overlap: an entry whose open failed is waited for as well, and no window came.
    EXPECT_EQ(out.report->notOpened, (QStringList{"gone.desktop", "web.desktop"}));
    // A refused write does not lose the window its place as the front entry.
    EXPECT_EQ(d.raised, std::vector<quintptr>{100}); // still the front window
    EXPECT_EQ(WindowLayoutPlan::skippedSummary(out.report->skipped), std::nullopt);
}

TEST(WindowLayoutRunner, TheWaitCountsTimeTheComputerSpentAsleep)
{
    Desktop d;
    // Not installed, so no window can come and only the deadline ends this run.
    const auto layout = layoutOf({entry("gone.desktop", WindowLayoutAnchor::left)});
    Outcome out = start(d, layout);
    d.scheduler.advance(std::chrono::seconds(1));
    ASSERT_FALSE(out.report);
    // The continuous clock now stands at 31 s against a deadline of 10, the monotonic one at just
    // 1. The run learns of it at its next poll, within 200 ms.
    d.asleep = std::chrono::seconds(30); // the lid was closed for half a minute
    d.scheduler.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(out.report) << "ten seconds have passed on the wall: the wait is over at the next check";
    EXPECT_EQ(out.report->notOpened, QStringList{"gone.desktop"});
}

// A record that skipped the model's cleaning still opens nothing outside the applications folders.
TEST(WindowLayoutRunner, AnApplicationIDThatLeavesItsFolderIsNeverOpened)
{
    Desktop d;
    // Listed as installed, so the check of the ID itself is the only thing left that can refuse
    // it.
    d.installed.insert(QStringLiteral("../term.desktop"));
    Outcome out = start(d, layoutOf({entry("../term.desktop", WindowLayoutAnchor::left)}, 0));
    // The refused entry is waited for like any other, so the report needs the full ten seconds.
    d.scheduler.advance(std::chrono::seconds(11));
    ASSERT_TRUE(out.report);
    EXPECT_TRUE(d.opened.isEmpty());
    EXPECT_EQ(out.report->failed, QStringList{"../term.desktop"});
}

TEST(WindowLayoutRunner, LaunchedWindowsAreNeverTakenTwice)
{
    Desktop d;
    d.startDelay["web.desktop"] = std::chrono::milliseconds(300);
    // Two different arguments make two launches of one application, each waiting for its own
    // window.
    const auto layout = layoutOf({entry("web.desktop", WindowLayoutAnchor::left, "https://a"),
                                  entry("web.desktop", WindowLayoutAnchor::right, "https://b")});
    Outcome out = start(d, layout);
    // Both opens are answered inside the call, so they are done before `run` returns.
    ASSERT_EQ(d.opened.size(), 2);
    // Both windows come at 300 ms and the poll at 400 finds them together: the first entry takes
    // one, and the second must pass over it.
    d.scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(out.report);
    EXPECT_EQ(out.report->applied, 2);
    // Left and right halves; had both entries taken window 100, window 101 would have kept the
    // frame it came with.
    EXPECT_NE(d.window(100)->frame, d.window(101)->frame);
}

TEST(WindowLayoutRunner, TheFrontWindowStaysBehindWhenTheUserWentElsewhere)
{
    struct Case {
        const char* name;
        std::optional<QString> frontNow;
        bool raised;
    };
    // The front window belongs to process 1 at the start. Later it is process 2 of a program the
    // run did not open, process 2 of the one it did, or nothing; only the first means the user has
    // left.
    for (const Case& c : {Case{"another program", QStringLiteral("mail.desktop"), false},
                          Case{"the program the run opened", QStringLiteral("web.desktop"), true}, Case{"nothing in front", {}, true}}) {
        Desktop d;
        d.front = Runner::Frontmost{1, QStringLiteral("start.desktop"), {}};
        d.startDelay["web.desktop"] = std::chrono::milliseconds(300);
        Outcome out = start(d, layoutOf({entry("web.desktop", WindowLayoutAnchor::left)}, 0));
        // Changed after `start` has noted the front process but before the window comes, as if the
        // user switched during the wait.
        d.front = c.frontNow ? std::optional(Runner::Frontmost{2, c.frontNow, {}}) : std::nullopt;
        d.scheduler.advance(std::chrono::seconds(1));
        ASSERT_TRUE(out.report) << c.name;
        EXPECT_EQ(!d.raised.empty(), c.raised) << c.name;
    }
}

TEST(WindowLayoutRunner, CancellingEndsTheWaitAtTheNextCheckAndRaisesNothing)
{
    Desktop d;
    d.addWindow("term.desktop");
    Outcome out = start(d, layoutOf({entry("term.desktop", WindowLayoutAnchor::left), entry("web.desktop", WindowLayoutAnchor::right)}, 0));
    // The polls at 200 and 400 ms have passed and the next is due at 600.
    d.scheduler.advance(std::chrono::milliseconds(500));
    out.run->cancel();
    // Cancelling alone reports nothing; the poll at 600 ms does, inside the next advance.
    EXPECT_FALSE(out.report);
    d.scheduler.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(out.report);
    EXPECT_EQ(out.report->notOpened, QStringList{"web.desktop"});
    // The front entry's window is open and placed, so only the cancellation keeps it from being
    // raised.
    EXPECT_TRUE(d.raised.empty());

    // A run dropped before it ends reports nothing.
    Desktop later;
    Outcome dropped = start(later, layoutOf({entry("web.desktop", WindowLayoutAnchor::right)}));
    // This was the last owner of the run's state, so the pending poll finds nothing to lock and no
    // report follows.
    dropped.run.reset();
    later.scheduler.advance(std::chrono::seconds(11));
    EXPECT_FALSE(dropped.report);
}

TEST(WindowLayoutRunner, WithoutPermissionNothingIsDoneOrCaptured)
{
    Desktop d;
    d.trusted = false;
    d.addWindow("term.desktop");
    Outcome out = start(d, layoutOf({entry("term.desktop", WindowLayoutAnchor::left)}));
    ASSERT_TRUE(out.report);
    // Only the permission flag differs from an empty report: the run stops before it takes a
    // snapshot.
    EXPECT_EQ(*out.report, (WindowLayoutRunReport{0, 0, {}, {}, {}, true}));
    EXPECT_EQ(d.window(100)->frame, QRectF(10, 10, 300, 200));
    EXPECT_TRUE(d.runner().capture().entries.empty());
}

TEST(WindowLayoutRunner, CaptureMeasuresMovableWindowsAndMarksTheFocusedOne)
{
    Desktop d;
    d.addWindow("term.desktop", QRectF(0, 0, 500, 800));
    d.addWindow("web.desktop", QRectF(500, 400, 500, 400));
    // Capture asks for movable windows only, so this one leaves no entry.
    d.addWindow("fixed.desktop", QRectF(0, 0, 100, 100), false);
    // Window and process must both fit for an entry to be marked as the front one, so the process
    // ID is read from the window itself.
    d.front = Runner::Frontmost{d.window(101)->pid, QStringLiteral("web.desktop"), quintptr(101)};
    const auto capture = d.runner().capture();
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[0].anchor, WindowLayoutAnchor::left);
    EXPECT_DOUBLE_EQ(capture.entries[0].widthFraction, 0.5);
    // The frame ends at x = 1000 and y = 800, the screen's far corner, so this anchor needs no
    // offset.
    EXPECT_EQ(capture.entries[1].anchor, WindowLayoutAnchor::bottomRight);
    EXPECT_EQ(capture.entries[1].display, kScreen.display);
    EXPECT_FALSE(capture.entries[1].argument);
    EXPECT_EQ(capture.frontmostEntryID, capture.entries[1].id);

    // The layout made from the capture puts the windows back where they were.
    Desktop again;
    // These start with the default frame, away from where the captured ones stood.
    again.addWindow("term.desktop");
    again.addWindow("web.desktop");
    // Both entries find an open window, so nothing is launched and the report is there at once.
    Outcome out = start(again, layoutOf(capture.entries));
    ASSERT_TRUE(out.report);
    EXPECT_EQ(again.window(100)->frame, QRectF(0, 0, 500, 800));
    EXPECT_EQ(again.window(101)->frame, QRectF(500, 400, 500, 400));
}

TEST(WindowLayoutGeometry, MeasureChoosesTheNearestAnchorCentreWinningTies)
{
    const WindowPlacementEngine::Screen screen{1, QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800)};
    struct Case {
        QRectF frame;
        WindowLayoutAnchor anchor;
        QPointF offset;
    };
    // The third frame is centred exactly: (1000 − 200) / 2 = 400 and (800 − 100) / 2 = 350. The
    // fourth ends at (990, 790), 10 short of the corner each way, hence the negative offset. The
    // last is wider than the screen: its fraction is held at 1, left, centre and right then share
    // x = 0, centre wins, and the offset is −50.
    for (const Case& c : {Case{QRectF(0, 0, 1000, 800), WindowLayoutAnchor::center, {}},   // full: all three agree
                          Case{QRectF(10, 0, 200, 100), WindowLayoutAnchor::topLeft, {10, 0}},
                          Case{QRectF(400, 350, 200, 100), WindowLayoutAnchor::center, {0, 0}},
                          Case{QRectF(790, 690, 200, 100), WindowLayoutAnchor::bottomRight, {-10, -10}},
                          Case{QRectF(-50, 0, 1200, 100), WindowLayoutAnchor::top, {-50, 0}}}) {
        const auto m = WindowLayoutGeometry::capture(screen, c.frame, 0);
        EXPECT_EQ(m.anchor, c.anchor) << c.frame.x();
        EXPECT_EQ(m.offset, c.offset) << c.frame.x();
        EXPECT_LE(m.widthFraction, 1.0);
    }
    // A visible frame without area gives nothing to divide by, so the default shape comes back.
    EXPECT_EQ(WindowLayoutGeometry::capture({1, QRectF(), QRectF(0, 0, 0, 10)}, QRectF(0, 0, 5, 5), 0),
              WindowLayoutGeometry::CapturedShape{});
}

TEST(WindowLayoutGeometry, FrameAnchorsSnapsAndClampsIntoTheUsableArea)
{
    const WindowPlacementEngine::Screen screen{1, QRectF(0, 0, 800, 625), QRectF(0, 25, 800, 600)};
    // Takes the place of the helper above and sets only width, anchor and offset; the height
    // default fills the area.
    const auto entry = [](double width, WindowLayoutAnchor anchor, QPointF offset = {}) {
        WindowLayoutEntry e;
        e.widthFraction = width;
        e.anchor = anchor;
        e.offset = offset;
        return e;
    };
    struct Case {
        WindowLayoutEntry entry;
        double gap;
        QRectF frame;
    };
    // Widths above 1, zero and negative ones all give the full width. 0.0001 of 800 is 0.08 and is
    // raised to 1. Offset 700 with width 400 would end at 1100, so the frame is pushed back to x =
    // 400. A gap of 12 takes 24 from both sizes: 776 × 576.
    for (const Case& c : {Case{entry(0.5, WindowLayoutAnchor::right), 0, QRectF(400, 25, 400, 600)},
                          Case{entry(1.5, WindowLayoutAnchor::left), 0, QRectF(0, 25, 800, 600)},
                          Case{entry(0, WindowLayoutAnchor::left), 0, QRectF(0, 25, 800, 600)},
                          Case{entry(-0.2, WindowLayoutAnchor::left), 0, QRectF(0, 25, 800, 600)},
                          Case{entry(0.0001, WindowLayoutAnchor::left), 0, QRectF(0, 25, 1, 600)},
                          Case{entry(0.5, WindowLayoutAnchor::topLeft, {700, 0}), 0, QRectF(400, 25, 400, 600)},
                          Case{entry(1, WindowLayoutAnchor::center), 12, QRectF(12, 37, 776, 576)}})
        EXPECT_EQ(WindowLayoutGeometry::frame(c.entry, screen, c.gap), c.frame) << c.entry.widthFraction << " " << c.gap;

    // Centred on an odd width, the edges are snapped rather than the size.
    const WindowPlacementEngine::Screen odd{1, QRectF(0, 0, 801, 600), QRectF(0, 0, 801, 600)};
    // Half of 801 is 400.5, so the edges fall at 200.25 and 600.75 and snap to 200 and 601, which
    // makes the width 401.
    EXPECT_EQ(WindowLayoutGeometry::frame(entry(0.5, WindowLayoutAnchor::center), odd, 0)->left(), 200);
    EXPECT_EQ(WindowLayoutGeometry::frame(entry(0.5, WindowLayoutAnchor::center), odd, 0)->width(), 401);
    // A visible frame of zero width leaves no area, so there is no frame at all.
    EXPECT_FALSE(WindowLayoutGeometry::frame(entry(1, WindowLayoutAnchor::center), {1, QRectF(), QRectF(0, 0, 0, 600)}, 0));

    // What a capture measures, the frame puts back.
    const auto measured = WindowLayoutGeometry::capture(screen, QRectF(100, 125, 400, 300), 0);
    // Across, left and centre are both 100 away and the tie goes to centre. Down, the centred top
    // is 25 + (600 − 300) / 2 = 175, 50 from 125, against 100 for the top anchor.
    EXPECT_EQ(measured.anchor, WindowLayoutAnchor::center);
    EXPECT_EQ(measured.offset, QPointF(-100, -50));
    // The height fraction has to be carried over separately, as the helper does not set it.
    WindowLayoutEntry back = entry(measured.widthFraction, measured.anchor, measured.offset);
    back.heightFraction = measured.heightFraction;
    EXPECT_EQ(WindowLayoutGeometry::frame(back, screen, 0), QRectF(100, 125, 400, 300));
}

TEST(WindowLayoutPlan, SkippedSummaryNamesDisplaysOnlyWhenEachSkipIsOne)
{
    using S = WindowLayoutPlan::Skipped;
    using K = WindowLayoutPlan::Skip;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    EXPECT_EQ(WindowLayoutPlan::skippedSummary({}), std::nullopt);
    // Two skips on two different displays, so the number of entries is also the number of
    // displays.
    EXPECT_EQ(WindowLayoutPlan::skippedSummary({S{a, K::displayDisconnected, "Dell"}, S{b, K::displayDisconnected, "LG"}}),
              QStringLiteral("2 displays not connected"));
    // Both entries name the same display; "2 displays" would be wrong, so the general wording is
    // used.
    EXPECT_EQ(WindowLayoutPlan::skippedSummary({S{a, K::displayDisconnected, "Dell"}, S{b, K::displayDisconnected, "Dell"}}),
              QStringLiteral("2 entries skipped"));
    // One skip for another reason is enough to fall back to the general wording.
    EXPECT_EQ(WindowLayoutPlan::skippedSummary({S{a, K::displayDisconnected, "Dell"}, S{c, K::duplicateTarget, {}}}),
              QStringLiteral("2 entries skipped"));
    // With no translator installed the source text is used as written, and it has no separate
    // singular.
    EXPECT_EQ(WindowLayoutPlan::skippedSummary({S{c, K::unresolvableGeometry, {}}}), QStringLiteral("1 entries skipped"));

    // A translation gives the count its plural forms.
    class Catalogue final : public QTranslator {
    public:
        // No translation file is loaded here, which `QTranslator` would by itself report as empty.
        bool isEmpty() const override { return false; }
        // Returning a null string makes Qt fall back to the source text. A `%n` left in the result
        // is replaced by the count afterwards, so the plural forms keep it.
        QString translate(const char* context, const char* source, const char*, int n) const override
        {
            if (qstrcmp(context, "WindowLayoutPlan") != 0)
                return {};
            if (qstrcmp(source, "%n entries skipped") == 0)
                return n == 1 ? QStringLiteral("Ein Eintrag übersprungen") : QStringLiteral("%n Einträge übersprungen");
            if (qstrcmp(source, "%n displays not connected") == 0)
                return n == 1 ? QStringLiteral("Ein Bildschirm fehlt") : QStringLiteral("%n Bildschirme fehlen");
            return {};
        }
    } catalogue;
    QCoreApplication::installTranslator(&catalogue);
    // The texts are collected while the catalogue is installed: one entry, one display, two
    // displays.
    const QStringList told{WindowLayoutPlan::skippedSummary({S{c, K::unresolvableGeometry, {}}}).value_or(QString()),
                           WindowLayoutPlan::skippedSummary({S{a, K::displayDisconnected, "Dell"}}).value_or(QString()),
                           WindowLayoutPlan::skippedSummary({S{a, K::displayDisconnected, "Dell"}, S{b, K::displayDisconnected, "LG"}})
                               .value_or(QString())};
    // Taken out again before the local object ends, so tests that follow see the source texts.
    QCoreApplication::removeTranslator(&catalogue);
    EXPECT_EQ(told, QStringList({QStringLiteral("Ein Eintrag übersprungen"), QStringLiteral("Ein Bildschirm fehlt"),
                                 QStringLiteral("2 Bildschirme fehlen")}));
}

} // namespace
} // namespace kv
