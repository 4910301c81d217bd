// Custom commands in the running program; see custom_commands.h.

#include "app/features/custom_commands.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/app_window.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "commands/custom_command.h"
#include "commands/ui/command_output_view.h"
#include "commands/ui/custom_command_editor_screen.h"
#include "commands/ui/custom_command_list_screen.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

namespace kv {

// Connects the custom command coordinator to the palette, settings, dialogs and output window, and
// connects start, quit, shortcuts, links and backups to the coordinator. AppCustomCommands is the
// coordinator's host: the coordinator reaches the interface through it. CustomCommandsFeature
// builds that object on first use, so callbacks can be registered before it exists. Changes to the
// list or the two settings lead to applySettings(), and triggers lead to runCommand() or
// runShellCommand(). At quit, stopAll() must come before finishQuit(), which polls until the runs
// have ended or a deadline passes.
AppCustomCommands::AppCustomCommands(CoreServices& services, CustomCommandStore& store, ActivationPolicy& activation)
    : m_services(services), m_store(store), m_activation(activation),
      m_coordinator(std::make_unique<CustomCommandCoordinator>(store, services.appIndex, *this)),
      m_editorPresence(std::make_unique<CustomCommandEditorPresence>(services.palette, *m_coordinator))
{
}

// The resets are explicit because default destruction runs in reverse declaration order: m_window
// is declared before m_coordinator and would outlive it. The editor presence was constructed with
// a reference to the coordinator, so it also goes before it.
AppCustomCommands::~AppCustomCommands()
{
    // The window's view reads the presenter, which goes with the coordinator.
    m_window.reset();
    m_editorPresence.reset();
    m_coordinator.reset();
}

bool AppCustomCommands::customCommandsEnabled() const
{
    return m_services.settings.customCommandsEnabled.value();
}

bool AppCustomCommands::customCommandsShowInLauncher() const
{
    return m_services.settings.customCommandsShowInLauncher.value();
}

// False while there is no palette; the test comes first so that paletteAssembly() is not reached
// in that case.
bool AppCustomCommands::isPaletteVisible() const
{
    return m_services.hasPalette() && m_services.paletteAssembly().window.isPanelVisible();
}

void AppCustomCommands::hidePalette(bool focusBack)
{
    if (m_services.hasPalette())
        m_services.paletteAssembly().window.hide(focusBack);
}

void AppCustomCommands::openArguments(const CustomCommand& command, const std::map<QString, QString>& values)
{
    // Copying out of the map puts the pairs in name order, not in the order the command declares
    // its arguments: values for "to" and "from" arrive as "from", "to". Each value therefore
    // travels with its name.
    std::vector<std::pair<QString, QString>> typed(values.begin(), values.end());
    m_services.paletteAssembly().coordinator.openForArguments(command.entryKey(), command.name, typed);
}

void AppCustomCommands::presentDialog(kit::DialogRequest request, std::function<void(int)> answer)
{
    m_services.presentDialog(std::move(request), std::move(answer));
}

void AppCustomCommands::showMessage(const QString& message, kit::DialogTone tone)
{
    m_services.showMessage(message, tone);
}

void AppCustomCommands::openCommandSettings()
{
    m_services.showSettings(SettingsRequest{QStringLiteral("commands"), {}, {}});
}

void AppCustomCommands::showOutputWindow(CommandOutputPresenter& presenter)
{
    // The controller is made once and kept until the destructor, so a later run reuses it and
    // these settings are not applied again.
    if (!m_window) {
        AppWindowSettings settings;
        settings.title = QCoreApplication::translate("CustomCommands", "Command Output");
        settings.contentSize = QSize(720, 460);
        // The minimum equals the opening size, so the window can be enlarged but not made smaller
        // than 720 by 460.
        settings.minimumSize = QSize(720, 460);
        settings.isResizable = true;
        settings.autosaveName = QStringLiteral("CommandOutputWindow");
        settings.activation = &m_activation;
        settings.closesOnEscape = true;
        settings.defaults = &m_services.environment.defaults;
        m_window = std::make_unique<AppWindowController>(std::move(settings));
    }
    kit::KitEnvironment& kit = m_services.environment.kit;
    Scheduler& scheduler = m_services.scheduler;
    // The view is built by a callback that captures the presenter and the kit by reference. Both
    // must stay alive as long as the view does, which is what fixes the order in the destructor.
    const bool made = m_window->show([&presenter, &kit, &scheduler] {
        auto* view = new CommandOutputView(presenter, kit, [](const QString& text) {
            // An ordinary copy: the clipboard history records it like any other.
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        });
        view->useKitTooltips(scheduler);
        return view;
    });
    // No view was made this time, so the window that already exists is raised instead.
    if (!made)
        m_window->bringToFront();
}

// Turns the ids into shortcut actions and passes them on together with the launcher keys in a
// single call, so a dropped command's shortcut and launcher items are forgotten together.
void AppCustomCommands::forgetCommands(const std::set<QUuid>& ids, const std::set<QString>& keys)
{
    std::vector<HotKeyAction> actions;
    for (const QUuid& id : ids)
        actions.push_back(HotKeyAction::customCommand(id));
    m_services.forgetLauncherItems(actions, keys);
}

// Looks at the palette's mode alone, so it can be true while the panel is hidden.
// isShowingListScreen() is stricter and also needs the panel to be visible.
bool AppCustomCommands::isShowingCommandScreen() const
{
    return m_services.palette.mode() == PaletteMode::customCommands || m_services.palette.mode() == PaletteMode::customCommandEditor;
}

void AppCustomCommands::resetPaletteToLauncher()
{
    m_services.palette.reset(PaletteMode::launcher);
}

std::optional<QString> AppCustomCommands::chooseImportFolder()
{
    return chooseScriptCommandsFolder(nullptr);
}

bool AppCustomCommands::isShowingListScreen() const
{
    return isPaletteVisible() && m_services.palette.mode() == PaletteMode::customCommands;
}

bool AppCustomCommands::isShowingEditorScreen() const
{
    return m_services.palette.mode() == PaletteMode::customCommandEditor;
}

void AppCustomCommands::showListScreen(const std::optional<QString>& query)
{
    m_services.paletteAssembly().coordinator.open(PaletteMode::customCommands, false, query);
}

void AppCustomCommands::showEditorScreen()
{
    m_services.paletteAssembly().coordinator.open(PaletteMode::customCommandEditor, false);
}

// Goes back to the screen beneath the editor if pop() finds one. Otherwise the palette is hidden
// with focus handed back, and its mode returns to the launcher so that isShowingEditorScreen()
// stops answering true. The icon menu is dropped on both paths because it belongs to the form
// being left.
void AppCustomCommands::leaveEditorScreen()
{
    m_iconMenu.reset();
    if (m_services.palette.pop(true))
        return;
    hidePalette(true);
    m_services.palette.reset(PaletteMode::launcher);
}

// Returns at once; the answer comes later through `done`, with nullopt for a cancelled dialog. An
// empty `start` opens the dialog in the home folder.
void AppCustomCommands::chooseWorkingFolder(const QString& start, std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(nullptr, QCoreApplication::translate("CustomCommands", "Choose the folder this command runs in."),
                                   start.isEmpty() ? m_services.environment.paths.home() : start);
    // The dialog has no parent to delete it, so it must delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("CustomCommands", "Choose"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // The result is tested as well as the list, because in directory mode selectedFiles() can
        // name the current folder even when nothing was picked.
        done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front()) : std::nullopt);
    });
    dialog->open();
}

