// The switcher's ranking per keystroke over 200 windows (target: at most 1 ms), and entering a
// room of six windows: on the in-memory window manager (the room's own cost, without any window
// manager's answer) and on openbox under a private Xvfb with eight real xterms (six placed, two
// parked), until every placement has been read back after the window manager configured it.
// An entry also holds fixed pauses of its own (the settle before its last check, the bounded
// checks while windows come up): they are time the entry waits on purpose, not work, so they
// are counted apart and the rest counts against the 100 ms; the whole entry is printed beside
// it. No program on Linux enters such arrangements to compare with.
// The painted switcher list against `rofi -show window` is bench_window_switcher_desktop.
#include "platform/application_windows.h"
#include "platform/linux/x11_session.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"
#include "windows/rooms/room_runner.h"
#include "windows/switcher/window_switch_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A room's entry and its restore answer once their last window landed, which on a real window
// manager is a later turn of the event loop.
kv::RoomRunner::Outcome enterAndWait(kv::RoomRunner& runner, const kv::Room& room, const kv::RoomRunner::Context& context)
{
    std::optional<kv::RoomRunner::Outcome> outcome;
    QEventLoop loop;
    runner.enter(room, context, [&](kv::RoomRunner::Outcome o) {
        outcome = std::move(o);
        loop.quit();
    });
    if (!outcome)
        loop.exec();
    return outcome.value_or(kv::RoomRunner::Outcome{});
}

void restoreAndWait(kv::RoomRunner& runner)
{
    bool restored = false;
    QEventLoop loop;
    runner.restoreParkedWindows([&](int) {
        restored = true;
        loop.quit();
    });
    if (!restored)
        loop.exec();
}

void rankPerKeystroke()
{
    std::vector<kv::WindowSwitchEntry> entries;
    const char* apps[] = {"XTerm", "Firefox", "Files", "Text Editor", "GIMP", "LibreOffice Writer", "Terminal", "Mail"};
    for (int i = 0; i < 200; ++i) {
        kv::WindowSwitchEntry e;
        e.handle = i;
        e.appName = QString::fromLatin1(apps[i % 8]);
        e.bundleID = e.appName.toLower();
        e.title = QStringLiteral("%1 — project %2 build log %3").arg(e.appName).arg(i / 8).arg(i);
        e.appRank = i % 8;
        entries.push_back(e);
    }
    kv::WindowSwitchSession session;
    kv::WindowSwitchSweep::Result sweep;
    for (const auto& e : entries)
        sweep.elements[e.handle] = {quintptr(e.handle + 1), 0, e.bundleID};
    sweep.entries = entries;
    session.load(std::move(sweep));
    kv::bench::Samples samples;
    const QString typed = QStringLiteral("build log 17");
    for (int round = 0; round < 50; ++round)
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            session.setQuery(typed.left(n));
            session.applyFilter();
            samples.add("rank", msSince(start));
        }
    const double p95 = samples.percentile("rank", 0.95);
    kv::bench::reportRow("switcher rank per keystroke, 200 windows (p95)", kv::bench::Figure{p95, "ms"}, std::nullopt, "<= 1 ms",
                         p95 <= 1.0);
}

void enterSixWindowRoom()
{
    kv::MemoryWindowFrames frames;
    frames.screens = {{1, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}};
    frames.displayList = {{1, QStringLiteral("Virtual-1"), std::nullopt}};
    kv::Room room;
    room.name = QStringLiteral("Six");
    for (int i = 0; i < 8; ++i) {
        kv::MemoryWindowFrames::Window w;
        w.frame = QRect(40 * i, 30 * i, 600, 400);
        w.className = i < 6 ? QStringLiteral("XTerm") : QStringLiteral("Gedit");
        w.title = QStringLiteral("window %1").arg(i);
        frames.windows[quintptr(100 + i)] = w;
        if (i < 6)
            room.windows.push_back({QStringLiteral("xterm"), QStringLiteral("XTerm"), w.title, std::nullopt, QRectF(0, 0, 1, 1), std::nullopt});
    }
    kv::MemoryUserDefaults defaults;
    const QString ledgerPath = QDir::tempPath() + QStringLiteral("/kestrova-bench-room-parking.json");
    kv::RoomParkingLedger ledger(ledgerPath);
    kv::RoomMinimumSizeStore minimums(defaults);
    kv::RoomRunner::Environment e;
    e.frames = &frames;
    e.activate = [&frames](quintptr w) {
        frames.windows[w].minimized = false;
        return true;
    };
    e.iconify = [&frames](quintptr w) {
        frames.windows[w].minimized = true;
        return true;
    };
    // Nothing here changes while the entry waits, so its pauses need not pass.
    e.pause = [](std::chrono::milliseconds) {};
    kv::RoomRunner runner(std::move(e), ledger, minimums);
    kv::bench::Samples samples;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        enterAndWait(runner, room, {std::nullopt, 10, {}});
        samples.add("enter", msSince(start));
        restoreAndWait(runner);
    }
    QFile::remove(ledgerPath);
    const double median = samples.median("enter");
    kv::bench::reportRow("enter a room of 6 windows, own cost (median)", kv::bench::Figure{median, "ms"}, std::nullopt, "<= 100 ms",
                         median <= 100.0);
}

