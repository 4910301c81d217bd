#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "windows/rooms/room_coordinator.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A window manager that answers a frame write only when the test lets it.
class AnsweringFrames : public MemoryWindowFrames {
public:
    void setFrameLater(quintptr window, const QRect& frame, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<QRect>)> done) override
    {
        if (!holding) {
            MemoryWindowFrames::setFrameLater(window, frame, timeout, std::move(done));
            return;
        }
        held.push_back([this, window, frame, timeout, done = std::move(done)] { done(setFrame(window, frame, timeout)); });
    }
    // Answers the held in turn, also those made from an answer.
    void answerAll()
    {
        while (!held.empty()) {
            auto write = std::move(held.front());
            held.pop_front();
            write();
        }
    }

    bool holding = false;
    std::deque<std::function<void()>> held;
};

class RoomRunnerTest : public ::testing::Test {
protected:
    RoomRunnerTest()
    {
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
        frames.displayList = {{1, QStringLiteral("Virtual-1"), std::nullopt}};
        add(1, "XTerm", "left", QRect(100, 100, 400, 300));
        add(2, "XTerm", "right", QRect(150, 150, 400, 300));
        add(3, "XTerm", "spare", QRect(200, 200, 400, 300));
        add(4, "Gedit", "notes", QRect(250, 250, 400, 300));
        RoomRunner::Environment e;
        e.frames = &frames;
        e.activate = [this](quintptr w) {
            events.push_back(QStringLiteral("activate %1").arg(w));
            frames.windows[w].minimized = false;
            return true;
        };
        e.iconify = [this](quintptr w) {
            events.push_back(QStringLiteral("iconify %1").arg(w));
            frames.windows[w].minimized = true;
            return true;
        };
        e.launch = [this](const QString& bundleID) {
            events.push_back(QStringLiteral("launch ") + bundleID);
            return launchable.contains(bundleID);
        };
        e.pause = [this](std::chrono::milliseconds interval) {
            clock += interval;
            if (onPause)
                onPause();
        };
        e.now = [this] { return clock; };
        runner = std::make_unique<RoomRunner>(std::move(e), ledger, minimums);
        RoomCoordinator::Environment c;
        c.windowManagementEnabled = [this] { return managing; };
        c.gap = [] { return 10.0; };
        c.displayKey = [this] { return displayKey; };
        c.now = [] { return 1000.0; };
        c.showMessage = [this](const QString& m) { events.push_back(QStringLiteral("message ") + m); };
        c.showFailure = [this](const QString& t, const QString& m, std::function<void()> answered) {
            events.push_back(QStringLiteral("failure ") + t + u' ' + m);
            if (holdsAnswers)
                heldAnswer = std::move(answered);
            else
                answered();
        };
        coordinator = std::make_unique<RoomCoordinator>(store, *runner, std::move(c));
    }

    // Every wait here stands for its time at once: the entry is over when `enter` returns.
    RoomRunner::Outcome enterNow(const Room& room, const RoomRunner::Context& context)
    {
        std::optional<RoomRunner::Outcome> outcome;
        runner->enter(room, context, [&](RoomRunner::Outcome o) { outcome = std::move(o); });
        EXPECT_TRUE(outcome) << "the entry waited for the event loop";
        return outcome.value_or(RoomRunner::Outcome{});
    }

    void add(quintptr id, const char* cls, const char* title, QRect frame)
    {
        MemoryWindowFrames::Window w;
        w.frame = frame;
        w.className = QString::fromLatin1(cls);
        w.title = QString::fromLatin1(title);
        w.pid = std::int64_t(id) + 100;
        frames.windows[id] = w;
    }

