// Resident memory over ordinary use, against rofi on the same Xvfb and the same 500 desktop
// entries (bench_home). Not run by CI.
//
//   at start     `kestrova` launched as a user launches it (its first start shows the palette),
//                read 10 s after "ready"; rofi `-show drun` read at its highest over the 3 s
//                after its window is exposed (its icons load meanwhile)
//   after use    the palette opened 104 times by the launcher shortcut over 10 minutes, a short
//                query typed at every open, and read 10 s after the last one is put away
//                (the program trims its caches 3 s after a hide and lets go of the code
//                pages its shows ran 5 s after it); rofi again as above
//
// rofi is not resident: it is started for each show and its memory goes with it. Both rofi
// readings are the median of five starts, one set before and one after the long spell, so a
// change of the machine's load falls on both sides alike.
// KV_BENCH_MEMORY_SECONDS shortens the spell (600 s), KV_BENCH_MEMORY_OPENS changes the number of
// opens (104); KV_BENCH_EXPANDED=1 opens the palette expanded, its rows and icons on screen;
// KV_BENCH_MEMORY_SMAPS names a file that receives the program's mappings at the end.
#include "bench/bench_home.h"
#include "bench/bench_window_watch.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kv {
namespace {

using bench::WindowWatch;
using SteadyClock = std::chrono::steady_clock;

// The process's resident memory in MB (VmRSS), 0 once it is gone.
double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Each open types one of these (X keycodes of a US layout: s e h o f i r).
constexpr std::uint8_t kQueries[][2] = {{39, 26}, {43, 32}, {41, 31}, {27, 32}};
constexpr std::uint8_t kXBackSpace = 22;
constexpr std::uint8_t kXEscape = 9;

bool drawnIn(const WindowWatch::Window& w) { return w.overrideRedirect && w.drawn.has_value(); }

int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : fallback;
}

// rofi's highest resident memory over the 3 s after its window is exposed; none when it showed
// nothing.
std::optional<double> rofiOnce(WindowWatch& watch)
{
    watch.reset();
    QProcess rofi;
    rofi.setStandardOutputFile(QProcess::nullDevice());
    rofi.setStandardErrorFile(QProcess::nullDevice());
    rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun"), QStringLiteral("-show-icons")});
    const auto* window = watch.waitFor(SteadyClock::now() + std::chrono::seconds(10),
                                       [](const WindowWatch::Window& w) { return w.exposed.has_value(); });
    std::optional<double> highest;
    if (window) {
        highest = 0;
        for (int i = 0; i < 30; ++i) {
            watch.settle(std::chrono::milliseconds(100));
            highest = std::max(*highest, residentMb(rofi.processId()));
        }
    }
    rofi.kill();
    rofi.waitForFinished(2000);
    return highest;
}

std::optional<double> rofiMedian(WindowWatch& watch)
{
    std::vector<double> values;
    for (int i = 0; i < 5; ++i)
        if (const auto mb = rofiOnce(watch))
            values.push_back(*mb);
    if (values.empty())
        return std::nullopt;
    return bench::median(values);
}

