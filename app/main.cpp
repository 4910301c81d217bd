// The program entry: records which executable is running, decides the role and runs the
// application of that role until it is asked to quit.

#include "app/common/launched_executable.h"
#include "app/common/process_role.h"
#include "app/main_role.h"
#include "palette/kit/kit_settings_binding.h"
#include "platform/appearance.h"
#include "platform/linux/autostart_login_item.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/termination_signals.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"
#include "settings/appearance_mode.h"
#include "settings/link/ui/settings_app.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdlib>
#include <optional>

Q_LOGGING_CATEGORY(lcEntry, "com.kestrova.entry")

namespace {

// Test aid, read only by the settings role: "KEY=TEXT" writes TEXT under KEY in this process's
// user defaults once the link has started, as a settings pane would, so that an end-to-end test
// can watch an edit made here reach the main application. Nothing else reads it.
constexpr const char* kSettingsRoleTestWrite = "KESTROVA_TEST_AID_SETTINGS_ROLE_WRITE";

void applySettingsRoleTestWrite(kv::UserDefaults& defaults)
{
    const QString aid = qEnvironmentVariable(kSettingsRoleTestWrite);
    const qsizetype separator = aid.indexOf(u'=');
    if (separator <= 0)
        return;
    qCInfo(lcEntry) << "test aid: writing one key from the environment";
    defaults.setValue(aid.left(separator), kv::DefaultsValue::string(aid.mid(separator + 1)));
}

// The settings process: its link over standard input and output, its own copy of the user
// defaults (kept equal to the main application's by the link) and the settings window.
int runSettingsRole(QApplication& app)
{
    QApplication::setApplicationDisplayName(kv::settingsProcessDisplayName(QApplication::applicationName()));
    kv::QtScheduler scheduler(&app);
    const kv::Paths paths = kv::Paths::fromEnvironment();
    kv::FileUserDefaults defaults(
        kv::FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova")), scheduler,
        // Only the main application writes the file: two processes writing it whole would lose
        // each other's changes. Edits made here reach it through the link.
        kv::FileUserDefaults::Access::readOnly);
    kv::applyInterfaceLanguageToProcess(defaults);
    const std::string executable = kv::LaunchedExecutable::ownExecutablePath();
    kv::AutostartLoginItem loginItem(paths, executable.empty() ? QStringLiteral("kestrova") : QString::fromStdString(executable));
    kv::AppSettings appSettings(defaults, QStringLiteral("com.lornquist.kestrova"), loginItem);
    const std::unique_ptr<kv::SystemAppearance> desktop = kv::SystemAppearance::portal();
    kv::SettingsApp settings(defaults, appSettings, *desktop, scheduler);
    kv::installTerminationSignals(&app, [&settings](int) { settings.requestTermination(); });
    // The kit's views of this process follow the same appearance, size and motion settings.
    std::optional<kv::kit::KitSettingsBinding<decltype(appSettings.interfaceSize), decltype(appSettings.animationsEnabled)>> kit;
    if (settings.start(kv::linkOverStandardStreams())) {
        kit.emplace(kv::kit::KitEnvironment::shared(), appSettings.interfaceSize, appSettings.animationsEnabled,
                    settings.appearance()->isDark());
        applySettingsRoleTestWrite(defaults);
    }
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