    Room halves()
    {
        Room room;
        room.name = QStringLiteral("Halves");
        room.layout = RoomLayoutKind::custom;
        for (const auto& [title, cell] : {std::pair{"left", RoomGrid::Cell{0, 6, 0, 12}}, std::pair{"right", RoomGrid::Cell{6, 6, 0, 12}}}) {
            RoomWindow w;
            w.bundleID = QStringLiteral("xterm");
            w.appName = QStringLiteral("XTerm");
            w.title = QString::fromLatin1(title);
            w.cell = cell;
            room.windows.push_back(w);
        }
        EXPECT_TRUE(store.save(room).has_value());
        return room;
    }

    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    AnsweringFrames frames;
    RoomParkingLedger ledger{home.path() + QStringLiteral("/room-parking.json")};
    RoomMinimumSizeStore minimums{defaults};
    RoomStore store{defaults, home.path() + QStringLiteral("/rooms-unreadable.json")};
    std::unique_ptr<RoomRunner> runner;
    std::unique_ptr<RoomCoordinator> coordinator;
    bool managing = true;
    // Failure dialogs left open until the test answers them.
    bool holdsAnswers = false;
    std::function<void()> heldAnswer;
    std::optional<QString> displayKey;
    std::vector<QString> events;
    QStringList launchable;
    std::function<void()> onPause;
    std::chrono::steady_clock::time_point clock;
};

TEST(RoomRunnerDisplay, TheRememberedScreenElseTheLeftmostOneIsChosen)
{
    // The window system lists the right-hand monitor first.
    RoomSweep sweep;
    sweep.screens = {{7, QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1040)},
                     {8, QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)},
                     {9, QRect(0, 1080, 1920, 1080), QRect(0, 1080, 1920, 1080)}};
    const std::vector<WindowFrames::Display> displays = {
        {7, QStringLiteral("DP-2"), std::nullopt}, {8, QStringLiteral("DP-1"), std::nullopt}, {9, QStringLiteral("DP-1"), std::nullopt}};
    const struct {
        std::optional<QString> key;
        QRect visible;
    } cases[] = {
        {std::nullopt, QRect(0, 30, 1920, 1050)},
        {QStringLiteral("gone"), QRect(0, 30, 1920, 1050)},
        {QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1040)},
        {QStringLiteral("dp-1"), QRect(0, 30, 1920, 1050)}, // the upper of two with the same key
    };
    for (const auto& c : cases) {
        const auto display = RoomRunner::display(sweep, displays, c.key);
        ASSERT_TRUE(display) << c.key.value_or("none").toStdString();
        EXPECT_EQ(display->visibleFrame, QRectF(c.visible)) << c.key.value_or("none").toStdString();
    }
    EXPECT_FALSE(RoomRunner::display(RoomSweep{}, {}, std::nullopt));
}

TEST_F(RoomRunnerTest, TheSweepLeavesOutWindowsBelowAHundredBySixty)
{
    add(5, "Gedit", "exactly", QRect(600, 100, 100, 60));
    add(6, "Gedit", "narrow", QRect(600, 200, 99, 400));
    add(7, "Gedit", "short", QRect(600, 300, 400, 59));
    QStringList titles;
    for (const RoomLiveWindow& live : runner->sweep().windows)
        titles << live.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("exactly")));
    EXPECT_FALSE(titles.contains(QStringLiteral("narrow")));
    EXPECT_FALSE(titles.contains(QStringLiteral("short")));
    EXPECT_EQ(titles.size(), 5);
}

// A full-screen window covers its screen: placing it in a room's column would fight its state
// and hide every other window of the room.
TEST_F(RoomRunnerTest, TheSweepLeavesOutFullScreenWindows)
{
    add(5, "Gedit", "presentation", QRect(0, 0, 1440, 900));
    frames.windows[5].fullScreen = true;
    QStringList titles;
    for (const RoomLiveWindow& live : runner->sweep().windows)
        titles << live.title;
    EXPECT_FALSE(titles.contains(QStringLiteral("presentation")));
    EXPECT_EQ(titles.size(), 4);
}

TEST_F(RoomRunnerTest, AMinimisedWindowIsSweptBehindEveryWindowInView)
{
    frames.stacking = {1, 2, 3, 4};
    frames.windows[1].minimized = true;
    std::map<QString, int> ranks;
    for (const RoomLiveWindow& live : runner->sweep().windows)
        ranks[live.title] = live.frontRank;
    EXPECT_EQ(ranks[QStringLiteral("left")], std::numeric_limits<int>::max());
    EXPECT_EQ(ranks[QStringLiteral("right")], 0) << "ranks count the windows in view only";
    EXPECT_EQ(ranks[QStringLiteral("notes")], 2);
}

