// A keystroke in a running 500-item list, all the way to pixels: the search text to the script,
// its render, the tree and screen decoding, and the command view built and painted offscreen at
// the palette's size. Budget: one 60 Hz frame at the p95. Not run by CI.

#include "extensions/runtime/headless_driver.h"
#include "extensions/views/extension_command_screen.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_command_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kv;
using namespace kv::extensions;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The directory macro is a string literal that the compiler joins with the file name.
const QString kFixture = QStringLiteral(KESTROVA_FIXTURES_DIR "/list100.js");

// Answers 0 while there is no tree or root element, so wait conditions can call it before the
// first render.
std::size_t listSize(const HeadlessDriver& driver)
{
    const RenderTree* tree = driver.latest();
    const RenderNode* root = tree ? tree->rootElement() : nullptr;
    return root ? root->children.size() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object exists, because Qt picks its platform plugin
    // while constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
    // The count goes in as a launch argument, in text form, and must agree with the 500 that the
    // waits below expect.
    const QString context = QStringLiteral(
        R"({"environment":{"extensionName":"bench","commandName":"list100"},"preferences":{},"caches":{},"formValues":{},"launchProps":{"arguments":{"count":"500"}}})");
    if (!driver.launch(kFixture, ExtensionCommandMode::View, context)
        || !driver.waitFor([&] { return listSize(driver) == 500; }, std::chrono::seconds(30))) {
        bench::reportFailure("extension views: keystroke with 500 items, painted", "the list did not render");
        return 1;
    }
    const QString handler = driver.latest()->rootElement()->handler(QStringLiteral("onSearchTextChange")).value_or(QString());
    PaletteState palette(scheduler);
    kit::KitEnvironment kit;
    ExtensionImageStore images;
    // Shared by the screens of all turns, so what one turn caches is there for the next.
    auto cache = std::make_shared<ExtensionScreenCache>();
    // Declared after the kit and the images, so the host and the list it owns are destroyed before
    // the objects that list was given.
    QWidget host;
    host.resize(750, 380);
    // The list and the content view outlive renders, as the program keeps them.
    ExtensionListView* kept = new ExtensionListView(kit, &images, &host);
    // Becomes null by itself if the view is destroyed, so the comparison at the end of a turn
    // never meets a stale address.
    QPointer<ExtensionCommandView> keptView;
    QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times, viewTimes, renderTimes, decodeTimes, buildTimes, paintTimes;
    using Ms = std::chrono::duration<double, std::milli>;
    for (int turn = 0; turn < 200; ++turn) {
        // Alternate between the whole list and a tenth of it, so every keystroke re-renders.
        const QString text = turn % 2 == 0 ? QStringLiteral("a") : QString();
        // Turn 0 sends "a" and expects 50 rows, turn 1 clears the text and expects 500 again.
        // Starting with the empty text would leave the first list unchanged.
        const std::size_t expected = text.isEmpty() ? 500 : 50;
        // Read before the dispatch, so that a render caused by it is sure to raise the count above
        // this value.
        const std::size_t renders = driver.renderCount();
        const auto start = SteadyClock::now();
        driver.dispatch(handler, QStringLiteral("[\"%1\"]").arg(text));
        // Both conditions are needed: the count rules out the tree from before the keystroke, and
        // the size rules out a render that still shows the old rows.
        driver.waitFor([&] { return driver.renderCount() > renders && listSize(driver) == expected; });
        const auto rendered = SteadyClock::now();
        const auto tree = driver.latestShared();
        ExtensionCommandServices services;
        services.palette = &palette;
        services.environment = &kit;
        // The closure holds its own reference to the tree, which keeps it alive for as long as the
        // services are in use.
        services.state = [tree] { return ExtensionSessionState{ExtensionSessionState::Kind::rendered, {}, tree}; };
        services.cache = cache;
        services.images = &images;
        services.keptList = [kept] { return kept; };
        services.keptView = [&keptView] { return &keptView; };
        ExtensionCommandScreen screen(services);
        const auto decoded = SteadyClock::now();
        QWidget* content = screen.content(&host, 0, ScrollIntent{});
        // Sizing the content belongs to the build time, so it comes before that clock reading.
        content->setGeometry(host.rect());
        const auto built = SteadyClock::now();
        frame.fill(Qt::transparent);
        // Paints the widget tree straight into the image, so the host never has to be shown.
        content->render(&frame);
        const auto painted = SteadyClock::now();
        // The kept view serves later turns. Other content was made for this turn alone and would
        // pile up under the host.
        if (content != keptView.data())
            delete content;
        // The phases share their end points and add up to the total. With rendered at 6 ms,
        // decoded at 7, built at 9 and painted at 12, the total is 12, the views' share 6, and
        // decode, build and paint take 1, 2 and 3.
        times.push_back(Ms(painted - start).count());
        viewTimes.push_back(Ms(painted - rendered).count());
        renderTimes.push_back(Ms(rendered - start).count());
        decodeTimes.push_back(Ms(decoded - rendered).count());
        buildTimes.push_back(Ms(built - decoded).count());
        paintTimes.push_back(Ms(painted - built).count());
    }
    driver.stop();
    const double p95 = bench::percentile(times, 0.95);
    // One frame at 60 Hz lasts 1000 / 60, about 16.7 ms. Going over it changes the reported row,
    // not the exit code.
    bench::reportRow("extension views: keystroke → script render, decode and painted list, 500 items, p95 (budget: one 60 Hz frame)",
                     bench::Figure{p95, "ms"}, std::nullopt, "≤ 16.7 ms", p95 <= 16.7);
    std::printf("median %.2f ms; the views' share (decode, build, paint): median %.2f ms, p95 %.2f ms\n", bench::median(times),
                bench::median(viewTimes), bench::percentile(viewTimes, 0.95));
    std::printf("medians: script render %.2f ms, screen decode %.2f ms, view build %.2f ms, paint %.2f ms\n", bench::median(renderTimes),
                bench::median(decodeTimes), bench::median(buildTimes), bench::median(paintTimes));
    // Each percentile is taken from its own sorted phase, so these need not add up to the p95 of
    // the whole keystroke.
    std::printf("p95s: script render %.2f ms, screen decode %.2f ms, view build %.2f ms, paint %.2f ms\n",
                bench::percentile(renderTimes, 0.95), bench::percentile(decodeTimes, 0.95), bench::percentile(buildTimes, 0.95),
                bench::percentile(paintTimes, 0.95));
    return 0;
}