// Static, and given a getter rather than an object, so that registering the screens does not build
// AppCustomCommands. The factories below run later, whenever the palette needs a screen, and call
// the getter only at the moment of use. They keep references to `core` and `store`, which must
// outlive the registered factories.
void AppCustomCommands::registerScreens(PaletteAssembly& assembly, CoreServices& core, CustomCommandStore& store,
                                        std::function<AppCustomCommands&()> commands)
{
    RootPaletteController* root = &assembly.root;
    // Shared by all the list screens this factory makes. The QPointer turns null when its widget
    // is deleted, so a later screen never finds a dangling pointer in it.
    auto shownPreview = std::make_shared<QPointer<QWidget>>();
    assembly.screens.registerScreen(PaletteMode::customCommands, [&core, &store, commands, root, shownPreview] {
        CustomCommandListServices services;
        services.store = &store;
        services.palette = &core.palette;
        services.environment = &core.environment.kit;
        services.scheduler = &core.scheduler;
        services.coordinator = [commands]() -> CustomCommandCoordinator& { return commands().coordinator(); };
        services.openActions = [root] { root->openActions(); };
        services.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
        // Looks the binding up on each call, so a changed shortcut is picked up; a command without
        // one gives an empty list.
        services.shortcutKeyCaps = [&core](const QUuid& id) {
            const auto binding = core.hotKeys.manager.binding(HotKeyAction::customCommand(id));
            return binding ? binding->keyCaps() : std::vector<QString>{};
        };
        services.shownPreview = shownPreview;
        return std::make_unique<CustomCommandListScreen>(std::move(services));
    });
    // The chevron outlives each form the palette builds, so a turn under way goes on.
    auto iconChevron = std::make_shared<CustomCommandIconChevron>();
    assembly.screens.registerScreen(PaletteMode::customCommandEditor, [&core, commands, root, iconChevron] {
        CustomCommandEditorServices services;
        services.coordinator = [commands]() -> CustomCommandCoordinator& { return commands().coordinator(); };
        services.environment = &core.environment.kit;
        // The content is stored before the menu is opened, because the palette gets it back
        // through the menuModel hook, which reads m_iconMenu.
        services.openInputMenu = [commands, root](PopoverMenuContent content, QRectF control, int index) {
            commands().m_iconMenu = std::move(content);
            root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, true)}, index);
        };
        // Gives the rectangle of the control the menu hangs from, not of the menu itself. With no
        // open menu, or one of another kind or placement, the answer is nullopt.
        services.openMenuFrame = [root]() -> std::optional<QRectF> {
            const auto& menu = root->openMenu();
            if (!menu || menu->kind != OpenMenu::Kind::inputOptions || !menu->corner
                || menu->corner->kind != MenuPanelCorner::Kind::belowControl || !menu->corner->trailing)
                return std::nullopt;
            return menu->corner->control;
        };
        services.iconChevron = iconChevron;
        services.scheduler = &core.scheduler;
        return std::make_unique<CustomCommandEditorScreen>(std::move(services));
    });
}

