#include "app/settings_role.h"

#include "app/kernel/wayland_frame_settling.h"
#include "platform/status_item.h"

#include "app/features/rooms.h"

#include <QPainter>
#include "launcher/ui/launcher_list_view.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/codex/codex_agent_status.h"
#include "ai/usage/plan_usage_monitor.h"
#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/ai_provider_registry.h"
#include "ai/providers/ai_settings_store.h"
#include "core/installed_app.h"
#include "core/executable_locator.h"
#include "platform/linux/linux_process_channel.h"
#include "ai/providers/model_discovery.h"
#include "core/keychain_secret_store.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "extensions/settings/ui/extensions_settings_pane.h"

#include "ai/chat/chat_preset_store.h"
#include "core/app_version.h"
#include "core/launched_executable.h"
#include "core/region_number_format.h"
#include "app/kernel/deep_link_coordinator.h"
#include "app/kernel/settings_process_host.h"
#include "calculator/calc_number_format.h"
#include "commands/custom_command_coordinator.h"
#include "commands/ui/custom_command_list_screen.h"
#include "calculator/calculator_history_store.h"
#include "hotkeys/hot_key_services.h"
#include "keyboard/hyper_key_engine.h"
#include "launcher/command_info.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/fallbacks.h"
#include "launcher/favorites_store.h"
#include "launcher/apps/application_scan.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_theme.h"
#include "launcher/apps/icon_theme_follower.h"
#include "platform/icon_theme_name.h"
#include "palette/kit/symbols.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "palette/kit/kit_settings_binding.h"
#include "palette/kit/ui/message_box_symbols.h"
#include "platform/appearance.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/hot_key_backends.h"
#include "platform/linux/autostart_login_item.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/linux_permission_probes.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/x11_session.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/text_input_backends.h"
#include "platform/termination_signals.h"
#include "palette/core/palette_state.h"
#include "quicklinks/quicklink_coordinator.h"
#include "snippets/snippets_store.h"
#include "quicklinks/ui/quicklink_file_panel.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"
#include "settings/appearance_mode.h"
#include "settings/link/ui/application_appearance.h"
#include "settings/link/ui/settings_app.h"
#include "windows/custom_window_size_store.h"
#include "app/kernel/window_access.h"
#include "platform/window_frames.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "windows/editor/window_layout_editor_panel.h"
#include "app/features/window_management_layouts.h"
#include "windows/window_layout_store.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QDeadlineTimer>
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "sync/cloud_sync_account_store.h"
#include "platform/network/http_client.h"

#include <QLoggingCategory>
#include <QPointer>

#include <optional>

Q_LOGGING_CATEGORY(lcSettingsRole, "com.kestrova.settings-role")

namespace kv {

namespace {

// What a settings process left without its main application could not keep, in one message the
// user answers before the process ends: each password the keyring did not take, and settings
// changes the main application never confirmed (it keeps the preferences file; this process
// cannot write it).
void tellWhatWasNotSaved(const std::vector<extensions::ExtensionLibrary::UnkeptPassword>& unkept, bool changesUnconfirmed)
{
    if (unkept.empty() && !changesUnconfirmed)
        return;
    QStringList lines;
    if (!unkept.empty()) {
        lines << QCoreApplication::translate("SettingsRole", "Kestrova quit or stopped answering before it saved the passwords you "
                                                             "typed, and the keyring did not take them either:");
        for (const auto& password : unkept)
            lines << password.extensionTitle + QStringLiteral(": ") + password.reason;
        //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
        lines << QCoreApplication::translate("SettingsRole", "Start Kestrova, open Settings \u2192 Extensions and type them again "
                                                             "(unlock the keyring in %1 if it asks).")
                     .arg(keyringManagerName());
    }
    if (changesUnconfirmed)
        lines << QCoreApplication::translate("SettingsRole", "Kestrova quit or stopped answering before it confirmed your latest "
                                                             "changes in Settings. Once Kestrova runs, open Settings and check them, "
                                                             "and make again any that are missing.");
    QMessageBox box(QMessageBox::Warning,
                    unkept.empty() ? QCoreApplication::translate("SettingsRole", "Changes Not Confirmed")
                                   : QCoreApplication::translate("SettingsRole", "Passwords Not Saved"),
                    lines.join(u'\n'), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("settingsNotKept"));
    box.exec();
}

// The window controller as the settings application's window host.
class WindowSurface final : public SettingsWindowSurface {
public:
    explicit WindowSurface(SettingsWindowController& controller) : m_controller(controller) {}
    void show(const SettingsRequest& request) override { m_controller.show(request); }
    bool bringForward() override { return m_controller.bringForward(); }
    void close() override { m_controller.close(); }
    void awaitTypedAhead() override { m_controller.awaitTypedAhead(); }
    void typeAhead(const QString& text) override { m_controller.typeAhead(text); }

private:
    SettingsWindowController& m_controller;
};

// A shortcut edited here goes to the main application as setShortcut; the link is looked up
// at each edit, so an edit after the link has gone is dropped.
std::function<void(const HotKeyAction&, const std::optional<HotKeyBinding>&)> bindingEditSender(SettingsApp& settings)
{
    QPointer<SettingsApp> app(&settings);
    return [app](const HotKeyAction& action, const std::optional<HotKeyBinding>& binding) {
        MainAppLink* link = app ? app->mainApp() : nullptr;
        if (!link || !link->isLinkOpen())
            return;
        QJsonObject payload{{QStringLiteral("_0"), action.toJson()}};
        if (binding)
            payload.insert(QStringLiteral("_1"), binding->toJson());
        link->perform(SettingsAction::make(SettingsActionKind::setShortcut, payload));
    };
}

// The title heads the box and the detail stands under it, as in every other box of the settings
// window: the frame's title alone is easy to miss, and a box given only a sentence showed an
// empty body.
// The window a box of this process stands over: the one with the keyboard, else the settings
// window itself. A box with none is a window of its own, which a window manager that gives it no
// keyboard (openbox, when it answers later than the click that asked) maps under the settings
// window, where nobody sees it.
QWidget* settingsBoxOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window)
            return widget;
    }
    return nullptr;
}

