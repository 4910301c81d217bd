// Rooms on openbox under a private Xvfb with four real xterms: the room's two windows take
// their cells, the other two xterms are parked (openbox keeps a tenth of a window on screen, so
// they are iconified with their frames in the ledger) and come back to their frames when parked
// windows are put back.
#include "windows/rooms/room_runner.h"

#include "platform/application_windows.h"
#include "platform/linux/x11_session.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server_suite.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The outcome once the runner has told it, from the event loop. Nothing of the program runs
// inside `enter`: a call posted before it has not run when it returns.
RoomRunner::Outcome entered(RoomRunner& runner, const Room& room)
{
    // Both values live on the heap and the callbacks hold their own shares of them. If the wait
    // below gives up, the runner may still call back after this function has returned, and
    // references to locals would then dangle.
    auto outcome = std::make_shared<std::optional<RoomRunner::Outcome>>();
    auto posted = std::make_shared<bool>(false);
    QTimer::singleShot(0, [posted] { *posted = true; });
    // The 10 is the same number the first test passes to RoomGrid::frames for its expected cells,
    // so the two have to change together.
    runner.enter(room, RoomRunner::Context{std::nullopt, 10, {}}, [outcome](RoomRunner::Outcome o) { *outcome = std::move(o); });
    // This check has to come before the wait, because the wait runs the event loop and lets the
    // posted call set the flag.
    EXPECT_FALSE(*posted) << "the entry ran the event loop itself";
    EXPECT_TRUE(testing::waitUntil([&] { return outcome->has_value(); }, 60s)) << "the entry never ended";
    // After a timeout the caller gets an empty outcome, so its own expectations fail in turn
    // instead of an empty optional being dereferenced.
    return outcome->value_or(RoomRunner::Outcome{});
}

// Works like `entered`: the callback shares ownership of the result and the event loop is run
// until it arrives. -1 stands for no answer, which keeps it apart from a real count of 0.
int restored(RoomRunner& runner)
{
    auto count = std::make_shared<std::optional<int>>();
    runner.restoreParkedWindows([count](int n) { *count = n; });
    EXPECT_TRUE(testing::waitUntil([&] { return count->has_value(); }, 60s)) << "the restore never ended";
    return count->value_or(-1);
}

// Gives each test its own session on the suite's X server, the frame and window services built on
// it, and the xterms started so far. A test gets windows through `startXterm` when it needs the
// id, or `launchXterm` when it must not wait.
class RoomRunnerX11 : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run. TearDown still is, and then
        // finds no xterms to end.
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xterm or xdotool is not installed";
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        // The session has to be in its member before the next two lines, since both services are
        // created from the object it points to.
        m_session = std::move(*session);
        m_frames = WindowFrames::x11(*m_session);
        m_windows = ApplicationWindows::x11(*m_session);
    }
    void TearDown() override
    {
        // Waiting after the kill lets each process end before its QProcess is destroyed;
        // destroying one that still runs makes Qt warn and block there instead.
        for (auto& xterm : m_xterms) {
            xterm->kill();
            xterm->waitForFinished(5000);
        }
    }

    // Returns without waiting for the process or its window, so it can be called from the runner's
    // launch callback. The QProcess is kept in m_xterms because destroying it would end the xterm.
    void launchXterm(const QString& title, const QString& geometry, const QString& windowClass = {})
    {
        auto xterm = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("-T"), title, QStringLiteral("-geometry"), geometry};
        // xterm puts this name in its window class, which lets several xterms pass for different
        // applications: "HiddenTerm" here is matched by the room window with the id "hiddenterm".
        if (!windowClass.isEmpty())
            arguments += {QStringLiteral("-class"), windowClass};
        xterm->start(QStringLiteral("xterm"), arguments);
        m_xterms.push_back(std::move(xterm));
    }

    // Starts an xterm and returns its window id once the window is both found by title and listed
    // as a client, or nothing after 20 seconds. Titles must differ within a test, because the
    // first match is taken.
    std::optional<quintptr> startXterm(const QString& title, const QString& geometry, const QString& windowClass = {})
    {
        launchXterm(title, geometry, windowClass);
        std::optional<quintptr> found;
        testing::waitUntil([&] {
            // Every poll runs a fresh search. Empty output means that no window has the title yet,
            // and with several matches xdotool prints one id per line.
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
            search.waitForFinished(5000);
            const QString out = QString::fromLatin1(search.readAllStandardOutput()).trimmed();
            if (out.isEmpty())
                return false;
            const quintptr id = out.split(u'\n').front().toULongLong();
            // xdotool also finds windows the window manager has not taken over yet. Waiting for
            // the client list means the runner can see the window by the time a test uses it.
            const auto clients = m_frames->clientList();
            if (std::find(clients.begin(), clients.end(), id) == clients.end())
                return false;
            found = id;
            return true;
        }, 20s);
        return found;
    }

    // Members are destroyed in reverse order, so the two services go before the session they were
    // built on. Keep the session declared first.
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<WindowFrames> m_frames;
    std::unique_ptr<ApplicationWindows> m_windows;
    std::vector<std::unique_ptr<QProcess>> m_xterms;
};