// The launcher's way in. Text that is not a canonical UUID is ignored without a message.
void AppCustomCommands::runCommand(const QString& id, const LauncherArguments& arguments)
{
    if (const auto uuid = parseCanonicalUuid(id))
        m_coordinator->runCommand(*uuid, arguments);
}

// Nullopt means that no command has this entry key; 0 means that the command exists and takes no
// arguments.
std::optional<int> AppCustomCommands::argumentCount(const QString& entryID) const
{
    if (const CustomCommand* command = m_store.findCommandForEntryKey(entryID))
        return int(command->arguments.size());
    return std::nullopt;
}

CustomCommandsFeature::CustomCommandsFeature(CoreServices& services, CustomCommandStore& store, ActivationPolicy& activation)
    : m_services(services), m_store(store), m_activation(activation)
{
}

// The store, settings and hotkey manager are only referenced here, and their handlers capture this
// object. The handlers are removed before m_customCommands is reset, since one firing afterwards
// would call customCommands() and build a new instance in the middle of destruction.
CustomCommandsFeature::~CustomCommandsFeature()
{
    // The output window goes before the palette and the kit it draws with.
    m_store.onChange = nullptr;
    m_subscriptions.clear();
    m_services.hotKeys.manager.onRunCustomCommand = nullptr;
    m_customCommands.reset();
}

