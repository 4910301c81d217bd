#pragma once
// The settings role: an ordinary application whose only window is the settings window, linked
// to the main application over its standard input and output. No window opens by itself: the
// main application's first `show` opens it. Closing the window, Ctrl+Q ("Close Window") and a
// termination signal all end the process through the close handshake; losing the main
// application ends it at once.
#include "settings/link/main_app_link.h"
#include "settings/link/ui/application_appearance.h"

#include <QObject>

#include <functional>

#include <memory>

namespace kv {

class AppSettings;
class AppearanceMode;
class SystemAppearance;

// Where the settings window lives: it opens or raises the window for a request and closes it.
// The window tells the application when it has closed (windowDidClose).
class SettingsWindowSurface {
public:
    virtual ~SettingsWindowSurface() = default;
    virtual void show(const SettingsRequest& request) = 0;
    virtual bool bringForward() = 0;
    virtual void close() = 0;
    // What the user typed before the window had the keyboard comes after a show from the main
    // application: the window keeps what is typed into it until then (SettingsWindowController).
    virtual void awaitTypedAhead() {}
    virtual void typeAhead(const QString& text) { (void)text; }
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
    // The window's host; requests wait for nothing and are dropped while there is none.
    void setWindowSurface(SettingsWindowSurface* surface) { m_surface = surface; }
    // The window closed: tell the main application and end the process.
    void windowDidClose();
    // The stores this process keeps equal to the main application's, by domain; set before start.
    std::map<SharedDomain, SharedStateDomain> sharedDomains;
    // Stores of this process kept in user defaults besides the settings, read again when the
    // main application changed the shared preferences.
    std::function<void()> reloadStores;
    // Recording a shortcut here: the main application pauses its own grabs meanwhile.
    std::function<bool()> recordingShortcut;
    std::function<Subscription(std::function<void()>)> observeRecording;
    // Each snapshot the main application sends: this process's application index, shortcut
    // recorder and modifier tap state follow it.
    std::function<void(const MainAppStatus&)> onStatus;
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
    void showSettings(const SettingsRequest& request) override
    {
        show(request);
        if (m_surface)
            m_surface->awaitTypedAhead();
    }
    bool isRecordingShortcut() const override { return recordingShortcut && recordingShortcut(); }
    Subscription observeRecordingShortcut(std::function<void()> onChange) override
    {
        return observeRecording ? observeRecording(std::move(onChange)) : Subscription{};
    }
    void applyStatus(const MainAppStatus& status) override
    {
        if (onStatus)
            onStatus(status);
    }
    void reloadFromDefaults() override;
    void terminate() override { requestTermination(); }
    void typeAhead(const QString& text) override
    {
        if (m_surface)
            m_surface->typeAhead(text);
    }

private:
    void applyLaunchSettings();

    UserDefaults& m_defaults;
    AppSettings& m_settings;
    SystemAppearance& m_desktop;
    Scheduler& m_scheduler;
    std::unique_ptr<AppearanceMode> m_appearanceMode;
    std::unique_ptr<ApplicationAppearance> m_applicationAppearance;
    std::unique_ptr<MainAppLink> m_mainApp;
    SettingsWindowSurface* m_surface = nullptr;
    bool m_terminating = false;
};

// The display name of the settings process: the program's name followed by " (Settings)".
QString settingsProcessDisplayName(const QString& appName);

} // namespace kv
