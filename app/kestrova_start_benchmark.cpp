// Start to ready and shortcut to visible palette for the whole program, under a private Xvfb
// with openbox, over 500 fixture desktop entries in a temporary home; the peer is
// `rofi -show drun` on the same display and the same entries, timed from its launch until its
// window is mapped. Prints p50 and p95 of each and the ratios. Not run by CI. The entries have
// theme icons; KV_BENCH_EXPANDED=1 opens the palette expanded, with its rows and icons.
//
//   start → ready          kestrova launched until it reports "ready" (start sequence done and
//                          the first application scan delivered)
//   AppCore.start          the start sequence alone, read from its signpost
//   shortcut → palette     resident kestrova: XTest presses the launcher shortcut until the
//                          palette's window is mapped (the shortcut hides it between presses)
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

constexpr std::uint8_t kBenchCtrlL = 37, kBenchAltL = 64, kBenchKeyK = 45;

std::map<std::string, std::vector<double>> g_samples;
testing::TemporaryHome* g_home = nullptr;

QProcessEnvironment kestrovaEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.kestrova.perf.debug=true"));
    return environment;
}

// Watches the root window for windows being mapped and unmapped (openbox's frames included).
struct MapWatch {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    MapWatch()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~MapWatch() { xcb_disconnect(c); }
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }
    // Waits for an event of `type`; false after `ms`.
    bool waitFor(std::uint8_t type, const QElapsedTimer& timer, qint64 ms, const std::function<void()>& idle = {})
    {
        while (timer.elapsed() < ms) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const bool hit = (event->response_type & 0x7f) == type;
                std::free(event);
                if (hit)
                    return true;
            }
            if (idle)
                idle();
        }
        return false;
    }
};

void record(benchmark::State& state, const std::string& name, double ms)
{
    g_samples[name].push_back(ms);
    state.SetIterationTime(ms / 1000.0);
}

void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

void BM_KestrovaStartToReady(benchmark::State& state)
{
    static const QRegularExpression startSignpost(QStringLiteral("Performance end AppCore.start ([0-9.]+) ms"));
    for (auto _ : state) {
        QProcess kestrova;
        kestrova.setProcessEnvironment(kestrovaEnvironment());
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        QByteArray output;
        while (!output.contains("ready") && timer.elapsed() < 20000) {
            kestrova.waitForReadyRead(20);
            output += kestrova.readAll();
        }
        if (!output.contains("ready")) {
            state.SkipWithError("kestrova did not get ready");
            stopProcess(kestrova);
            return;
        }
        record(state, "start to ready", double(timer.nsecsElapsed()) / 1e6);
        if (auto match = startSignpost.match(QString::fromUtf8(output)); match.hasMatch())
            g_samples["AppCore.start"].push_back(match.captured(1).toDouble());
        stopProcess(kestrova);
    }
}
BENCHMARK(BM_KestrovaStartToReady)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RofiDrunStart(benchmark::State& state)
{
    MapWatch watch;
    for (auto _ : state) {
        watch.drain();
        QProcess rofi;
        QElapsedTimer timer;
        timer.start();
        rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun")});
        if (!watch.waitFor(XCB_MAP_NOTIFY, timer, 10000)) {
            state.SkipWithError("rofi did not map a window");
            rofi.kill();
            rofi.waitForFinished(2000);
            return;
        }
        record(state, "rofi start", double(timer.nsecsElapsed()) / 1e6);
        rofi.kill();
        rofi.waitForFinished(2000);
    }
}
BENCHMARK(BM_RofiDrunStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShortcutToPalette(benchmark::State& state)
{
    QProcess kestrova;
    kestrova.setProcessEnvironment(kestrovaEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    QByteArray output;
    QElapsedTimer started;
    started.start();
    while (!output.contains("ready") && started.elapsed() < 20000) {
        kestrova.waitForReadyRead(20);
        output += kestrova.readAll();
    }
    auto driver = X11Session::open();
    if (!output.contains("ready") || !driver) {
        state.SkipWithError("kestrova did not get ready");
        stopProcess(kestrova);
        return;
    }
    MapWatch watch;
    auto chord = [&](std::initializer_list<std::uint8_t> keys) {
        for (std::uint8_t key : keys)
            (*driver)->postKey(key, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            (*driver)->postKey(*it, false);
        (*driver)->flush();
    };
    // One show and hide; the time to the mapped window, or none.
    auto showAndHide = [&]() -> std::optional<double> {
        watch.drain();
        QElapsedTimer timer;
        timer.start();
        chord({kBenchCtrlL, kBenchAltL, kBenchKeyK});
        if (!watch.waitFor(XCB_MAP_NOTIFY, timer, 5000, [&] { output += kestrova.readAll(); }))
            return std::nullopt;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The same shortcut hides it again; the next press starts only once it is gone.
        testing::spinFor(std::chrono::milliseconds(50));
        watch.drain();
        chord({kBenchCtrlL, kBenchAltL, kBenchKeyK});
        QElapsedTimer hiding;
        hiding.start();
        if (!watch.waitFor(XCB_UNMAP_NOTIFY, hiding, 5000, [&] { output += kestrova.readAll(); }))
            return std::nullopt;
        testing::spinFor(std::chrono::milliseconds(50));
        return ms;
    };
    // KV_BENCH_KESTROVA_LOG names a file that receives the resident program's output (its signposts).
    struct OutputLog {
        QProcess& process;
        QByteArray& output;
        ~OutputLog()
        {
            if (const char* path = std::getenv("KV_BENCH_KESTROVA_LOG")) {
                output += process.readAll();
                QFile file(QString::fromLocal8Bit(path));
                if (file.open(QIODevice::WriteOnly))
                    file.write(output);
            }
        }
    } log {kestrova, output};
    // The first show builds the panel; the ones measured find it resident.
    if (!showAndHide()) {
        state.SkipWithError("the palette did not appear");
        stopProcess(kestrova);
        return;
    }
    for (auto _ : state) {
        const auto ms = showAndHide();
        if (!ms) {
            state.SkipWithError("the palette did not appear");
            break;
        }
        record(state, "shortcut to palette", *ms);
    }
    stopProcess(kestrova);
}
BENCHMARK(BM_ShortcutToPalette)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

double percentileOf(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1) + 0.5)];
}

