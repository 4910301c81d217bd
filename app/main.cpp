// The program entry: records which executable is running, decides the role and runs the
// application of that role until it is asked to quit.

#include "app/common/launched_executable.h"
#include "app/common/process_role.h"
#include "app/main_role.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/termination_signals.h"
#include "settings/link/ui/settings_app.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcEntry, "com.kestrova.entry")

namespace {

// The settings process: its link over standard input and output, its own copy of the user
// defaults (kept equal to the main application's by the link) and the settings window.
int runSettingsRole(QApplication& app)
{
    QApplication::setApplicationDisplayName(kv::settingsProcessDisplayName(QApplication::applicationName()));
    kv::QtScheduler scheduler(&app);
    kv::FileUserDefaults defaults(
        kv::FileUserDefaults::pathForDomain(kv::Paths::fromEnvironment(), QStringLiteral("com.lornquist.kestrova")), scheduler,
        // Only the main application writes the file: two processes writing it whole would lose
        // each other's changes. Edits made here reach it through the link.
        kv::FileUserDefaults::Access::readOnly);
    kv::SettingsApp settings(defaults, scheduler);
    kv::installTerminationSignals(&app, [&settings](int) { settings.requestTermination(); });
    settings.start(kv::linkOverStandardStreams());
    const int status = app.exec();
    qCInfo(lcEntry) << "quit";
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("XCTestConfigurationFilePath")) {
        // Hosted by a test harness: only a bare event loop.
        QCoreApplication app(argc, argv);
        return app.exec();
    }
    kv::LaunchedExecutable::recordAtStart();
    const kv::ProcessRole role = kv::currentProcessRole();

    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationDomain(QStringLiteral("lornquist.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.lornquist.kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    qCInfo(lcEntry) << "started in role" << QLatin1String(kv::rawValue(role).data());
    if (role == kv::ProcessRole::settings)
        return runSettingsRole(app);

    return kv::runMainRole(app);
}