// Code that must not create the object, such as busyReason() and the quit steps, tests
// m_customCommands directly instead of calling this.
AppCustomCommands& CustomCommandsFeature::customCommands()
{
    if (!m_customCommands)
        m_customCommands = std::make_unique<AppCustomCommands>(m_services, m_store, m_activation);
    return *m_customCommands;
}

std::vector<FeatureStep> CustomCommandsFeature::startSteps()
{
    return {{"customCommands", [this] { start(); }}};
}

void CustomCommandsFeature::start()
{
    AppSettings& settings = m_services.settings;
    // The commands' launcher entries follow the list and the two settings; a shortcut
    // runs its command with no argument values.
    m_store.onChange = [this](const std::vector<CustomCommand>&) { customCommands().coordinator().applySettings(); };
    // The subscriptions are stored so that the observers last until the destructor clears them.
    // The new value is ignored because the host's getters read the settings afresh.
    m_subscriptions.push_back(settings.customCommandsEnabled.observe([this](bool) { customCommands().coordinator().applySettings(); }));
    m_subscriptions.push_back(
        settings.customCommandsShowInLauncher.observe([this](bool) { customCommands().coordinator().applySettings(); }));
    m_services.hotKeys.manager.onRunCustomCommand = [this](const QUuid& id) { customCommands().coordinator().runCommand(id, {}); };
    // Applies the list and settings as they stand now, without waiting for a change. It also
    // builds AppCustomCommands, so m_customCommands is set once the start step has run.
    customCommands().coordinator().applySettings();
    // The count fills %n and selects the plural form in a translation: with 2 skipped, the
    // untranslated text begins "2 saved custom command(s)".
    if (m_store.skippedCount() > 0)
        m_services.showFailure(QCoreApplication::translate("CustomCommands",
                                                           "%n saved custom command(s) could not be read. They are kept as they are.",
                                                           nullptr, m_store.skippedCount()));
}

// Asks the runs to stop; the waiting is left to finishQuit(). If AppCustomCommands was never made,
// there is nothing to stop and it is not built for this.
std::vector<FeatureStep> CustomCommandsFeature::shutdownSteps()
{
    return {{"stopCustomCommands", [this] {
                 // Live runs end with their process groups: SIGTERM now, SIGKILL 2 s later.
                 if (m_customCommands)
                     m_customCommands->coordinator().stopAll();
             }}};
}

void CustomCommandsFeature::finishQuit(std::function<void()> done)
{
    if (!m_customCommands) {
        done();
        return;
    }
    // A command that ignores SIGTERM ends only with the SIGKILL that follows it, which a
    // program that has already exited no longer sends.
    waitForRuns(std::chrono::steady_clock::now() + std::chrono::milliseconds(ShellCommandRunner::stopGraceMilliseconds + 1000),
                std::move(done));
}

// Checks first and sleeps afterwards, so quitting is not delayed when nothing is running. Once the
// deadline passes, `done` is called even if a run is still alive. m_customCommands must be set,
// which finishQuit() ensures.
void CustomCommandsFeature::waitForRuns(std::chrono::steady_clock::time_point deadline, std::function<void()> done)
{
    CustomCommandCoordinator& coordinator = m_customCommands->coordinator();
    if (!coordinator.hasRunningCommands() || std::chrono::steady_clock::now() >= deadline) {
        done();
        return;
    }
    // The coordinator is the timer's context object, so a pending check is dropped if the
    // coordinator is destroyed. The lambda is mutable so that `done` can be moved on from one
    // check to the next.
    QTimer::singleShot(std::chrono::milliseconds(20), &coordinator,
                       [this, deadline, done = std::move(done)]() mutable { waitForRuns(deadline, std::move(done)); });
}

