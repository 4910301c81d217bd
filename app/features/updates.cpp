// Updates in the running program; see updates.h.

#include "app/features/updates.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/store_inputs.h"
#include "core/installed_app.h"
#include "core/launched_executable.h"
#include "launcher/app_index.h"
#include "palette/core/palette_state.h"
#include "palette/ui/palette_assembly.h"
#include "platform/user_defaults.h"
#include "settings/app_settings.h"
#include "updates/ui/update_pill.h"
#include "updates/update_coordinator.h"

#include <QCoreApplication>

namespace kv {

namespace {

// The program a package manager put in place lives in the system's folders.
bool runsFromPackage()
{
    // Decided before the path is looked at: a running installed app does not count as packaged,
    // wherever its file lies.
    if (InstalledApp::running())
        return false;
    // The path recorded at launch is preferred; the program's own path serves only when nothing
    // was recorded.
    const QString path = QString::fromStdString(LaunchedExecutable::wasRecorded() ? LaunchedExecutable::recordedPath()
                                                                                  : LaunchedExecutable::ownExecutablePath());
    // The closing slashes keep the match to whole folder names: "/usr/bin/kestrova" counts as
    // packaged, while "/usr/local/bin/kestrova" and "/usr/binaries/kestrova" do not.
    return path.startsWith(QStringLiteral("/usr/bin/")) || path.startsWith(QStringLiteral("/usr/lib/"))
        || path.startsWith(QStringLiteral("/bin/"));
}

} // namespace

// Wires the coordinator on the first call and returns the same one afterwards. Whether the program
// is installed or packaged is settled at that moment and stays fixed, while the feed address and
// the automatic checks are passed as functions.
updates::UpdateCoordinator& UpdatesFeature::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    updates::UpdateCoordinator::Services services;
    services.store = &m_store;
    services.installed = InstalledApp::running();
    services.packageManaged = runsFromPackage();
    // Read anew at each call, so a changed address or setting counts without building the
    // coordinator again.
    services.feedAddress = [this] { return updateFeedAddress(m_services.defaults); };
    services.feedAddressChosen = [this] { return updateFeedAddressChosen(m_services.defaults); };
    services.automaticChecks = [this] { return m_services.settings.automaticallyCheckForUpdates.value(); };
    services.showMessage = [this](const QString& text, int tone) {
        // Tone 1 becomes success and 2 danger; any other number, 0 for instance, is shown as
        // neutral.
        m_services.showMessage(text, tone == 1 ? kit::DialogTone::success : tone == 2 ? kit::DialogTone::danger : kit::DialogTone::neutral);
    };
    // The progress message stays until the check's outcome replaces it, or an offered update
    // takes it down at once so that it never lingers beside the pill.
    services.showProgress = [this](const QString& text) {
        // An environment without a progress display gets the same text as an ordinary message.
        if (m_services.environment.showProgress)
            m_services.environment.showProgress(text, {});
        else
            m_services.showMessage(text, kit::DialogTone::neutral);
    };
    services.hideMessage = [this] {
        if (m_services.environment.dismissProgress)
            m_services.environment.dismissProgress();
    };
    services.revealPill = [this] {
        // A palette that is already up is not opened a second time, only expanded.
        if (!m_services.isPaletteVisible())
            m_services.openLauncher(std::nullopt, true);
        // The compact form has no footer: the palette opens in full so that the pill shows.
        m_services.palette.setForceExpanded(true);
    };
    services.presentFailure = [this](const QString& message, std::function<void(bool)> answer) {
        m_services.reportFailure(QCoreApplication::translate("Updates", "Update failed"), message, QStringLiteral("arrow.down.circle"),
                      QCoreApplication::translate("Updates", "Try Again"), std::move(answer));
    };
    services.relaunch = [this] {
        // Tested before anything is requested: where the environment cannot relaunch, the user is
        // told to do it by hand and the program keeps running.
        if (!m_services.environment.relaunch) {
            m_services.showFailure(QCoreApplication::translate("Updates", "Kestrova cannot start itself again here. Quit it and start it."));
            return;
        }
        m_services.requestRelaunch();
    };
    services.executableUnchanged = [] {
        // With no recorded path or identity there is nothing to compare with, so the answer is
        // false, the same as for a changed file.
        if (!LaunchedExecutable::wasRecorded() || !LaunchedExecutable::recorded())
            return false;
        // Compares the file lying at the recorded path now with the identity noted earlier, so a
        // program file replaced on disk while this process runs is noticed.
        return LaunchedExecutable::identity(LaunchedExecutable::recordedPath()) == LaunchedExecutable::recorded();
    };
    m_coordinator = std::make_unique<updates::UpdateCoordinator>(std::move(services));
    return *m_coordinator;
}

