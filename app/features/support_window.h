#pragma once
// The support window: the product mark, a short text, a button that opens the support page and
// the "Remind me occasionally" switch between the monthly and the yearly rhythm. Every showing
// counts as an ask. Main thread only.

#include "app/kernel/app_window.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace kv {

class AppSettings;
class Clock;
class SupportReminderStore;
namespace kit {
class KitEnvironment;
}

class SupportCoordinator {
public:
    // The page the support button opens.
    static QUrl supportPageURL() { return QUrl(QStringLiteral("https://kestrova.app/support")); }
    // The release notes on the product's site, which the palette's app menu opens.
    static QUrl changelogPageURL() { return QUrl(QStringLiteral("https://kestrova.app/changelog")); }

    SupportCoordinator(SupportReminderStore& store, AppSettings& settings, const Clock& clock, ActivationPolicy& activation,
                       kit::KitEnvironment& environment, std::function<void(const QUrl&)> openURL);

    AppWindowController& window();
    // Records the ask now and shows the window.
    void show();
    // Shows the window; the caller has recorded the ask.
    void showWindow();
    // Opens the support page and closes the window.
    void openSupportPage();
    // Fits the window to content `height` points tall, keeping its width and its top edge.
    void fitContentHeight(int height);

private:
    SupportReminderStore& m_store;
    AppSettings& m_settings;
    const Clock& m_clock;
    ActivationPolicy& m_activation;
    kit::KitEnvironment& m_environment;
    std::function<void(const QUrl&)> m_openURL;
    std::unique_ptr<AppWindowController> m_window;
};

} // namespace kv