void CustomCommandsFeature::registerScreens(PaletteAssembly& palette)
{
    AppCustomCommands::registerScreens(palette, m_services, m_store, [this]() -> AppCustomCommands& { return customCommands(); });
}

void CustomCommandsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The editor's icon menu opens as the palette's input menu.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        // Answers only for the input menu while the editor is the current mode. Other requests go
        // to the hook that was installed earlier, or give nullopt if there was none, so several
        // features can share this one slot.
        if (kind == OpenMenu::Kind::inputOptions && m_services.palette.mode() == PaletteMode::customCommandEditor && m_customCommands)
            return m_customCommands->iconMenu();
        return earlier ? earlier(kind) : std::nullopt;
    };
}

void CustomCommandsFeature::fillTables(FeatureTables& tables)
{
    tables.bringWindowForward["customCommands"] = [this] { return bringOutputForward(); };
    // The editor for a new command, and the list (run again, it hides).
    tables.commands[CommandID::createCustomCommand] = [this] { customCommands().coordinator().openEditor(std::nullopt); };
    tables.commands[CommandID::searchCustomCommands] = [this] { customCommands().coordinator().openList(QString()); };
    tables.screenLinks[PaletteMode::customCommands] = [this](const CommandLinkPlan& plan) {
        customCommands().coordinator().openList(plan.text);
    };
    // "Run Shell Command" (its row and its fallback) runs the typed text.
    tables.commandsWithQuery[CommandID::runShellCommand] = [this](const QString& query) {
        customCommands().coordinator().runShellCommand(query);
    };

    HotKeyKindRunner& kind = tables.hotKeyKinds[HotKeyAction::Kind::customCommand];
    // The command is looked up by id on every call, with no pointer kept, so a shortcut stops
    // being allowed as soon as its command is deleted or disabled, or the feature is switched off.
    kind.allows = [this](const HotKeyAction& action) {
        const CustomCommand* command = m_store.findCommand(action.uuid());
        return m_services.settings.customCommandsEnabled.value() && command && command->isEnabled;
    };
    kind.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const CustomCommand* command = m_store.findCommand(action.uuid()))
            return command->name;
        return std::nullopt;
    };
    // The link's values go to the command's arguments by name or by position; a lone text is
    // the first argument. With values missing the palette asks for the rest.
    kind.performWithInput = [this](const HotKeyAction& action, const DeepLinkInput& input) {
        const CustomCommand* command = m_store.findCommand(action.uuid());
        if (!command)
            return false;
        // The names are listed in the order the command declares its arguments, which is what lets
        // values be matched by position. For arguments "city" and "days", a lone text "Rome" goes
        // to "city".
        QStringList names;
        for (const CustomCommandArgument& argument : command->arguments)
            names << argument.name;
        customCommands().coordinator().runCommand(action.uuid(), input.commandValues(names));
        // True means that the command was found and handed over, not that its run succeeded.
        return true;
    };
}

// Checks each stage in turn without building anything: the controller can exist while its window
// is missing or hidden, and both cases answer false.
bool CustomCommandsFeature::bringOutputForward()
{
    if (!m_customCommands || !m_customCommands->outputWindow() || !m_customCommands->outputWindow()->window()
        || !m_customCommands->outputWindow()->window()->isVisible())
        return false;
    m_customCommands->outputWindow()->bringToFront();
    return true;
}

// Reports a reason only while a run is live, and leaves AppCustomCommands unbuilt if it was never
// needed.
std::optional<BusyReason> CustomCommandsFeature::busyReason() const
{
    if (m_customCommands && m_customCommands->coordinator().hasRunningCommands())
        return BusyReason::commandRunning;
    return std::nullopt;
}

void CustomCommandsFeature::addBackupParts(BackupParts& parts)
{
    // The coordinator replaces the list and forgets what belonged to the commands it dropped.
    parts.restoreCustomCommands = [this](const std::vector<CustomCommand>& list) {
        return customCommands().coordinator().replaceCommands(list);
    };
}

} // namespace kv