int run()
{
    testing::XServer server;
    if (!server.isRunning()) {
        bench::reportFailure("memory", "no X server: " + server.error().toStdString());
        return 1;
    }
    testing::TemporaryHome home;
    bench::writeProgramHome(home, std::getenv("KV_BENCH_EXPANDED") != nullptr);
    WindowWatch watch;
    if (!watch.ok()) {
        bench::reportFailure("memory", "the X server has no DAMAGE extension");
        return 1;
    }
    const int opens = envInt("KV_BENCH_MEMORY_OPENS", 104);
    const std::chrono::seconds spell(envInt("KV_BENCH_MEMORY_SECONDS", 600));

    QProcess kestrova;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    kestrova.setProcessEnvironment(environment);
    const QString log = home.path() + QStringLiteral("/kestrova.log");
    kestrova.setStandardOutputFile(log);
    kestrova.setStandardErrorFile(log, QIODevice::Append);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    const auto readLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto started = SteadyClock::now();
    while (!readLog().contains("ready") && SteadyClock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto driver = X11Session::open();
    const auto stop = [&] {
        kestrova.terminate();
        if (!kestrova.waitForFinished(8000)) {
            kestrova.kill();
            kestrova.waitForFinished(2000);
        }
    };
    if (!readLog().contains("ready") || !driver) {
        bench::reportFailure("memory", "kestrova did not get ready");
        stop();
        return 1;
    }
    const qint64 pid = kestrova.processId();
    const auto press = [&](std::span<const std::uint8_t> keys) {
        for (std::uint8_t key : keys)
            (*driver)->postKey(key, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            (*driver)->postKey(*it, false);
        (*driver)->flush();
    };
    const auto type = [&](std::span<const std::uint8_t> keys) {
        for (std::uint8_t key : keys) {
            press(std::span<const std::uint8_t>(&key, 1));
            watch.settle(std::chrono::milliseconds(60));
        }
    };

    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double atStart = residentMb(pid);
    const std::uint8_t escape[] = {kXEscape};
    press(escape);
    watch.settle(std::chrono::seconds(1));
    const auto rofiAtStart = rofiMedian(watch);

    double highest = atStart;
    int done = 0;
    // Shortcut to the drawn palette at each open: the first comes after the start's pages were
    // let go, and maps again what a show runs.
    std::vector<double> showMs;
    const auto spellStart = SteadyClock::now();
    for (int i = 0; i < opens; ++i) {
        const auto slot = spellStart + spell * i / opens;
        std::this_thread::sleep_until(slot);
        watch.reset();
        press(bench::kLauncherShortcut);
        const auto pressed = SteadyClock::now();
        const auto* palette = watch.waitFor(pressed + std::chrono::seconds(10), drawnIn);
        if (!palette)
            break;
        showMs.push_back(std::chrono::duration<double, std::milli>(*palette->drawn - pressed).count());
        const xcb_window_t id = palette->id;
        type(kQueries[i % std::size(kQueries)]);
        watch.settle(std::chrono::milliseconds(300));
        highest = std::max(highest, residentMb(pid));
        const std::uint8_t erase[] = {kXBackSpace, kXBackSpace};
        type(erase);
        press(bench::kLauncherShortcut);
        if (!watch.waitFor(SteadyClock::now() + std::chrono::seconds(10),
                           [id](const WindowWatch::Window& w) { return w.id == id && w.unmapped && *w.unmapped > *w.mapped; }))
            break;
        ++done;
    }
    watch.settle(std::chrono::seconds(10));
    const double afterUse = residentMb(pid);
    if (const QString smapsCopy = qEnvironmentVariable("KV_BENCH_MEMORY_SMAPS"); !smapsCopy.isEmpty()) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid)), copy(smapsCopy);
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(smaps.readAll());
    }
    stop();
    const auto rofiAfter = rofiMedian(watch);

    using bench::Figure;
    const double minutes = std::chrono::duration<double>(spell).count() / 60;
    std::printf("kestrova: %.1f MB at start, %.1f MB at the highest, %.1f MB after %d opens in %.1f minutes\n", atStart,
                highest, afterUse, done, minutes);
    std::printf("rofi -show drun: %.1f MB (before), %.1f MB (after)\n", rofiAtStart.value_or(0), rofiAfter.value_or(0));
    if (!showMs.empty())
        std::printf("shortcut to drawn palette: %.2f ms at the first open, %.2f ms median of %zu\n", showMs.front(),
                    bench::median(showMs), showMs.size());
    const std::optional<Figure> rofiStart = rofiAtStart ? std::optional<Figure>(Figure{*rofiAtStart, "MB"}) : std::nullopt;
    const std::optional<Figure> rofiEnd = rofiAfter ? std::optional<Figure>(Figure{*rofiAfter, "MB"}) : std::nullopt;
    bench::reportRow("memory: resident at start, 10 s after ready (peer: rofi -show drun, highest while shown, median of 5)",
                     Figure{atStart, "MB"}, rofiStart, "≤ 40 MB", atStart <= 40);
    char what[200];
    std::snprintf(what, sizeof what,
                  "memory: resident after %d opens in %.0f minutes, 10 s after the last (peer: rofi -show drun, as above)",
                  done, minutes);
    if (done < opens)
        bench::reportFailure(what, "the palette stopped coming and going after " + std::to_string(done) + " opens");
    else
        bench::reportRow(what, Figure{afterUse, "MB"}, rofiEnd, "≤ 40 MB", afterUse <= 40);
    bench::reportRow("memory: resident at the highest while shown", Figure{highest, "MB"}, std::nullopt);
    return done < opens ? 1 : 0;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kv::run();
}