void enterSixWindowRoomOnOpenbox()
{
    const char* what = "enter a room of 6 xterms on openbox (median)";
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        return kv::bench::reportFailure(what, "xterm is not installed");
    kv::testing::XServer server;
    if (!server.isRunning())
        return kv::bench::reportFailure(what, "no X server: " + server.error().toStdString());
    auto session = kv::X11Session::open(server.display());
    if (!session)
        return kv::bench::reportFailure(what, "no X connection");
    const auto frames = kv::WindowFrames::x11(**session);
    const auto windows = kv::ApplicationWindows::x11(**session);
    struct Xterms {
        std::vector<std::unique_ptr<QProcess>> list;
        ~Xterms()
        {
            for (auto& xterm : list)
                xterm->kill();
            for (auto& xterm : list)
                xterm->waitForFinished(2000);
        }
    } xterms;
    for (int i = 0; i < 8; ++i) {
        auto xterm = std::make_unique<QProcess>();
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("room-bench-%1").arg(i), QStringLiteral("-geometry"),
                                               QStringLiteral("60x16+%1+%2").arg(30 * i).arg(25 * i)});
        xterms.list.push_back(std::move(xterm));
    }
    // The eight windows, by title, once the window manager manages them all.
    std::map<QString, quintptr> byTitle;
    const auto start = std::chrono::steady_clock::now();
    while (byTitle.size() < 8 && msSince(start) < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        byTitle.clear();
        const auto clients = frames->clientList();
        for (const auto& d : frames->describe(clients))
            if (d && d->title.startsWith(QStringLiteral("room-bench-")))
                byTitle[d->title] = d->window;
    }
    if (byTitle.size() < 8)
        return kv::bench::reportFailure(what, "the eight xterms did not come up");
    std::map<quintptr, QRect> home;
    for (const auto& [title, window] : byTitle)
        if (const auto f = frames->frame(window))
            home[window] = *f;

    kv::Room room;
    room.name = QStringLiteral("Six");
    room.layout = kv::RoomLayoutKind::custom;
    for (int i = 0; i < 6; ++i) {
        kv::RoomWindow w;
        w.bundleID = QStringLiteral("xterm");
        w.title = QStringLiteral("room-bench-%1").arg(i);
        w.cell = kv::RoomGrid::Cell{(i % 3) * 4, 4, (i / 3) * 6, 6};
        room.windows.push_back(w);
    }
    QTemporaryDir folder;
    kv::MemoryUserDefaults defaults;
    kv::RoomParkingLedger ledger(folder.path() + QStringLiteral("/room-parking.json"));
    kv::RoomMinimumSizeStore minimums(defaults);
    kv::RoomRunner::Environment e;
    e.frames = frames.get();
    e.activate = [&windows](quintptr w) { return windows->activate(w); };
    e.iconify = [&windows](quintptr w) { return windows->minimize(w); };
    // The pauses pass as the program's do, with the window manager's answers read meanwhile,
    // and are timed.
    double paused = 0;
    e.pause = [&paused](std::chrono::milliseconds interval) {
        const auto begin = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(interval, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        paused += msSince(begin);
    };
    kv::RoomRunner runner(std::move(e), ledger, minimums);
    kv::bench::Samples samples;
    int placed = 0, parked = 0;
    for (int round = 0; round < 15; ++round) {
        // Back where they started, so every entry moves all six.
        restoreAndWait(runner);
        for (const auto& [window, frame] : home) {
            windows->activate(window);
            frames->setFrame(window, frame, std::chrono::milliseconds(1000));
        }
        paused = 0;
        const auto begin = std::chrono::steady_clock::now();
        const auto outcome = enterAndWait(runner, room, {std::nullopt, 10, {}});
        const double whole = msSince(begin);
        samples.add("whole", whole);
        samples.add("enter", whole - paused);
        placed = outcome.placed;
        parked = outcome.parked;
    }
    restoreAndWait(runner);
    const double median = samples.median("enter");
    std::printf("room on openbox: %d placed, %d parked, median %.1f ms without its pauses, slowest %.1f ms\n", placed, parked,
                median, samples.percentile("enter", 1.0));
    kv::bench::reportRow(what, kv::bench::Figure{median, "ms"}, std::nullopt, "<= 100 ms, 6 placed",
                         median <= 100.0 && placed == 6);
    kv::bench::reportRow("enter a room of 6 xterms on openbox, with its fixed pauses (median)",
                         kv::bench::Figure{samples.median("whole"), "ms"}, std::nullopt);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rankPerKeystroke();
    enterSixWindowRoom();
    enterSixWindowRoomOnOpenbox();
    return 0;
}
