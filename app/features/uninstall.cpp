// The uninstaller in the running program; see uninstall.h.

#include "app/features/uninstall.h"

#include "app/kernel/app_core_environment.h"

#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/application_scan.h"
#include "palette/core/palette_state.h"
#include "palette/ui/palette_assembly.h"
#include "platform/async.h"
#include "platform/file_manager.h"
#include "uninstall/ui/uninstall_screen.h"
#include "uninstall/uninstall_coordinator.h"

#include <QCoreApplication>

namespace kv {

// Connects the uninstaller to the running program: it builds the coordinator out of callbacks into
// the core services and registers the palette screen that uses it. The coordinator is made on the
// first call and kept, and the screen is given a function that fetches it. The session is the
// shared state: coordinator and screen both receive it, the busy check reads it, and its changes
// redraw the palette. Work done away from the main thread, and the scan after a removal, answer
// through a QObject member, so their answers are tied to the feature's lifetime.
UninstallFeature::UninstallFeature(CoreServices& services, uninstall::UninstallSession& session)
    : m_services(services), m_session(session)
{
}

// Defaulted here because the header only forward-declares the coordinator, and unique_ptr needs
// the complete type to delete it.
UninstallFeature::~UninstallFeature() = default;

// Asks the session and not the coordinator, so the question can be put at any time without
// building one.
std::optional<BusyReason> UninstallFeature::busyReason() const
{
    if (m_session.isTrashing())
        return BusyReason::uninstalling;
    return std::nullopt;
}

uninstall::UninstallCoordinator& UninstallFeature::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    uninstall::UninstallOperation operation;
    operation.confirm = [this](const QString& title, const QString& message, std::function<void(bool)> answer) {
        m_services.confirmMoveToTrash(title, message, std::move(answer));
    };
    // The list of running applications is refreshed first, so that one closed a moment ago is not
    // asked to quit. Without windows the answer is true at once. `done` is copied into the
    // launcher's call because it is still needed here when that call returns false.
    operation.quit = [this](const QString& bundleID, const QString&, std::function<void(bool)> done) {
        m_services.runningApps.refresh();
        if (m_services.runningApps.windowsOf(bundleID).empty()) {
            done(true);
            return;
        }
        // The ordinary request only: an application that does not quit keeps its files.
        if (!m_services.appLauncher.quit(bundleID, done, false))
            done(true);
    };
    operation.moveToTrash = [this](std::vector<uninstall::UninstallCandidate> candidates,
                                   std::function<void(uninstall::UninstallReport)> done) {
        // The worker owns the candidates it was given, so it reads no list that the main thread
        // may be changing meanwhile.
        runOffMain(
            &m_offMainAnswers, [candidates = std::move(candidates)] { return uninstall::moveToTrash(candidates); },
            std::move(done));
    };
    operation.showNotice = [this](const QString& title, const QString& message, std::function<void()> dismissed) {
        m_services.showTrashNotice(title, message, std::move(dismissed));
    };
    operation.showMessage = [this](const QString& text) { m_services.showMessage(text, kit::DialogTone::success); };

    uninstall::UninstallCoordinator::Services services;
    services.session = &m_session;
    services.operation = std::move(operation);
    services.applications = [this] { return m_services.appIndex.apps(); };
    services.isRunning = [this](const AppEntry& entry) { return m_services.runningApps.isRunning(entry); };
    services.showScreen = [this] { m_services.switchPaletteMode(PaletteMode::uninstall); };
    // When there is no earlier screen to go back to, the launcher is shown, so that leaving never
    // ends on the uninstall screen.
    services.leaveScreen = [this] {
        if (!m_services.palette.pop(false))
            m_services.palette.reset(PaletteMode::launcher);
    };
    services.forgetApplication = [this](const AppEntry& entry, std::function<void()> scanned) {
        // An application without a bundle ID has no shortcut action to forget; the list stays
        // empty and only its item key is passed on.
        std::vector<HotKeyAction> actions;
        if (entry.bundleID)
            actions.push_back(HotKeyAction::app(*entry.bundleID));
        m_services.forgetLauncherItems(actions, {entry.itemKey()});
        // The launcher is drawn again once the scan without the application has been applied.
        auto refresh = std::make_shared<QMetaObject::Connection>();
        *refresh = QObject::connect(&m_services.appScan, &ApplicationScanner::scanFinished, &m_offMainAnswers,
                                    [this, refresh, scanned = std::move(scanned)] {
                                        // Runs once: left connected, each later scan would call
                                        // `scanned` again. The connection sits in a shared pointer
                                        // because the lambda has to exist before connect() can
                                        // return the handle it needs.
                                        QObject::disconnect(*refresh);
                                        m_services.refreshPalette();
                                        if (scanned)
                                            scanned();
                                    });
        // Started only after the connection is made, so that the end of this scan cannot be
        // missed.
        m_services.appScan.scan();
    };
    services.copyText = [this](const QString& text) { return copyPlainText(m_services, text); };
    services.showMessage = [this](const QString& text) { m_services.showMessage(text, kit::DialogTone::success); };
    services.showFailure = [this](const QString& text) { m_services.showFailure(text); };
    services.showInFileManager = [this](const QString& path) {
        m_services.hidePalette(false);
        m_services.appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [this](std::optional<QString> failure) {
            if (failure)
                m_services.showFailure(*failure);
        });
    };
    services.showInfo = [this](const QString& path) {
        m_services.hidePalette(false);
        showItemPropertiesInFileManager({QUrl::fromLocalFile(path)}, [this](bool shown) {
            if (!shown)
                m_services.showNotice(QCoreApplication::translate("Uninstall", "Couldn’t Show the Properties"),
                                 QCoreApplication::translate("Uninstall", "No file manager answered. Open the file's properties in your file manager instead."),
                                 QStringLiteral("info.circle"), kit::DialogTone::danger, [] {});
        });
    };
    m_coordinator = std::make_unique<uninstall::UninstallCoordinator>(std::move(services));
    return *m_coordinator;
}

void UninstallFeature::registerScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::uninstall, [this, root] {
        uninstall::UninstallScreenServices services;
        services.session = &m_session;
        services.palette = &m_services.palette;
        services.environment = &m_services.kit;
        // The return type is spelled out because a lambda would otherwise deduce a plain value and
        // try to copy the coordinator.
        services.coordinator = [this]() -> uninstall::UninstallCoordinator& { return coordinator(); };
        services.openActions = [root] { root->openActions(); };
        // The address of the feature's QPointer, so the list can outlast one screen object and be
        // found by the next; the pointer clears itself if the widget is deleted.
        services.view = &m_listView;
        services.icons = [this] { return m_services.launcherIcons ? m_services.launcherIcons() : nullptr; };
        return std::make_unique<uninstall::UninstallScreen>(std::move(services));
    });
    // The search and the sizes arrive while the screen shows.
    m_sessionSubscription = m_session.observe([this] {
        // The session can change while another screen shows, and that one needs no redraw for it.
        if (m_services.palette.mode() == PaletteMode::uninstall)
            m_services.refreshPalette();
    });
}

} // namespace kv
