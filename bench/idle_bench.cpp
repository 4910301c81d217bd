// Whether the program sleeps while nobody looks at it. The real `kestrova` runs under a private
// Xvfb with openbox in a fresh home with 500 desktop entries, launched as a user launches it
// (the first start shows the palette). Ten seconds after "ready" the palette is hidden with
// Escape; then, from /proc, the process's context switches (all its threads) and CPU time are
// counted over 60 s hidden, over 10 s visible (the caret blinks), and over 60 s hidden again
// after 20 shortcut show/hide cycles. Also: resident memory after the start, and the
// application scans the shows caused (read from the "AppIndex.scan" signposts; each show of the
// palette asks for one).
// Run it inside a private session bus: `dbus-run-session -- bench/bench_idle`.
// KV_BENCH_IDLE_SECONDS shortens the two hidden spells for a quick look; KV_BENCH_IDLE_WRAPPER
// runs the program under a command (bench/start-order.sh: callgrind), with longer deadlines;
// KV_BENCH_IDLE_SMAPS and KV_BENCH_IDLE_LOG receive the program's mappings and log as they were
// when its memory was read; KV_BENCH_IDLE_PAGEMAP which pages of each file mapping were resident
// then (bench/resident-pages.py attributes them to sections and functions). KV_BENCH_IDLE_AT_MEASURE
// is a command run at that moment with the program's process id as its last argument (for
// bench/start-order.sh: callgrind_control's dump, which parts a profile at that moment).
#include "bench/bench_home.h"
#include "bench/process_usage.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kv {
namespace {

constexpr std::uint8_t kXEscape = 9;
using SteadyClock = std::chrono::steady_clock;

using Usage = bench::ProcessUsage;

// What happened between two samples: switches of the threads alive at the end (a thread that
// ended meanwhile is not counted), per thread name, and in all.
struct Delta {
    double switches = 0;
    double cpuMs = 0;
    std::map<QString, double> byName;
};

Delta deltaOf(const Usage& before, const Usage& after)
{
    Delta delta;
    for (const auto& [tid, thread] : after.threads) {
        const auto earlier = before.threads.find(tid);
        const double d = thread.second - (earlier == before.threads.end() ? 0 : earlier->second.second);
        delta.switches += d;
        if (d > 0)
            delta.byName[thread.first] += d;
    }
    delta.cpuMs = after.cpuMs - before.cpuMs;
    return delta;
}

// Megabytes of one line of /proc/PID/smaps_rollup ("Rss", "Pss", "Anonymous").
double memoryMb(qint64 pid, const QByteArray& field)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// For each file mapping of the process, one line: start address, file offset, path and one
// character per page ('1' resident, '0' not), read from /proc/PID/pagemap's present bit.
void writeResidentPages(qint64 pid, const QString& target)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid)), pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
    QFile out(target);
    if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 start = range.value(0).toULongLong(nullptr, 16), end = range.value(1).toULongLong(nullptr, 16);
        std::vector<quint64> entries((end - start) / page);
        if (!pagemap.seek(qint64(start / page) * 8)
            || pagemap.read(reinterpret_cast<char*>(entries.data()), qint64(entries.size() * 8)) != qint64(entries.size() * 8))
            continue;
        QByteArray bits(qsizetype(entries.size()), '0');
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i] >> 63)
                bits[qsizetype(i)] = '1';
        out.write(fields[0] + ' ' + fields[2] + ' ' + fields[5] + ' ' + bits + '\n');
    }
}

// The override-redirect top-level windows on screen (the palette, a HUD), as "id WxH+X+Y".
std::string shownWindows(xcb_connection_t* c)
{
    std::string out;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE)
            out += std::to_string(children[i]) + " " + std::to_string(g->width) + "x" + std::to_string(g->height) + "+" +
                   std::to_string(g->x) + "+" + std::to_string(g->y) + "; ";
        std::free(a);
        std::free(g);
    }
    std::free(tree);
    return out;
}

// Whether an override-redirect top-level window (the palette) is on screen.
bool paletteShown(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree)
        return false;
    bool shown = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        // The window manager keeps a 1×1 window off screen; the palette is on screen.
        shown = a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width > 1 && g->height > 1
                && g->x + g->width > 0 && g->y + g->height > 0;
        std::free(a);
        std::free(g);
    }
    std::free(tree);
    return shown;
}