TEST_F(RoomRunnerTest, EnteringPlacesParksHidesAndQuittingPutsBack)
{
    const Room room = halves();
    coordinator->enter(room.id);
    EXPECT_EQ(frames.windows[1].frame, QRect(10, 10, 706, 880));
    EXPECT_EQ(frames.windows[2].frame, QRect(726, 10, 704, 880));
    // The spare xterm hangs off the bottom-right corner; gedit is hidden.
    EXPECT_EQ(frames.windows[3].frame.topLeft(), QPoint(1439, 899));
    EXPECT_TRUE(frames.windows[4].minimized);
    EXPECT_EQ(ledger.entry(3)->frame, QRectF(200, 200, 400, 300));
    EXPECT_EQ(coordinator->currentRoomID(), room.id);
    EXPECT_EQ(store.room(room.id)->lastEnteredAt, 1000.0);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("activate 2"), QStringLiteral("activate 1"), QStringLiteral("iconify 4"),
                                            QStringLiteral("message Halves")}));

    coordinator->stop();
    EXPECT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300));
    EXPECT_TRUE(ledger.entries().empty());
    coordinator->enter(room.id); // nothing runs after the stop
    EXPECT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300));
}

// Only the room's two windows, so every write counted is a placement; the right-hand one's
// target is (726, 10, 704, 880).
TEST_F(RoomRunnerTest, AWindowIsMovedOnlyWhenItCanBeAndPutAtItsOriginAgainWhenItLandsOff)
{
    const Room room = halves();
    const struct {
        const char* what;
        bool movable;
        QPoint drift; // where the right-hand window's first write lands off its target
        int writes;
        QPoint rightLanded;
    } cases[] = {
        {"landing 3 points off: set again", true, QPoint(0, 3), 3, QPoint(726, 10)},
        {"landing 2 points off: left", true, QPoint(-2, 0), 2, QPoint(724, 10)},
        {"a window that cannot move is left alone", false, QPoint(), 1, QPoint(150, 150)},
    };
    for (const auto& c : cases) {
        frames.windows.clear();
        add(1, "XTerm", "left", QRect(100, 100, 400, 300));
        add(2, "XTerm", "right", QRect(150, 150, 400, 300));
        frames.windows[2].movable = c.movable;
        frames.windows[2].driftOnce = c.drift;
        frames.writes = 0;
        coordinator->enter(room.id);
        EXPECT_EQ(frames.windows[1].frame, QRect(10, 10, 706, 880)) << c.what;
        EXPECT_EQ(frames.windows[2].frame.topLeft(), c.rightLanded) << c.what;
        EXPECT_EQ(frames.writes, c.writes) << c.what;
    }
}

// A learning step sweeps again; when that sweep finds no screen the entry goes on with the plan
// and the windows it had, not with a plan of one sweep and the windows of another.
TEST_F(RoomRunnerTest, AScreenGoneBeforeARePlanKeepsThePlanWithItsOwnWindows)
{
    const Room room = halves();
    frames.windows.erase(3);
    frames.windows.erase(4);
    frames.windows[2].minimum = QSize(800, 1); // wider than its half: learnt, then swept again
    frames.afterWrite = [this](quintptr window) {
        if (window != 2 || frames.screens.empty())
            return;
        frames.screens.clear();
        add(0, "XTerm", "newcomer", QRect(300, 300, 400, 300)); // first in the next sweep
    };
    coordinator->enter(room.id);
    EXPECT_EQ(minimums.size(QStringLiteral("xterm")), QSizeF(800, 0));
    EXPECT_EQ(frames.windows[0].frame, QRect(300, 300, 400, 300));
    EXPECT_EQ(events.front(), QStringLiteral("activate 2"));
    EXPECT_EQ(events.at(1), QStringLiteral("activate 1"));
}

