#pragma once
// What the settings window tells the user when an action cannot reach the main application.
// Inline so that panes of libraries below the window's own (the Backup pane) say the same.

#include "settings/link/main_app_link.h"
#include "settings_window/settings_environment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace kv {

// Whether an action sent now would reach the main application.
inline bool settingsMainAppReachable(const SettingsEnvironment& environment)
{
    const MainAppLink* link = environment.mainApp;
    return link && link->isLinkOpen() && link->closeState() == MainAppLink::CloseState::open;
}

inline void settingsReportMainAppUnreachable(SettingsEnvironment& environment)
{
    const QString text = QCoreApplication::translate("SettingsWindow", "Lost the connection to Kestrova.");
    const QString next = QCoreApplication::translate(
        "SettingsWindow", "Kestrova isn't running, so it can't do this now. Start Kestrova, open Settings from it, and try again.");
    if (environment.showMainAppUnreachable) {
        environment.showMainAppUnreachable(text + u' ' + next);
        return;
    }
    // Not modal to the application: the rest of the window stays usable, and nothing waits on it.
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("SettingsWindow", "Kestrova Settings"), text,
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setInformativeText(next);
    box->setObjectName(QStringLiteral("mainAppUnreachable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace kv