// Every entry has a theme icon (twenty different ones), so rows that show load icons. With
// KV_BENCH_EXPANDED set the palette opens expanded, its rows and their icons on screen at every
// show; otherwise it opens as the compact bar, as a new user meets it.
void writeFixtureEntries(const testing::TemporaryHome& home)
{
    home.writeFile(QStringLiteral(".local/share/icons/hicolor/index.theme"),
                   "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                   "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    for (int i = 0; i < 20; ++i)
        home.writeFile(QStringLiteral(".local/share/icons/hicolor/scalable/apps/fixture-%1.svg").arg(i),
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><rect x=\"4\" y=\"4\" "
                       "width=\"40\" height=\"40\" rx=\"9\" fill=\"hsl(" + QByteArray::number(i * 18) +
                           ",70%,50%)\"/><circle cx=\"24\" cy=\"24\" r=\"10\" fill=\"#fff\"/></svg>\n");
    for (int i = 0; i < 500; ++i) {
        const QByteArray name = "Fixture Application " + QByteArray::number(i);
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture%1.desktop").arg(i),
                       "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\nIcon=fixture-" +
                           QByteArray::number(i % 20) + "\nKeywords=bench;fixture;\n");
    }
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                              scheduler);
    defaults.setValue(HotKeyAction::togglePalette().identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    if (std::getenv("KV_BENCH_EXPANDED"))
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
    (void)defaults.flush();
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    kv::testing::TemporaryHome home;
    kv::g_home = &home;
    kv::writeFixtureEntries(home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& s = kv::g_samples;
    for (const char* name : {"start to ready", "AppCore.start", "rofi start", "shortcut to palette"}) {
        const auto& v = s[name];
        std::printf("%-20s p50 %8.2f ms  p95 %8.2f ms  (%zu samples)\n", name, kv::percentileOf(v, 0.5),
                    kv::percentileOf(v, 0.95), v.size());
    }
    const double rofi95 = kv::percentileOf(s["rofi start"], 0.95);
    if (rofi95 > 0) {
        std::printf("start to ready p95 / rofi start p95 = %.3f\n", kv::percentileOf(s["start to ready"], 0.95) / rofi95);
        std::printf("shortcut to palette p95 / rofi start p95 = %.3f\n",
                    kv::percentileOf(s["shortcut to palette"], 0.95) / rofi95);
    }
    std::printf("shortcut to palette p95 within one 60 Hz frame (16.7 ms): %s\n",
                kv::percentileOf(s["shortcut to palette"], 0.95) <= 16.7 ? "yes" : "no");
    return 0;
}
