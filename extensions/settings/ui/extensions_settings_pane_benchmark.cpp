// The Extensions pane with 100 installed extensions, offscreen: the catalogue scan to the
// pane's first paint with every row, against jq reading the same 100 manifests in one run
// ("jq -s"); and a keystroke in the pane's filter with its repaint. Targets: scan to paint
// ≤ 200 ms and ≤ 2× jq; filter keystroke p95 ≤ 16.7 ms (one frame).

#include "extensions/install/extension_install_test_support.h"
#include "extensions/settings/ui/extensions_settings_pane.h"
#include "platform/memory/memory_secret_store.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"

#include <QJsonArray>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kv::extensions;

// Answers each request in the same call with a default result, so the timings hold no wait for a
// main application. observeStatus() drops its callback, so no status change arrives during a
// sample.
struct QuietMainApp final : ExtensionMainApp {
    std::function<void()> request(const ExtensionCall&, Progress, std::function<void(ExtensionCallResult)> done) override
    {
        // done runs before request() returns, so a caller gets its answer before it holds the
        // cancel function.
        done({});
        return [] {};
    }
    void perform(const kv::SettingsAction&) override {}
    kv::MainAppStatus::Extensions status() const override { return {}; }
    kv::Subscription observeStatus(std::function<void()>) override { return {}; }
};

// Keeps fractions of a millisecond; a sample of 0.4 ms does not round to nothing.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The order of the members is the order of construction: library is built from window, mainApp and
// secrets, and services binds a reference to library. Moving one above what it uses would hand out
// an object not yet built.
struct Rig {
    kv::testing::SettingsWindowRig window;
    kv::MemorySecretStore secrets;
    QuietMainApp mainApp;
    ExtensionLibrary library{mainApp,
                             {window.home.paths().home(), window.home.paths().applicationSupport(), window.home.path() + "/tmp"},
                             secrets, window.scheduler};
    ExtensionsPaneServices services{library, {}, {}, {}, {}};
    std::vector<std::string> manifests;

    Rig()
    {
        window.settings.extensionsEnabled.set(true);
        // The environment keeps a pointer into this rig, so a Rig has to stay where it was built.
        window.environment.extensionSettings = &services;
        window.registry.add(kv::SettingsTab::extensions, [](kv::SettingsPaneContext& context) { return makeExtensionsSettingsPane(context); });
        const QStringList words{"Clock", "Notes", "Weather", "GitHub", "Timer", "Colour", "Window", "Docker", "Linear", "Spotify"};
        for (int i = 0; i < 100; ++i) {
            // Padded to three digits: 7 gives "ext-007", so the names sort as text in number
            // order.
            const QString name = QString("ext-%1").arg(i, 3, 10, QChar(u'0'));
            QJsonArray commands;
            // The word moves on with each command. Extension 8 gets "Linear Command 0", "Spotify
            // Command 1" and "Clock Command 2", so a query such as "clock" also meets extensions
            // whose own title lacks it.
            for (int c = 0; c < 3; ++c)
                commands.append(QJsonObject{{"name", QString("cmd%1").arg(c)}, {"title", words[(i + c) % 10] + QString(" Command %1").arg(c)},
                                            {"mode", "view"}, {"description", "Does one of the things this extension does."}});
            const QJsonObject manifest{{"name", name}, {"title", words[i % 10] + QString(" Tools %1").arg(i)}, {"author", "ann"},
                                       {"description", "An extension for the benchmark."}, {"commands", commands},
                                       {"preferences", QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}}}}};
            const QString folder = library.extensionsFolder() + u'/' + name;
            test_support::writeFile(folder + "/package.json", QJsonDocument(manifest).toJson());
            for (int c = 0; c < 3; ++c)
                test_support::writeFile(folder + QString("/cmd%1.js").arg(c), "module.exports = {};\n");
            manifests.push_back((folder + "/package.json").toStdString());
        }
    }
    // One widget named "disclosure:…" stands for one listed extension. It gives 0 while the window
    // has no form, so it can be polled before the pane exists.
    int rows() { return window.form() ? int(window.form()->findChildren<QWidget*>(QRegularExpression("^disclosure:")).size()) : 0; }
};

