// The program entry: records which executable is running, decides the role and runs the
// application of that role until it is asked to quit.

#include "core/launched_executable.h"
#include "core/process_role.h"
#include "app/main_role.h"
#include "app/settings_role.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/symbols.h"
#include "platform/font_warmup.h"
#include "platform/linux/x11_session.h"
#include "platform/memory_advice.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QThreadPool>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcEntry, "com.kestrova.entry")

// The start's own pools run a few tasks at start and none later; their threads go soon after,
// and with them the caches of freed memory each thread keeps (30 s is Qt's default).
constexpr int kStartPoolExpiryMs = 2000;

int main(int argc, char** argv)
{
    kv::limitThreadHeaps();
    if (std::getenv("XCTestConfigurationFilePath")) {
        // Hosted by a test harness: only a bare event loop.
        QCoreApplication app(argc, argv);
        return app.exec();
    }
    // Both roles lay out text before their first window shows. The pool outlives the
    // application object and waits for the read before the process ends.
    QThreadPool fontConfiguration;
    fontConfiguration.setExpiryTimeout(kStartPoolExpiryMs);
    kv::warmFontConfigurationInBackground(fontConfiguration);
    // Both roles talk to the X server through a connection of their own, whose opening waits on
    // the server for a dozen round trips: it runs beside the building of the application object,
    // which waits on the server for its own. Declared after the pool, it goes first and waits for
    // its worker.
    const std::unique_ptr<kv::X11SessionOpening> x11 = kv::X11Session::openInBackground(fontConfiguration);
    kv::LaunchedExecutable::recordAtStart();
    const kv::ProcessRole role = kv::currentProcessRole();

    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationDomain(QStringLiteral("lornquist.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.lornquist.kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    // Qt fills its font database, and the fallback list of each family, at the first text laid
    // out (the palette's, for the main role). Both are shared by all threads under one lock, so
    // a worker fills them while the start goes on, and the first layout finds them filled, or
    // waits for the rest of the filling. Its pool goes before the application object and waits
    // for the filling: a second start hands its link over and quits at once, and the database
    // must not be torn down under the worker.
    QThreadPool fontDatabase;
    fontDatabase.setExpiryTimeout(kStartPoolExpiryMs);
    fontDatabase.start([] {
        (void)QFontDatabase::families();
        (void)QFontMetricsF(QFont(kv::kit::kitFontFamily())).horizontalAdvance(QStringLiteral("Kestrova"));
        // The search field lays out in the application's own font (sorting its fallbacks is the
        // dearest part of a first layout), so its list is filled here too.
        (void)QFontMetricsF(QFont()).horizontalAdvance(QStringLiteral("Kestrova"));
    });
    // The symbols' name table is built at the first symbol drawn (the palette's first frame
    // draws a dozen); beside the fonts, it is ready by then.
    fontDatabase.start([] { (void)kv::kit::symbolExists(QStringLiteral("xmark")); });
    qCInfo(lcEntry) << "started in role" << QLatin1String(kv::rawValue(role).data());
    if (role == kv::ProcessRole::settings)
        return kv::runSettingsRole(app, *x11);

    return kv::runMainRole(app, *x11);
}