// Within the xterm's character cell (6 x 13 pixels) below the target, and 4 pixels around it.
bool takes(const QRect& landed, const QRectF& target)
{
    // For a target 600 wide and 700 high, widths from 590 to 604 and heights from 683 to 704 pass.
    // The slack is larger downwards because an xterm rounds its size down to whole character
    // cells.
    return std::abs(landed.x() - target.x()) <= 4 && std::abs(landed.y() - target.y()) <= 4
           && landed.width() <= target.width() + 4 && landed.width() >= target.width() - 6 - 4
           && landed.height() <= target.height() + 4 && landed.height() >= target.height() - 13 - 4;
}

TEST_F(RoomRunnerX11, EnteringPlacesTheRoomParksTheOtherXtermsAndRestoringBringsThemBack)
{
    const auto one = startXterm(QStringLiteral("room-one"), QStringLiteral("60x20+40+40"));
    const auto two = startXterm(QStringLiteral("room-two"), QStringLiteral("60x20+200+100"));
    const auto three = startXterm(QStringLiteral("room-three"), QStringLiteral("60x20+300+200"));
    // A second window to park: once the first showed that openbox keeps windows on screen, it is
    // iconified without a move.
    const auto four = startXterm(QStringLiteral("room-four"), QStringLiteral("40x10+420+260"));
    ASSERT_TRUE(one && two && three && four);
    std::optional<QRect> before, fourBefore;
    // Waits for a frame of real size before remembering it: 60 columns of 6 pixels make 360, above
    // the 300 asked for, and the 40 columns of the fourth window make 240, above 200. These frames
    // are what the ledger and the restore are compared with.
    ASSERT_TRUE(testing::waitUntil([&] { return (before = m_frames->frame(*three)) && before->width() > 300; }, 10s));
    ASSERT_TRUE(testing::waitUntil([&] { return (fourBefore = m_frames->frame(*four)) && fourBefore->width() > 200; }, 10s));

    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    // The ledger file lies in the temporary home, so the test starts without parked windows and
    // leaves the user's own ledger alone. The home is declared first and so outlives the ledger.
    RoomParkingLedger ledger(home.path() + QStringLiteral("/room-parking.json"));
    RoomMinimumSizeStore minimums(defaults);
    RoomRunner::Environment e;
    // A plain pointer: the fixture keeps ownership and outlives the runner, which is local to the
    // test. `launch` stays unset here, as both windows of the room are already open.
    e.frames = m_frames.get();
    e.activate = [this](quintptr w) { return m_windows->activate(w); };
    e.iconify = [this](quintptr w) { return m_windows->minimize(w); };
    RoomRunner runner(std::move(e), ledger, minimums);

    Room room;
    room.name = QStringLiteral("Pair");
    room.layout = RoomLayoutKind::custom;
    // A cell reads as first column, columns, first row, rows on a grid of 12. {0, 6, 0, 12} is the
    // left half at full height and {6, 6, 0, 12} the right half.
    for (const auto& [title, cell] : {std::pair{"room-one", RoomGrid::Cell{0, 6, 0, 12}}, std::pair{"room-two", RoomGrid::Cell{6, 6, 0, 12}}}) {
        RoomWindow w;
        w.bundleID = QStringLiteral("xterm");
        w.title = QString::fromLatin1(title);
        w.cell = cell;
        room.windows.push_back(w);
    }
    const RoomRunner::Outcome outcome = entered(runner, room);
    EXPECT_EQ(outcome.placed, 2);
    EXPECT_EQ(outcome.parked, 2);
    const QRectF visible(m_frames->placementScreens().front().visibleFrame);
    const auto cells = RoomGrid::frames({room.windows[0].cell.value(), room.windows[1].cell.value()}, {}, visible, 10);
    ASSERT_TRUE(cells);
    std::optional<QRect> left, right;
    // Polled, because the window manager applies a move in its own time and the xterm then settles
    // on a size of its own.
    EXPECT_TRUE(testing::waitUntil([&] {
        left = m_frames->frame(*one);
        right = m_frames->frame(*two);
        return left && right && takes(*left, (*cells)[0]) && takes(*right, (*cells)[1]);
    }, 10s)) << "left " << left->x() << "," << left->y() << " " << left->width() << "x" << left->height();
    // Parked: out of the way (iconified here), its frame kept for later.
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto d = m_frames->describe({*three, *four});
        return d.size() == 2 && d[0] && d[0]->minimized && d[1] && d[1]->minimized;
    }, 10s));
    // X window ids fit in 32 bits, so narrowing the id for the ledger key loses nothing.
    ASSERT_TRUE(ledger.entry(std::uint32_t(*three)));
    EXPECT_EQ(ledger.entry(std::uint32_t(*three))->frame, QRectF(*before));
    ASSERT_TRUE(ledger.entry(std::uint32_t(*four)));
    EXPECT_EQ(ledger.entry(std::uint32_t(*four))->frame, QRectF(*fourBefore));

    // Entered again, the room keeps them parked, with the frames they had before the first entry.
    const RoomRunner::Outcome again = entered(runner, room);
    EXPECT_EQ(again.placed, 2);
    // Read once, without polling: both windows were already iconified before this entry, so they
    // have to be so still when it ends.
    const auto d = m_frames->describe({*three, *four});
    EXPECT_TRUE(d.size() == 2 && d[0] && d[0]->minimized && d[1] && d[1]->minimized) << "a parked window came back";
    ASSERT_TRUE(ledger.entry(std::uint32_t(*three)));
    EXPECT_EQ(ledger.entry(std::uint32_t(*three))->frame, QRectF(*before));
    ASSERT_TRUE(ledger.entry(std::uint32_t(*four)));

    // The two are the third and fourth xterm; the windows of the room were placed, not parked, and
    // do not count.
    EXPECT_EQ(restored(runner), 2);
    for (const auto& [window, old] : {std::pair{*three, *before}, std::pair{*four, *fourBefore}}) {
        std::optional<QRect> back;
        EXPECT_TRUE(testing::waitUntil([&] {
            back = m_frames->frame(window);
            const auto d = m_frames->describe({window});
            return back && !d.empty() && d[0] && !d[0]->minimized && std::abs(back->x() - old.x()) <= 4
                   && std::abs(back->y() - old.y()) <= 4;
        }, 10s)) << (back ? back->x() : -1) << "," << (back ? back->y() : -1);
    }
    // Putting a window back also removes its entry, so a later restore has nothing left to move.
    EXPECT_TRUE(ledger.entries().empty());
}