std::vector<double> g_scan;
// Stays 0 when no jq time was taken; main() then reports a failure instead of comparing against
// nothing.
double g_jq = 0;
std::vector<double> g_filter;

// A new rig for each iteration, built before the clock starts, so no sample profits from an
// earlier scan by the same library.
void BM_ScanToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        // Opens on another tab, so the Extensions pane is first asked for inside the timed part.
        kv::SettingsWindow& window = rig.window.open(kv::SettingsRequest{QStringLiteral("general"), {}, {}});
        window.resize(900, 760);
        const auto start = Clock::now();
        rig.window.nav().navigate(kv::SettingsTab::extensions);
        kv::testing::waitUntil([&] { return rig.rows() == 100; }, std::chrono::seconds(30));
        // grab() renders at once, which puts the painting inside the sample.
        benchmark::DoNotOptimize(window.detail()->grab());
        g_scan.push_back(millisecondsSince(start));
        std::vector<std::string> argv{"jq", "-s", "."};
        argv.insert(argv.end(), rig.manifests.begin(), rig.manifests.end());
        std::string output;
        // Each iteration overwrites the last; main() sets the median scan against the final jq
        // run.
        g_jq = kv::bench::runChild(argv, &output).wallMs;
    }
}
BENCHMARK(BM_ScanToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_FilterKeystroke(benchmark::State& state)
{
    Rig rig;
    kv::SettingsWindow& window = rig.window.open(kv::SettingsRequest{QStringLiteral("extensions"), {}, {}});
    window.resize(900, 760);
    kv::testing::waitUntil([&] { return rig.rows() == 100; }, std::chrono::seconds(30));
    auto* filter = rig.window.form()->findChild<kv::SettingsFilterField*>("extensionFilter");
    const QStringList queries{"clock", "weather tools", "command 2", "xyz", "tools 9"};
    std::vector<double> grabs;
    // Twenty repaints without a change of text show how much of a keystroke's time is plain
    // rendering.
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(window.detail()->grab());
        grabs.push_back(millisecondsSince(start));
    }
    state.counters["grab_only_p95_ms"] = kv::bench::percentile(grabs, 0.95);
    // The prefixes run from the empty text to the whole query: "xyz" gives "", "x", "xy" and
    // "xyz". The five queries make 42 samples a pass, 126 over the three iterations.
    for (auto _ : state)
        for (const QString& query : queries)
            for (qsizetype n = 0; n <= query.size(); ++n) {
                const auto start = Clock::now();
                filter->field()->setText(query.left(n));
                benchmark::DoNotOptimize(window.detail()->grab());
                g_filter.push_back(millisecondsSince(start));
            }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    // A benchmark left out by the command line leaves its samples empty, and its row is skipped.
    if (!g_scan.empty()) {
        const double scan = kv::bench::median(g_scan);
        if (g_jq > 0)
            kv::bench::reportRow("extensions pane: 100 extensions, scan to first paint (median)", kv::bench::Figure{scan, "ms"},
                                 kv::bench::Figure{g_jq, "ms"}, "≤ 200 ms and ≤ 2.0x jq -s", scan <= 200 && scan <= 2 * g_jq);
        else
            kv::bench::reportFailure("extensions pane: scan to first paint", "jq did not run");
    }
    if (!g_filter.empty()) {
        const double p95 = kv::bench::percentile(g_filter, 0.95);
        kv::bench::reportRow("extensions pane: filter keystroke with repaint, p95", kv::bench::Figure{p95, "ms"}, std::nullopt,
                             "≤ 16.7 ms (one frame)", p95 <= 16.7);
    }
    return 0;
}