// Up in front with the keyboard, over the window it belongs to.
void openSettingsBoxInFront(QMessageBox* box)
{
    box->open();
    box->raise();
    box->activateWindow();
}

QMessageBox* settingsMessageBox(QMessageBox::Icon icon, const QString& title, const QString& message,
                                QMessageBox::StandardButtons buttons)
{
    auto* box = new QMessageBox(icon, title, title, buttons, settingsBoxOwner());
    if (!message.isEmpty())
        box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

QString settingsRoleRankingPath(const Paths& paths)
{
    return LauncherRankingStore::defaultFilePath(paths.applicationSupport());
}

} // namespace

// --- Quicklinks: the settings process's coordinator answers in message boxes and file panels
// of its own; the palette and the desktop belong to the main application.
static QuicklinkCoordinator::Effects settingsQuicklinkEffects(SettingsApp& settings, const Paths& paths)
{
    using Tone = kit::DialogTone;
    QuicklinkCoordinator::Effects effects;
    effects.isPaletteVisible = [] { return false; };
    effects.showPalette = [](PaletteMode) {};
    effects.hidePalette = [](bool) {};
    effects.currentTarget = [] { return std::optional<InjectionTarget>(); };
    effects.previousTarget = [] { return std::optional<InjectionTarget>(); };
    effects.captureContext = [](const std::optional<InjectionTarget>&, const std::vector<QString>&,
                                std::function<void(SnippetTemplateEngine::ExpansionContext)> done) {
        done(SnippetTemplateEngine::ExpansionContext{});
    };
    effects.isAccessibilityTrusted = [] { return true; };
    effects.handlesDeepLink = [](const QUrl&) { return false; };
    effects.copyText = [](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        return true;
    };
    effects.sendToMainApp = [&settings](const QuicklinkCoordinator::SettingsAction& action) {
        MainAppLink* link = settings.mainApp();
        if (!link || !link->isLinkOpen() || action.kind != QuicklinkCoordinator::SettingsAction::Kind::deleteQuicklink
            || !action.id)
            return false;
        QJsonObject payload;
        payload.insert(QStringLiteral("_0"), action.id->toString(QUuid::WithoutBraces).toUpper());
        link->perform(SettingsAction::make(SettingsActionKind::deleteQuicklink, payload));
        return true;
    };
    effects.confirm = [](const QString& title, const QString& message, const QString&, const QString& confirmTitle, Tone,
                         kit::DialogAction::Role role, std::function<void(bool)> answer) {
        QMessageBox* box = settingsMessageBox(QMessageBox::Question, title, message, QMessageBox::NoButton);
        QPushButton* confirm = box->addButton(confirmTitle, role == kit::DialogAction::Role::destructive
                                                                ? QMessageBox::DestructiveRole
                                                                : QMessageBox::AcceptRole);
        box->addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
        QObject::connect(box, &QMessageBox::finished, box, [box, confirm, answer](int) { answer(box->clickedButton() == confirm); });
        openSettingsBoxInFront(box);
    };
    const auto notice = [](const QString& title, const QString& message, const QString&, Tone tone, std::function<void()> done) {
        QMessageBox* box = settingsMessageBox(tone == Tone::danger ? QMessageBox::Warning : QMessageBox::Information, title, message,
                                              QMessageBox::Ok);
        QObject::connect(box, &QMessageBox::finished, box, [done](int) { done(); });
        openSettingsBoxInFront(box);
    };
    effects.showNotice = notice;
    effects.showMessage = [notice](const QString& message, Tone tone) { notice(message, QString(), QString(), tone, [] {}); };
    effects.reportFailure = [notice](const QString& title, const QString& message, const QString& symbol, const QString&,
                                     std::function<void(bool)> answer) {
        notice(title, message, symbol, Tone::danger, [answer] { answer(false); });
    };
    effects.chooseOpenFile = [home = paths.home()](std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::open, QApplication::activeWindow(), home, {}, std::move(done));
    };
    effects.chooseSaveFile = [home = paths.home()](const QString& name, std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::save, QApplication::activeWindow(), home, name, std::move(done));
    };
    return effects;
}

// --- Custom commands: the settings process asks in message boxes of its own and leaves the
// palette, the runs and the deleting to the main application.
namespace {

class SettingsCustomCommandHost final : public CustomCommandHost {
public:
    SettingsCustomCommandHost(SettingsApp& settings, AppSettings& values, SettingsEnvironment& environment)
        : m_settings(settings), m_values(values), m_environment(environment)
    {
    }