// `m_self` is a shared cell holding the address of the feature. Callbacks keep a weak pointer to
// the cell, and test both that it still exists and that the address in it is not null.
UpdatesFeature::UpdatesFeature(CoreServices& services, updates::UpdateCheckStore& store)
    : m_services(services), m_store(store), m_self(std::make_shared<UpdatesFeature*>(this))
{
}

// The cell is emptied first, so a callback that has already locked it finds null. The store is
// only referenced here and can outlive the feature, so its handler is taken away too.
UpdatesFeature::~UpdatesFeature()
{
    *m_self = nullptr;
    m_store.onUpdateAvailable = nullptr;
}

std::vector<FeatureStep> UpdatesFeature::startSteps()
{
    return {{"setCommandsHidden",
             [this] {
                 // "Check for Updates" is listed in release and beta builds, not in development ones.
                 const QString main = QStringLiteral("com.lornquist.kestrova");
                 const QString id = m_services.bundleIdentifier.value_or(QString());
                 m_services.appIndex.setCommandsHidden({CommandID::checkForUpdates},
                                                       id == main || id == main + QStringLiteral(".beta"));
             }},
            {"updates", [this] { start(); }},
            {"updateNotice", [this] { showNotice(); }}};
}

void UpdatesFeature::registerScreens(PaletteAssembly& assembly)
{
    assembly.footerAccessory = [this](QWidget* footer) -> QWidget* {
        // Building the footer may be the first use of the coordinator, which is then made here.
        // The pill is handed the footer as its parent, since nothing in this class keeps the
        // pointer.
        return new updates::UpdatePill(coordinator(), m_services.kit, footer);
    };
}

void UpdatesFeature::fillTables(FeatureTables& tables)
{
    tables.commands[CommandID::checkForUpdates] = [this] { checkForUpdates(); };
}

void UpdatesFeature::start()
{
    std::weak_ptr<UpdatesFeature*> weak = m_self;
    // Set before the settings are applied below, so that a release the store reports from then on
    // already has a receiver.
    m_store.onUpdateAvailable = [weak](const updates::AvailableRelease& release) {
        if (auto self = weak.lock(); self && *self)
            (*self)->coordinator().updateAvailable(release);
    };
    // Applies the present value once; the observer that follows repeats it after each change of
    // the setting.
    coordinator().applySettings();
    m_subscriptions.push_back(m_services.settings.automaticallyCheckForUpdates.observe([weak](const bool&) {
        if (auto self = weak.lock(); self && *self)
            (*self)->coordinator().applySettings();
    }));
}

void UpdatesFeature::showNotice()
{
    // Most starts follow no installation: without an outcome no message appears. An outcome of
    // kind `updated` is shown as a success, every other kind as a danger.
    const auto outcome = m_store.takeInstallOutcome();
    if (!outcome)
        return;
    m_services.showMessage(updates::UpdateCheckStore::noticeText(*outcome),
                outcome->kind == updates::UpdateCheckStore::OutcomeKind::updated ? kit::DialogTone::success
                                                                                  : kit::DialogTone::danger);
}

// Goes through coordinator(), so the command works even when it is the first thing to need one.
void UpdatesFeature::checkForUpdates()
{
    coordinator().checkForUpdates();
}

void UpdatesFeature::installStagedUpdate()
{
    // Uses the member directly, so that quitting does not build a coordinator just to find nothing
    // staged. The result is dropped: no message is shown from here.
    if (m_coordinator)
        (void)m_coordinator->installStagedUpdate();
}

} // namespace kv
