// Launch to a painted four-field form, under a private Xvfb with openbox in a temporary home.
// Ours: the resident program, its palette shown by starting it again and the command's title
// typed; the clock starts as Return is posted and stops when the form is on the screen (the
// chosen city's magenta icon is painted). The peer: `zenity --forms` with the same fields; its
// clock starts as zenity is spawned and stops when its window is mapped. Prints the p95 of each
// and the ratio (target ≤ 1.0×). Not run by CI.

#include "testing/bench_support.h"
#include "testing/extension_bench_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using kv::testing::magentaPixels;
using kv::testing::xdotool;
using SteadyClock = std::chrono::steady_clock;
constexpr int kRuns = 20;
constexpr int kPaintedPixels = 120;
const char* const kTitle = "Plan a Trip";

double msSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// A managed window titled kTitle is viewable.
bool peerMapped(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    static const xcb_atom_t clients = atom(c, "_NET_CLIENT_LIST");
    static const xcb_atom_t wmName = atom(c, "_NET_WM_NAME");
    static const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_get_property_reply_t* list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list)
        return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    const int n = xcb_get_property_value_length(list) / int(sizeof(xcb_window_t));
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmName, utf8, 0, 256), nullptr);
        if (name && QByteArray(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name)) == kTitle) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr);
            found = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
        }
        std::free(name);
    }
    std::free(list);
    return found;
}

template <typename F>
std::optional<double> waitFor(F done, SteadyClock::time_point start)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (done())
            return msSince(start);
        QCoreApplication::processEvents();
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = "extension form: launch to a painted four-field form, p95 (peer: zenity --forms, same fields)";
    for (const char* tool : {"xdotool", "zenity"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            kv::bench::reportFailure(what, std::string(tool) + " is not installed");
            return 1;
        }
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure(what, server.error().toStdString());
        return 1;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        kv::bench::reportFailure(what, "no connection to the X server");
        return 1;
    }
    kv::testing::TemporaryHome home;
    if (!kv::testing::installBenchExtension(
            home, QStringLiteral("bench"), R"({"name":"bench","title":"Bench","commands":[{"name":"trip","title":"Plan a Trip","mode":"view"}]})",
            {{QStringLiteral("trip"), QStringLiteral(EXTENSION_FIXTURES_DIR "/form_launch.js")}})) {
        kv::bench::reportFailure(what, "the settings could not be written");
        return 1;
    }
    QProcess kestrova;
    QByteArray log;
    if (!kv::testing::startResidentProgram(kestrova, QStringLiteral(KESTROVA_BINARY), log)) {
        kv::bench::reportFailure(what, "kestrova did not start: " + log.toStdString());
        return 1;
    }
    std::vector<double> ours;
    for (int i = 0; i < kRuns + 2; ++i) {
        // Starting the program again hands over to the running one, which shows its palette.
        QProcess::execute(QStringLiteral(KESTROVA_BINARY), {});
        QThread::msleep(300);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QString::fromLatin1(kTitle)});
        QThread::msleep(400); // the search settles
        const auto start = SteadyClock::now();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const auto took = waitFor([&] { return magentaPixels(connection) >= kPaintedPixels; }, start);
        if (!took) {
            log += kestrova.readAll();
            // KV_BENCH_SHOT names a PNG that shows the screen as the run gave up.
            if (const QByteArray shot = qgetenv("KV_BENCH_SHOT"); !shot.isEmpty())
                QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xwd -root -silent | convert xwd:- png:'%1'").arg(QString::fromLocal8Bit(shot))});
            kv::bench::reportFailure(what, "the form never showed: " + log.toStdString());
            kestrova.kill();
            kestrova.waitForFinished(5000);
            return 1;
        }
        if (i >= 2) // the first runs warm the runtime up
            ours.push_back(*took);
        // Escape twice: out of the command and out of the palette.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QThread::msleep(150);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        waitFor([&] { return magentaPixels(connection) == 0; }, SteadyClock::now());
        QThread::msleep(200);
    }
    kestrova.terminate();
    if (!kestrova.waitForFinished(10000))
        kestrova.kill();

    std::vector<double> peer;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = SteadyClock::now();
        QProcess zenity;
        zenity.start(QStringLiteral("zenity"),
                     {QStringLiteral("--forms"), QStringLiteral("--title=%1").arg(QString::fromLatin1(kTitle)),
                      QStringLiteral("--add-entry=Name"), QStringLiteral("--add-password=Password"),
                      QStringLiteral("--add-calendar=Date"), QStringLiteral("--add-combo=City"), QStringLiteral("--combo-values=Oslo|Paris")});
        const auto took = waitFor([&] { return peerMapped(connection); }, start);
        zenity.kill();
        zenity.waitForFinished(5000);
        if (!took) {
            kv::bench::reportFailure(what, "zenity never mapped its window: " + zenity.readAllStandardError().toStdString());
            return 1;
        }
        peer.push_back(*took);
        waitFor([&] { return !peerMapped(connection); }, SteadyClock::now());
    }
    xcb_disconnect(connection);
    const double ourP95 = kv::bench::percentile(ours, 0.95);
    const double peerP95 = kv::bench::percentile(peer, 0.95);
    std::printf("ours (resident, Return to painted form): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(ours), ourP95,
                ours.size());
    std::printf("zenity --forms (spawned, to mapped window): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(peer),
                peerP95, peer.size());
    kv::bench::reportRow(what, kv::bench::Figure{ourP95, "ms"}, kv::bench::Figure{peerP95, "ms"}, "<= 1.0x",
                         peerP95 > 0 && ourP95 / peerP95 <= 1.0);
    return 0;
}