// The rooms screen previews its selected room again when Tab stepped the room's layout: the
// room is the same, its layout on this display is not.
TEST_F(RoomRunnerTest, APreviewFollowsALayoutSteppedOnTheSameRoom)
{
    std::vector<std::vector<QRectF>> shown;
    RoomCoordinator::Environment c;
    c.windowManagementEnabled = [] { return true; };
    c.gap = [] { return 10.0; };
    c.displays = [this] { return frames.displayList; };
    c.showRoomPreview = [&](const std::vector<RoomPreviewCard>& cards, const QUuid&) {
        std::vector<QRectF> frames;
        for (const RoomPreviewCard& card : cards)
            frames.push_back(card.frame);
        shown.push_back(frames);
    };
    RoomCoordinator previews(store, *runner, std::move(c));
    Room room = halves();
    room.layout = RoomLayoutKind::automatic;
    ASSERT_TRUE(store.save(room).has_value());
    previews.loadSessionIfNeeded();
    previews.preview(*store.room(room.id));
    previews.preview(*store.room(room.id));
    ASSERT_EQ(shown.size(), 1u) << "the same room and sweep drew again";
    const auto display = RoomRunner::display(runner->sweep(), frames.displayList, std::nullopt);
    ASSERT_TRUE(display);
    store.setLayout(RoomLayoutKind::columns, display->key, room.id);
    previews.preview(*store.room(room.id));
    ASSERT_EQ(shown.size(), 2u) << "the stepped layout was not previewed";
    EXPECT_NE(shown[0], shown[1]);
}

TEST_F(RoomRunnerTest, StartedApplicationsAreWaitedForAndACancelledWaitMovesNothing)
{
    Room room = halves();
    for (const char* app : {"Late", "Ghost", "Gone"}) {
        RoomWindow w;
        w.bundleID = QString::fromLatin1(app).toLower();
        w.appName = QString::fromLatin1(app);
        room.windows.push_back(w);
    }
    launchable = {QStringLiteral("late"), QStringLiteral("ghost")};
    const auto start = clock;

    // The late one shows its window after the third check, the ghost never does: the wait runs
    // to its ten seconds and the rest is placed without the ghost.
    int pauses = 0;
    onPause = [&] {
        if (++pauses == 3)
            add(5, "Late", "late", QRect(300, 300, 400, 300));
    };
    const RoomRunner::Outcome outcome = enterNow(room, {});
    EXPECT_EQ(QStringList(events.begin(), events.begin() + 3),
              (QStringList{QStringLiteral("launch late"), QStringLiteral("launch ghost"), QStringLiteral("launch gone")}));
    EXPECT_EQ(outcome.placed, 3);
    EXPECT_EQ(outcome.missingApps, (QStringList{QStringLiteral("Ghost"), QStringLiteral("Gone")}));
    EXPECT_GE(clock - start, 10s);
    EXPECT_LE(clock - start, 10s + 200ms + 250ms); // and the quarter second the placed room settles
    EXPECT_NE(frames.windows[5].frame, QRect(300, 300, 400, 300));

    // Cancelled while waiting: only what is missing comes back, and nothing moves.
    frames.windows.erase(5);
    const auto before = frames.windows;
    events.clear();
    onPause = [&] { runner->cancel(); };
    const RoomRunner::Outcome cancelled = enterNow(room, {});
    EXPECT_EQ(cancelled.placed, 0);
    EXPECT_EQ(cancelled.parked, 0);
    EXPECT_TRUE(cancelled.hidden.empty());
    EXPECT_EQ(cancelled.missingApps, (QStringList{QStringLiteral("Late"), QStringLiteral("Ghost"), QStringLiteral("Gone")}));
    for (const auto& [id, window] : before)
        EXPECT_EQ(frames.windows[id].frame, window.frame) << id;
    EXPECT_EQ(events.size(), 3u) << "only the three starts";
}

TEST_F(RoomRunnerTest, AnApplicationWithEveryWindowIconifiedIsShownAndWaitedForBriefly)
{
    Room room = halves();
    RoomWindow notes;
    notes.bundleID = QStringLiteral("gedit");
    notes.appName = QStringLiteral("Gedit");
    notes.title = QStringLiteral("notes");
    room.windows.push_back(notes);
    RoomWindow other = notes;
    other.title = QStringLiteral("other");
    room.windows.push_back(other);
    frames.windows[4].minimized = true;
    const auto start = clock;
    const RoomRunner::Outcome outcome = enterNow(room, {});
    EXPECT_EQ(events.front(), QStringLiteral("activate 4"));
    EXPECT_FALSE(frames.windows[4].minimized);
    EXPECT_EQ(outcome.placed, 3);
    // Its second window never comes: 0.6 seconds for a shown application, not ten.
    EXPECT_EQ(outcome.missingApps, QStringList{QStringLiteral("Gedit")});
    EXPECT_GE(clock - start, 600ms);
    EXPECT_LE(clock - start, 800ms + 250ms);
}

