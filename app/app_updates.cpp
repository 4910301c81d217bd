// Updates in the program: the release list's address, the coordinator with the program's
// messages, dialogs and relaunch, its pill beside the palette's menu button, the automatic
// checks following their setting, the notice of an update installed at the last quit, and the
// swap at quit.

#include "app/app_core.h"

#include "core/installed_app.h"
#include "core/launched_executable.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "platform/user_defaults.h"
#include "updates/ui/update_pill.h"
#include "updates/update_coordinator.h"

#include <QCoreApplication>

namespace kv {

// Picks the address in order: a non-empty "updateFeedURL" from the defaults, then the installed
// program's own feed, then an empty URL. The returned function holds `defaults` by reference, so
// the defaults must outlive it.
updates::UpdateCheckStore::Fetch updateReleaseFetch(UserDefaults& defaults)
{
    return updates::releaseListFetch([&defaults] {
        if (const auto chosen = defaults.stringValue(QStringLiteral("updateFeedURL")); chosen && !chosen->isEmpty())
            return QUrl(*chosen);
        if (const auto installed = InstalledApp::running())
            return QUrl(installed->feedURL);
        return QUrl();
    });
}

std::optional<QString> updateChannelIdentifier()
{
    // Only a per-user installation updates itself; a build tree or a packaged program follows
    // no channel.
    if (const auto installed = InstalledApp::running())
        return installed->identifier;
    return std::nullopt;
}

namespace {

// The program a package manager put in place lives in the system's folders.
bool runsFromPackage()
{
    // A per-user installation is ruled out first, wherever its files lie.
    if (InstalledApp::running())
        return false;
    // The path recorded for the launch is preferred; the process's own path stands in when none
    // was recorded.
    const QString path = QString::fromStdString(LaunchedExecutable::wasRecorded() ? LaunchedExecutable::recordedPath()
                                                                                  : LaunchedExecutable::ownExecutablePath());
    // The closing slash keeps the match to whole folder names: "/usr/bin/tool" counts as packaged,
    // while "/usr/local/bin/tool" and "/usr/binary/tool" do not.
    return path.startsWith(QStringLiteral("/usr/bin/")) || path.startsWith(QStringLiteral("/usr/lib/"))
        || path.startsWith(QStringLiteral("/bin/"));
}

} // namespace

// Built on first use and then shared by the checks, the pill and the swap at quit. The services
// capture this core, so the coordinator must not call them after the core is gone.
updates::UpdateCoordinator& AppCore::updateCoordinator()
{
    if (m_updateCoordinator)
        return *m_updateCoordinator;
    updates::UpdateCoordinator::Services services;
    services.store = &updateCheckStore;
    services.installed = InstalledApp::running();
    services.packageManaged = runsFromPackage();
    services.automaticChecks = [this] { return settings.automaticallyCheckForUpdates.value(); };
    // Tone 1 shows as success and 2 as danger; any other number falls back to neutral.
    services.showMessage = [this](const QString& text, int tone) {
        showMessage(text, tone == 1 ? kit::DialogTone::success : tone == 2 ? kit::DialogTone::danger : kit::DialogTone::neutral);
    };
    services.showProgress = [this](const QString& text) { showMessage(text, kit::DialogTone::neutral); };
    services.hideMessage = [] {};
    services.revealPill = [this] {
        // A palette that was never built counts as hidden too, so both cases go through `open`.
        if (!(m_palette && m_palette->window.isPanelVisible()))
            paletteCoordinator().open(PaletteMode::launcher, true, std::nullopt);
        // The compact form has no footer: the palette opens in full so that the pill shows.
        palette.setForceExpanded(true);
    };
    services.presentFailure = [this](const QString& message, std::function<void(bool)> answer) {
        reportFailure(QCoreApplication::translate("Updates", "Update failed"), message, QStringLiteral("arrow.down.circle"),
                      QCoreApplication::translate("Updates", "Try Again"), std::move(answer));
    };
    services.relaunch = [this] {
        // Relaunching is optional in the environment. Without it the user is told to restart by
        // hand and the program keeps running.
        if (!m_environment.relaunch) {
            showFailure(QCoreApplication::translate("Updates", "Kestrova cannot start itself again here. Quit it and start it."));
            return;
        }
        requestRelaunch();
    };
    // Compares the identity noted for the launched file with that of the file now at the same
    // path. With no path or identity on record there is nothing to compare, and the answer is
    // false, so an unknown state counts as changed.
    services.executableUnchanged = [] {
        if (!LaunchedExecutable::wasRecorded() || !LaunchedExecutable::recorded())
            return false;
        return LaunchedExecutable::identity(LaunchedExecutable::recordedPath()) == LaunchedExecutable::recorded();
    };
    m_updateCoordinator = std::make_unique<updates::UpdateCoordinator>(std::move(services));
    return *m_updateCoordinator;
}

void AppCore::startUpdates()
{
    // The callbacks hold the core weakly and check both the holder and the pointer inside it, so a
    // check that ends after the core is gone does nothing.
    std::weak_ptr<AppCore*> weak = m_self;
    updateCheckStore.onUpdateAvailable = [weak](const updates::AvailableRelease& release) {
        if (auto self = weak.lock(); self && *self)
            (*self)->updateCoordinator().updateAvailable(release);
    };
    // Applies the present setting once; the subscription below repeats this on later changes. The
    // handler above is already set by now, so a release found by a check begun here is not lost.
    // This call also builds the coordinator that `installStagedUpdate` looks for at quit.
    updateCoordinator().applySettings();
    m_updateSubscriptions.push_back(settings.automaticallyCheckForUpdates.observe([weak](const bool&) {
        if (auto self = weak.lock(); self && *self)
            (*self)->updateCoordinator().applySettings();
    }));
}

void AppCore::showUpdateNotice()
{
    // With no outcome waiting, nothing is shown. Any kind other than `updated` is shown in the
    // danger tone.
    const auto outcome = updateCheckStore.takeInstallOutcome();
    if (!outcome)
        return;
    showMessage(updates::UpdateCheckStore::noticeText(*outcome),
                outcome->kind == updates::UpdateCheckStore::OutcomeKind::updated ? kit::DialogTone::success
                                                                                  : kit::DialogTone::danger);
}

void AppCore::checkForUpdates() { updateCoordinator().checkForUpdates(); }

QWidget* AppCore::makeUpdatePill(QWidget* parent)
{
    // The pill works on the shared coordinator, which is built here if nothing has asked for it
    // yet.
    return new updates::UpdatePill(updateCoordinator(), m_environment.kit, parent);
}

void AppCore::installStagedUpdate()
{
    // Reads the member instead of calling `updateCoordinator()`, so quitting does not build a
    // coordinator just to find that it has nothing to install.
    if (m_updateCoordinator)
        (void)m_updateCoordinator->installStagedUpdate();
}

} // namespace kv