// Builds a room window from plain strings. The bundle id is what the launch callback receives,
// while the application name is what the outcome lists when no window turns up.
RoomWindow roomWindow(const char* bundleID, const char* appName, const char* title, RoomGrid::Cell cell)
{
    RoomWindow w;
    w.bundleID = QString::fromLatin1(bundleID);
    w.appName = QString::fromLatin1(appName);
    w.title = QString::fromLatin1(title);
    w.cell = cell;
    return w;
}

// One application runs, one is started for the room and one has all its windows iconified: all
// three are placed. A fourth that starts but never shows a window is waited for, then reported.
TEST_F(RoomRunnerX11, EnteringStartsAndShowsTheRoomsApplicationsAndReportsOneThatNeverShowsAWindow)
{
    const auto one = startXterm(QStringLiteral("room-one"), QStringLiteral("60x20+40+40"));
    const auto hidden = startXterm(QStringLiteral("room-hidden"), QStringLiteral("60x20+300+200"), QStringLiteral("HiddenTerm"));
    ASSERT_TRUE(one && hidden);
    ASSERT_TRUE(m_windows->minimize(*hidden));
    // Minimizing is a request to the window manager. Without this wait the entry could start while
    // the window is still shown, and the iconified case would go untested.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto d = m_frames->describe({*hidden});
        return !d.empty() && d[0] && d[0]->minimized;
    }, 10s));

    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    RoomParkingLedger ledger(home.path() + QStringLiteral("/room-parking.json"));
    RoomMinimumSizeStore minimums(defaults);
    // The launch callback writes to this list by reference, so it is declared before the runner
    // that holds the callback.
    QStringList launched;
    RoomRunner::Environment e;
    e.frames = m_frames.get();
    e.activate = [this](quintptr w) { return m_windows->activate(w); };
    e.iconify = [this](quintptr w) { return m_windows->minimize(w); };
    e.launch = [&](const QString& bundleID) {
        launched.push_back(bundleID);
        // Uses `launchXterm` and not `startXterm`, which would block inside the runner's call
        // until the window appeared. Finding the new window is left to the runner.
        if (bundleID == QLatin1StringView("lateterm"))
            launchXterm(QStringLiteral("room-late"), QStringLiteral("60x20+500+300"), QStringLiteral("LateTerm"));
        // "ghost" gets true although nothing is started, which makes it an application that runs
        // but never shows a window. "uninstalled" gets false, a launch that failed outright.
        return bundleID != QLatin1StringView("uninstalled");
    };
    RoomRunner runner(std::move(e), ledger, minimums);

    Room room;
    room.name = QStringLiteral("Fresh");
    room.layout = RoomLayoutKind::custom;
    // The first three cells are thirds of the width, 4 columns each. The last two cover the top
    // and bottom halves and so overlap the thirds.
    room.windows = {roomWindow("xterm", "XTerm", "room-one", {0, 4, 0, 12}), roomWindow("lateterm", "LateTerm", "room-late", {4, 4, 0, 12}),
                    roomWindow("hiddenterm", "HiddenTerm", "room-hidden", {8, 4, 0, 12}),
                    roomWindow("ghost", "Ghost", "never", {0, 12, 0, 6}), roomWindow("uninstalled", "Gone", "never", {0, 12, 6, 6})};
    const auto started = std::chrono::steady_clock::now();
    const RoomRunner::Outcome outcome = entered(runner, room);
    const auto took = std::chrono::steady_clock::now() - started;

    // In the order of the room's windows. xterm and hiddenterm are absent because they already
    // have a window, and an iconified one counts.
    EXPECT_EQ(launched, (QStringList{QStringLiteral("lateterm"), QStringLiteral("ghost"), QStringLiteral("uninstalled")}));
    EXPECT_EQ(outcome.placed, 3);
    EXPECT_EQ(outcome.missingApps, (QStringList{QStringLiteral("Ghost"), QStringLiteral("Gone")}));
    // The ghost was started, so its window was waited for the whole ten seconds.
    EXPECT_GE(took, 9s);

    // This xterm was started by the launch callback, which returns no id, so its window is looked
    // up by title among the clients.
    std::optional<quintptr> late;
    for (quintptr w : m_frames->clientList())
        if (const auto d = m_frames->describe({w}); !d.empty() && d[0] && d[0]->title == QLatin1StringView("room-late"))
            late = w;
    ASSERT_TRUE(late);
    // With windows missing the room takes the automatic layout: three tiles side by side on the
    // visible frame, every window shown.
    const QRect visible = m_frames->placementScreens().front().visibleFrame;
    std::vector<QRect> tiles;
    for (quintptr window : {*one, *late, *hidden}) {
        std::optional<QRect> landed;
        bool shown = false;
        EXPECT_TRUE(testing::waitUntil([&] {
            landed = m_frames->frame(window);
            const auto d = m_frames->describe({window});
            shown = !d.empty() && d[0] && !d[0]->minimized;
            // The whole frame has to lie inside the visible frame, so a window partly off screen
            // keeps the wait going.
            return landed && shown && visible.contains(*landed);
        }, 10s)) << window << (shown ? " shown at " : " iconified at ") << (landed ? landed->x() : -1) << ","
                 << (landed ? landed->y() : -1);
        if (landed)
            tiles.push_back(*landed);
    }
    // Stops here if a window had no frame, so the comparison below covers all three pairs: 0 and
    // 1, 0 and 2, 1 and 2. Tiles that merely touch do not intersect.
    ASSERT_EQ(tiles.size(), 3u);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        for (std::size_t j = i + 1; j < tiles.size(); ++j)
            EXPECT_FALSE(tiles[i].intersects(tiles[j])) << i << " and " << j;
}

} // namespace
} // namespace kv