TEST_F(RoomRunnerTest, AWindowThatMovesWhileTheRoomSettlesIsPutBackOnce)
{
    const Room room = halves();
    int moves = 0;
    // The left xterm jumps away each time the runner lets the loop run: corrected once, then left.
    onPause = [&] {
        ++moves;
        frames.windows[1].frame.moveTo(300, 300);
    };
    enterNow(room, RoomRunner::Context{std::nullopt, 10, {}});
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(frames.windows[1].frame, QRect(10, 10, 706, 880));
    EXPECT_EQ(frames.windows[2].frame, QRect(726, 10, 704, 880));

    const QRectF target(100, 100, 400, 300);
    const struct {
        QRectF actual;
        QSizeF minimum;
        bool fits;
    } cases[] = {
        {QRectF(100, 100, 380, 300), {}, true},            // narrower
        {QRectF(100, 100, 410, 300), {}, true},            // a little wider
        {QRectF(100, 100, 430, 300), {}, false},           // wider than its target
        {QRectF(100, 100, 430, 300), QSizeF(426, 0), true}, // wider only by its learned minimum
        {QRectF(105, 100, 400, 300), {}, false},           // off the left edge
        {QRectF(100, 96, 400, 300), {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoomRunner::fits(c.actual, target, c.minimum), c.fits) << c.actual.x() << " " << c.actual.width();
}

TEST_F(RoomRunnerTest, ReportsMissingAndEmptyRoomsAndLearnsMinimumSizes)
{
    Room room = halves();
    RoomWindow browser;
    browser.bundleID = QStringLiteral("firefox");
    browser.appName = QStringLiteral("Firefox");
    room.windows.push_back(browser);
    ASSERT_TRUE(store.save(room).has_value());
    frames.windows[2].minimum = QSize(700, 1);
    coordinator->enter(room.id);
    // With a window missing the cells give way to the automatic layout; the side window would
    // not shrink below 700: learnt, and the room laid out again with it.
    EXPECT_EQ(minimums.size(QStringLiteral("xterm")), QSizeF(700, 0));
    EXPECT_EQ(frames.windows[2].frame.width(), 700);
    EXPECT_EQ(frames.windows[1].frame.right() + 1 + 10, frames.windows[2].frame.left());
    EXPECT_EQ(events.back(), QStringLiteral("message Halves — Firefox not open"));

    for (quintptr id : {1, 2, 3})
        frames.windows.erase(id);
    events.clear();
    coordinator->enter(room.id);
    // Neither application has a desktop entry to start it by.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("launch xterm"), QStringLiteral("launch firefox"),
                                            QStringLiteral("failure Couldn't Enter “Halves” None of its windows are open. Open them, "
                                                           "then choose them again.")}));
    EXPECT_EQ(RoomCoordinator::missingReport(QStringLiteral("R"), {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("b")}),
              QStringLiteral("R — B, b not open"));
}

// An entry that ends in a dialog holds the entries after it until the dialog is answered: no
// window moves behind it.
TEST_F(RoomRunnerTest, ARoomAskedForWhileACouldNotEnterDialogIsOpenWaitsForItsAnswer)
{
    const Room room = halves();
    Room absent;
    absent.name = QStringLiteral("Absent");
    RoomWindow browser;
    browser.bundleID = QStringLiteral("firefox");
    browser.appName = QStringLiteral("Firefox");
    absent.windows.push_back(browser);
    ASSERT_TRUE(store.save(absent).has_value());
    holdsAnswers = true;
    coordinator->enter(absent.id);
    ASSERT_TRUE(heldAnswer);
    EXPECT_TRUE(events.back().startsWith(QStringLiteral("failure Couldn't Enter “Absent”")));

    coordinator->enter(room.id);
    EXPECT_TRUE(coordinator->isBusy());
    EXPECT_EQ(frames.windows[1].frame, QRect(100, 100, 400, 300));
    EXPECT_FALSE(coordinator->currentRoomID());

    std::exchange(heldAnswer, nullptr)();
    EXPECT_EQ(frames.windows[1].frame, QRect(10, 10, 706, 880));
    EXPECT_EQ(coordinator->currentRoomID(), room.id);
    EXPECT_FALSE(coordinator->isBusy());
}

