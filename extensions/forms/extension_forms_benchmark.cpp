// A keystroke in the first text field of a running 30-field form, all the way to pixels: the
// field's change handler in the script, its render, the tree and screen decoding, and the form
// view updated and painted offscreen at the palette's size. Budget: one 60 Hz frame at the p95.
// Not run by CI.

#include "extensions/forms/ui/extension_form_view.h"
#include "extensions/runtime/headless_driver.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace kv;
using namespace kv::extensions;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Null until the latest tree has a root with exactly 30 children, which also serves as the sign
// that the form has rendered. The pointer leads into the driver's latest tree, so callers fetch it
// again after each render instead of keeping it.
const RenderNode* firstField(const HeadlessDriver& driver)
{
    const RenderTree* tree = driver.latest();
    const RenderNode* root = tree ? tree->rootElement() : nullptr;
    return root && root->children.size() == 30 ? &root->children.front() : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
    const QString context = QStringLiteral(
        R"({"environment":{"extensionName":"bench","commandName":"form30"},"preferences":{},"caches":{},"formValues":{},"launchProps":{}})");
    // The wait only starts if the launch succeeded; both failures end in the same report.
    if (!driver.launch(QStringLiteral(KESTROVA_FIXTURES_DIR "/form30.js"), ExtensionCommandMode::View, context)
        || !driver.waitFor([&] { return firstField(driver) != nullptr; }, std::chrono::seconds(30))) {
        bench::reportFailure("extension forms: keystroke in a 30-field form, painted", "the form did not render");
        return 1;
    }
    PaletteState palette(scheduler);
    kit::KitEnvironment kit;
    QWidget host;
    host.resize(750, 380);
    // Owned by the host through its parent. The host is declared after the palette and the kit, so
    // it goes first and takes the form along while both still exist.
    auto* form = new ExtensionFormView(kit, &palette, nullptr, &host);
    form->setGeometry(host.rect());
    host.show();
    QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
    const ScrollIntent scroll;
    std::vector<double> times, viewTimes;
    QString typed;
    for (int turn = 0; turn < 200; ++turn) {
        // The text grows by one letter a turn, up to 200, starting again at "a" on turn 26. Plain
        // letters need no escaping in the JSON arguments below.
        typed += QChar(u'a' + turn % 26);
        const RenderNode* field = firstField(driver);
        const QString handler = field ? field->handler(QStringLiteral("onKestrovaChange")).value_or(QString()) : QString();
        // Looking up the handler stays outside the measured time.
        const auto start = SteadyClock::now();
        driver.dispatch(handler, QStringLiteral("[\"%1\"]").arg(typed));
        driver.waitFor([&] {
            // Waits for the full text, so a render of an earlier, shorter value does not end the
            // turn.
            const RenderNode* now = firstField(driver);
            return now && now->string(QStringLiteral("value")) == typed;
        });
        // Splits the turn: the script's part lies before this point, decoding, updating and
        // painting after it.
        const auto rendered = SteadyClock::now();
        const auto screen = std::make_shared<const ExtensionScreen>(ExtensionScreen::decode(*driver.latest(), QString()));
        ExtensionFormRequest request{screen, 0, std::nullopt, scroll};
        form->show(request);
        // Clears the previous turn's pixels, since the same image is reused.
        frame.fill(Qt::transparent);
        // Paints synchronously, so the pixels are in the image before the clock is read.
        host.render(&frame);
        times.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        viewTimes.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - rendered).count());
    }
    driver.stop();
    const double p95 = bench::percentile(times, 0.95);
    bench::reportRow("extension forms: keystroke → change handler, render, decode and painted 30-field form, p95 (budget: one 60 Hz frame)",
                     bench::Figure{p95, "ms"}, std::nullopt, "≤ 16.7 ms", p95 <= 16.7);
    std::printf("median %.2f ms; the form's share (decode, update, paint): median %.2f ms, p95 %.2f ms\n", bench::median(times),
                bench::median(viewTimes), bench::percentile(viewTimes, 0.95));
    // Missing the budget shows only in the reported row; the exit code is 1 only when the form
    // never rendered.
    return 0;
}
