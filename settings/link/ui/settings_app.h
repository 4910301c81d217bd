#pragma once
// The settings role: an ordinary application whose only window is the settings window, linked
// to the main application over its standard input and output. No window opens by itself: the
// main application's first `show` opens it. Closing the window, Ctrl+Q ("Close Window") and a
// termination signal all end the process through the close handshake; losing the main
// application ends it at once.
#include "settings/link/main_app_link.h"
#include "settings/link/ui/application_appearance.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace kv {

class AppSettings;
class AppearanceMode;
class SystemAppearance;

// The settings window's frame. Its panes are hosted here once they exist.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
Q_SIGNALS:
    void showRequested(const QString& tab); // empty: no particular tab
    void checkForUpdatesRequested();
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};

class SettingsApp final : public QObject, public MainAppLinkHost {
    Q_OBJECT
public:
    // `settings` is this process's settings object over `defaults`; `desktop` tells the
    // desktop's light or dark preference.
    SettingsApp(UserDefaults& defaults, AppSettings& settings, SystemAppearance& desktop, Scheduler& scheduler,
                QObject* parent = nullptr);
    ~SettingsApp() override;

    // Takes over the link, applies the launch settings and starts the link; false (and the
    // process should end) without one.
    bool start(std::unique_ptr<SettingsSideLink> link);

    MainAppLink* mainApp() const { return m_mainApp.get(); }
    SettingsWindow* window() const { return m_window; }
    // The effective appearance, once the launch settings are applied.
    AppearanceMode* appearance() const { return m_appearanceMode.get(); }

    // Opens or raises the settings window at the request.
    void show(const SettingsRequest& request);
    // Closes the window and so ends the process.
    void closeWindow();
    // Ends the process after the current event; through the close handshake while linked.
    void requestTermination();
    bool isTerminating() const { return m_terminating; }

    // MainAppLinkHost
    void showSettings(const SettingsRequest& request) override { show(request); }
    bool isRecordingShortcut() const override { return false; }
    Subscription observeRecordingShortcut(std::function<void()>) override { return {}; }
    void applyStatus(const MainAppStatus&) override {}
    void reloadFromDefaults() override;
    void terminate() override { requestTermination(); }

private:
    void applyLaunchSettings();

    UserDefaults& m_defaults;
    AppSettings& m_settings;
    SystemAppearance& m_desktop;
    Scheduler& m_scheduler;
    std::unique_ptr<AppearanceMode> m_appearanceMode;
    std::unique_ptr<ApplicationAppearance> m_applicationAppearance;
    std::unique_ptr<MainAppLink> m_mainApp;
    QPointer<SettingsWindow> m_window;
    bool m_terminating = false;
};

// The display name of the settings process: the program's name followed by " (Settings)".
QString settingsProcessDisplayName(const QString& appName);

} // namespace kv