// A room goes to the display the palette was on when it was asked for, also when it waited in
// the queue while the pointer moved on.
TEST_F(RoomRunnerTest, AQueuedRoomGoesToTheDisplayOfItsRequest)
{
    frames.screens.push_back({2, QRect(1440, 0, 1440, 900), QRect(1440, 0, 1440, 900)});
    frames.displayList.push_back({2, QStringLiteral("Virtual-2"), std::nullopt});
    const Room room = halves();
    Room absent;
    absent.name = QStringLiteral("Absent");
    RoomWindow browser;
    browser.bundleID = QStringLiteral("firefox");
    absent.windows.push_back(browser);
    ASSERT_TRUE(store.save(absent).has_value());
    holdsAnswers = true;
    coordinator->enter(absent.id);
    ASSERT_TRUE(heldAnswer);

    displayKey = QStringLiteral("virtual-2");
    coordinator->enter(room.id);
    displayKey = QStringLiteral("virtual-1");
    std::exchange(heldAnswer, nullptr)();
    EXPECT_EQ(frames.windows[1].frame, QRect(1450, 10, 706, 880));
}

// A translation may put the room's name anywhere in its sentence.
TEST(RoomRunnerTexts, ARoomsNameMovesWithItsTranslatedSentence)
{
    class Reordering final : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (qstrcmp(context, "RoomCoordinator") != 0)
                return {};
            const QString text = QString::fromUtf8(source);
            if (text == QString::fromUtf8("Couldn't Enter “%1”"))
                return QString::fromUtf8("“%1” – Betreten fehlgeschlagen");
            if (text == QString::fromUtf8("%1 — %2 not open"))
                return QString::fromUtf8("Nicht offen: %2 (%1)");
            return {};
        }
        bool isEmpty() const override { return false; }
    } reordering;
    QCoreApplication::installTranslator(&reordering);
    const QString title = RoomCoordinator::couldNotEnterTitle(QStringLiteral("Desk"));
    const QString report = RoomCoordinator::missingReport(QStringLiteral("Desk"), {QStringLiteral("mpv"), QStringLiteral("Firefox")});
    QCoreApplication::removeTranslator(&reordering);
    EXPECT_EQ(title, QString::fromUtf8("“Desk” – Betreten fehlgeschlagen"));
    EXPECT_EQ(report, QStringLiteral("Nicht offen: Firefox, mpv (Desk)"));
    // A name that looks like a placeholder is shown as typed.
    EXPECT_EQ(RoomCoordinator::couldNotEnterTitle(QStringLiteral("%2 Room")), QString::fromUtf8("Couldn't Enter “%2 Room”"));
}

TEST_F(RoomRunnerTest, AWindowManagerSeenKeepingWindowsOnScreenGetsLaterOnesIconifiedWithoutATry)
{
    frames.keepsOnScreen = 144; // a tenth of the screen's width, as openbox keeps
    const Room room = halves();
    ASSERT_EQ(enterNow(room, {std::nullopt, 10, {}}).parked, 1);
    EXPECT_TRUE(frames.windows[3].minimized);
    EXPECT_EQ(frames.windows[3].frame.topLeft(), QPoint(1440 - 144, 900 - 144)) << "tried off screen first";
    runner->restoreParkedWindows();
    ASSERT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300));
    ASSERT_FALSE(frames.windows[3].minimized);

    ASSERT_EQ(enterNow(room, {std::nullopt, 10, {}}).parked, 1);
    EXPECT_TRUE(frames.windows[3].minimized);
    EXPECT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300)) << "iconified where it stood";
    EXPECT_EQ(ledger.entry(3)->frame, QRectF(200, 200, 400, 300));
}

TEST_F(RoomRunnerTest, AWindowManagerThatKeepsMoreOnScreenGetsTheWindowIconified)
{
    // Frames that cannot leave the screen: the window stays where it is.
    frames.windows[3].movable = false;
    const Room room = halves();
    coordinator->enter(room.id);
    EXPECT_TRUE(frames.windows[3].minimized);
    ASSERT_TRUE(ledger.entry(3));
    coordinator->stop();
    EXPECT_FALSE(frames.windows[3].minimized);
    EXPECT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300));
}

