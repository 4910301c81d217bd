// The switcher's ranking per keystroke over 200 windows (target: at most 1 ms), and planning a
// room of six windows plus carrying it out on the in-memory window manager (the room's own cost,
// without any window manager's answer). The painted-list figure against `rofi -show window`
// needs the whole program under Xvfb and is not measured here.
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/bench_support.h"
#include "windows/rooms/room_runner.h"
#include "windows/switcher/window_switch_session.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    kv::RoomRunner runner(std::move(e), ledger, minimums);
    kv::bench::Samples samples;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        runner.enter(room, {std::nullopt, 10, {}});
        samples.add("enter", msSince(start));
        runner.restoreParkedWindows();
    }
    QFile::remove(ledgerPath);
    const double median = samples.median("enter");
    kv::bench::reportRow("enter a room of 6 windows, own cost (median)", kv::bench::Figure{median, "ms"}, std::nullopt, "<= 100 ms",
                         median <= 100.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rankPerKeystroke();
    enterSixWindowRoom();
    kv::bench::reportFailure("switcher shortcut to painted list, 30 windows, against rofi -show window",
                             "not measured: needs the whole program driven under Xvfb");
    kv::bench::reportFailure("menu read of a 1,000-item Qt program", "not measured");
    return 0;
}
