// The window switcher's shortcut until its list is on screen, against `rofi -show window`, on one
// private Xvfb with openbox and the same 30 xterms. Not run by CI.
//
//   kestrova   resident (started hidden, its first show done): XTest presses Ctrl+Shift+J, the
//              switch-windows shortcut, and holds the modifiers; the clock stops at the first
//              drawing inside the palette's window after it is mapped (the window is painted whole,
//              so that is the list). Releasing the modifiers switches and hides it again, or
//              Escape when they were let go before it had the keyboard.
//   rofi       `rofi -show window` started until its window is mapped and exposed (rofi draws on
//              expose), then killed: the peer has no resident mode.
//
// Every wait blocks on the X connection with a deadline.
#include "bench/bench_home.h"
#include "bench/bench_window_watch.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"
#include "testing/private_bus.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kv;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kWindows = 30;
constexpr int kRounds = 30;
// X keycodes: Ctrl_L, Shift_L, J, Escape.
constexpr std::uint8_t kCtrl = 37, kShift = 50, kJ = 44, kEscape = 9;

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int countWindows()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^switch-bench-")});
    search.waitForFinished(10000);
    return int(QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
}

void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = "switcher shortcut → list painted, 30 windows, against rofi -show window start → mapped";
    for (const char* tool : {"xterm", "xdotool", "rofi"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return bench::reportFailure(what, std::string(tool) + " is not installed"), 0;
    testing::XServer server;
    if (!server.isRunning())
        return bench::reportFailure(what, "no X server: " + server.error().toStdString()), 0;
    testing::TemporaryHome home;
    bench::writeProgramHome(home);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("navigationEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("settingsFileEnabled"), DefaultsValue::boolean(true)); // for the shortcut below
        (void)defaults.flush();
    }
    // Ctrl+Shift+J (openbox keeps Alt+Tab for itself).
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"navigation": {"commands": {"switch-windows": {"shortcut": "cmd+shift+j"}}}})");

    // The xterms go with the benchmark, however it ends.
    struct Windows {
        std::vector<std::unique_ptr<QProcess>> list;
        ~Windows()
        {
            for (auto& xterm : list)
                xterm->kill();
            for (auto& xterm : list)
                xterm->waitForFinished(2000);
        }
    } windows;
    auto& xterms = windows.list;
    for (int i = 0; i < kWindows; ++i) {
        auto xterm = std::make_unique<QProcess>();
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("switch-bench-%1").arg(i), QStringLiteral("-geometry"),
                                               QStringLiteral("50x12+%1+%2").arg(20 * (i % 10)).arg(20 * (i / 10))});
        xterms.push_back(std::move(xterm));
    }
    const auto windowsUp = SteadyClock::now();
    while (countWindows() < kWindows && msBetween(windowsUp, SteadyClock::now()) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (countWindows() < kWindows)
        return bench::reportFailure(what, "the 30 xterms did not come up"), 0;

    bench::WindowWatch watch;
    if (!watch.ok())
        return bench::reportFailure(what, "the X server has no DAMAGE extension"), 0;
    bench::Samples samples;

    // The peer first, on the same windows.
    for (int round = 0; round < kRounds; ++round) {
        watch.reset();
        QProcess rofi;
        rofi.setStandardOutputFile(QProcess::nullDevice());
        rofi.setStandardErrorFile(QProcess::nullDevice());
        const auto start = SteadyClock::now();
        rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("window")});
        const auto* window = watch.waitFor(start + std::chrono::seconds(10),
                                           [](const bench::WindowWatch::Window& w) { return w.exposed.has_value(); });
        if (window)
            samples.add("rofi", msBetween(start, *window->exposed));
        rofi.kill();
        rofi.waitForFinished(2000);
        watch.settle(std::chrono::milliseconds(100));
        if (!window)
            return bench::reportFailure(what, "rofi did not map and expose a window"), 0;
    }

    testing::PrivateBus bus;
    QProcess kestrova;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench")); // starts hidden
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    QByteArray output;
    const auto started = SteadyClock::now();
    while (!output.contains("ready") && msBetween(started, SteadyClock::now()) < 20000) {
        kestrova.waitForReadyRead(1000);
        output += kestrova.readAll();
    }
    auto driver = X11Session::open();
    if (!output.contains("ready") || !driver) {
        stopProcess(kestrova);
        return bench::reportFailure(what, "kestrova did not get ready"), 0;
    }
    const auto post = [&](std::uint8_t key, bool down) { (*driver)->postKey(key, down); };
    // One switcher show: press and hold the chord until the list is drawn, then let go (which
    // switches to the selected window and hides the switcher). The time to the drawing, or none.
    const auto show = [&]() -> std::optional<double> {
        watch.reset();
        const auto start = SteadyClock::now();
        post(kCtrl, true);
        post(kShift, true);
        post(kJ, true);
        post(kJ, false);
        (*driver)->flush();
        const auto* palette = watch.waitFor(start + std::chrono::seconds(5), [](const bench::WindowWatch::Window& w) {
            return w.overrideRedirect && w.drawn.has_value();
        });
        post(kShift, false);
        post(kCtrl, false);
        (*driver)->flush();
        output += kestrova.readAll();
        if (!palette)
            return std::nullopt;
        const xcb_window_t id = palette->id;
        const double ms = msBetween(start, *palette->drawn);
        const auto gone = [id](const bench::WindowWatch::Window& w) { return w.id == id && w.unmapped && *w.unmapped > *w.mapped; };
        // Modifiers let go before the switcher had the keyboard leave it open: Escape closes it.
        bool hidden = watch.waitFor(SteadyClock::now() + std::chrono::seconds(1), gone) != nullptr;
        if (!hidden) {
            post(kEscape, true);
            post(kEscape, false);
            (*driver)->flush();
            hidden = watch.waitFor(SteadyClock::now() + std::chrono::seconds(5), gone) != nullptr;
        }
        watch.settle(std::chrono::milliseconds(100));
        return hidden ? std::optional<double>(ms) : std::nullopt;
    };
    // The first show builds the switcher's screen; the ones measured find the program resident.
    bool ready = false;
    for (int attempt = 0; attempt < 20 && !ready; ++attempt)
        ready = show().has_value();
    if (!ready) {
        stopProcess(kestrova);
        return bench::reportFailure(what, "the switcher did not appear"), 0;
    }
    for (int round = 0; round < kRounds; ++round) {
        const auto ms = show();
        if (!ms) {
            stopProcess(kestrova);
            return bench::reportFailure(what, "the switcher did not appear or did not hide"), 0;
        }
        samples.add("kestrova", *ms);
    }
    stopProcess(kestrova);

    const double ours = samples.percentile("kestrova", 0.5), peer = samples.percentile("rofi", 0.5);
    std::printf("switcher: kestrova p50 %.1f ms p95 %.1f ms; rofi -show window p50 %.1f ms p95 %.1f ms; ratio %.2f\n", ours,
                samples.percentile("kestrova", 0.95), peer, samples.percentile("rofi", 0.95), ours / peer);
    bench::reportRow("switcher shortcut → list painted, 30 windows (p50) vs rofi -show window start → mapped",
                     bench::Figure{ours, "ms"}, bench::Figure{peer, "ms"}, "<= 1.0x and <= 50 ms", ours <= peer && ours <= 50.0);
    return 0;
}