// While a window's write waits for the window manager nothing else of the rooms runs: an entry
// asked meanwhile waits its turn, and a quit puts parked windows back only once the entry in
// progress has stopped, without moving any more of its windows.
TEST_F(RoomRunnerTest, AnEntryWaitingForTheWindowManagerHoldsTheQueueAndAQuitRestoresAfterIt)
{
    const Room room = halves();
    ASSERT_TRUE(ledger.record({3, QStringLiteral("xterm"), QString(), QRectF(30, 40, 400, 300)}));
    frames.windows[3].frame = QRect(1439, 899, 400, 300);
    const QRect right = frames.windows[2].frame;
    frames.holding = true;
    coordinator->enter(room.id);
    ASSERT_EQ(frames.held.size(), 1u) << "the first window's write";
    EXPECT_TRUE(coordinator->isBusy());
    coordinator->enter(room.id);
    EXPECT_EQ(frames.held.size(), 1u) << "a second entry ran beside the first";

    coordinator->stop();
    bool stopped = false;
    coordinator->whenStopped([&] { stopped = true; });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(frames.windows[3].frame, QRect(1439, 899, 400, 300)) << "restored in the middle of the entry";

    // Each answer goes on from the event loop; the quit's own writes are held too.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            frames.answerAll();
            return stopped;
        },
        20s));
    EXPECT_EQ(frames.windows[3].frame, QRect(30, 40, 400, 300));
    EXPECT_EQ(frames.windows[2].frame, right) << "the entry went on placing after the quit";
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_TRUE(events.empty()) << events.front().toStdString();
}

// A runner that goes while a window's write waits for the window manager goes no further: the
// answer that comes after it moves no other window and tells nobody. The entry's waiting frames
// go with the runner, and what they held with them.
TEST_F(RoomRunnerTest, ARunnerGoneWhileAWriteWaitsGoesNoFurtherWhenTheAnswerComes)
{
    const Room room = halves();
    const QRect right = frames.windows[2].frame;
    frames.holding = true;
    bool told = false;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByTheEntry = held;
    runner->enter(room, {}, [&told, held = std::move(held)](const RoomRunner::Outcome&) { told = true; });
    ASSERT_EQ(frames.held.size(), 1u) << "the first window's write";
    coordinator.reset();
    runner.reset();
    EXPECT_TRUE(heldByTheEntry.expired()) << "the entry's frames outlived its runner";
    frames.answerAll();
    // What the answer posted runs before a call posted after it.
    bool later = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&later] { later = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(testing::waitUntil([&] { return later; }, 20s));
    EXPECT_TRUE(frames.held.empty()) << "the entry went on after its runner";
    EXPECT_EQ(frames.windows[2].frame, right);
    EXPECT_FALSE(told);
}

// The same for a wait on a timer of the event loop: a started application whose window has not
// come yet.
TEST_F(RoomRunnerTest, ARunnerGoneWhileAStartedApplicationIsAwaitedLeavesNoEntryWaiting)
{
    Room room = halves();
    RoomWindow late;
    late.bundleID = QStringLiteral("late");
    late.appName = QStringLiteral("Late");
    room.windows.push_back(late);
    RoomRunner::Environment e;
    e.frames = &frames;
    e.launch = [](const QString& bundleID) { return bundleID == u"late"; };
    auto waiting = std::make_unique<RoomRunner>(std::move(e), ledger, minimums);
    bool told = false;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByTheEntry = held;
    waiting->enter(room, {}, [&told, held = std::move(held)](const RoomRunner::Outcome&) { told = true; });
    ASSERT_FALSE(heldByTheEntry.expired()) << "the entry did not wait for the started application";
    waiting.reset();
    EXPECT_TRUE(heldByTheEntry.expired()) << "the entry's frames outlived its runner";
    EXPECT_FALSE(told);
}

TEST_F(RoomRunnerTest, ALedgerEntryMovesOnlyItsOwnApplicationsWindowAndGoesWithIt)
{
    ASSERT_TRUE(ledger.record({4, QStringLiteral("xterm"), QString(), QRectF(0, 0, 10, 10)})); // id 4 is gedit now
    ASSERT_TRUE(ledger.record({3, QStringLiteral("xterm"), QString(), QRectF(30, 40, 400, 300)}));
    frames.windows[3].frame = QRect(1439, 899, 400, 300);
    coordinator->restoreParkedWindows();
    EXPECT_EQ(frames.windows[4].frame, QRect(250, 250, 400, 300));
    EXPECT_EQ(frames.windows[3].frame, QRect(30, 40, 400, 300));
    EXPECT_FALSE(ledger.entry(3));
    ASSERT_TRUE(ledger.record({2, QStringLiteral("xterm"), QString(), QRectF(0, 0, 10, 10)}));
    runner->windowDestroyed(2);
    EXPECT_FALSE(ledger.entry(2));
}

