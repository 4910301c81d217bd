// The program entry: records which executable is running, decides the role and runs the
// application of that role until it is asked to quit.

#include "app/common/launched_executable.h"
#include "app/common/process_role.h"
#include "app/main_role.h"
#include "app/settings_role.h"
#include "platform/font_warmup.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcEntry, "com.kestrova.entry")

int main(int argc, char** argv)
{
    if (std::getenv("XCTestConfigurationFilePath")) {
        // Hosted by a test harness: only a bare event loop.
        QCoreApplication app(argc, argv);
        return app.exec();
    }
    // Both roles lay out text before their first window shows.
    kv::warmFontConfigurationInBackground();
    kv::LaunchedExecutable::recordAtStart();
    const kv::ProcessRole role = kv::currentProcessRole();

    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationDomain(QStringLiteral("lornquist.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.lornquist.kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    qCInfo(lcEntry) << "started in role" << QLatin1String(kv::rawValue(role).data());
    if (role == kv::ProcessRole::settings)
        return kv::runSettingsRole(app);

    return kv::runMainRole(app);
}
