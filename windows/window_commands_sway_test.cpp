// The window commands on a headless sway with three foot terminals tiled side by side: a command
// floats the window it moves, and "Restore" gives a window that was tiled its place in the tiling
// back (between the same neighbours, at the same frame) and a floating one its frame.
#include "windows/window_mover.h"

#include "platform/clock.h"
#include "platform/linux/sway_ipc.h"
#include "platform/linux/sway_windows.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/sway_session.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;
using ID = WindowCommand::ID;
using testing::SwaySession;

// The tiled windows' app IDs in the tree's order, left to right.
void collectTiled(const QJsonObject& node, QStringList& found)
{
    if (node.contains(QStringLiteral("app_id"))) {
        found << node.value(QStringLiteral("app_id")).toString();
        return;
    }
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collectTiled(child.toObject(), found);
}

// The workspace whose tiling holds the window with `appID`; empty when none does.
QString tilingWorkspaceOf(const QJsonObject& node, const QString& appID, const QString& workspace = QString())
{
    if (node.value(QStringLiteral("app_id")).toString() == appID)
        return workspace;
    const QString space = node.value(QStringLiteral("type")).toString() == QLatin1String("workspace")
                              ? node.value(QStringLiteral("name")).toString()
                              : workspace;
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        if (const QString found = tilingWorkspaceOf(child.toObject(), appID, space); !found.isEmpty())
            return found;
    return {};
}

class WindowCommandsSway : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_session = new SwaySession;
        if (!s_session->isRunning())
            return;
        for (const char* app : {"fixture.a", "fixture.b", "fixture.c"}) {
            s_session->startTerminal(QLatin1String(app), QLatin1String(app));
            testing::waitUntil([app] { return s_session->window(QLatin1String(app)).has_value(); }, 30s);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    void SetUp() override
    {
        if (!s_session->isRunning())
            GTEST_SKIP() << s_session->error().toStdString();
        for (const char* app : {"fixture.a", "fixture.b", "fixture.c"})
            ASSERT_TRUE(s_session->window(QLatin1String(app))) << app << " did not map";
        auto connected = SwayIpc::connect(s_session->socketPath(), 10s);
        ASSERT_TRUE(connected) << connected.error().toStdString();
        ipc = std::move(*connected);
        frames = makeSwayWindowFrames(ipc);
        mover = std::make_unique<WindowMover>(*frames, SystemClock::instance(), scheduler);
    }

    static QStringList tiled()
    {
        QStringList found;
        if (const auto tree = s_session->swaymsgTree())
            collectTiled(*tree, found);
        return found;
    }
    static QString workspaceOf(const char* app)
    {
        const auto tree = s_session->swaymsgTree();
        return tree ? tilingWorkspaceOf(*tree, QLatin1String(app)) : QString();
    }
    static SwaySession::Window window(const char* app) { return s_session->window(QLatin1String(app)).value_or(SwaySession::Window{}); }
    static std::string describe(const char* app)
    {
        const SwaySession::Window w = window(app);
        return QStringLiteral("%1,%2 %3×%4 floating %5, tiled: %6")
            .arg(w.frame.x()).arg(w.frame.y()).arg(w.frame.width()).arg(w.frame.height()).arg(w.floating)
            .arg(tiled().join(QLatin1Char(' ')))
            .toStdString();
    }
    // Runs the command and waits for its outcome.
    bool run(ID command, const char* app)
    {
        std::optional<bool> outcome;
        const bool started = mover->apply(command, quintptr(window(app).id), WindowMover::Options{}, false,
                                          [&outcome](bool moved) { outcome = moved; });
        testing::waitUntil([&] { return outcome.has_value(); }, 60s);
        return started && outcome.value_or(false);
    }
    // The same, then waits until the terminal has taken the size: on a loaded machine it can take
    // longer than the mover's read-back, and a restore from a frame still on its way would start
    // a series of its own.
    bool runTo(ID command, const char* app, const QRect& lands)
    {
        return run(command, app) && testing::waitUntil([&] { return window(app).frame == lands; }, 30s);
    }

    static SwaySession* s_session;
    QtScheduler scheduler;
    std::shared_ptr<SwayIpc> ipc;
    std::unique_ptr<WindowFrames> frames;
    std::unique_ptr<WindowMover> mover;
};
SwaySession* WindowCommandsSway::s_session = nullptr;