// A full restore drops the entries of applications that quit, and keeps those of one still
// running, even when the sweep leaves its only window out (full screen).
TEST_F(RoomRunnerTest, AFullRestoreForgetsOnlyTheParkedWindowsOfApplicationsThatQuit)
{
    add(5, "Mpv", "film", QRect(0, 0, 1440, 900));
    frames.windows[5].fullScreen = true;
    ASSERT_TRUE(ledger.record({77, QStringLiteral("mpv"), QString(), QRectF(10, 10, 400, 300)}));
    ASSERT_TRUE(ledger.record({78, QStringLiteral("vlc"), QString(), QRectF(10, 10, 400, 300)}));
    runner->restoreParkedWindows();
    EXPECT_TRUE(ledger.entry(77)) << "mpv still runs";
    EXPECT_FALSE(ledger.entry(78)) << "vlc has quit";
}

TEST_F(RoomRunnerTest, AWindowParkedOnAScreenThatHasGoneComesBackOnTheLeftmostOne)
{
    frames.screens = {{2, QRect(1440, 0, 1000, 800), QRect(1440, 0, 1000, 800)}, {1, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
    frames.displayList = {{2, QStringLiteral("Virtual-2"), std::nullopt}, {1, QStringLiteral("Virtual-1"), std::nullopt}};
    ASSERT_TRUE(ledger.record({3, QStringLiteral("xterm"), QString(), QRectF(5000, 100, 400, 300)}));
    coordinator->restoreParkedWindows();
    EXPECT_EQ(frames.windows[3].frame, QRect(520, 300, 400, 300)) << "centred on the left-hand screen";
    EXPECT_FALSE(ledger.entry(3));
}

TEST_F(RoomRunnerTest, LeavingRoomsBringsBackWhatTheyHidAndCreatingCapturesTheScreen)
{
    const Room room = halves();
    coordinator->enter(room.id);
    ASSERT_EQ(coordinator->hiddenByRooms(), std::vector<quintptr>{4});
    managing = false;
    coordinator->windowManagementChanged();
    EXPECT_FALSE(frames.windows[4].minimized);
    EXPECT_FALSE(coordinator->currentRoomID());
    EXPECT_EQ(frames.windows[3].frame, QRect(200, 200, 400, 300));

    managing = true;
    frames.windows[1].frame = QRect(0, 0, 720, 900);
    frames.windows[2].frame = QRect(720, 0, 720, 900);
    frames.windows[3].minimized = true;
    frames.windows[4].minimized = true;
    frames.stacking = {2, 1};
    const auto created = coordinator->createFromOpenWindows(QStringLiteral("  Side by side "));
    ASSERT_TRUE(created) << created.error().toStdString();
    EXPECT_EQ(created->name, QStringLiteral("Side by side"));
    // Two halves are the columns layout, the left window in its first slot.
    EXPECT_EQ(created->layout, RoomLayoutKind::columns);
    ASSERT_EQ(created->windows.size(), 2u);
    EXPECT_EQ(created->windows[0].title, QStringLiteral("left"));
    EXPECT_FALSE(created->windows[0].cell);
    EXPECT_EQ(coordinator->createFromOpenWindows(QStringLiteral("side BY side")).error(),
              QStringLiteral("A room with this name already exists."));

    const auto rows = coordinator->rows(QStringLiteral("side"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].room->name, QStringLiteral("Side by side"));
    EXPECT_EQ(rows[1].kind, RoomRow::Kind::create);
    // The name of a room, in any case: that room, then the row that chooses its windows again.
    const auto named = coordinator->rows(QStringLiteral(" halves "));
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[1].kind, RoomRow::Kind::edit);
    EXPECT_EQ(named[1].room->name, QStringLiteral("Halves"));
    EXPECT_EQ(named[1].id(), QStringLiteral("edit:") + named[0].id());
    EXPECT_EQ(coordinator->rows(QString()).front().room->name, QStringLiteral("Halves")); // entered most recently
}

} // namespace
} // namespace kv