    bool customCommandsEnabled() const override { return m_values.customCommandsEnabled.value(); }
    bool customCommandsShowInLauncher() const override { return m_values.customCommandsShowInLauncher.value(); }
    bool isPaletteVisible() const override { return false; }
    void hidePalette(bool) override {}
    void openArguments(const CustomCommand&, const std::map<QString, QString>&) override {}
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        if (m_showing) {
            answer(request.cancelIndex);
            return;
        }
        m_showing = true;
        const QMessageBox::Icon icon = request.tone == kit::DialogTone::danger ? QMessageBox::Warning : QMessageBox::Information;
        QMessageBox* box = settingsMessageBox(icon, request.title, request.message.value_or(QString()), QMessageBox::NoButton);
        std::vector<QAbstractButton*> buttons;
        for (const kit::DialogAction& action : request.actions) {
            const auto role = action.role == kit::DialogAction::Role::cancel        ? QMessageBox::RejectRole
                              : action.role == kit::DialogAction::Role::destructive ? QMessageBox::DestructiveRole
                                                                                    : QMessageBox::AcceptRole;
            buttons.push_back(box->addButton(action.title, role));
        }
        if (request.defaultIndex >= 0 && std::size_t(request.defaultIndex) < buttons.size())
            box->setDefaultButton(static_cast<QPushButton*>(buttons[std::size_t(request.defaultIndex)]));
        const int cancel = request.cancelIndex;
        QObject::connect(box, &QMessageBox::finished, box, [this, box, buttons, cancel, answer = std::move(answer)](int) {
            m_showing = false;
            const auto found = std::find(buttons.begin(), buttons.end(), box->clickedButton());
            answer(found == buttons.end() ? cancel : int(found - buttons.begin()));
        });
        openSettingsBoxInFront(box);
    }
    void showMessage(const QString& message, kit::DialogTone tone) override
    {
        presentDialog({message, std::nullopt, QString(), tone, {{QObject::tr("OK"), kit::DialogAction::Role::cancel}}, 0, 0}, [](int) {});
    }
    void openCommandSettings() override {}
    void showOutputWindow(CommandOutputPresenter&) override {}
    void forgetCommands(const std::set<QUuid>&, const std::set<QString>&) override {}
    std::optional<QString> chooseImportFolder() override { return chooseScriptCommandsFolder(QApplication::activeWindow()); }
    bool deletesInMainProgram(const QUuid& id) override
    {
        // Only the main application deletes a command with its shortcut and ranking; while it
        // cannot be reached the user is told so and the command stays.
        QJsonObject payload;
        payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
        settingsPerform(m_environment, SettingsAction::make(SettingsActionKind::deleteCustomCommand, payload));
        return true;
    }

private:
    SettingsApp& m_settings;
    AppSettings& m_values;
    SettingsEnvironment& m_environment;
    bool m_showing = false;
};

} // namespace
// --- end custom commands ---

void applyStatusToSettingsProcess(const MainAppStatus& status, AppIndex& appIndex, HotKeyServices& hotKeys,
                                  bool hyperKeyIncludesShift)
{
    const auto commands = [](const QSet<QString>& raws) {
        std::set<CommandID> ids;
        for (const QString& raw : raws)
            if (const auto id = commandFromRawValue(raw))
                ids.insert(*id);
        return ids;
    };
    appIndex.setCommandSets(commands(status.hiddenCommands), commands(status.unlistedCommands));
    applyHyperKeyToRecorder(hotKeys.manager.capture(), hyperKeyRouteFromJson(status.hyperKey.route), hyperKeyIncludesShift);
    hotKeys.monitor.mirrorNeedsAccessibility(status.modifierTapsNeedAccessibility);
}

std::vector<Subscription> followDictationSettings(AppSettings& settings, HotKeyManager& manager)
{
    const auto apply = [&settings, &manager] {
        manager.setDictationHoldToTalk(settings.dictationMode.value() == DictationMode::pushToTalk);
        manager.setDictationEnabled(settings.dictationEnabled.value());
    };
    apply();
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(settings.dictationMode.observe([apply](const DictationMode&) { apply(); }));
    subscriptions.push_back(settings.dictationEnabled.observe([apply](const bool&) { apply(); }));
    return subscriptions;
}

