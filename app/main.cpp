// The program entry: records which executable is running, decides the role and runs the
// application of that role until it is asked to quit.

#include "app/command_line.h"
#include "app/kernel/instance_channel.h"
#include "core/app_version.h"
#include "core/launched_executable.h"
#include "core/process_role.h"
#include "app/main_role.h"
#include "app/settings_role.h"
#include "bench/bare_window.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"
#include "platform/desktop_session.h"
#include "platform/font_warmup.h"
#include "platform/lazy/lazy_library.h"
#include "platform/linux/x11_session.h"
#include "platform/memory_advice.h"
#include "platform/paint_threads.h"
#include "platform/paths.h"
#include "platform/termination_signals.h"
#include "quicklinks/quicklink_store.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcEntry, "com.kestrova.entry")

// The start's own pools run a few tasks at start and none later; their threads go soon after,
// and with them the caches of freed memory each thread keeps (30 s is Qt's default).
constexpr int kStartPoolExpiryMs = 2000;

int main(int argc, char** argv)
{
    // A measuring mode of the start benchmark: the program's own binary (its loading, its static
    // data) showing only the toolkit floor's bare window, so that a start's cost splits into what
    // the program's size costs and what its work does. Read before anything else the program does.
    if (const char* bareForm = std::getenv("KESTROVA_BARE_WINDOW"); bareForm && *bareForm)
        return kv::bench::showBareWindow(argc, argv, bareForm);
    kv::limitThreadHeaps();
    // The command line is read before any toolkit is built: --help, --version and a mistake end
    // here, at the cost of a process start.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const kv::CommandLine commandLine = kv::CommandLine::parse(arguments, QStringLiteral("kestrova"));
    if (std::holds_alternative<kv::CommandLine::Help>(commandLine.request)) {
        std::fputs(kv::CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (std::holds_alternative<kv::CommandLine::Version>(commandLine.request)) {
        kv::LaunchedExecutable::recordAtStart();
        const auto version = kv::AppVersion::current();
        std::printf("Kestrova %s\n", version ? version->description().toLocal8Bit().constData() : "(unknown version)");
        return 0;
    }
    if (const auto* mistake = std::get_if<kv::CommandLine::Mistake>(&commandLine.request)) {
        std::fprintf(stderr, "kestrova: %s\n\n%s", mistake->message.toLocal8Bit().constData(),
                     kv::CommandLine::usage().toLocal8Bit().constData());
        return 2;
    }
    if (commandLine.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("com.kestrova.*.debug=true\ncom.kestrova.*.info=true"));
    // A start while Kestrova runs (a desktop shortcut bound to `kestrova toggle`, a link from a
    // browser) hands its request over here, before any toolkit is built; only a start that
    // becomes the instance goes on.
    if (const auto* request = std::get_if<kv::CommandLine::Run>(&commandLine.request);
        request && !commandLine.settingsRole && !std::getenv("XCTestConfigurationFilePath")) {
        QStringList handOver = request->links;
        if (request->palette)
            handOver << kv::CommandLine::handOverLine(*request->palette);
        if (const auto socketPath = kv::InstanceChannel::socketPathFor(kv::Paths::fromEnvironment())) {
            if (const auto sent = kv::InstanceChannel::forwardIfRunning(*socketPath, handOver)) {
                if (*sent) {
                    std::fputs("kestrova: handed over to the running instance\n", stderr);
                    return 0;
                }
                std::fprintf(stderr, "kestrova: %s\n", sent->error().message.toLocal8Bit().constData());
                return 1;
            }
        }
    }
    if (std::getenv("XCTestConfigurationFilePath")) {
        // Hosted by a test harness: only a bare event loop.
        QCoreApplication app(argc, argv);
        return app.exec();
    }
    // From here on a SIGTERM (a session that ends while the program starts) is kept until the
    // role can quit in order.
    kv::catchTerminationSignals();
    const kv::ProcessRole role = kv::currentProcessRole();
    // A later start of the main role opens the quicklinks library its core reads (the
    // write-ahead journal's files made again, the statements prepared) beside the building of
    // the application object; the core takes the connection, or waits for it there. Made before
    // the pool, it goes after the pool has run it.
    const std::unique_ptr<kv::QuicklinkLibraryOpening> quicklinks =
        role == kv::ProcessRole::settings ? nullptr
                                          : kv::QuicklinkStore::openingAhead(kv::Paths::fromEnvironment().applicationSupport());
    // Both roles lay out text before their first window shows. The pool outlives the
    // application object and waits for the read before the process ends.
    QThreadPool fontConfiguration;
    fontConfiguration.setExpiryTimeout(kStartPoolExpiryMs);
    // One worker reads the font configuration and then makes the paint threads, which the first
    // frame needs only later, and then opens the quicklinks: every thread the main thread starts
    // costs the start its creation, and one more running beside the application object's
    // building takes a processor from the X server it waits on.
    fontConfiguration.start([paintThreads = kv::paintThreadStarter(kStartPoolExpiryMs), quicklinks = quicklinks.get()] {
        kv::readFontConfiguration();
        paintThreads();
        if (quicklinks)
            quicklinks->run();
    });
    // Both roles talk to the X server through a connection of their own, whose opening waits on
    // the server for a dozen round trips: it runs beside the building of the application object,
    // which waits on the server for its own. Declared after the pool, it goes first and waits for
    // its worker.
    const std::unique_ptr<kv::X11SessionOpening> x11 = kv::X11Session::openInBackground(fontConfiguration);
    kv::LaunchedExecutable::recordAtStart();

    kv::chooseQtPlatformForSession();
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationDomain(QStringLiteral("lornquist.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.lornquist.kestrova"));
    // Peers are told it (MCP servers' handshake) and the app menu shows it.
    if (const auto version = kv::AppVersion::current())
        QApplication::setApplicationVersion(version->description());
    QApplication::setQuitOnLastWindowClosed(false);
    kv::keepToolkitSettingsPrivate(kv::Paths::fromEnvironment());
    QApplication app(argc, argv);
    kv::useUtf8CharacterType();
    // Before any widget and before the font warm-up below, which lays out in this font.
    kv::kit::useKitFontFamily();
    // Qt fills its font database, and the fallback list of each family, at the first text laid
    // out (the palette's, for the main role). Both are shared by all threads under one lock, so
    // a worker fills them while the start goes on, and the first layout finds them filled, or
    // waits for the rest of the filling. The start pool's workers are idle by now and take it
    // without a thread started for it. The pool is waited for before the application object
    // goes: a second start hands its link over and quits at once, and the database must not be
    // torn down under the worker.
    const auto fontDatabaseFilled = qScopeGuard([&fontConfiguration] { fontConfiguration.waitForDone(); });
    fontConfiguration.start([] {
        (void)QFontDatabase::families();
        (void)QFontMetricsF(QFont(kv::kit::kitFontFamily())).horizontalAdvance(QStringLiteral("Kestrova"));
        // The search field lays out in the application's own font (sorting its fallbacks is the
        // dearest part of a first layout), so its list is filled here too.
        (void)QFontMetricsF(QFont()).horizontalAdvance(QStringLiteral("Kestrova"));
    });
    // The symbols' name table is built at the first symbol drawn (the palette's first frame
    // draws a dozen); beside the fonts, it is ready by then.
    fontConfiguration.start([] { (void)kv::kit::symbolExists(QStringLiteral("xmark")); });
    qCInfo(lcEntry) << "started in role" << QLatin1String(kv::rawValue(role).data());
    int status = 0;
    if (role == kv::ProcessRole::settings) {
        kv::setProgramWindowIcon();
        status = kv::runSettingsRole(app, *x11);
    } else {
        status = kv::runMainRole(app, *x11, quicklinks.get());
    }
    // What is still queued for the main thread is dropped here, undelivered: the application
    // object would delete it while it holds the lock on its queue, and dropping an answer may
    // post again (a future cancelled by its last owner tells its watchers), which would then
    // wait on that lock for good. Each round drops what the one before posted.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::removePostedEvents(nullptr);
    // The shared pool's threads and the threads of their own end before the process's exit
    // handlers run (the crypto library's among them), so none is still ending while they free
    // what it holds. Work still under way past the bound waits on a peer that does not answer,
    // or is an extension's script that never returns (its runtime's thread, left running):
    // everything the program keeps has been written and closed by now, and the process ends
    // without the application object, which would wait for the shared pool without a bound.
    if (!kv::waitForBackgroundWork(kv::quitWaitDeadline(std::chrono::seconds(2)))) {
        qCWarning(lcEntry) << "background work still runs at the end of the quit (a peer that does not answer, or an extension's "
                              "script that does not return); ending without it";
        kv::endQuitNow(status);
    }
    // A thread the quit does not wait for (the accessibility bus's, whose calls wait on other
    // programs) may still be about to load a library; loaded beside the exit handlers, its
    // constructors would run on libraries being torn down. None is loaded from here on, and one
    // still loading is waited for within what is left of the quit's bound.
    if (!kv::lazy::stopLoadingLibraries(kv::quitWaitDeadline(std::chrono::seconds(2)).deadline<std::chrono::steady_clock>())) {
        qCWarning(lcEntry) << "a library was still loading at the end of the quit; ending without it";
        kv::endQuitNow(status);
    }
    return status;
}