// Checks every 100 ms (the program is not the one measured here) until `wanted`, 10 s at most.
bool waitForPalette(xcb_connection_t* c, bool wanted)
{
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    while (paletteShown(c) != wanted) {
        if (SteadyClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct Spell {
    double seconds = 0;
    Delta usage;
    double switchesPerSecond() const { return seconds > 0 ? usage.switches / seconds : 0; }
    std::string threads() const
    {
        std::string out;
        for (const auto& [name, switches] : usage.byName)
            out += name.toStdString() + " " + std::to_string(int(switches)) + ", ";
        return out;
    }
};

Spell measure(qint64 pid, std::chrono::seconds length)
{
    const Usage before = bench::processUsageOf(pid);
    const auto start = SteadyClock::now();
    std::this_thread::sleep_for(length);
    const Usage after = bench::processUsageOf(pid);
    return Spell{std::chrono::duration<double>(SteadyClock::now() - start).count(), deltaOf(before, after)};
}

int run()
{
    testing::XServer server;
    if (!server.isRunning()) {
        bench::reportFailure("idle", "no X server: " + server.error().toStdString());
        return 1;
    }
    testing::TemporaryHome home;
    bench::writeProgramHome(home);
    const std::chrono::seconds hiddenSpell(qEnvironmentVariableIntValue("KV_BENCH_IDLE_SECONDS") > 0
                                               ? qEnvironmentVariableIntValue("KV_BENCH_IDLE_SECONDS")
                                               : 60);

    QProcess kestrova;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.kestrova.perf.debug=true"));
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    kestrova.setProcessEnvironment(environment);
    const QString log = home.path() + QStringLiteral("/kestrova.log");
    kestrova.setStandardOutputFile(log);
    kestrova.setStandardErrorFile(log, QIODevice::Append);
    // A wrapper (a profiler) slows the program down many times over; the deadlines grow with it.
    const QStringList wrapper = qEnvironmentVariable("KV_BENCH_IDLE_WRAPPER").split(u' ', Qt::SkipEmptyParts);
    const int slowdown = wrapper.isEmpty() ? 1 : 30;
    if (wrapper.isEmpty())
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    else
        kestrova.start(wrapper.front(), wrapper.mid(1) + QStringList{QStringLiteral(KESTROVA_BINARY)});
    const auto readLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto started = SteadyClock::now();
    while (!readLog().contains("ready") && SteadyClock::now() - started < std::chrono::seconds(20) * slowdown)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto driver = X11Session::open();
    if (!readLog().contains("ready") || !driver) {
        bench::reportFailure("idle", "kestrova did not get ready");
        kestrova.kill();
        kestrova.waitForFinished(5000);
        return 1;
    }
    const qint64 pid = kestrova.processId();
    auto press = [&](std::span<const std::uint8_t> keys) {
        for (std::uint8_t key : keys)
            (*driver)->postKey(key, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            (*driver)->postKey(*it, false);
        (*driver)->flush();
    };
    const std::uint8_t escape[] = {kXEscape};
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // Resident memory counts every page of the shared libraries the program touched (Qt, ICU,
    // libstdc++), which other programs share; the proportional and anonymous figures say what
    // the program costs the machine.
    const double rss = memoryMb(pid, "Rss"), pss = memoryMb(pid, "Pss"), anonymous = memoryMb(pid, "Anonymous");
    // KV_BENCH_IDLE_SMAPS names a file that receives the per-mapping breakdown of that moment.
    if (const QString smapsCopy = qEnvironmentVariable("KV_BENCH_IDLE_SMAPS"); !smapsCopy.isEmpty()) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid)), copy(smapsCopy);
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(smaps.readAll());
    }
    if (const QString pages = qEnvironmentVariable("KV_BENCH_IDLE_PAGEMAP"); !pages.isEmpty())
        writeResidentPages(pid, pages);
    if (QStringList hook = qEnvironmentVariable("KV_BENCH_IDLE_AT_MEASURE").split(u' ', Qt::SkipEmptyParts);
        !hook.isEmpty()) {
        const QString program = hook.takeFirst();
        if (QProcess::execute(program, hook << QString::number(pid)) != 0)
            std::fprintf(stderr, "KV_BENCH_IDLE_AT_MEASURE failed: %s\n", qPrintable(program));
    }
    // KV_BENCH_IDLE_LOG names a file that receives the program's log up to that moment.
    if (const QString logCopy = qEnvironmentVariable("KV_BENCH_IDLE_LOG"); !logCopy.isEmpty()) {
        QFile copy(logCopy);
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(readLog());
    }

    xcb_connection_t* c = (*driver)->connection();
    if (!waitForPalette(c, true))
        std::fprintf(stderr, "the first start showed no palette\n");
    std::fprintf(stderr, "on screen after the start: %s\n", shownWindows(c).c_str());
    press(escape);
    if (!waitForPalette(c, false)) {
        bench::reportFailure("idle", "Escape did not hide the palette; on screen: " + shownWindows(c));
        kestrova.kill();
        kestrova.waitForFinished(5000);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Spell hidden = measure(pid, hiddenSpell);

    press(bench::kLauncherShortcut);
    const bool shown = waitForPalette(c, true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Spell visible = measure(pid, std::chrono::seconds(10));
    press(escape);
    waitForPalette(c, false);

    const int scansBefore = int(readLog().count("Performance end AppIndex.scan"));
    int cycles = 0;
    for (int i = 0; i < 20; ++i) {
        press(bench::kLauncherShortcut);
        if (!waitForPalette(c, true))
            break;
        press(bench::kLauncherShortcut);
        if (!waitForPalette(c, false))
            break;
        ++cycles;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Spell afterCycles = measure(pid, hiddenSpell);
    const QByteArray output = readLog();
    const int scans = int(output.count("Performance end AppIndex.scan")) - scansBefore;
    const int negativeTimers = int(output.count("Timers cannot have negative intervals"));

    kestrova.terminate();
    if (!kestrova.waitForFinished(8000 * slowdown)) {
        kestrova.kill();
        kestrova.waitForFinished(2000);
    }

    using bench::Figure;
    std::printf("hidden %.0f s: %.0f context switches (%s), %.1f ms CPU\n", hidden.seconds, hidden.usage.switches,
                hidden.threads().c_str(), hidden.usage.cpuMs);
    std::printf("visible %.0f s: %.0f context switches (%s), %.1f ms CPU\n", visible.seconds, visible.usage.switches,
                visible.threads().c_str(), visible.usage.cpuMs);
    std::printf("hidden after %d cycles %.0f s: %.0f context switches (%s), %.1f ms CPU\n", cycles, afterCycles.seconds,
                afterCycles.usage.switches, afterCycles.threads().c_str(), afterCycles.usage.cpuMs);
    bench::reportRow("idle: resident memory (RSS) 10 s after ready", Figure{rss, "MB"}, std::nullopt, "≤ 40 MB", rss <= 40);
    bench::reportRow("idle: proportional memory (PSS) 10 s after ready, of which anonymous " +
                         std::to_string(int(anonymous + 0.5)) + " MB",
                     Figure{pss, "MB"}, std::nullopt);
    bench::reportRow("idle: hidden, context switches per second", Figure{hidden.switchesPerSecond(), "/s"}, std::nullopt,
                     "< 1/s", hidden.switchesPerSecond() < 1);
    bench::reportRow("idle: hidden, CPU time per minute", Figure{hidden.usage.cpuMs * 60 / hidden.seconds, "ms"},
                     std::nullopt);
    bench::reportRow("idle: hidden after 20 show/hide cycles, context switches per second",
                     Figure{afterCycles.switchesPerSecond(), "/s"}, std::nullopt, "< 1/s",
                     cycles == 20 && afterCycles.switchesPerSecond() < 1);
    bench::reportRow("idle: hidden after 20 cycles, CPU time per minute",
                     Figure{afterCycles.usage.cpuMs * 60 / afterCycles.seconds, "ms"}, std::nullopt);
    // Visible, the caret blinks: two redraws a second, each a timer, a paint and the X server's
    // answer to it, spread over the main thread and Qt's X event reader (printed above).
    if (shown)
        bench::reportRow("idle: visible, context switches per second (the caret's blink)",
                         Figure{visible.switchesPerSecond(), "/s"}, std::nullopt, "caret blink only");
    else
        bench::reportFailure("idle: visible", "the shortcut did not show the palette");
    // Opening the palette starts a scan, coalesced with one running; an unchanged rescan reads
    // little and changes nothing (bench_application_scan times it).
    bench::reportRow("idle: application scans caused by 20 shows", Figure{double(scans), ""}, std::nullopt,
                     "≤ 20 (one per show)", scans <= 20);
    bench::reportRow("idle: \"Timers cannot have negative intervals\" warnings", Figure{double(negativeTimers), ""},
                     std::nullopt, "0", negativeTimers == 0);
    return 0;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kv::run();
}