int runSettingsRole(QApplication& app, X11SessionOpening& x11Opening)
{
    QApplication::setApplicationDisplayName(settingsProcessDisplayName(QApplication::applicationName()));
    // No window is hidden while the compositor's answer to its last frame is on its way.
    const std::unique_ptr<WaylandFrameSettling> frameSettling = WaylandFrameSettling::install();
    QtScheduler scheduler(&app);
    const Paths paths = Paths::fromEnvironment();
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova")), scheduler,
                              // Only the main application writes the file: two processes writing it whole
                              // would lose each other's changes. Edits made here reach it through the link.
                              FileUserDefaults::Access::readOnly);
    applyInterfaceLanguageToProcess(defaults);
    const std::string executable = LaunchedExecutable::ownExecutablePath();
    AutostartLoginItem loginItem(paths, executable.empty() ? QStringLiteral("kestrova")
                                                            : InstalledApp::launchPath(QString::fromStdString(executable),
                                                                                       InstalledApp::running()));
    AppSettings appSettings(defaults, QStringLiteral("com.lornquist.kestrova"), loginItem);
    const std::unique_ptr<SystemAppearance> desktop = SystemAppearance::portal();
    // The calculator history: this process keeps its own store over the same file, read again
    // when the main application announces a change. The region's number format labels the
    // calculator's "System" option.
    calc::CalculatorHistoryStore calcHistory(calc::CalculatorHistoryStore::defaultFilePath(paths.applicationSupport()),
                                             SystemClock::instance());
    RegionNumberFormatMonitor regionFormat;
    ApplicationAppearance::setMessageBoxSymbols(kit::messageBoxSymbol);
    SettingsApp settings(defaults, appSettings, *desktop, scheduler);
    settings.sharedDomains[SharedDomain::launchAtLogin] = launchAtLoginDomain(appSettings, loginItem);
    settings.sharedDomains[SharedDomain::calculatorHistory] = calculatorHistoryDomain(calcHistory);
    // The chat presets: this process's own store over the same file, where the AI pane edits them.
    ChatPresetStore chatPresets(paths.applicationSupport() + QStringLiteral("/chat-presets.json"));
    chatPresets.reload();
    settings.sharedDomains[SharedDomain::chatPresets] = chatPresetsDomain(chatPresets);
    // --- Quick actions: this process's own stores over the same file and preferences.
    CustomQuickActionStore customQuickActions(paths.applicationSupport());
    customQuickActions.load();
    settings.sharedDomains[SharedDomain::customQuickActions] = customQuickActionsDomain(customQuickActions);
    QuickActionSettingsStore quickActionSettings(defaults);
    // --- end quick actions
    installTerminationSignals(&app, [&settings](int) { settings.requestTermination(); });

    // Hot keys over backends that grab nothing: this process records and shows shortcuts; the
    // main application grabs them. A recording still asks the desktop whether another program
    // holds the combination. Key caps and input sources are the desktop's own.
    std::unique_ptr<X11Session> x11;
    if (auto session = x11Opening.take())
        x11 = std::move(*session);
    else
        qCWarning(lcSettingsRole) << "no X11 session:" << session.error();
    HotKeyBackends backends = makeHotKeyBackends(x11.get());
    backends.registrar = makeRecordingOnlyRegistrar(x11.get());
    // The guidance read the registrar just replaced; this process asks the desktop itself below.
    backends.desktopGuidance = [] { return std::optional<DesktopShortcutGuidance>(); };
    backends.keyEvents = std::make_unique<MemoryKeyEventSource>();
    HotKeyServices hotKeys(backends, defaults, scheduler);

    LauncherRankingStore ranking(settingsRoleRankingPath(paths), SystemClock::instance());
    AliasStore aliases(defaults);
    VisibilityStore visibility(defaults);
    AppIndex appIndex(ranking, aliases);
    ApplicationScanner appScan(appIndex, [&appSettings, home = paths.home()] {
        ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
        for (QString scope : appSettings.searchScopes.value()) {
            if (scope == QStringLiteral("~") || scope.startsWith(QStringLiteral("~/")))
                scope = home + scope.mid(1);
            if (!input.userScopes.contains(scope))
                input.userScopes << scope;
        }
        return input;
    });
    // The Applications pane lists what the latest scan found; a change of the scopes scans again.
    ObserverList<> appsScanned;
    QObject::connect(&appScan, &ApplicationScanner::scanFinished, &app, [&appsScanned] { appsScanned.notify(); });
    const Subscription rescan = appSettings.searchScopes.observe([&appScan](const QStringList&) { appScan.scan(); });
    // The Permissions pane says what the main process can do: in a Wayland session that is the
    // compositor's virtual keyboard, which a connection of our own reads from its globals.
    std::unique_ptr<WaylandSession> wayland;
    if (currentSessionKind() == SessionKind::wayland)
        if (auto session = WaylandSession::open())
            wayland = std::move(*session);
    const bool keysAvailable = keysReachOtherApps(x11.get(), wayland.get());
    LinuxPermissionProbes permissions(keysAvailable, keysAvailable ? QString() : keysUnavailableReason(x11 != nullptr));
    permissions.setAccessibilityAskedAtFirstUse(keysAskedAtFirstUseNote(wayland.get()));
    DeepLinkCoordinator deepLinks(DeepLink::configuredScheme(), appSettings, DeepLinkServices{});

    SettingsEnvironment environment{appSettings, scheduler, loginItem, appIndex, visibility, aliases, hotKeys.manager, permissions,
                                    kit::KitEnvironment::shared(), paths};
    // In a Wayland session the General pane tells where the desktop binds the launcher's
    // command, should the portal offer no shortcuts.
    Observable<std::optional<DesktopShortcutGuidance>> desktopShortcutGuidance;
    environment.program = shortcutProgram(QString::fromStdString(executable), qEnvironmentVariable("PATH"));
    if (isWaylandDesktopSession()) {
        environment.desktopShortcutGuidance = &desktopShortcutGuidance;
        probeDesktopShortcutGuidance(&app, environment.program,
                                     [&desktopShortcutGuidance](std::optional<DesktopShortcutGuidance> guidance) {
                                         desktopShortcutGuidance.set(std::move(guidance));
                                     });
    }
    if (const auto version = AppVersion::current()) {
        environment.shortVersion = version->description();
    }
    environment.buildNumber = AppVersion::buildIdentifier();
    environment.observeApps = [&appsScanned](std::function<void()> scanned) { return appsScanned.add(std::move(scanned)); };
    // The panes' rows show the launcher's app icons: each read once, at the row's size, and kept.
    QString iconThemeName = IconThemeNameSource::xsettings()->themeName().value_or(QIcon::themeName());
    if (iconThemeName.isEmpty())
        iconThemeName = QString::fromLatin1(IconThemeFollower::kFallbackTheme);
    IconCache rowIcons(std::make_shared<const IconThemeResolver>(IconThemeResolver::fromEnvironment(iconThemeName)),
                       [](QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
                           return kit::drawSymbol(painter, name, rect, color);
                       });
    environment.icons = [&rowIcons](const AppEntry& entry, int side) {
        const EntryIcon icon = entry.shownIcon();
        const double scale = qApp->devicePixelRatio();
        QImage image;
        switch (icon.kind) {
        case EntryIcon::Case::file:
            image = rowIcons.lookupRow(icon, entry.url, side, scale).value_or(QImage());
            if (image.isNull())
                image = rowIcons.loadRowImageNow(icon, entry.url, side, scale).value_or(QImage());
            break;
        case EntryIcon::Case::artwork: image = rowIcons.loadArtworkNow(icon.name, icon.extent); break;
        case EntryIcon::Case::contentType: image = rowIcons.loadTypeImageNow(icon.name); break;
        case EntryIcon::Case::symbol:
        case EntryIcon::Case::tile: {
            // Drawn as the launcher's rows draw them; they are never loaded from files.
            image = QImage(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF square(0, 0, image.width(), image.height());
            const bool dark = qApp->palette().color(QPalette::Window).lightness() < 128;
            if (icon.kind == EntryIcon::Case::tile)
                launcher_ui::paintEntryTile(painter, square, icon.name, icon.tint, dark);
            else if (!kit::drawSymbol(painter, icon.name, square.adjusted(square.width() * 0.12, square.width() * 0.12,
                                                                          -square.width() * 0.12, -square.width() * 0.12),
                                      qApp->palette().color(QPalette::PlaceholderText)))
                image = QImage();
            break;
        }
        }
        if (image.isNull())
            return QPixmap();
        QPixmap pixmap = QPixmap::fromImage(
            image.scaled(QSize(side, side) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    };
    environment.inputSources = [&hotKeys](const std::optional<QString>& current) {
        std::vector<std::pair<QString, QString>> sources;
        for (const InputSourceSwitcher::Option& option : hotKeys.inputSources.availableSources(current))
            sources.emplace_back(option.id, option.title);
        return sources;
    };
    environment.observeInputSources = [&backends](std::function<void()> changed) {
        return backends.inputSources->observeChanges(std::move(changed));
    };
    environment.allowedLinks = [&deepLinks] {
        std::vector<std::pair<QString, QString>> links;
        for (const DeepLinkCoordinator::AllowedLink& link : deepLinks.allowedLinks())
            links.emplace_back(link.id, link.name);
        return links;
    };
    environment.removeAllowedLink = [&deepLinks](const QString& key) { deepLinks.removeAllowedLink(key); };
    environment.shortcutDeepLink = [&deepLinks](const HotKeyAction& action) -> std::optional<QString> {
        const auto entry = action.entryID();
        const auto url = entry ? deepLinks.deepLink(*entry, {}) : std::nullopt;
        return url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt;
    };
    environment.copyShortcutDeepLink = [](const QString& link) { QGuiApplication::clipboard()->setText(link); };
    environment.systemNumberSample = [&regionFormat] {
        return QString::fromStdString(calc::apply(regionFormat.system().value(), "1,234,567.89", false));
    };
    environment.observeSystemNumberFormat = [&regionFormat](std::function<void()> changed) {
        return regionFormat.observe([changed = std::move(changed)](const CalcNumberFormat&) { changed(); });
    };

    // --- Quicklinks: this process's library over the same database, kept equal to the main
    // application's through the quicklinks domain of the link.
    QuicklinkStore quicklinks({paths.applicationSupport(), paths.home(), {}});
    quicklinks.reload();
    PaletteState paletteState(scheduler);
    QuicklinkCoordinator quicklinkCoordinator(
        quicklinks, paletteState,
        QuicklinkCoordinator::Settings{[&appSettings] { return appSettings.quicklinksEnabled.value(); },
                                       [&appSettings] { return appSettings.quicklinksShowInLauncher.value(); },
                                       [&appSettings] { return appSettings.quicklinkOpensNewWindow.value(); },
                                       [&appSettings] { return appSettings.quicklinkPassesSelectedText.value(); },
                                       [&appSettings] { return appSettings.quicklinkConfirmsBeforeDelete.value(); }},
        // Deletes land here only while the main application is away: every store that names the
        // quicklink is cleaned in this process, as the main application would.
        QuicklinkCoordinator::Catalogue{{}, {}, [&hotKeys, &aliases, &visibility, &ranking, &defaults](const std::set<QUuid>& ids, const std::set<QString>& entries) {
            HotKeyManager& manager = hotKeys.manager;
            for (const QUuid& id : ids) {
                const HotKeyAction action = HotKeyAction::quicklink(id);
                if (manager.recording() && manager.recording()->action == action)
                    manager.setRecording(std::nullopt);
                manager.setBinding(std::nullopt, action);
            }
            FavoritesStore(defaults).removeKeys(entries);
            visibility.forget(entries);
            aliases.removeAliases(entries);
            for (const QString& entry : entries)
                ranking.forget(entry);
        }},
        settingsQuicklinkEffects(settings, paths), [] { return std::vector<QString>{}; });
    environment.quicklinks = &quicklinks;
    environment.quicklinkCoordinator = &quicklinkCoordinator;
    // --- Custom commands: this process's copy of the list follows the mirrored user defaults.
    CustomCommandStore customCommands(defaults);
    SettingsCustomCommandHost customCommandHost(settings, appSettings, environment);
    CustomCommandCoordinator customCommandCoordinator(customCommands, appIndex, customCommandHost);
    environment.presentDialog = [&customCommandHost](kit::DialogRequest request, std::function<void(int)> answer) {
        customCommandHost.presentDialog(std::move(request), std::move(answer));
    };
    environment.customCommands = &customCommands;
    environment.customCommandCoordinator = &customCommandCoordinator;
    // --- end custom commands ---
    settings.sharedDomains[SharedDomain::quicklinks] = SharedStateDomain{
        [&quicklinks](std::function<void()> onChange) {
            return quicklinks.quicklinks().observe([onChange = std::move(onChange)](const auto&) { onChange(); });
        },
        [&quicklinks] { quicklinks.reload(); },
        {}};
    // --- end Quicklinks ---

    // --- Snippets: this process's own library over the same folder; the two stay in step through
    // the folder's file events, not through the link.
    SnippetsStore snippetsStore(SnippetRepository::forSetting(appSettings.snippetsFolder.value(), paths.home(),
                                                              paths.applicationSupport(), paths.runtimeDir()),
                                scheduler);
    const auto applySnippetsEnabled = [&snippetsStore](bool enabled) {
        if (enabled)
            snippetsStore.start();
        else
            snippetsStore.stop();
    };
    applySnippetsEnabled(appSettings.snippetsEnabled.value());
    const Subscription snippetsEnabled = appSettings.snippetsEnabled.observe(applySnippetsEnabled);
    const Subscription snippetsFolder = appSettings.snippetsFolder.observe([&](const std::optional<QString>& chosen) {
        snippetsStore.changeRepository(
            SnippetRepository::forSetting(chosen, paths.home(), paths.applicationSupport(), paths.runtimeDir()));
    });
    environment.snippets = &snippetsStore;
    // --- end Snippets ---
    // --- Custom window sizes: edited here; the main application deletes them with their
    // shortcuts and launcher references, after this process's preferences reached it.
    CustomWindowSizeStore customWindowSizes(defaults, paths.applicationSupport() + QStringLiteral("/customWindowSizes-unreadable.json"));
    environment.customWindowSizes = &customWindowSizes;
    environment.deleteCustomWindowSize = [&environment](const QUuid& id) {
        QJsonObject payload;
        payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
        settingsPerform(environment, SettingsAction::make(SettingsActionKind::deleteCustomWindowSize, payload));
    };
    // --- end custom window sizes ---
    // --- Quick actions: the pane edits this process's stores; a deletion goes to the main
    // application, which drops the action's shortcut and launcher traces with it.
    // The agents' variables live in the session's keyring, as in the main application.
    // The keyrings are shared, so that a keyring call still waiting as the process ends keeps them.
    const auto aiSecrets = std::make_shared<QtKeychainSecretStore>();
    AISettingsStore quickActionAISettings(
        defaults,
        keyringInstalledAIEnvironmentStore([aiSecrets]() -> SecretStore& { return *aiSecrets; }, QStringLiteral("com.lornquist.kestrova")),
        [] { return false; });
    // The on-device model: a model server on this computer, looked for once the window opens.
    LocalModelServer localModel([] { return std::make_shared<HttpClient>(); }, LocalModelServer::defaultAddresses());
    quickActionAISettings.setOnDeviceAvailability(
        [&localModel] { return localModel.availability() == OnDeviceModel::Availability::available; });
    QObject::connect(&localModel, &LocalModelServer::availabilityChanged, &localModel,
                     [&quickActionAISettings] { quickActionAISettings.onDeviceAvailabilityChanged(); });
    localModel.probe();
    environment.probeLocalModel = [&localModel] { localModel.probe(); };
    environment.customQuickActions = &customQuickActions;
    environment.quickActionSettings = &quickActionSettings;
    environment.aiSettings = &quickActionAISettings;
    environment.deleteCustomQuickAction = [&environment](const QUuid& id) {
        QJsonObject payload;
        payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
        settingsPerform(environment, SettingsAction::make(SettingsActionKind::deleteCustomQuickAction, payload));
    };
    // --- end quick actions ---
    // --- AI settings: keys go to the session's keyring (never a file); the connection editor
    // asks endpoints for their models.
    KeychainSecretStore aiApiKeys(*aiSecrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"), QStringLiteral("com.lornquist.kestrova")));
    AIModelDiscoveryService aiDiscovery(std::make_shared<HttpClient>(), QStringLiteral("Kestrova"));
    KeychainSecretStore aiRequestHeaders(*aiSecrets, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"), QStringLiteral("com.lornquist.kestrova")));
    environment.aiApiKeys = &aiApiKeys;
    environment.aiRequestHeaders = &aiRequestHeaders;
    environment.aiDiscovery = &aiDiscovery;
    // The pane's agent rows come from this process's own checks; the main application runs its own.
    LinuxProcessChannelLauncher agentProcesses(scheduler);
    InstalledAIManager::Dependencies agentDependencies;
    agentDependencies.launcher = &agentProcesses;
    agentDependencies.scheduler = &scheduler;
    agentDependencies.environment = currentEnvironment();
    agentDependencies.homeFolder = paths.home();
    agentDependencies.removesStaleFiles = false;
    InstalledAIManager installedAI(paths.applicationSupport(), std::move(agentDependencies));
    quickActionAISettings.setLaunchReadContext(QCoreApplication::instance());
    installedAI.setLaunchPreparation([&quickActionAISettings](InstalledAIKind kind, std::function<void()> ready) {
        quickActionAISettings.prepareLaunch(kind, std::move(ready));
    });
    installedAI.setLaunchSettings([&quickActionAISettings](InstalledAIKind kind) {
        auto [path, variables] = quickActionAISettings.launchEnvironment(kind);
        return InstalledAILaunch{path, variables};
    });
    // Codex's row is this process's own look at the ChatGPT subscription, like the other agents'.
    CodexAppServerClient::Context codexContext;
    codexContext.launcher = &agentProcesses;
    codexContext.scheduler = &scheduler;
    codexContext.environment = currentEnvironment();
    codexContext.homeFolder = paths.home();
    codexContext.locate = installedAILocator(codexContext.environment, codexContext.homeFolder);
    ChatGPTSubscriptionManager chatGPT(paths.applicationSupport(), codexContext, continuousClockNow);
    chatGPT.setLaunchSettings([&quickActionAISettings] {
        auto [path, variables] = quickActionAISettings.launchEnvironment(InstalledAIKind::codex);
        return InstalledAILaunch {path, variables};
    });
    chatGPT.setLaunchPreparation([&quickActionAISettings](std::function<void()> ready) {
        quickActionAISettings.prepareLaunch(InstalledAIKind::codex, std::move(ready));
    });
    bindCodexAgentStatus(chatGPT, installedAI);
    if (appSettings.aiEnabled.value() || appSettings.quickActionsEnabled.value())
        installedAI.refreshAll(quickActionAISettings.enabledInstalledProviders());
    environment.installedAI = &installedAI;
    environment.chatGPT = &chatGPT;
    environment.chatPresets = &chatPresets;
    // --- end AI settings ---
    // --- MCP servers: the list follows the mirrored preferences; the keyring records are only
    // read here (the editor fills its secret fields), every change is the main application's.
    MCPSettingsStore mcpServers(defaults);
    MCPSecretStore mcpSecrets(KeychainSecretStore(
        *aiSecrets, KeychainSecretStore::serviceName(QString::fromLatin1(MCPSecretStore::serviceSuffix), QStringLiteral("com.lornquist.kestrova"))));
    environment.mcpServers = &mcpServers;
    environment.mcpSecrets = &mcpSecrets;
    // --- end MCP servers ---

    // --- Window layouts: edited here in the layout editor; the main application reads the saved
    // list from the shared preferences. The screens come from the window manager, as there.
    WindowLayoutStore windowLayouts(defaults, paths.applicationSupport() + QStringLiteral("/windowLayouts-unreadable.json"));
    std::unique_ptr<WindowFrames> layoutFrames;
    if (x11)
        layoutFrames = WindowFrames::x11(*x11);
    const auto layoutEditorEnvironment = [&] {
        WindowLayoutEditorPanel::Environment e;
        e.store = &windowLayouts;
        e.screens = [frames = layoutFrames.get()] {
            std::vector<WindowLayoutScreen> screens;
            for (const ax::LayoutScreen& s : ax::layoutScreens(frames))
                screens.push_back({{s.uuid.toString(QUuid::WithoutBraces).toLower(), s.name},
                                   {s.screen.id, QRectF(s.screen.frame), QRectF(s.screen.visibleFrame)}});
            return screens;
        };
        e.applications = [&appIndex] {
            std::vector<std::pair<QString, QString>> apps;
            for (const AppEntry& entry : appIndex.apps())
                if (entry.bundleID)
                    apps.emplace_back(*entry.bundleID, entry.name);
            return apps;
        };
        e.observeApplications = environment.observeApps;
        e.applicationIcon = [&appIndex, &environment](const QString& bundleID, int side) {
            if (environment.icons)
                for (const AppEntry& entry : appIndex.apps())
                    if (entry.bundleID == bundleID)
                        return environment.icons(entry, side);
            return QPixmap();
        };
        e.windowGap = [&appSettings] { return int(appSettings.windowGap.value()); };
        e.argument.quicklinks = [&quicklinks] {
            std::vector<std::pair<QString, QString>> links;
            for (const Quicklink& quicklink : quicklinks.quicklinks().value())
                links.emplace_back(quicklink.name, quicklink.link);
            return links;
        };
        e.argument.homeDirectory = paths.home();
        return e;
    };
    environment.windowLayouts = &windowLayouts;
    // Rooms: listed from the shared preferences; every change is the main application's.
    RoomStore rooms(defaults, paths.applicationSupport() + QStringLiteral("/windowRooms-unreadable.json"));
    environment.rooms = &rooms;
    environment.roomDisplayKey = [frames = layoutFrames.get()]() -> std::optional<QString> {
        return frames ? AppRooms::displayKeyOf(*frames, std::nullopt) : std::nullopt;
    };
    environment.windowLayoutEditor = [layoutEditorEnvironment](const WindowLayoutEditRequest& request,
                                                               std::function<void()> dismiss) -> QWidget* {
        return new WindowLayoutEditorPanel(layoutEditorEnvironment(), request, std::move(dismiss));
    };
    // The settings window is this process's own and is left out; the window in front is the
    // settings window, so no captured entry is marked to come to the front.
    environment.captureWindowLayout = [&](QString* leftOut) -> std::optional<WindowLayout> {
        WindowLayoutRunner::Environment e;
        e.snapshot = [&](bool requireMovable) {
            return AppWindowLayouts::windowSnapshot(layoutFrames.get(), appScan.identities(), requireMovable);
        };
        e.frontmost = [] { return std::optional<WindowLayoutRunner::Frontmost>(); };
        const WindowLayoutRunner::Capture captured = WindowLayoutRunner(std::move(e)).capture();
        if (leftOut)
            *leftOut = AppWindowLayouts::leftOutMessage(captured.leftOut).value_or(QString());
        return AppWindowLayouts::capturedLayout(captured, windowLayouts.layouts());
    };
    // --- end window layouts ---

    // --- Fallbacks: their order and switched-off set, edited here; the main application reloads them.
    FallbackStore fallbacks(defaults);
    environment.fallbacks = &fallbacks;
    // --- end Fallbacks ---

    // --- Cloud sync: the sync server's account goes to the keyring from this process; the
    // main application reads it there when asked to connect.
    const auto syncSecrets = std::make_shared<QtKeychainSecretStore>();
    CloudSyncAccountStore syncAccounts(*syncSecrets);
    // Copies: the pane reads and writes on threads of their own, which a copy outlives safely.
    environment.readSyncAccount = [syncAccounts] { return syncAccounts.read(); };
    // The tray rows ask the desktop whether it runs a system tray.
    environment.askSystemTray = [](QObject* context, std::function<void(bool)> answer) { askStatusAreaAvailable(context, std::move(answer)); };
    // Dictation: the microphones through the same module the main program records with, loaded
    // when the pane first asks.
    environment.detectableAutoRepeat = [session = x11.get()] { return session && session->hasDetectableAutoRepeat(); };
    auto microphones = std::make_shared<std::unique_ptr<MicrophoneSource>>();
    environment.dictationMicrophones = [microphones] {
        if (!*microphones)
            *microphones = loadMicrophoneSource(
                QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/libkestrova-microphone.so")));
        return (*microphones)->devices();
    };
    environment.writeSyncAccount = [syncAccounts](const CloudSyncAccount& account) mutable { return syncAccounts.write(account); };
    // --- end cloud sync ---

    // --- Extensions: the pane's library reads the extension folders here and asks the main
    // application for every install; made once the link is up.
    const auto extensionSecrets = std::make_shared<QtKeychainSecretStore>();
    std::optional<extensions::MainAppLinkExtensions> extensionLink;
    std::unique_ptr<extensions::ExtensionLibrary> extensionLibrary;
    std::unique_ptr<extensions::ExtensionsPaneServices> extensionPane;
    // --- end extensions ---
    SettingsPaneRegistry panes;
    registerSettingsWindowPanes(panes);
    panes.add(SettingsTab::extensions, [](SettingsPaneContext& context) -> QWidget* {
        return extensions::makeExtensionsSettingsPane(context);
    });
    panes.add(SettingsTab::quicklinks, [](SettingsPaneContext& context) { return makeQuicklinksSettingsPane(context); });
    panes.add(SettingsTab::fallbacks, [](SettingsPaneContext& context) { return makeFallbacksSettingsPane(context); });
    panes.add(SettingsTab::snippets, [](SettingsPaneContext& context) { return makeSnippetsSettingsPane(context); });
    panes.add(SettingsTab::commands, [](SettingsPaneContext& context) { return makeCommandsSettingsPane(context); });
    // Jobs still on the shared pool or on threads of their own as the process goes (a pane's
    // keyring read or write, an extension folder's read) use the stores above: once the window
    // and its panes have gone, they end, within the quit's bound, before those go.
    const auto poolBeforeStores = qScopeGuard([] { waitForBackgroundWork(quitWaitDeadline(std::chrono::seconds(2))); });
    SettingsWindowController windows(environment, panes, [&settings] { settings.windowDidClose(); });
    // --- Window layouts: an edit asked for by the main application opens the editor over the window.
    windows.takeHandoff = [&](const SettingsHandoff& handoff, SettingsEditorPresenter& presenter) {
        // A store install from a link: the extensions pane opens its listing.
        if (const auto* install = std::get_if<StoreInstallHandoff>(&handoff)) {
            if (!extensionPane)
                return false;
            extensionPane->pendingStoreInstall.set(extensions::StoreInstallRequest{install->handle, install->name});
            return true;
        }
        const auto* edit = std::get_if<WindowLayoutEditRequest>(&handoff);
        if (!edit)
            return false;
        auto dismiss = presenter.dismissAction(edit->id);
        presenter.present(edit->id, [request = *edit, dismiss, make = environment.windowLayoutEditor] {
            return make(request, dismiss);
        }, [] {});
        return true;
    };
    // --- end window layouts ---
    WindowSurface surface(windows);
    settings.setWindowSurface(&surface);
    // Shortcuts: bindings are read again at start and on every reload; an edit made here is
    // the main application's to apply (it grabs), and recording here pauses its grabs.
    hotKeys.manager.registerAll();
    hotKeys.manager.pruneStaleBindings();
    settings.reloadStores = [&] {
        customWindowSizes.reload();
        windowLayouts.reload();
        rooms.reload();
        fallbacks.reload();
        aliases.reload();
        visibility.reload();
        customCommands.reload();
        quickActionSettings.reload();
        quickActionAISettings.reload();
        mcpServers.reload();
        hotKeys.manager.pruneStaleBindings();
    };
    hotKeys.manager.onBindingEdit = bindingEditSender(settings);
    const std::vector<Subscription> dictationSettings = followDictationSettings(appSettings, hotKeys.manager);
    settings.onStatus = [&](const MainAppStatus& status) {
        applyStatusToSettingsProcess(status, appIndex, hotKeys, appSettings.hyperKeyIncludesShift.value());
    };
    settings.recordingShortcut = [&hotKeys] { return hotKeys.manager.recording().has_value(); };
    // Every change of what is recorded is told, also from one recorder straight to another.
    settings.observeRecording = [&hotKeys](std::function<void()> changed) {
        auto recording = std::make_shared<std::optional<HotKeyManager::Recording>>(hotKeys.manager.recording());
        return hotKeys.manager.observe([&hotKeys, recording, changed = std::move(changed)] {
            if (hotKeys.manager.recording() != *recording) {
                *recording = hotKeys.manager.recording();
                changed();
            }
        });
    };

    // The kit's views of this process follow the same appearance, size and motion settings.
    std::optional<kit::KitSettingsBinding<decltype(appSettings.interfaceSize), decltype(appSettings.animationsEnabled)>> kit;
    windows.onCheckForUpdates = [&environment] { settingsPerform(environment, SettingsActionKind::checkForUpdates); };
    if (settings.start(linkOverStandardStreams())) {
        environment.mainApp = settings.mainApp();
        kit.emplace(kit::KitEnvironment::shared(), appSettings.interfaceSize, appSettings.animationsEnabled,
                    settings.appearance()->isDark());
        appScan.scan();
        // --- Extensions ---
        extensionLink.emplace(settings.mainApp());
        extensionLibrary = std::make_unique<extensions::ExtensionLibrary>(
            *extensionLink, extensions::ExtensionLibrary::Folders{paths.home(), paths.applicationSupport(), paths.caches()},
            *extensionSecrets, scheduler);
        extensionPane.reset(new extensions::ExtensionsPaneServices{*extensionLibrary, extensions::storeSearchService(defaults, &app), {}, {}, {}});
        extensionPane->presentDialog = [&customCommandHost](kit::DialogRequest request, std::function<void(int)> answer) {
            customCommandHost.presentDialog(std::move(request), std::move(answer));
        };
        extensionPane->showMessage = [&customCommandHost](const QString& text) { customCommandHost.showMessage(text, kit::DialogTone::neutral); };
        extensionPane->choosePath = [](extensions::PreferencePathKind kind, QWidget* parent) -> std::optional<QString> {
            using Kind = extensions::PreferencePathKind;
            QFileDialog dialog(parent);
            dialog.setFileMode(kind == Kind::folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
            if (kind == Kind::folder)
                dialog.setOption(QFileDialog::ShowDirsOnly);
            if (kind == Kind::application) {
                dialog.setDirectory(QStringLiteral("/usr/share/applications"));
                dialog.setNameFilter(QFileDialog::tr("Applications (*.desktop)"));
            }
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().front();
        };
        environment.extensionSettings = extensionPane.get();
        // --- end extensions ---
    }
    const int status = app.exec();
    // A main application that went away, or did not answer the close, may not have taken the
    // passwords typed here: they go into the keyring from this process, and the user is told of
    // any the keyring did not take either, and how to go on.
    if (MainAppLink* link = settings.mainApp(); link && link->endedWithoutMainApp()) {
        SharedDefaultsMirror& mirror = link->mirror().defaultsMirror();
        tellWhatWasNotSaved(extensionLibrary ? extensionLibrary->keepEditedPasswords()
                                             : std::vector<extensions::ExtensionLibrary::UnkeptPassword>(),
                            mirror.unacknowledgedCount() > 0 || mirror.hasPendingFlush());
    }
    // The settings window's stores write what they hold as they go; past this the process ends
    // without waiting for a worker that never returns, and a signal ends it at once.
    quitIsUnderWay(std::chrono::seconds(10), status);
    snippetsStore.stop();
    settings.setWindowSurface(nullptr);
    return status;
}

} // namespace kv
