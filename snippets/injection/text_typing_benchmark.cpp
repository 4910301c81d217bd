// Typing 100 ASCII characters into a window on a private Xvfb: the text injector (its pacing
// of four-unit chunks with short gaps, through XTest) against `xdotool type --delay 0` on the
// same window in the same session. Prints the median of each and their ratio; checks that
// nothing was lost or reordered. Not run by CI.
#include "platform/linux/x11_key_synthesizer.h"
#include "platform/memory/memory_window_system.h"
#include "platform/scheduler.h"
#include "snippets/injection/text_injector.h"
#include "snippets/testing/typing_window.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kv;

namespace {

const QString kText = QStringLiteral("The quick brown fox jumps over the lazy dog; 0123456789 pack my box with five dozen liquor jugs, ok!");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (kText.size() != 100 || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::fprintf(stderr, "needs xdotool\n");
        return 1;
    }
    testing::XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no Xvfb: %s\n", qPrintable(server.error()));
        return 1;
    }
    auto session = X11Session::open(server.display());
    if (!session)
        return 1;
    testing::TypingWindow window(**session);
    X11KeySynthesizer keys(**session);
    MemoryWindowSystem windows; // the window has the keyboard; readiness asks this
    windows.mapped = {window.id()};
    windows.active = DesktopWindow{window.id(), 2, QStringLiteral("Bench")};
    QtScheduler scheduler;
    TextInjector injector({keys, windows, scheduler, nullptr, nullptr, [] { return true; }, [] { return false; }, 1});

    // Until keys reach the new window (the window manager settles its focus after mapping it).
    testing::waitUntil([&] {
        window.text.clear();
        keys.typeText(QStringLiteral("w"));
        return testing::waitUntil([&] { return window.text == u"w"; }, std::chrono::milliseconds(200));
    }, std::chrono::seconds(10));

    std::vector<double> ours, peer;
    bool intact = true;
    for (int round = 0; round < 15; ++round) {
        window.text.clear();
        QElapsedTimer timer;
        timer.start();
        DeliveryRequest request;
        request.target = InjectionTarget::external(*windows.active);
        request.text = kText;
        injector.enqueue(request, false);
        testing::waitUntil([&] { return window.text.size() >= kText.size(); }, std::chrono::seconds(10));
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (window.text != kText) {
            intact = false;
            std::fprintf(stderr, "round %d typed: %s\n", round, qPrintable(window.text));
        }
        testing::waitUntil([&] { return injector.deliveryQueue().isIdle(); });

        window.text.clear();
        timer.restart();
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"), kText});
        testing::waitUntil([&] { return window.text.size() >= kText.size(); }, std::chrono::seconds(10));
        peer.push_back(double(timer.nsecsElapsed()) / 1e6);
        xdotool.waitForFinished(5000);
    }
    const double a = median(ours), b = median(peer);
    std::printf("typing 100 ASCII characters, median of %zu: injector %.1f ms, xdotool --delay 0 %.1f ms, ratio %.2f; %s\n",
                ours.size(), a, b, a / b, intact ? "nothing lost or reordered" : "TEXT DIFFERED");
    if (intact)
        kv::bench::reportRow("typing 100 ASCII characters, median (peer: xdotool type --delay 0)", kv::bench::Figure{a, "ms"},
                             kv::bench::Figure{b, "ms"});
    else
        kv::bench::reportFailure("typing 100 ASCII characters", "the typed text differed");
    return intact ? 0 : 1;
}
