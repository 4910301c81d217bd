// The switcher's sweep over sway's windows, through its IPC socket against a headless sway with
// foot terminals: every other program's window listed with its title, front first by sway's
// focus, the program's own left out, and the chosen window activated.
#include "platform/linux/sway_ipc.h"
#include "platform/linux/sway_windows.h"
#include "testing/event_loop.h"
#include "testing/sway_session.h"
#include "windows/switcher/window_switch_sweep.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace kv {
namespace {

using namespace std::chrono_literals;

TEST(WindowSwitcherOnSway, ListsSwaysWindowsFrontFirstAndActivatesTheChosenOne)
{
    testing::SwaySession session;
    if (!session.isRunning())
        GTEST_SKIP() << session.error().toStdString();
    for (const char* app : {"fixture.mail", "fixture.notes"}) {
        session.startTerminal(QLatin1String(app), QStringLiteral("%1 window").arg(QLatin1String(app)));
        ASSERT_TRUE(testing::waitUntil([&] { return session.window(QLatin1String(app)).has_value(); }, 30s)) << app;
    }
    auto ipc = SwayIpc::connect(session.socketPath(), 10s);
    ASSERT_TRUE(ipc) << ipc.error().toStdString();
    std::shared_ptr<SwayIpc> shared = std::move(*ipc);
    const auto frames = makeSwayWindowFrames(shared);
    const auto windows = makeSwayApplicationWindows(shared);
    const qint64 mail = session.window(QStringLiteral("fixture.mail"))->id;
    ASSERT_TRUE(session.swaymsg(QStringLiteral("[con_id=%1] focus").arg(mail)));

    const auto named = [](const WindowFrames::Description& d) -> std::optional<WindowSwitchSweep::Application> {
        return WindowSwitchSweep::Application{*d.applicationID, d.applicationID->section(QLatin1Char('.'), 1), QString()};
    };
    WindowSwitchSweep::Result result = WindowSwitchSweep::sweep(*frames, named, 0);
    ASSERT_EQ(result.entries.size(), 2u);
    const auto entryOf = [&](const char* title) {
        return std::ranges::find_if(result.entries, [&](const WindowSwitchEntry& e) { return e.title == QLatin1String(title); });
    };
    const auto mailEntry = entryOf("fixture.mail window");
    const auto notesEntry = entryOf("fixture.notes window");
    ASSERT_NE(mailEntry, result.entries.end());
    ASSERT_NE(notesEntry, result.entries.end());
    EXPECT_EQ(mailEntry->appName, QStringLiteral("mail"));
    EXPECT_EQ(mailEntry->appRank, 0); // the focused window's application is in front
    EXPECT_EQ(notesEntry->appRank, 1);

    // The program's own windows are not offered.
    const std::int64_t mailPid = result.elements.at(mailEntry->handle).pid;
    EXPECT_EQ(WindowSwitchSweep::sweep(*frames, named, mailPid).entries.size(), 1u);

    ASSERT_TRUE(windows->activate(result.elements.at(notesEntry->handle).window));
    EXPECT_TRUE(testing::waitUntil([&] { return session.window(QStringLiteral("fixture.notes"))->focused; }, 30s));
}

} // namespace
} // namespace kv