// sway alone would tile a window floated from the middle or the left after the tiled window
// last focused (here the right one), so each case checks the order as well as the frame.
TEST_F(WindowCommandsSway, RestoreTilesATiledWindowBackBetweenTheSameNeighbours)
{
    const QStringList layout{QStringLiteral("fixture.a"), QStringLiteral("fixture.b"), QStringLiteral("fixture.c")};
    ASSERT_EQ(tiled(), layout);
    struct Case {
        const char* app;
        std::vector<std::pair<ID, QRect>> commands; // before the restore, with where each lands
    };
    const QRect left(0, 0, 640, 720), right(640, 0, 640, 720);
    const Case cases[] = {
        {"fixture.b", {{ID::leftHalf, left}}},                                   // a window on each side
        {"fixture.a", {{ID::rightHalf, right}, {ID::center, QRect(320, 0, 640, 720)}}}, // the first: its neighbour follows it
        {"fixture.c", {{ID::maximize, QRect(0, 0, 1280, 720)}}},                 // the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        // The one sway would tile a window after.
        ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[app_id=\"^fixture.c$\"] focus")));
        ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[app_id=\"^%1$\"] focus").arg(QLatin1String(c.app))));
        const QRect before = window(c.app).frame;
        for (const auto& [command, lands] : c.commands)
            ASSERT_TRUE(runTo(command, c.app, lands)) << describe(c.app);
        ASSERT_TRUE(window(c.app).floating) << describe(c.app);

        ASSERT_TRUE(run(ID::restore, c.app)) << describe(c.app);
        EXPECT_TRUE(testing::waitUntil([&] { return !window(c.app).floating && tiled() == layout && window(c.app).frame == before; }, 30s))
            << describe(c.app);
        const WindowActionRecord* record = mover->memory().record(quintptr(window(c.app).id));
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->restoresTiled);
        EXPECT_EQ(record->appliedFrame, QRectF(window(c.app).frame)) << "the tiled frame is where the series now stands";
    }
    // The tiled window's series goes on from there: another command floats it again and a
    // restore tiles it once more.
    ASSERT_TRUE(runTo(ID::rightHalf, "fixture.b", right)) << describe("fixture.b");
    ASSERT_TRUE(run(ID::restore, "fixture.b"));
    EXPECT_TRUE(testing::waitUntil([&] { return !window("fixture.b").floating && tiled() == layout; }, 30s)) << describe("fixture.b");
}

// The neighbour it sat beside went to another workspace meanwhile: the window is tiled again on
// its own workspace, where the user is, rather than taken along to the neighbour's.
TEST_F(WindowCommandsSway, RestoreWithTheNeighbourOnAnotherWorkspaceTilesTheWindowOnItsOwn)
{
    const QStringList layout{QStringLiteral("fixture.a"), QStringLiteral("fixture.b"), QStringLiteral("fixture.c")};
    const QString home = workspaceOf("fixture.b");
    ASSERT_FALSE(home.isEmpty());
    // Every window tiled on the first workspace, in order: before, and after for the other cases.
    const auto arrange = [&] {
        (void)s_session->swaymsg(QStringLiteral("[app_id=\"^fixture\\.\"] floating disable, move container to workspace \"%1\"").arg(home));
        for (qsizetype i = 0; i < layout.size(); ++i) {
            const QStringList now = tiled();
            if (now.size() == layout.size() && now[i] != layout[i])
                (void)s_session->swaymsg(QStringLiteral("[app_id=\"^%1$\"] swap container with con_id %2")
                                             .arg(layout[i])
                                             .arg(window(now[i].toLatin1().constData()).id));
        }
        return testing::waitUntil([&] { return tiled() == layout; }, 30s);
    };
    const auto putBack = qScopeGuard([&] { arrange(); });
    ASSERT_TRUE(arrange()) << describe("fixture.b");
    ASSERT_TRUE(runTo(ID::leftHalf, "fixture.b", QRect(0, 0, 640, 720))) << describe("fixture.b");
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[app_id=\"^fixture.a$\"] move container to workspace \"elsewhere\"")));
    ASSERT_TRUE(testing::waitUntil([&] { return workspaceOf("fixture.a") == QLatin1String("elsewhere"); }, 30s));

    ASSERT_TRUE(run(ID::restore, "fixture.b")) << describe("fixture.b");
    EXPECT_TRUE(testing::waitUntil([&] { return !window("fixture.b").floating && !workspaceOf("fixture.b").isEmpty(); }, 30s))
        << describe("fixture.b");
    EXPECT_EQ(workspaceOf("fixture.b").toStdString(), home.toStdString()) << describe("fixture.b");
}

TEST_F(WindowCommandsSway, RestoreLeavesAFloatingWindowFloatingWhereItWas)
{
    // At the left half's size, so that the command only moves it: the terminal commits each size
    // it was sent, and sway fits a floating window to the size its client commits, so sizes in a
    // row race there. Floated from the tiling, it is taken once it has stayed put for twenty reads.
    // A terminal still busy with its tiled size (on a loaded machine) can commit that after the
    // resize, and sway fits the window back to it: the frame is asked for again while it is off.
    const QRect own(100, 0, 640, 720);
    const QString terminal = QStringLiteral("[app_id=\"^fixture.c$\"] ");
    const QString place = QStringLiteral("resize set width %1 px height %2 px, move absolute position %3 px %4 px")
                              .arg(own.width()).arg(own.height()).arg(own.x()).arg(own.y());
    ASSERT_TRUE(s_session->swaymsg(terminal + QStringLiteral("floating enable, ") + place));
    int inARow = 0;
    int off = 0;
    ASSERT_TRUE(testing::waitUntil([&] {
        if (window("fixture.c").frame == own)
            return ++inARow >= 20;
        inARow = 0;
        if (++off % 10 == 0)
            (void)s_session->swaymsg(terminal + place);
        return false;
    }, 90s)) << describe("fixture.c");

    ASSERT_TRUE(runTo(ID::leftHalf, "fixture.c", QRect(0, 0, 640, 720))) << describe("fixture.c");
    ASSERT_TRUE(run(ID::restore, "fixture.c")) << describe("fixture.c");
    EXPECT_TRUE(testing::waitUntil([&] { return window("fixture.c").floating && window("fixture.c").frame == own; }, 30s))
        << describe("fixture.c");
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[app_id=\"^fixture.c$\"] floating disable")));
}

} // namespace
} // namespace kv
