// The uninstaller in the program: its screen in the palette, the coordinator with the live
// removal sequence (the core's dialogs, quitting through the application launcher, the desktop
// Trash off the main thread, the message HUD) and the launcher forgetting a removed application.

#include "app/app_core.h"

#include "palette/core/palette_coordinator.h"
#include "palette/ui/palette_assembly.h"
#include "platform/async.h"
#include "platform/file_manager.h"
#include "uninstall/ui/uninstall_screen.h"
#include "uninstall/uninstall_coordinator.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace kv {

// Gathers what the uninstall session has to know about this process itself. The own path is that
// of the running executable file, not of a folder around it.
uninstall::UninstallSession::Environment uninstallSessionEnvironment(const AppCoreEnvironment& environment)
{
    uninstall::UninstallSession::Environment session;
    session.ownBundleID = environment.bundleIdentifier;
    session.ownBundlePath = QCoreApplication::applicationFilePath();
    // Empty parts are dropped: "/usr/bin::/bin" gives two folders, and an unset PATH gives an
    // empty list.
    session.searchPath = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    return session;
}

// Built on the first call and kept, so every caller shares one coordinator. Its callbacks capture
// this core by plain pointer and must not run once the core is gone.
uninstall::UninstallCoordinator& AppCore::uninstallCoordinator()
{
    if (m_uninstallCoordinator)
        return *m_uninstallCoordinator;
    uninstall::UninstallOperation operation;
    operation.confirm = [this](const QString& title, const QString& message, std::function<void(bool)> answer) {
        confirmMoveToTrash(title, message, std::move(answer));
    };
    // Answers true at once when the application has no windows, and also when the launcher returns
    // false for the request. `done` is handed to the launcher as a copy because it may still be
    // called here afterwards.
    operation.quit = [this](const QString& bundleID, const QString&, std::function<void(bool)> done) {
        // The window list is brought up to date first; a stale one could skip the quit request for
        // an application opened a moment ago.
        runningApps.refresh();
        if (runningApps.windowsOf(bundleID).empty()) {
            done(true);
            return;
        }
        // The ordinary request only: an application that does not quit keeps its files.
        if (!appLauncher.quit(bundleID, done, false))
            done(true);
    };
    operation.moveToTrash = [this](std::vector<uninstall::UninstallCandidate> candidates,
                                   std::function<void(uninstall::UninstallReport)> done) {
        // The candidates are moved into the job, so the worker reads a list of its own and nothing
        // of the core. The report comes back through `m_offMainAnswers`.
        runOffMain(
            &m_offMainAnswers, [candidates = std::move(candidates)] { return uninstall::moveToTrash(candidates); },
            std::move(done));
    };
    operation.showNotice = [this](const QString& title, const QString& message, std::function<void()> dismissed) {
        showTrashNotice(title, message, std::move(dismissed));
    };
    operation.showMessage = [this](const QString& text) { showMessage(text, kit::DialogTone::success); };

    uninstall::UninstallCoordinator::Services services;
    services.session = &uninstallSession;
    services.operation = std::move(operation);
    services.applications = [this] { return appIndex.apps(); };
    services.isRunning = [this](const AppEntry& entry) { return runningApps.isRunning(entry); };
    services.showScreen = [this] { paletteCoordinator().switchMode(PaletteMode::uninstall); };
    // Goes back one step in the palette. When there is nothing to go back to, `pop` returns false
    // and the palette starts over at the launcher instead of staying on this screen.
    services.leaveScreen = [this] {
        if (!palette.pop(false))
            palette.reset(PaletteMode::launcher);
    };
    // An entry without a bundle id has no application shortcut to forget, so the action list stays
    // empty; its item key is forgotten either way.
    services.forgetApplication = [this](const AppEntry& entry) {
        std::vector<HotKeyAction> actions;
        if (entry.bundleID)
            actions.push_back(HotKeyAction::app(*entry.bundleID));
        forgetLauncherItems(actions, {entry.itemKey()});
        // The launcher may still show the application's row: it is drawn again once the scan
        // without it has been applied.
        auto refresh = std::make_shared<QMetaObject::Connection>();
        *refresh = QObject::connect(&appScan, &ApplicationScanner::scanFinished, &m_offMainAnswers, [this, refresh] {
            // Makes the refresh run once. The handle exists only after `connect` has returned,
            // hence the shared holder; without the disconnect every later scan would refresh
            // again, once more for each application removed.
            QObject::disconnect(*refresh);
            if (m_palette && m_palette->window.isPanelVisible())
                if (PalettePanel* panel = m_palette->panel())
                    panel->requestRefresh();
        });
        // Started after the connection is made, so that the end of this scan cannot be missed.
        appScan.scan();
    };
    services.copyText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    services.showMessage = [this](const QString& text) { showMessage(text, kit::DialogTone::success); };
    services.showInFileManager = [this](const QString& path) {
        // The palette is hidden before the file manager is asked, so it does not stay over the
        // window that opens.
        if (m_palette && m_palette->window.isPanelVisible())
            m_palette->window.hide(false);
        appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [this](bool shown) {
            if (!shown)
                showFailure(QCoreApplication::translate("Uninstall", "No file manager answered."));
        });
    };
    services.showInfo = [this](const QString& path) {
        if (m_palette && m_palette->window.isPanelVisible())
            m_palette->window.hide(false);
        // Takes the same path as showing the file, but a failure here opens a dialog, since its
        // text tells the user what to do instead.
        showItemPropertiesInFileManager({QUrl::fromLocalFile(path)}, [this](bool shown) {
            if (!shown)
                showNoticeDialog(QCoreApplication::translate("Uninstall", "Couldn’t Show the Properties"),
                                 QCoreApplication::translate("Uninstall", "No file manager answered. Open the file's properties in your file manager instead."),
                                 QStringLiteral("info.circle"), kit::DialogTone::danger, [] {});
        });
    };
    m_uninstallCoordinator = std::make_unique<uninstall::UninstallCoordinator>(std::move(services));
    return *m_uninstallCoordinator;
}

void AppCore::registerUninstallScreen(PaletteAssembly& assembly)
{
    // The factory may run after this function has returned, so it keeps the controller's address;
    // the controller has to outlive the screens made from it.
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::uninstall, [this, root] {
        uninstall::UninstallScreenServices services;
        services.session = &uninstallSession;
        services.palette = &palette;
        services.environment = &m_environment.kit;
        // Passed as a function, so registering the screen does not yet build the coordinator.
        services.coordinator = [this]() -> uninstall::UninstallCoordinator& { return uninstallCoordinator(); };
        services.openActions = [root] { root->openActions(); };
        return std::make_unique<uninstall::UninstallScreen>(std::move(services));
    });
    // The search and the sizes arrive while the screen shows.
    m_uninstallSubscription = uninstallSession.observe([this] {
        // A change redraws the panel only while the uninstall screen is the visible one.
        // `m_palette` is tested first because the session can change when no palette exists.
        if (m_palette && palette.mode() == PaletteMode::uninstall && m_palette->window.isPanelVisible())
            if (PalettePanel* panel = m_palette->panel())
                panel->requestRefresh();
    });
}

} // namespace kv
