// Reading the menu bar of a Qt program with 1,000 menu items through the accessibility bus, as
// menu search does when it opens (target: at most 400 ms). The reader asks a whole tree level at
// once, so the figure is mostly the program's own time to answer five calls per item. A private
// X server, session bus and accessibility bus are started for the run; the fixture is the
// menu-search tests' own program.
#include "platform/menu_reader.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::XServer x;
    if (!x.isRunning())
        return kv::bench::reportFailure("menu search: read 1,000 items", "no X server: " + x.error().toStdString()), 0;
    // A runtime folder of its own: the accessibility bus's socket lives there (else under the
    // shared ~/.cache), and a bus of another session started later would take that socket over.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    kv::testing::PrivateBus bus;
    if (bus.address().isEmpty())
        return kv::bench::reportFailure("menu search: read 1,000 items", "dbus-daemon did not start"), 0;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QProcess accessibility;
    accessibility.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                                      QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus.GetAddress")});
    if (!accessibility.waitForFinished(10000) || accessibility.exitCode() != 0)
        return kv::bench::reportFailure("menu search: read 1,000 items", "no accessibility bus (at-spi2-core)"), 0;

    QProcess fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    fixture.setProcessEnvironment(environment);
    fixture.start(QStringLiteral(MENU_FIXTURE_APP), {QStringLiteral("/dev/null"), QStringLiteral("1000")});
    if (!fixture.waitForStarted(5000))
        return kv::bench::reportFailure("menu search: read 1,000 items", "the fixture did not start"), 0;

    auto reader = kv::MenuReader::atspi();
    // The fixture publishes its tree once its window is up; a read stops at its 1 s budget, so
    // the count it reaches is part of the figure.
    std::size_t items = 0;
    kv::testing::waitUntil([&] {
        const auto read = reader->read(fixture.processId(), 0);
        const std::size_t now = read ? read->size() : 0;
        const bool settled = now > 0 && now == items;
        items = now;
        return settled;
    }, std::chrono::seconds(30));
    if (items == 0)
        return kv::bench::reportFailure("menu search: read 1,000 items", "the fixture's menus did not read"), 0;

    std::vector<double> times;
    std::size_t fewest = items;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer clock;
        clock.start();
        const auto read = reader->read(fixture.processId(), 0);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        fewest = std::min(fewest, read ? read->size() : 0);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    // The fixture's own six enabled items come with the 1,000.
    std::printf("menu read: %zu of the fixture's 1,006 items at least, median %.1f ms, slowest %.1f ms over %zu reads\n", fewest,
                median, times.back(), times.size());
    kv::bench::reportRow("menu search: read a Qt menu bar of 1,000 items (median; items read: " + std::to_string(fewest) + ")",
                         kv::bench::Figure{median, "ms"}, std::nullopt, "<= 400 ms, all items", median <= 400 && fewest >= 1000);
    fixture.kill();
    fixture.waitForFinished(3000);
    return 0;
}
