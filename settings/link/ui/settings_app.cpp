/*
 * Runs the settings process from launch to exit: start() applies the appearance and then opens the
 * link, whose messages come back as calls on this object. Window requests are forwarded to the
 * surface, and the surface reports its closing through windowDidClose(). Closing and termination
 * requests meet in requestTermination(), which acts only once.
 */
#include "settings/link/ui/settings_app.h"

#include "settings/app_settings.h"
#include "settings/appearance_mode.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsApp, "com.kestrova.settings-app")

QString settingsProcessDisplayName(const QString& appName)
{
    return QCoreApplication::translate("SettingsApp", "%1 (Settings)").arg(appName);
}

SettingsApp::SettingsApp(UserDefaults& defaults, AppSettings& settings, SystemAppearance& desktop, Scheduler& scheduler,
                         QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_settings(settings)
    , m_desktop(desktop)
    , m_scheduler(scheduler)
{
}

SettingsApp::~SettingsApp() = default;

void SettingsApp::applyLaunchSettings()
{
    // The appearance applies to the whole application now and follows the setting (and, for
    // "system", the desktop) from here on; a change made in the main application arrives
    // through the mirror's reload.
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    m_appearanceMode = std::make_unique<AppearanceMode>(m_settings, m_desktop, startWindow);
    // Subscribes to the mode's observable, so the mode is created first; as the earlier member it
    // is also destroyed later.
    m_applicationAppearance = std::make_unique<ApplicationAppearance>(m_appearanceMode->isDark());
}

void SettingsApp::reloadFromDefaults()
{
    m_settings.reload();
    if (reloadStores)
        reloadStores();
}

bool SettingsApp::start(std::unique_ptr<SettingsSideLink> link)
{
    if (!link) {
        qCWarning(lcSettingsApp) << "no link to the main application; ending";
        requestTermination();
        return false;
    }
    applyLaunchSettings();
    m_mainApp = std::make_unique<MainAppLink>(std::move(link), *this, m_defaults, m_scheduler, sharedDomains);
    // Stored before it starts, so a termination request arriving meanwhile already finds
    // m_mainApp.
    m_mainApp->start();
    return true;
}

void SettingsApp::show(const SettingsRequest& request)
{
    if (m_surface)
        m_surface->show(request);
}

void SettingsApp::closeWindow()
{
    // This alone doesn't end the process: that waits for windowDidClose(), and without a surface
    // nothing happens.
    if (m_surface)
        m_surface->close();
}

void SettingsApp::windowDidClose()
{
    if (m_mainApp)
        m_mainApp->beginClose();
    requestTermination();
}

void SettingsApp::requestTermination()
{
    if (m_terminating)
        return;
    // Set before requestClose(), so a call made again from within it returns early.
    m_terminating = true;
    // A direct quit() does nothing before the event loop runs, as when start() fails early; the
    // zero timer fires once it does.
    auto quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    if (m_mainApp && m_mainApp->requestClose(quit))
        return; // the handshake's end quits
    quit();
}

} // namespace kv
